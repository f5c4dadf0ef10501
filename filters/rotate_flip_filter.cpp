/*
 * Turns or mirrors frames by asking, for each output position, which source position supplies it.
 * One mapping serves pixels, the positions of texture blocks and the pixel indices inside a block,
 * so textures turn without being decoded. Creation checks the parameters, stores one kernel per
 * plane or texture and allocates the output; processing checks that the frame matches and runs the
 * kernels. A vertical flip of pixel data can instead yield a view, which copies nothing and stays
 * usable only as long as the input's planes do.
 */
#include "filters/rotate_flip_filter.h"

#include "codec/texture_types.h"
#include "media/hap_codec_table.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace filters {

namespace {

// Source position of output position (c, r) for a W x H input.
template <uint32_t Mode>
inline void source_of(uint32_t c, uint32_t r, uint32_t w, uint32_t h, uint32_t* sc, uint32_t* sr)
{
    // For a 3 x 2 input, Rotate90 gives a 2 x 3 output whose position (0, 0) reads source (0, 1),
    // the bottom-left corner. Callers keep c and r inside the output size, so the unsigned
    // subtractions do not wrap. The last branch, the vertical flip, takes whatever mode the others
    // leave.
    if constexpr (Mode == RotateFlip_Rotate90) {
        *sc = r;
        *sr = h - 1 - c;
    } else if constexpr (Mode == RotateFlip_Rotate180) {
        *sc = w - 1 - c;
        *sr = h - 1 - r;
    } else if constexpr (Mode == RotateFlip_Rotate270) {
        *sc = w - 1 - r;
        *sr = c;
    } else if constexpr (Mode == RotateFlip_FlipH) {
        *sc = w - 1 - c;
        *sr = r;
    } else {
        *sc = c;
        *sr = h - 1 - r;
    }
}

constexpr bool swaps_axes(uint32_t mode)
{
    return mode == RotateFlip_Rotate90 || mode == RotateFlip_Rotate270;
}

// B is the pixel size in bytes, fixed at compile time so that the small copies have a constant
// length. The output must not overlap the input, because source pixels may still be needed after
// their place has been written.
template <size_t B, uint32_t Mode>
void pixel_kernel(uint8_t* out, const uint8_t* in, uint32_t w, uint32_t h, int64_t in_ls, int64_t out_ls)
{
    const uint32_t out_w = swaps_axes(Mode) ? h : w;
    const uint32_t out_h = swaps_axes(Mode) ? w : h;
    // A vertical flip keeps the pixel order within a row, so whole rows are copied instead of
    // single pixels.
    if constexpr (Mode == RotateFlip_FlipV) {
        for (uint32_t r = 0; r < out_h; ++r)
            std::memcpy(out + int64_t{r} * out_ls, in + int64_t{h - 1 - r} * in_ls, size_t{w} * B);
    } else {
        for (uint32_t r = 0; r < out_h; ++r) {
            uint8_t* dst = out + int64_t{r} * out_ls;
            for (uint32_t c = 0; c < out_w; ++c) {
                uint32_t sc, sr;
                source_of<Mode>(c, r, w, h, &sc, &sr);
                std::memcpy(dst + size_t{c} * B, in + int64_t{sr} * in_ls + int64_t{sc} * B, B);
            }
        }
    }
}

// Source pixel index inside a 4x4 block for each output pixel.
struct BlockPermutation {
    uint8_t src[16];
};

// Applies the picture mapping to a 4 x 4 grid. For Rotate90, output pixel 0 comes from x = 0, y =
// 3, so src[0] is 4 * 3 + 0 = 12. An unknown mode leaves the pixels in place.
BlockPermutation block_permutation(uint32_t mode)
{
    BlockPermutation p{};
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            uint32_t sx = x, sy = y;
            switch (mode) {
            case RotateFlip_Rotate90: source_of<RotateFlip_Rotate90>(x, y, 4, 4, &sx, &sy); break;
            case RotateFlip_Rotate180: source_of<RotateFlip_Rotate180>(x, y, 4, 4, &sx, &sy); break;
            case RotateFlip_Rotate270: source_of<RotateFlip_Rotate270>(x, y, 4, 4, &sx, &sy); break;
            case RotateFlip_FlipH: source_of<RotateFlip_FlipH>(x, y, 4, 4, &sx, &sy); break;
            case RotateFlip_FlipV: source_of<RotateFlip_FlipV>(x, y, 4, 4, &sx, &sy); break;
            default: break;
            }
            p.src[4 * y + x] = static_cast<uint8_t>(4 * sy + sx);
        }
    }
    return p;
}

