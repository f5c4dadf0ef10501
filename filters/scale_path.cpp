/*
 * Decides once how a scale context gets from its source picture to its target and stores the
 * outcome in it: an engine, intermediate formats and kernels. find_scale_path derives the alpha
 * operation first, because the attempts branch on it, and then tries one path after another. A
 * path attempt reports success by setting c.engine; a failed one may leave fields half filled, so
 * reset_path runs before the next. Where intermediates are used, the pre kernel leads into
 * inter_src_pix_fmt, the engine or plane kernels go on to inter_dst_pix_fmt, and the post kernel
 * reaches the target.
 */
#include "filters/scale_path.h"

#include "pixel/pixel_kernels.h"
#include "platform/log.h"

#include <cstdio>
#include <stdexcept>

namespace {

using pixel::PixelConvertKernel;
using pixel::PlaneSample;

// Rounds up so that an odd picture size keeps its last chroma column or row: 7 over 2 gives 4. The
// sum is 64-bit because n + d - 1 could wrap, and a divisor of 0 or 1 returns n undivided.
uint32_t ceil_div(uint32_t n, uint32_t d)
{
    return d <= 1 ? n : static_cast<uint32_t>((static_cast<uint64_t>(n) + d - 1) / d);
}

// Kernel that converts from -> to and performs the context's alpha operation
// on the way (premultiply, unpremultiply, or none).
PixelConvertKernel alpha_op_kernel(uint32_t alpha_op, PixFmt from, PixFmt to, bool avx2)
{
    switch (alpha_op) {
    case AlphaOp_Premultiply: return pixel::select_premultiply_kernel(from, to, avx2);
    case AlphaOp_Unpremultiply: return pixel::select_unpremultiply_kernel(from, to, avx2);
    default: return pixel::select_convert_kernel(from, to, avx2);
    }
}

// Clears what an attempt may have written before it gave up, so that no stale kernel or format
// reaches the next one. It leaves c.engine and c.alpha_op alone; the latter is shared by the
// attempts.
void reset_path(ScaleFilterContext& c)
{
    c.inter_src_pix_fmt = PixFmt_Undefined;
    c.inter_dst_pix_fmt = PixFmt_Undefined;
    c.pre_kernel = nullptr;
    c.post_kernel = nullptr;
    c.alpha_fill_kernel = nullptr;
    c.yuv_kernel = nullptr;
    c.yuv_setup = pixel::YuvToRgbSetup{};
    c.plane_mode = 0;
    c.fill_alpha = 0;
    for (auto& p : c.plane_kernels)
        p = ScalePlaneKernel{};
}

uint32_t chroma_family(uint32_t flags)
{
    return flags & (PixFmtFlag_420 | PixFmtFlag_422 | PixFmtFlag_444);
}

// Sample type of one plane of a format; false for a depth the plane
// converters do not handle.
bool plane_sample(const pixel::PixFmtRow& d, uint32_t plane, PlaneSample* out)
{
    // Depth alone does not settle the type: a 16-bit float plane fails, and so does a 32-bit
    // integer one. *out is already written when the float test fails, so it counts only after a
    // true result.
    const bool is_float = (d.flags & PixFmtFlag_Float) != 0;
    switch (d.bits[plane]) {
    case 8: *out = PlaneSample::U8; return !is_float;
    case 10: *out = PlaneSample::U10; return !is_float;
    case 12: *out = PlaneSample::U12; return !is_float;
    case 16: *out = PlaneSample::U16; return !is_float;
    case 32: *out = PlaneSample::F32; return is_float;
    default: return false;
    }
}

void warn_plane_conversion(const pixel::PixFmtRow& from, const pixel::PixFmtRow& to, uint32_t plane)
{
    const unsigned to_bits = to.bits[plane];
    const int to_float = (to.flags & PixFmtFlag_Float) ? 1 : 0;
    const bool from_float = (from.flags & PixFmtFlag_Float) != 0;
    switch (from.bits[plane]) {
    case 8:
        platform::log_warning("WARNING ASSIGN PLANE CONV : Plane 8 to %d bits unsupported (is float : %d)\n", to_bits, to_float);
        break;
    case 10:
        platform::log_warning("WARNING ASSIGN PLANE CONV : Plane 10 LE to %d bits unsupported (is float : %d)\n", to_bits,
                    to_float);
        break;
    case 12:
        platform::log_warning("WARNING ASSIGN PLANE CONV : Plane 12 LE to %d bits unsupported (is float : %d)\n", to_bits,
                    to_float);
        break;
    case 16:
        platform::log_warning("WARNING ASSIGN PLANE CONV : Plane 16 LE to %d bits unsupported (is float : %d) (Plane : %d)\n",
                    to_bits, to_float, static_cast<int>(plane));
        break;
    case 32:
        if (from_float) {
            platform::log_warning("WARNING : Plane 32f LE to %d bits unsupported (is float : %d) (Plane : %d)\n", to_bits,
                        to_float, static_cast<int>(plane));
            break;
        }
        [[fallthrough]];
    default: platform::log_warning("WARNING : Plane %d unsupported\n", static_cast<int>(from.bits[plane])); break;
    }
}

bool same_model(const pixel::PixFmtRow& a, const pixel::PixFmtRow& b)
{
    // Two YUV formats must share their chroma subsampling, since a depth converter cannot resize a
    // plane: 4:2:0 to 4:2:2 is refused, while 4:2:0 at 8 bits to 4:2:0 at 10 bits passes.
    if ((a.flags & PixFmtFlag_Yuv) && (b.flags & PixFmtFlag_Yuv))
        return chroma_family(a.flags) == chroma_family(b.flags);
    for (uint32_t model : {uint32_t(PixFmtFlag_Grey), uint32_t(PixFmtFlag_Rgb), uint32_t(PixFmtFlag_Cmyk)})
        if ((a.flags & model) && (b.flags & model))
            return true;
    return false;
}

bool ffmpeg_knows(PixFmt fmt)
{
    try {
        pix_fmt_to_av_pix_fmt(fmt);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

void half_size_attempt(ScaleFilterContext& c)
{
    const PixFmt s = static_cast<PixFmt>(c.src_pix_fmt);
    const PixFmt t = static_cast<PixFmt>(c.dst_pix_fmt);
    PixelConvertKernel k = nullptr;
    if (c.alpha_op == AlphaOp_None || c.alpha_op == AlphaOp_Keep) {
        const bool avx2 = c.avx2 != 0;
        // An RGBX target can take the fourth byte as it comes, so the RGBA kernel serves it too.
        // RGBX to RGBA has a kernel of its own, because there a filler byte would turn into alpha.
        if ((s == PixFmt_PackedRGBA8 && (t == PixFmt_PackedRGBA8 || t == PixFmt_PackedRGBX8)) ||
            (s == PixFmt_PackedRGBX8 && t == PixFmt_PackedRGBX8))
            k = avx2 ? pixel::half_size_rgba8_avx2 : pixel::half_size_rgba8;
        else if (s == PixFmt_PackedRGBX8 && t == PixFmt_PackedRGBA8)
            k = avx2 ? pixel::half_size_rgbx8_to_rgba8_avx2 : pixel::half_size_rgbx8_to_rgba8;
    }
    if (!k) {
        platform::log_debug("Can't find half dim bilinear optim path : %s -> %s (Alpha %s -> %s)\n", pix_fmt_name(s),
                    pix_fmt_name(t), alpha_mode_name(c.src_alpha_mode), alpha_mode_name(c.dst_alpha_mode));
        return;
    }
    c.pre_kernel = k;
    c.engine = ScaleEngine_Direct;
}

// The plain converter from `from` to `to` into `kernel`, none when they are
// the same format; false when no kernel converts them.
bool take_convert_kernel(PixFmt from, PixFmt to, bool avx2, pixel::PixelConvertKernel* kernel)
{
    // *kernel is left untouched here, so it must already be null, through reset_path, to mean that
    // no conversion is needed.
    if (from == to)
        return true;
    *kernel = pixel::select_convert_kernel(from, to, avx2);
    return *kernel != nullptr;
}

// Same-size YUV to Packed RGBA8/RGBX8 in one pass of a row kernel: a packed
// 4:2:2 source is first laid out planar, an alpha operation done after.
void yuv_rgb_attempt(ScaleFilterContext& c)
{
    const PixFmt s = static_cast<PixFmt>(c.src_pix_fmt);
    const PixFmt t = static_cast<PixFmt>(c.dst_pix_fmt);
    if (!(get_pix_descriptor(s).flags & PixFmtFlag_Yuv) ||
        (t != PixFmt_PackedRGBA8 && t != PixFmt_PackedRGBX8))
        return;
    const bool avx2 = c.avx2 != 0;
    const PixFmt is = s == PixFmt_PackedUYVY422 || s == PixFmt_PackedV210 ? planar_intermediate_pix_fmt(s, true) : s;
    const bool alpha_after = c.alpha_op == AlphaOp_Premultiply || c.alpha_op == AlphaOp_Unpremultiply;
    // The alpha operation needs the alpha channel, so the row kernel writes RGBA8 even for an
    // RGBX8 target, and the post kernel then does the operation on the way to t.
    const PixFmt it = alpha_after ? PixFmt_PackedRGBA8 : t;
    // Kernel and setup are stored before the path is known to work. A return below leaves c.engine
    // unset, and find_scale_path clears them before its next attempt.
    c.yuv_kernel = pixel::select_yuv_to_rgb_kernel(is, it, avx2);
    if (!c.yuv_kernel || !pixel::yuv_to_rgb_setup(is, yuv_matrix_converted_as(c.src_color_matrix), c.src_full_range == 1,
                                                   c.src_chroma_location, &c.yuv_setup))
        return;
    c.inter_src_pix_fmt = is;
    c.inter_dst_pix_fmt = it;
    if (!take_convert_kernel(s, is, avx2, &c.pre_kernel))
        return;
    if (alpha_after) {
        c.post_kernel = alpha_op_kernel(c.alpha_op, it, t, avx2);
        if (!c.post_kernel)
            return;
    }
    c.engine = ScaleEngine_Direct;
}

void zimg_attempt(ScaleFilterContext& c)
{
    const PixFmt s = static_cast<PixFmt>(c.src_pix_fmt);
    const PixFmt t = static_cast<PixFmt>(c.dst_pix_fmt);
    const bool avx2 = c.avx2 != 0;
    // This throws for a packed format that has no planar form, so the search can end with that
    // error instead of the one at the end of find_scale_path.
    const PixFmt is = planar_intermediate_pix_fmt(s, true);
    const PixFmt it = planar_intermediate_pix_fmt(t, true);
    c.inter_src_pix_fmt = is;
    c.inter_dst_pix_fmt = it;
    if (!take_convert_kernel(s, is, avx2, &c.pre_kernel) || !take_convert_kernel(it, t, avx2, &c.post_kernel))
        return;
    c.engine = ScaleEngine_Zimg;
}

} // namespace

PixFmt no_alpha_pix_fmt(PixFmt fmt)
{
    switch (fmt) {
    case PixFmt_PackedRGBA8: return PixFmt_PackedRGBX8;
    case PixFmt_PackedRGBA32fLE: return PixFmt_PackedRGBX32fLE;
    case PixFmt_PlanarRGBA8: return PixFmt_PlanarRGB8;
    case PixFmt_PlanarRGBA16LE: return PixFmt_PlanarRGB16LE;
    case PixFmt_PlanarRGBA32fLE: return PixFmt_PlanarRGB32fLE;
    case PixFmt_PlanarYUVA444_10LE: return PixFmt_PlanarYUV444_10LE;
    case PixFmt_PlanarYUVA444_12LE: return PixFmt_PlanarYUV444_12LE;
    // planar_intermediate_pix_fmt reads an unchanged result as a missing twin and throws, so a new
    // planar format with alpha needs a case above before its alpha can be dropped.
    default: return fmt;
    }
}

PixFmt planar_intermediate_pix_fmt(PixFmt fmt, bool keep_alpha)
{
    const pixel::PixFmtRow& d = get_pix_descriptor(fmt);
    if (d.flags & PixFmtFlag_Planar) {
        if (!(d.flags & PixFmtFlag_Alpha) || keep_alpha)
            return fmt;
        const PixFmt na = no_alpha_pix_fmt(fmt);
        if (na == fmt) {
            platform::log_debug("Can't find no alpha planar fmt : %s\n", pix_fmt_name(fmt));
            throw std::runtime_error("Can't find no alpha planar fmt");
        }
        return na;
    }
    switch (fmt) {
    case PixFmt_PackedARGB8:
    case PixFmt_PackedRGBA8: return keep_alpha ? PixFmt_PlanarRGBA8 : PixFmt_PlanarRGB8;
    case PixFmt_PackedRGB8:
    case PixFmt_PackedBGR8:
    case PixFmt_PackedRGBX8: return PixFmt_PlanarRGB8;
    case PixFmt_PackedRGBA16LE: return keep_alpha ? PixFmt_PlanarRGBA16LE : PixFmt_PlanarRGB16LE;
    case PixFmt_PackedRGBX16LE: return PixFmt_PlanarRGB16LE;
    case PixFmt_PackedRGBA32fLE: return keep_alpha ? PixFmt_PlanarRGBA32fLE : PixFmt_PlanarRGB32fLE;
    case PixFmt_PackedRGBX32fLE: return PixFmt_PlanarRGB32fLE;
    case PixFmt_PackedUYVY422: return PixFmt_PlanarYUV422;
    case PixFmt_PackedV210: return PixFmt_PlanarYUV422_10LE;
    default:
        platform::log_debug("Can't find packed to planar fmt : %s\n", pix_fmt_name(fmt));
        throw std::runtime_error("Can't find packed to planar fmt");
    }
}

// A format that FFmpeg has is returned unchanged, alpha included, whatever keep_alpha says; the
// flag matters just for the float formats with alpha replaced below. Failure is returned rather
// than thrown, so that the search can go on to zimg.
PixFmt swscale_pix_fmt(PixFmt fmt, bool keep_alpha)
{
    if (ffmpeg_knows(fmt))
        return fmt;
    switch (fmt) {
    case PixFmt_PackedRGBA32fLE:
    case PixFmt_PlanarRGBA32fLE: return keep_alpha ? PixFmt_PlanarRGBA16LE : PixFmt_PlanarRGB16LE;
    case PixFmt_PackedRGBX32fLE:
    case PixFmt_PlanarRGB32fLE: return PixFmt_PlanarRGB16LE;
    case PixFmt_PackedV210: return PixFmt_PlanarYUV422_10LE;
    default:
        platform::log_debug("Unsupported pix fmt for ff : %s\n", pix_fmt_name(fmt));
        return PixFmt_Undefined;
    }
}

// Succeeds when both sides have the same layout, once unused alpha is disregarded. On a false
// result the context is unchanged, because plane_mode and the kernels are written after the last
// test.
bool setup_plane_copy(ScaleFilterContext& c)
{
    PixFmt f = static_cast<PixFmt>(c.src_pix_fmt);
    PixFmt g = static_cast<PixFmt>(c.dst_pix_fmt);
    const pixel::PixFmtRow& ds = get_pix_descriptor(f);
    const pixel::PixFmtRow& dt = get_pix_descriptor(g);
    // A packed target whose alpha has no counterpart in the source must get
    // an opaque alpha from a conversion kernel, not the source's filler byte.
    if (!(ds.flags & PixFmtFlag_Alpha) && (dt.flags & PixFmtFlag_Alpha) && !(dt.flags & PixFmtFlag_Planar))
        return false;
    // With no alpha to carry, PackedRGBA8 to PackedRGBX8 counts as a copy. For a planar target
    // this keeps the alpha plane out of the copy; find_scale_path picks a fill kernel for it when
    // the source has no alpha.
    if (c.alpha_op == AlphaOp_None) {
        f = no_alpha_pix_fmt(f);
        g = no_alpha_pix_fmt(g);
    }
    if (f != g)
        return false;
    c.plane_mode = 1;
    const pixel::PixFmtRow& d = get_pix_descriptor(f);
    const uint32_t w = c.src_width, h = c.src_height;
    if (f == PixFmt_PackedUYVY422) {
        // Pixels come in pairs of 4 bytes; an odd width still has its last pair.
        const uint32_t pairs = ceil_div(ceil_div(w, d.hsub[0]), 2);
        c.plane_kernels[0] = {pixel::copy_plane, 4 * pairs, ceil_div(h, d.vsub[0])};
    } else if (f == PixFmt_PackedV210) {
        // Six pixels take 16 bytes and the row is padded to a multiple of 128: a width of 1280
        // gives 214 groups, 3424 bytes, and 3456 after rounding.
        const uint32_t bytes = (16 * ceil_div(w, 6) + 127) / 128 * 128;
        c.plane_kernels[0] = {pixel::copy_plane, bytes, h};
    } else {
        // For copies the second field counts bytes, while assign_plane_depth_kernels stores
        // samples there. Subsampled planes round up: at hsub 2, a width of 1919 gives 960 samples.
        for (uint32_t i = 0; i < d.planes && i < 4; ++i)
            c.plane_kernels[i] = {pixel::copy_plane, d.bytes[i] * ceil_div(w, d.hsub[i]),
                                  ceil_div(h, d.vsub[i])};
    }
    return true;
}

// Sets a depth converter for the planes both formats share, or for none of them. It returns with
// plane_mode unchanged when the formats match or are not two planar layouts of one model.
void assign_plane_depth_kernels(ScaleFilterContext& c, PixFmt from, PixFmt to, bool avx2)
{
    if (c.alpha_op == AlphaOp_None) {
        from = no_alpha_pix_fmt(from);
        to = no_alpha_pix_fmt(to);
    }
    if (from == to)
        return;
    const pixel::PixFmtRow& df = get_pix_descriptor(from);
    const pixel::PixFmtRow& dg = get_pix_descriptor(to);
    if (!same_model(df, dg) || !(df.flags & PixFmtFlag_Planar) || !(dg.flags & PixFmtFlag_Planar))
        return;
    c.plane_mode = 1;
    for (uint32_t i = 0; i < df.planes && i < dg.planes && i < 4; ++i) {
        PlaneSample a{}, b{};
        pixel::PlaneDepthKernel k = nullptr;
        if (plane_sample(df, i, &a) && plane_sample(dg, i, &b) && a != b)
            k = pixel::select_plane_depth_kernel(a, b, avx2);
        if (!k) {
            warn_plane_conversion(df, dg, i);
            c.plane_mode = 0;
            continue;
        }
        c.plane_kernels[i] = {k, ceil_div(c.src_width, df.hsub[i]), ceil_div(c.src_height, df.vsub[i])};
    }
    // One missing converter voids the others too, so that no partly converted picture can result.
    // The loop still runs to its end, to log a warning for each plane without a converter.
    if (!c.plane_mode)
        for (auto& p : c.plane_kernels)
            p = ScalePlaneKernel{};
}

// Tries one step from s to t first, then a chain through planar intermediates: pre kernel, depth
// change per plane, post kernel. Both sides must have the same size and matrix, which
// find_scale_path checks, because nothing here resizes or changes the matrix.
void setup_direct_path(ScaleFilterContext& c)
{
    const PixFmt s = static_cast<PixFmt>(c.src_pix_fmt);
    const PixFmt t = static_cast<PixFmt>(c.dst_pix_fmt);
    const bool avx2 = c.avx2 != 0;
    const bool alpha_changes = c.alpha_op == AlphaOp_Premultiply || c.alpha_op == AlphaOp_Unpremultiply;

    if (alpha_changes) {
        c.pre_kernel = alpha_op_kernel(c.alpha_op, s, t, avx2);
    } else {
        if (setup_plane_copy(c)) {
            c.engine = ScaleEngine_Direct;
            return;
        }
        c.pre_kernel = pixel::select_convert_kernel(s, t, avx2);
    }
    if (c.pre_kernel) {
        c.engine = ScaleEngine_Direct;
        return;
    }

    const pixel::PixFmtRow& ds = get_pix_descriptor(s);
    const pixel::PixFmtRow& dt = get_pix_descriptor(t);
    const bool s_planar = (ds.flags & PixFmtFlag_Planar) != 0;
    const bool t_planar = (dt.flags & PixFmtFlag_Planar) != 0;

    if ((ds.flags & PixFmtFlag_Rgb) && (dt.flags & PixFmtFlag_Rgb)) {
        // Alpha goes into the intermediates unless the operation is AlphaOp_None. Example:
        // straight PackedRGBA8 to premultiplied PackedRGBA32fLE, when no single kernel does it,
        // premultiplies into PlanarRGBA8, takes the planes to 32-bit float and packs them in the
        // post kernel.
        const bool keep_s = c.alpha_op != AlphaOp_None && (ds.flags & PixFmtFlag_Alpha);
        const bool keep_t = c.alpha_op != AlphaOp_None && (dt.flags & PixFmtFlag_Alpha);
        const PixFmt is = planar_intermediate_pix_fmt(s, keep_s);
        const PixFmt it = planar_intermediate_pix_fmt(t, keep_t);
        c.inter_src_pix_fmt = is;
        c.inter_dst_pix_fmt = it;
        // The plane converters only change depths, so a premultiply or
        // unpremultiply always needs the pre-conversion kernel, also for a
        // planar source.
        if ((is != s && !s_planar) || alpha_changes) {
            c.pre_kernel = alpha_op_kernel(c.alpha_op, s, is, avx2);
            if (!c.pre_kernel)
                return;
        }
        if (it != t && !t_planar) {
            c.post_kernel = pixel::select_convert_kernel(it, t, avx2);
            if (!c.post_kernel)
                return;
        }
        assign_plane_depth_kernels(c, is, it, avx2);
        c.engine = ScaleEngine_Direct;
        return;
    }

    if ((ds.flags & PixFmtFlag_Yuv) && (dt.flags & PixFmtFlag_Yuv) &&
        chroma_family(ds.flags) == chroma_family(dt.flags) && !alpha_changes) {
        // Alpha is kept at this point; assign_plane_depth_kernels drops it itself for
        // AlphaOp_None. PackedUYVY422 to PackedV210, for example, goes through PlanarYUV422 and
        // PlanarYUV422_10LE when no single kernel converts it.
        const PixFmt is = planar_intermediate_pix_fmt(s, true);
        const PixFmt it = planar_intermediate_pix_fmt(t, true);
        c.inter_src_pix_fmt = is;
        c.inter_dst_pix_fmt = it;
        if (!take_convert_kernel(s, is, avx2, &c.pre_kernel) || !take_convert_kernel(it, t, avx2, &c.post_kernel))
            return;
        assign_plane_depth_kernels(c, is, it, avx2);
        c.engine = ScaleEngine_Direct;
    }
}

void setup_swscale_path(ScaleFilterContext& c)
{
    const PixFmt s = static_cast<PixFmt>(c.src_pix_fmt);
    const PixFmt t = static_cast<PixFmt>(c.dst_pix_fmt);
    const bool avx2 = c.avx2 != 0;
    const pixel::PixFmtRow& ds = get_pix_descriptor(s);
    const pixel::PixFmtRow& dt = get_pix_descriptor(t);
    // A float pair is left to zimg, since swscale_pix_fmt can put 16-bit formats in place of float
    // ones and so lose range and precision.
    if ((ds.flags & PixFmtFlag_Float) && (dt.flags & PixFmtFlag_Float))
        return;

    bool alpha_in_pre = false, alpha_in_post = false;
    if (c.alpha_op == AlphaOp_Premultiply || c.alpha_op == AlphaOp_Unpremultiply) {
        // For YUV to RGB the operation waits for the post kernel, where the pixels are RGB; a
        // source that is not YUV has it done in the pre kernel. YUV to YUV is refused.
        if (ds.flags & PixFmtFlag_Yuv) {
            if (dt.flags & PixFmtFlag_Yuv)
                return;
            if (dt.flags & PixFmtFlag_Rgb)
                alpha_in_post = true;
            else
                alpha_in_pre = true;
        } else {
            alpha_in_pre = true;
        }
    }

    const PixFmt is = swscale_pix_fmt(s, true);
    PixFmt it = swscale_pix_fmt(t, true);
    // swscale puts the bilinear chroma rows of 4:2:0 half a row low in a
    // packed RGB picture it resizes into (FFmpeg 5.1); a planar one is right.
    const bool packed_rgb8 = t <= PixFmt_PackedRGBX8;
    if ((ds.flags & PixFmtFlag_Yuv) && ds.vsub[1] > 1 && packed_rgb8 && c.quality == ScaleQuality_Bilinear &&
        (c.src_width != c.dst_width || c.src_height != c.dst_height))
        it = planar_intermediate_pix_fmt(t, true);
    c.inter_src_pix_fmt = is;
    c.inter_dst_pix_fmt = it;
    if (is == PixFmt_Undefined || it == PixFmt_Undefined)
        return;
    // An alpha operation needs a kernel even when the format stays the same. A mere format change
    // passes AlphaOp_None, so the operation is not applied a second time on the other side.
    if (is != s || alpha_in_pre) {
        c.pre_kernel = alpha_op_kernel(alpha_in_pre ? c.alpha_op : AlphaOp_None, s, is, avx2);
        if (!c.pre_kernel)
            return;
    }
    if (it != t || alpha_in_post) {
        c.post_kernel = alpha_op_kernel(alpha_in_post ? c.alpha_op : AlphaOp_None, it, t, avx2);
        if (!c.post_kernel)
            return;
    }
    c.engine = ScaleEngine_Swscale;
}

void find_scale_path(ScaleFilterContext& c, const ScaleParams& p)
{
    const PixFmt s = static_cast<PixFmt>(c.src_pix_fmt);
    const PixFmt t = static_cast<PixFmt>(c.dst_pix_fmt);
    const pixel::PixFmtRow& ds = get_pix_descriptor(s);
    const pixel::PixFmtRow& dt = get_pix_descriptor(t);
    const bool s_alpha = (ds.flags & PixFmtFlag_Alpha) != 0;
    const bool t_alpha = (dt.flags & PixFmtFlag_Alpha) != 0;

    // For a source with alpha, the modes decide before the target format: premultiplied to
    // straight is an unpremultiply even when the target has no alpha channel, as the colour values
    // still have to change.
    if (!s_alpha)
        c.alpha_op = AlphaOp_None;
    else if (c.src_alpha_mode == AlphaMode_PremultBlack && c.dst_alpha_mode == AlphaMode_Straight)
        c.alpha_op = AlphaOp_Unpremultiply;
    else if (c.src_alpha_mode == AlphaMode_Straight && c.dst_alpha_mode == AlphaMode_PremultBlack)
        c.alpha_op = AlphaOp_Premultiply;
    else
        c.alpha_op = t_alpha ? AlphaOp_Keep : AlphaOp_None;

    c.engine = ScaleEngine_None;
    const bool same_matrix = c.src_color_matrix == c.dst_color_matrix;
    const bool direct_allowed = p.no_direct_path == 0 && same_matrix;

    const bool same_size = c.src_width == c.dst_width && c.src_height == c.dst_height;
    reset_path(c);
    if (direct_allowed && same_size)
        setup_direct_path(c);

    // The row kernels convert with every matrix, progressive pictures only.
    if (c.engine == ScaleEngine_None && p.no_direct_path == 0 && p.interlaced == 0 && same_size) {
        reset_path(c);
        yuv_rgb_attempt(c);
    }

    // The factor must be exact: 1920x1080 to 960x540 fits, and an odd source size cannot. The
    // 64-bit product keeps a large target size from wrapping into a false match.
    if (c.engine == ScaleEngine_None && direct_allowed && c.quality == ScaleQuality_Bilinear &&
        static_cast<uint64_t>(c.src_width) == 2ull * c.dst_width &&
        static_cast<uint64_t>(c.src_height) == 2ull * c.dst_height) {
        reset_path(c);
        half_size_attempt(c);
    }

    if (c.engine == ScaleEngine_None && c.allow_swscale == 1) {
        reset_path(c);
        setup_swscale_path(c);
    }

    if (c.engine == ScaleEngine_None) {
        reset_path(c);
        zimg_attempt(c);
    }

    if (c.engine == ScaleEngine_None) {
        reset_path(c);
        platform::log_debug("Can't find scaling path : %s -> %s (Alpha %s -> %s)\n", pix_fmt_name(s), pix_fmt_name(t),
                    alpha_mode_name(c.src_alpha_mode), alpha_mode_name(c.dst_alpha_mode));
        throw std::runtime_error("Can't find scaling path");
    }

    // Done after the search because reset_path would clear it. Plane 3 holds the alpha of a planar
    // target and has no source data here; a packed target gets its alpha from a conversion kernel.
    if (!s_alpha && t_alpha && (dt.flags & PixFmtFlag_Planar)) {
        PlaneSample a{};
        if (plane_sample(dt, 3, &a)) {
            c.fill_alpha = 1;
            c.alpha_fill_kernel = pixel::select_alpha_fill_kernel(a);
        }
    }
}
