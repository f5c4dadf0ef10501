// Block decoders and the frame loop of the texture decoder.

#include "codec/dxtdec.h"

#include "codec/dxt_readings.h"

#include <cstring>

#include "codec/texture_types.h"

#if __has_include("codec/bc7decomp.h")
#include "codec/bc7decomp.h"
// Without the header the BC7 row below has a null decoder, and dxtdec_init turns that kind down
// instead of the build failing.
#define VANTOREL_HAVE_BC7_DECODER 1
#endif

namespace {

// Four RGBA entries from two 5:6:5 colours.
void dxt_colour_palette(uint16_t c0, uint16_t c1, bool force_four, uint8_t transparent_alpha, uint8_t (*pal)[4])
{
    // Widening with rounding, not bit replication: the 5-bit code 3 gives 765 + 16 = 781, then
    // (781 + 24) >> 5 = 25, where replication gives 24. The truncated reading of dxt_readings.cpp
    // comes through here, so a change alters that too.
    const int a[3] = {dxt_widen_truncated(c0 >> 11, 5), dxt_widen_truncated((c0 >> 5) & 63, 6),
                      dxt_widen_truncated(c0 & 31, 5)};
    const int b[3] = {dxt_widen_truncated(c1 >> 11, 5), dxt_widen_truncated((c1 >> 5) & 63, 6),
                      dxt_widen_truncated(c1 & 31, 5)};
    // A DXT1 block picks its mode by the order of its two packed colours; equal colours mean
    // three-colour mode. The colour half of a DXT5 block has four colours whatever the order.
    const bool four = force_four || c0 > c1;
    // Alpha 0 is only a placeholder for the forced mode, as dxt5_decode_block overwrites the alpha
    // of every pixel.
    const uint8_t alpha = force_four ? 0 : 255;
    for (int c = 0; c < 3; ++c) {
        pal[0][c] = static_cast<uint8_t>(a[c]);
        pal[1][c] = static_cast<uint8_t>(b[c]);
        if (four) {
            // Thirds are truncated, not rounded: levels 10 and 20 give 40 / 3 = 13 and 50 / 3 =
            // 16.
            pal[2][c] = static_cast<uint8_t>((2 * a[c] + b[c]) / 3);
            pal[3][c] = static_cast<uint8_t>((a[c] + 2 * b[c]) / 3);
        } else {
            pal[2][c] = static_cast<uint8_t>((a[c] + b[c]) / 2);
            pal[3][c] = 0;
        }
    }
    pal[0][3] = pal[1][3] = pal[2][3] = alpha;
    pal[3][3] = four ? alpha : transparent_alpha;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24); }

// Writes four rows of 16 bytes, alpha included, so any separate alpha has to be stored afterwards.
// Indices are two bits each, pixel 0 in the lowest bits.
void decode_colour_half(uint8_t* out, int64_t line_size, const uint8_t* block, bool force_four)
{
    uint8_t pal[4][4];
    dxt_colour_palette(le16(block), le16(block + 2), force_four, 255, pal);
    const uint32_t w = le32(block + 4);
    for (int y = 0; y < 4; ++y) {
        uint8_t* row = out + y * line_size;
        for (int x = 0; x < 4; ++x)
            std::memcpy(row + 4 * x, pal[(w >> (2 * (4 * y + x))) & 3], 4);
    }
}

