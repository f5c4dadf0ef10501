/*
 * Converts video frames between pixel formats and sizes through one filter node. Creation checks
 * the formats and sizes, copies the parameters into a context, lets find_scale_path pick an engine
 * and its kernels, then builds that engine's graphs or contexts and allocates the frames.
 * Processing runs an optional pre-conversion into pre_frame, then the engine, then an optional
 * post-conversion out of post_frame, and finally an optional alpha fill. The context carries the
 * state shared by these steps, so the path search has to come before engine set-up and frame
 * allocation. Large pictures may be split into horizontal bands that run in parallel.
 */
#include "filters/scale_filter.h"

#include "filters/scale_path.h"
#include "media/colour_scaler.h"
#include "media/ffmpeg_planes.h"
#include "platform/cpu_features.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <zimg.h>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// zimg reads its structures according to this version, so the same value goes into the format and
// parameter defaults and into the version field of each image buffer.
constexpr unsigned kZimgApi = ZIMG_MAKE_API_VERSION(2, 4);

// The test compares enumeration order, so where a new PixFmt value is placed decides whether it is
// accepted as a source.
bool is_accepted_source(uint32_t f)
{
    return f <= PixFmt_PackedV210;
}

// Targets are a narrower, gapped set of PixFmt numbers: 17 and 22 pass, while 18 to 21, 25, 26 and
// 31 to 33 are refused. Renumbering PixFmt means revisiting these ranges.
bool is_accepted_target(uint32_t f)
{
    return f <= 17 || (f >= 22 && f <= 24) || (f >= 27 && f <= 30) || f == 34;
}

uint32_t flags_of(uint32_t fmt)
{
    return get_pix_descriptor(static_cast<PixFmt>(fmt)).flags;
}

// A quality outside the enumeration becomes point sampling here, while build_zimg_graphs throws
// for the same value.
int swscale_flags(uint32_t quality)
{
    int f;
    switch (quality) {
    case ScaleQuality_Bilinear: f = SWS_BILINEAR; break;
    case ScaleQuality_Bicubic: f = SWS_BICUBIC; break;
    case ScaleQuality_Lanczos: f = SWS_LANCZOS; break;
    default: f = SWS_POINT; break;
    }
    // The extra flag makes swscale interpolate chroma horizontally at full resolution when it
    // writes RGB, whichever filter was chosen.
    return f | SWS_FULL_CHR_H_INT;
}

// FFmpeg stores planar RGB in G, B, R order, so this case has to be told apart before plane
// pointers are handed to swscale. Both flags are needed: packed RGB has no separate planes to
// order.
bool is_planar_rgb(uint32_t fmt)
{
    const uint32_t f = flags_of(fmt);
    return (f & PixFmtFlag_Planar) && (f & PixFmtFlag_Rgb);
}

void ffmpeg_planes(const VideoFrame* frame, uint32_t fmt, uint8_t* planes[4], int linesizes[4])
{
    ffmpeg_planes_of(frame, is_planar_rgb(fmt), planes, linesizes);
}

// Overwrites only the fields that depend on the pixel format, so zf must already hold zimg's
// defaults. Sample type and depth come from plane 0 and are taken to hold for the whole picture.
// Throws when zimg cannot express the format.
void fill_zimg_format(zimg_image_format& zf, PixFmt fmt, uint32_t alpha_mode)
{
    const pixel::PixFmtRow& d = get_pix_descriptor(fmt);
    switch (d.bytes[0]) {
    case 1: zf.pixel_type = ZIMG_PIXEL_BYTE; break;
    case 2: zf.pixel_type = ZIMG_PIXEL_WORD; break;
    // zimg has no 32-bit integer sample type, so four-byte samples are accepted only when they are
    // float.
    case 4:
        if (d.flags & PixFmtFlag_Float) {
            zf.pixel_type = ZIMG_PIXEL_FLOAT;
            break;
        }
        throw std::runtime_error("Unsupported quantif pixel type z");
    default: throw std::runtime_error("Unsupported quantif pixel type z");
    }
    // Depth counts the significant bits, which can be fewer than the sample's storage: a 10-bit
    // sample still uses the two-byte type chosen above.
    zf.depth = d.bits[0];

    if (d.flags & PixFmtFlag_Grey) {
        zf.color_family = ZIMG_COLOR_GREY;
        zf.matrix_coefficients = ZIMG_MATRIX_BT709;
        zf.transfer_characteristics = ZIMG_TRANSFER_BT470_M;
        zf.color_primaries = ZIMG_PRIMARIES_BT709;
    } else if (d.flags & PixFmtFlag_Rgb) {
        zf.color_family = ZIMG_COLOR_RGB;
        zf.matrix_coefficients = ZIMG_MATRIX_RGB;
        zf.transfer_characteristics = ZIMG_TRANSFER_BT470_M;
        zf.color_primaries = ZIMG_PRIMARIES_BT709;
        // Range is fixed here because make_zimg_format applies the caller's range to YUV only.
        zf.pixel_range = ZIMG_RANGE_FULL;
    } else if (d.flags & PixFmtFlag_Yuv) {
        zf.color_family = ZIMG_COLOR_YUV;
        // zimg wants subsampling as a power of two while the descriptor holds the factor: factor 1
        // becomes 0 and factor 2 becomes 1. Plane 1 is read because it is a chroma plane. A factor
        // of 4 is refused.
        switch (d.hsub[1]) {
        case 1: zf.subsample_w = 0; break;
        case 2: zf.subsample_w = 1; break;
        default: throw std::runtime_error("Unsupported subsampling h");
        }
        switch (d.vsub[1]) {
        case 1: zf.subsample_h = 0; break;
        case 2: zf.subsample_h = 1; break;
        default: throw std::runtime_error("Unsupported subsampling v");
        }
        zf.matrix_coefficients = ZIMG_MATRIX_BT709;
        zf.transfer_characteristics = ZIMG_TRANSFER_BT709;
        zf.color_primaries = ZIMG_PRIMARIES_BT709;
    } else {
        throw std::runtime_error("Scale filter : can't find pix fmt graph conv");
    }

    // Only AlphaMode_PremultBlack is passed on as premultiplied; any other mode counts as
    // straight. Without an alpha channel the field keeps zimg's default.
    if (d.flags & PixFmtFlag_Alpha)
        zf.alpha = alpha_mode == AlphaMode_PremultBlack ? ZIMG_ALPHA_PREMULTIPLIED : ZIMG_ALPHA_STRAIGHT;
}

