#include "platform/memory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstring>

namespace {

long minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Minor faults taken by writing every byte of [p, p + size) once.
long faults_of_first_write(void* p, size_t size)
{
    const long before = minor_faults();
    std::memset(p, 0x5A, size);
    return minor_faults() - before;
}

constexpr size_t kFramePlane = size_t(1920) * 1080 * 4;
constexpr long kPages = long(kFramePlane / 4096);
// Above the C library's largest threshold for mapping an allocation of its
// own (32 MiB): such a buffer never reuses pages an earlier one touched.
constexpr size_t kBigPlane = size_t(64) << 20;
constexpr long kBigPages = long(kBigPlane / 4096);

} // namespace

// A frame plane is written from end to end right after it is made: its pages
// come mapped, not one fault each on the first write.
TEST(Memory, LargeBuffersComeWithTheirPagesMapped)
{
    void* plane = platform::aligned_alloc64(kFramePlane);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plane) % platform::kPlaneAlignment, 0u);
    EXPECT_LT(faults_of_first_write(plane, kFramePlane), kPages / 8);
    platform::aligned_free64(plane);

    void* zeroed = platform::map_zeroed_pages(kFramePlane);
    ASSERT_NE(zeroed, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(zeroed);
    bool all_zero = bytes[kFramePlane - 1] == 0;
    for (size_t i = 0; i < kFramePlane; i += 4093)
        all_zero = all_zero && bytes[i] == 0;
    EXPECT_TRUE(all_zero);
    EXPECT_LT(faults_of_first_write(zeroed, kFramePlane), kPages / 8);
    platform::unmap_pages(zeroed, kFramePlane);
}

TEST(Memory, EmptyRequestsGiveNothing)
{
    EXPECT_EQ(platform::aligned_alloc64(0), nullptr);
    EXPECT_EQ(platform::map_zeroed_pages(0), nullptr);
    platform::aligned_free64(nullptr);
    platform::unmap_pages(nullptr, 0);
}

// Buffers made under a probe are counted and left unmapped: what a set of
// frame buffers would cost is learnt for address space only. Probes nest,
// the innermost counting.
TEST(Memory, ProbeCountsAndMapsNothing)
{
    void* plane = nullptr;
    void* small = nullptr;
    void* zeroed = nullptr;
    uint64_t outer_bytes = 0, inner_bytes = 0;
    {
        platform::AllocationProbe outer;
        small = platform::aligned_alloc64(100);
        {
            platform::AllocationProbe inner;
            plane = platform::aligned_alloc64(kBigPlane);
            zeroed = platform::map_zeroed_pages(kBigPlane);
            inner_bytes = inner.bytes();
        }
        outer_bytes = outer.bytes();
    }
    EXPECT_EQ(inner_bytes, 2 * kBigPlane);
    EXPECT_EQ(outer_bytes, 100u);
    ASSERT_NE(plane, nullptr);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_GT(faults_of_first_write(plane, kBigPlane), kBigPages / 2);
    EXPECT_GT(faults_of_first_write(zeroed, kBigPlane), kBigPages / 2);
    // Past the probe, buffers come mapped again.
    void* after = platform::aligned_alloc64(kBigPlane);
    EXPECT_LT(faults_of_first_write(after, kBigPlane), kBigPages / 8);
    platform::aligned_free64(after);
    platform::aligned_free64(plane);
    platform::aligned_free64(small);
    platform::unmap_pages(zeroed, kBigPlane);
}

// Under a stop check, the pages of a big buffer are mapped only while the
// work is still wanted; the check is asked on the thread that allocates.
TEST(Memory, StopCheckEndsThePageMapping)
{
    struct Case {
        const char* name;
        bool stop;
        bool mapped;
    };
    const Case cases[] = {{"wanted", false, true}, {"stopped", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool stop = c.stop;
        int asked = 0;
        struct Answer {
            bool* stop;
            int* asked;
        } answer{&stop, &asked};
        const platform::ScopedStopCheck check(
            [](void* user) {
                auto* a = static_cast<Answer*>(user);
                ++*a->asked;
                return *a->stop;
            },
            &answer);
        EXPECT_EQ(platform::stop_asked(), c.stop);
        void* plane = platform::aligned_alloc64(kBigPlane);
        ASSERT_NE(plane, nullptr);
        EXPECT_GE(asked, 2);
        const long faults = faults_of_first_write(plane, kBigPlane);
        if (c.mapped)
            EXPECT_LT(faults, kBigPages / 8);
        else
            EXPECT_GT(faults, kBigPages / 2);
        platform::aligned_free64(plane);
    }
    EXPECT_FALSE(platform::stop_asked());
}
