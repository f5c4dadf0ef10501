/*
 * Unit tests that pin down how a VideoFrame gets, borrows, copies and releases its planes. A test
 * creates a frame through an owning smart pointer, hands the raw pointer to the function under
 * test, then checks the frame's fields or the text of the exception. The expected numbers are
 * worked out by hand, so they record the layout rules for line sizes, chroma rounding, padding and
 * texture blocks. Several cases write to the full extent of a plane or let a view go out of scope,
 * and these need AddressSanitizer to show a wrong size or a wrong free. The tests share no frames
 * or buffers, so they can run in any order.
 */
#include "media/video_frame.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr release a frame through the library's own function instead of delete. This also
// runs when a failed ASSERT leaves the test early.
struct FrameDeleter {
    void operator()(VideoFrame* f) const { video_frame_destroy(f); }
};
using FramePtr = std::unique_ptr<VideoFrame, FrameDeleter>;

// The returned pointer owns the frame; calls below borrow it with get(), so it must outlive them.
FramePtr new_frame()
{
    return FramePtr(video_frame_alloc());
}

// The cast is needed because % doesn't work on pointers. A null pointer also passes, so this alone
// doesn't show that a plane exists.
bool aligned64(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) % 64 == 0;
}

using testsupport::thrown_text;


} // namespace

TEST(VideoFrame, InitIsEmpty)
{
    FramePtr f = new_frame();
    EXPECT_EQ(f->is_pixel_data, 1);
    EXPECT_EQ(f->data_kind, VideoFrameUnknown);
    EXPECT_EQ(f->pix_fmt, PixFmt_Undefined);
    // With no planes allocated, destroying this frame at the end of the test must still work.
    EXPECT_EQ(f->plane_count, 0u);
    EXPECT_EQ(f->planes[0], nullptr);
    EXPECT_EQ(f->is_view, 0);
}