// The order matters: defaults first, then the values implied by the pixel format, then the
// caller's colours on top. The colour arguments affect YUV only, so they are ignored for RGB and
// grey.
void make_zimg_format(zimg_image_format& zf, uint32_t width, uint32_t height, uint32_t fmt, uint32_t alpha_mode,
                      uint32_t full_range, uint32_t chroma_location, uint32_t color_matrix)
{
    zimg_image_format_default(&zf, kZimgApi);
    zf.width = width;
    zf.height = height;
    fill_zimg_format(zf, static_cast<PixFmt>(fmt), alpha_mode);
    if (zf.color_family == ZIMG_COLOR_YUV) {
        // Only the value 1 selects full range; anything else, an unknown range included, is
        // treated as limited.
        zf.pixel_range = full_range == 1 ? ZIMG_RANGE_FULL : ZIMG_RANGE_LIMITED;
        // zimg numbers its chroma locations as ScaleChroma does.
        zf.chroma_location = static_cast<zimg_chroma_location_e>(pixel::chroma_siting_of(chroma_location));
        // A BT.601 picture also takes BT.601's primaries; BT.2020 keeps its
        // primaries as they are, as every other conversion does.
        switch (matrix_converted_as(color_matrix)) {
        case ScaleMatrix_Bt601:
            zf.matrix_coefficients = ZIMG_MATRIX_ST170_M;
            zf.transfer_characteristics = ZIMG_TRANSFER_BT709;
            zf.color_primaries = ZIMG_PRIMARIES_BT470_BG;
            break;
        case ScaleMatrix_Bt2020: zf.matrix_coefficients = ZIMG_MATRIX_BT2020_NCL; break;
        // Any other matrix keeps the BT.709 values that fill_zimg_format has just set.
        default: break;
        }
    }
}

// Exception messages for the three ways build_one_graph can fail, so that an error tells the first
// graph from the interlaced second one.
struct ZimgTexts {
    const char* build;
    const char* tmp_size;
    const char* tmp_alloc;
};

// Stores the graph and its scratch buffer in the context before testing them, so
// free_scale_context can find whatever exists when a later step throws.
void build_one_graph(ScaleFilterContext& c, int index, const zimg_image_format& src, const zimg_image_format& dst,
                     const zimg_graph_builder_params& params, const ZimgTexts& texts)
{
    c.zimg_graph[index] = zimg_filter_graph_build(&src, &dst, &params);
    if (!c.zimg_graph[index]) {
        char text[1024];
        const int code = zimg_get_last_error(text, sizeof(text));
        platform::log_debug("ZIMG error : %d ; %s\n", code, text);
        throw std::runtime_error(texts.build);
    }
    size_t tmp = 0;
    const int err = zimg_filter_graph_get_tmp_size(c.zimg_graph[index], &tmp);
    if (err != 0) {
        platform::log_error("Error val : %d\n", err);
        throw std::runtime_error(texts.tmp_size);
    }
    // A graph may need no scratch memory at all. Asking for 64 bytes instead of 0 leaves a null
    // result with one meaning, a failed allocation.
    c.zimg_tmp[index] = platform::aligned_alloc64(tmp ? tmp : 64);
    if (!c.zimg_tmp[index])
        throw std::runtime_error(texts.tmp_alloc);
}

// Builds one graph for a progressive picture, or one per field for an interlaced one. The
// intermediate formats must already be set, since the graph converts between those and not between
// the node's outer formats.
void build_zimg_graphs(ScaleFilterContext& c)
{
    c.inter_src_plane_count = get_pix_descriptor(static_cast<PixFmt>(c.inter_src_pix_fmt)).planes;
    c.inter_dst_plane_count = get_pix_descriptor(static_cast<PixFmt>(c.inter_dst_pix_fmt)).planes;
    // Each field holds half the rows: 1080 gives 540. An odd height rounds down, so 1081 also
    // gives 540 and the last row belongs to neither field.
    const uint32_t sh = c.is_interlaced ? c.src_height / 2 : c.src_height;
    const uint32_t dh = c.is_interlaced ? c.dst_height / 2 : c.dst_height;

    zimg_image_format src[2], dst[2];
    const int pairs = c.is_interlaced ? 2 : 1;
    for (int i = 0; i < pairs; ++i) {
        make_zimg_format(src[i], c.src_width, sh, c.inter_src_pix_fmt, c.src_alpha_mode, c.src_full_range,
                         c.src_chroma_location, c.src_color_matrix);
        make_zimg_format(dst[i], c.dst_width, dh, c.inter_dst_pix_fmt, c.dst_alpha_mode, c.dst_full_range,
                         c.dst_chroma_location, c.dst_color_matrix);
    }
    if (c.is_interlaced) {
        // Index 0 is the field on even rows and index 1 the one on odd rows, matching the pointers
        // set up in process_zimg. The parity tells zimg how the two fields sit vertically against
        // each other.
        const zimg_field_parity_e first = c.interlaced == 1 ? ZIMG_FIELD_TOP : ZIMG_FIELD_BOTTOM;
        const zimg_field_parity_e second = c.interlaced == 1 ? ZIMG_FIELD_BOTTOM : ZIMG_FIELD_TOP;
        src[0].field_parity = dst[0].field_parity = first;
        src[1].field_parity = dst[1].field_parity = second;
    }

    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, kZimgApi);
    switch (c.quality) {
    case ScaleQuality_Point: params.resample_filter = ZIMG_RESIZE_POINT; break;
    case ScaleQuality_Bilinear: params.resample_filter = ZIMG_RESIZE_BILINEAR; break;
    case ScaleQuality_Bicubic: params.resample_filter = ZIMG_RESIZE_BICUBIC; break;
    case ScaleQuality_Lanczos: params.resample_filter = ZIMG_RESIZE_LANCZOS; break;
    default: throw std::runtime_error("Scale filter : scale quality unknown");
    }
    // Chroma has its own filter setting in zimg; without this line it would keep the default
    // instead of following the requested quality.
    params.resample_filter_uv = params.resample_filter;
    params.dither_type = ZIMG_DITHER_NONE;
    // Keeps zimg on its plain C code; the node's avx2 flag has no influence on the graphs.
    params.cpu_type = ZIMG_CPU_NONE;

    build_one_graph(c, 0, src[0], dst[0], params,
                    {"Scale filter : Can't build graph", "Scale filter : can't get tmp data graph",
                     "Scale filter : can't allocate tmp data graph"});
    if (c.is_interlaced)
        build_one_graph(c, 1, src[1], dst[1], params,
                        {"Scale filter : Can't build graph interlace", "Scale filter : can't get tmp data graph interlace",
                         "Scale filter : can't allocate tmp data graph interlace"});
}

