// Which engine, intermediate formats and kernels the scale filter picks.

#include "filters/scale_path.h"
#include "platform/cpu_features.h"
#include "scale_test_util.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace scale_test;

namespace {

// Picks the frame sizes a table row is run with. Same scales 64x32 to 64x32, Half scales 128x64 to
// 64x32, and Other scales 64x32 to 48x24, a ratio that 2x2 averaging does not fit.
enum class SizeChange { Same, Half, Other };

// A kernel the path should hold: kind 'c' convert, 'p' premultiply,
// 'u' unpremultiply, 'h' 2x2 RGBA8 average, 'x' 2x2 RGBX8 -> RGBA8 average;
// 0 none.
struct KernelRef {
    char kind;
    uint32_t from, to;
};
constexpr KernelRef kNone{0, 0, 0};
constexpr KernelRef conv(uint32_t a, uint32_t b) { return {'c', a, b}; }
constexpr KernelRef prem(uint32_t a, uint32_t b) { return {'p', a, b}; }
constexpr KernelRef unprem(uint32_t a, uint32_t b) { return {'u', a, b}; }
constexpr KernelRef kHalf{'h', 0, 0};
constexpr KernelRef kHalfX{'x', 0, 0};

// Turns a reference into the function pointer the path should have stored. The half-size kinds
// name the plain functions, not the _avx2 one, which fits a test context whose avx2 field starts
// at zero.
pixel::PixelConvertKernel resolve(const KernelRef& k)
{
    switch (k.kind) {
    case 'c': return pixel::select_convert_kernel(k.from, k.to, false);
    case 'p': return pixel::select_premultiply_kernel(k.from, k.to, false);
    case 'u': return pixel::select_unpremultiply_kernel(k.from, k.to, false);
    case 'h': return pixel::half_size_rgba8;
    case 'x': return pixel::half_size_rgbx8_to_rgba8;
    default: return nullptr;
    }
}

pixel::PlaneSample sample_of(const std::string& s)
{
    if (s == "8") return pixel::PlaneSample::U8;
    if (s == "10") return pixel::PlaneSample::U10;
    if (s == "12") return pixel::PlaneSample::U12;
    if (s == "16") return pixel::PlaneSample::U16;
    return pixel::PlaneSample::F32;
}

// "copy" or "<from>><to>" (e.g. "8>10") per plane, comma separated.
std::vector<pixel::PlaneDepthKernel> plane_kernels(const std::string& spec)
{
    std::vector<pixel::PlaneDepthKernel> out;
    std::stringstream ss(spec);
    std::string item;
    // An empty spec makes the first getline fail, so the result is an empty vector, which the
    // table test reads as no per-plane work. Otherwise entry i belongs to plane i.
    while (std::getline(ss, item, ',')) {
        if (item == "copy") {
            out.push_back(pixel::copy_plane);
            continue;
        }
        // For 8>10 the mark is at index 1, so the source depth is the text before it, 8, and the
        // target depth the text from index 2, 10.
        const auto gt = item.find('>');
        out.push_back(pixel::select_plane_depth_kernel(sample_of(item.substr(0, gt)), sample_of(item.substr(gt + 1)),
                                                       false));
    }
    return out;
}

constexpr uint32_t U = PixFmt_Undefined;
constexpr uint32_t S = AlphaMode_Straight, P = AlphaMode_PremultBlack, Q = AlphaMode_Unknown;

// One row of the table: the fields up to no_direct are the request, those from engine on are the
// expected outcome. Rows are filled by position, so a field added or moved here has to be added or
// moved in each row too.
struct PathCase {
    const char* name;
    uint32_t src, dst, src_alpha, dst_alpha;
    SizeChange size;
    uint32_t quality;
    uint8_t allow_swscale;
    uint8_t no_direct; // 1 forbids direct; 2 differing colour matrices; 3 interlaced
    // In the rows alpha_op is 1 where the path premultiplies, 2 where it unpremultiplies, 3 where
    // alpha is carried over, and otherwise 0. The intermediate formats are those the engine itself
    // reads and writes, between the pre and post kernels.
    uint32_t engine, alpha_op, inter_src, inter_dst;
    KernelRef pre, post;
    const char* planes;
    // Set in the rows that go from a format without alpha to planar RGBA8. Rgbx8 to rgba8 needs no
    // separate fill because its convert kernel writes the opaque alpha.
    uint8_t fill_alpha;
};

constexpr uint32_t D = ScaleEngine_Direct, SW = ScaleEngine_Swscale, Z = ScaleEngine_Zimg;
constexpr uint32_t B = ScaleQuality_Bilinear, C = ScaleQuality_Bicubic;
constexpr auto Same = SizeChange::Same, Half = SizeChange::Half, Other = SizeChange::Other;

// Take v210 to uyvy at the same size: the pre kernel unpacks 35 to planar 28, three plane
// converters go from 10 to 8 bits, which gives 23, and the post kernel packs 23 into 34. Some rows
// differ in one input to show what it decides: yuv420 to rgba8 at another size uses swscale when
// allowed, and otherwise zimg, which writes planar 10 and leaves the packing to a convert kernel.
const PathCase kPathCases[] = {
    // Same size, one kernel or plain copies.
    {"rgba8 straight to premultiplied", 1, 1, S, P, Same, C, 1, 0, D, 1, U, U, prem(1, 1), kNone, "", 0},
    {"rgba8 premultiplied to rgbx8 straight", 1, 4, P, S, Same, C, 1, 0, D, 2, U, U, unprem(1, 4), kNone, "", 0},
    {"unknown source mode keeps alpha", 1, 1, Q, P, Same, C, 1, 0, D, 3, U, U, kNone, kNone, "copy", 0},
    {"unknown target mode, no target alpha", 1, 4, P, Q, Same, C, 1, 0, D, 0, U, U, kNone, kNone, "copy", 0},
    {"grey8 copy", 17, 17, S, S, Same, C, 1, 0, D, 0, U, U, kNone, kNone, "copy", 0},
    {"uyvy copy", 34, 34, S, S, Same, C, 1, 0, D, 0, U, U, kNone, kNone, "copy", 0},
    {"planar rgb8 to rgba8 fills alpha", 9, 10, S, S, Same, C, 1, 0, D, 0, U, U, kNone, kNone, "copy,copy,copy", 1},
    {"rgbx8 to rgba8 writes opaque alpha", 4, 1, S, S, Same, C, 1, 0, D, 0, U, U, conv(4, 1), kNone, "", 0},
    {"rgba8 to planar rgb8", 1, 9, S, S, Same, C, 1, 0, D, 0, U, U, conv(1, 9), kNone, "", 0},
    // Same size through planar intermediates and plane depth converters.
    {"yuv420 to yuv420 10 bits", 22, 27, S, S, Same, C, 1, 0, D, 0, 22, 27, kNone, kNone, "8>10,8>10,8>10", 0},
    {"planar rgba16 to planar rgb8", 14, 9, S, S, Same, C, 1, 0, D, 0, 13, 9, kNone, kNone, "16>8,16>8,16>8", 0},
    {"planar rgb10 to rgba8", 11, 1, S, S, Same, C, 1, 0, D, 0, 11, 9, kNone, conv(9, 1), "10>8,10>8,10>8", 0},
    {"rgb8 to bgr8", 2, 3, S, S, Same, C, 1, 0, D, 0, 9, 9, conv(2, 9), conv(9, 3), "", 0},
    {"rgbx32f to rgba32f", 8, 7, S, S, Same, C, 1, 0, D, 0, U, U, conv(8, 7), kNone, "", 0},
    {"planar rgba8 premultiplied into planar rgb10", 10, 11, S, P, Same, C, 1, 0, D, 1, 10, 11, prem(10, 10), kNone,
     "8>10,8>10,8>10", 0},
    {"uyvy to yuv422 10 bits", 34, 28, S, S, Same, C, 1, 0, D, 0, U, U, conv(34, 28), kNone, "", 0},
    {"v210 to uyvy", 35, 34, S, S, Same, C, 1, 0, D, 0, 28, 23, conv(35, 28), conv(23, 34), "10>8,10>8,10>8", 0},
    {"yuva444 10 bits to yuv444 8 bits", 30, 24, S, S, Same, C, 1, 0, D, 0, 30, 24, kNone, kNone, "10>8,10>8,10>8",
     0},
    // Same size, YUV to Packed RGBA8/RGBX8 by a row kernel, whatever the matrices.
    {"yuv420 to rgba8 by row kernel", 22, 1, S, S, Same, C, 1, 0, D, 0, 22, 1, kNone, kNone, "", 0},
    {"yuv422 12 bits to rgbx8 without swscale", 31, 4, S, S, Same, C, 0, 0, D, 0, 31, 4, kNone, kNone, "", 0},
    {"bt601 yuv422 to rgbx8 by row kernel", 23, 4, S, S, Same, C, 1, 2, D, 0, 23, 4, kNone, kNone, "", 0},
    {"uyvy to rgbx8 laid out planar first", 34, 4, S, S, Same, C, 1, 0, D, 0, 23, 4, conv(34, 23), kNone, "", 0},
    {"v210 to rgba8 laid out planar first", 35, 1, S, S, Same, C, 1, 0, D, 0, 28, 1, conv(35, 28), kNone, "", 0},
    {"yuva444 10 straight to premultiplied rgbx8", 30, 4, S, P, Same, C, 1, 0, D, 1, 30, 1, kNone, prem(1, 4), "",
     0},
    {"yuva444 12 alpha kept", 33, 1, P, P, Same, C, 1, 0, D, 3, 33, 1, kNone, kNone, "", 0},
    // Same size, no direct path.
    {"yuv420 to rgb8 by swscale", 22, 2, S, S, Same, C, 1, 0, SW, 0, 22, 2, kNone, kNone, "", 0},
    {"yuv420 to rgba8 direct path forbidden", 22, 1, S, S, Same, C, 1, 1, SW, 0, 22, 1, kNone, kNone, "", 0},
    {"interlaced yuv420 to rgba8 by zimg", 22, 1, S, S, Same, C, 1, 3, Z, 0, 22, 10, kNone, conv(10, 1), "", 0},
    {"yuv420 to yuv444", 22, 24, S, S, Same, C, 1, 0, SW, 0, 22, 24, kNone, kNone, "", 0},
    {"grey8 to planar rgb8", 17, 9, S, S, Same, C, 1, 0, SW, 0, 17, 9, kNone, kNone, "", 0},
    {"direct path forbidden", 1, 1, S, S, Same, C, 1, 1, SW, 3, 1, 1, kNone, kNone, "", 0},
    {"colour matrices differ", 1, 1, S, S, Same, C, 1, 2, SW, 3, 1, 1, kNone, kNone, "", 0},
    // Exact halving.
    {"halving rgba8 bilinear", 1, 1, S, S, Half, B, 1, 0, D, 3, U, U, kHalf, kNone, "", 0},
    {"halving rgba8 to rgbx8", 1, 4, S, S, Half, B, 1, 0, D, 0, U, U, kHalf, kNone, "", 0},
    {"halving rgbx8 to rgba8", 4, 1, S, S, Half, B, 1, 0, D, 0, U, U, kHalfX, kNone, "", 0},
    {"halving bicubic uses swscale", 1, 1, S, S, Half, C, 1, 0, SW, 3, 1, 1, kNone, kNone, "", 0},
    {"halving with premultiply uses swscale", 1, 1, S, P, Half, B, 1, 0, SW, 1, 1, 1, prem(1, 1), kNone, "", 0},
    {"halving planar rgb8 has no kernel", 9, 9, S, S, Half, B, 0, 0, Z, 0, 9, 9, kNone, kNone, "", 0},
    // Other sizes.
    {"rgba32f to rgba8 by swscale", 7, 1, S, S, Other, C, 1, 0, SW, 3, 14, 1, conv(7, 14), kNone, "", 0},
    {"rgba32f to planar rgb32f: both float", 7, 15, S, S, Other, C, 1, 0, Z, 0, 16, 15, conv(7, 16), kNone, "", 0},
    {"rgba8 to planar rgba32f", 1, 16, S, S, Other, C, 1, 0, Z, 3, 10, 16, conv(1, 10), kNone, "", 0},
    {"yuva444 10 straight to premultiplied rgba8", 30, 1, S, P, Other, C, 1, 0, SW, 1, 30, 1, kNone, prem(1, 1), "",
     0},
    {"yuv420 to rgba8 by swscale", 22, 1, S, S, Other, C, 1, 0, SW, 0, 22, 1, kNone, kNone, "", 0},
    // swscale's bilinear 4:2:0 chroma rows are right in planar RGB only.
    {"yuv420 bilinear to rgbx8 through planar rgb8", 22, 4, S, S, Other, B, 1, 0, SW, 0, 22, 9, kNone, conv(9, 4), "",
     0},
    {"yuv422 bilinear to rgba8 straight", 23, 1, S, S, Other, B, 1, 0, SW, 0, 23, 1, kNone, kNone, "", 0},
    {"yuv420 to rgba8 by zimg", 22, 1, S, S, Other, C, 0, 0, Z, 0, 22, 10, kNone, conv(10, 1), "", 0},
    {"yuva444 10 premultiply into yuv", 30, 29, S, P, Other, C, 1, 0, Z, 1, 30, 29, kNone, kNone, "", 0},
    {"argb8 premultiply has no swscale kernel", 0, 1, S, P, Other, C, 1, 0, Z, 1, 10, 10, conv(0, 10), conv(10, 1), "",
     0},
    {"v210 to uyvy by swscale", 35, 34, S, S, Other, C, 1, 0, SW, 0, 28, 34, conv(35, 28), kNone, "", 0},
    {"yuv420 to planar rgba8 by zimg", 22, 10, S, S, Other, C, 0, 0, Z, 0, 22, 10, kNone, kNone, "", 1},
    {"interlaced never uses swscale", 22, 22, S, S, Other, C, 1, 3, Z, 0, 22, 22, kNone, kNone, "", 0},
};

class ScalePathTable : public ::testing::TestWithParam<PathCase> {};

// Runs once per table row. The request is given to a real node and, copied by hand into a bare
// context, to find_scale_path, so a wrong choice can be told apart from a node that sets up its
// context differently.
TEST_P(ScalePathTable, ChoosesEngineAndKernels)
{
    const PathCase& c = GetParam();
    uint32_t sw = 64, sh = 32, dw = 64, dh = 32;
    if (c.size == SizeChange::Half) {
        sw = 128;
        sh = 64;
    } else if (c.size == SizeChange::Other) {
        dw = 48;
        dh = 24;
    }
    ScaleParams p = params(c.src, c.dst, sw, sh, dw, dh);
    p.src_alpha_mode = c.src_alpha;
    p.dst_alpha_mode = c.dst_alpha;
    p.quality = c.quality;
    p.allow_swscale = c.allow_swscale;
    // no_direct packs three unrelated switches into one column, and value 1 alone reaches this
    // field. Value 2 gives the target matrix 1 while the source matrix keeps its zero from
    // params(), and value 3 marks the video as interlaced.
    p.no_direct_path = c.no_direct == 1 ? 1 : 0;
    if (c.no_direct == 2)
        p.dst_color_matrix = 1;
    if (c.no_direct == 3)
        p.interlaced = 1;
    ScaleFilterContext ctx{};
    ctx.src_pix_fmt = p.src_pix_fmt;
    ctx.dst_pix_fmt = p.dst_pix_fmt;
    ctx.src_alpha_mode = p.src_alpha_mode;
    ctx.dst_alpha_mode = p.dst_alpha_mode;
    ctx.src_color_matrix = p.src_color_matrix;
    ctx.dst_color_matrix = p.dst_color_matrix;
    ctx.src_width = p.src_width;
    ctx.src_height = p.src_height;
    ctx.dst_width = p.dst_width;
    ctx.dst_height = p.dst_height;
    ctx.quality = p.quality;
    ctx.allow_swscale = p.allow_swscale;
    // ANDing the flags leaves the float bit set just when both formats are float. Packed rgba32f
    // to planar rgb32f therefore loses swscale and expects zimg although its row allows swscale,
    // while rgba32f to rgba8 keeps it.
    const uint32_t float_flags = get_pix_descriptor(PixFmt(c.src)).flags & get_pix_descriptor(PixFmt(c.dst)).flags;
    if (p.interlaced || (float_flags & PixFmtFlag_Float))
        ctx.allow_swscale = 0;
    {
        // The node comes to the same choice.
        NodePtr node(create_scale_filter(p));
        // Ties the rule applied by hand above to the one node creation applies: if the two drift
        // apart, this fails and shows that the context no longer stands for a real node.
        EXPECT_EQ(context(node).allow_swscale, ctx.allow_swscale);
        EXPECT_EQ(context(node).engine, c.engine);
    }
    find_scale_path(ctx, p);

    EXPECT_EQ(ctx.engine, c.engine);
    EXPECT_EQ(ctx.alpha_op, c.alpha_op);
    EXPECT_EQ(ctx.inter_src_pix_fmt, c.inter_src);
    EXPECT_EQ(ctx.inter_dst_pix_fmt, c.inter_dst);
    // Were a selector to return null for a listed kernel, an empty slot in the path would compare
    // equal to it below. Stopping here keeps such a row from passing unnoticed.
    ASSERT_TRUE(c.pre.kind == 0 || resolve(c.pre)) << "expected pre kernel does not exist";
    ASSERT_TRUE(c.post.kind == 0 || resolve(c.post)) << "expected post kernel does not exist";
    EXPECT_EQ(ctx.pre_kernel, resolve(c.pre));
    EXPECT_EQ(ctx.post_kernel, resolve(c.post));
    const auto planes = plane_kernels(c.planes);
    EXPECT_EQ(ctx.plane_mode != 0, !planes.empty());
    for (size_t i = 0; i < 4; ++i) {
        const pixel::PlaneDepthKernel want = i < planes.size() ? planes[i] : nullptr;
        EXPECT_EQ(ctx.plane_kernels[i].kernel, want) << "plane " << i;
    }
    // The direct engine's YUV to RGB stage: its kernel, between the two
    // intermediate formats.
    const bool yuv_stage = c.engine == D && c.inter_src != U && (get_pix_descriptor(PixFmt(c.inter_src)).flags & PixFmtFlag_Yuv) &&
        (c.inter_dst == PixFmt_PackedRGBA8 || c.inter_dst == PixFmt_PackedRGBX8);
    // For uyvy to rgbx8 the intermediates are 23 and 4, so the expected kernel is the one from 23
    // to 4, not from 34. Yuv420 to rgba8 by swscale has intermediates of the same kind, yet
    // expects null because its engine is not the direct one.
    EXPECT_EQ(ctx.yuv_kernel, yuv_stage ? pixel::select_yuv_to_rgb_kernel(c.inter_src, c.inter_dst, false) : nullptr);
    EXPECT_EQ(ctx.fill_alpha, c.fill_alpha);
    if (c.fill_alpha) {
        EXPECT_NE(ctx.alpha_fill_kernel, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScalePathTable, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& param_info) {
                             // Googletest wants names made of letters, digits and underscores,
                             // unique in the suite. Row names that differ in punctuation alone
                             // would therefore collide once it is replaced here.
                             std::string n = param_info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// Row lengths and counts of the per-plane work, where odd sizes and packed
// layouts matter.
TEST(ScalePathPlanes, RowLengthsCoverOddSizes)
{
    struct Case {
        uint32_t src, dst, w, h;
        // Lengths are bytes for copied planes and samples for converted ones, with zeros for
        // planes not in use. For 4:2:0 at 5x3 the chroma planes are (5 + 1) / 2 = 3 wide and (3 +
        // 1) / 2 = 2 high.
        uint32_t len[4], rows[4];
    } cases[] = {
        {34, 34, 7, 3, {16, 0, 0, 0}, {3, 0, 0, 0}},               // UYVY: 4 pairs of 4 bytes
        {35, 35, 7, 2, {128, 0, 0, 0}, {2, 0, 0, 0}},              // V210: 2 groups of 16, rounded to 128
        {22, 22, 5, 3, {5, 3, 3, 0}, {3, 2, 2, 0}},                // YUV 420 copy
        {22, 27, 5, 3, {5, 3, 3, 0}, {3, 2, 2, 0}},                // YUV 420 depth change (samples)
        {14, 14, 3, 2, {6, 6, 6, 6}, {2, 2, 2, 2}},                // 16-bit planar, 4 planes
        {10, 9, 3, 1, {3, 3, 3, 0}, {1, 1, 1, 0}},                 // alpha plane dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
        ScaleFilterContext ctx{};
        ctx.src_pix_fmt = c.src;
        ctx.dst_pix_fmt = c.dst;
        ctx.src_width = ctx.dst_width = c.w;
        ctx.src_height = ctx.dst_height = c.h;
        // Alpha is kept when both formats have it. Format 10 to 9 ends up with AlphaOp_None, which
        // goes with its three expected planes and empty fourth.
        const uint32_t both = get_pix_descriptor(PixFmt(c.src)).flags & get_pix_descriptor(PixFmt(c.dst)).flags;
        ctx.alpha_op = (both & PixFmtFlag_Alpha) ? AlphaOp_Keep : AlphaOp_None;
        // Starting from None gives the check after the call its meaning: finding Direct there
        // shows that setup_direct_path accepted the formats itself.
        ctx.engine = ScaleEngine_None;
        setup_direct_path(ctx);
        ASSERT_EQ(ctx.engine, ScaleEngine_Direct);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ctx.plane_kernels[i].row_length, c.len[i]) << "plane " << i;
            EXPECT_EQ(ctx.plane_kernels[i].row_count, c.rows[i]) << "plane " << i;
        }
    }
}

// Every pair of accepted formats finds a path, with and without swscale, at
// the same size and at another size, and the chosen path runs on a frame.
TEST(ScalePathCoverage, EveryAcceptedPairFindsAPathAndRuns)
{
    std::vector<uint32_t> sources, targets;
    for (uint32_t f = 0; f <= 35; ++f)
        sources.push_back(f);
    for (uint32_t f = 0; f <= 34; ++f)
        if (f <= 17 || (f >= 22 && f <= 24) || (f >= 27 && f <= 30) || f == 34)
            targets.push_back(f);
    // Alpha modes: premultiply, unpremultiply, keep (only sources with alpha
    // tell them apart).
    const uint32_t modes[3][2] = {{AlphaMode_Straight, AlphaMode_PremultBlack},
                                  {AlphaMode_PremultBlack, AlphaMode_Straight},
                                  {AlphaMode_Straight, AlphaMode_Straight}};
    for (uint32_t s : sources) {
        // Seeding with the format number keeps the content repeatable. One frame serves all
        // targets and variants of this source, and the nodes borrow it: FramePtr frees it after
        // the last of them is gone.
        FramePtr in = make_frame(s, 24, 8, s);
        const bool s_alpha = get_pix_descriptor(PixFmt(s)).flags & PixFmtFlag_Alpha;
        for (uint32_t t : targets) {
            // variant is a bit field: bit 0 picks the other size, bit 1 allows swscale, and
            // variant / 4 indexes modes. Variant 7 thus means another size, swscale allowed and
            // modes row 1, unpremultiply. Sources without alpha stop before 4 and stay on row 0.
            for (int variant = 0; variant < (s_alpha ? 12 : 4); ++variant) {
                const bool other_size = variant & 1;
                ScaleParams p = params(s, t, 24, 8, other_size ? 12 : 24, other_size ? 4 : 8);
                p.allow_swscale = (variant & 2) ? 1 : 0;
                p.src_alpha_mode = modes[variant / 4][0];
                p.dst_alpha_mode = modes[variant / 4][1];
                SCOPED_TRACE(std::string(pix_fmt_name(PixFmt(s))) + " -> " + pix_fmt_name(PixFmt(t)) +
                             " variant " + std::to_string(variant));
                NodePtr node;
                // Fatal on a throw, because the node would stay null and the lines below read
                // through it.
                ASSERT_NO_THROW(node.reset(create_scale_filter(p)));
                EXPECT_NE(context(node).engine, ScaleEngine_None);
                EXPECT_NO_THROW(run(node, in.get()));
            }
        }
    }
}

TEST(ScalePathHelpers, FormatMappings)
{
    struct Case {
        uint32_t fmt;
        // The keep and drop columns are the results with the second argument true and false.
        // Packed rgba32f, 7, maps to planar float 16 and 15, but for swscale to 14 and 13, which
        // is why the path table converts 7 to 14 before swscale.
        uint32_t no_alpha, planar_keep, planar_drop, swscale_keep, swscale_drop;
    } cases[] = {
        {0, 0, 10, 9, 0, 0},     {1, 4, 10, 9, 1, 1},      {2, 2, 9, 9, 2, 2},       {4, 4, 9, 9, 4, 4},
        {5, 5, 14, 13, 5, 5},    {6, 6, 13, 13, 6, 6},     {7, 8, 16, 15, 14, 13},   {8, 8, 15, 15, 13, 13},
        {10, 9, 10, 9, 10, 10},  {14, 13, 14, 13, 14, 14}, {16, 15, 16, 15, 14, 13}, {15, 15, 15, 15, 13, 13},
        {30, 29, 30, 29, 30, 30}, {33, 32, 33, 32, 33, 33}, {34, 34, 23, 23, 34, 34}, {35, 35, 28, 28, 28, 28},
        {25, 25, 25, 25, 25, 25}, {26, 26, 26, 26, 26, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmt);
        const PixFmt f = static_cast<PixFmt>(c.fmt);
        EXPECT_EQ(no_alpha_pix_fmt(f), c.no_alpha);
        EXPECT_EQ(planar_intermediate_pix_fmt(f, true), c.planar_keep);
        // Formats 25 and 26 map to themselves when alpha is kept, but asking to drop it throws, so
        // the planar_drop value in their rows is not read.
        if (c.fmt == 25 || c.fmt == 26)
            EXPECT_THROW(planar_intermediate_pix_fmt(f, false), std::runtime_error);
        else
            EXPECT_EQ(planar_intermediate_pix_fmt(f, false), c.planar_drop);
        EXPECT_EQ(swscale_pix_fmt(f, true), c.swscale_keep);
        EXPECT_EQ(swscale_pix_fmt(f, false), c.swscale_drop);
    }
    // CMYK is refused in two ways: the planar mapping throws, while the swscale mapping returns
    // PixFmt_Undefined, which a caller has to check for.
    EXPECT_THROW(planar_intermediate_pix_fmt(PixFmt_PackedCMYK8, true), std::runtime_error);
    EXPECT_EQ(swscale_pix_fmt(PixFmt_PackedCMYK8, true), PixFmt_Undefined);
}

TEST(ScalePathHelpers, WidthFitsInt)
{
    // Packed RGBA32f: 16 bytes per pixel; rows are counted rounded up to 64 pixels.
    EXPECT_TRUE(pix_fmt_width_fits_int(PixFmt_PackedRGBA32fLE, 0x7FFFFFFFu / 16 - 64));
    // 0x7FFFFFFF / 16 is 134217727. One less rounds up to 134217728 pixels, and 16 bytes each make
    // 2^31, one past the largest int. With 64 less, the width rounds to 134217664 and stays 1024
    // bytes below 2^31.
    EXPECT_FALSE(pix_fmt_width_fits_int(PixFmt_PackedRGBA32fLE, 0x7FFFFFFFu / 16 - 1));
    EXPECT_TRUE(pix_fmt_width_fits_int(PixFmt_PlanarGrey8, 0x7FFFFFFFu - 127));
    EXPECT_FALSE(pix_fmt_width_fits_int(PixFmt_PlanarGrey8, 0x7FFFFFFFu - 62));
    EXPECT_TRUE(pix_fmt_width_fits_int(PixFmt_PlanarYUV420, 1));
}

// AVX2 is used only when asked for and when the processor and the OS
// support it: both XCR0 state bits are required.
TEST(ScaleAvx2, RequiresBothXcr0Bits)
{
    platform::CpuidRegisters r;
    r.max_leaf = 7;
    // CPUID leaf 1 ECX bit 27 is OSXSAVE and bit 28 is AVX; leaf 7 EBX bit 5 is AVX2. With these
    // set, XCR0 and the request are what the cases below vary.
    r.leaf1_ecx = (1u << 27) | (1u << 28);
    r.leaf7_ebx = 1u << 5;
    struct Case {
        uint64_t xcr0;
        uint8_t use;
        bool expected;
    } cases[] = {{0x6, 1, true}, {0x2, 1, false}, {0x4, 1, false}, {0x0, 1, false}, {0x6, 0, false}, {0x6, 2, false}};
    // 0x6 holds XCR0 bits 1 and 2, the SSE and AVX register state; 0x2 and 0x4 hold one of them
    // and are turned down. A request of 2 is refused as well, so a non-zero value is not enough.
    for (const Case& c : cases) {
        r.xcr0 = c.xcr0;
        EXPECT_EQ(scale_avx2_enabled(c.use, platform::cpu_features_from_registers(r)), c.expected)
            << "xcr0 " << c.xcr0 << " use " << int(c.use);
    }
    r.xcr0 = 0x6;
    // Leaf 7 now lies above the highest leaf reported, so its AVX2 bit must be ignored even though
    // it is still set in r.
    r.max_leaf = 6;
    EXPECT_FALSE(scale_avx2_enabled(1, platform::cpu_features_from_registers(r)));

    // Exact halving of rgba8 with bilinear quality leads to the averaging kernel, which has a
    // plain and an AVX2 form, so the pointer shows which one was taken.
    ScaleParams p = params(1, 1, 64, 32, 32, 16);
    p.quality = ScaleQuality_Bilinear;
    p.use_avx2 = 1;
    NodePtr node(create_scale_filter(p));
    // Asks the machine the test runs on, so that the expectations hold both with and without AVX2.
    const bool avx2 = scale_avx2_enabled(1, platform::cpu_features());
    EXPECT_EQ(context(node).avx2, avx2 ? 1 : 0);
    EXPECT_EQ(context(node).pre_kernel, avx2 ? pixel::half_size_rgba8_avx2 : pixel::half_size_rgba8);
}

} // namespace