// 16 values of an alpha/RGTC1 block, row by row.
void decode_alpha_values(const uint8_t* block, uint8_t* values)
{
    // The order of the endpoints selects the palette: a0 > a1 gives six values between them,
    // otherwise four plus a fixed 0 and 255. Endpoints 200, 100 make entry 2 (1200 + 100) / 7 =
    // 185; swapped, it is (400 + 200) / 5 = 120.
    const int a0 = block[0], a1 = block[1];
    int pal[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
    if (a0 > a1) {
        for (int m = 2; m < 8; ++m)
            pal[m] = ((8 - m) * a0 + (m - 1) * a1) / 7;
    } else {
        for (int m = 2; m < 6; ++m)
            pal[m] = ((6 - m) * a0 + (m - 1) * a1) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
    // Eight 3-bit indices fill three bytes exactly, so each half is read on its own and no index
    // crosses between them.
    for (int half = 0; half < 2; ++half) {
        const uint32_t bits = uint32_t{block[2 + 3 * half]} | (uint32_t{block[3 + 3 * half]} << 8) |
                              (uint32_t{block[4 + 3 * half]} << 16);
        for (int i = 0; i < 8; ++i)
            values[8 * half + i] = static_cast<uint8_t>(pal[(bits >> (3 * i)) & 7]);
    }
}

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

#ifdef VANTOREL_HAVE_BC7_DECODER
// BC7 block decoder with a reserved-mode block flagged in the result.
uint32_t bc7_block_decoder(uint8_t* out, int64_t line_size, const uint8_t* block)
{
    bool reserved = false;
    const int used = bc7_decode_block_rows_checked(out, line_size, block, &reserved);
    // The frame loop takes the low 8 bits as the block's size, so the flag has to lie above them.
    return static_cast<uint32_t>(used) | (reserved ? kDxtDecBadBlock : 0u);
}
#endif

} // namespace

uint32_t dxt1_decode_block(uint8_t* out, int64_t line_size, const uint8_t* block)
{
    decode_colour_half(out, line_size, block, false);
    return 8;
}

// The colour half goes first because it writes all four bytes of each pixel; the alpha values then
// replace its placeholder.
uint32_t dxt5_decode_block(uint8_t* out, int64_t line_size, const uint8_t* block)
{
    uint8_t alpha[16];
    decode_alpha_values(block, alpha);
    decode_colour_half(out, line_size, block + 8, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            out[y * line_size + 4 * x + 3] = alpha[4 * y + x];
    return 16;
}

// Takes the exact reading, rounded once at the end, and writes opaque alpha. For the kind with a
// second texture, that alpha is replaced by the second decoder.
uint32_t ycocg_decode_block(uint8_t* out, int64_t line_size, const uint8_t* block)
{
    uint8_t rgb[16 * 3];
    ycocg_read_block(DxtReading::Exact, block, rgb);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = out + y * line_size + 4 * x;
            const uint8_t* v = rgb + 3 * (4 * y + x);
            p[0] = v[0];
            p[1] = v[1];
            p[2] = v[2];
            p[3] = 255;
        }
    }
    return 16;
}

// Unpacks the block as DXT5 into the output, then converts each pixel in place; all four bytes are
// read before the first is overwritten. The truncated reading in dxt_readings.cpp calls this, so
// its rounding must stay as it is.
uint32_t ycocg_decode_block_int(uint8_t* out, int64_t line_size, const uint8_t* block)
{
    dxt5_decode_block(out, line_size, block);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = out + y * line_size + 4 * x;
            // The shift recovers the 5-bit scale code from its widened level: code 3 widens to 25,
            // 25 >> 3 is 3, and the scale is 4. With that scale, bytes 160, 120, 25 and luma 100
            // give Co 8 and Cg -2, hence red 110, green 98, blue 94.
            const int s = (p[2] >> 3) + 1;
            // Division truncates toward zero, so -5 / 4 is -1; an arithmetic shift would give -2
            // and change the result.
            const int co = (p[0] - 128) / s;
            const int cg = (p[1] - 128) / s;
            const int luma = p[3];
            p[0] = static_cast<uint8_t>(clamp255(co - cg + luma));
            p[1] = static_cast<uint8_t>(clamp255(cg + luma));
            p[2] = static_cast<uint8_t>(clamp255(luma - co - cg));
            p[3] = 255;
        }
    }
    return 16;
}

namespace {

// Where an RGTC1 block's 16 values go in an RGBA picture.
enum class Rgtc1Target {
    Grey,  // as grey over opaque
    Alpha, // into alpha alone, the colour left as it is
    Matte, // as the alpha of white
};

template <Rgtc1Target Target>
uint32_t rgtc1_decode_into(uint8_t* out, int64_t line_size, const uint8_t* block)
{
    uint8_t v[16];
    decode_alpha_values(block, v);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = out + y * line_size + 4 * x;
            const uint8_t value = v[4 * y + x];
            // For the alpha target the colour bytes are not touched, which lets it run over a
            // picture the first decoder has already filled.
            if constexpr (Target != Rgtc1Target::Alpha)
                p[0] = p[1] = p[2] = Target == Rgtc1Target::Grey ? value : 255;
            p[3] = Target == Rgtc1Target::Grey ? 255 : value;
        }
    }
    return 8;
}

} // namespace

uint32_t rgtc1_decode_to_grey(uint8_t* out, int64_t line_size, const uint8_t* block)
{
    return rgtc1_decode_into<Rgtc1Target::Grey>(out, line_size, block);
}

uint32_t rgtc1_decode_to_alpha(uint8_t* out, int64_t line_size, const uint8_t* block)
{
    return rgtc1_decode_into<Rgtc1Target::Alpha>(out, line_size, block);
}