// The heights are arguments rather than read from the context, so one function serves both the
// whole picture and a single band. The result can be null, which process_swscale checks.
SwsContext* make_sws_context(const ScaleFilterContext& c, uint32_t src_height, uint32_t dst_height)
{
    // Reduces the range to full or limited, so an unknown range reaches the scaler as limited, the
    // same rule make_zimg_format follows.
    const auto colours = [](uint32_t full_range, uint32_t chroma, uint32_t matrix) {
        return ScaleColours{full_range == 1 ? uint32_t(ScaleRange_Full) : uint32_t(ScaleRange_Limited), chroma, matrix};
    };
    return make_colour_scaler(
        ScalerSide{int(c.src_width), int(src_height), pix_fmt_to_av_pix_fmt(static_cast<PixFmt>(c.inter_src_pix_fmt)),
            colours(c.src_full_range, c.src_chroma_location, c.src_color_matrix)},
        ScalerSide{int(c.dst_width), int(dst_height), pix_fmt_to_av_pix_fmt(static_cast<PixFmt>(c.inter_dst_pix_fmt)),
            colours(c.dst_full_range, c.dst_chroma_location, c.dst_color_matrix)},
        swscale_flags(c.quality));
}

// Pictures of fewer than twice this many rows, that is under 32, are not split.
constexpr uint32_t kMinSwsBandRows = 16;

// swscale gives every row the same result whichever rows a context is made
// for when nothing is resized vertically and no plane is subsampled
// vertically (4:2:0 chroma is interpolated across rows). Bands start on
// multiples of 8 rows, where swscale's ordered dither patterns restart.
uint32_t sws_band_rows_for(const ScaleFilterContext& c)
{
    // Returning 0 means one context for the whole picture. The height limit also guarantees at
    // least two bands in the division below.
    if (c.src_height != c.dst_height || c.is_interlaced || c.src_height < 2 * kMinSwsBandRows)
        return 0;
    // Both intermediate formats are checked, because subsampled chroma on either side would make
    // rows near a band edge depend on the neighbouring band.
    for (uint32_t fmt : {c.inter_src_pix_fmt, c.inter_dst_pix_fmt}) {
        const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(fmt));
        for (uint32_t i = 0; i < d.planes && i < 4; ++i)
            if (d.vsub[i] > 1)
                return 0;
    }
    uint32_t bands = c.src_height / kMinSwsBandRows;
    if (bands > kMaxSwsBands)
        bands = kMaxSwsBands;
    // Divides rounding up, then rounds up to a multiple of 8. For 1080 rows, 67 possible bands are
    // cut to 8, giving 135 rows, then 136. Rounding up can only lower the number of bands, so it
    // stays within the sws_bands array.
    return ((c.src_height + bands - 1) / bands + 7) / 8 * 8;
}

// Fills either sws alone or the band contexts. The single-context path does not write
// sws_band_count, so it relies on that field already being zero.
void setup_swscale(ScaleFilterContext& c)
{
    const uint32_t band_rows = sws_band_rows_for(c);
    if (band_rows == 0) {
        // A context swscale cannot make is reported when the first frame comes.
        c.sws = make_sws_context(c, c.src_height, c.dst_height);
        return;
    }
    c.sws_band_rows = band_rows;
    c.sws_band_count = (c.src_height + band_rows - 1) / band_rows;
    // The contexts are independent; making them side by side keeps the set-up
    // of a render's frame slots short.
    platform::parallel_for(c.sws_band_count, [&c](uint32_t b) {
        // The last band takes what is left: with 1080 rows in bands of 136, the eighth starts at
        // row 952 and has 128 rows. Source and target heights are equal here, hence the same count
        // twice.
        const uint32_t rows = std::min(c.sws_band_rows, c.src_height - b * c.sws_band_rows);
        c.sws_bands[b] = make_sws_context(c, rows, rows);
    });
    // An alias, not a second owner: free_scale_context releases band contexts through sws_bands
    // and must not free this pointer as well.
    c.sws = c.sws_bands[0];
}

