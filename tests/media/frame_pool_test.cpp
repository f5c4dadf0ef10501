#include "media/frame_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string captured()
{
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

struct Outcome {
    uint8_t result;
    std::string text;
};

Outcome run_on_worker(WorkerFunction fn, void* data = nullptr)
{
    WorkerThread w;
    worker_thread_reset(&w);
    worker_thread_start(&w, fn, data);
    EXPECT_EQ(w.running.load(), 1);
    const uint8_t r = w.join();
    EXPECT_EQ(w.running.load(), 0);
    EXPECT_EQ(w.thread, nullptr);
    char text[kWorkerErrorTextSize] = "unchanged";
    const bool has = worker_thread_get_error(&w, text);
    EXPECT_EQ(has, worker_thread_has_error(&w));
    return {r, has ? std::string(text) : std::string()};
}

} // namespace

TEST(WorkerThread, KeepsTheOutcomeOfItsFunction)
{
    struct Case {
        const char* name;
        WorkerFunction fn;
        uint8_t result;
        std::string text;
    };
    const Case cases[] = {
        {"returns", [](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }, 1, ""},
        {"runtime_error", [](void*) { throw std::runtime_error("bad frame"); }, 0, "bad frame"},
        {"empty runtime_error", [](void*) { throw std::runtime_error(""); }, 0, "Unknown error"},
        {"long runtime_error", [](void*) { throw std::runtime_error(std::string(300, 'e')); }, 0,
         std::string(255, 'e')},
        {"bad_alloc", [](void*) { throw std::bad_alloc(); }, 0, "Memory Error"},
        {"integer", [](void*) { throw 42; }, 0, "Unknown Error"},
    };
    for (const Case& c : cases) {
        std::atomic<int> calls{0};
        const Outcome o = run_on_worker(c.fn, &calls);
        EXPECT_EQ(o.result, c.result) << c.name;
        EXPECT_EQ(o.text, c.text) << c.name;
    }
}

TEST(WorkerThread, ARestartClearsTheOldError)
{
    WorkerThread w;
    worker_thread_reset(&w);
    worker_thread_start(&w, [](void*) { throw std::runtime_error("first"); }, nullptr);
    EXPECT_EQ(w.join(), 0);
    EXPECT_TRUE(worker_thread_has_error(&w));
    worker_thread_start(&w, [](void*) {}, nullptr);
    EXPECT_EQ(worker_thread_join(&w), 1);
    EXPECT_FALSE(worker_thread_has_error(&w));
}

TEST(WorkerThread, JoiningWithoutARunningThread)
{
    EXPECT_EQ(worker_thread_join(nullptr), 1);

    WorkerThread never;
    worker_thread_reset(&never);
    testing::internal::CaptureStdout();
    EXPECT_EQ(worker_thread_join(&never), 1);
    EXPECT_EQ(captured(), "");

    // A thread object held while `running` says otherwise.
    WorkerThread stale;
    worker_thread_reset(&stale);
    stale.thread = new std::thread([] {});
    stale.thread->join();
    testing::internal::CaptureStdout();
    EXPECT_EQ(worker_thread_join(&stale), 1);
    EXPECT_EQ(captured(), "Error : Process run false, et thread NON NULL\n");
    delete stale.thread;
}

// ---------------------------------------------------------------------------
// Frame pool

namespace {

// Marks each frame it sees (frame number + 1000) so that the test can tell
// which slots ran.
void mark_process(FilterNode* node)
{
    VideoFrame* in = node->inputs[0];
    in->frame_number += 1000;
    node->output = in;
}

FilterNode* mark_node()
{
    FilterNode* node = filter_node_alloc(1000, 1);
    node->process = mark_process;
    return node;
}

// Every job of a pool marks its frame.
void mark_every_slot(FramePool* pool)
{
    frame_pool_alloc_graphs(pool, 1);
    for (uint32_t i = 0; i < pool->slot_count; ++i)
        filter_graph_add(pool->jobs[i].graph, mark_node());
}

// A pool of the given half size whose every job marks its frame.
void create_marking_pool(FramePool* pool, uint32_t half_size)
{
    frame_pool_init(pool);
    frame_pool_create_with_half_size(pool, half_size);
    mark_every_slot(pool);
}

} // namespace