uint32_t rgtc1_decode_to_matte(uint8_t* out, int64_t line_size, const uint8_t* block)
{
    return rgtc1_decode_into<Rgtc1Target::Matte>(out, line_size, block);
}

namespace {

// The block decoders of each texture kind, in the order of the kinds: the
// first texture's and the second texture's. A kind this build cannot decode
// has none.
struct DecoderRow {
    // Repeats the row's own index so that the check below can compare the two.
    DxtEncCodec codec;
    DxtBlockDecoder first = nullptr;
    DxtBlockDecoder second = nullptr;
};

#ifdef VANTOREL_HAVE_BC7_DECODER
constexpr DxtBlockDecoder kBc7Decoder = bc7_block_decoder;
#else
constexpr DxtBlockDecoder kBc7Decoder = nullptr;
#endif

// clang-format off
constexpr DecoderRow kDecoderRows[kDxtEncCodecCount] = {
    {.codec = kDxtEncDxt1, .first = dxt1_decode_block},
    {.codec = kDxtEncDxt5, .first = dxt5_decode_block},
    {.codec = kDxtEncRgtc1Luma, .first = rgtc1_decode_to_grey},
    {.codec = kDxtEncRgtc1Alpha, .first = rgtc1_decode_to_grey},
    {.codec = kDxtEncYcocg, .first = ycocg_decode_block},
    {.codec = kDxtEncYcocgAlpha, .first = ycocg_decode_block, .second = rgtc1_decode_to_alpha},
    {.codec = kDxtEncBc7, .first = kBc7Decoder},
};
// clang-format on

// One row per kind, in kind order: a kind added to the enumeration without
// its row stops the build here.
constexpr bool decoder_rows_in_order()
{
    // A missing last row would be zero-filled, so its codec of 0 would differ from its index and
    // fail the check.
    for (uint32_t i = 0; i < kDxtEncCodecCount; ++i)
        if (kDecoderRows[i].codec != i)
            return false;
    return true;
}
static_assert(decoder_rows_in_order(), "one decoder row per texture kind, in the order of the kinds");

} // namespace

// Returns 0 on success and 1 for an unknown kind or one without a decoder. On failure
// block_decoder is left unset, so frames may be decoded only after a 0.
int dxtdec_init(DxtDecContext* ctx, uint16_t width, uint16_t height, uint32_t kind, int32_t flag, int32_t cpu_mask)
{
    ctx->texture_kind = kind;
    ctx->caller_flag = flag;
    ctx->width = width;
    ctx->height = height;
    ctx->cpu_mask = cpu_mask;
    ctx->second_block_decoder = nullptr;
    // The bounds test must come first, as it guards the table lookup.
    if (kind >= kDxtEncCodecCount || !kDecoderRows[kind].first)
        return 1;
    const DecoderRow& row = kDecoderRows[kind];
    ctx->block_decoder = row.first;
    ctx->second_block_decoder = row.second;
    return 0;
}

// Blocks are stored row by row, left to right, and each decoder's return value moves its texture
// pointer on. The sizes of the input buffers are not passed in, so the caller must make sure they
// hold every block.
int dxtdec_decode_frame(const DxtDecContext* ctx, const uint8_t* texture, const uint8_t* second, uint8_t* out,
                        int64_t line_size)
{
    // Partial blocks count as whole ones and are written whole: a width of 10 gives 3 blocks, 12
    // pixels or 48 bytes per row. The output needs room for both dimensions rounded up to
    // multiples of 4.
    const uint32_t bw = (ctx->width + 3u) / 4u;
    const uint32_t bh = (ctx->height + 3u) / 4u;
    uint32_t bad = 0;
    for (uint32_t r = 0; r < bh; ++r) {
        uint8_t* row = out + static_cast<int64_t>(r) * 4 * line_size;
        for (uint32_t c = 0; c < bw; ++c) {
            const uint32_t used = ctx->block_decoder(row + 16 * c, line_size, texture);
            // A bad block does not stop the frame; the flag is collected and reported once at the
            // end.
            bad |= used & kDxtDecBadBlock;
            texture += used & 0xFF;
            // Must follow the first decoder, which sets alpha to 255 on the same pixels. The
            // second texture is read only here, so kinds without a second decoder don't need one.
            if (ctx->second_block_decoder) {
                const uint32_t used2 = ctx->second_block_decoder(row + 16 * c, line_size, second);
                second += used2 & 0xFF;
            }
        }
    }
    return bad ? 1 : 0;
}
