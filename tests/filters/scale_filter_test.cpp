// The scale node: creation checks, per-frame checks, and each engine's
// output against the same work done without the node.

#include "filters/scale_filter.h"
#include "platform/cpu_features.h"
#include "scale_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <zimg.h>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

using namespace scale_test;

namespace {

// Turns the outcome of a build into text that can be compared. A refusal gives the exception's
// message and a node that builds gives none. NodePtr releases the node before the function
// returns. Only std::runtime_error is caught, so another exception type would escape and fail the
// test that called it.
std::string error_of(const ScaleParams& p)
{
    try {
        NodePtr node(create_scale_filter(p));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(ScaleFilterCreate, RefusesWhatItCannotDo)
{
    struct Case {
        const char* what;
        ScaleParams p;
        const char* error;
    };
    // Takes the parameters by value, so each table row changes its own copy and base stays as it
    // is for the next row. Every refusal then comes from the one or two fields its lambda sets.
    auto with = [](ScaleParams p, auto change) {
        change(p);
        return p;
    };
    // The unchanged base must itself build, which the "fine" row checks. Otherwise a refusal in
    // another row could come from the base and not from the changed field.
    const ScaleParams base = params(PixFmt_PackedRGBA8, PixFmt_PackedRGBA8, 64, 32, 48, 24);
    const Case cases[] = {
        {"uyvy alpha source", with(base, [](ScaleParams& p) { p.src_pix_fmt = 36; }), "Unsupported input pix fmt\n"},
        {"cmyk source", with(base, [](ScaleParams& p) { p.src_pix_fmt = 37; }), "Unsupported input pix fmt\n"},
        {"undefined source", with(base, [](ScaleParams& p) { p.src_pix_fmt = 39; }), "Unsupported input pix fmt\n"},
        {"out of range source", with(base, [](ScaleParams& p) { p.src_pix_fmt = 1000; }), "Unsupported input pix fmt\n"},
        {"grey 10 target", with(base, [](ScaleParams& p) { p.dst_pix_fmt = 18; }), "Unsupported output pix fmt"},
        {"yuv 422 12 target", with(base, [](ScaleParams& p) { p.dst_pix_fmt = 31; }), "Unsupported output pix fmt"},
        {"v210 target", with(base, [](ScaleParams& p) { p.dst_pix_fmt = 35; }), "Unsupported output pix fmt"},
        {"zero source width", with(base, [](ScaleParams& p) { p.src_width = 0; }), "Invalid dimensions (zero)"},
        {"zero target height", with(base, [](ScaleParams& p) { p.dst_height = 0; }), "Invalid dimensions (zero)"},
        {"unknown quality for zimg", with(base, [](ScaleParams& p) { p.quality = 4; p.allow_swscale = 0; }),
         "Scale filter : scale quality unknown"},
        // zimg cannot lay a 4:2:0 image over an odd height.
        {"zimg odd 420 size", with(params(22, 1, 64, 31, 32, 16), [](ScaleParams& p) { p.allow_swscale = 0; }),
         "Scale filter : Can't build graph"},
        {"fine", base, ""},
        {"yuva 420 source", with(base, [](ScaleParams& p) { p.src_pix_fmt = 25; }), ""},
        {"yuva 444 source", with(base, [](ScaleParams& p) { p.src_pix_fmt = 26; }), ""},
        {"unknown quality for swscale is point", with(base, [](ScaleParams& p) { p.quality = 4; }), ""},
    };
    // The whole message is compared, so the newline that ends the input format text counts and the
    // output format text must come without one. EXPECT lets the loop go on, and c.what tells which
    // row failed.
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.p), c.error) << c.what;
}

TEST(ScaleFilterProcess, RefusesFramesThatDoNotMatch)
{
    // Same size, 16-bit to 8-bit packed RGBA, which the node gives to its own kernels. The next
    // line insists on that engine because the frame checks below guard reads made directly by
    // those kernels.
    NodePtr node(create_scale_filter(params(PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA8, 32, 16, 32, 16)));
    ASSERT_EQ(context(node).engine, ScaleEngine_Direct);

    FramePtr good = make_frame(PixFmt_PackedRGBA16LE, 32, 16);
    // Shows that a matching frame is accepted and that the output carries the input's number.
    // Without this the refusals below could also pass on a node that refuses every frame.
    good->frame_number = 41;
    EXPECT_EQ(run(node, good.get())->frame_number, 41u);

    // Another size.
    FramePtr small = make_frame(PixFmt_PackedRGBA16LE, 31, 16);
    // EXPECT_THROW looks at the exception's type only. The inner try compares the message first
    // and then throws again, so the outer check still sees the exception. Without the rethrow it
    // would report that nothing was thrown.
    EXPECT_THROW(
        {
            try {
                run(node, small.get());
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid input scaling resolution");
                throw;
            }
        },
        std::runtime_error);

    // Another format of the right size: half the bytes the kernel would read.
    FramePtr other = make_frame(PixFmt_PackedRGBA8, 32, 16);
    // Width and height match here, so the size check alone would let the frame through. The kernel
    // reads 32 * 8 = 256 bytes a row where this format has 32 * 4 = 128, which is why the format
    // needs a check of its own.
    EXPECT_THROW(
        {
            try {
                run(node, other.get());
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid input scaling pix fmt");
                throw;
            }
        },
        std::runtime_error);

    // A frame without planes.
    FramePtr empty(video_frame_alloc());
    // Init comes first and the format and size after it, so that they are not reset. With both
    // matching the node, the missing planes are the only thing left to refuse.
    video_frame_init(empty.get());
    empty->pix_fmt = PixFmt_PackedRGBA16LE;
    empty->width = 32;
    empty->height = 16;
    EXPECT_THROW(run(node, empty.get()), std::runtime_error);
    // A missing input has to end in the same exception type as a bad one, not in a null
    // dereference.
    EXPECT_THROW(run(node, nullptr), std::runtime_error);

    // Close twice; processing a closed node fails cleanly.
    node->close(node.get());
    // The first close drops the context, and the null pointer is what marks the node as closed.
    // The second close below has to cope with finding nothing to release.
    EXPECT_EQ(node->context, nullptr);
    node->close(node.get());
    // The input is set by hand and process is called directly on the closed node. The frame is the
    // one accepted at the start of the test, so the exception can come only from the node's closed
    // state.
    node->inputs[0] = good.get();
    EXPECT_THROW(node->process(node.get()), std::runtime_error);
}

// Runs inside a graph like any other node, frame after frame into the same
// output frame.
TEST(ScaleFilterProcess, RunsInAGraph)
{
    FilterGraph* graph = filter_graph_alloc(1, 1);
    // The new node goes straight into the graph and no NodePtr holds it, so nothing in this test
    // frees it by itself. Wrapping it in a NodePtr as well would give it two owners.
    filter_graph_add(graph, create_scale_filter(params(PixFmt_PackedRGBX8, PixFmt_PackedRGBA8, 64, 32, 32, 16)));
    FramePtr a = make_frame(PixFmt_PackedRGBX8, 64, 32, 1);
    FramePtr b = make_frame(PixFmt_PackedRGBX8, 64, 32, 2);
    VideoFrame* in = a.get();
    filter_graph_run(graph, &in, 1);
    // The pointer is kept across the second run so that it can be compared with the output of
    // frame b. Equal pointers mean the picture is reused and not allocated anew for each frame, so
    // a caller must be done with one frame's pixels before running the next.
    VideoFrame* out1 = graph->output;
    in = b.get();
    filter_graph_run(graph, &in, 1);
    EXPECT_EQ(graph->output, out1);
    // Two null outputs would also compare equal in the line above, so this check is needed for
    // that comparison to mean anything. It also guards the reads below.
    ASSERT_NE(out1, nullptr);
    // The fields are read before filter_graph_free, because the output picture belongs to the node
    // inside the graph and not to this test.
    EXPECT_EQ(out1->width, 32u);
    EXPECT_EQ(out1->pix_fmt, PixFmt_PackedRGBA8);
    filter_graph_free(graph);
}

// ---------------------------------------------------------------------------
// swscale: the node's output equals one sws_scale call made here with the
// same formats, flags, matrices and ranges.

int av_fmt(uint32_t f)
{
    return pix_fmt_to_av_pix_fmt(static_cast<PixFmt>(f));
}

// Fills the four-entry plane and stride arrays that sws_scale takes. Planar RGB frames here store
// R, G, B, A while FFmpeg's planar RGB formats expect G, B, R, A, so those planes are handed over
// in another order. Nothing is copied: the pointers stay those of the frame, which must outlive
// the call.
void ff_planes(const VideoFrame* f, uint8_t* p[4], int l[4])
{
    const uint32_t flags = get_pix_descriptor(static_cast<PixFmt>(f->pix_fmt)).flags;
    // Both flags are needed. Packed RGB has one plane and planar YUV is already in FFmpeg's order,
    // so either of them would be broken by the reordering.
    const bool gbr = (flags & PixFmtFlag_Planar) && (flags & PixFmtFlag_Rgb);
    // Entry k names the frame plane that FFmpeg sees as plane k: slot 0 takes plane 1 (G), slot 1
    // takes plane 2 (B), slot 2 takes plane 0 (R), and alpha stays in slot 3.
    const int order[4] = {1, 2, 0, 3};
    for (int k = 0; k < 4; ++k) {
        const int i = gbr ? order[k] : k;
        p[k] = f->planes[i];
        l[k] = static_cast<int>(f->linesize[i]);
    }
}

// Where a side's chroma sits for swscale, in 256ths of a luma sample: a
// left-sited picture (the tests' colours) on its first luma column, and
// halfway between two rows when 4:2:0.
int left_v_position(uint32_t fmt)
{
    // A vertical chroma step of 2 means 4:2:0, whose chroma row lies between two luma rows: half
    // of 256 is 128. With no vertical subsampling, as in 4:2:2, 4:4:4 and RGB, each chroma row
    // lies on its own luma row, at 0.
    return get_pix_descriptor(PixFmt(fmt)).vsub[1] == 2 ? 128 : 0;
}

// Converts src into dst with a context of its own, in one call over the whole picture, and so
// gives the result the node is held to. A failed ASSERT returns from this helper only; the caller
// goes on to compare a dst that was not filled, though the test is already marked as failed.
void sws_reference(const VideoFrame* src, VideoFrame* dst, int flags, int src_range, int dst_range,
                   int src_matrix = SWS_CS_ITU709, int dst_matrix = SWS_CS_ITU709, int src_h_position = 0,
                   int src_v_position = -1)
{
    SwsContext* s = sws_alloc_context();
    ASSERT_NE(s, nullptr);
    // Sizes, formats, flags and chroma positions are set as options before sws_init_context, which
    // builds the scaling filters from them. Set after it, they would not shape those filters.
    av_opt_set_int(s, "srcw", src->width, 0);
    av_opt_set_int(s, "srch", src->height, 0);
    av_opt_set_int(s, "src_format", av_fmt(src->pix_fmt), 0);
    av_opt_set_int(s, "dstw", dst->width, 0);
    av_opt_set_int(s, "dsth", dst->height, 0);
    av_opt_set_int(s, "dst_format", av_fmt(dst->pix_fmt), 0);
    av_opt_set_int(s, "sws_flags", flags, 0);
    av_opt_set_int(s, "src_h_chr_pos", src_h_position, 0);
    // A position of 0 is a real one, chroma on the top row, so "not given" has to be a negative
    // number. In that case the position follows from the source format, as it does for the target
    // two lines below.
    av_opt_set_int(s, "src_v_chr_pos", src_v_position >= 0 ? src_v_position : left_v_position(src->pix_fmt), 0);
    av_opt_set_int(s, "dst_h_chr_pos", 0, 0);
    av_opt_set_int(s, "dst_v_chr_pos", left_v_position(dst->pix_fmt), 0);
    ASSERT_GE(sws_init_context(s, nullptr, nullptr), 0);
    // Brightness 0 with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point,
    // leaves the picture unadjusted, so only the matrices and the ranges act on the colours.
    sws_setColorspaceDetails(s, sws_getCoefficients(src_matrix), src_range, sws_getCoefficients(dst_matrix),
                             dst_range, 0, 1 << 16, 1 << 16);
    uint8_t* sp[4];
    int sl[4];
    uint8_t* dp[4];
    int dl[4];
    ff_planes(src, sp, sl);
    ff_planes(dst, dp, dl);
    // The slice starts at row 0 and spans the full height. Where the node splits the same work
    // into bands, its joined bands must equal this single pass, so a seam between two bands would
    // show as a difference.
    sws_scale(s, sp, sl, 0, int(src->height), dp, dl);
    sws_freeContext(s);
}

TEST(ScaleFilterSwscale, BitEqualToDirectCall)
{
    constexpr int A = SWS_ACCURATE_RND;
    struct Case {
        uint32_t src, dst, sw, sh, dw, dh, quality, src_full, dst_full;
        // The ranges handed to swscale, 0 for limited and 1 for full. They differ from src_full
        // and dst_full on RGB sides, which count as full whatever the node's flag says: the first
        // row sets dst_full to 0 and still expects dst_range 1. On YUV sides they follow the flag.
        int flags, src_range, dst_range;
        uint32_t bands; // of the same-size conversions run in bands side by side
    } cases[] = {
        // Limited-range YUV to RGB, bicubic (YUV to RGB always rounds
        // accurately: see media/colour_scaler.cpp).
        {22, 1, 96, 54, 64, 36, ScaleQuality_Bicubic, 0, 0, SWS_BICUBIC | A, 0, 1, 0},
        // Full-range YUV to planar RGB, bilinear.
        {22, 10, 96, 54, 64, 36, ScaleQuality_Bilinear, 1, 0, SWS_BILINEAR | A, 1, 1, 0},
        // RGB to limited YUV 10 bits, Lanczos.
        {1, 27, 64, 36, 100, 50, ScaleQuality_Lanczos, 0, 0, SWS_LANCZOS, 1, 0, 0},
        // Planar RGB 16 bits (plane order G, B, R for FFmpeg) to Planar RGB8, point.
        {13, 9, 50, 30, 33, 17, ScaleQuality_Point, 0, 0, SWS_POINT, 1, 1, 0},
        // Any other quality is point sampling too.
        {24, 24, 40, 40, 30, 20, 7, 1, 1, SWS_POINT, 1, 1, 0},
        // Packed UYVY, odd target width.
        {34, 2, 64, 32, 33, 15, ScaleQuality_Bicubic, 0, 0, SWS_BICUBIC | A, 0, 1, 0},
        // Same size, nothing subsampled vertically: bands of 24 rows, the
        // last one 10 (4:2:2 10 bits to Packed RGB8; to RGBA8 or RGBX8 the
        // row kernels convert it).
        {28, 2, 200, 130, 200, 130, ScaleQuality_Bilinear, 0, 0, SWS_BILINEAR | A, 0, 1, 6},
        // Full-range 4:4:4 with alpha to 16 bits: bands of 24, 24 and 22 rows.
        {30, 5, 64, 70, 64, 70, ScaleQuality_Bicubic, 1, 0, SWS_BICUBIC | A, 1, 1, 3},
        // Packed UYVY, odd width: bands of 16 rows.
        {34, 2, 67, 48, 67, 48, ScaleQuality_Bicubic, 0, 0, SWS_BICUBIC | A, 0, 1, 3},
        // 4:2:0 chroma is interpolated across rows: one context, whose
        // chroma (the only resampled part at the same size) is bicubic for a
        // packed RGB target.
        {22, 2, 96, 64, 96, 64, ScaleQuality_Bilinear, 0, 0, SWS_BICUBIC | A, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pix_fmt_name(PixFmt(c.src))) + " -> " + pix_fmt_name(PixFmt(c.dst)));
        ScaleParams p = params(c.src, c.dst, c.sw, c.sh, c.dw, c.dh);
        p.quality = c.quality;
        p.src_full_range = c.src_full;
        p.dst_full_range = c.dst_full;
        NodePtr node(create_scale_filter(p));
        ASSERT_EQ(context(node).engine, ScaleEngine_Swscale);
        // The reference below is swscale alone. A conversion kernel before or after the scaler
        // would add a step the reference lacks, so the comparison holds only when both are absent.
        ASSERT_EQ(context(node).pre_kernel, nullptr);
        ASSERT_EQ(context(node).post_kernel, nullptr);
        // The table expects 0 bands wherever the size changes or the source is 4:2:0, since rows
        // there depend on neighbours across a band's edge. At the same size without vertical
        // subsampling the height is cut up: 130 rows in bands of 24 make five full ones and a rest
        // of 10, so 6.
        EXPECT_EQ(context(node).sws_band_count, c.bands);

        FramePtr in = make_frame(c.src, c.sw, c.sh, 7);
        const VideoFrame* out = run(node, in.get());
        FramePtr ref(video_frame_alloc());
        video_frame_alloc_planes(ref.get(), c.dw, c.dh, PixFmt(c.dst), 1);
        // Full horizontal chroma interpolation is added to every row of the table, whatever its
        // scaling filter, so the flags column lists only what differs between cases.
        sws_reference(in.get(), ref.get(), c.flags | SWS_FULL_CHR_H_INT, c.src_range, c.dst_range);
        EXPECT_TRUE(same_pixels(out, ref.get()));
    }
}

