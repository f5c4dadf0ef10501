// Encoder set-up, frame and slice walk, edge padding.

#include "codec/dxtenc.h"
#include "codec/flat_blocks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codec/dxtenc_format.h"
#include "codec/cluster_fit.h"
#include "codec/texture_types.h"
#include "codec/dxtenc_internal.h"
#include "codec/simd/kernel_table.h"
#include "platform/cpu_features.h"
#include "platform/log.h"
#include "platform/parallel_for.h"
#include "platform/system_info.h"

namespace {

// ---------------------------------------------------------------------------
// Edge padding

// Horizontal step: bytes of 4 samples of a plane.
int format_step(DxtEncPixelFormat format)
{
    // Blocks are 4 pixels wide, so this is also the distance from one block to the next within a
    // row: 16 bytes for 8-bit ARGB, 64 for ARGB of four floats. The pad buffer uses the same value
    // as its row length.
    return 4 * dxtfmt::pixel_bytes(format);
}

// The fill value of one pixel of plane `plane` for opaque black.
template <int F>
void opaque_black_pixel(int plane, uint8_t* px)
{
    // Colour samples are zero in every format, so after the clear only the alpha sample is
    // written, at the place the format keeps it. Formats without alpha stay all zero.
    constexpr int bytes = dxtfmt::pixel_bytes(F);
    std::memset(px, 0, bytes);
    if constexpr (F == kDxtEncArgb8) {
        px[0] = 255;
    } else if constexpr (F >= kDxtEncBgra8 && F <= kDxtEncRgba8) {
        px[3] = 255;
    } else if constexpr (F == kDxtEncArgb16) {
        // Both bytes are 0xFF, so byte order does not matter here; the half-range format below
        // needs 0x8000, stored low byte first.
        px[0] = 0xFF; px[1] = 0xFF;
    } else if constexpr (F == kDxtEncArgb16Half) {
        // Full scale is 32768 (0x8000) in this format, hence the little-endian bytes 00 80 instead
        // of FF FF.
        px[0] = 0x00; px[1] = 0x80;
    } else if constexpr (F == kDxtEncRgba16) {
        px[6] = 0xFF; px[7] = 0xFF;
    } else if constexpr (F == kDxtEncArgb32f) {
        const float one = 1.0f;
        std::memcpy(px, &one, 4);
    } else if constexpr (F == kDxtEncPlanarRgba8) {
        // Alpha has a plane of its own, so the same zero pixel is black in planes 0 to 2 and only
        // plane 3 gets full scale.
        if (plane == 3)
            px[0] = 255;
    } else if constexpr (F == kDxtEncPlanarRgba16) {
        if (plane == 3) {
            px[0] = 0xFF; px[1] = 0xFF;
        }
    }
}

// Completes a partial block into the pad buffer: plane j at j * 4 * step,
// 4 rows of `step` bytes. Fill is a pad mode: repeat the last pixel of a row
// and the last row, opaque black, or zero.
template <int F, int Fill>
void pad_partial_block(uint8_t* pad, const uint8_t* const* planes, const int64_t* line_sizes, uint16_t columns,
                       uint16_t rows)
{
    // `columns` and `rows` must be 1 to 4. Repeat mode reads the pixel at columns - 1 and the row
    // above the first absent one, so a zero for either would read outside the block. With 2
    // columns and 3 rows, pixels 2 and 3 of each row copy pixel 1, then row 3 copies row 2.
    constexpr int bytes = dxtfmt::pixel_bytes(F);
    constexpr int step = 4 * bytes;
    for (int j = 0; j < dxtfmt::plane_count(F); ++j) {
        uint8_t* dst = pad + j * 4 * step;
        const uint8_t* src = planes[j];
        // 16 bytes hold the widest pixel, four floats.
        uint8_t fill[16];
        if constexpr (Fill == kDxtEncPadOpaqueBlack)
            opaque_black_pixel<F>(j, fill);
        else
            std::memset(fill, 0, sizeof fill);
        for (int y = 0; y < rows; ++y) {
            uint8_t* row = dst + y * step;
            // Only the present pixels are read from the source, so nothing beyond the right or
            // bottom edge of the picture is touched.
            std::memcpy(row, src, static_cast<size_t>(columns) * bytes);
            for (int x = columns; x < 4; ++x)
                std::memcpy(row + x * bytes, Fill == kDxtEncPadRepeat ? row + (columns - 1) * bytes : fill, bytes);
            src += line_sizes[j];
        }
        for (int y = rows; y < 4; ++y) {
            uint8_t* row = dst + y * step;
            if constexpr (Fill == kDxtEncPadRepeat) {
                // The row above is already complete to 4 pixels, so copying it whole also fills
                // the corner beyond both edges.
                std::memcpy(row, row - step, step);
            } else {
                for (int x = 0; x < 4; ++x)
                    std::memcpy(row + x * bytes, fill, bytes);
            }
        }
    }
}

DxtPadBlockFn pad_routine(DxtEncPixelFormat format, DxtEncPadMode pad_mode)
{
    // Without padding no partial block is encoded; the routine repeats. Any
    // unknown mode pads with zero.
    DxtEncPadMode fill = kDxtEncPadZero;
    if (pad_mode == kDxtEncPadRepeat || pad_mode == kDxtEncPadNone)
        fill = kDxtEncPadRepeat;
    else if (pad_mode == kDxtEncPadOpaqueBlack)
        fill = kDxtEncPadOpaqueBlack;
    // Format and fill are both turned into template arguments here, at set-up, so the returned
    // routine makes no choice per block. The format must already have been checked, as
    // init_portable does before calling.
    return dxtfmt::dispatch(format, DxtPadBlockFn{}, [fill]<int F>() -> DxtPadBlockFn {
        switch (fill) {
        case kDxtEncPadRepeat: return pad_partial_block<F, kDxtEncPadRepeat>;
        case kDxtEncPadOpaqueBlack: return pad_partial_block<F, kDxtEncPadOpaqueBlack>;
        default: return pad_partial_block<F, kDxtEncPadZero>;
        }
    });
}

// ---------------------------------------------------------------------------
// Block routines of the fast DXT1 and DXT5 paths

template <int Quality>
void dxt_block_fast(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                    const int64_t* line_sizes)
{
    // DxtBlockRoutine has no quality parameter, so the template argument carries it into the
    // shared colour routine.
    dxt_colour_block_fast(slots, out, planes, line_sizes, Quality);
}

// Writes one 16-byte DXT5 block: the alpha half in bytes 0 to 7 and the colour half from byte 8.
// Both alpha routines write to the start of the block, so they are interchangeable here.
template <int Quality>
void dxt5_block_fast(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                     const int64_t* line_sizes)
{
    // The alpha half of quality 2 is the RGTC1 block of the alpha.
    if constexpr (Quality == 1)
        dxt5_alpha_half_fast(slots, out, planes, line_sizes);
    else
        rgtc1_block_alpha(slots, out, planes, line_sizes);
    dxt_colour_block_fast(slots, out + 8, planes, line_sizes, Quality);
}

// ---------------------------------------------------------------------------
// Set-up steps

int setup_colour_fast(DxtEncContext* ctx, DxtEncQuality quality)
{
    // Quality 3 first gets a null block routine and receives the cluster-fit one near the end,
    // once its slots are filled. Every failure returns before that, leaving the context unusable.
    const DxtEncPixelFormat format = ctx->pixel_format;
    DxtEncKernelSlots& s = ctx->slots;
    if (ctx->codec == kDxtEncDxt1)
        ctx->block_routine = quality == 1 ? dxt_block_fast<1> : quality == 2 ? dxt_block_fast<2> : nullptr;
    else
        ctx->block_routine = quality == 1 ? dxt5_block_fast<1> : quality == 2 ? dxt5_block_fast<2> : nullptr;
    if (quality == 1 || quality == 2) {
        // A missing reader rejects the configuration here, since this quality reads its blocks
        // through it. The quality 1 reader that qualities 2 and 3 use only for comparison is
        // stored below without such a check.
        const DxtGatherPlanarFn reader = dxtenc_planar_reader(format, quality);
        if (!reader) {
            platform::log_debug("DXT1 invalid pix fmt : %d\n", format);
            return 1;
        }
        (quality == 1 ? s.gather_planar_q1 : s.gather_planar_q2) = reader;
        if (quality == 1)
            s.colour_run_q1 = dxt_colour_run_fast_q1;
    }
    // Qualities 2 and 3 weigh each cluster-fit block against the block of
    // quality 1, read through its planar reader (the float format has none
    // and keeps the cluster fit's blocks).
    if (quality == 2 || quality == 3)
        s.gather_planar_q1 = dxtenc_planar_reader(format, 1);
    // The range-fit kernels are needed at all three qualities: quality 1 encodes with them, and
    // qualities 2 and 3 compare their blocks with a quality 1 block.
    s.range_fit_match = range_fit_match;
    s.range_fit_optimize = range_fit_optimize;
    s.range_fit_refine = range_fit_refine;
    if (quality == 2 || quality == 3) {
        // Unlike the planar reader for the comparison, this one is mandatory: without a
        // distinct-colour set the cluster fit has no input.
        const DxtLoadRgbxFn reader = dxtenc_colour_set_reader(format);
        if (!reader) {
            platform::log_debug("Cs unsupported : %d\n", format);
            return 1;
        }
        s.load_rgbx_block = reader;
        s.write_colour_block = write_colour_block;
        s.write_colour_block_565 = write_colour_block_565;
        dxtenc_setup_cluster_slots(&s);
    }
    if (quality == 3)
        ctx->block_routine = ctx->codec == kDxtEncDxt1 ? dxt1_block_cluster : dxt5_block_cluster;
    // Null is written explicitly for DXT5 and for other formats, because slots are not cleared
    // between set-ups and a reused context could still hold the table.
    s.dxt1_flat_codes = ctx->codec == kDxtEncDxt1 && dxt_flat_colour_format(format) ? &dxt1_flat_codes() : nullptr;
    return 0;
}

// The set-up pieces the kinds share, in the order the kinds run them.

// DXT1 and DXT5 colours: qualities 1 to 3.
int32_t setup_colour(DxtEncContext* ctx)
{
    // The range has to be checked before setup_colour_fast, which for any other quality would
    // leave the block routine null and still report success.
    if (ctx->quality < 1 || ctx->quality > 3) {
        platform::log_error(ctx->codec == kDxtEncDxt1 ? "DxtEnc DXT1 Qualite inconnu : %d\n"
                                                      : "DxtEnc DXT5 Qualite inconnu : %d\n",
                            ctx->quality);
        return 1;
    }
    return setup_colour_fast(ctx, ctx->quality);
}

// Scaled YCoCg colours: qualities 1 to 3.
int32_t setup_ycocg_colour(DxtEncContext* ctx)
{
    if (ctx->quality < 1 || ctx->quality > 3) {
        platform::log_debug("DxtEnc DXT5 ycocg unknown quality : %d\n", ctx->quality);
        return 1;
    }
    // Neither caller assigns the routine of the first texture, which init_portable has set to
    // null; they add only the alpha parts.
    return dxtenc_setup_ycocg(ctx);
}

// The alpha samples of DXT5's alpha half and of RGTC1 alpha textures: opaque
// when the caller drops the alpha or the format has none.
int32_t setup_alpha_gather(DxtEncContext* ctx)
{
    const DxtEncPixelFormat format = ctx->pixel_format;
    // Exactly 1 drops the alpha; other nonzero values do not. Set-up never writes no_alpha, so a
    // caller that leaves it uninitialised gets an arbitrary choice. The opaque gatherer also lets
    // RGB formats go into textures that carry alpha.
    if (ctx->no_alpha == 1 || !dxtfmt::has_alpha(format)) {
        ctx->slots.gather_alpha = alpha_gather_opaque;
        return 0;
    }
    const DxtGatherAlphaFn reader = dxtenc_alpha_reader(format);
    if (!reader) {
        platform::log_debug("RGTC1 Alpha invalid pix fmt : %d\n", format);
        return 1;
    }
    ctx->slots.gather_alpha = reader;
    return 0;
}

// The endpoint and palette kernels of every 8-byte alpha/RGTC1 block.
void setup_alpha_block(DxtEncContext* ctx)
{
    ctx->slots.alpha_endpoints_6 = alpha_endpoints_6;
    ctx->slots.alpha_palette_match = alpha_palette_match;
}

int32_t setup_dxt1(DxtEncContext* ctx)
{
    return setup_colour(ctx);
}

int32_t setup_dxt5(DxtEncContext* ctx)
{
    // The colour step runs first and the alpha step is skipped if it fails, so at most one of them
    // reports a rejection.
    if (setup_colour(ctx) != 0 || setup_alpha_gather(ctx) != 0)
        return 1;
    setup_alpha_block(ctx);
    return 0;
}

int32_t setup_rgtc1_luma(DxtEncContext* ctx)
{
    // RGTC1 has no quality levels here: any quality value is accepted, for luma and for alpha
    // textures alike.
    ctx->block_routine = rgtc1_block_luma;
    const DxtGatherLumaFn reader = dxtenc_luma_reader(ctx->pixel_format);
    if (!reader) {
        platform::log_debug("RGTC1 Luma invalid pix fmt : %d\n", ctx->pixel_format);
        return 1;
    }
    ctx->slots.gather_luma = reader;
    setup_alpha_block(ctx);
    return 0;
}

int32_t setup_rgtc1_alpha(DxtEncContext* ctx)
{
    // A format without alpha is not an error for this kind; it yields a fully opaque texture
    // through alpha_gather_opaque.
    if (setup_alpha_gather(ctx) != 0)
        return 1;
    ctx->block_routine = rgtc1_block_alpha;
    setup_alpha_block(ctx);
    return 0;
}

int32_t setup_ycocg_only(DxtEncContext* ctx)
{
    return setup_ycocg_colour(ctx);
}

int32_t setup_ycocg_alpha(DxtEncContext* ctx)
{
    if (setup_ycocg_colour(ctx) != 0 || setup_alpha_gather(ctx) != 0)
        return 1;
    // dxtenc_encode_slice picks this routine for texture 1. The first texture keeps the colour
    // routine, and the two are written as separate block arrays.
    ctx->second_block_routine = rgtc1_block_alpha;
    setup_alpha_block(ctx);
    return 0;
}

int32_t setup_bc7(DxtEncContext* ctx)
{
    // The float format is turned away before the quality is looked at, so it is rejected for BC7
    // at every quality.
    if (ctx->pixel_format == kDxtEncArgb32f) {
        platform::log_debug("BC7 invalid pix fmt : %d\n", ctx->pixel_format);
        return 1;
    }
    if (ctx->quality < 1 || ctx->quality > 3) {
        platform::log_debug("BC7 invalid quality : %d\n", ctx->quality);
        return 1;
    }
    return dxtenc_setup_bc7(ctx);
}

// clang-format off
constexpr DxtEncCodecRow kEncoderRows[kDxtEncCodecCount] = {
    {.codec = kDxtEncDxt1, .name = "DXT1", .texture_count = 1, .blocks = {TextureBlock_DXT1}, .setup = setup_dxt1},
    {.codec = kDxtEncDxt5, .name = "DXT5", .texture_count = 1, .blocks = {TextureBlock_DXT5}, .setup = setup_dxt5},
    {.codec = kDxtEncRgtc1Luma, .name = "RGTC1 of luma", .texture_count = 1, .blocks = {TextureBlock_RGTC1},
     .setup = setup_rgtc1_luma},
    {.codec = kDxtEncRgtc1Alpha, .name = "RGTC1 of alpha", .texture_count = 1, .blocks = {TextureBlock_RGTC1},
     .setup = setup_rgtc1_alpha},
    {.codec = kDxtEncYcocg, .name = "scaled YCoCg DXT5", .texture_count = 1, .blocks = {TextureBlock_DXT5},
     .setup = setup_ycocg_only},
    {.codec = kDxtEncYcocgAlpha, .name = "scaled YCoCg DXT5 and RGTC1 alpha", .texture_count = 2,
     .blocks = {TextureBlock_DXT5, TextureBlock_RGTC1}, .setup = setup_ycocg_alpha},
    {.codec = kDxtEncBc7, .name = "BC7", .texture_count = 1, .blocks = {TextureBlock_BPTC}, .setup = setup_bc7},
};
// clang-format on

// One row per kind, in kind order, each with its set-up: a kind added to the
// enumeration without its row stops the build here.
constexpr bool encoder_rows_in_order()
{
    // dxtenc_codec_row indexes the table by kind, so each row must stand at its own number. A row
    // left out in the middle shifts the later ones, and one left out at the end has no set-up. The
    // texture count is held to 1 or 2 because dxtenc_encode_frame handles one second texture at
    // most.
    for (uint32_t i = 0; i < kDxtEncCodecCount; ++i) {
        const DxtEncCodecRow& row = kEncoderRows[i];
        if (row.codec != i || !row.setup || row.texture_count < 1 || row.texture_count > 2)
            return false;
    }
    return true;
}
static_assert(encoder_rows_in_order(), "one encoder row per texture kind, in the order of the kinds");

} // namespace