// Planes without a pointer or with a recorded size of zero are skipped, so an intermediate frame
// that the chosen path does not use costs nothing.
void clear_frame_planes(VideoFrame* f)
{
    for (uint32_t i = 0; i < 4; ++i)
        if (f->planes[i] && f->alloc_size[i])
            std::memset(f->planes[i], 0, f->alloc_size[i]);
}

// Zeroes the bytes of each row past the picture's own (the line size's
// padding), leaving the picture alone. Only for a frame whose every picture
// byte is written each time; false when the format's rows are not plain
// pixel runs, and nothing was cleared.
bool clear_row_padding(VideoFrame* f)
{
    const PixFmt fmt = static_cast<PixFmt>(f->pix_fmt);
    // A row of these formats is not simply width times bytes per sample, so the picture's end
    // cannot be computed as below.
    if (fmt == PixFmt_PackedUYVY422 || fmt == PixFmt_PackedUYVYA422 || fmt == PixFmt_PackedV210)
        return false;
    const pixel::PixFmtRow& d = get_pix_descriptor(fmt);
    for (uint32_t i = 0; i < d.planes && i < 4; ++i) {
        if (!f->planes[i] || f->linesize[i] <= 0)
            return false;
    }
    for (uint32_t i = 0; i < d.planes && i < 4; ++i) {
        // A factor of 0 or 1 both mean no subsampling; this also keeps the divisions below from
        // dividing by zero.
        const uint64_t hs = d.hsub[i] > 1 ? d.hsub[i] : 1;
        const uint64_t vs = d.vsub[i] > 1 ? d.vsub[i] : 1;
        // Rounds up so a partly covered chroma sample counts as picture. At width 1921, factor 2
        // and one byte per sample, a row holds 961 bytes; with a line size of 1024 the last 63 are
        // cleared.
        const uint64_t picture = (uint64_t(f->width) + hs - 1) / hs * d.bytes[i];
        const uint64_t line = static_cast<uint64_t>(f->linesize[i]);
        const uint64_t rows = (uint64_t(f->height) + vs - 1) / vs;
        // Guards the writes below against a layout larger than the allocation. The caller then
        // zeroes the planes in full.
        if (rows * line > f->alloc_size[i])
            return false;
        // No padding in this plane; going on would also let the unsigned subtraction wrap round.
        if (picture >= line)
            continue;
        for (uint64_t r = 0; r < rows; ++r)
            std::memset(f->planes[i] + r * line + picture, 0, size_t(line - picture));
    }
    return true;
}

// Swscale or the YUV row kernels writing straight into the output fill
// every picture byte of every plane, each frame.
bool engine_writes_whole_output(const ScaleFilterContext& c)
{
    // With a post-conversion the engine writes post_frame, and nothing here establishes that the
    // kernel covers the whole output.
    if (c.post_kernel)
        return false;
    if (c.engine == ScaleEngine_Swscale)
        return c.inter_dst_pix_fmt == c.dst_pix_fmt;
    // Plane kernels do not qualify, because a plane without a kernel is skipped and would keep its
    // old contents.
    return c.engine == ScaleEngine_Direct && c.yuv_kernel;
}

// Rows the engine may leave alone (the odd last row of an interlaced target,
// row padding) never show stale memory. The node's frames are zeroed once,
// by the thread that processes its first frame: a render builds one node per
// frame slot before any frame runs, and zeroing (and first touching) every
// slot's pictures there would keep all processors but one waiting. An output
// that the engine fills whole only has its row padding zeroed: its pages are
// then first touched by the parallel conversion itself.
void clear_planes_once(ScaleFilterContext& c)
{
    // The flag belongs to the node and is read without a lock, so calls for one node must not
    // overlap.
    if (c.planes_cleared)
        return;
    clear_frame_planes(&c.pre_frame);
    clear_frame_planes(&c.post_frame);
    // The order of the two tests matters: padding alone is cleared only when the engine fills the
    // picture, and a false result falls back to zeroing whole planes.
    if (!engine_writes_whole_output(c) || !clear_row_padding(c.out_frame))
        clear_frame_planes(c.out_frame);
    c.planes_cleared = 1;
}

// Plane pointers and line sizes of a frame, as the kernels take them.
struct KernelPlanes {
    uint8_t* planes[4];
    int64_t linesizes[4];
};

// Copies pointers and widens line sizes to 64 bits. The frame keeps ownership, so the result is
// usable only while its buffers live.
KernelPlanes kernel_planes(const VideoFrame* f)
{
    KernelPlanes k{};
    for (int i = 0; i < 4; ++i) {
        k.planes[i] = f->planes[i];
        k.linesizes[i] = f->linesize[i];
    }
    return k;
}

// The size comes from the source frame: the input's for a pre-conversion, and the target's for a
// post-conversion, where post_frame already has the output size. The destination needs room for
// that size.
void run_kernel(pixel::PixelConvertKernel kernel, VideoFrame* dst, const VideoFrame* src)
{
    const KernelPlanes d = kernel_planes(dst);
    const KernelPlanes s = kernel_planes(src);
    kernel(d.planes, s.planes, d.linesizes, s.linesizes, src->width, src->height, nullptr);
}

// Rows of a picture converted side by side, in bands of at least this many
// rows (one band for a small picture).
constexpr uint32_t kMinYuvBandRows = 32;

