/*
 * Pins how compute_slice_threading divides rows between workers and how process_slice_threading
 * runs a callback over the result. The calls share a SliceThreadingInfo: the first fills
 * start_row, row_count and slice_count, the second reads them. The struct is cleared before first
 * use and may then be computed into repeatedly. The arguments after it are the height, the
 * smallest slice in rows and the number of processors.
 */
#include "media/slice_threading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::pair<uint32_t, uint32_t>> slices(const SliceThreadingInfo& info)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = 0; i < info.slice_count; ++i)
        out.emplace_back(info.start_row[i], info.row_count[i]);
    return out;
}

} // namespace

TEST(SliceThreading, WorkedSplits)
{
    using S = std::vector<std::pair<uint32_t, uint32_t>>;
    SliceThreadingInfo info;
    clear_slice_threading(&info);

    // Eight even shares would be 12 or 13 rows, below the minimum of 32, so slices take 32 rows
    // and the last one keeps the remaining 4.
    compute_slice_threading(&info, 100, 32, 8);
    EXPECT_EQ(slices(info), (S{{0, 32}, {32, 32}, {64, 32}, {96, 4}}));

    compute_slice_threading(&info, 1080, 1080, 8);
    EXPECT_EQ(slices(info), (S{{0, 1080}}));

    compute_slice_threading(&info, 10, 1, 16);
    ASSERT_EQ(info.slice_count, 10u);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(info.row_count[i], 1u);

    // 1080 = 16 x 67 + 8, so the first 8 slices carry one extra row each.
    compute_slice_threading(&info, 1080, 1, 16);
    ASSERT_EQ(info.slice_count, 16u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(info.row_count[i], i < 8 ? 68u : 67u) << i;

    // A height of 0 gives no slices even with a minimum of 0, the value that throws for 10 rows in
    // ErrorsAndWarnings.
    compute_slice_threading(&info, 0, 0, 8);
    EXPECT_EQ(info.slice_count, 0u);
}

TEST(SliceThreading, SplitsCoverEveryRowOnce)
{
    for (uint32_t h : {1u, 4u, 100u, 1081u, 4321u}) {
        for (uint32_t c : {1u, 8u, 64u, 100u}) {
            SliceThreadingInfo info;
            clear_slice_threading(&info);
            testing::internal::CaptureStdout();
            compute_slice_threading(&info, h, 1, c);
            testing::internal::GetCapturedStdout();
            SCOPED_TRACE("h=" + std::to_string(h) + " c=" + std::to_string(c));
            EXPECT_LE(info.slice_count, 64u);
            // With a minimum of one row, the count is the least of rows, processors and 64: 4321
            // rows on 100 processors give 64 slices.
            EXPECT_EQ(info.slice_count, std::min({h, c, 64u}));
            uint32_t next = 0;
            for (uint32_t i = 0; i < info.slice_count; ++i) {
                EXPECT_EQ(info.start_row[i], next);
                EXPECT_GT(info.row_count[i], 0u);
                next += info.row_count[i];
            }
            EXPECT_EQ(next, h);

            // Slices may run on different threads, hence atomics. They start at 0, so a row
            // skipped or handled twice ends with a count other than 1.
            std::vector<std::atomic<int>> hits(h);
            process_slice_threading(
                &info,
                [](uint32_t start, uint32_t rows, void* user) {
                    auto* v = static_cast<std::vector<std::atomic<int>>*>(user);
                    for (uint32_t r = start; r < start + rows; ++r)
                        (*v)[r].fetch_add(1);
                },
                &hits);
            for (uint32_t r = 0; r < h; ++r)
                ASSERT_EQ(hits[r].load(), 1) << r;
        }
    }
}

TEST(SliceThreading, ErrorsAndWarnings)
{
    SliceThreadingInfo info;
    clear_slice_threading(&info);
    try {
        compute_slice_threading(&info, 10, 0, 4);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid min height slice");
    }
    // 2 processors, minimum 40 rows, 100 rows: 2 x 40 < 100 but 50 >= 40, no warning.
    testing::internal::CaptureStdout();
    compute_slice_threading(&info, 100, 40, 2);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(info.slice_count, 2u);
}

TEST(SliceThreading, SkipsEmptySlicesAndRunsOneOnTheCaller)
{
    SliceThreadingInfo info;
    clear_slice_threading(&info);
    // Filled by hand to place an empty slice between two real ones, which the splits checked above
    // do not contain.
    info.slice_count = 3;
    info.start_row[0] = 0;
    info.row_count[0] = 2;
    info.start_row[1] = 2;
    info.row_count[1] = 0;
    info.start_row[2] = 2;
    info.row_count[2] = 1;
    std::atomic<int> calls{0};
    process_slice_threading(
        &info, [](uint32_t, uint32_t rows, void* user) {
            EXPECT_GT(rows, 0u);
            static_cast<std::atomic<int>*>(user)->fetch_add(1);
        },
        &calls);
    EXPECT_EQ(calls.load(), 2);

    compute_slice_threading(&info, 8, 8, 4);
    // A plain bool is enough: 8 rows with a minimum of 8 make one slice, and that one runs on the
    // calling thread.
    struct Ctx {
        std::thread::id caller;
        bool same = false;
    } ctx{std::this_thread::get_id()};
    process_slice_threading(
        &info, [](uint32_t, uint32_t, void* user) {
            auto* c = static_cast<Ctx*>(user);
            c->same = c->caller == std::this_thread::get_id();
        },
        &ctx);
    EXPECT_TRUE(ctx.same);
}
