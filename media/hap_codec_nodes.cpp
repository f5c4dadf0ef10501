/*
 * Builds the filter graph nodes that turn pictures into DXT textures, pack textures into HAP
 * frames, and undo both steps. Each create function validates its parameters and sets up a context
 * with one output frame, which the process function refills for each picture and the close
 * function releases. Encoder outputs are views of a buffer held by the context, while decoder
 * outputs own their planes. Sizes and formats are fixed at creation, so the process functions
 * check what they can of each input against them and throw on a mismatch. Damage found while
 * unpacking a HAP frame travels on in the output frame's flags.
 */
#include "media/hap_codec_nodes.h"

#include "codec/dxtdec.h"
#include "codec/dxtenc.h"
#include "media/hap_codec_table.h"
#include "media/pix_fmt.h"
#include "media/video_frame.h"
#include "platform/log.h"
#include "platform/memory.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

namespace {

constexpr uint32_t kMaxTextureSide = 65535; // the block codec works on 16-bit sizes
constexpr SimdMask kAllSimd = 0xF8;

// Refuses texture sets that would not fit the 32-bit sizes of frames and
// sections; returns the bytes of all textures of a codec.
uint64_t texture_bytes(uint32_t width, uint32_t height, const HapCodecInfo& codec, uint64_t* first)
{
    // Counted in 64 bits, as the size can pass 32: 65535 x 65535 pixels round up to 16384 x 16384
    // blocks, and at 16 bytes a block that is 2^32 bytes, one more than a uint32_t holds.
    const uint64_t t0 = dxt_texture_size(width, height, hap_texture_block(codec, 0));
    const uint64_t t1 = codec.texture_count == 2 ? dxt_texture_size(width, height, hap_texture_block(codec, 1)) : 0;
    const uint64_t total = t0 + t1;
    if (total > kVideoFrameMaxPlaneBytes)
        throw std::runtime_error("Invalid texture size : " + std::to_string(total) + " bytes exceeds the 4 GiB limit");
    // Optional: the DXT decoder needs the size of the first texture alone, the DXT encoder passes
    // null.
    if (first)
        *first = t0;
    return total;
}

// ---------------------------------------------------------------------------
// DXT encoder

struct DxtEncoderContext {
    // Owned by the context and released in close_dxt_encoder; `output` is only a view of it, so
    // its planes are not freed separately.
    uint8_t* buffer;
    VideoFrame output;
    // Width and height of the pictures set up at creation. Input frames may be larger, never
    // smaller.
    uint32_t width;
    uint32_t height;
    uint32_t pix_fmt;
    DxtEncContext encoder;
};

// Translates a frame format into the encoder's own. Several formats share an encoder format and
// differ only in `no_alpha`: PackedRGBA8 and PackedRGBX8 both become kDxtEncRgba8. For a format
// without a row, the function returns false and leaves both outputs untouched.
bool map_encoder_input(uint32_t pix_fmt, DxtEncPixelFormat* format, bool* no_alpha)
{
    struct Row {
        uint32_t pix_fmt;
        DxtEncPixelFormat format;
        bool no_alpha;
    };
    static const Row rows[] = {
        {PixFmt_PackedARGB8, kDxtEncArgb8, false},
        {PixFmt_PackedRGBA8, kDxtEncRgba8, false},
        {PixFmt_PackedRGB8, kDxtEncRgb8, true},
        {PixFmt_PackedBGR8, kDxtEncBgr8, true},
        {PixFmt_PackedRGBX8, kDxtEncRgba8, true},
        {PixFmt_PackedRGBA16LE, kDxtEncRgba16, false},
        {PixFmt_PackedRGBX16LE, kDxtEncRgba16, true},
        {PixFmt_PlanarRGB8, kDxtEncPlanarRgb8, true},
        {PixFmt_PlanarRGBA8, kDxtEncPlanarRgba8, false},
        {PixFmt_PlanarRGB10LE, kDxtEncPlanarRgb10, true},
        {PixFmt_PlanarRGB12LE, kDxtEncPlanarRgb12, true},
        {PixFmt_PlanarRGB16LE, kDxtEncPlanarRgb16, true},
        {PixFmt_PlanarRGBA16LE, kDxtEncPlanarRgba16, false},
    };
    for (const Row& r : rows)
        if (r.pix_fmt == pix_fmt) {
            *format = r.format;
            *no_alpha = r.no_alpha;
            return true;
        }
    return false;
}

void close_dxt_encoder(FilterNode* node)
{
    auto* ctx = static_cast<DxtEncoderContext*>(node->context);
    if (!ctx)
        return;
    platform::aligned_free64(ctx->buffer);
    delete ctx;
    // Reset so that a second close returns at the null test and frees nothing twice.
    node->context = nullptr;
}

void process_dxt_encoder(FilterNode* node)
{
    auto* ctx = node_context<DxtEncoderContext>(node);
    VideoFrame* in = node_input(node);
    // The encoder was initialised for one pixel layout and gets only plane pointers and line sizes
    // per frame, so it has no means to notice another format.
    if (in->pix_fmt != ctx->pix_fmt) {
        platform::log_debug("Invalid pix fmt : %s (expected : %s)\n", pix_fmt_name(PixFmt(in->pix_fmt)),
                    pix_fmt_name(PixFmt(ctx->pix_fmt)));
        throw std::runtime_error("Invalid pix fmt input");
    }
    // The encoder reads the set-up size from the planes: a smaller frame, or
    // one missing a plane of its format, would be read past its end.
    const uint32_t needed_planes = get_pix_descriptor(PixFmt(ctx->pix_fmt)).planes;
    bool planes_ok = in->plane_count >= needed_planes;
    for (uint32_t i = 0; planes_ok && i < needed_planes; ++i)
        planes_ok = in->planes[i] != nullptr;
    if (in->width < ctx->width || in->height < ctx->height || !planes_ok) {
        platform::log_debug("Invalid frame encode : %ux%u, %u planes (expected : %ux%u)\n", in->width, in->height,
                    in->plane_count, ctx->width, ctx->height);
        throw std::runtime_error("Invalid frame size input");
    }
    // The number is copied along at each node, so the finished output can still be matched to its
    // source frame.
    ctx->output.frame_number = in->frame_number;
    const uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int64_t line_sizes[4] = {0, 0, 0, 0};
    // Entries beyond the frame's planes stay null with a line size of 0. The limit of 4 guards the
    // two local arrays.
    for (uint32_t i = 0; i < in->plane_count && i < 4; ++i) {
        planes[i] = in->planes[i];
        line_sizes[i] = in->linesize[i];
    }
    // Writes into the same buffer for each picture, so the output must be used before the node
    // runs again.
    dxtenc_encode_frame(&ctx->encoder, ctx->buffer, planes, line_sizes);
}

// ---------------------------------------------------------------------------
// HAP encoder

struct HapEncoderContext {
    // Owns the bytes of the packed frame; `output` wraps them and is therefore not freed by
    // close_hap_encoder.
    HapEncodeBuffer buffer;
    VideoFrame output;
    uint32_t codec;
    // Decides whether the second input plane is read; 1 or 2 in the shown use, taken from the
    // codec table.
    uint8_t texture_count;
    uint32_t width;
    uint32_t height;
    // Between 1 and 64, set by create_hap_encoder_node.
    uint32_t chunk_count;
    uint32_t compressor;
};

void close_hap_encoder(FilterNode* node)
{
    auto* ctx = static_cast<HapEncoderContext*>(node->context);
    if (!ctx)
        return;
    hap_encode_buffer_free(&ctx->buffer);
    delete ctx;
    node->context = nullptr;
}

void process_hap_encoder(FilterNode* node)
{
    auto* ctx = node_context<HapEncoderContext>(node);
    VideoFrame* in = node_input(node);
    const void* texture1 = nullptr;
    uint64_t size1 = 0;
    // The two textures arrive as planes 0 and 1 of one frame. For a codec with one texture the
    // second stays null with size 0, whatever plane 1 holds.
    if (ctx->texture_count == 2) {
        texture1 = in->planes[1];
        size1 = in->data_size[1];
    }
    encode_hap_frame(&ctx->buffer, in->planes[0], texture1, in->data_size[0], size1, ctx->chunk_count,
                     ctx->compressor);
    // Wrapped again after each encode, because the number of bytes used depends on the picture
    // just packed.
    video_frame_wrap_data(&ctx->output, ctx->buffer.data, uint32_t(ctx->buffer.used), VideoFrameHapData);
    ctx->output.frame_number = in->frame_number;
}

// ---------------------------------------------------------------------------
// HAP decoder

enum : int32_t {
    // Also the value for codecs with a single texture, where a request for one texture of two has
    // no effect.
    TextureSelection_All = 0,
    TextureSelection_Colour = 1,
    TextureSelection_Alpha = 2,
};

// Starts with its output frame: the node's context and output are the same
// record.
struct HapDecoderNode {
    VideoFrame frame;
    int32_t codec;
    uint8_t texture_count;
    // A TextureSelection_ value. It decides which textures of the HAP frame are unpacked, and so
    // how many planes of `frame` are filled.
    int32_t selection;
    uint32_t width;
    uint32_t height;
    uint8_t parallel_chunks;
};

// Close callback of the decoder nodes, whose output frame is the first member
// of their context.
template <typename Context>
void close_decoder_node(FilterNode* node)
{
    // Serves both decoder contexts, since all it needs is a member named `frame`. Unlike the
    // encoders' outputs, this frame owns its planes, so they are freed here.
    auto* ctx = static_cast<Context*>(node->context);
    if (!ctx)
        return;
    video_frame_free_planes(&ctx->frame);
    delete ctx;
    node->context = nullptr;
}

// ---------------------------------------------------------------------------
// DXT decoder

struct DxtDecoderNode {
    VideoFrame frame;
    int32_t codec;
    uint32_t width;
    uint32_t height;
    DxtDecContext decoder;
    uint8_t threads;
    uint64_t texture_size[2]; // bytes the decoder reads from each input texture
};

} // namespace