// The result is null for a value at or above the number of kinds, and each caller tests for that.
const DxtEncCodecRow* dxtenc_codec_row(DxtEncCodec codec)
{
    return codec < kDxtEncCodecCount ? &kEncoderRows[codec] : nullptr;
}

int dxtenc_is_packed_format(DxtEncPixelFormat format)
{
    // Relies on the enumeration listing all packed formats first, from 0 to 9; a new packed format
    // must go inside that range.
    return format >= kDxtEncArgb8 && format <= kDxtEncBgr8;
}

SimdMask dxtenc_cpu_features(SimdMask mask) { return dxtenc_simd_mask_for(platform::cpu_features(), mask); }

// Splits the height into slices made of whole block rows. The height must already be stored in the
// context. Negative counts and 1 give a single slice, and then the row arrays are left unset,
// which is fine because dxtenc_encode_frame does not read them in that case.
void dxtenc_set_threads(DxtEncContext* ctx, int32_t threads)
{
    int64_t count = threads;
    if (count == 0)
        count = std::max<uint32_t>(1, platform::logical_processor_count());
    count = std::min<int64_t>(count, kDxtEncMaxSlices);
    if (count <= 1) {
        ctx->slice_count = 1;
        return;
    }
    // Allows one slice per started 32 rows, so small pictures are not split among many threads: 32
    // rows give one slice, 33 allow two. Height 0 gives a slice count of 0, which is treated like
    // 1.
    const int64_t by_height = (ctx->height + 31) / 32;
    ctx->slice_count = static_cast<uint16_t>(std::min(count, by_height));
    if (ctx->slice_count < 2)
        return;
    const int n = ctx->slice_count;
    const int block_rows = ctx->height / 4;
    // Spreads the block rows evenly, the first `r` slices taking one more. For 1080 rows and 8
    // slices there are 270 block rows, q = 33 and r = 6: six slices of 136 rows and two of 132.
    const int q = block_rows / n;
    const int r = block_rows % n;
    int start = 0;
    for (int i = 0; i < n; ++i) {
        int rows = 4 * q + (i < r ? 4 : 0);
        // The rows of a partial block go to the last slice only. Every slice therefore starts on a
        // multiple of 4, which the output offsets in dxtenc_encode_frame depend on.
        if (i == n - 1)
            rows += ctx->height % 4;
        ctx->slice_start_row[i] = static_cast<uint16_t>(start);
        ctx->slice_row_count[i] = static_cast<uint16_t>(rows);
        start += rows;
    }
}