TEST(VideoFrame, PlaneLayouts)
{
    struct Plane {
        int64_t linesize;
        uint32_t bytes;
    };
    struct Case {
        PixFmt fmt;
        uint32_t w, h;
        // 0 keeps rows tight and 1 rounds the line size up to a multiple of 64: three UYVY pixels
        // take 8 bytes with 0 and 64 with 1. V210 rows are padded even with 0, so a width of 7
        // still gives 128.
        uint8_t align;
        uint32_t planes;
        // Entries a case leaves out are zero, and the checks below read just the first c.planes of
        // them.
        Plane p[4];
    };
    const Case cases[] = {
        // 4:2:0 odd size: chroma rounds up in both directions.
        {PixFmt_PlanarYUV420, 1919, 1079, 1, 3, {{1920, 1920 * 1079}, {960, 960 * 540}, {960, 960 * 540}}},
        {PixFmt_PlanarYUV420, 5, 3, 0, 3, {{5, 15}, {3, 6}, {3, 6}}},
        {PixFmt_PlanarYUVA420, 5, 3, 0, 4, {{5, 15}, {3, 6}, {3, 6}, {5, 15}}},
        {PixFmt_PackedUYVY422, 3, 2, 0, 1, {{8, 16}}},
        {PixFmt_PackedUYVY422, 3, 2, 1, 1, {{64, 128}}},
        {PixFmt_PackedV210, 1920, 2, 0, 1, {{5120, 10240}}},
        {PixFmt_PackedV210, 7, 1, 0, 1, {{128, 128}}},
        {PixFmt_PackedRGBA16LE, 9, 2, 1, 1, {{128, 256}}},
        {PixFmt_PlanarRGBA32fLE, 1, 1, 0, 4, {{4, 4}, {4, 4}, {4, 4}, {4, 4}}},
        {PixFmt_PackedRGB8, 21, 1, 1, 1, {{64, 64}}},
    };
    for (const Case& c : cases) {
        // Names the failing case, since the assertions are shared by the whole table.
        SCOPED_TRACE(std::string(pix_fmt_name(c.fmt)) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        FramePtr f = new_frame();
        video_frame_alloc_planes(f.get(), c.w, c.h, c.fmt, c.align);
        // ASSERT rather than EXPECT, because the loop below indexes and writes to this many
        // planes.
        ASSERT_EQ(f->plane_count, c.planes);
        EXPECT_EQ(f->width, c.w);
        EXPECT_EQ(f->aligned_width, c.w);
        EXPECT_EQ(f->is_pixel_data, 1);
        for (uint32_t i = 0; i < c.planes; ++i) {
            EXPECT_EQ(f->linesize[i], c.p[i].linesize) << "plane " << i;
            EXPECT_EQ(f->alloc_size[i], c.p[i].bytes) << "plane " << i;
            EXPECT_EQ(f->data_size[i], c.p[i].bytes) << "plane " << i;
            EXPECT_TRUE(aligned64(f->planes[i])) << "plane " << i;
            std::memset(f->planes[i], 0xAB, f->alloc_size[i]); // ASan checks the extent
        }
        // Slots past the plane count must stay null, so stale pointers can't be taken for planes.
        for (uint32_t i = c.planes; i < 4; ++i)
            EXPECT_EQ(f->planes[i], nullptr);
    }
}

TEST(VideoFrame, UyvyAlphaSharesOneAllocation)
{
    FramePtr f = new_frame();
    // Five pixels round up to six in the packed plane, giving 6 * 2 = 12 bytes a row, while alpha
    // keeps one byte for each of the 5 pixels. The block is 12 * 2 + 5 * 2 = 34 bytes.
    video_frame_alloc_planes(f.get(), 5, 2, PixFmt_PackedUYVYA422, 0);
    ASSERT_EQ(f->plane_count, 2u);
    EXPECT_EQ(f->linesize[0], 12);
    EXPECT_EQ(f->linesize[1], 5);
    // Alpha starts right after the 24 packed bytes, so it isn't 64-byte aligned here, unlike the
    // planes in PlaneLayouts.
    EXPECT_EQ(f->planes[1] - f->planes[0], 24);
    EXPECT_EQ(f->alloc_size[0], 24u);
    EXPECT_EQ(f->alloc_size[1], 10u);
    std::memset(f->planes[0], 1, 34);
    video_frame_free_planes(f.get()); // frees the block once (ASan would flag a double free)
    // Both pointers must be cleared, because the deleter still destroys the frame at the end of
    // the test.
    EXPECT_EQ(f->planes[0], nullptr);
    EXPECT_EQ(f->planes[1], nullptr);
}

TEST(VideoFrame, OversizedPlanesAreRefused)
{
    FramePtr f = new_frame();
    // 65536 x 65536 RGBA16 is 32 GiB: must throw, not wrap to a small buffer.
    const std::string text = thrown_text([&] { video_frame_alloc_planes(f.get(), 65536, 65536, PixFmt_PackedRGBA16LE, 1); });
    EXPECT_NE(text.find("Invalid frame size"), std::string::npos) << text;
    EXPECT_EQ(f->planes[0], nullptr);

    // A reserve adds 64 bytes to the requested size, which would overflow 32 bits here and leave a
    // tiny buffer.
    EXPECT_NE(thrown_text([&] { video_frame_reserve_data(f.get(), 0xFFFFFFFFu, VideoFrameHapData); })
                  .find("Invalid data size"),
        std::string::npos);
    EXPECT_NE(thrown_text([&] { video_frame_alloc_dxt(f.get(), 0xFFFFFFF0u, 0xFFFFFFF0u, VideoFrameDxtData_HAP); })
                  .find("Invalid texture size"),
        std::string::npos);
    // 16384 x 16384 blocks of 16 bytes is exactly 2^32, one more than a uint32_t can hold; a
    // wrapped result would be 0.
    EXPECT_NE(thrown_text([&] { dxt_texture_size(0x10000, 0x10000, TextureBlock_BPTC); }).find("Invalid texture size"),
        std::string::npos);
}

TEST(VideoFrame, RoundedPlanes)
{
    FramePtr f = new_frame();
    // The last two arguments are the full padded dimensions, not multiples to round to. The
    // visible size stays 10x6 while memory is laid out for 12x8, so a row is 12 * 4 = 48 bytes.
    video_frame_alloc_planes_rounded(f.get(), 10, 6, PixFmt_PackedRGBA8, 0, 12, 8);
    EXPECT_EQ(f->width, 10u);
    EXPECT_EQ(f->height, 6u);
    EXPECT_EQ(f->aligned_width, 12u);
    EXPECT_EQ(f->aligned_height, 8u);
    EXPECT_EQ(f->linesize[0], 48);
    EXPECT_EQ(f->alloc_size[0], 48u * 8);
    FramePtr g = new_frame();
    // A padded width of 8 can't hold 10 pixels, so it is refused.
    EXPECT_EQ(thrown_text([&] { video_frame_alloc_planes_rounded(g.get(), 10, 6, PixFmt_PackedRGBA8, 0, 8, 8); }),
        "Invalid round resolution");
}

TEST(VideoFrame, ReallocKeepsMatchingPlanes)
{
    FramePtr f = new_frame();
    video_frame_realloc_planes(f.get(), 16, 16, PixFmt_PackedRGBA8, 1);
    uint8_t* first = f->planes[0];
    EXPECT_EQ(f->data_kind, VideoFrameUnknown);
    // 16 RGBA pixels take 64 bytes with either alignment, so the layout still matches and the
    // buffer is kept.
    video_frame_realloc_planes(f.get(), 16, 16, PixFmt_PackedRGBA8, 0);
    EXPECT_EQ(f->planes[0], first);
    video_frame_realloc_planes(f.get(), 8, 16, PixFmt_PackedRGBA8, 1);
    EXPECT_EQ(f->width, 8u);
    // 8 pixels need 32 bytes, which alignment 1 pads to 64.
    EXPECT_EQ(f->linesize[0], 64);

    // A view gets planes of its own; the viewed memory is untouched.
    std::vector<uint8_t> buffer(64 * 4);
    uint8_t* planes[4] = {buffer.data(), nullptr, nullptr, nullptr};
    const int64_t ls[4] = {64, 0, 0, 0};
    FramePtr v = new_frame();
    video_frame_wrap_planes(v.get(), planes, ls, 16, 4, PixFmt_PackedRGBA8);
    // Set by hand to show that a reallocation leaves the data kind alone.
    v->data_kind = VideoFrameHapData;
    video_frame_realloc_planes(v.get(), 16, 4, PixFmt_PackedRGBA8, 1);
    EXPECT_EQ(v->is_view, 0);
    EXPECT_NE(v->planes[0], buffer.data());
    EXPECT_EQ(v->data_kind, VideoFrameHapData);
}

TEST(VideoFrame, WrapPlanesMakesViews)
{
    std::vector<uint8_t> y(8 * 5), u(4 * 3), v(4 * 3);
    uint8_t* planes[4] = {y.data(), u.data(), v.data(), nullptr};
    const int64_t ls[4] = {8, 4, 4, 0};
    FramePtr f = new_frame();
    // Set before wrapping to show that the wrap keeps it.
    f->frame_number = 7;
    video_frame_wrap_planes(f.get(), planes, ls, 7, 5, PixFmt_PlanarYUV420);
    EXPECT_EQ(f->is_view, 1);
    EXPECT_EQ(f->plane_count, 3u);
    EXPECT_EQ(f->data_size[0], 40u);
    // Five rows of luma need three rows of chroma, so 4 * 3 = 12.
    EXPECT_EQ(f->data_size[1], 12u);
    EXPECT_EQ(f->frame_number, 7u);

    // Bottom-up view: the pointer addresses the last row, the size uses the magnitude.
    std::vector<uint8_t> rgba(16 * 3);
    uint8_t* last_row[4] = {rgba.data() + 32, nullptr, nullptr, nullptr};
    const int64_t neg[4] = {-16, 0, 0, 0};
    video_frame_wrap_planes(f.get(), last_row, neg, 4, 3, PixFmt_PackedRGBA8);
    EXPECT_EQ(f->linesize[0], -16);
    EXPECT_EQ(f->data_size[0], 48u);

    // A plane reaching 4 GiB is refused, whatever the sign of the line size.
    const int64_t huge[4] = {int64_t(1) << 31, 0, 0, 0};
    EXPECT_EQ(thrown_text([&] { video_frame_wrap_planes(f.get(), planes, huge, 4, 2, PixFmt_PackedRGBA8); }),
        "Invalid plane size");
    // 2^62 times 8 rows is 2^65, which would wrap to 0 even in 64 bits, so a check made after a
    // plain multiplication would miss it.
    const int64_t huge_neg[4] = {-(int64_t(1) << 62), 0, 0, 0};
    EXPECT_EQ(thrown_text([&] { video_frame_wrap_planes(f.get(), planes, huge_neg, 4, 8, PixFmt_PackedRGBA8); }),
        "Invalid plane size");

    // Freeing a view never frees the viewed planes (ASan would report it).
    VideoFrame* raw = f.release();
    video_frame_free(&raw);
    EXPECT_EQ(raw, nullptr);
    video_frame_free(&raw); // second free of the same variable is a no-op
}

TEST(VideoFrame, MakeViewCarriesEverything)
{
    // Declared before dst, so the view is destroyed before the frame that owns the planes.
    FramePtr src = new_frame();
    video_frame_alloc_dxt(src.get(), 10, 10, VideoFrameDxtData_HAPQA);
    src->frame_number = 12;
    src->jrect = {VideoFrameRect_Valid, 1, 2, 3, 4};
    FramePtr dst = new_frame();
    video_frame_make_view(dst.get(), src.get());
    EXPECT_EQ(dst->is_view, 1);
    EXPECT_EQ(dst->planes[1], src->planes[1]);
    EXPECT_EQ(dst->block_bytes[1], 8);
    EXPECT_EQ(dst->frame_number, 12u);
    EXPECT_EQ(dst->jrect.h, 4u);
    EXPECT_EQ(dst->data_kind, VideoFrameDxtData_HAPQA);
}

TEST(VideoFrame, CopyRowsOrBlocks)
{
    // Different line sizes: row by row, min(line sizes) bytes per row.
    FramePtr src = new_frame();
    video_frame_alloc_planes(src.get(), 3, 2, PixFmt_PackedRGBA8, 0); // linesize 12
    for (uint32_t i = 0; i < 24; ++i)
        src->planes[0][i] = static_cast<uint8_t>(i);
    FramePtr dst = new_frame();
    video_frame_alloc_planes(dst.get(), 3, 2, PixFmt_PackedRGBA8, 1); // linesize 64
    std::memset(dst->planes[0], 0xEE, dst->alloc_size[0]);
    src->frame_number = 5;
    video_frame_copy(dst.get(), src.get());
    // Byte 11 is the last one of the first 12-byte source row. Byte 12 is destination padding and
    // keeps its 0xEE, and the second row starts at offset 64 with source byte 12.
    EXPECT_EQ(dst->planes[0][11], 11);
    EXPECT_EQ(dst->planes[0][12], 0xEE);
    EXPECT_EQ(dst->planes[0][64], 12);
    EXPECT_EQ(dst->frame_number, 5u);

    // Equal line sizes: one block of the smaller data size.
    FramePtr a = new_frame(), b = new_frame();
    video_frame_reserve_data(a.get(), 100, VideoFrameHapData);
    video_frame_reserve_data(b.get(), 40, VideoFrameHapData);
    std::memset(a->planes[0], 7, 100);
    std::memset(b->planes[0], 0, b->alloc_size[0]);
    video_frame_copy(b.get(), a.get());
    EXPECT_EQ(b->planes[0][39], 7);
    // Only min(100, 40) bytes are copied. Reading index 40 stays in bounds because the reserve
    // allocated 40 + 64 bytes.
    EXPECT_EQ(b->planes[0][40], 0);

    // Negative destination line size for a pixel source.
    std::vector<uint8_t> buf(12 * 2);
    // Points at the second row, so the negative line size walks back to the start of buf.
    uint8_t* planes[4] = {buf.data() + 12, nullptr, nullptr, nullptr};
    const int64_t neg[4] = {-12, 0, 0, 0};
    FramePtr flipped = new_frame();
    video_frame_wrap_planes(flipped.get(), planes, neg, 3, 2, PixFmt_PackedRGBA8);
    testing::internal::CaptureStdout();
    EXPECT_EQ(thrown_text([&] { video_frame_copy(flipped.get(), dst.get()); }), "Invalid linesize");
    // Pushes out buffered stdio text before the captured output is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERR : Src linesize : 64 ; Dst linesize : -12\n");

    EXPECT_EQ(thrown_text([&] { video_frame_copy(nullptr, src.get()); }), "Invalid dst video frame (copy)");
    EXPECT_EQ(thrown_text([&] { video_frame_copy(dst.get(), nullptr); }), "Invalid src video frame (copy)");
}

TEST(VideoFrame, ReserveDataKeepsALargeEnoughBuffer)
{
    FramePtr f = new_frame();
    video_frame_reserve_data(f.get(), 1000, VideoFrameJpegData);
    EXPECT_EQ(f->alloc_size[0], 1064u);
    EXPECT_TRUE(aligned64(f->planes[0]));
    uint8_t* first = f->planes[0];
    video_frame_reserve_data(f.get(), 500, VideoFrameHapData);
    // 500 bytes fit in the 1064 already there, so just the size and kind change.
    EXPECT_EQ(f->planes[0], first);
    EXPECT_EQ(f->data_size[0], 500u);
    EXPECT_EQ(f->data_kind, VideoFrameHapData);
    EXPECT_EQ(f->is_pixel_data, 0);
    video_frame_reserve_data(f.get(), 5000, VideoFrameHapData);
    EXPECT_EQ(f->alloc_size[0], 5064u);
    std::memset(f->planes[0], 0, 5064);
}

TEST(VideoFrame, TextureGeometry)
{
    FramePtr f = new_frame();
    // 10 rounds up to 12, or 3x3 blocks. Colour uses 16 bytes a block, so 48 a row and 144 in
    // total; the second texture uses 8, so 24 and 72.
    video_frame_alloc_dxt(f.get(), 10, 10, VideoFrameDxtData_HAPQA);
    EXPECT_EQ(f->aligned_width, 12u);
    EXPECT_EQ(f->aligned_height, 12u);
    EXPECT_EQ(f->plane_count, 2u);
    EXPECT_EQ(f->linesize[0], 48);
    EXPECT_EQ(f->alloc_size[0], 144u);
    EXPECT_EQ(f->linesize[1], 24);
    EXPECT_EQ(f->alloc_size[1], 72u);
    EXPECT_TRUE(aligned64(f->planes[1]));

    struct KindCase {
        VideoFrameDataKind kind;
        uint8_t bytes;
    };
    for (const KindCase& k : {KindCase{VideoFrameDxtData_HAP, 8}, KindCase{VideoFrameDxtData_HAPA, 16},
             KindCase{VideoFrameDxtData_HAPQ, 16}, KindCase{VideoFrameDxtData_HAPAlphaOnly, 8},
             KindCase{VideoFrameDxtData_HAPR, 16}}) {
        FramePtr t = new_frame();
        // 1x5 pixels cover 1x2 blocks, hence twice the block size.
        video_frame_alloc_dxt(t.get(), 1, 5, k.kind);
        EXPECT_EQ(t->plane_count, 1u);
        EXPECT_EQ(t->block_bytes[0], k.bytes);
        EXPECT_EQ(t->alloc_size[0], 2u * k.bytes);
    }
    // The casts force in numbers that neither the allocating nor the viewing function accepts as a
    // texture kind; both must report the same error.
    for (uint32_t bad : {12u, 19u}) {
        FramePtr t = new_frame();
        EXPECT_EQ(thrown_text([&] { video_frame_alloc_dxt(t.get(), 4, 4, static_cast<VideoFrameDataKind>(bad)); }),
            "DXT frame : invalid dxt codec");
        EXPECT_EQ(thrown_text([&] {
            uint8_t b[16];
            video_frame_view_dxt_buffer(t.get(), b, 4, 4, static_cast<VideoFrameDataKind>(bad));
        }),
            "DXT frame : invalid dxt codec");
    }

    // A view of one buffer: the alpha texture follows the colour texture.
    std::vector<uint8_t> buffer(144 + 72);
    FramePtr v = new_frame();
    video_frame_view_dxt_buffer(v.get(), buffer.data(), 10, 10, VideoFrameDxtData_HAPQA);
    EXPECT_EQ(v->is_view, 1);
    // 144 isn't a multiple of 64, so a view of a packed buffer doesn't promise the alignment that
    // an allocated second texture has.
    EXPECT_EQ(v->planes[1], buffer.data() + 144);
}

TEST(VideoFrame, DxtHelpers)
{
    EXPECT_EQ(dxt_block_count(0), 0u);
    // Block counts round up, so 5 pixels need 2 blocks, and a 5x5 DXT1 texture is 2 * 2 * 8 = 32
    // bytes.
    EXPECT_EQ(dxt_block_count(5), 2u);
    EXPECT_EQ(align_to_dxt_block(1922), 1924u);
    EXPECT_EQ(dxt_texture_size(5, 5, TextureBlock_DXT1), 32u);
    EXPECT_EQ(dxt_texture_size(4, 4, TextureBlock_BPTC), 16u);
    EXPECT_EQ(dxt_texture_size(1920, 1080, TextureBlock_RGTC1), 480u * 270 * 8);
    EXPECT_EQ(thrown_text([] { dxt_block_bytes(static_cast<TextureBlock>(4)); }), "Unknown dxt codec");
    EXPECT_EQ(thrown_text([] { dxt_texture_size(4, 4, static_cast<TextureBlock>(4)); }), "Unknown dxt codec");
    EXPECT_STREQ(video_frame_data_kind_name(16), "VideoFrameDxtData_HAPQA");
    // A number without a name gives a fallback string instead of an exception.
    EXPECT_STREQ(video_frame_data_kind_name(20), "Unknown data descriptor");
}