bool dxt_encoder_takes_pix_fmt(uint32_t pix_fmt)
{
    DxtEncPixelFormat format = kDxtEncArgb8;
    bool no_alpha = false;
    return map_encoder_input(pix_fmt, &format, &no_alpha);
}

FilterNode* create_dxt_encoder_node(const DxtEncoderParams& p)
{
    auto setup = [&](DxtEncoderContext* ctx) -> VideoFrame* {
        ctx->width = p.width;
        ctx->height = p.height;
        video_frame_init(&ctx->output);
        if (p.width == 0 || p.height == 0)
            throw std::runtime_error("Invalid size (empty)");
        // Must come before the casts to uint16_t below, which would turn a width of 65540 into 4.
        if (p.width > kMaxTextureSide || p.height > kMaxTextureSide)
            throw std::runtime_error("Invalid size (Out of range)");
        // Values other than 1 and 2 become 3, so an unset quality of 0 is accepted and not
        // refused.
        const DxtEncQuality quality = (p.quality == 1 || p.quality == 2) ? p.quality : 3;

        const HapCodecInfo* codec = hap_codec_info(p.codec);
        if (!codec)
            throw std::runtime_error("Invalid hap codec");
        DxtEncCodec texture_codec = codec->texture_codec;
        // The luma variant is no codec of its own in the table, so it is swapped in here, and only
        // for Alpha-Only frames. The size check below still measures by the table's codec, so both
        // variants must give textures of equal size.
        if (p.codec == HapFrameCodec_HapAlphaOnly && p.alpha_from_luma == 1)
            texture_codec = kDxtEncRgtc1Luma;

        DxtEncPixelFormat input_format = kDxtEncArgb8;
        bool no_alpha = false;
        if (!map_encoder_input(p.pix_fmt, &input_format, &no_alpha)) {
            platform::log_debug("Invalid input fmt encode : %s\n", pix_fmt_name(PixFmt(p.pix_fmt)));
            throw std::runtime_error("Invalid input fmt");
        }
        ctx->pix_fmt = p.pix_fmt;
        ctx->encoder.no_alpha = no_alpha ? 1 : 0;

        const uint16_t w = uint16_t(p.width), h = uint16_t(p.height);
        if (dxtenc_init(&ctx->encoder, w, h, texture_codec, quality, input_format, kDxtEncPadRepeat, 1,
                        kAllSimd) != 0)
            throw std::runtime_error("Can't create dxt encoding");

        // The textures must fit in 32-bit sizes, and the encoder must write
        // exactly what the output frame describes.
        const uint64_t size = texture_bytes(p.width, p.height, *codec, nullptr);
        // The buffer is allocated from the table's figure but filled by the encoder's, so a
        // difference would mean writing past its end or leaving a part unwritten. For one 1920 x
        // 1080 texture with 8-byte blocks, both must come to 480 x 270 x 8 = 1036800 bytes.
        if (dxtenc_output_size(w, h, texture_codec, kDxtEncPadRepeat) != size)
            throw std::runtime_error("Can't create dxt encoding");
        ctx->buffer = static_cast<uint8_t*>(platform::aligned_alloc64(size_t(size)));
        if (!ctx->buffer)
            throw std::bad_alloc();
        video_frame_view_dxt_buffer(&ctx->output, ctx->buffer, p.width, p.height, codec->frame_kind);
        return &ctx->output;
    };
    return create_filter_node<DxtEncoderContext>(FilterKind_DxtEncoder, process_dxt_encoder, close_dxt_encoder, setup);
}