namespace {

// The bytes of a block of each texture an encoder writes, added up; 0 for
// no encoder.
uint32_t encoder_block_bytes(DxtEncCodec codec)
{
    const DxtEncCodecRow* row = dxtenc_codec_row(codec);
    if (!row)
        return 0;
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < row->texture_count; ++i)
        bytes += kTextureBlocks[row->blocks[i]].block_bytes;
    return bytes;
}

} // namespace

uint32_t dxtenc_output_size(uint16_t width, uint16_t height, DxtEncCodec codec, DxtEncPadMode pad_mode)
{
    // The block counts must follow the same rounding as dxtenc_encode_frame. A 10 x 6 picture has
    // 3 x 2 blocks with padding and 2 x 1 without.
    const uint32_t across = pad_mode == kDxtEncPadNone ? width / 4u : (width + 3u) / 4u;
    const uint32_t down = pad_mode == kDxtEncPadNone ? height / 4u : (height + 3u) / 4u;
    const uint32_t bytes = encoder_block_bytes(codec);
    // An unknown kind is sized at 24 bytes per block, as much as the two-texture kind needs (16 +
    // 8).
    return across * down * (bytes ? bytes : 24);
}

int32_t dxtenc_init(DxtEncContext* ctx, uint16_t width, uint16_t height, DxtEncCodec codec, DxtEncQuality quality,
                    DxtEncPixelFormat pixel_format, DxtEncPadMode pad_mode, int32_t threads, SimdMask simd_mask)
{
    // The mask is narrowed to this processor here; dxtenc_init_detected takes its mask as given.
    return dxtenc_init_detected(ctx, width, height, codec, quality, pixel_format, pad_mode, threads,
                                dxtenc_cpu_features(simd_mask), kDxtEncVectorGroups);
}