// Colour matrix 1 on a YUV side is BT.601 (a source tagged BT.470 BG or
// SMPTE 170M), 3 BT.2020; any other value is BT.709. A matrix on an RGB side
// means nothing.
TEST(ScaleFilterSwscale, YuvSidesUseTheirMatrix)
{
    struct Case {
        uint32_t src, dst, sw, sh, dw, dh, src_matrix, dst_matrix;
        // The ref fields are the coefficient sets the reference uses. They show which matrix the
        // node should pick: in the third row dst_matrix is 1, but the target is RGB, so ref_dst
        // stays at the BT.709 default.
        int src_range, dst_range, ref_src, ref_dst;
    } cases[] = {
        // 4:2:2 10 bits to Packed RGB8, in bands.
        {28, 2, 64, 48, 64, 48, 1, 0, 0, 1, SWS_CS_ITU601, SWS_CS_ITU709},
        // BT.2020 (matrix 3) 4:2:0 resized.
        {22, 10, 96, 54, 64, 36, 3, 0, 0, 1, SWS_CS_BT2020, SWS_CS_ITU709},
        // 4:2:0 resized, the RGB side's matrix ignored.
        {22, 10, 96, 54, 64, 36, 1, 1, 0, 1, SWS_CS_ITU601, SWS_CS_ITU709},
        // RGB to 4:2:0 10 bits with the target's matrix.
        {1, 27, 64, 36, 64, 36, 0, 1, 1, 0, SWS_CS_ITU709, SWS_CS_ITU601},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pix_fmt_name(PixFmt(c.src))) + " -> " + pix_fmt_name(PixFmt(c.dst)));
        ScaleParams p = params(c.src, c.dst, c.sw, c.sh, c.dw, c.dh);
        p.quality = ScaleQuality_Bilinear;
        p.src_color_matrix = c.src_matrix;
        p.dst_color_matrix = c.dst_matrix;
        NodePtr node(create_scale_filter(p));
        ASSERT_EQ(context(node).engine, ScaleEngine_Swscale);
        FramePtr in = make_frame(c.src, c.sw, c.sh, 3);
        const VideoFrame* out = run(node, in.get());
        FramePtr ref(video_frame_alloc());
        video_frame_alloc_planes(ref.get(), c.dw, c.dh, PixFmt(c.dst), 1);
        // YUV to RGB rounds accurately.
        const int flags = SWS_BILINEAR | SWS_FULL_CHR_H_INT | (c.dst_range == 1 ? SWS_ACCURATE_RND : 0);
        // In this table a target range of 1 occurs only where YUV becomes RGB, so the flags above
        // use it to tell when accurate rounding applies. A new row with a full-range YUV target
        // would need another way to decide that.
        sws_reference(in.get(), ref.get(), flags, c.src_range, c.dst_range, c.ref_src, c.ref_dst);
        EXPECT_TRUE(same_pixels(out, ref.get()));
        // Fills the same frame again, now with BT.709 on both sides, and expects a difference.
        // This proves that the picture has enough colour to tell the matrices apart. Otherwise a
        // node that ignored its matrix could pass the check above.
        sws_reference(in.get(), ref.get(), flags, c.src_range, c.dst_range);
        EXPECT_FALSE(same_pixels(out, ref.get())) << "BT.709 gives the same pixels";
    }
}