FilterNode* create_hap_encoder_node(const HapEncoderParams& p)
{
    auto setup = [&](HapEncoderContext* ctx) -> VideoFrame* {
        ctx->codec = p.codec;
        ctx->width = p.width;
        ctx->height = p.height;
        // A chunk count of 0 asks for uncompressed frames: it becomes one chunk, and the requested
        // compressor is ignored. Other counts are capped, so 100 becomes 64.
        if (p.chunk_count == 0) {
            ctx->chunk_count = 1;
            ctx->compressor = HapCompressor_None;
        } else {
            ctx->chunk_count = p.chunk_count < 64 ? p.chunk_count : 64;
            ctx->compressor = p.compressor;
        }
        const HapCodecInfo* codec = hap_codec_info(p.codec);
        // A codec without a row counts as one texture here and is passed on unchanged to
        // hap_encode_buffer_init.
        ctx->texture_count = codec ? codec->texture_count : 1;
        hap_encode_buffer_clear(&ctx->buffer);
        video_frame_init(&ctx->output);
        hap_encode_buffer_init(&ctx->buffer, p.width, p.height, p.codec, ctx->chunk_count);
        return &ctx->output;
    };
    return create_filter_node<HapEncoderContext>(FilterKind_HapEncoder, process_hap_encoder, close_hap_encoder, setup);
}

