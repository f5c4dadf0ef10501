// The task preview view with its own GPU window: crop dragging and
// selection through pointer events on the window, the drawn gizmos, keys,
// the override cursor and snapshots.

#include "gpu_test_support.h"
#include "tests/movie_sources.h"
#include "queue/rq_task.h"
#include "settings/crop_item.h"
#include "settings/global_settings.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"
#include "test_support.h"
#include "media/filter_graph.h"
#include "ui/preview/gpu_pvw_snapshot.h"
#include "ui/preview/view_pvw_transport.h"
#include "ui/preview/view_task_pvw.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

using gputest::wait_until;

// A 320 x 240 source of 50 frames shown fitted at twice its size: the GPU
// area is 640 x 480 (the bars take 54 pixels under it).
class PreviewViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_TOOLS("ffmpeg");
        const QString path = moviesources::make(
            "clip.mov", moviesources::ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v prores_ks OUT"));
        ASSERT_FALSE(path.isEmpty());
        task = std::make_unique<RqTask>(nullptr, path, &settings);
        ASSERT_TRUE(task->load_error.isEmpty()) << task->load_error.toStdString();
    }

    void TearDown() override
    {
        view.reset();
        QGuiApplication::restoreOverrideCursor();
    }

    bool open_view() { return open_view_for_size(320); }

    // Waits for the GPU window and the bound source of that width.
    bool open_view_for_size(uint32_t source_width)
    {
        view = std::make_unique<ViewTaskPvw>(nullptr, QRect(0, 0, 640, 534), &edit, gputest::g_instance, &settings);
        view->show();
        view->set_task(task.get());
        view->set_preview_active(true);
        // The owner rebinds the task after every crop change.
        QObject::connect(view.get(), &ViewTaskPvw::DialogParamsRefreshActiveCrop, view.get(),
                         [this] { view->set_task(task.get()); });
        QObject::connect(view.get(), &ViewTaskPvw::DialogParamsUpdateAfterCropSelection, view.get(),
                         [this] { view->set_task(task.get()); });
        return wait_until(
            [&] {
                ViewTaskGPUPreview* w = view->gpu_window();
                return w && w->isValid() && view->renderer() && w->swapChainImageSize() == QSize(640, 480) &&
                       view->renderer()->state().source_width == source_width &&
                       !view->renderer()->is_frame_loading() && !view->renderer()->is_frame_pending();
            },
            60000);
    }

    void set_edges(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom)
    {
        Setting* s = task->setting;
        s->set_crop_mode(CropModeEffective_EdgesCrop);
        s->set_crop_left(left);
        s->set_crop_top(top);
        s->set_crop_right(right);
        s->set_crop_bottom(bottom);
    }

    void drag(QPoint from, QPoint to)
    {
        QWindow* w = view->gpu_window();
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        const int steps = 4;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(w, from + (to - from) * i / steps);
        QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    }

    GlobalSettings settings;
    GlobalSettingsEditTask edit;
    std::unique_ptr<RqTask> task;
    std::unique_ptr<ViewTaskPvw> view;
};

TEST_F(PreviewViewTest, DraggingTheRightHandleMovesTheTaskCrop)
{
    // Columns 40 .. 199, rows 32 .. 179: view x 80 .. 400, y 64 .. 360 (the
    // edges are multiples of 4, which the preview keeps them to by default).
    set_edges(40, 32, 120, 60);
    ASSERT_TRUE(open_view());
    QSignalSpy edited(view->gpu_window(), &ViewTaskGPUPreview::GpuPvwTaskRendererDelegate_UpdateSelectedCrop);
    QSignalSpy refreshed(view.get(), &ViewTaskPvw::DialogParamsRefreshActiveCrop);
    drag(QPoint(397, 210), QPoint(440, 210));
    EXPECT_GE(edited.count(), 1);
    EXPECT_EQ(refreshed.count(), edited.count());
    // The pointer ends over source column 220: the crop ends there.
    EXPECT_EQ(task->setting->get_crop_left(), 40u);
    EXPECT_EQ(task->setting->get_crop_right(), 100u);
    EXPECT_EQ(task->setting->get_crop_top(), 32u);
    EXPECT_EQ(task->setting->get_crop_bottom(), 60u);
}

