/*
 * Crops block-compressed textures without decoding the picture, by copying rows of 4x4 blocks, and
 * can change the block format on the way. create_dxt_crop_filter validates the crop and works out
 * offsets, row sizes and the converter once; process_dxt_crop_filter then applies them to each
 * input frame. The converters work block by block, and just the DXT1 to DXT5 one may need the
 * encoder kept in the context. Output goes into one frame that the context owns and reuses until
 * close_dxt_crop_filter frees it.
 */
#include "filters/texture_crop_filter.h"

#include "codec/dxtdec.h"
#include "codec/dxtenc.h"
#include "filters/hap_conversion_table.h"
#include "media/hap_codec_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace filters {

namespace {

constexpr uint8_t kOpaqueAlphaBlock[8] = {0xFF, 0x00, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kWhiteColourBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
constexpr uint8_t kOpaqueRgtc1Block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};

// Endpoints and index words are little-endian in the block; reading them byte by byte works at any
// alignment and on any host.
uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void put_le32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Exchanges the endpoints of a four-colour block and remaps its indices so
// that every pixel keeps its colour (0 <-> 1, 2 <-> 3).
void swap_four_colour_endpoints(uint8_t* colour)
{
    uint8_t e[4];
    std::memcpy(e, colour, 4);
    colour[0] = e[2];
    colour[1] = e[3];
    colour[2] = e[0];
    colour[3] = e[1];
    // Flipping the low bit of each 2-bit index does the remapping, for example 0b10 to 0b11.
    put_le32(colour + 4, le32(colour + 4) ^ 0x55555555u);
}

// Bit i set when index value i occurs in the 2-bit index word.
uint32_t used_indices(uint32_t word)
{
    uint32_t used = 0;
    for (int p = 0; p < 16; ++p)
        used |= 1u << ((word >> (2 * p)) & 3u);
    return used;
}

// Creates the encoder at the first block that needs it and keeps it in r for later ones. It is set
// up for a 4x4 picture, so one encode call yields one block. If setup fails, r->encoder stays null
// and the exception reaches the caller.
DxtEncContext* reencoder_context(DxtBlockReencoder* r)
{
    if (r->encoder)
        return r->encoder;
    auto* enc = new DxtEncContext{};
    enc->no_alpha = 1;
    if (dxtenc_init(enc, 4, 4, kDxtEncDxt5, 3, kDxtEncRgba8, kDxtEncPadRepeat, 1, 0xF8) != 0) {
        delete enc;
        throw std::runtime_error("Dxt Crop convert : can't set up block encoder");
    }
    r->encoder = enc;
    return enc;
}

// The colour half of a DXT5 block for a three-colour DXT1 block whose
// midpoint or transparent entry cannot be expressed in four-colour mode:
// decoded, then encoded again.
void reencode_colour_block(uint8_t* out_colour, const uint8_t* dxt1, DxtBlockReencoder* r)
{
    uint8_t pixels[4 * 4 * 4];
    dxt1_decode_block(pixels, 16, dxt1);
    // Alpha is made opaque before encoding, so a transparent entry ends up as plain black; the
    // alpha half the encoder writes is discarded below anyway.
    for (int i = 0; i < 16; ++i)
        pixels[4 * i + 3] = 255;
    DxtEncContext* enc = reencoder_context(r);
    uint8_t block[16];
    const uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
    const int64_t linesizes[4] = {16, 0, 0, 0};
    dxtenc_encode_frame(enc, block, planes, linesizes);
    std::memcpy(out_colour, block + 8, 8);
    if (le16(out_colour) < le16(out_colour + 2))
        swap_four_colour_endpoints(out_colour);
}

} // namespace