// Splits the picture into bands when it is tall enough. The plane pointers are not moved per band
// as they are for swscale; the kernel gets the full height and the range of rows to convert.
void run_yuv_kernel(const ScaleFilterContext& c, VideoFrame* dst, const VideoFrame* src)
{
    const KernelPlanes d = kernel_planes(dst);
    const KernelPlanes s = kernel_planes(src);
    const uint32_t height = src->height;
    // 1080 rows allow 33 bands and are capped at 8, while 63 rows give 1 and under 32 give 0; both
    // of the latter take the single call below.
    const uint32_t bands = std::min(kMaxSwsBands, height / kMinYuvBandRows);
    if (bands <= 1) {
        c.yuv_kernel(d.planes, s.planes, d.linesizes, s.linesizes, src->width, height, 0, height, c.yuv_setup);
        return;
    }
    platform::parallel_for(bands, [&](uint32_t b) {
        // Multiplying before dividing spreads the remainder, and the end of one band is the start
        // of the next, so no row is missed or done twice. For 1080 rows in 8 bands, band 1 covers
        // rows 135 to 269. The 64-bit product cannot overflow.
        const uint32_t first = static_cast<uint32_t>(uint64_t(height) * b / bands);
        const uint32_t end = static_cast<uint32_t>(uint64_t(height) * (b + 1) / bands);
        c.yuv_kernel(d.planes, s.planes, d.linesizes, s.linesizes, src->width, height, first, end, c.yuv_setup);
    });
}

// Runs the enabled stages in order, with current naming the latest result. A stage writes to
// out_frame when nothing follows it and to an intermediate frame otherwise, which avoids a final
// copy. The input frame is only read.
void process_direct(ScaleFilterContext& c, const VideoFrame* input)
{
    const VideoFrame* current = input;
    if (c.pre_kernel) {
        VideoFrame* target = (c.post_kernel || c.plane_mode || c.yuv_kernel) ? &c.pre_frame : c.out_frame;
        run_kernel(c.pre_kernel, target, current);
        current = target;
    }
    if (c.yuv_kernel) {
        VideoFrame* target = c.post_kernel ? &c.post_frame : c.out_frame;
        run_yuv_kernel(c, target, current);
        current = target;
    }
    if (c.plane_mode) {
        // This is the same choice of target as in the YUV stage. With both stages enabled this one
        // would read and write the same frame, so a path needs to enable one or the other.
        VideoFrame* target = c.post_kernel ? &c.post_frame : c.out_frame;
        for (int i = 0; i < 4; ++i) {
            const ScalePlaneKernel& p = c.plane_kernels[i];
            // Slots left empty belong to planes with no work, such as those the format does not
            // have.
            if (p.row_length == 0 || p.row_count == 0 || !p.kernel)
                continue;
            p.kernel(target->planes[i], current->planes[i], target->linesize[i], current->linesize[i], p.row_length,
                     p.row_count);
        }
        current = target;
    }
    // If no earlier stage ran, current is still the input and this kernel does the whole
    // conversion.
    if (c.post_kernel)
        run_kernel(c.post_kernel, c.out_frame, current);
}

// Pre-conversion, swscale and post-conversion in turn. The input's size and format were already
// checked by process_scale_filter, which the row arithmetic here depends on.
void process_swscale(ScaleFilterContext& c, const VideoFrame* input)
{
    if (!c.sws)
        throw std::runtime_error("Invalid scaling ctx");
    // sws only stands for band 0, so the others are tested too. Doing it before the parallel loop
    // means no worker meets a null context or has to throw.
    for (uint32_t b = 0; b < c.sws_band_count; ++b)
        if (!c.sws_bands[b])
            throw std::runtime_error("Invalid scaling ctx");
    const VideoFrame* source = input;
    if (c.pre_kernel) {
        run_kernel(c.pre_kernel, &c.pre_frame, input);
        source = &c.pre_frame;
    }
    VideoFrame* target = c.post_kernel ? &c.post_frame : c.out_frame;
    uint8_t* sp[4];
    int sl[4];
    uint8_t* dp[4];
    int dl[4];
    ffmpeg_planes(source, c.inter_src_pix_fmt, sp, sl);
    ffmpeg_planes(target, c.inter_dst_pix_fmt, dp, dl);
    // Zero bands means sws was made for the full height and takes the picture in one slice.
    if (c.sws_band_count == 0) {
        sws_scale(c.sws, sp, sl, 0, static_cast<int>(input->height), dp, dl);
    } else {
        // No plane is subsampled vertically: row y of every plane starts y
        // line sizes in.
        platform::parallel_for(c.sws_band_count, [&](uint32_t b) {
            // Must match the split used in setup_swscale, as each context was made for exactly
            // this number of rows. With bands of 136 rows, band 2 starts at row 272.
            const uint32_t y = b * c.sws_band_rows;
            const uint32_t rows = std::min(c.sws_band_rows, c.src_height - y);
            const uint8_t* bs[4] = {};
            uint8_t* bd[4] = {};
            for (int k = 0; k < 4; ++k) {
                // Absent planes stay null; adding an offset would turn them into invalid pointers
                // that look usable. The wide cast keeps row times line size from overflowing 32
                // bits.
                bs[k] = sp[k] ? sp[k] + static_cast<ptrdiff_t>(y) * sl[k] : nullptr;
                bd[k] = dp[k] ? dp[k] + static_cast<ptrdiff_t>(y) * dl[k] : nullptr;
            }
            // The slice starts at row 0 because the pointers are already moved and the context
            // sees its band as a complete picture.
            sws_scale(c.sws_bands[b], bs, sl, 0, static_cast<int>(rows), bd, dl);
        });
    }
    if (c.post_kernel)
        run_kernel(c.post_kernel, c.out_frame, &c.post_frame);
}