TEST(FramePool, HalvesStartJoinAndFlip)
{
    FramePool pool;
    frame_pool_init(&pool);
    frame_pool_create_with_half_size(&pool, 8);
    EXPECT_EQ(pool.slot_count, 16u);
    EXPECT_EQ(pool.frame_count, 16u);
    frame_pool_alloc_graphs(&pool, 1);
    for (uint32_t i = 0; i < pool.slot_count; ++i)
        filter_graph_add(pool.jobs[i].graph, mark_node());

    // Run half 0 with all of its frames, then half 1 with three.
    VideoFrame** frames = nullptr;
    frame_pool_current_frames(&pool, &frames);
    EXPECT_EQ(frames, pool.frames);
    for (uint32_t i = 0; i < 8; ++i)
        frames[i]->frame_number = i;
    frame_pool_start_half(&pool, 8);
    EXPECT_EQ(pool.half, 1);

    frame_pool_current_frames(&pool, &frames);
    EXPECT_EQ(frames, pool.frames + 8);
    for (uint32_t i = 0; i < 8; ++i)
        frames[i]->frame_number = 8 + i;
    frame_pool_start_half(&pool, 3);
    EXPECT_EQ(pool.half, 0);
    for (uint32_t s = 8; s < 16; ++s)
        EXPECT_EQ(pool.jobs[s].state, s < 11 ? uint32_t(FramePoolJob_Running) : uint32_t(FramePoolJob_Idle)) << s;

    uint32_t first = 99;
    EXPECT_EQ(frame_pool_join_and_flip(&pool, &first), 3u);
    EXPECT_EQ(first, 8u);
    EXPECT_EQ(pool.half, 1);
    for (uint32_t s = 8; s < 16; ++s) {
        EXPECT_EQ(pool.jobs[s].state, uint32_t(FramePoolJob_Idle));
        EXPECT_EQ(pool.frames[s]->frame_number, s < 11 ? s + 1000 : s) << s;
    }
    EXPECT_EQ(frame_pool_join_and_flip(&pool, &first), 8u);
    EXPECT_EQ(first, 0u);
    for (uint32_t s = 0; s < 8; ++s)
        EXPECT_EQ(pool.frames[s]->frame_number, s + 1000);
    EXPECT_EQ(frame_pool_join_current_half(&pool, &first), 0u);
    frame_pool_free(&pool);
    EXPECT_EQ(pool.frames, nullptr);
}

TEST(FramePool, FlaggedFramesFailTheirJob)
{
    struct Case {
        uint32_t flags;
        const char* text;
    };
    const Case cases[] = {
        {0x06, "Corrupt frame"},        {0x04, "Invalid codec"},       {0x08, "Invalid resolution"},
        {0x10, "Invalid pixel format"}, {0x20, "Fail to read frame"}, {0x01, "Unknown error (flags unknown)"},
    };
    FramePool pool;
    create_marking_pool(&pool, 1);
    for (const Case& c : cases) {
        VideoFrame** frames = nullptr;
        frame_pool_current_frames(&pool, &frames);
        frames[0]->flags = c.flags;
        frames[0]->frame_number = 5;
        frame_pool_start_half(&pool, 1);
        uint32_t first = 0;
        EXPECT_EQ(frame_pool_join_and_flip(&pool, &first), 1u);
        char text[kWorkerErrorTextSize];
        ASSERT_TRUE(worker_thread_get_error(&pool.workers[first], text)) << c.text;
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(pool.frames[first]->frame_number, 5u) << "the graph must not run on a flagged frame";
    }
    frame_pool_free(&pool);
}