template <uint32_t Mode>
const BlockPermutation& permutation()
{
    // Built on first use and then shared by all blocks and nodes turning in this mode; C++ makes
    // this initialisation thread-safe.
    static const BlockPermutation p = block_permutation(Mode);
    return p;
}

// A DXT1 block is two 16-bit colours followed by sixteen 2-bit indices, pixel 0 in the lowest
// bits. For Rotate90 the output's bits 0 and 1 come from bits 24 and 25, the index of source pixel
// 12.
template <uint32_t Mode>
inline void dxt1_block(uint8_t* out, const uint8_t* in)
{
    const BlockPermutation& p = permutation<Mode>();
    uint32_t w;
    std::memcpy(&w, in + 4, 4);
    uint32_t o = 0;
    for (uint32_t i = 0; i < 16; ++i)
        o |= ((w >> (2 * p.src[i])) & 3u) << (2 * i);
    // The colours are copied in their order: in DXT1 their comparison selects the four-colour or
    // three-colour mode, so swapping them would change what the indices mean.
    std::memcpy(out, in, 4);
    std::memcpy(out + 4, &o, 4);
}

// An RGTC1 block is two end values of one byte and sixteen 3-bit indices in the other 6 bytes. For
// FlipH, output pixel 0 comes from pixel 3, which is bits 9 to 11. The end values keep their
// order, since it selects how the values between them are formed.
template <uint32_t Mode>
inline void rgtc1_block(uint8_t* out, const uint8_t* in)
{
    const BlockPermutation& p = permutation<Mode>();
    // Cleared first because the load fills just 6 of the 8 bytes.
    uint64_t w = 0;
    std::memcpy(&w, in + 2, 6);
    uint64_t o = 0;
    for (uint32_t i = 0; i < 16; ++i)
        o |= ((w >> (3 * p.src[i])) & 7u) << (3 * i);
    out[0] = in[0];
    out[1] = in[1];
    std::memcpy(out + 2, &o, 6);
}

// The bytes of a block turned as `T`.
constexpr size_t turned_block_bytes(BlockTurn T)
{
    return T == BlockTurn::AlphaThenColour ? 16 : 8;
}

// Compares the block sizes the kernels step by with those in the block table. The check runs at
// compile time: a row that disagreed would make the kernels step differently from the table's
// size.
constexpr bool turned_blocks_fit()
{
    for (const TextureBlockRow& row : kTextureBlocks)
        if (row.turn != BlockTurn::None && row.block_bytes != turned_block_bytes(row.turn))
            return false;
    return true;
}
static_assert(turned_blocks_fit());

template <BlockTurn T, uint32_t Mode>
inline void turn_block(uint8_t* out, const uint8_t* in)
{
    if constexpr (T == BlockTurn::Colour) {
        dxt1_block<Mode>(out, in);
    } else if constexpr (T == BlockTurn::Alpha) {
        rgtc1_block<Mode>(out, in);
    } else {
        // The 16-byte block holds its alpha half first and its colour half at byte 8. Both use the
        // same permutation, so each pixel keeps its own alpha.
        rgtc1_block<Mode>(out, in);
        dxt1_block<Mode>(out + 8, in + 8);
    }
}

// Width and height count blocks here. Moving the blocks and turning their insides by the same mode
// turns the whole picture: in an 8 x 8 pixel texture, Rotate90 puts source block (0, 1) at (0, 0),
// and its pixel 12, picture position (0, 7), comes first.
template <BlockTurn T, uint32_t Mode>
void texture_kernel(uint8_t* out, const uint8_t* in, uint32_t w, uint32_t h, int64_t in_ls, int64_t out_ls)
{
    constexpr size_t B = turned_block_bytes(T);
    const uint32_t out_w = swaps_axes(Mode) ? h : w;
    const uint32_t out_h = swaps_axes(Mode) ? w : h;
    for (uint32_t r = 0; r < out_h; ++r) {
        uint8_t* dst = out + int64_t{r} * out_ls;
        for (uint32_t c = 0; c < out_w; ++c) {
            uint32_t sc, sr;
            source_of<Mode>(c, r, w, h, &sc, &sr);
            turn_block<T, Mode>(dst + size_t{c} * B, in + int64_t{sr} * in_ls + int64_t{sc} * B);
        }
    }
}