// Runs the graphs from build_zimg_graphs over one frame. Interlaced fields are not copied apart:
// they are addressed in place by doubling the stride.
void process_zimg(ScaleFilterContext& c, const VideoFrame* input)
{
    const VideoFrame* source = input;
    if (c.pre_kernel) {
        run_kernel(c.pre_kernel, &c.pre_frame, input);
        source = &c.pre_frame;
    }
    VideoFrame* target = c.post_kernel ? &c.post_frame : c.out_frame;
    const ptrdiff_t step = c.is_interlaced ? 2 : 1;

    zimg_image_buffer_const src[2];
    zimg_image_buffer dst[2];
    std::memset(src, 0, sizeof(src));
    std::memset(dst, 0, sizeof(dst));
    for (int f = 0; f < 2; ++f) {
        src[f].version = kZimgApi;
        dst[f].version = kZimgApi;
    }
    // Plane counts are those of the intermediate formats, because the graph sees pre_frame and
    // post_frame whenever those conversions exist.
    for (uint32_t i = 0; i < c.inter_src_plane_count && i < 4; ++i) {
        if (!source->planes[i]) {
            platform::log_warning("WARNING : Null src plane : %u\n", i);
            throw std::runtime_error("Invalid plane src scaling");
        }
        const ptrdiff_t ls = static_cast<ptrdiff_t>(source->linesize[i]);
        // ZIMG_BUFFER_MAX tells zimg that the buffer holds the whole image rather than a ring of
        // recent lines.
        src[0].plane[i] = {source->planes[i], ls * step, ZIMG_BUFFER_MAX};
        // The second field starts one row down: with a line size of 1920, field 0 starts at byte 0
        // and field 1 at byte 1920, both stepping 3840. The entry is filled for progressive frames
        // too but only used for interlaced ones.
        src[1].plane[i] = {source->planes[i] + ls, ls * step, ZIMG_BUFFER_MAX};
    }
    for (uint32_t i = 0; i < c.inter_dst_plane_count && i < 4; ++i) {
        if (!target->planes[i]) {
            platform::log_warning("WARNING : Null dst plane : %u\n", i);
            throw std::runtime_error("Invalid plane dst scaling");
        }
        const ptrdiff_t ls = static_cast<ptrdiff_t>(target->linesize[i]);
        dst[0].plane[i] = {target->planes[i], ls * step, ZIMG_BUFFER_MAX};
        dst[1].plane[i] = {target->planes[i] + ls, ls * step, ZIMG_BUFFER_MAX};
    }
    // The null arguments are zimg's optional unpack and pack callbacks with their user data; the
    // planes are already in a layout zimg reads directly.
    int err = zimg_filter_graph_process(c.zimg_graph[0], &src[0], &dst[0], c.zimg_tmp[0], nullptr, nullptr, nullptr,
                                        nullptr);
    if (err != 0) {
        platform::log_error("Error val : %d\n", err);
        throw std::runtime_error("Scale processing error");
    }
    // The second graph fills the odd rows of the same target, so the post-conversion below has to
    // wait for both fields.
    if (c.is_interlaced) {
        err = zimg_filter_graph_process(c.zimg_graph[1], &src[1], &dst[1], c.zimg_tmp[1], nullptr, nullptr, nullptr,
                                        nullptr);
        if (err != 0) {
            platform::log_error("Error val : %d\n", err);
            throw std::runtime_error("Scale interlace processing error");
        }
    }
    if (c.post_kernel)
        run_kernel(c.post_kernel, c.out_frame, &c.post_frame);
}

} // namespace

// Applies the full width to each plane and ignores subsampling, so the answer errs towards
// refusing. create_scale_filter uses it to rule swscale out, as swscale takes int line sizes.
bool pix_fmt_width_fits_int(PixFmt fmt, uint32_t width)
{
    const pixel::PixFmtRow& d = get_pix_descriptor(fmt);
    // Widened first so that rounding cannot wrap: 1921 becomes 1984. At 4 bytes per pixel the
    // widest picture that passes is 536870848 pixels.
    const uint64_t rounded = (static_cast<uint64_t>(width) + 63) / 64 * 64;
    for (int i = 0; i < 4; ++i)
        if (rounded * d.bytes[i] >= 0x7FFFFFFFull)
            return false;
    return true;
}

bool scale_avx2_enabled(uint8_t use_avx2, const platform::CpuFeatures& features)
{
    // The platform layer reports AVX2 only with OSXSAVE, AVX, both XCR0 state
    // bits (SSE and AVX), leaf 7 and the AVX2 bit.
    return use_avx2 == 1 && features.os_avx_state && features.avx && features.avx2;
}

// Releases the context and what it owns, including one whose set-up stopped halfway, provided
// unset handles are null. The node's output frame goes too, so it must not be used afterwards.
void free_scale_context(ScaleFilterContext* c)
{
    if (!c)
        return;
    video_frame_free_planes(&c->pre_frame);
    video_frame_free_planes(&c->post_frame);
    video_frame_free(&c->out_frame);
    for (int i = 0; i < 2; ++i) {
        if (c->zimg_graph[i])
            zimg_filter_graph_free(c->zimg_graph[i]);
        c->zimg_graph[i] = nullptr;
        platform::aligned_free64(c->zimg_tmp[i]);
        c->zimg_tmp[i] = nullptr;
    }
    // With bands, sws is band 0's context and is freed in the loop below; freeing it here as well
    // would release it twice.
    if (c->sws_band_count == 0 && c->sws)
        sws_freeContext(c->sws);
    // Some entries can be null when a context could not be made, which sws_freeContext accepts.
    for (uint32_t b = 0; b < c->sws_band_count && b < kMaxSwsBands; ++b) {
        sws_freeContext(c->sws_bands[b]);
        c->sws_bands[b] = nullptr;
    }
    c->sws = nullptr;
    delete c;
}

void close_scale_filter(FilterNode* node)
{
    close_node_context<ScaleFilterContext, free_scale_context>(node);
}