// Reads 8 bytes and writes 16 per block, so the buffers must not overlap. The reencoder must not
// be null, as a three-colour block may need it, and setting up its encoder can throw.
void dxt1_to_dxt5_blocks(uint8_t* out, const uint8_t* in, uint32_t block_count, DxtBlockReencoder* reencoder)
{
    for (uint32_t b = 0; b < block_count; ++b, in += 8, out += 16) {
        std::memcpy(out, kOpaqueAlphaBlock, 8);
        uint8_t* colour = out + 8;
        std::memcpy(colour, in, 8);
        const uint16_t c0 = le16(in), c1 = le16(in + 2);
        if (c0 > c1)
            continue; // four-colour block: the same palette inside DXT5
        // Three-colour block: index 0 and 1 are the endpoints in both modes,
        // index 2 is the midpoint here but a third-way point in DXT5, index 3
        // is black here.
        const uint32_t used = used_indices(le32(in + 4));
        if (c0 == c1) {
            // Every four-colour entry equals the endpoint, as does the
            // midpoint; only black needs other colours.
            if (used & 8u)
                reencode_colour_block(colour, in, reencoder);
            continue;
        }
        // Mask 0xC tests for index values 2 and 3, whose colours differ between the modes. A block
        // using just 0 and 1 has used equal to at most 3, and exchanging its endpoints keeps its
        // pixels exact while putting the larger endpoint first.
        if (used & 0xCu)
            reencode_colour_block(colour, in, reencoder);
        else
            swap_four_colour_endpoints(colour);
    }
}

void dxt5_to_dxt1_blocks(uint8_t* out, const uint8_t* in, uint32_t block_count, DxtBlockReencoder*)
{
    for (uint32_t b = 0; b < block_count; ++b, in += 16, out += 8) {
        std::memcpy(out, in + 8, 8);
        const uint16_t c0 = le16(out), c1 = le16(out + 2);
        // DXT1 would read this endpoint order as a three-colour block, whereas DXT5 colour is
        // always four-colour. Exchanging the endpoints selects the four-colour mode with the same
        // colours.
        if (c0 < c1) {
            swap_four_colour_endpoints(out);
        } else if (c0 == c1) {
            // Equal endpoints read as a three-colour block in DXT1, where
            // index 3 is transparent black: point it at the endpoint.
            uint32_t w = le32(out + 4);
            // Clearing both bits turns index 3 into 0 and leaves the rest: 0xE4, indices 0, 1, 2,
            // 3 from the low end, becomes 0x24.
            for (int p = 0; p < 16; ++p)
                if (((w >> (2 * p)) & 3u) == 3u)
                    w &= ~(3u << (2 * p));
            put_le32(out + 4, w);
        }
    }
}

// The alpha half of a DXT5 block has the same layout as an RGTC1 block, so it is copied as it is
// and the colour half is dropped.
void dxt5_to_rgtc1_blocks(uint8_t* out, const uint8_t* in, uint32_t block_count, DxtBlockReencoder*)
{
    for (uint32_t b = 0; b < block_count; ++b, in += 16, out += 8)
        std::memcpy(out, in, 8);
}

void rgtc1_to_dxt5_blocks(uint8_t* out, const uint8_t* in, uint32_t block_count, DxtBlockReencoder*)
{
    for (uint32_t b = 0; b < block_count; ++b, in += 8, out += 16) {
        std::memcpy(out, in, 8);
        std::memcpy(out + 8, kWhiteColourBlock, 8);
    }
}

// Frees the encoder but not r, which is a member of the crop context. The null pointer left behind
// makes a second call harmless and lets a later block create a new encoder.
void dxt_block_reencoder_free(DxtBlockReencoder* r)
{
    if (!r)
        return;
    delete r->encoder;
    r->encoder = nullptr;
}