FilterNode* create_hap_decoder_node(const HapDecoderParams& p)
{
    auto setup = [&](HapDecoderNode* ctx) -> VideoFrame* {
        video_frame_init(&ctx->frame);
        ctx->codec = p.codec;
        ctx->width = p.width;
        ctx->height = p.height;
        ctx->parallel_chunks = p.parallel_chunks;
        ctx->texture_count = 1;
        ctx->selection = TextureSelection_All;
        const HapCodecInfo* codec = hap_codec_info(HapFrameCodec(p.codec));
        if (!codec)
            throw std::runtime_error("Invalid codec");
        ctx->texture_count = codec->texture_count;
        // One texture of two is held as the frame of the codec of that
        // texture alone.
        VideoFrameDataKind kind = codec->frame_kind;
        // Only a codec with two textures can be split. `hqa_textures` 0 keeps both, 1 takes the
        // colour texture, and other values take the alpha texture.
        if (codec->texture_count == 2 && p.hqa_textures != 0) {
            const bool colour = p.hqa_textures == 1;
            ctx->selection = colour ? TextureSelection_Colour : TextureSelection_Alpha;
            kind = hap_codec_info_by_texture_format(codec->texture_formats[colour ? 0 : 1])->frame_kind;
        }
        // The planes are allocated once for the node's life. Their data sizes are later the exact
        // byte counts that hap_decoder_process expects from each texture.
        video_frame_alloc_dxt(&ctx->frame, p.width, p.height, kind);
        return &ctx->frame;
    };
    return create_filter_node<HapDecoderNode>(FilterKind_HapDecoder, decode_picture<hap_decoder_process>,
                                              close_decoder_node<HapDecoderNode>, setup);
}