// Keeps colour handling the same for callers that only know two pictures and the source's colours.
// It checks nothing; unsupported formats and zero sizes are caught by create_scale_filter.
ScaleParams scale_params_for(const ScalePicture& from, const ScaleColours& colours, const ScalePicture& to,
    uint32_t quality)
{
    const auto is_yuv = [](uint32_t fmt) {
        // The bound is tested first because the descriptor lookup is meant for real formats only.
        return fmt < PixFmt_Undefined && (get_pix_descriptor(static_cast<PixFmt>(fmt)).flags & PixFmtFlag_Yuv) != 0;
    };
    // A matrix tag on an RGB or grey source is dropped, so it cannot leak into a YUV target
    // through dst_color_matrix below.
    const uint32_t matrix = is_yuv(from.pix_fmt) ? matrix_converted_as(colours.matrix) : uint32_t(ScaleMatrix_Bt709);
    const bool yuv_target = is_yuv(to.pix_fmt);
    ScaleParams p{};
    p.src_pix_fmt = from.pix_fmt;
    p.src_full_range = colours.range;
    p.src_chroma_location = colours.chroma;
    p.src_color_matrix = matrix;
    p.src_alpha_mode = from.alpha_mode;
    p.src_width = from.width;
    p.src_height = from.height;
    p.dst_pix_fmt = to.pix_fmt;
    p.dst_full_range = yuv_target ? colours.range : ScaleRange_Unknown;
    p.dst_chroma_location = yuv_target ? colours.chroma : ScaleChroma_Unknown;
    p.dst_color_matrix = yuv_target ? matrix : ScaleMatrix_Bt709;
    p.dst_alpha_mode = to.alpha_mode;
    p.dst_width = to.width;
    p.dst_height = to.height;
    p.quality = quality;
    p.interlaced = 0;
    p.no_direct_path = 0;
    p.allow_swscale = 1;
    // This is only a request; scale_avx2_enabled still decides from the processor's features.
    p.use_avx2 = 1;
    return p;
}

// Refuses bad parameters before anything is allocated, then hands the set-up to
// create_filter_node. Formats are checked first because later descriptor lookups index by them.
FilterNode* create_scale_filter(const ScaleParams& p)
{
    if (!is_accepted_source(p.src_pix_fmt)) {
        // Two formats skip the warning and get only the debug line, but they are refused like the
        // others.
        if (p.src_pix_fmt != PixFmt_PackedUYVYA422 && p.src_pix_fmt != PixFmt_Undefined)
            platform::log_warning("Warning : Unsupported pix fmt for scaling : %u\n", p.src_pix_fmt);
        platform::log_debug("Unsupported input fmt : %s\n", pix_fmt_name(static_cast<PixFmt>(p.src_pix_fmt)));
        throw std::runtime_error("Unsupported input pix fmt\n");
    }
    if (!is_accepted_target(p.dst_pix_fmt)) {
        platform::log_debug("Unsupported output fmt : %s\n", pix_fmt_name(static_cast<PixFmt>(p.dst_pix_fmt)));
        throw std::runtime_error("Unsupported output pix fmt");
    }
    if (p.src_width == 0 || p.src_height == 0 || p.dst_width == 0 || p.dst_height == 0) {
        platform::log_debug("Invalid scaling dim src : %u x %u ; Dst : %u x %u\n", p.src_width, p.src_height, p.dst_width,
                    p.dst_height);
        throw std::runtime_error("Invalid dimensions (zero)");
    }

    // Order matters: plain fields first, then the limits on AVX2 and swscale, the path search, the
    // engine, and the frames last. planes_cleared is not assigned here, so the context has to
    // start zeroed. The lambda holds p by reference and must run before this function returns.
    auto setup = [&](ScaleFilterContext* c) -> VideoFrame* {
        video_frame_init(&c->pre_frame);
        video_frame_init(&c->post_frame);
        c->inter_src_pix_fmt = PixFmt_Undefined;
        c->inter_dst_pix_fmt = PixFmt_Undefined;
        c->engine = ScaleEngine_None;
        c->alpha_op = AlphaOp_Unset;
        c->src_width = p.src_width;
        c->src_height = p.src_height;
        c->dst_width = p.dst_width;
        c->dst_height = p.dst_height;
        c->src_pix_fmt = p.src_pix_fmt;
        c->src_full_range = p.src_full_range;
        c->src_chroma_location = p.src_chroma_location;
        c->src_color_matrix = p.src_color_matrix;
        c->src_alpha_mode = p.src_alpha_mode;
        c->dst_pix_fmt = p.dst_pix_fmt;
        c->dst_full_range = p.dst_full_range;
        c->dst_chroma_location = p.dst_chroma_location;
        c->dst_color_matrix = p.dst_color_matrix;
        c->dst_alpha_mode = p.dst_alpha_mode;
        c->quality = p.quality;
        c->interlaced = p.interlaced;
        c->is_interlaced = p.interlaced != 0 ? 1 : 0;

        // Has to be settled before the path search, which chooses the kernels.
        c->avx2 = scale_avx2_enabled(p.use_avx2, platform::cpu_features()) ? 1 : 0;

        c->allow_swscale = p.allow_swscale;
        // Takes back the caller's permission where swscale is not to be used: a row too wide for
        // an int line size, float on both sides, or interlaced frames. Only the context's copy
        // changes; p keeps the original request.
        if (c->allow_swscale == 1) {
            if (!pix_fmt_width_fits_int(static_cast<PixFmt>(p.src_pix_fmt), p.src_width) ||
                !pix_fmt_width_fits_int(static_cast<PixFmt>(p.dst_pix_fmt), p.dst_width)) {
                platform::log_debug("Pix fmt width doesn't fit INT\n");
                c->allow_swscale = 0;
            } else if ((flags_of(p.src_pix_fmt) & PixFmtFlag_Float) && (flags_of(p.dst_pix_fmt) & PixFmtFlag_Float)) {
                c->allow_swscale = 0;
            } else if (p.interlaced != 0) {
                c->allow_swscale = 0;
            }
        }

        // The steps below read the engine, the kernels and the intermediate formats that this call
        // leaves in the context.
        find_scale_path(*c, p);

        if (c->engine == ScaleEngine_Swscale)
            setup_swscale(*c);
        else if (c->engine == ScaleEngine_Zimg)
            build_zimg_graphs(*c);

        // Allocated only when a pre-conversion has an intermediate format to produce. It has the
        // source's size, whereas post_frame has the target's, because resizing happens between the
        // two.
        if (c->pre_kernel && c->inter_src_pix_fmt != PixFmt_Undefined)
            video_frame_alloc_planes(&c->pre_frame, c->src_width, c->src_height,
                                     static_cast<PixFmt>(c->inter_src_pix_fmt), 1);
        if (c->post_kernel)
            video_frame_alloc_planes(&c->post_frame, c->dst_width, c->dst_height,
                                     static_cast<PixFmt>(c->inter_dst_pix_fmt), 1);
        c->out_frame = video_frame_alloc();
        video_frame_alloc_planes(c->out_frame, c->dst_width, c->dst_height, static_cast<PixFmt>(c->dst_pix_fmt), 1);
        // The node publishes this frame, but the context still owns it and free_scale_context
        // releases it.
        return c->out_frame;
    };
    return create_filter_node<ScaleFilterContext>(FilterKind_Scale, process_scale_filter, close_scale_filter, setup);
}