// Left and top must fall on block edges because copying starts at a whole block; right and bottom
// merely shorten the picture and may have any value within the limits. The outputs are written
// only on success.
void compute_dxt_crop_size(uint32_t* out_width, uint32_t* out_height, uint32_t width, uint32_t height, uint32_t left,
    uint32_t top, uint32_t right, uint32_t bottom)
{
    if (width == 0)
        throw std::runtime_error("Src width 0");
    if (height == 0)
        throw std::runtime_error("Src height 0");
    if (left % 4 != 0)
        throw std::runtime_error("Left crop not multiple of 4");
    if (top % 4 != 0)
        throw std::runtime_error("Top crop not multiple of 4");
    if (left == 0 && top == 0 && right == 0 && bottom == 0) {
        *out_width = width;
        *out_height = height;
        return;
    }
    const int64_t w = width, h = height;
    if ((left != 0 || right != 0) && w - 4 <= 0)
        throw std::runtime_error("Width too small for horizontal crop");
    if ((top != 0 || bottom != 0) && h - 4 <= 0)
        throw std::runtime_error("height too small for vertical crop");
    // These tests also run for an axis without a crop, so once any crop is given both dimensions
    // must be at least 4. Signed 64-bit values let w - 4 go below zero.
    if (int64_t{left} > w - 4)
        throw std::runtime_error("Invalid left crop (> min_width)");
    if (int64_t{right} > w - 4)
        throw std::runtime_error("Invalid right crop (> min_width)");
    if (int64_t{top} > h - 4)
        throw std::runtime_error("Invalid top crop (> min_height)");
    if (int64_t{bottom} > h - 4)
        throw std::runtime_error("Invalid bottom crop (> min_height)");
    // Each side can pass on its own and still leave nothing: width 16 with left 12 and right 4
    // gives 0 and is refused.
    const int64_t ow = w - right - left;
    if (ow <= 0)
        throw std::runtime_error("Invalid horizontal crop");
    const int64_t oh = h - bottom - top;
    if (oh <= 0)
        throw std::runtime_error("Invalid vertical crop");
    *out_width = static_cast<uint32_t>(ow);
    *out_height = static_cast<uint32_t>(oh);
}

void get_dxt_crop_output_size(uint32_t* out_width, uint32_t* out_height, const DxtCropParams& p)
{
    compute_dxt_crop_size(out_width, out_height, p.width, p.height, p.left, p.top, p.right, p.bottom);
}

void close_dxt_crop_filter(FilterNode* node)
{
    if (!node)
        return;
    auto* ctx = static_cast<DxtCropContext*>(node->context);
    if (ctx) {
        video_frame_free(&ctx->output);
        dxt_block_reencoder_free(&ctx->reencoder);
        delete ctx;
    }
    node->context = nullptr;
}

FilterNode* create_dxt_crop_filter(const DxtCropParams& params)
{
    auto setup = [&](DxtCropContext* ctx) -> VideoFrame* {
        ctx->src_codec = ctx->out_codec = params.codec;
        ctx->src_width = ctx->out_width = params.width;
        ctx->src_height = ctx->out_height = params.height;
        ctx->left = params.left;
        ctx->top = params.top;
        ctx->right = params.right;
        ctx->bottom = params.bottom;

        // The conversion must be one the source codec has (none always is).
        const uint32_t conv = params.conversion;
        const HapConversionRule* rule = nullptr;
        if (conv != HapConversion_None) {
            rule = find_hap_conversion_by_value(params.codec, conv);
            if (!rule)
                throw std::runtime_error("Dxt Crop convert : invalid codec choice");
        }
        ctx->conversion = conv;

        const HapCodecInfo* src = hap_codec_info(params.codec);
        if (!src)
            throw std::runtime_error("Unknown codec");
        ctx->out_codec = rule ? rule->output : params.codec;
        const HapCodecInfo* out = hap_codec_info(ctx->out_codec);
        ctx->converter = rule ? rule->converter : nullptr;
        // Textures read, from the first one the output is made of: as many
        // as both codecs have from there (HAP Q to HAP Q Alpha copies one,
        // and the filter writes the alpha texture itself).
        ctx->first_texture = rule && rule->kept_texture ? uint8_t(rule->kept_texture - 1) : 0;
        ctx->texture_count = uint8_t(std::min<uint32_t>(src->texture_count - ctx->first_texture, out->texture_count));
        uint32_t bb[2] = {0, 0};
        for (uint32_t t = 0; t < ctx->texture_count; ++t)
            bb[t] = dxt_block_bytes(hap_texture_block(*src, ctx->first_texture + t));
        const VideoFrameDataKind out_kind = out->frame_kind;
        ctx->use_converter = ctx->converter ? 1 : 0;

        compute_dxt_crop_size(&ctx->out_width, &ctx->out_height, params.width, params.height, params.left,
            params.top, params.right, params.bottom);

        const uint32_t src_blocks_row = dxt_block_count(params.width);
        const uint32_t out_blocks_row = dxt_block_count(ctx->out_width);
        const uint32_t out_block_rows = dxt_block_count(ctx->out_height);
        for (uint32_t t = 0; t < ctx->texture_count; ++t) {
            const uint64_t line = uint64_t{src_blocks_row} * bb[t];
            ctx->src_block_bytes[t] = bb[t];
            ctx->src_linesize[t] = static_cast<uint32_t>(line);
            // Whole blocks to the left plus whole block rows above. With 16-byte blocks, width
            // 1920, left 8 and top 4, a row is 7680 bytes and the offset is 2 * 16 + 7680 = 7712.
            ctx->src_offset[t] = uint64_t{params.left / 4} * bb[t] + uint64_t{params.top / 4} * line;
            // Counted in source block sizes, so it serves the plain copy; a converter gets
            // converter_blocks instead, as its output blocks may differ in size.
            ctx->row_bytes[t] = out_blocks_row * bb[t];
        }
        ctx->row_count = out_block_rows;
        ctx->converter_blocks = out_blocks_row;

        ctx->output = video_frame_alloc();
        video_frame_alloc_dxt(ctx->output, ctx->out_width, ctx->out_height, out_kind);
        for (uint32_t t = 0; t < ctx->texture_count; ++t)
            ctx->out_linesize[t] = static_cast<uint32_t>(ctx->output->linesize[t]);
        // A converter is excluded because converter_blocks covers a single row. Top and bottom
        // crops do not matter here: they just move the start and lower the row count.
        if (!ctx->use_converter && params.left == 0 && params.right == 0) {
            // Rows are contiguous in source and output: one copy per texture.
            for (uint32_t t = 0; t < ctx->texture_count; ++t)
                ctx->row_bytes[t] *= ctx->row_count;
            ctx->row_count = 1;
        }
        return ctx->output;
    };
    return create_filter_node<DxtCropContext>(FilterKind_DxtCrop, process_dxt_crop_filter,
                                              close_dxt_crop_filter, setup);
}

