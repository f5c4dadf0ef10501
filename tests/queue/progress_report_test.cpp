/*
 * Checks how progress numbers become the texts of a report and how a burst of triggers is reduced
 * to one signal. Tables of cases drive the two formatting functions and the two ways to fill a
 * ProgressTaskInfo: set_running for a step under way and set_final for the closing report. The
 * filled record is then copied, compared, printed and sent through XML and back, which shows which
 * fields count as its content. The DelayAction tests run in real time, and the first two need a
 * running event loop to see the signal arrive.
 */
#include "queue/progress_report.h"

#include "tests/qstring_print.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(DurationText, WholeSecondsInHoursMinutesSeconds)
{
    struct Case {
        double seconds;
        QString text;
    };
    // Fractions are cut off, not rounded, so 59.9 gives 59s. Zero seconds are left out once there
    // are minutes, but zero minutes stay after hours: 7259 is 2 * 3600 + 59 and reads 2h 0min 59s.
    // Negative, non-finite and huge values give NA.
    const Case cases[] = {
        {0, "0s"},
        {59.9, "59s"},
        {60, "1min"},
        {61, "1min 1s"},
        {3599, "59min 59s"},
        {3600, "1h 0min"},
        {3661, "1h 1min 1s"},
        {7259, "2h 0min 59s"},
        {3599.9999, "1h 0min"}, // single precision first: 3600
        {360000, "100h 0min"},
        {-1, "NA"},
        {-0.001, "NA"},
        {std::nan(""), "NA"},
        {std::numeric_limits<double>::infinity(), "NA"},
        {1e300, "NA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(duration_text(c.seconds), c.text);
    }
}

TEST(ConsoleProgressPercent, LeavesOneHundredForTheEnd)
{
    struct Case {
        float fraction;
        uint32_t percent;
    };
    // The percentage is rounded and then held to 0 to 99: 0.985 is 98.5 and becomes 99, while
    // 0.995 would round to 100 and is capped. NaN counts as 0.
    const Case cases[] = {
        {0.0f, 0},   {0.004f, 0}, {0.006f, 1}, {0.5f, 50},  {0.984f, 98},
        {0.985f, 99}, {0.995f, 99}, {1.0f, 99}, {7.0f, 99}, {-0.3f, 0},
        {std::nanf(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(console_progress_percent(c.fraction), c.percent);
    }
}

struct ReportTexts {
    uint32_t percent;
    QString elapsed, remain, fps;
};

// Compares only what a reader of the report sees; the step and the raw seconds are left to the
// callers.
void expect_texts(const ProgressTaskInfo& info, const ReportTexts& want)
{
    EXPECT_EQ(info.percent, want.percent);
    EXPECT_EQ(info.elapsed_time, want.elapsed);
    EXPECT_EQ(info.remain_time, want.remain);
    EXPECT_EQ(info.fps_render, want.fps);
}

TEST(ProgressTaskInfo, FinalReport)
{
    struct Case {
        uint64_t total, processed;
        double secs;
        ReportTexts want;
    };
    // The final percentage is rounded and may reach 100 early: 101 of 200 is 50.5 and gives 51,
    // and 999 of 1000 gives 100. It is capped for 20 of 10, but the rate still uses all 20 frames.
    // A total of zero counts as complete, and without a positive time both elapsed time and rate
    // become a dash.
    const Case cases[] = {
        {10, 10, 5.0, {100, "5s", "-", "2.00 f/s"}},
        {10, 0, 5.0, {0, "5s", "-", "0.00 f/s"}},
        {3, 1, 90.5, {33, "1min 30s", "-", "0.01 f/s"}},
        {200, 101, 4000, {51, "1h 6min 40s", "-", "0.03 f/s"}},
        {10, 20, 1.0, {100, "1s", "-", "20.00 f/s"}},
        {1000, 999, 3.0, {100, "3s", "-", "333.00 f/s"}},
        {0, 0, 0, {100, "-", "-", "-"}},
        {10, 10, -2, {100, "-", "-", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " " << c.processed << " " << c.secs);
        ProgressTaskInfo info;
        // Set to non-zero values first, so that the zeros checked below prove that set_final
        // clears them.
        info.step = 4;
        info.remain_secs = 12;
        info.set_final(c.total, c.processed, c.secs);
        expect_texts(info, c.want);
        EXPECT_EQ(info.step, 0u);
        EXPECT_EQ(info.remain_secs, 0);
        EXPECT_EQ(info.elapsed_secs, c.secs > 0 ? c.secs : 0);
    }
}

TEST(ProgressTaskInfo, RunningReport)
{
    struct Case {
        float progress;
        double done, step_secs;
        uint32_t units;
        ReportTexts want;
        double remain_secs;
    };
    // Time left is estimated from the current step alone: in the second row 30 s for a quarter
    // leaves 30 * 0.75 / 0.25 = 90 s. The rate is progress times units over step time, 0.25 * 400
    // / 30 = 3.33. Earlier seconds only add to the elapsed time. Progress is held to 0 to 1, and
    // with no progress or no step time there is neither an estimate nor a rate.
    const Case cases[] = {
        {0.5f, 10, 4, 100, {50, "14s", "4s", "12.50 f/s"}, 4},
        {0.25f, 0, 30, 400, {25, "30s", "1min 30s", "3.33 f/s"}, 90},
        {0.0f, 10, 4, 100, {0, "14s", "-", ""}, 0},
        {1.0f, 0, 8, 40, {100, "8s", "-", "5.00 f/s"}, 0},
        {1.7f, 0, 8, 0, {100, "8s", "-", ""}, 0},
        {0.5f, 0, 0, 100, {50, "-", "-", ""}, 0},
        {0.5f, 125, 0, 100, {50, "2min 5s", "-", ""}, 0},
        {-0.1f, 0, 3, 10, {0, "3s", "-", ""}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.progress << " " << c.done << " " << c.step_secs);
        ProgressTaskInfo info;
        info.set_running(c.progress, c.done, c.step_secs, 3, c.units);
        expect_texts(info, c.want);
        EXPECT_EQ(info.step, 3u);
        EXPECT_DOUBLE_EQ(info.elapsed_secs, c.done + c.step_secs);
        EXPECT_NEAR(info.remain_secs, c.remain_secs, 1e-6);
    }
}

TEST(ProgressTaskInfo, EmptyEqualAndCopied)
{
    ProgressTaskInfo a;
    EXPECT_TRUE(a.is_empty());
    a.elapsed_secs = 5; // seconds alone do not make a report
    EXPECT_TRUE(a.is_empty());
    a.set_running(0.5f, 1, 1, 2, 10);
    EXPECT_FALSE(a.is_empty());

    // A copy takes the seconds along too, but not the parent, so its owner has to manage its
    // lifetime.
    const ProgressTaskInfo b(a);
    EXPECT_TRUE(b.equals(a));
    EXPECT_EQ(b.elapsed_secs, a.elapsed_secs);
    EXPECT_EQ(b.parent(), nullptr);

    ProgressTaskInfo c(a);
    c.elapsed_secs += 100; // not compared
    EXPECT_TRUE(c.equals(a));
    // Changes one compared field per round, so a field dropped from equals would show up by its
    // number.
    for (int field = 0; field < 5; ++field) {
        ProgressTaskInfo d(a);
        switch (field) {
        case 0: d.percent += 1; break;
        case 1: d.step += 1; break;
        case 2: d.elapsed_time += "x"; break;
        case 3: d.remain_time += "x"; break;
        default: d.fps_render += "x"; break;
        }
        EXPECT_FALSE(d.equals(a)) << "field " << field;
    }

    QString text;
    QDebug(&text) << b;
    EXPECT_EQ(text, "ProgressTaskInfo : Percent : 50 ; Elapsed Time : 2s, Remain Time : 1s ; Fps render : 5.00 f/s "
                    "; Step : 2 ");
}

// Reads on to the first start element. Malformed text ends the loop as well, because the reader
// reports its end after an error.
QXmlStreamAttributes attributes_of(const QString& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    return reader.attributes();
}

TEST(ProgressTaskInfo, XmlElement)
{
    ProgressTaskInfo info;
    info.set_final(10, 4, 75);
    // Set after set_final, which resets the step to 0; otherwise the file would hold a value that
    // a skipped attribute could also give.
    info.step = 5;
    QString xml;
    {
        QXmlStreamWriter writer(&xml);
        info.write_xml(writer);
        // Adds the newline at the end of the expected text.
        writer.writeEndDocument();
    }
    EXPECT_EQ(xml, "<progress_task_info percent=\"40\" elapsed_time=\"1min 15s\" remain_time=\"-\" "
                   "fps_render=\"0.05 f/s\" step=\"5\"/>\n");

    ProgressTaskInfo back;
    // A leftover value, to show that reading resets the seconds instead of keeping old ones.
    back.elapsed_secs = 3;
    back.read_xml_attributes(attributes_of(xml));
    EXPECT_TRUE(back.equals(info));
    EXPECT_EQ(back.elapsed_secs, 0); // seconds are not stored
    EXPECT_EQ(back.remain_secs, 0);

    struct Case {
        const char* xml;
        ReportTexts want;
        uint32_t step;
    };
    // A missing attribute, a percentage that is no number or lies outside 0 to 100, and a step
    // that is no number each leave the preset value in place. An empty text that is present does
    // replace the old one, as fps_render shows in the first row.
    const Case cases[] = {
        {"<p percent=\"abc\" elapsed_time=\"9s\" remain_time=\"1s\" fps_render=\"\" step=\"2\"/>", {7, "9s", "1s", ""}, 2},
        {"<p percent=\"-5\" step=\"x\"/>", {7, "e", "r", "f"}, 1},
        {"<p percent=\"101\"/>", {7, "e", "r", "f"}, 1},
        {"<p percent=\"100\" fps_render=\"1.00 f/s\"/>", {100, "e", "r", "1.00 f/s"}, 1},
        {"<p/>", {7, "e", "r", "f"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        ProgressTaskInfo read;
        read.percent = 7;
        read.step = 1;
        read.elapsed_time = "e";
        read.remain_time = "r";
        read.fps_render = "f";
        read.read_xml_attributes(attributes_of(c.xml));
        expect_texts(read, c.want);
        EXPECT_EQ(read.step, c.step);
    }
}

TEST(DelayAction, TriggersWithinOneDelayGiveOneEmission)
{
    QObject owner;
    // A delay long enough for ten triggers from five new threads even on a
    // loaded machine.
    auto* delay = new DelayAction(&owner, 1000);
    QSignalSpy spy(delay, &DelayAction::end_action);
    // Delivered through the event loop to a receiver on this thread.
    std::vector<QThread*> delivered_on;
    QObject receiver;
    QObject::connect(delay, &DelayAction::end_action, &receiver,
                     [&] { delivered_on.push_back(QThread::currentThread()); });

    // Ten triggers from this thread and from others, all within the delay.
    for (int i = 0; i < 5; ++i)
        delay->trigger();
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i)
        threads.emplace_back([delay] { delay->trigger(); });
    // The threads must be finished with the object before the test goes on, and joining here keeps
    // their triggers within the first delay.
    for (std::thread& t : threads)
        t.join();

    ASSERT_TRUE(spy.wait(5000));
    // Nothing to wait for: a delay and a half pass, in which a second
    // emission would arrive.
    QTest::qWait(1500);
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(delivered_on.size(), 1u);
    EXPECT_EQ(delivered_on[0], QCoreApplication::instance()->thread());

    // A trigger after the emission starts a new delay.
    delay->trigger();
    ASSERT_TRUE(spy.wait(5000));
    // Nothing to wait for, as above.
    QTest::qWait(1500);
    // The spy keeps counting across both delays, so 2 means exactly one more emission.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(delivered_on.size(), 2u);
}

TEST(DelayAction, NothingAfterCancel)
{
    struct Case {
        const char* what;
        bool trigger_before_cancel;
    };
    const Case cases[] = {{"cancel while counting", true}, {"cancel while idle", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DelayAction delay(nullptr, 50);
        QSignalSpy spy(&delay, &DelayAction::end_action);
        if (c.trigger_before_cancel)
            delay.trigger();
        delay.cancel_and_wait();
        // Cancelling is final: later triggers must not start a new delay, whether or not one was
        // running.
        for (int i = 0; i < 10; ++i)
            delay.trigger();
        // Here a timeout is the pass. The 300 ms cover six delays of 50 ms.
        EXPECT_FALSE(spy.wait(300));
        EXPECT_EQ(spy.count(), 0);
    }
}

// Another thread keeps triggering while the owner cancels and then deletes
// the throttle: nothing is emitted once the cancel has returned.
TEST(DelayAction, CancelRacingTriggersFromAnotherThread)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto delay = std::make_unique<DelayAction>(nullptr, 20);
        std::atomic<int> emitted{0};
        // The direct connection runs the lambda in the emitting thread at the moment of emission,
        // without an event loop. The counter is atomic because that thread need not be this one.
        QObject::connect(delay.get(), &DelayAction::end_action, delay.get(), [&] { emitted.fetch_add(1); },
                         Qt::DirectConnection);
        std::atomic<bool> stop{false};
        std::thread hammer([&, raw = delay.get()] {
            while (!stop.load())
                raw->trigger();
        });
        // Waits 0, 10, 20 or 30 ms against a delay of 20 ms, so that the cancel falls before,
        // around and after an emission.
        QThread::msleep(round % 4 * 10);
        delay->cancel_and_wait();
        const int at_cancel = emitted.load();
        // Three delays pass while the other thread still triggers, so a restarted delay would have
        // time to emit.
        QThread::msleep(60);
        stop.store(true);
        // The thread uses the raw pointer, so it must have ended before the object is deleted.
        hammer.join();
        delay.reset();
        // Compared after the deletion, so that an emission from the destructor would be noticed
        // too.
        EXPECT_EQ(emitted.load(), at_cancel);
    }
}

TEST(ProcessingStateObj, CarriesOneState)
{
    for (uint32_t state : {0u, 2u, 3u, 4u, 6u, 7u, 8u}) {
        ProcessingStateObj obj(state);
        EXPECT_EQ(obj.state, state);
        EXPECT_EQ(obj.parent(), nullptr);
    }
}

} // namespace
