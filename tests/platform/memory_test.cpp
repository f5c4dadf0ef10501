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