TEST(FramePool, AJobFinishesItsFrameBeforeReadingIt)
{
    // What a reader left undone: here, the frame number is only known once
    // the frame is finished, and a finish may find the frame damaged.
    struct Finish {
        VideoFrame* frame;
        uint32_t flags;
        std::thread::id thread;
        int runs = 0;
    };
    auto finish_fn = [](void* data) {
        auto* f = static_cast<Finish*>(data);
        f->frame->frame_number += 100;
        f->frame->flags |= f->flags;
        f->thread = std::this_thread::get_id();
        ++f->runs;
    };
    struct Case {
        uint32_t flags;      // set by the finish
        uint32_t number;     // the frame number after the job
        const char* error;   // the job's error, null for none
    };
    const Case cases[] = {{0, 1105, nullptr}, {0x02, 105, "Corrupt frame"}};
    FramePool pool;
    create_marking_pool(&pool, 1);
    for (const Case& c : cases) {
        VideoFrame** frames = nullptr;
        frame_pool_current_frames(&pool, &frames);
        frames[0]->flags = 0;
        frames[0]->frame_number = 5;
        Finish finish{frames[0], c.flags, {}};
        const uint32_t slot = pool.half * pool.half_size;
        pool.jobs[slot].finish = finish_fn;
        pool.jobs[slot].finish_data = &finish;
        frame_pool_start_half(&pool, 1);
        uint32_t first = 0;
        EXPECT_EQ(frame_pool_join_and_flip(&pool, &first), 1u);
        EXPECT_EQ(finish.runs, 1);
        EXPECT_NE(finish.thread, std::this_thread::get_id()) << "finished on the reader";
        EXPECT_EQ(pool.frames[first]->frame_number, c.number);
        char text[kWorkerErrorTextSize];
        EXPECT_EQ(worker_thread_get_error(&pool.workers[first], text), c.error != nullptr);
        if (c.error) {
            EXPECT_STREQ(text, c.error);
        }
        // Finished once: the next frame of the slot has nothing left to do.
        EXPECT_EQ(pool.jobs[first].finish, nullptr);
    }
    frame_pool_free(&pool);
}

TEST(FramePool, CreateUsesEveryProcessor)
{
    FramePool pool;
    frame_pool_init(&pool);
    frame_pool_create(&pool);
    EXPECT_GE(pool.half_size, 1u);
    EXPECT_EQ(pool.slot_count, 2 * pool.half_size);
    // Freeing without graphs and without a run is fine.
    frame_pool_free(&pool);
    frame_pool_free(&pool);
}