// Turns the run-time mode into a template instance, which keeps the mode test out of the pixel
// loop. The default stands for mode 5, so callers must have checked the range first.
template <size_t B>
RotateFlipKernel pixel_kernel_for(uint32_t mode)
{
    switch (mode) {
    case 1: return pixel_kernel<B, 1>;
    case 2: return pixel_kernel<B, 2>;
    case 3: return pixel_kernel<B, 3>;
    case 4: return pixel_kernel<B, 4>;
    default: return pixel_kernel<B, 5>;
    }
}

template <BlockTurn T>
RotateFlipKernel texture_kernel_for(uint32_t mode)
{
    switch (mode) {
    case 1: return texture_kernel<T, 1>;
    case 2: return texture_kernel<T, 2>;
    case 3: return texture_kernel<T, 3>;
    case 4: return texture_kernel<T, 4>;
    default: return texture_kernel<T, 5>;
    }
}

const char* unknown_case_text(uint32_t mode)
{
    switch (mode) {
    case 1: return "Unknown case Rotate 90";
    case 2: return "Unknown case Rotate 180";
    case 3: return "Unknown case Rotate 270";
    case 4: return "Unknown case Horizontal flip";
    default: return "Unknown case Vertical flip";
    }
}

// The codec row of a texture kind whose blocks the kernels turn (each of its
// block types' rows has a turn: DXT1, DXT5 and RGTC1, not BPTC); null for
// any other kind.
const HapCodecInfo* turned_texture_codec(uint32_t kind)
{
    const HapCodecInfo* codec = hap_codec_info_by_frame_kind(kind);
    if (!codec)
        return nullptr;
    // One block type without a turn rejects the whole codec, because the textures of a frame have
    // to turn together.
    for (uint32_t i = 0; i < codec->texture_count; ++i)
        if (kTextureBlocks[hap_texture_block(*codec, i)].turn == BlockTurn::None)
            return nullptr;
    return codec;
}

} // namespace

// Turns a single block with the mode given at run time. Unlike the kernel pickers, it checks the
// mode itself and throws outside 1 to 5.
void rotate_dxt1_block(uint8_t* out, const uint8_t* in, uint32_t mode)
{
    switch (mode) {
    case 1: dxt1_block<1>(out, in); break;
    case 2: dxt1_block<2>(out, in); break;
    case 3: dxt1_block<3>(out, in); break;
    case 4: dxt1_block<4>(out, in); break;
    case 5: dxt1_block<5>(out, in); break;
    default: throw std::runtime_error("Unknown case rotate/flip");
    }
}

// Reads pix_fmt from the context, so that must be set before the call. Planes are handled one by
// one because their pixel sizes may differ; a size without a kernel throws.
void select_pixel_rotate_kernels(RotateFlipContext* ctx, uint32_t mode)
{
    if (mode < 1 || mode > 5)
        throw std::runtime_error("Unknown case rotate/flip");
    const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(ctx->pix_fmt));
    for (uint32_t i = 0; i < d.planes && i < 4; ++i) {
        switch (d.bytes[i]) {
        case 1: ctx->kernels[i] = pixel_kernel_for<1>(mode); break;
        case 2: ctx->kernels[i] = pixel_kernel_for<2>(mode); break;
        case 3: ctx->kernels[i] = pixel_kernel_for<3>(mode); break;
        case 4: ctx->kernels[i] = pixel_kernel_for<4>(mode); break;
        case 8: ctx->kernels[i] = pixel_kernel_for<8>(mode); break;
        case 16: ctx->kernels[i] = pixel_kernel_for<16>(mode); break;
        default: throw std::runtime_error(unknown_case_text(mode));
        }
    }
}