// Subsampled chroma sits where the picture's siting puts it (swscale's
// chroma position, in 256ths of a luma sample): on the first luma column of
// its pair or halfway between two, and in 4:2:0 halfway between two rows, on
// the top one or on the bottom one.
TEST(ScaleFilterSwscale, SubsampledChromaSitsWhereItsSitingSays)
{
    const struct {
        uint32_t siting;
        // Expected horizontal and vertical position: 0 is on the first column or the top row, 128
        // halfway, 256 on the next row. Bottom siting is thus one full luma row down. An unknown
        // siting has to act like left: 0 and 128.
        int h, v;
    } cases[] = {{ScaleChroma_Left, 0, 128},    {ScaleChroma_Center, 128, 128}, {ScaleChroma_TopLeft, 0, 0},
                 {ScaleChroma_Top, 128, 0},     {ScaleChroma_BottomLeft, 0, 256}, {ScaleChroma_Bottom, 128, 256},
                 {ScaleChroma_Unknown, 0, 128}};
    // One source frame serves all sitings, so the differences between the cases come from the
    // chroma position and not from the picture.
    FramePtr in = make_frame(22, 96, 54, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.siting);
        // Resized: swscale converts.
        ScaleParams p = params(22, 10, 96, 54, 64, 36);
        p.quality = ScaleQuality_Bilinear;
        p.src_chroma_location = c.siting;
        NodePtr node(create_scale_filter(p));
        ASSERT_EQ(context(node).engine, ScaleEngine_Swscale);
        const VideoFrame* out = run(node, in.get());
        FramePtr ref(video_frame_alloc());
        video_frame_alloc_planes(ref.get(), 64, 36, PixFmt_PlanarRGBA8, 1);
        const int flags = SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND;
        sws_reference(in.get(), ref.get(), flags, 0, 1, SWS_CS_ITU709, SWS_CS_ITU709, c.h, c.v);
        EXPECT_TRUE(same_pixels(out, ref.get()));
        // 128 - c.h swaps the two columns: 0 becomes 128 and 128 becomes 0. The vertical position
        // stays, so the check fails if the horizontal siting has no visible effect on this
        // picture.
        sws_reference(in.get(), ref.get(), flags, 0, 1, SWS_CS_ITU709, SWS_CS_ITU709, 128 - c.h, c.v);
        EXPECT_FALSE(same_pixels(out, ref.get())) << "the other column gives the same pixels";
    }
}