namespace {

// The portable set-up: validation, block routines and the portable kernel of
// every slot the configuration uses.
int32_t init_portable(DxtEncContext* ctx, uint16_t width, uint16_t height, DxtEncCodec codec, DxtEncQuality quality,
                      DxtEncPixelFormat pixel_format, DxtEncPadMode pad_mode, int32_t threads, SimdMask detected)
{
    // The settings are stored before they are checked, so a rejected context already holds the new
    // values and must not be used for encoding.
    ctx->codec = codec;
    ctx->pixel_format = pixel_format;
    ctx->width = width;
    ctx->height = height;
    ctx->pad_mode = pad_mode;
    ctx->quality = quality;
    // Cleared so that a context being set up again cannot keep a routine of its previous kind.
    ctx->block_routine = nullptr;
    ctx->second_block_routine = nullptr;
    const DxtEncCodecRow* row = dxtenc_codec_row(codec);
    if (!row) {
        platform::log_debug("DxtEnc unknown codec : %u\n", codec);
        return 1;
    }

    SimdMask mask = detected;
    // Reads ctx->height, so it has to come after the assignments above.
    dxtenc_set_threads(ctx, threads);
    // Only the AVX2 bit is dropped for these two kinds at quality 3; AVX and FMA stay. A mask of
    // 0xE8 becomes 0x68.
    if ((codec == kDxtEncDxt1 || codec == kDxtEncDxt5) && quality >= 3)
        mask &= ~kSimdAvx2;
    ctx->simd_mask = mask;

    // This check must precede the pad routine and the kind's set-up, which both select code by
    // format.
    if (pixel_format < 0 || pixel_format >= kDxtEncPixelFormatCount) {
        platform::log_debug("Pad invalid pix fmt : %d\n", pixel_format);
        return 1;
    }
    ctx->slots.pad_block = pad_routine(pixel_format, pad_mode);
    return row->setup(ctx);
}

} // namespace