// Reads data_kind from the context and picks a kernel for each texture of the codec, so a codec
// with separate colour and alpha textures can get two different ones.
void select_texture_rotate_kernels(RotateFlipContext* ctx, uint32_t mode)
{
    const HapCodecInfo* codec = turned_texture_codec(ctx->data_kind);
    if (!codec)
        throw std::runtime_error("Unsupported format for rotate/flip");
    if (mode < 1 || mode > 5)
        throw std::runtime_error("Unknown case rotate/flip");
    for (uint32_t i = 0; i < codec->texture_count; ++i) {
        switch (kTextureBlocks[hap_texture_block(*codec, i)].turn) {
        case BlockTurn::Colour: ctx->kernels[i] = texture_kernel_for<BlockTurn::Colour>(mode); break;
        case BlockTurn::Alpha: ctx->kernels[i] = texture_kernel_for<BlockTurn::Alpha>(mode); break;
        case BlockTurn::AlphaThenColour: ctx->kernels[i] = texture_kernel_for<BlockTurn::AlphaThenColour>(mode); break;
        // Not reached, since turned_texture_codec has already refused codecs with such a block
        // type.
        case BlockTurn::None: break;
        }
    }
}

void close_rotate_flip_filter(FilterNode* node)
{
    if (!node)
        return;
    auto* ctx = static_cast<RotateFlipContext*>(node->context);
    if (ctx) {
        // The output frame was allocated on its own during setup, so the frame itself is freed
        // here as well as what it holds.
        video_frame_free(&ctx->output);
        delete ctx;
    }
    node->context = nullptr;
}

FilterNode* create_rotate_flip_filter(const RotateFlipParams& params)
{
    // Textures need sizes in whole blocks. Mirroring a picture 6 pixels wide, stored as two
    // blocks, would bring the two padding columns to the left edge.
    const bool accepted = params.is_texture
                              ? (turned_texture_codec(params.data_kind) && params.width % 4 == 0 &&
                                    params.height % 4 == 0)
                              : rotate_flip_takes_pix_fmt(params.pix_fmt);
    if (!accepted)
        throw std::runtime_error("Invalid rotate/flip parameters");
    // A mode above 5 passes this test and is refused by the kernel selection in setup, before any
    // planes are allocated.
    if (params.mode == RotateFlip_None)
        throw std::runtime_error("Bypass Rotate/flip unavailable");

    auto setup = [&](RotateFlipContext* ctx) -> VideoFrame* {
        ctx->is_texture = params.is_texture ? 1 : 0;
        ctx->width = params.width;
        ctx->height = params.height;
        ctx->pix_fmt = params.pix_fmt;
        ctx->data_kind = params.data_kind;
        ctx->mode = params.mode;
        ctx->kernel_width = params.width;
        ctx->kernel_height = params.height;
        // A view can express a vertical flip alone, by reading the rows backwards. Textures are
        // excluded because the indices inside their blocks have to change too.
        ctx->by_view = (!params.is_texture && params.mode == RotateFlip_FlipV && params.flip_by_view == 1) ? 1 : 0;
        ctx->output = video_frame_alloc();
        const bool swap = swaps_axes(params.mode);
        const uint32_t out_w = swap ? params.height : params.width;
        const uint32_t out_h = swap ? params.width : params.height;
        if (!ctx->by_view) {
            if (!ctx->is_texture) {
                select_pixel_rotate_kernels(ctx, params.mode);
                video_frame_alloc_planes(ctx->output, out_w, out_h, static_cast<PixFmt>(params.pix_fmt), 1);
            } else {
                select_texture_rotate_kernels(ctx, params.mode);
                video_frame_alloc_dxt(ctx->output, out_w, out_h, static_cast<VideoFrameDataKind>(params.data_kind));
                // Texture kernels count in blocks, so a width of 1920 pixels becomes 480.
                ctx->kernel_width = dxt_block_count(params.width);
                ctx->kernel_height = dxt_block_count(params.height);
            }
        } else {
            // The planes set during processing belong to the input frame, so this frame is marked
            // as not owning them.
            ctx->output->is_view = 1;
        }
        return ctx->output;
    };
    return create_filter_node<RotateFlipContext>(FilterKind_RotateFlip, process_rotate_flip_filter,
                                                 close_rotate_flip_filter, setup);
}