void hap_decoder_process(FilterNode* node)
{
    auto* ctx = node_context<HapDecoderNode>(node);
    VideoFrame* in = node_input(node);
    VideoFrame* out = &ctx->frame;
    if (in->data_kind != VideoFrameHapData)
        throw std::runtime_error("Invalid data descriptor hap decode");
    // The flag is set as well as the exception thrown, so the output frame itself records that it
    // holds no picture.
    if (in->data_size[0] == 0 || !in->planes[0]) {
        out->flags = FrameError_ReadFailed;
        throw std::runtime_error("Decoding error : invalid frame");
    }
    // The output frame is reused, so flags left by an earlier damaged picture must not stick to
    // this one.
    out->flags = 0;
    out->frame_number = in->frame_number;

    const uint8_t* data = in->planes[0];
    const uint32_t length = in->data_size[0];
    HapEncodeBuffer header;
    hap_encode_buffer_clear(&header);
    try {
        // The local record serves only to read back the texture count and the codec, which are
        // compared with the set-up values before any texture is unpacked into the output planes.
        inspect_hap_frame(&header, ctx->width, ctx->height, data, length);
    } catch (const std::runtime_error& e) {
        platform::log_error("ERR decoding header tex hap : %s\n", e.what());
        out->flags |= FrameError_Corrupt;
        throw std::runtime_error("Decoding error : corrupt frame (header)");
    }
    if (header.texture_count != ctx->texture_count) {
        platform::log_error("ERR %d textures found, %u expected\n", int(header.texture_count), unsigned(ctx->texture_count));
        out->flags |= FrameError_InvalidCodec;
        throw std::runtime_error("Decoding error : corrupt frame (textures count)");
    }
    // The planes were laid out for one codec's texture formats, so a frame of another codec is
    // refused even when its number of textures is right.
    if (header.codec != uint32_t(ctx->codec)) {
        platform::log_error("ERR codec found doesn't match expected\n");
        out->flags |= FrameError_InvalidCodec;
        throw std::runtime_error("Decoding error : corrupt frame (codec)");
    }

    uint32_t first = 0;
    uint32_t count = ctx->texture_count;
    if (ctx->selection == TextureSelection_Colour) {
        count = 1;
    } else if (ctx->selection == TextureSelection_Alpha) {
        // For the alpha texture alone, `first` is 1 and `count` is 1: the loop below runs once
        // with k = 0 and index = 1, so the frame's second texture lands in the output's plane 0.
        first = 1;
        count = 1;
    }
    const HapDecodeCallback callback =
        ctx->parallel_chunks ? HapDecodeCallback_MultiThread : HapDecodeCallback_SingleThread;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t index = first + k;
        // Indexed by k, the output plane, and not by `index`, the texture in the HAP frame. The
        // same number is the capacity given to the decoder and the size it must deliver.
        const uint32_t expected = out->data_size[k];
        uint64_t written = 0;
        TextureFormatId format = TextureFormatId::Count;
        const HapResult r =
            HapDecodeFrame(data, length, index, callback, nullptr, out->planes[k], expected, &written, &format);
        if (r != HapResult_No_Error) {
            platform::log_error("ERR decoding tex %u hap : %s\n", index, hap_result_text(r));
            out->flags |= FrameError_Corrupt;
            throw std::runtime_error("Fail to decode hap frame");
        }
        // A short texture does not throw, unlike a decoder error: the frame is flagged, the text
        // is left in the node, and the loop goes on to the next texture. dxt_decoder_process then
        // refuses the frame by its flags.
        if (written != expected) {
            platform::log_error("ERR decoding tex %u hap : Nb bytes decode (%" PRIu64 ") != nb bytes dxt (%u)\n", index,
                        written, expected);
            out->flags |= FrameError_Corrupt;
            copy_error_text(node->error_text, "Corrupt hap frame");
        }
    }
}