int32_t dxtenc_init_detected(DxtEncContext* ctx, uint16_t width, uint16_t height, DxtEncCodec codec,
                             DxtEncQuality quality, DxtEncPixelFormat pixel_format, DxtEncPadMode pad_mode,
                             int32_t threads, SimdMask detected, const DxtEncVectorGroups& groups)
{
    // The portable kernels go in first and the vector step then works on a filled table, so a slot
    // without a vector kernel still has a working one. A rejected configuration never reaches the
    // vector step.
    if (init_portable(ctx, width, height, codec, quality, pixel_format, pad_mode, threads, detected) != 0)
        return 1;
    dxtenc_install_vector_kernels(ctx, groups);
    return 0;
}

// ---------------------------------------------------------------------------
// Frame and slices

namespace {

// The frame's inputs as the slices see them, shared read-only by all of them. A bottom-up picture
// is already expressed here as a pointer to its last stored row and a negative line size, so the
// slice code needs no case for it.
struct SliceJob {
    const DxtEncContext* ctx;
    uint8_t* out;
    const uint8_t* planes[4];
    int64_t line_sizes[4];
    int step;
};

// Encodes rows `first_row` to `first_row + rows` of one texture. Output starts at out_base +
// out_offset and grows block by block without gaps. `first_row` must be a multiple of 4, and only
// the last slice may have a row count that is not.
void dxtenc_encode_slice(const SliceJob& job, uint8_t* out_base, uint32_t rows, uint32_t bytes_per_block,
                         uint32_t first_row, uint32_t out_offset, int texture)
{
    const DxtEncContext* ctx = job.ctx;
    const DxtBlockRoutine routine = texture == 0 ? ctx->block_routine : ctx->second_block_routine;
    const DxtEncKernelSlots* slots = &ctx->slots;
    const int nplanes = dxtfmt::plane_count(ctx->pixel_format);
    const int step = job.step;
    const bool pad = ctx->pad_mode != kDxtEncPadNone;

    const uint32_t whole_across = ctx->width / 4u;
    const uint32_t part_columns = ctx->width % 4u;
    const uint32_t whole_rows = rows / 4u;
    const uint32_t part_rows = rows % 4u;

    const uint8_t* row_planes[4];
    for (int j = 0; j < 4; ++j)
        row_planes[j] = job.planes[j];
    // Only planes the format has are advanced; the absent ones may be null and stay as passed.
    for (int j = 0; j < nplanes; ++j)
        row_planes[j] += static_cast<int64_t>(first_row) * job.line_sizes[j];
    uint8_t* out = out_base + out_offset;

    // Room for 4 planes of 4 rows of 64 bytes, the row length of the widest format. It is local to
    // the call, so slices running in parallel do not share it.
    alignas(64) uint8_t pad_buffer[4 * 4 * 64];
    const uint8_t* pad_planes[4];
    int64_t pad_lines[4];
    // These match the layout pad_partial_block writes, which lets a block routine read a padded
    // block as if it were part of a picture.
    for (int j = 0; j < 4; ++j) {
        pad_planes[j] = pad_buffer + j * 4 * step;
        pad_lines[j] = step;
    }

    // DXT1 and DXT5 at quality 1 encode the colour halves of a row's whole
    // blocks as one run (DXT5 writes the alpha halves first).
    const bool colour_run = texture == 0 && ctx->quality == 1 &&
                            (ctx->codec == kDxtEncDxt1 || ctx->codec == kDxtEncDxt5);
    const bool dxt5 = ctx->codec == kDxtEncDxt5;

    // Encodes one row of blocks. It moves its own copies of the plane pointers and leaves
    // row_planes at the row's start, while `out` is captured by reference and carries on into the
    // next row.
    auto encode_row = [&](uint32_t present_rows) {
        const uint8_t* p[4];
        for (int j = 0; j < 4; ++j)
            p[j] = row_planes[j];
        // The run needs four real rows, since it reads the picture directly; a partial bottom row
        // goes through the block loop and the pad buffer instead.
        if (colour_run && present_rows == 4 && whole_across > 0) {
            // The run steps only the planes the format has.
            const uint8_t* run_planes[4] = {nullptr, nullptr, nullptr, nullptr};
            for (int j = 0; j < nplanes; ++j)
                run_planes[j] = p[j];
            if (dxt5) {
                // The alpha pass walks its own copies of the pointers, because the colour run
                // afterwards starts again from the row's first block.
                const uint8_t* a[4] = {p[0], p[1], p[2], p[3]};
                uint8_t* o = out;
                for (uint32_t b = 0; b < whole_across; ++b) {
                    dxt5_alpha_half_fast(slots, o, a, job.line_sizes);
                    o += bytes_per_block;
                    for (int j = 0; j < nplanes; ++j)
                        a[j] += step;
                }
            }
            // For DXT5 the run starts at byte 8 and steps 16 bytes, filling the colour halves
            // between the alpha halves already written; for DXT1 it steps 8 bytes.
            slots->colour_run_q1(slots, dxt5 ? out + 8 : out, bytes_per_block, run_planes, job.line_sizes, step,
                                 whole_across);
            out += static_cast<size_t>(whole_across) * bytes_per_block;
            for (int j = 0; j < nplanes; ++j)
                p[j] += static_cast<int64_t>(whole_across) * step;
        }
        // After a run the loop starts at its end and does nothing, leaving just the partial column
        // below.
        for (uint32_t b = colour_run && present_rows == 4 ? whole_across : 0; b < whole_across; ++b) {
            if (present_rows == 4) {
                routine(slots, out, p, job.line_sizes);
            } else {
                // In a partial bottom row the whole-width blocks have all 4 columns, so just the
                // missing rows are filled in.
                slots->pad_block(pad_buffer, p, job.line_sizes, 4, static_cast<uint16_t>(present_rows));
                routine(slots, out, pad_planes, pad_lines);
            }
            out += bytes_per_block;
            for (int j = 0; j < nplanes; ++j)
                p[j] += step;
        }
        if (part_columns != 0 && pad) {
            // The right-edge block is padded in both directions when the bottom row is partial
            // too, so the corner needs no case of its own.
            slots->pad_block(pad_buffer, p, job.line_sizes, static_cast<uint16_t>(part_columns),
                             static_cast<uint16_t>(present_rows));
            routine(slots, out, pad_planes, pad_lines);
            out += bytes_per_block;
        }
    };

    for (uint32_t r = 0; r < whole_rows; ++r) {
        encode_row(4);
        for (int j = 0; j < nplanes; ++j)
            row_planes[j] += 4 * job.line_sizes[j];
    }
    // Without padding the leftover rows are dropped, in agreement with the rounded-down size from
    // dxtenc_output_size.
    if (part_rows != 0 && pad)
        encode_row(part_rows);
}

} // namespace