void process_rotate_flip_filter(FilterNode* node)
{
    auto* ctx = node_context<RotateFlipContext>(node);
    const VideoFrame* in = node_input(node);
    // The kernels loop over the sizes stored at creation, so a frame of another format or size
    // must be stopped here before its planes are read.
    if (ctx->is_texture) {
        if (in->data_kind != ctx->data_kind || in->is_pixel_data)
            throw std::runtime_error("Invalid data format");
    } else if (in->pix_fmt != ctx->pix_fmt || !in->is_pixel_data) {
        throw std::runtime_error("Invalid pixel format");
    }
    if (in->width != ctx->width)
        throw std::runtime_error("Invalid width");
    if (in->height != ctx->height)
        throw std::runtime_error("Invalid height");

    VideoFrame* out = ctx->output;
    if (ctx->by_view) {
        uint8_t* planes[4] = {};
        int64_t linesizes[4] = {};
        for (uint32_t i = 0; i < in->plane_count && i < 4; ++i) {
            if (!in->planes[i])
                throw std::runtime_error("Invalid data plane");
            const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(in->pix_fmt));
            const uint32_t rows = d.vsub[i] > 1 ? (in->height + d.vsub[i] - 1) / d.vsub[i]
                                                          : in->height;
            // Starts at the last row and steps backwards: with 1080 rows of 7680 bytes the offset
            // is 1079 * 7680 = 8286720 and the line size becomes -7680. An input that is already
            // bottom-up gets a positive one. The test for zero rows keeps rows - 1 from wrapping.
            planes[i] = rows ? in->planes[i] + int64_t{rows - 1} * in->linesize[i] : in->planes[i];
            linesizes[i] = -in->linesize[i];
        }
        video_frame_wrap_planes(out, planes, linesizes, in->width, in->height, static_cast<PixFmt>(in->pix_fmt));
    } else {
        for (uint32_t i = 0; i < 4; ++i) {
            // A null entry marks a plane that the format or codec does not use.
            if (!ctx->kernels[i])
                continue;
            if (!in->planes[i] || !out->planes[i])
                throw std::runtime_error("Invalid data plane");
            int64_t in_ls = in->linesize[i], out_ls = out->linesize[i];
            if (ctx->is_texture) {
                const uint32_t bb = hap_texture_block_bytes(*hap_codec_info_by_frame_kind(ctx->data_kind), i);
                // Texture rows are taken as tightly packed, ignoring the frame's line sizes. At
                // 1920 x 1080 with 8-byte blocks, the input pitch is 480 * 8 = 3840; a quarter
                // turn makes the output pitch 270 * 8 = 2160.
                in_ls = int64_t{ctx->kernel_width} * bb;
                const bool swap = swaps_axes(ctx->mode);
                out_ls = int64_t{swap ? ctx->kernel_height : ctx->kernel_width} * bb;
                // The same example needs 3840 * 270 = 1036800 input bytes; less data would be read
                // past its end.
                if (in->data_size[i] < uint64_t(in_ls) * ctx->kernel_height)
                    throw std::runtime_error("Invalid data plane");
            }
            ctx->kernels[i](out->planes[i], in->planes[i], ctx->kernel_width, ctx->kernel_height, in_ls, out_ls);
        }
    }
    out->frame_number = in->frame_number;
    node->output = out;
}

// Uses the same test as creation, so the two agree on the kind; creation also demands sizes that
// are multiples of 4.
bool rotate_flip_takes_texture_kind(uint32_t data_kind)
{
    return turned_texture_codec(data_kind) != nullptr;
}

// The first test relies on the order of the PixFmt values. Subsampled formats stay out because
// each plane is run with the full frame width and height, which a smaller chroma plane does not
// have.
bool rotate_flip_takes_pix_fmt(uint32_t pix_fmt)
{
    // Every RGB and grey format, and the YUV formats without subsampled
    // chroma.
    if (pix_fmt <= PixFmt_PlanarGrey32fLE)
        return true;
    switch (pix_fmt) {
    case PixFmt_PlanarYUV444:
    case PixFmt_PlanarYUVA444:
    case PixFmt_PlanarYUV444_10LE:
    case PixFmt_PlanarYUVA444_10LE:
    case PixFmt_PlanarYUV444_12LE:
    case PixFmt_PlanarYUVA444_12LE: return true;
    default: return false;
    }
}

} // namespace filters