FilterNode* create_dxt_decoder_node(const DxtDecoderParams& p)
{
    auto setup = [&](DxtDecoderNode* ctx) -> VideoFrame* {
        video_frame_init(&ctx->frame);
        ctx->codec = p.codec;
        ctx->width = p.width;
        ctx->height = p.height;
        ctx->threads = p.threads;
        const HapCodecInfo* codec = hap_codec_info(HapFrameCodec(p.codec));
        if (!codec)
            throw std::runtime_error("invalid codec");
        // The block decoder works on 16-bit sizes and writes 4 bytes per pixel
        // into one plane.
        if (p.width == 0 || p.height == 0)
            throw std::runtime_error("Invalid size (empty)");
        if (p.width > kMaxTextureSide || p.height > kMaxTextureSide)
            throw std::runtime_error("Invalid size (Out of range)");
        // Tested as a signed number and before the descriptor lookup, so neither a negative value
        // nor one past the last format reaches the table.
        if (p.out_pix_fmt < 0 || p.out_pix_fmt >= int32_t(PixFmt_Undefined))
            throw std::runtime_error("Invalid output pix fmt dxt decode");
        const pixel::PixFmtRow& desc = get_pix_descriptor(PixFmt(p.out_pix_fmt));
        if (desc.planes != 1 || desc.bytes[0] != 4)
            throw std::runtime_error("Invalid output pix fmt dxt decode");
        // The returned total is not needed: the call is made for its 4 GiB check and for the size
        // of the first texture.
        texture_bytes(p.width, p.height, *codec, &ctx->texture_size[0]);
        // 0 marks a codec with one texture; dxt_decoder_process then skips its check of the second
        // input plane.
        ctx->texture_size[1] =
            codec->texture_count == 2 ? dxt_texture_size(p.width, p.height, hap_texture_block(*codec, 1)) : 0;

        // Textures consist of whole 4 x 4 blocks, so the plane is given room for the blocks that
        // cross the edge: a 1918 x 1078 picture gets memory for 1920 x 1080 while its frame size
        // stays as asked.
        video_frame_alloc_planes_rounded(&ctx->frame, p.width, p.height, PixFmt(p.out_pix_fmt), 0,
                                         align_to_dxt_block(p.width), align_to_dxt_block(p.height));
        // A thread count of 1 turns threading off, and other values, 0 included, turn it on. The
        // matte decoder below replaces the block decoder after this call, once the context is set
        // up.
        if (dxtdec_init(&ctx->decoder, uint16_t(p.width), uint16_t(p.height), codec->texture_codec,
                        p.threads != 1 ? 1 : 0, int32_t(kAllSimd)) != 0)
            throw std::runtime_error("Can't create dxt decodeur ctx");
        // An Alpha-Only texture is a matte: where the picture keeps an alpha
        // it is that alpha over white, else the matte shows as grey.
        if (codec->codec == HapFrameCodec_HapAlphaOnly && (desc.flags & PixFmtFlag_Alpha) != 0)
            ctx->decoder.block_decoder = rgtc1_decode_to_matte;
        return &ctx->frame;
    };
    return create_filter_node<DxtDecoderNode>(FilterKind_DxtDecoder, decode_picture<dxt_decoder_process>,
                                              close_decoder_node<DxtDecoderNode>, setup);
}

void dxt_decoder_process(FilterNode* node)
{
    auto* ctx = node_context<DxtDecoderNode>(node);
    VideoFrame* in = node_input(node);
    // Textures flagged damaged (a HAP frame whose textures hold less than the
    // movie's size) hold stale memory past what was decoded: never a picture.
    if (in->flags != 0) {
        // The flags and the frame number are passed on before the throw, so the output is marked
        // damaged under the right number and does not keep those of the picture before.
        ctx->frame.flags = in->flags;
        ctx->frame.frame_number = in->frame_number;
        throw std::runtime_error("Corrupt hap frame : its textures do not fill a " + std::to_string(ctx->width) +
                                 " x " + std::to_string(ctx->height) + " picture");
    }
    // Clears what an earlier damaged input may have left, as the output frame is reused.
    ctx->frame.flags = 0;
    // The decoder reads whole textures of the set-up size.
    const bool second_ok = ctx->texture_size[1] == 0 || (in->planes[1] && in->data_size[1] >= ctx->texture_size[1]);
    // Larger textures pass, since the decoder reads just the set-up size; a missing or shorter one
    // would be read past its end.
    if (!in->planes[0] || in->data_size[0] < ctx->texture_size[0] || !second_ok) {
        platform::log_debug("Invalid dxt frame decode : %u bytes (expected : %" PRIu64 ")\n", in->data_size[0],
                    ctx->texture_size[0]);
        throw std::runtime_error("Invalid dxt frame input");
    }
    // Both planes are handed over whatever the codec; with a single texture the second may be
    // null, which the check above allows.
    dxtdec_decode_frame(&ctx->decoder, in->planes[0], in->planes[1], ctx->frame.planes[0], ctx->frame.linesize[0]);
    ctx->frame.frame_number = in->frame_number;
}