// The pump hands on every frame the fill callback gives, in order, after its
// job ran, whatever the stream length is against the half size; a drain that
// asks to finish still gets the batch that was running, one that abandons
// does not; a stream that ends hands its last batch on marked last.
TEST(FramePool, PumpDrainsEveryFrameInOrder)
{
    struct Stream {
        uint32_t total = 0;
        uint32_t next = 0;
        uint32_t stop_after = 0; // frames drained before the drain ends the pump; 0 never
        uint32_t verdict = FramePoolPump_Continue;
        std::vector<uint32_t> drained;
        std::vector<uint32_t> last_marks; // one entry per drain call
        bool all_joined = true;
    };
    const FramePoolPump pump{
        [](void* user, VideoFrame** frames, uint32_t, uint32_t capacity) {
            auto* s = static_cast<Stream*>(user);
            uint32_t n = 0;
            for (; n < capacity && s->next < s->total; ++n) {
                frames[n]->flags = 0;
                frames[n]->frame_number = s->next++;
            }
            return n;
        },
        [](void* user, FramePool* pool, uint32_t first, uint32_t count, uint32_t last) {
            auto* s = static_cast<Stream*>(user);
            for (uint32_t k = first; k < first + count; ++k) {
                s->all_joined = s->all_joined && pool->jobs[k].state == FramePoolJob_Idle;
                s->drained.push_back(pool->jobs[k].frame->frame_number);
            }
            s->last_marks.push_back(last);
            if (s->stop_after && s->drained.size() >= s->stop_after)
                return s->verdict;
            return uint32_t(FramePoolPump_Continue);
        },
        nullptr,
    };

    // What one pump hands on in a case: the frames drained (also the
    // pump's answer) and whether the final drain is the one marked last.
    struct Outcome {
        uint32_t drained;
        bool ends_with_last;
    };
    struct Case {
        uint32_t total, stop_after, verdict;
        Outcome halves; // frame_pool_pump
        Outcome slots;  // frame_pool_pump_slots
    };
    // Half size 3. By halves: batches of 3 frames; when the first batch is
    // drained the second is running. By slots: the 6 slots are filled one by
    // one, then each frame is drained alone while the 5 after it run.
    const Case cases[] = {
        {0, 0, FramePoolPump_Continue, {0, true}, {0, true}},
        {2, 0, FramePoolPump_Continue, {2, true}, {2, true}},
        {3, 0, FramePoolPump_Continue, {3, true}, {3, true}},
        {6, 0, FramePoolPump_Continue, {6, true}, {6, true}},
        {7, 0, FramePoolPump_Continue, {7, true}, {7, true}},
        {11, 0, FramePoolPump_Continue, {11, true}, {11, true}},
        {11, 1, FramePoolPump_Finish, {6, true}, {6, true}},
        {11, 1, FramePoolPump_Abandon, {3, false}, {1, false}},
        {11, 4, FramePoolPump_Abandon, {6, false}, {4, false}},
        // Abandoned while the stream's last frames are drained.
        {7, 5, FramePoolPump_Abandon, {6, false}, {5, false}},
    };
    struct Pump {
        const char* name;
        uint64_t (*run)(FramePool*, const FramePoolPump&);
        Outcome Case::*expected;
    };
    const Pump pumps[] = {{"halves", frame_pool_pump, &Case::halves}, {"slots", frame_pool_pump_slots, &Case::slots}};
    FramePool pool;
    create_marking_pool(&pool, 3);
    for (const Pump& run : pumps) {
        for (const Case& c : cases) {
            const Outcome expected = c.*(run.expected);
            Stream s;
            s.total = c.total;
            s.stop_after = c.stop_after;
            s.verdict = c.verdict;
            FramePoolPump p = pump;
            p.user = &s;
            const std::string name = std::string(run.name) + ", " + std::to_string(c.total) + " frames, stop after " +
                std::to_string(c.stop_after);
            EXPECT_EQ(run.run(&pool, p), expected.drained) << name;
            ASSERT_EQ(s.drained.size(), expected.drained) << name;
            for (uint32_t i = 0; i < expected.drained; ++i)
                EXPECT_EQ(s.drained[i], i + 1000) << "frame " << i << ", " << name;
            EXPECT_TRUE(s.all_joined) << name;
            ASSERT_FALSE(s.last_marks.empty()) << name;
            EXPECT_EQ(s.last_marks.back(), expected.ends_with_last ? 1u : 0u) << name;
            for (size_t k = 0; k + 1 < s.last_marks.size(); ++k)
                EXPECT_EQ(s.last_marks[k], 0u) << name;
            // Every job was joined, whatever the verdict.
            for (uint32_t k = 0; k < pool.slot_count; ++k)
                EXPECT_EQ(pool.jobs[k].state, uint32_t(FramePoolJob_Idle)) << name;
        }
    }
    frame_pool_free(&pool);
}

