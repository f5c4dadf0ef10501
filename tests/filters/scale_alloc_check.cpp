// The scale filter allocates all its buffers when it is created: processing
// a frame, through any engine, calls no allocator. The C allocator is
// replaced here (for this program only) so that allocations made inside
// swscale and zimg are counted too.

#include "filters/scale_filter.h"
#include "scale_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <string>

extern "C" {
// glibc's own entry points. The replacements below forward to them because calling malloc from
// inside malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {
// Both are atomics with constant initial values, so they are ready before any constructor runs,
// when malloc may already be called, and can be touched from any thread.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

// Must not allocate itself, or it would call back into the replaced allocators.
void count()
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {
void* malloc(size_t n)
{
    count();
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b)
{
    count();
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n)
{
    count();
    return __libc_realloc(p, n);
}
void* aligned_alloc(size_t align, size_t n)
{
    count();
    return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n)
{
    count();
    *out = __libc_memalign(align, n);
    return *out ? 0 : 12;
}
}

using namespace scale_test;

namespace {

TEST(ScaleFilterAllocation, NoneWhileProcessing)
{
    // The counter sees allocations at all.
    g_allocations = 0;
    g_counting = true;
    // volatile keeps the compiler from dropping the malloc and free pair, which would leave the
    // counter at 0.
    void* volatile probe = std::malloc(32);
    g_counting = false;
    std::free(probe);
    ASSERT_EQ(g_allocations.load(), 1);

    struct Case {
        uint32_t src, dst, sw, sh, dw, dh;
        uint8_t allow_swscale;
        uint32_t interlaced;
        uint32_t engine;
    } cases[] = {
        {PixFmt_PlanarYUV420, PixFmt_PackedRGBA8, 64, 36, 32, 20, 1, 0, ScaleEngine_Swscale},
        {PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA8, 64, 36, 30, 18, 1, 0, ScaleEngine_Swscale},
        {PixFmt_PlanarYUV420, PixFmt_PackedRGBA8, 64, 36, 32, 20, 0, 0, ScaleEngine_Zimg},
        {PixFmt_PlanarGrey8, PixFmt_PlanarGrey8, 64, 36, 32, 20, 1, 1, ScaleEngine_Zimg},
        {PixFmt_PackedRGBA8, PixFmt_PackedRGBA8, 64, 36, 32, 18, 1, 0, ScaleEngine_Direct},
        {PixFmt_PlanarYUV420, PixFmt_PlanarYUV420_10LE, 64, 36, 64, 36, 1, 0, ScaleEngine_Direct},
        {PixFmt_PlanarRGB8, PixFmt_PlanarRGBA8, 64, 36, 64, 36, 1, 0, ScaleEngine_Direct},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pix_fmt_name(PixFmt(c.src))) + " -> " + pix_fmt_name(PixFmt(c.dst)));
        ScaleParams p = params(c.src, c.dst, c.sw, c.sh, c.dw, c.dh);
        p.quality = ScaleQuality_Bilinear;
        p.allow_swscale = c.allow_swscale;
        p.interlaced = c.interlaced;
        NodePtr node(create_scale_filter(p));
        // Confirms that the case reaches the engine it is listed for; otherwise a zero count would
        // speak for another one.
        ASSERT_EQ(context(node).engine, c.engine);
        FramePtr in = make_frame(c.src, c.sw, c.sh);
        node->inputs[0] = in.get();
        // Reset after the node and the input frame exist, so their own allocations are not
        // counted. Three rounds also catch a buffer made on the first frame or on a later one.
        g_allocations = 0;
        g_counting = true;
        for (int i = 0; i < 3; ++i)
            node->process(node.get());
        // Counting stops before the check, as the test framework may allocate too.
        g_counting = false;
        EXPECT_EQ(g_allocations.load(), 0);
    }
}

} // namespace
