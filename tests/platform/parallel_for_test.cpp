#include "platform/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(ParallelFor, RunsEveryIndexExactlyOnce)
{
    for (uint32_t count : {0u, 1u, 2u, 7u, 64u, 1000u}) {
        std::vector<std::atomic<int>> hits(count);
        platform::parallel_for(count, [&](uint32_t i) { hits[i].fetch_add(1); });
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(hits[i].load(), 1) << "count " << count << " index " << i;
    }
}

TEST(ParallelFor, UsesMoreThanOneThreadWhenThePoolHasWorkers)
{
    if (platform::parallel_pool_worker_count() == 0)
        GTEST_SKIP();
    std::mutex m;
    std::set<std::thread::id> ids;
    std::atomic<int> arrived{0};
    platform::parallel_for(64, [&](uint32_t) {
        {
            std::lock_guard<std::mutex> lock(m);
            ids.insert(std::this_thread::get_id());
        }
        arrived.fetch_add(1);
        // Give the pool a chance to pick up work before the caller takes it all.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    EXPECT_EQ(arrived.load(), 64);
    EXPECT_GT(ids.size(), 1u);
}

TEST(ParallelFor, NestedLoopsCompleteWithoutDeadlock)
{
    // Three levels of 64 each from many outer threads: every level blocks
    // its caller, so this would hang if callers waited on unclaimed work.
    std::atomic<uint64_t> sum{0};
    std::vector<std::thread> outer;
    for (int t = 0; t < 4; ++t) {
        outer.emplace_back([&] {
            platform::parallel_for(16, [&](uint32_t a) {
                platform::parallel_for(16, [&](uint32_t b) {
                    platform::parallel_for(16, [&](uint32_t c) { sum.fetch_add(a * 256 + b * 16 + c); });
                });
            });
        });
    }
    for (auto& t : outer)
        t.join();
    uint64_t expected = 0;
    for (uint32_t i = 0; i < 4096; ++i)
        expected += i;
    EXPECT_EQ(sum.load(), expected * 4);
}

TEST(ParallelFor, RethrowsTheFirstExceptionAfterRunningWorkFinishes)
{
    std::atomic<int> running{0};
    EXPECT_THROW(platform::parallel_for(64,
                     [&](uint32_t i) {
                         running.fetch_add(1);
                         if (i == 3)
                             throw std::runtime_error("slice failed");
                         // The slice's work, so that the others are still
                         // running when slice 3 throws.
                         std::this_thread::sleep_for(std::chrono::microseconds(200));
                         running.fetch_sub(1);
                     }),
        std::runtime_error);
    // Every body that did not throw has returned by the time the call returns.
    EXPECT_EQ(running.load(), 1);
    // The pool is still usable afterwards.
    std::atomic<int> n{0};
    platform::parallel_for(10, [&](uint32_t) { n.fetch_add(1); });
    EXPECT_EQ(n.load(), 10);
}