// A pool given a run function of its own runs it on every started job, with
// the job (and its data) as the argument.
TEST(FramePool, OwnRunFunctionGetsTheJob)
{
    FramePool pool;
    frame_pool_init(&pool);
    frame_pool_create_with_half_size(&pool, 2);
    std::atomic<uint32_t> seen[4] = {};
    for (uint32_t i = 0; i < pool.slot_count; ++i)
        pool.jobs[i].data = &seen[i];
    pool.run = [](void* data) {
        auto* job = static_cast<FramePoolJob*>(data);
        static_cast<std::atomic<uint32_t>*>(job->data)->store(job->frame->frame_number + 1);
    };
    VideoFrame** frames = nullptr;
    frame_pool_current_frames(&pool, &frames);
    frames[0]->frame_number = 7;
    frames[1]->frame_number = 8;
    frame_pool_start_half(&pool, 2);
    uint32_t first = 1;
    EXPECT_EQ(frame_pool_join_and_flip(&pool, &first), 2u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(seen[0].load(), 8u);
    EXPECT_EQ(seen[1].load(), 9u);
    EXPECT_EQ(seen[2].load(), 0u);
    frame_pool_free(&pool);
}

// The frame slots a budget holds: as many as fit, at most the ones wanted;
// a pool run by halves keeps an even count; 0 when not even the smallest
// pool fits. The budget is three quarters of what the machine can give.
TEST(FramePool, SlotsWithinBudget)
{
    constexpr uint64_t GiB = uint64_t(1) << 30;
    // A 16384 x 16384 picture: a GiB of RGBX pixels and a quarter for its
    // texture and HAP frame.
    constexpr uint64_t huge_slot = GiB + GiB / 4;
    struct Case {
        const char* name;
        uint64_t budget, slot;
        uint32_t wanted;
        uint32_t by_slots, by_halves;
    };
    const Case cases[] = {
        {"all fit", 16 * GiB, 100 << 20, 8, 8, 8},
        {"exactly all", 8 * huge_slot, huge_slot, 8, 8, 8},
        {"one byte short of all", 8 * huge_slot - 1, huge_slot, 8, 7, 6},
        {"three", 4 * GiB, huge_slot, 8, 3, 2},
        {"one", 2 * GiB, huge_slot, 8, 1, 0},
        {"none", GiB, huge_slot, 8, 0, 0},
        {"no budget", 0, huge_slot, 8, 0, 0},
        {"a slot of nothing", 0, 0, 8, 8, 8},
        {"a slot past any budget", UINT64_MAX - 1, UINT64_MAX, 16, 0, 0},
        {"one wanted", 16 * GiB, huge_slot, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_slots_within_budget(c.budget, c.slot, c.wanted, false), c.by_slots);
        EXPECT_EQ(frame_slots_within_budget(c.budget, c.slot, c.wanted, true), c.by_halves);
    }
    EXPECT_EQ(frame_memory_budget(16 * GiB), 12 * GiB);
    EXPECT_EQ(frame_memory_budget(0), 0u);
    EXPECT_EQ(frame_memory_budget(UINT64_MAX), UINT64_MAX / 4 * 3);
}

// A pool of any slot count runs under the slot pump, every frame drained in
// order; the pump by halves refuses a pool whose count is not two halves.
TEST(FramePool, SlotPumpRunsPoolsOfAnyCount)
{
    for (const uint32_t count : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(count);
        FramePool pool;
        frame_pool_init(&pool);
        frame_pool_create_with_slots(&pool, count);
        EXPECT_EQ(pool.slot_count, count);
        EXPECT_EQ(pool.frame_count, count);
        EXPECT_EQ(pool.half_size, (count + 1) / 2);
        mark_every_slot(&pool);
        struct Stream {
            uint32_t next = 0;
            std::vector<uint32_t> drained;
            uint32_t lasts = 0;
        } s;
        const FramePoolPump pump{
            [](void* user, VideoFrame** frames, uint32_t, uint32_t capacity) {
                auto* st = static_cast<Stream*>(user);
                uint32_t n = 0;
                for (; n < capacity && st->next < 11; ++n) {
                    frames[n]->flags = 0;
                    frames[n]->frame_number = st->next++;
                }
                return n;
            },
            [](void* user, FramePool* p, uint32_t first, uint32_t n, uint32_t last) {
                auto* st = static_cast<Stream*>(user);
                for (uint32_t k = first; k < first + n; ++k)
                    st->drained.push_back(p->jobs[k].frame->frame_number);
                st->lasts += last;
                return uint32_t(FramePoolPump_Continue);
            },
            &s,
        };
        EXPECT_EQ(frame_pool_pump_slots(&pool, pump), 11u);
        ASSERT_EQ(s.drained.size(), 11u);
        for (uint32_t i = 0; i < 11; ++i)
            EXPECT_EQ(s.drained[i], i + 1000);
        EXPECT_EQ(s.lasts, 1u);
        if (count % 2 == 1) {
            std::string error;
            try {
                frame_pool_pump(&pool, pump);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
            EXPECT_EQ(error, "Invalid nb frames");
        }
        frame_pool_free(&pool);
    }
}

// Huge frames keep a few slots (4 GiB of them at most, down to the smallest
// pool), and a pool of them runs its first frame alone: it is drained before
// any other slot is filled, so a first frame that fails ends the pump with
// one slot used.
TEST(FramePool, HugeFramesHaveFewSlotsAndTheirFirstFrameRunsAlone)
{
    constexpr uint64_t MiB = uint64_t(1) << 20, GiB = uint64_t(1) << 30;
    struct Count {
        const char* name;
        uint64_t slot;
        uint32_t wanted;
        uint32_t by_slots, by_halves;
    };
    const Count counts[] = {
        {"not huge", 511 * MiB, 8, 8, 8},
        {"the smallest huge slot", 512 * MiB, 8, 8, 8},
        {"a GiB", GiB, 8, 4, 4},
        {"16383 x 16383 16-bit RGBA read as 8-bit", 1580 * MiB, 8, 2, 2},
        {"three GiB", 3 * GiB, 8, 1, 2},
        {"past the share", 5 * GiB, 16, 1, 2},
        {"fewer wanted", GiB, 2, 2, 2},
    };
    for (const Count& c : counts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_slot_is_huge(c.slot), c.slot >= 512 * MiB);
        EXPECT_EQ(frame_slots_for_huge_frames(c.slot, c.wanted, false), c.by_slots);
        EXPECT_EQ(frame_slots_for_huge_frames(c.slot, c.wanted, true), c.by_halves);
    }

    // The pump's fills and drains in order: "f<n>" a frame read, "d<n>" a
    // frame drained; the drain abandons at frame `fail`.
    struct Stream {
        uint32_t next = 0;
        uint32_t fail = 99;
        std::string events;
    };
    const FramePoolPump pump{
        [](void* user, VideoFrame** frames, uint32_t, uint32_t capacity) {
            auto* st = static_cast<Stream*>(user);
            uint32_t n = 0;
            for (; n < capacity && st->next < 5; ++n) {
                frames[n]->flags = 0;
                st->events += "f" + std::to_string(st->next) + " ";
                frames[n]->frame_number = st->next++;
            }
            return n;
        },
        [](void* user, FramePool* p, uint32_t first, uint32_t n, uint32_t) {
            auto* st = static_cast<Stream*>(user);
            for (uint32_t k = first; k < first + n; ++k) {
                const uint32_t frame = p->jobs[k].frame->frame_number - 1000;
                st->events += "d" + std::to_string(frame) + " ";
                if (frame == st->fail)
                    return uint32_t(FramePoolPump_Abandon);
            }
            return uint32_t(FramePoolPump_Continue);
        },
        nullptr,
    };
    struct Run {
        const char* name;
        uint8_t first_alone;
        uint32_t fail;
        const char* starts; // how the events begin
        uint64_t drained;
    };
    const Run runs[] = {
        {"all slots at once", 0, 99, "f0 f1 f2 d0 ", 5},
        {"first frame alone", 1, 99, "f0 d0 f1 f2 f3 d1 ", 5},
        {"first frame alone fails", 1, 0, "f0 d0 ", 1},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        FramePool pool;
        frame_pool_init(&pool);
        frame_pool_create_with_slots(&pool, 3);
        mark_every_slot(&pool);
        pool.first_frame_alone = r.first_alone;
        Stream s;
        s.fail = r.fail;
        FramePoolPump p = pump;
        p.user = &s;
        EXPECT_EQ(frame_pool_pump_slots(&pool, p), r.drained);
        EXPECT_EQ(s.events.rfind(r.starts, 0), 0u) << s.events;
        if (r.fail == 0) {
            EXPECT_EQ(s.events, r.starts);
        }
        frame_pool_free(&pool);
    }
}