// zimg's conversion of a planar YUV frame to 8-bit RGB (one plane each) with
// the given colours: bilinear chroma at the siting's places, the matrix and
// range, no dithering, nothing else converted.
FramePtr zimg_rgb(const VideoFrame* in, uint32_t siting, uint32_t matrix, bool full)
{
    const pixel::PixFmtRow& d = get_pix_descriptor(PixFmt(in->pix_fmt));
    zimg_image_format src, dst;
    // The defaults are written first because they fill the whole structure and would wipe out
    // settings made earlier. Transfer and primaries are then left untouched on both sides, so zimg
    // is given no difference between them to convert.
    zimg_image_format_default(&src, ZIMG_API_VERSION);
    zimg_image_format_default(&dst, ZIMG_API_VERSION);
    src.width = dst.width = in->width;
    src.height = dst.height = in->height;
    // The sample's storage size picks the pixel type and the descriptor's bit count picks the
    // depth. A 10-bit source is therefore a 16-bit word of which zimg uses 10 bits.
    src.pixel_type = d.bytes[0] == 2 ? ZIMG_PIXEL_WORD : ZIMG_PIXEL_BYTE;
    src.depth = d.bits[0];
    src.color_family = ZIMG_COLOR_YUV;
    // zimg takes subsampling as a power of two, so a chroma step of 2 becomes 1 and a step of 1
    // becomes 0. 4:2:0 gives 1 and 1, 4:2:2 gives 1 and 0.
    src.subsample_w = d.hsub[1] == 2 ? 1 : 0;
    src.subsample_h = d.vsub[1] == 2 ? 1 : 0;
    // Sitings 0 to 5 are passed on with their own numbers. A greater one becomes 0, zimg's left
    // siting, which matches how the node treats an unknown siting.
    src.chroma_location = zimg_chroma_location_e(siting > 5 ? 0 : siting);
    src.pixel_range = full ? ZIMG_RANGE_FULL : ZIMG_RANGE_LIMITED;
    src.matrix_coefficients = matrix == ScaleMatrix_Bt601 ? ZIMG_MATRIX_ST170_M
        : matrix == ScaleMatrix_Bt2020                    ? ZIMG_MATRIX_BT2020_NCL
                                                          : ZIMG_MATRIX_BT709;
    dst.pixel_type = ZIMG_PIXEL_BYTE;
    dst.depth = 8;
    dst.color_family = ZIMG_COLOR_RGB;
    dst.matrix_coefficients = ZIMG_MATRIX_RGB;
    dst.pixel_range = ZIMG_RANGE_FULL;
    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter_uv = ZIMG_RESIZE_BILINEAR;
    params.dither_type = ZIMG_DITHER_NONE;
    // zimg wants its planes and rows aligned: Planar RGB8 frames are.
    FramePtr rgb(video_frame_alloc());
    video_frame_alloc_planes(rgb.get(), in->width, in->height, PixFmt_PlanarRGB8, 1);
    zimg_filter_graph* graph = zimg_filter_graph_build(&src, &dst, &params);
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
    // and the next lines return early. The caller then compares against a picture that was never
    // filled.
    EXPECT_NE(graph, nullptr);
    if (!graph)
        return rgb;
    size_t tmp_size = 0;
    zimg_filter_graph_get_tmp_size(graph, &tmp_size);
    FramePtr tmp(video_frame_alloc());
    // The scratch buffer is a one-row grey frame with one byte a pixel, so its width is the size
    // in bytes. Using a frame gives it the alignment of frame memory, which zimg needs for its
    // scratch space as well.
    video_frame_alloc_planes(tmp.get(), uint32_t(tmp_size + 64), 1, PixFmt_PlanarGrey8, 1);
    zimg_image_buffer_const sb;
    zimg_image_buffer db;
    std::memset(&sb, 0, sizeof sb);
    std::memset(&db, 0, sizeof db);
    sb.version = db.version = ZIMG_API_VERSION;
    // Three planes only: the alpha plane of a YUVA source is not handed over, as the comparison
    // looks at colour alone. ZIMG_BUFFER_MAX says that each buffer holds the whole plane and is
    // not a ring of a few rows.
    for (int p = 0; p < 3; ++p) {
        sb.plane[p] = {in->planes[p], ptrdiff_t(in->linesize[p]), ZIMG_BUFFER_MAX};
        db.plane[p] = {rgb->planes[p], ptrdiff_t(rgb->linesize[p]), ZIMG_BUFFER_MAX};
    }
    EXPECT_EQ(zimg_filter_graph_process(graph, &sb, &db, tmp->planes[0], nullptr, nullptr, nullptr, nullptr), 0);
    zimg_filter_graph_free(graph);
    return rgb;
}

// Random samples within the legal range and chroma within a third of it
// from grey, so that the colours lie near RGB's cube: far outside it a
// rounding step of the chroma moves a clamped component.
void keep_near_grey(VideoFrame* f)
{
    const pixel::PixFmtRow& d = get_pix_descriptor(PixFmt(f->pix_fmt));
    // Maps a sample linearly from 0..max into the wanted range. With 8 bits luma becomes 16..235
    // and chroma 128 - 37 = 91 up to 91 + 74 = 165. With 10 bits steps is 4, so luma becomes
    // 64..940 and chroma 363..661. A sample must not exceed max; then the products fit in 32 bits
    // for depths up to 16, where the largest is 65535 * 56064.
    const auto remap = [](uint32_t v, uint32_t bits, bool chroma) {
        const uint32_t max = (1u << bits) - 1, steps = 1u << (bits - 8), mid = 1u << (bits - 1);
        return chroma ? mid - (224 * steps) / 6 + v * (224 * steps / 3) / max : 16 * steps + v * (219 * steps) / max;
    };
    // Only the luma and chroma planes are remapped, in place. An alpha plane keeps its random
    // samples.
    for (uint32_t p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < plane_rows(f->pix_fmt, p, f->height); ++y) {
            uint8_t* row = f->planes[p] + y * f->linesize[p];
            // The row's byte count divided by the sample size gives the number of samples, so the
            // loop covers the chroma planes' shorter rows and leaves the padding alone.
            for (uint64_t i = 0; i < row_bytes(f->pix_fmt, p, f->width) / d.bytes[p]; ++i) {
                if (d.bytes[p] == 2) {
                    uint16_t v;
                    // The sample is copied out and back because the row is a byte pointer: reading
                    // it through a uint16_t pointer would break the aliasing rules and could be
                    // misaligned.
                    std::memcpy(&v, row + 2 * i, 2);
                    v = uint16_t(remap(v, d.bits[p], p > 0));
                    std::memcpy(row + 2 * i, &v, 2);
                } else {
                    row[i] = uint8_t(remap(row[i], 8, p > 0));
                }
            }
        }
}