// Converts the node's current input into its one output frame, overwriting the previous result.
// Failures are thrown, and the output may then be partly written.
void process_scale_filter(FilterNode* node)
{
    auto& c = *node_context<ScaleFilterContext>(node);
    const VideoFrame* in = node_input(node);

    clear_planes_once(c);
    c.out_frame->frame_number = in->frame_number;
    // The size must match exactly, as contexts, graphs and row counts were fixed at creation. A
    // change of resolution needs a new node.
    if (in->width != c.src_width || in->height != c.src_height) {
        platform::log_error("ERROR input frame doesn't match expected resolution (found : %u x%u), expected : (%ux%u)\n",
                    in->width, in->height, c.src_width, c.src_height);
        throw std::runtime_error("Invalid input scaling resolution");
    }
    // The engine and its buffers are laid out for the configured format; a
    // frame of another layout would be read out of bounds.
    if (in->pix_fmt != c.src_pix_fmt) {
        platform::log_error("ERROR input frame scale pix fmt (%s) not in expected fmt : %s\n",
                    pix_fmt_name(static_cast<PixFmt>(in->pix_fmt)), pix_fmt_name(static_cast<PixFmt>(c.src_pix_fmt)));
        throw std::runtime_error("Invalid input scaling pix fmt");
    }
    // Checked here once for all engines, since the direct kernels receive the pointers without a
    // further test.
    const uint32_t src_planes = get_pix_descriptor(static_cast<PixFmt>(c.src_pix_fmt)).planes;
    for (uint32_t i = 0; i < src_planes && i < 4; ++i) {
        if (!in->planes[i]) {
            platform::log_warning("WARNING : Null src plane : %u\n", i);
            throw std::runtime_error("Invalid plane src scaling");
        }
    }

    switch (c.engine) {
    case ScaleEngine_Direct: process_direct(c, in); break;
    case ScaleEngine_Swscale: process_swscale(c, in); break;
    case ScaleEngine_Zimg: process_zimg(c, in); break;
    // Also reached when the engine is still ScaleEngine_None.
    default: throw std::runtime_error("Unknown scaling process mode");
    }

    // Runs last so that nothing the engine or the post-conversion wrote to the alpha plane
    // survives.
    if (c.fill_alpha) {
        // The fill needs a separate fourth plane; packed formats keep alpha among the colour
        // samples and cannot be filled this way.
        if (c.out_frame->plane_count < 4 || !c.out_frame->planes[3]) {
            platform::log_warning("WARNING can't find alpha plane out\n");
            throw std::runtime_error("Invalid dst alpha plane fill");
        }
        c.alpha_fill_kernel(c.out_frame->planes[3], c.out_frame->linesize[3], c.dst_width, c.dst_height);
    }
}

// Compares aspect ratios to find which box edge limits the picture, sets that edge to the box and
// derives the other. A 1920x1080 source in a 1280x1280 box gives 1280x720.
void fit_size_keep_aspect(uint32_t* out_width, uint32_t* out_height, uint32_t src_width, uint32_t src_height,
                          uint32_t box_width, uint32_t box_height)
{
    const float s = static_cast<float>(src_width) / static_cast<float>(src_height);
    const float b = static_cast<float>(box_width) / static_cast<float>(box_height);
    // Equal ratios return the box itself, which avoids a rounding error of one pixel in the
    // derived edge.
    if (s == b) {
        *out_width = box_width;
        *out_height = box_height;
        return;
    }
    // At least 1 (also for unordered values), at most the box edge.
    auto clamp_size = [](float v, uint32_t hi) -> uint32_t {
        // Written as a negated comparison so that NaN, as from a 0x0 source, also ends up as 1.
        if (!(v >= 1.0f))
            return 1u;
        // Tested before the conversion, because casting a float beyond the integer's range is
        // undefined.
        if (v >= static_cast<float>(hi))
            return hi;
        return static_cast<uint32_t>(v);
    };
    // The box is wider than the source, so height limits: a 1080x1920 source in a 1280x720 box has
    // ratio 0.5625 and becomes 405x720.
    if (b > s) {
        *out_height = box_height;
        *out_width = clamp_size(std::roundf(s * static_cast<float>(box_height)), box_width);
    } else {
        *out_width = box_width;
        *out_height = clamp_size(std::roundf(static_cast<float>(box_width) / s), box_height);
    }
}