TEST_F(PreviewViewTest, ClickSelectsAnotherCropAndItIsDrawnSelected)
{
    Setting* s = task->setting;
    s->set_crop_mode(CropModeEffective_Multicrop);
    CropItem a, b;
    a.mode = b.mode = OrvexCropMode_EdgesCrop;
    // a: columns 0 .. 99, rows 0 .. 99 (view 0 .. 200); b: columns 200 .. 299,
    // rows 100 .. 199 (view 400 .. 600 x 200 .. 400).
    a.crop_1 = 0, a.crop_2 = 0, a.crop_3 = 220, a.crop_4 = 140;
    b.crop_1 = 200, b.crop_2 = 100, b.crop_3 = 20, b.crop_4 = 40;
    a.color = {255, 0, 0, 255};
    b.color = {0, 255, 0, 255};
    a.selected = true;
    ASSERT_TRUE(s->set_multicrop_items({&a, &b}));
    ASSERT_TRUE(task->is_multicrop());
    ASSERT_TRUE(open_view());

    QSignalSpy selected(view.get(), &ViewTaskPvw::DialogParamsUpdateAfterCropSelection);
    QTest::mouseClick(view->gpu_window(), Qt::LeftButton, {}, QPoint(450, 250));
    EXPECT_EQ(selected.count(), 1);
    ASSERT_EQ(s->crop_items.size(), 2);
    EXPECT_FALSE(s->crop_items[0]->selected);
    EXPECT_TRUE(s->crop_items[1]->selected);

    const gputest::Picture p = gputest::grab(view->gpu_window());
    ASSERT_EQ(p.width, 640);
    const gputest::Rgb white{255, 255, 255}, green{0, 255, 0}, red{255, 0, 0};
    // Handles of b: corners and the centre.
    EXPECT_EQ(p.at(404, 204), white);
    EXPECT_EQ(p.at(596, 396), white);
    EXPECT_EQ(p.at(500, 300), white);
    // Outlines in the items' colours: b's (selected) and a's.
    EXPECT_EQ(p.at(401, 250), green);
    EXPECT_EQ(p.at(1, 100), red);
    EXPECT_EQ(p.at(100, 198), red);
    // The same click on a single-crop task selects nothing.
    set_edges(10, 10, 10, 10);
    view->set_task(task.get());
    QTest::mouseClick(view->gpu_window(), Qt::LeftButton, {}, QPoint(450, 250));
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(PreviewViewTest, KeysMoveAndSetPoints)
{
    ASSERT_TRUE(open_view());
    ASSERT_EQ(view->last_position(), 49u);
    struct Case {
        uint32_t from;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        uint32_t to;
    } moves[] = {
        {49, Qt::Key_Right, Qt::NoModifier, 49},
        {0, Qt::Key_Left, Qt::NoModifier, 0},
        {7, Qt::Key_Left, Qt::ShiftModifier, 0},
        {7, Qt::Key_Right, Qt::ShiftModifier, 17},
        {7, Qt::Key_Right, Qt::ShiftModifier | Qt::AltModifier, 32},
        {20, Qt::Key_Home, Qt::NoModifier, 0},
        {20, Qt::Key_End, Qt::NoModifier, 49},
    };
    for (const Case& c : moves) {
        view->show_position(c.from);
        QTest::keyRelease(view.get(), c.key, c.mods);
        EXPECT_EQ(view->current_position(), c.to) << "from " << c.from << " key " << c.key;
    }
    // I and O: none sets at the current position, Shift goes there, Alt resets.
    view->show_position(12);
    QTest::keyRelease(view.get(), Qt::Key_I);
    EXPECT_EQ(task->in_point, 12);
    view->show_position(30);
    QTest::keyRelease(view.get(), Qt::Key_O);
    EXPECT_EQ(task->out_point, 30);
    QTest::keyRelease(view.get(), Qt::Key_I, Qt::ShiftModifier);
    EXPECT_EQ(view->current_position(), 12u);
    QTest::keyRelease(view.get(), Qt::Key_O, Qt::ShiftModifier);
    EXPECT_EQ(view->current_position(), 30u);
    EXPECT_EQ(view->navigation_bar()->current(), 30u);
    QTest::keyRelease(view.get(), Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(task->in_point, -1);
    QTest::keyRelease(view.get(), Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(task->out_point, -1);
    // Shift + I without an in point does nothing.
    QTest::keyRelease(view.get(), Qt::Key_I, Qt::ShiftModifier);
    EXPECT_EQ(view->current_position(), 30u);
}

TEST_F(PreviewViewTest, DragAlongTheTimeBarReadsWhereItStartsAndWhereItStops)
{
    // 1080p H.264 with one key frame for its 5 seconds: a read decodes from
    // the start of the clip.
    const QString path = moviesources::make(
        "long_gop.mp4", moviesources::ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -t 5 -c:v libx264 "
                                             "-preset ultrafast -g 250 -keyint_min 250 -sc_threshold 0 "
                                             "-pix_fmt yuv420p OUT"));
    ASSERT_FALSE(path.isEmpty());
    task = std::make_unique<RqTask>(nullptr, path, &settings);
    ASSERT_TRUE(task->load_error.isEmpty());
    ASSERT_TRUE(open_view_for_size(1920));
    GpuPvwTaskRenderer* r = view->renderer();
    ASSERT_EQ(r->state().current_frame_index, 0);
    const uint64_t before = r->frame_fetcher().reads_started();

    // Sixty positions arrive faster than a frame is read.
    ViewPvwTaskNavigationBar* bar = view->navigation_bar();
    QSignalSpy positions(bar, &ViewPvwTaskNavigationBar::ViewPvwTaskNavigationBar_ClicAtFrame);
    for (int i = 0; i < 60; ++i) {
        const QPointF at(20 + 10 * i, 7);
        QMouseEvent e(i == 0 ? QEvent::MouseButtonPress : QEvent::MouseMove, at, bar->mapToGlobal(at),
                      i == 0 ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &e);
    }
    ASSERT_EQ(positions.count(), 60);
    const uint32_t last = positions.last()[0].toUInt();
    // The bars follow the pointer at once; the frame comes when it is read.
    EXPECT_EQ(view->current_position(), last);
    EXPECT_EQ(bar->current(), last);
    EXPECT_TRUE(r->is_frame_loading());

    ASSERT_TRUE(gputest::wait_frame(r));
    EXPECT_LE(r->frame_fetcher().reads_started() - before, 2u);
    EXPECT_EQ(r->state().current_frame_index, int64_t(last));
    EXPECT_FALSE(r->is_error_draw());
}

TEST_F(PreviewViewTest, HidingTheViewRestoresTheApplicationCursor)
{
    set_edges(40, 30, 120, 60);
    ASSERT_TRUE(open_view());
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Over the right handle: the horizontal resize cursor.
    QTest::mouseMove(view->gpu_window(), QPoint(397, 210));
    ASSERT_TRUE(wait_until([] { return QGuiApplication::overrideCursor() != nullptr; }, 5000));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
    QTest::mouseMove(view->gpu_window(), QPoint(20, 20));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    // Closing by keyboard gives no leave event: hiding must restore it.
    view->hide();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(view->cursor_index(), -1);
}

TEST_F(PreviewViewTest, SnapshotBesideTheSourceNeverOverwrites)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mov");
    ASSERT_TRUE(QFile::copy(task->get_main_input_path(), clip));
    task = std::make_unique<RqTask>(nullptr, clip, &settings);
    settings.snapshot_output_folder_mode = OrvexSnapshot_OutputFolderMode_SameAsSource;
    settings.snapshot_time_naming = OrvexSnapshot_TimeNaming_Frames;
    settings.snapshot_format = OrvexSnapshot_Format_Jpeg;
    ASSERT_TRUE(open_view());
    view->show_position(12);
    QSignalSpy messages(view.get(), &ViewTaskPvw::ViewTaskPvwDelegate_ShowInfoMsgSnapshot);
    view->ViewPvwTaskBottomControls_ClicSnapshot();
    view->ViewPvwTaskBottomControls_ClicSnapshot();
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages[0][0].toString(), "Snapshot created at :\n" + dir.filePath("clip_12.jpg"));
    EXPECT_EQ(messages[1][0].toString(), "Snapshot created at :\n" + dir.filePath("clip_12_1.jpg"));
    const QImage shot(dir.filePath("clip_12.jpg"));
    EXPECT_EQ(shot.size(), QSize(320, 240));

    // A folder that cannot be made: the path message, no file.
    settings.snapshot_output_folder_mode = OrvexSnapshot_OutputFolderMode_Custom;
    settings.snapshot_custom_folder = clip + "/sub";
    view->ViewPvwTaskBottomControls_ClicSnapshot();
    ASSERT_EQ(messages.count(), 3);
    EXPECT_EQ(messages[2][0].toString(),
              "Error create target snapshot filepath :\nFail to create folder '" + clip + "/sub'");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(PreviewViewTest, HapQSnapshotAsPngDecodesTexturesOnly)
{
    REQUIRE_TOOLS("ffmpeg");
    QTemporaryDir dir;
    const QString hap = moviesources::hap("hap_q");
    ASSERT_FALSE(hap.isEmpty());
    task = std::make_unique<RqTask>(nullptr, hap, &settings);
    ASSERT_TRUE(task->load_error.isEmpty());
    ASSERT_TRUE(open_view_for_size(64));
    const GpuPvwViewState& s = view->renderer()->state();
    ASSERT_NE(s.decoded_frame, nullptr);
    EXPECT_EQ(s.decoded_frame->data_kind, VideoFrameDxtData_HAPQ);
    SnapshotParams p;
    p.path = dir.filePath("hapq.png");
    p.format = OrvexSnapshot_Format_Png;
    FilterGraph* graph = build_snapshot_graph(s, p);
    EXPECT_EQ(graph->node_count, 2u); // texture decoder and encoder, no scaler
    filter_graph_free(graph);
    EXPECT_EQ(view->renderer()->take_snapshot(p), QString());
    const QImage img(p.path);
    EXPECT_EQ(img.size(), QSize(64, 48));
    EXPECT_FALSE(img.hasAlphaChannel());
}


TEST_F(PreviewViewTest, PointerTestsFollowTheGpuWindow)
{
    ASSERT_TRUE(open_view());
    ViewTaskGPUPreview* w = view->gpu_window();
    GpuPvwTaskRenderer* r = view->renderer();
    // Space over the view: the open hand, the arrow again on release.
    QCursor::setPos(w->mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(wait_until([&] { return w->mapFromGlobal(QCursor::pos()) == QPoint(100, 100); }, 5000))
        << "pointer at " << w->mapFromGlobal(QCursor::pos()).x() << "," << w->mapFromGlobal(QCursor::pos()).y()
        << " global " << QCursor::pos().x() << "," << QCursor::pos().y() << " window at "
        << w->mapToGlobal(QPoint(0, 0)).x() << "," << w->mapToGlobal(QPoint(0, 0)).y();
    QTest::keyPress(view.get(), Qt::Key_Space);
    EXPECT_TRUE(r->is_space_pan());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::OpenHandCursor);
    QTest::keyRelease(view.get(), Qt::Key_Space);
    EXPECT_FALSE(r->is_space_pan());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);

    // Alt + wheel zooms about the wheel's position in the window: source
    // pixel (50, 50) stays under view pixel (100, 100).
    QWheelEvent wheel(QPointF(100, 100), w->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(120, 0),
                      Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &wheel);
    EXPECT_EQ(r->state().fit, 0);
    EXPECT_DOUBLE_EQ(r->state().zoom, 2.25);
    EXPECT_NEAR(r->state().pan_x, 27.5, 1e-9);
    EXPECT_NEAR(r->state().pan_y, -17.5, 1e-9);

    // Ctrl + Alt + "+" zooms about the pointer; without the pointer over
    // the view nothing happens.
    QTest::keyPress(view.get(), Qt::Key_Plus, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_DOUBLE_EQ(r->state().zoom, 4.5);
    QCursor::setPos(w->mapToGlobal(QPoint(700, 100)));
    ASSERT_TRUE(wait_until([&] { return w->mapFromGlobal(QCursor::pos()) == QPoint(700, 100); }, 5000));
    QTest::keyPress(view.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(r->state().zoom, 4.5);
    QTest::keyRelease(view.get(), Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_EQ(r->state().fit, 1);
}

} // namespace