// Same-size YUV to RGBA8/RGBX8 goes through the row kernels (the direct
// engine, in bands side by side for a tall picture) with the picture's
// colours: zimg converts the same picture with them to the same pixels
// (within a rounding step; the two-pixel border aside, where zimg mirrors
// the chroma where the kernels repeat its last sample), for every planar
// source layout, siting, matrix and range.
TEST(ScaleFilterRowKernels, AgreeWithZimgOnTheSameColours)
{
    const uint32_t sources[] = {22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
    const uint32_t sitings[] = {ScaleChroma_Left,       ScaleChroma_Center, ScaleChroma_TopLeft, ScaleChroma_Top,
                                ScaleChroma_BottomLeft, ScaleChroma_Bottom, ScaleChroma_Unknown};
    const uint32_t matrices[] = {ScaleMatrix_Bt709, ScaleMatrix_Bt601, ScaleMatrix_Bt2020};
    const uint32_t w = 66, h = 70;
    // One counter varies target, matrix and range together instead of running every combination.
    // Round 1 gives RGBA8, matrices[1] (BT.601) and limited range; round 5 gives RGBA8,
    // matrices[2] (BT.2020) and full range. Each source takes seven rounds in a row, enough to
    // meet both targets, all three matrices and both ranges.
    int round = 0;
    for (uint32_t src : sources)
        for (uint32_t siting : sitings) {
            ++round;
            const uint32_t dst = round % 2 ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8;
            const uint32_t matrix = matrices[round % 3];
            const bool full = round % 5 == 0;
            SCOPED_TRACE(std::string(pix_fmt_name(PixFmt(src))) + " siting " + std::to_string(siting) + " matrix " +
                         std::to_string(matrix) + (full ? " full" : " limited"));
            ScaleParams p = params(src, dst, w, h, w, h);
            p.src_chroma_location = siting;
            p.src_color_matrix = matrix;
            p.src_full_range = full ? 1 : 0;
            NodePtr node(create_scale_filter(p));
            ASSERT_EQ(context(node).engine, ScaleEngine_Direct);
            // The direct engine also does copies and format changes, so the engine alone does not
            // prove that the YUV row kernels are in use. This pointer does.
            ASSERT_NE(context(node).yuv_kernel, nullptr);
            // The seed is the round number, so each case gets a picture of its own. The samples
            // are then pulled towards grey before either side converts them, and both sides read
            // this same frame.
            FramePtr in = make_frame(src, w, h, round);
            keep_near_grey(in.get());
            const VideoFrame* out = run(node, in.get());
            const FramePtr ref = zimg_rgb(in.get(), siting, matrix, full);
            int worst = 0;
            // Skips two rows and two columns at each edge: y runs from 2 to 67 and x from 2 to 63.
            // The largest difference is gathered over the rest, so a failure gives one number and
            // not one message per pixel.
            for (uint32_t y = 2; y + 2 < h; ++y)
                for (uint32_t x = 2; x + 2 < w; ++x)
                    for (uint32_t k = 0; k < 3; ++k)
                        worst = std::max(worst, std::abs(int(out->planes[0][y * out->linesize[0] + 4 * x + k]) -
                                                         int(ref->planes[k][y * ref->linesize[k] + x])));
            EXPECT_LE(worst, 1);
        }
}

// With conversion kernels around swscale: the same kernels, then the same call.
TEST(ScaleFilterSwscale, KernelsAroundTheScalerMatchTheSameSteps)
{
    // Packed RGBA32f -> (Planar RGBA16) -> swscale -> Packed RGBA8.
    ScaleParams p = params(PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA8, 40, 20, 30, 10);
    // The quality is left as params sets it while the reference below uses bicubic, so this test
    // relies on bicubic being that default.
    NodePtr node(create_scale_filter(p));
    ASSERT_EQ(context(node).engine, ScaleEngine_Swscale);
    FramePtr in = make_frame(PixFmt_PackedRGBA32fLE, 40, 20, 3);
    const VideoFrame* out = run(node, in.get());

    // Repeats by hand the step the node does internally: swscale gets 16-bit planar RGBA in place
    // of the packed floats. The intermediate has the source's size, 40x20, because the scaling
    // happens only afterwards.
    FramePtr mid(video_frame_alloc());
    video_frame_alloc_planes(mid.get(), 40, 20, PixFmt_PlanarRGBA16LE, 1);
    auto k = pixel::select_convert_kernel(PixFmt_PackedRGBA32fLE, PixFmt_PlanarRGBA16LE, false);
    ASSERT_NE(k, nullptr);
    k(mid->planes, in->planes, mid->linesize, in->linesize, 40, 20, nullptr);
    FramePtr ref(video_frame_alloc());
    video_frame_alloc_planes(ref.get(), 30, 10, PixFmt_PackedRGBA8, 1);
    // Accurate rounding is not among the flags because both sides are RGB, and both ranges are
    // full for the same reason.
    sws_reference(mid.get(), ref.get(), SWS_BICUBIC | SWS_FULL_CHR_H_INT, 1, 1);
    EXPECT_TRUE(same_pixels(out, ref.get()));
}

// ---------------------------------------------------------------------------
// zimg: the node's output equals a graph built here from explicit formats.

struct ZimgSide {
    zimg_pixel_type_e type;
    unsigned depth;
    zimg_color_family_e family;
    // Kept as plain numbers so that the constants below stay short; zimg_reference casts each one
    // to its zimg enum.
    int matrix, transfer, primaries;
    zimg_pixel_range_e range;
    // Subsampling as powers of two: 1 and 1 for 4:2:0, 0 and 0 for planes of full size.
    unsigned ssw, ssh;
    zimg_alpha_type_e alpha;
};

// Builds and runs a fresh zimg graph from the two descriptions, once for a progressive picture and
// once per field for an interlaced one. Each field is scaled as a picture of half the height, and
// the two results interleave in dst.
void zimg_reference(const VideoFrame* src, VideoFrame* dst, const ZimgSide& s, const ZimgSide& d,
                    zimg_resample_filter_e filter, int interlaced)
{
    const int fields = interlaced ? 2 : 1;
    for (int field = 0; field < fields; ++field) {
        zimg_image_format zs, zd;
        auto fill = [&](zimg_image_format& z, const ZimgSide& side, const VideoFrame* f) {
            zimg_image_format_default(&z, ZIMG_API_VERSION);
            z.width = f->width;
            // Integer division: an odd interlaced height loses its last row, which neither field
            // then covers. 21 rows become two fields of 10.
            z.height = interlaced ? f->height / 2 : f->height;
            z.pixel_type = side.type;
            z.depth = side.depth;
            z.color_family = side.family;
            z.matrix_coefficients = zimg_matrix_coefficients_e(side.matrix);
            z.transfer_characteristics = zimg_transfer_characteristics_e(side.transfer);
            z.color_primaries = zimg_color_primaries_e(side.primaries);
            z.pixel_range = side.range;
            z.subsample_w = side.ssw;
            z.subsample_h = side.ssh;
            z.alpha = side.alpha;
            // Field 0 always starts at row 0. With interlaced 1 it is the top field and field 1
            // the bottom one; with 2 the parities swap, as (field == 0) and (interlaced == 1) then
            // differ for field 0. The parity matters because the two fields sit half a row apart,
            // which shifts the vertical filter.
            if (interlaced)
                z.field_parity = (field == 0) == (interlaced == 1) ? ZIMG_FIELD_TOP : ZIMG_FIELD_BOTTOM;
        };
        fill(zs, s, src);
        fill(zd, d, dst);
        zimg_graph_builder_params gp;
        zimg_graph_builder_params_default(&gp, ZIMG_API_VERSION);
        gp.resample_filter = gp.resample_filter_uv = filter;
        gp.dither_type = ZIMG_DITHER_NONE;
        // Keeps the reference on zimg's plain C code, so the expected pixels do not depend on the
        // processor the test runs on.
        gp.cpu_type = ZIMG_CPU_NONE;
        zimg_filter_graph* g = zimg_filter_graph_build(&zs, &zd, &gp);
        ASSERT_NE(g, nullptr);
        size_t tmp_size = 0;
        ASSERT_EQ(zimg_filter_graph_get_tmp_size(g, &tmp_size), 0);
        std::vector<uint8_t> tmp(tmp_size + 64);
        // Moves the pointer up to the next multiple of 64. An address that ends at 16 past one
        // moves by 48; an aligned one gives (64 - 0) % 64 = 0 and stays. The shift is at most 63,
        // which the 64 extra bytes cover.
        void* tmp_aligned = tmp.data() + (64 - reinterpret_cast<uintptr_t>(tmp.data()) % 64) % 64;
        zimg_image_buffer_const sb{};
        zimg_image_buffer db{};
        sb.version = db.version = ZIMG_API_VERSION;
        // For a field the stride doubles and the start moves down by the field's number: field 1
        // begins at row 1 and then reads rows 3, 5 and so on. Both fields thus share one buffer
        // without touching each other's rows.
        const ptrdiff_t step = interlaced ? 2 : 1;
        for (uint32_t i = 0; i < src->plane_count; ++i)
            sb.plane[i] = {src->planes[i] + field * src->linesize[i], src->linesize[i] * step, ZIMG_BUFFER_MAX};
        for (uint32_t i = 0; i < dst->plane_count; ++i)
            db.plane[i] = {dst->planes[i] + field * dst->linesize[i], dst->linesize[i] * step, ZIMG_BUFFER_MAX};
        EXPECT_EQ(zimg_filter_graph_process(g, &sb, &db, tmp_aligned, nullptr, nullptr, nullptr, nullptr), 0);
        zimg_filter_graph_free(g);
    }
}

constexpr ZimgSide kYuv420Limited709{ZIMG_PIXEL_BYTE, 8, ZIMG_COLOR_YUV, 1, 1, 1, ZIMG_RANGE_LIMITED, 1, 1,
                                     ZIMG_ALPHA_NONE};
constexpr ZimgSide kRgb8{ZIMG_PIXEL_BYTE, 8, ZIMG_COLOR_RGB, 0, 4, 1, ZIMG_RANGE_FULL, 0, 0, ZIMG_ALPHA_NONE};
// Differs from kRgb8 only in having alpha. Declared as straight, it makes zimg weight the colours
// by alpha while it resamples.
constexpr ZimgSide kRgba8Straight{ZIMG_PIXEL_BYTE, 8, ZIMG_COLOR_RGB, 0, 4, 1, ZIMG_RANGE_FULL, 0, 0,
                                  ZIMG_ALPHA_STRAIGHT};
// This and the next constant differ only in their alpha type. Used as source and target of one
// case, they ask for a change of alpha mode along with the resize.
constexpr ZimgSide kRgbaFloatPremul{ZIMG_PIXEL_FLOAT, 32, ZIMG_COLOR_RGB, 0, 4, 1, ZIMG_RANGE_FULL, 0, 0,
                                    ZIMG_ALPHA_PREMULTIPLIED};
constexpr ZimgSide kRgbaFloatStraight{ZIMG_PIXEL_FLOAT, 32, ZIMG_COLOR_RGB, 0, 4, 1, ZIMG_RANGE_FULL, 0, 0,
                                      ZIMG_ALPHA_STRAIGHT};
constexpr ZimgSide kYuv444p10Full601{ZIMG_PIXEL_WORD, 10, ZIMG_COLOR_YUV, 6, 1, 5, ZIMG_RANGE_FULL, 0, 0,
                                     ZIMG_ALPHA_NONE};
// Grey is described as limited range, unlike the RGB sides. The same description serves as source
// and target, so the grey cases test only resizing and field handling.
constexpr ZimgSide kGrey8{ZIMG_PIXEL_BYTE, 8, ZIMG_COLOR_GREY, 1, 4, 1, ZIMG_RANGE_LIMITED, 0, 0, ZIMG_ALPHA_NONE};

TEST(ScaleFilterZimg, MatchesDirectCall)
{
    struct Case {
        const char* what;
        uint32_t src, dst, sw, sh, dw, dh, quality, interlaced;
        // Alpha mode 0 is premultiplied and 1 straight, as the float row shows: it has 0 and 1
        // next to kRgbaFloatPremul and kRgbaFloatStraight. Rows without alpha carry 1 on both
        // sides.
        uint32_t src_alpha, dst_alpha, src_full, src_matrix;
        ZimgSide zs, zd;
        zimg_resample_filter_e filter;
    } cases[] = {
        {"yuv420 to planar rgb8, bicubic", 22, 9, 64, 36, 48, 28, ScaleQuality_Bicubic, 0, 1, 1, 0, 0,
         kYuv420Limited709, kRgb8, ZIMG_RESIZE_BICUBIC},
        {"planar rgba8 straight, lanczos", 10, 10, 40, 30, 64, 20, ScaleQuality_Lanczos, 0, 1, 1, 0, 0,
         kRgba8Straight, kRgba8Straight, ZIMG_RESIZE_LANCZOS},
        {"float premultiplied to straight, bilinear", 16, 16, 30, 20, 15, 7, ScaleQuality_Bilinear, 0, 0, 1, 0, 0,
         kRgbaFloatPremul, kRgbaFloatStraight, ZIMG_RESIZE_BILINEAR},
        {"full-range bt601 yuv444 10 bits to rgb8, point", 29, 9, 33, 17, 20, 40, ScaleQuality_Point, 0, 1, 1, 1, 1,
         kYuv444p10Full601, kRgb8, ZIMG_RESIZE_POINT},
        {"interlaced grey, top field first", 17, 17, 64, 36, 32, 20, ScaleQuality_Bicubic, 1, 1, 1, 0, 0, kGrey8,
         kGrey8, ZIMG_RESIZE_BICUBIC},
        {"interlaced grey, bottom field first", 17, 17, 64, 36, 32, 20, ScaleQuality_Bicubic, 2, 1, 1, 0, 0, kGrey8,
         kGrey8, ZIMG_RESIZE_BICUBIC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScaleParams p = params(c.src, c.dst, c.sw, c.sh, c.dw, c.dh);
        p.quality = c.quality;
        p.interlaced = c.interlaced;
        p.src_alpha_mode = c.src_alpha;
        p.dst_alpha_mode = c.dst_alpha;
        p.src_full_range = c.src_full;
        p.src_color_matrix = c.src_matrix;
        // Keeps swscale out of the choice; the next check then makes sure that the work went to
        // zimg and not to a direct kernel.
        p.allow_swscale = 0;
        NodePtr node(create_scale_filter(p));
        ASSERT_EQ(context(node).engine, ScaleEngine_Zimg);
        ASSERT_EQ(context(node).pre_kernel, nullptr);
        ASSERT_EQ(context(node).post_kernel, nullptr);
        FramePtr in = make_frame(c.src, c.sw, c.sh, 11);
        const VideoFrame* out = run(node, in.get());
        FramePtr ref(video_frame_alloc());
        video_frame_alloc_planes(ref.get(), c.dw, c.dh, PixFmt(c.dst), 1);
        // The node's own picture is zeroed before its first frame. Clearing the reference gives
        // both the same starting state, so bytes that zimg does not write agree too.
        for (uint32_t i = 0; i < ref->plane_count; ++i)
            std::memset(ref->planes[i], 0, ref->alloc_size[i]);
        zimg_reference(in.get(), ref.get(), c.zs, c.zd, c.filter, int(c.interlaced));
        EXPECT_TRUE(same_pixels(out, ref.get()));
    }
}

// ---------------------------------------------------------------------------
// Direct kernels.

// With AVX2 allowed the node gives the same bytes as its scalar kernels.
TEST(ScaleFilterDirect, Avx2PathsEqualScalar)
{
    struct Case {
        // No target width in the table is a multiple of 8, so a loop that takes 8 pixels at a time
        // leaves a rest: 37 is 4 * 8 + 5. Errors in how a vector path ends its row would show
        // there. The last two rows halve the picture exactly, 74x10 to 37x5.
        uint32_t src, dst, sw, sh, dw, dh, src_alpha, dst_alpha;
    } cases[] = {
        {1, 1, 37, 5, 37, 5, AlphaMode_Straight, AlphaMode_PremultBlack},
        {1, 4, 37, 5, 37, 5, AlphaMode_PremultBlack, AlphaMode_Straight},
        {5, 6, 21, 3, 21, 3, AlphaMode_PremultBlack, AlphaMode_Straight},
        {7, 8, 21, 3, 21, 3, AlphaMode_Straight, AlphaMode_PremultBlack},
        {1, 7, 19, 3, 19, 3, AlphaMode_Straight, AlphaMode_Straight},
        {4, 5, 19, 3, 19, 3, AlphaMode_Straight, AlphaMode_Straight},
        {22, 27, 38, 6, 38, 6, AlphaMode_Straight, AlphaMode_Straight},
        {13, 9, 35, 3, 35, 3, AlphaMode_Straight, AlphaMode_Straight},
        {15, 13, 35, 3, 35, 3, AlphaMode_Straight, AlphaMode_Straight},
        {34, 23, 46, 4, 46, 4, AlphaMode_Straight, AlphaMode_Straight},
        {1, 1, 74, 10, 37, 5, AlphaMode_Straight, AlphaMode_Straight},
        {4, 1, 74, 10, 37, 5, AlphaMode_Straight, AlphaMode_Straight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(pix_fmt_name(PixFmt(c.src))) + " -> " + pix_fmt_name(PixFmt(c.dst)) + " " +
                     std::to_string(c.sw) + "x" + std::to_string(c.sh));
        FramePtr in = make_frame(c.src, c.sw, c.sh, 5);
        // run returns a picture that its node owns, so there is one node per setting and both must
        // live until the comparison. A single node would overwrite the first result with the
        // second.
        VideoFrame* outs[2];
        NodePtr nodes[2];
        for (int avx2 = 0; avx2 < 2; ++avx2) {
            ScaleParams p = params(c.src, c.dst, c.sw, c.sh, c.dw, c.dh);
            p.quality = ScaleQuality_Bilinear;
            p.src_alpha_mode = c.src_alpha;
            p.dst_alpha_mode = c.dst_alpha;
            // On a processor without AVX2 both nodes can only run scalar code, and the comparison
            // then holds trivially.
            p.use_avx2 = uint8_t(avx2);
            nodes[avx2].reset(create_scale_filter(p));
            ASSERT_EQ(context(nodes[avx2]).engine, ScaleEngine_Direct);
            outs[avx2] = run(nodes[avx2], in.get());
        }
        EXPECT_TRUE(same_pixels(outs[0], outs[1]));
    }
}

// The direct engine's results, written out from their definitions.
TEST(ScaleFilterDirect, MatchesReferenceArithmetic)
{
    for (int avx2 = 0; avx2 < 2; ++avx2) {
        SCOPED_TRACE(avx2 ? "avx2 allowed" : "scalar");
        // 2x2 average: (sum + 1) >> 2 per byte; RGBX8 -> RGBA8 writes 255.
        for (uint32_t src : {uint32_t(PixFmt_PackedRGBA8), uint32_t(PixFmt_PackedRGBX8)}) {
            ScaleParams p = params(src, PixFmt_PackedRGBA8, 42, 6, 21, 3);
            p.quality = ScaleQuality_Bilinear;
            p.use_avx2 = uint8_t(avx2);
            NodePtr node(create_scale_filter(p));
            FramePtr in = make_frame(src, 42, 6, 9);
            const VideoFrame* out = run(node, in.get());
            for (uint32_t y = 0; y < 3; ++y)
                for (uint32_t x = 0; x < 21; ++x)
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        // One output pixel covers two input pixels across, 8 bytes, and two rows
                        // down. r0 and r1 point at channel ch of the left pixel in each row, and
                        // index 4 is the same channel of the right one.
                        const uint8_t* r0 = in->planes[0] + 2 * y * in->linesize[0] + 8 * x + ch;
                        const uint8_t* r1 = r0 + in->linesize[0];
                        const unsigned sum = r0[0] + r0[4] + r1[0] + r1[4];
                        // Adding 1 and not 2 means that only a remainder of three quarters rounds
                        // up: a sum of 46 gives 47 >> 2 = 11, while 47 gives 48 >> 2 = 12. The X
                        // byte of an RGBX8 source holds no alpha, so its average is ignored and
                        // 255 expected.
                        const unsigned want = (src == PixFmt_PackedRGBX8 && ch == 3) ? 255 : (sum + 1) >> 2;
                        ASSERT_EQ(out->planes[0][y * out->linesize[0] + 4 * x + ch], want)
                            << "x " << x << " y " << y << " ch " << ch;
                    }
        }
        // Premultiply of Packed RGBA8.
        {
            ScaleParams p = params(PixFmt_PackedRGBA8, PixFmt_PackedRGBA8, 45, 3, 45, 3);
            p.dst_alpha_mode = AlphaMode_PremultBlack;
            p.use_avx2 = uint8_t(avx2);
            NodePtr node(create_scale_filter(p));
            FramePtr in = make_frame(PixFmt_PackedRGBA8, 45, 3, 4);
            const VideoFrame* out = run(node, in.get());
            for (uint32_t y = 0; y < 3; ++y)
                for (uint32_t x = 0; x < 45; ++x) {
                    const uint8_t* s = in->planes[0] + y * in->linesize[0] + 4 * x;
                    const uint8_t* d = out->planes[0] + y * out->linesize[0] + 4 * x;
                    const unsigned a = s[3];
                    for (int ch = 0; ch < 3; ++ch) {
                        // Divides by 256 instead of 255 and makes up for it in two ways. From
                        // alpha 128 on, 1 is added to the sample, so full alpha keeps it: (200 +
                        // 1) * 255 >> 8 = 200. Below 128 the product is rounded by its bit 7: 102
                        // * 100 = 10200 gives 39 plus 1, so 40, while 101 * 100 = 10100 stays at
                        // 39.
                        const unsigned prod = (s[ch] + (a >> 7)) * a;
                        const unsigned want = (prod >> 8) + ((a < 128 && (prod & 0x80)) ? 1 : 0);
                        ASSERT_EQ(d[ch], want) << "x " << x << " y " << y;
                    }
                    // Alpha itself passes through unchanged; only the three colours are
                    // multiplied.
                    ASSERT_EQ(d[3], a);
                }
        }
        // 8 -> 10-bit planes replicate the high bits.
        {
            ScaleParams p = params(PixFmt_PlanarYUV420, PixFmt_PlanarYUV420_10LE, 33, 5, 33, 5);
            p.use_avx2 = uint8_t(avx2);
            NodePtr node(create_scale_filter(p));
            FramePtr in = make_frame(PixFmt_PlanarYUV420, 33, 5, 8);
            const VideoFrame* out = run(node, in.get());
            for (uint32_t i = 0; i < 3; ++i)
                for (uint32_t y = 0; y < plane_rows(22, i, 5); ++y)
                    for (uint32_t x = 0; x < row_bytes(22, i, 33); ++x) {
                        const unsigned v = in->planes[i][y * in->linesize[i] + x];
                        uint16_t got;
                        std::memcpy(&got, out->planes[i] + y * out->linesize[i] + 2 * x, 2);
                        // The top two bits fill the two new low ones, so the ends of the range
                        // stay the ends: 0 stays 0 and 255 becomes 1020 + 3 = 1023. A value
                        // between, 200, becomes 800 + 3 = 803. A plain shift would stop at 1020.
                        ASSERT_EQ(got, (v << 2) | (v >> 6)) << "plane " << i;
                    }
        }
    }
}

// Plain copies keep every byte, including the last pixel pair of an odd-width
// UYVY row.
TEST(ScaleFilterDirect, CopiesAreExact)
{
    for (uint32_t fmt : {uint32_t(PixFmt_PackedUYVY422), uint32_t(PixFmt_PlanarYUV420), uint32_t(PixFmt_PlanarRGBA16LE),
                         uint32_t(PixFmt_PlanarGrey8)}) {
        SCOPED_TRACE(pix_fmt_name(PixFmt(fmt)));
        // 7x3 is odd both ways, so halved chroma sizes have to round up: 4:2:0 chroma planes are
        // 4x2 here. Rounding down would lose the last column and row, and the comparison with the
        // input would show it.
        ScaleParams p = params(fmt, fmt, 7, 3, 7, 3);
        NodePtr node(create_scale_filter(p));
        FramePtr in = make_frame(fmt, 7, 3, 6, 0);
        EXPECT_TRUE(same_pixels(run(node, in.get()), in.get()));
    }
}

// A target alpha without a source alpha comes out opaque, whichever engine
// and whether the target alpha is packed or planar.
TEST(ScaleFilterAlpha, MissingSourceAlphaBecomesOpaque)
{
    struct Case {
        uint32_t src, dst, sw, sh, dw, dh;
        // Steers the engine: some conversions appear with both values, so that swscale and zimg
        // each have to supply the missing alpha themselves.
        uint8_t allow_swscale;
    } cases[] = {
        {PixFmt_PlanarYUV420, PixFmt_PlanarRGBA8, 32, 16, 32, 16, 1},
        {PixFmt_PlanarYUV420, PixFmt_PlanarRGBA8, 32, 16, 24, 8, 0},
        {PixFmt_PlanarYUV420, PixFmt_PackedRGBA8, 32, 16, 24, 8, 0},
        {PixFmt_PlanarYUV420, PixFmt_PackedRGBA8, 32, 16, 24, 8, 1},
        {PixFmt_PackedRGBX8, PixFmt_PackedRGBA8, 33, 5, 33, 5, 1},
        {PixFmt_PackedRGBX8, PixFmt_PackedRGBA8, 32, 16, 16, 8, 1},
        {PixFmt_PlanarRGB8, PixFmt_PlanarRGBA8, 33, 5, 33, 5, 1},
        {PixFmt_PlanarRGB16LE, PixFmt_PlanarRGBA16LE, 33, 5, 33, 5, 1},
        {PixFmt_PlanarRGB32fLE, PixFmt_PlanarRGBA32fLE, 33, 5, 20, 5, 1},
        {PixFmt_PackedRGBX32fLE, PixFmt_PackedRGBA32fLE, 33, 5, 33, 5, 1},
        {PixFmt_PlanarYUV444_10LE, PixFmt_PlanarYUVA444_10LE, 16, 8, 16, 8, 1},
        {PixFmt_PlanarYUV444_10LE, PixFmt_PlanarYUVA444_10LE, 16, 8, 8, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(pix_fmt_name(PixFmt(c.src))) + " -> " + pix_fmt_name(PixFmt(c.dst)) + " swscale " +
                     std::to_string(c.allow_swscale) + " " + std::to_string(c.dw));
        ScaleParams p = params(c.src, c.dst, c.sw, c.sh, c.dw, c.dh);
        p.allow_swscale = c.allow_swscale;
        p.quality = ScaleQuality_Bilinear;
        NodePtr node(create_scale_filter(p));
        FramePtr in = make_frame(c.src, c.sw, c.sh, 12);
        const VideoFrame* out = run(node, in.get());
        const pixel::PixFmtRow& d = get_pix_descriptor(PixFmt(c.dst));
        for (uint32_t y = 0; y < c.dh; ++y)
            for (uint32_t x = 0; x < c.dw; ++x) {
                // Reduced to 1 for opaque and 0 for anything else, because full alpha is a
                // different number in each sample type. One ASSERT below then serves all formats.
                uint32_t a;
                float af = 0;
                if (d.flags & PixFmtFlag_Planar) {
                    const uint8_t* row = out->planes[3] + y * out->linesize[3];
                    if (d.flags & PixFmtFlag_Float) {
                        std::memcpy(&af, row + 4 * x, 4);
                        // Exact comparison is meant: the alpha is filled in, not computed, so it
                        // has to be 1.0 to the last bit.
                        a = af == 1.0f ? 1 : 0;
                    } else if (d.bytes[3] == 2) {
                        uint16_t v;
                        std::memcpy(&v, row + 2 * x, 2);
                        // The largest value the depth allows, not the word's: 1023 for 10 bits and
                        // 65535 for 16.
                        a = v == (1u << d.bits[3]) - 1 ? 1 : 0;
                    } else {
                        a = row[x] == 255 ? 1 : 0;
                    }
                } else if (d.flags & PixFmtFlag_Float) {
                    // A packed float pixel is four floats, 16 bytes, with alpha in the last one at
                    // offset 12.
                    std::memcpy(&af, out->planes[0] + y * out->linesize[0] + 16 * x + 12, 4);
                    a = af == 1.0f ? 1 : 0;
                } else {
                    // Assumes one byte per channel, which holds for the packed integer target in
                    // the table, RGBA8. A packed 16-bit target would need a branch of its own.
                    a = out->planes[0][y * out->linesize[0] + 4 * x + 3] == 255 ? 1 : 0;
                }
                ASSERT_EQ(a, 1u) << "x " << x << " y " << y << " engine " << context(node).engine;
            }
    }
}

// ---------------------------------------------------------------------------
// Odd sizes and deep formats run through every engine without error (and,
// under the sanitizers, without reading or writing out of bounds).
TEST(ScaleFilterSizes, OddSizesAndDeepFormats)
{
    // Picked for the edges: single pixels, odd sizes at the same size and when halved, rows one
    // pixel longer than 4096, and a target of one row.
    struct Size {
        uint32_t sw, sh, dw, dh;
    } sizes[] = {{127, 71, 127, 71}, {127, 71, 64, 35}, {1, 1, 1, 1}, {1, 1, 3, 2}, {4097, 3, 4097, 3},
                 {4097, 3, 2048, 1}, {2, 2, 1, 1}};
    const uint32_t pairs[][2] = {
        {PixFmt_PackedRGBA8, PixFmt_PackedRGBA8},          {PixFmt_PackedRGBX8, PixFmt_PackedRGBA8},
        {PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA8},       {PixFmt_PackedRGBA8, PixFmt_PackedRGBA16LE},
        {PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA32fLE},  {PixFmt_PackedRGBA32fLE, PixFmt_PlanarRGBA16LE},
        {PixFmt_PlanarRGBA16LE, PixFmt_PlanarRGB32fLE},    {PixFmt_PlanarRGB12LE, PixFmt_PackedRGBX16LE},
        {PixFmt_PlanarGrey32fLE, PixFmt_PackedRGBA8},      {PixFmt_PlanarGrey16LE, PixFmt_PlanarGrey8},
        {PixFmt_PlanarYUV420_10LE, PixFmt_PackedRGBA16LE}, {PixFmt_PlanarYUVA444_12LE, PixFmt_PlanarRGBA16LE},
        {PixFmt_PackedV210, PixFmt_PlanarYUV422_10LE},     {PixFmt_PackedUYVY422, PixFmt_PackedUYVY422},
        {PixFmt_PlanarYUV422_12LE, PixFmt_PackedRGB8},
    };
    for (const Size& s : sizes)
        for (const auto& pr : pairs)
            for (uint8_t allow_swscale : {uint8_t(0), uint8_t(1)}) {
                const pixel::PixFmtRow& ds = get_pix_descriptor(PixFmt(pr[0]));
                const pixel::PixFmtRow& dt = get_pix_descriptor(PixFmt(pr[1]));
                // Subsampling on either side counts, since zimg has to lay out both the source's
                // and the target's chroma.
                const bool subsampled = (ds.flags | dt.flags) & (PixFmtFlag_420 | PixFmtFlag_422);
                // The lowest bit of the combined sizes is set as soon as one of the four is odd:
                // 2x2 to 1x1 counts as odd because of its target.
                const bool odd = (s.sw | s.sh | s.dw | s.dh) & 1;
                const bool resized = s.sw != s.dw || s.sh != s.dh;
                SCOPED_TRACE(std::string(pix_fmt_name(PixFmt(pr[0]))) + " -> " + pix_fmt_name(PixFmt(pr[1])) + " " +
                             std::to_string(s.sw) + "x" + std::to_string(s.sh) + " -> " + std::to_string(s.dw) + "x" +
                             std::to_string(s.dh) + " swscale " + std::to_string(allow_swscale));
                ScaleParams p = params(pr[0], pr[1], s.sw, s.sh, s.dw, s.dh);
                p.allow_swscale = allow_swscale;
                p.quality = ScaleQuality_Bilinear;
                NodePtr node;
                // A refusal is accepted only for subsampled formats with an odd size, and then
                // only when the picture is resized or swscale is not allowed. At the same size
                // with swscale allowed, every pair has to build.
                try {
                    node.reset(create_scale_filter(p));
                } catch (const std::runtime_error& e) {
                    // zimg cannot lay subsampled chroma over odd sizes.
                    EXPECT_TRUE(subsampled && odd && (resized || !allow_swscale)) << e.what();
                    EXPECT_STREQ(e.what(), "Scale filter : Can't build graph");
                    continue;
                }
                FramePtr in = make_frame(pr[0], s.sw, s.sh, 13);
                // Only the absence of an exception is checked here; the pixel values are the
                // business of the tests above.
                EXPECT_NO_THROW(run(node, in.get()));
            }
}

// The node's own pictures are zeroed before its first frame, not when it is
// built: whatever its memory held then, a row the engine never writes (the
// odd last row of an interlaced target) and the row padding read as zero.
TEST(ScaleFilterSizes, RowsTheEngineLeavesAloneAreZero)
{
    // A target of 21 rows splits into two fields of 21 / 2 = 10, so zimg writes rows 0 to 19 and
    // row 20 is left over. 32 pixels of one byte leave any further bytes of a row as padding.
    ScaleParams p = params(PixFmt_PlanarGrey8, PixFmt_PlanarGrey8, 64, 36, 32, 21);
    p.quality = ScaleQuality_Bilinear;
    p.interlaced = 1;
    NodePtr node(create_scale_filter(p));
    ASSERT_EQ(context(node).engine, ScaleEngine_Zimg);
    // The picture exists as soon as the node is built, so the test can fill it before the first
    // frame. Filling it after a run would prove nothing, as the clearing happens before that first
    // frame only.
    VideoFrame* out = node->output;
    ASSERT_GE(out->linesize[0], 32);
    std::memset(out->planes[0], 0xAB, out->alloc_size[0]); // stands for stale memory
    FramePtr in = make_frame(PixFmt_PlanarGrey8, 64, 36, 5);
    // The returned picture must be the one filled above; with another buffer the zeros below would
    // say nothing about the clearing.
    ASSERT_EQ(run(node, in.get()), out);
    // Checks all of row 20, pixels and padding alike. The loop after it checks only the padding of
    // rows 0 to 19, since their first 32 bytes hold scaled pixels.
    for (int64_t x = 0; x < out->linesize[0]; ++x)
        ASSERT_EQ(out->planes[0][20 * out->linesize[0] + x], 0) << "last row, byte " << x;
    for (uint32_t y = 0; y < 20; ++y)
        for (int64_t x = 32; x < out->linesize[0]; ++x)
            ASSERT_EQ(out->planes[0][y * out->linesize[0] + x], 0) << "padding of row " << y;
}

TEST(ScaleFilterFit, KeepsAspectInsideTheBox)
{
    struct Case {
        // The last two numbers are the expected size. One side fills the box and the other is
        // rounded to nearest: 1920x1080 in 1000x1000 gives 1000 * 1080 / 1920 = 562.5, so 563. No
        // side drops below 1: 4000x10 in 100x100 would be 0.25 high and becomes 1. A zero source
        // side gives 1 on that side, and 0x0 gives the box's width by 1.
        uint32_t sw, sh, bw, bh, w, h;
    } cases[] = {
        {1920, 1080, 1000, 1000, 1000, 563}, {1080, 1920, 1920, 1080, 608, 1080}, {1920, 1080, 960, 540, 960, 540},
        {640, 480, 320, 240, 320, 240},      {4000, 10, 100, 100, 100, 1},        {10, 4000, 100, 100, 1, 100},
        {1, 1, 7, 3, 3, 3},                  {3, 1, 2, 2, 2, 1},                  {0, 10, 50, 50, 1, 50},
        {10, 0, 50, 50, 50, 1},              {0, 0, 50, 50, 50, 1},
    };
    for (const auto& c : cases) {
        uint32_t w = 0, h = 0;
        fit_size_keep_aspect(&w, &h, c.sw, c.sh, c.bw, c.bh);
        EXPECT_EQ(w, c.w) << c.sw << "x" << c.sh << " in " << c.bw << "x" << c.bh;
        EXPECT_EQ(h, c.h) << c.sw << "x" << c.sh << " in " << c.bw << "x" << c.bh;
    }
}

TEST(ScaleFilterAlpha, ModeNames)
{
    EXPECT_STREQ(alpha_mode_name(AlphaMode_PremultBlack), "Premult Black");
    EXPECT_STREQ(alpha_mode_name(AlphaMode_Straight), "Straight");
    EXPECT_STREQ(alpha_mode_name(AlphaMode_Unknown), "Unknown");
    // A value outside the named modes gets a text of its own, which differs from that of
    // AlphaMode_Unknown, so a bad number can be told from a mode that is merely not known.
    EXPECT_STREQ(alpha_mode_name(3), "Unknown alpha mode");
}

} // namespace