void process_dxt_crop_filter(FilterNode* node)
{
    auto* ctx = node_context<DxtCropContext>(node);
    const VideoFrame* in = node_input(node);
    VideoFrame* out = ctx->output;
    // Taken from the uncropped height, so the size check below covers the whole source texture and
    // with it the rows reached through src_offset.
    const uint32_t src_rows = dxt_block_count(ctx->src_height);
    for (uint32_t t = 0; t < ctx->texture_count; ++t) {
        const uint32_t st = ctx->first_texture + t;
        // The whole source texture of the node's size must be there.
        if (st >= 4 || !in->planes[st] ||
            uint64_t{in->data_size[st]} < uint64_t{ctx->src_linesize[t]} * src_rows)
            throw std::runtime_error("Dxt Crop : input texture smaller than expected");
        const uint8_t* src = in->planes[st] + ctx->src_offset[t];
        uint8_t* dst = out->planes[t];
        const bool contiguous = ctx->row_count == 1;
        const int64_t src_step = contiguous ? 0 : ctx->src_linesize[t];
        const int64_t dst_step = contiguous ? 0 : ctx->out_linesize[t];
        for (uint32_t r = 0; r < ctx->row_count; ++r, src += src_step, dst += dst_step) {
            if (ctx->use_converter)
                ctx->converter(dst, src, ctx->converter_blocks, &ctx->reencoder);
            else
                std::memcpy(dst, src, ctx->row_bytes[t]);
        }
    }
    // An output texture no source texture makes is the alpha of HAP Q
    // Alpha made from HAP Q: opaque.
    for (uint32_t t = ctx->texture_count; t < out->plane_count; ++t) {
        uint8_t* p = out->planes[t];
        // Writes whole 8-byte blocks and stops before a shorter remainder: 20 bytes would get two
        // blocks. This repeats for every frame.
        for (uint32_t i = 0; i + 8 <= out->alloc_size[t]; i += 8)
            std::memcpy(p + i, kOpaqueRgtc1Block, 8);
    }
    out->frame_number = in->frame_number;
    // The node hands out the frame owned by the context, so its content lasts until the next call
    // overwrites it.
    node->output = out;
}

} // namespace filters
