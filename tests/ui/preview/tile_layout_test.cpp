/*
 * Checks how a frame is cut into tiles no larger than a device limit, which planes and Vulkan
 * formats the tiles get, and where a tile's bytes lie in the frame. Most tests build a layout from
 * frame size, limits, pixel format and data kind, compare its tiles with numbers worked out by
 * hand, and free it. A layout can be built again in place, and it then keeps or reuses its tile
 * array. The remaining tests take the layout's partners: the check that a frame fits it, the
 * source address of a tile, and the row sizes of texture data.
 */
#include "preview_test_support.h"
#include "test_support.h"
#include "ui/preview/gpu_pvw_textures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Origin and size in pixels of the frame's first plane.
struct ExpectedTile {
    uint32_t x, y, w, h;
};

// One limit serves for both width and height, and the tiles are listed in the order the layout
// must produce.
struct LayoutCase {
    const char* name;
    uint32_t w, h, max_tile;
    uint32_t pix_fmt, data_kind;
    std::vector<ExpectedTile> tiles; // plane 0 origins and texture sizes
};

class TileLayoutCases : public ::testing::TestWithParam<LayoutCase> {};

// Each tile is compared by position in the list, so the order counts as well: left to right, then
// the next row.
TEST_P(TileLayoutCases, TilesCoverTheFrameRowByRow)
{
    const LayoutCase& c = GetParam();
    GpuPvwTileLayout layout;
    gpu_pvw_build_tile_layout(&layout, c.w, c.h, c.max_tile, c.max_tile, c.pix_fmt, c.data_kind);
    // Must hold before the loop, which reads the layout's array by the expected count.
    ASSERT_EQ(layout.count, c.tiles.size());
    for (size_t i = 0; i < c.tiles.size(); ++i) {
        const GpuPvwTile& t = layout.tiles[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(t.origin[0][0], c.tiles[i].x);
        EXPECT_EQ(t.origin[0][1], c.tiles[i].y);
        EXPECT_EQ(t.tex_size[0][0], c.tiles[i].w);
        EXPECT_EQ(t.tex_size[0][1], c.tiles[i].h);
        // The rectangle is in fractions of the frame. For the 20000-pixel case the second tile
        // starts at 16384 / 20000 = 0.8192 and is 3616 / 20000 = 0.1808 wide.
        EXPECT_FLOAT_EQ(t.rect[0], float(double(c.tiles[i].x) / c.w));
        EXPECT_FLOAT_EQ(t.rect[2], float(double(c.tiles[i].w) / c.w));
    }
    gpu_pvw_free_tile_layout(&layout);
}

// The sizes sit around the limit: 64 fits one tile, 65 needs a second one of a single pixel. A
// limit of 63 is cut to 60, a multiple of four, so 130 splits into 60, 60 and 10.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TileLayoutCases,
    ::testing::Values(
        LayoutCase{"WiderThanDeviceLimit", 20000, 100, 16384, PixFmt_PackedRGBA8, VideoFrameUnknown,
                   {{0, 0, 16384, 100}, {16384, 0, 3616, 100}}},
        LayoutCase{"ExactlyTileWide", 64, 10, 64, PixFmt_PackedRGBA8, VideoFrameUnknown, {{0, 0, 64, 10}}},
        LayoutCase{"OnePixelWider", 65, 10, 64, PixFmt_PackedRGBA8, VideoFrameUnknown,
                   {{0, 0, 64, 10}, {64, 0, 1, 10}}},
        LayoutCase{"LimitRoundedDownToFour", 130, 8, 63, PixFmt_PackedRGBX8, VideoFrameUnknown,
                   {{0, 0, 60, 8}, {60, 0, 60, 8}, {120, 0, 10, 8}}},
        LayoutCase{"RowsThenColumns", 100, 90, 64, PixFmt_PlanarYUV444, VideoFrameUnknown,
                   {{0, 0, 64, 64}, {64, 0, 36, 64}, {0, 64, 64, 26}, {64, 64, 36, 26}}},
        LayoutCase{"TextureFrame", 70, 30, 64, PixFmt_Undefined, VideoFrameDxtData_HAP,
                   {{0, 0, 64, 30}, {64, 0, 6, 30}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// A 40x10 frame fits one tile, which leaves only the planes to compare.
TEST(TileLayout, PlaneKindsAndSizesFollowTheFormat)
{
    struct Row {
        uint32_t pix_fmt, data_kind, planes;
        std::vector<uint32_t> kinds;
        // Zero means the row doesn't check it. 4:2:2 chroma is half as wide, 20, while the second
        // plane of HAPQA keeps the full 40.
        uint32_t plane1_width; // of a 40-pixel-wide tile
    };
    const std::vector<Row> rows = {
        {PixFmt_PackedARGB8, VideoFrameUnknown, 1, {GpuPvwPlaneKind_RGBA8}, 0},
        {PixFmt_PackedRGBA32fLE, VideoFrameUnknown, 1, {GpuPvwPlaneKind_RGBA32F}, 0},
        {PixFmt_PlanarGrey8, VideoFrameUnknown, 1, {GpuPvwPlaneKind_R8}, 0},
        {PixFmt_PlanarGrey16LE, VideoFrameUnknown, 1, {GpuPvwPlaneKind_R16}, 0},
        {PixFmt_PlanarYUV422, VideoFrameUnknown, 3, {2, 2, 2}, 20},
        {PixFmt_PlanarYUV422_10LE, VideoFrameUnknown, 3, {3, 3, 3}, 20},
        {PixFmt_PlanarYUVA444_12LE, VideoFrameUnknown, 4, {3, 3, 3, 3}, 40},
        {PixFmt_Undefined, VideoFrameDxtData_HAPA, 1, {gpu_pvw_texture_plane_kind(TextureBlock_DXT5)}, 0},
        {PixFmt_Undefined, VideoFrameDxtData_HAPQ, 1, {gpu_pvw_texture_plane_kind(TextureBlock_DXT5)}, 0},
        {PixFmt_Undefined, VideoFrameDxtData_HAPQA, 2,
         {gpu_pvw_texture_plane_kind(TextureBlock_DXT5), gpu_pvw_texture_plane_kind(TextureBlock_RGTC1)}, 40},
        {PixFmt_Undefined, VideoFrameDxtData_HAPAlphaOnly, 1, {gpu_pvw_texture_plane_kind(TextureBlock_RGTC1)}, 0},
        {PixFmt_Undefined, VideoFrameDxtData_HAPR, 1, {gpu_pvw_texture_plane_kind(TextureBlock_BPTC)}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.pix_fmt << "/" << r.data_kind);
        GpuPvwTileLayout layout;
        gpu_pvw_build_tile_layout(&layout, 40, 10, 64, 64, r.pix_fmt, r.data_kind);
        ASSERT_EQ(layout.count, 1u);
        const GpuPvwTile& t = layout.tiles[0];
        EXPECT_EQ(t.plane_count, r.planes);
        // All four slots are read: those past the plane count must say None, also when the format
        // has a single plane.
        for (uint32_t p = 0; p < 4; ++p)
            EXPECT_EQ(t.plane_kind[p], p < r.kinds.size() ? r.kinds[p] : uint32_t(GpuPvwPlaneKind_None));
        if (r.plane1_width) {
            EXPECT_EQ(t.tex_size[1][0], r.plane1_width);
        }
        gpu_pvw_free_tile_layout(&layout);
    }
}

// Compressed textures are stored in blocks of 4x4 pixels, so a tile has to start on a block and
// its data must cover whole ones, even where the picture ends inside a block.
TEST(TileLayout, TextureTilesStartOnBlocksAndRoundTheirData)
{
    GpuPvwTileLayout layout;
    gpu_pvw_build_tile_layout(&layout, 130, 70, 64, 64, PixFmt_Undefined, VideoFrameDxtData_HAPQA);
    // 130 splits into 64, 64 and 2, and 70 into 64 and 6: three columns by two rows.
    ASSERT_EQ(layout.count, 6u);
    for (uint32_t i = 0; i < layout.count; ++i) {
        const GpuPvwTile& t = layout.tiles[i];
        for (uint32_t p = 0; p < 2; ++p) {
            EXPECT_EQ(t.origin[p][0] % 4, 0u);
            EXPECT_EQ(t.origin[p][1] % 4, 0u);
            EXPECT_EQ(t.data_size[p][0] % 4, 0u);
            EXPECT_EQ(t.data_size[p][1] % 4, 0u);
        }
    }
    EXPECT_EQ(layout.tiles[5].tex_size[0][0], 2u); // 130 - 128
    // The last tile shows 2 pixels across but still needs one whole block of data.
    EXPECT_EQ(layout.tiles[5].data_size[0][0], 4u);
    // The height left over is 70 - 64 = 6, the same for the second plane.
    EXPECT_EQ(layout.tiles[5].tex_size[1][1], 6u);
    gpu_pvw_free_tile_layout(&layout);
}

// Formats that can't be shown throw, each with its own text, while sizes that leave no tile give
// an empty layout without an error.
TEST(TileLayout, FormatsWithoutPlanesToShowAreRefused)
{
    GpuPvwTileLayout layout;
    EXPECT_EQ(testsupport::thrown_text([&] {
                  gpu_pvw_build_tile_layout(&layout, 8, 8, 64, 64, PixFmt_PackedRGB8, VideoFrameUnknown);
              }),
              "Unknown pixel data plane fmt");
    EXPECT_TRUE(pvwtest::logged("Unknown pixel data for texture : Packed RGB8") ||
                pvwtest::logged("Unknown pixel data for texture : "));
    // The layout takes 4:2:2 but not 4:2:0, whose chroma is also halved in height.
    EXPECT_EQ(testsupport::thrown_text([&] {
                  gpu_pvw_build_tile_layout(&layout, 8, 8, 64, 64, PixFmt_PlanarYUV420, VideoFrameUnknown);
              }),
              "Unsupport vertical subsampling");
    EXPECT_EQ(testsupport::thrown_text([&] {
                  gpu_pvw_build_tile_layout(&layout, 8, 8, 64, 64, PixFmt_Undefined, VideoFrameHapData);
              }),
              "Unknown frame data");
    // A frame without width has nothing to cover.
    gpu_pvw_build_tile_layout(&layout, 0, 8, 64, 64, PixFmt_PackedRGBA8, VideoFrameUnknown);
    EXPECT_EQ(layout.count, 0u);
    // A limit of 3 rounded down to a multiple of four is 0, so no tile is possible.
    gpu_pvw_build_tile_layout(&layout, 8, 8, 3, 64, PixFmt_PackedRGBA8, VideoFrameUnknown);
    EXPECT_EQ(layout.count, 0u);
    gpu_pvw_free_tile_layout(&layout);
}

// Building again with equal arguments must do nothing, so a caller can ask for the layout
// repeatedly without losing its tiles.
TEST(TileLayout, SameKeyKeepsTheLayout)
{
    GpuPvwTileLayout layout;
    // 200 pixels make four tiles: 64, 64, 64 and 8.
    gpu_pvw_build_tile_layout(&layout, 200, 10, 64, 64, PixFmt_PackedRGBA8, VideoFrameUnknown);
    GpuPvwTile* tiles = layout.tiles;
    tiles[0].rect[0] = 42.0f; // marker: survives a rebuild with the same key
    gpu_pvw_build_tile_layout(&layout, 200, 10, 64, 64, PixFmt_PackedRGBA8, VideoFrameUnknown);
    EXPECT_EQ(layout.tiles[0].rect[0], 42.0f);
    // Fewer tiles reuse the array.
    gpu_pvw_build_tile_layout(&layout, 100, 10, 64, 64, PixFmt_PackedRGBA8, VideoFrameUnknown);
    // The same address shows that the array made for four tiles now holds the two of the 100-pixel
    // frame.
    EXPECT_EQ(layout.tiles, tiles);
    EXPECT_EQ(layout.count, 2u);
    // The marker is gone, so the new key did recompute the tile.
    EXPECT_EQ(layout.tiles[0].rect[0], 0.0f);
    gpu_pvw_free_tile_layout(&layout);
}

// A frame may fill a layout only if its format and data kind match and it is at least as large,
// since the tiles are read at the layout's sizes.
TEST(TileLayout, OnlyFramesOfItsFormatAndSizeFillIt)
{
    GpuPvwTileLayout rgba;
    gpu_pvw_build_tile_layout(&rgba, 64, 32, 64, 64, PixFmt_PackedRGBA8, VideoFrameUnknown);
    GpuPvwTileLayout hapq;
    gpu_pvw_build_tile_layout(&hapq, 64, 32, 64, 64, PixFmt_Undefined, VideoFrameDxtData_HAPQ);
    struct Row {
        pvwtest::FramePtr frame;
        bool fits_rgba, fits_hapq;
    };
    // A plain array, as the rows own their frames and can't be copied into a vector from a list.
    // The 80x40 frame fits the 64x32 layout; one column or row too few does not.
    Row rows[] = {
        {pvwtest::make_frame(64, 32, PixFmt_PackedRGBA8), true, false},
        {pvwtest::make_frame(80, 40, PixFmt_PackedRGBA8), true, false},
        {pvwtest::make_frame(60, 32, PixFmt_PackedRGBA8), false, false},
        {pvwtest::make_frame(64, 31, PixFmt_PackedRGBA8), false, false},
        {pvwtest::make_frame(64, 32, PixFmt_PlanarGrey8), false, false}, // a quarter of the bytes
        {pvwtest::make_texture_frame(64, 32, VideoFrameDxtData_HAPQ), false, true},
        {pvwtest::make_texture_frame(64, 32, VideoFrameDxtData_HAPA), false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.frame->width << "x" << r.frame->height << " " << r.frame->pix_fmt << "/"
                                        << r.frame->data_kind);
        // Each frame is tried on both layouts, so a match of size alone can't pass.
        EXPECT_EQ(gpu_pvw_frame_fits_layout(r.frame.get(), rgba), r.fits_rgba);
        EXPECT_EQ(gpu_pvw_frame_fits_layout(r.frame.get(), hapq), r.fits_hapq);
    }
    EXPECT_FALSE(gpu_pvw_frame_fits_layout(nullptr, rgba));
    GpuPvwTileLayout empty;
    // The frame is valid here; the layout that was never built is what refuses it.
    EXPECT_FALSE(gpu_pvw_frame_fits_layout(rows[0].frame.get(), empty));
    gpu_pvw_free_tile_layout(&rgba);
    gpu_pvw_free_tile_layout(&hapq);
}

// Coordinates are given in frame pixels and turned into a byte address inside the chosen plane.
TEST(TileSource, AddressesOfTileOrigins)
{
    pvwtest::FramePtr tex = pvwtest::make_texture_frame(64, 16, VideoFrameDxtData_HAPQA);
    // Pixel (8, 4) is block column 2 of block row 1: one line size, which spans a row of blocks,
    // plus two blocks of 16 bytes.
    EXPECT_EQ(gpu_pvw_tile_source(tex.get(), 0, 8, 4), tex->planes[0] + tex->linesize[0] + 2 * 16);
    // The alpha plane's blocks take 8 bytes, so the same pixel lies 16 bytes into its block row.
    EXPECT_EQ(gpu_pvw_tile_source(tex.get(), 1, 8, 4), tex->planes[1] + tex->linesize[1] + 2 * 8);
    // Column 6 lies inside a block and has no address of its own.
    EXPECT_EQ(testsupport::thrown_text([&] { gpu_pvw_tile_source(tex.get(), 0, 6, 4); }),
              "Invalid coordinate for dxt texture");
    EXPECT_EQ(testsupport::thrown_text([&] { gpu_pvw_tile_source(tex.get(), 2, 0, 0); }),
              "Invalid plane index for dxt data");
    // Column 64 is one past the last of a 64-pixel frame.
    EXPECT_EQ(testsupport::thrown_text([&] { gpu_pvw_tile_source(tex.get(), 0, 64, 0); }), "Invalid coordinate");

    pvwtest::FramePtr yuv = pvwtest::make_frame(64, 8, PixFmt_PlanarYUV422_10LE);
    // Ten-bit samples take two bytes. In 4:2:2 chroma, column 32 becomes sample 16, while row 2
    // stays row 2.
    EXPECT_EQ(gpu_pvw_tile_source(yuv.get(), 1, 32, 2), yuv->planes[1] + 2 * 16 + 2 * yuv->linesize[1]);
    EXPECT_EQ(gpu_pvw_tile_source(yuv.get(), 0, 32, 2), yuv->planes[0] + 2 * 32 + 2 * yuv->linesize[0]);
    // The format has three planes, so index 3 is the first invalid one.
    EXPECT_EQ(testsupport::thrown_text([&] { gpu_pvw_tile_source(yuv.get(), 3, 0, 0); }),
              "Invalid plane index for pixel format");
}

// The texture planes of every HAP frame kind are made in the Vulkan block
// format of their textures (the rows give the formats as numbers).
TEST(TileLayout, TexturePlanesTakeTheirBlocksVulkanFormat)
{
    struct Row {
        VideoFrameDataKind kind;
        std::vector<VkFormat> formats;
    };
    const Row rows[] = {
        {VideoFrameDxtData_HAP, {VK_FORMAT_BC1_RGB_UNORM_BLOCK}},
        {VideoFrameDxtData_HAPA, {VK_FORMAT_BC3_UNORM_BLOCK}},
        {VideoFrameDxtData_HAPQ, {VK_FORMAT_BC3_UNORM_BLOCK}},
        {VideoFrameDxtData_HAPQA, {VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC4_UNORM_BLOCK}},
        {VideoFrameDxtData_HAPAlphaOnly, {VK_FORMAT_BC4_UNORM_BLOCK}},
        {VideoFrameDxtData_HAPR, {VK_FORMAT_BC7_UNORM_BLOCK}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(video_frame_data_kind_name(r.kind));
        GpuPvwTileLayout layout;
        gpu_pvw_build_tile_layout(&layout, 8, 8, 64, 64, PixFmt_Undefined, r.kind);
        ASSERT_EQ(layout.count, 1u);
        // The loop below indexes the planes by the expected list, so the counts must agree first.
        ASSERT_EQ(layout.tiles[0].plane_count, r.formats.size());
        for (uint32_t p = 0; p < r.formats.size(); ++p)
            EXPECT_EQ(gpu_pvw_plane_format(layout.tiles[0].plane_kind[p]), r.formats[p]) << p;
        gpu_pvw_free_tile_layout(&layout);
    }
    // An empty plane slot has no format.
    EXPECT_EQ(gpu_pvw_plane_format(GpuPvwPlaneKind_None), VK_FORMAT_UNDEFINED);
}

// Gives the tightly packed bytes of one row and the number of rows to copy; for block formats a
// row is a row of blocks.
TEST(TextureRows, StagingLayoutPerFormat)
{
    struct Row {
        VkFormat format;
        uint32_t w, h, row_bytes, rows;
    };
    // BC1 at 10x6 needs 3 blocks of 8 bytes across, 24, and 2 block rows. In the packed 4:2:2
    // format two pixels share 4 bytes, so a width of 9 rounds up to 5 pairs, 20 bytes.
    const Row rows[] = {
        {VK_FORMAT_BC1_RGB_UNORM_BLOCK, 10, 6, 24, 2}, {VK_FORMAT_BC4_UNORM_BLOCK, 8, 8, 16, 2},
        {VK_FORMAT_BC3_UNORM_BLOCK, 10, 6, 48, 2},     {VK_FORMAT_BC7_UNORM_BLOCK, 4, 4, 16, 1},
        {VK_FORMAT_R8_UNORM, 10, 6, 10, 6},            {VK_FORMAT_R8G8B8A8_UNORM, 10, 6, 40, 6},
        {VK_FORMAT_R16_UNORM, 10, 6, 20, 6},           {VK_FORMAT_R32G32B32A32_SFLOAT, 10, 6, 160, 6},
        {VK_FORMAT_G8B8G8R8_422_UNORM, 9, 6, 20, 6},
    };
    for (const Row& r : rows) {
        uint32_t rb = 0, n = 0;
        ASSERT_TRUE(gpu_pvw_texture_rows(r.format, r.w, r.h, &rb, &n)) << r.format;
        EXPECT_EQ(rb, r.row_bytes) << r.format;
        EXPECT_EQ(n, r.rows) << r.format;
    }
    uint32_t rb = 0, n = 0;
    // A format the function has no sizes for is reported by its result, not by an exception.
    EXPECT_FALSE(gpu_pvw_texture_rows(VK_FORMAT_R8G8_UNORM, 4, 4, &rb, &n));
}

} // namespace