// Lays out the output as all blocks of the first texture followed by all blocks of the second, if
// there is one, then encodes it in one go or slice by slice. The context is only read, and must
// come from a successful dxtenc_init.
void dxtenc_encode_frame(const DxtEncContext* ctx, uint8_t* out, const uint8_t* const* planes,
                         const int64_t* line_sizes)
{
    const uint32_t across = ctx->pad_mode == kDxtEncPadNone ? ctx->width / 4u : (ctx->width + 3u) / 4u;
    const uint32_t down = ctx->pad_mode == kDxtEncPadNone ? ctx->height / 4u : (ctx->height + 3u) / 4u;
    const DxtEncCodecRow* codec = dxtenc_codec_row(ctx->codec);
    const bool two_textures = codec && codec->texture_count == 2;
    const uint32_t bytes_per_block = codec ? kTextureBlocks[codec->blocks[0]].block_bytes : 16;
    const uint32_t second_bytes_per_block = two_textures ? kTextureBlocks[codec->blocks[1]].block_bytes : 0;
    const uint32_t row_bytes = across * bytes_per_block;
    const uint32_t second_row_bytes = across * second_bytes_per_block;
    uint8_t* second = out + across * down * bytes_per_block;

    SliceJob job;
    job.ctx = ctx;
    job.out = out;
    job.step = format_step(ctx->pixel_format);
    for (int j = 0; j < 4; ++j) {
        job.planes[j] = planes[j];
        job.line_sizes[j] = line_sizes[j];
    }
    // Starting at the last stored row with a negative line size turns the picture the right way up
    // without copying. The height test keeps an empty picture from pointing one row before its
    // buffer.
    if (ctx->pixel_format == kDxtEncBgra8BottomUp && ctx->height > 0) {
        job.planes[0] = planes[0] + static_cast<int64_t>(ctx->height - 1) * line_sizes[0];
        job.line_sizes[0] = -line_sizes[0];
    }

    // Covers a slice count of 0 as well as 1; the slice row arrays may be unset in both cases.
    if (ctx->slice_count <= 1) {
        dxtenc_encode_slice(job, out, ctx->height, bytes_per_block, 0, 0, 0);
        if (two_textures)
            dxtenc_encode_slice(job, second, ctx->height, second_bytes_per_block, 0, 0, 1);
        return;
    }
    // Slices need no locking: each writes its own range of block rows in either texture. `job` and
    // the captured variables live on this stack frame, so all slices must have finished when
    // parallel_for returns.
    platform::parallel_for(ctx->slice_count, [&](uint32_t i) {
        const uint32_t start = ctx->slice_start_row[i];
        const uint32_t rows = ctx->slice_row_count[i];
        // Slice starts are multiples of 4, so start / 4 is the exact block row. For DXT1 at width
        // 1920 a block row takes 480 * 8 = 3840 bytes, and a slice starting at row 136 writes from
        // byte 34 * 3840 = 130560.
        dxtenc_encode_slice(job, out, rows, bytes_per_block, start, (start / 4) * row_bytes, 0);
        if (two_textures)
            dxtenc_encode_slice(job, second, rows, second_bytes_per_block, start, (start / 4) * second_row_bytes, 1);
    });
}
