// BC7 encoder and decoder: block layout, single-colour blocks, mode and
// partition choice, loaders, set-up and whole-frame quality.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/bc7_tables.h"
#include "codec/bc7decomp.h"
#include "codec/bc7enc.h"
#include "codec/dxtdec.h"
#include "codec/dxtenc.h"

namespace {

using Block = std::array<uint8_t, 16>;
using Pixels = std::array<uint8_t, 64>;

// The mode is stored in unary: the position of the lowest set bit in byte 0 is the mode, and
// higher bits belong to later fields. 0x60 has bits 5 and 6 set, so the scan stops at 5. A zero
// byte gives 8, which matches no real mode and so fails a comparison with one.
uint32_t mode_of(const uint8_t* block)
{
    for (uint32_t m = 0; m < 8; ++m)
        if (block[0] & (1u << m))
            return m;
    return 8;
}

// Fit only for blocks that must decode. The check is EXPECT rather than ASSERT because ASSERT
// cannot be used in a function that returns a value, so a failed decode is recorded and the buffer
// is still returned. The reserved-mode test calls the decoder directly for this reason.
Pixels decode(const Block& b)
{
    Pixels out{};
    EXPECT_TRUE(bc7_decode_block(b.data(), out.data()));
    return out;
}

// Quality must be 1 to 3. It indexes two four-entry tables whose slot 0 only keeps the numbering,
// and a larger value would read past them. Quality 2, for example, becomes level 1 with a
// partition limit of 16.
Block encode(const Pixels& px, uint32_t quality)
{
    static const uint32_t levels[4] = {0, 0, 1, 4};
    static const uint32_t limits[4] = {0, 4, 16, 64};
    // Set-up runs on each call, so a test can run alone or in any order. SameBlockSameBytes also
    // reaches this line from several threads at once, so repeated and concurrent calls have to be
    // harmless.
    bc7_encode_init();
    Block b{};
    bc7_encode_pixels(b.data(), px.data(), bc7_block_params(levels[quality], limits[quality]));
    return b;
}

Pixels solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    Pixels p{};
    for (int i = 0; i < 16; ++i) {
        p[4 * i] = r;
        p[4 * i + 1] = g;
        p[4 * i + 2] = b;
        p[4 * i + 3] = a;
    }
    return p;
}

// A deterministic RGBA picture with gradients, texture, noise and edges.
std::vector<uint8_t> natural_picture(int w, int h, bool with_alpha, uint32_t seed)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    // One seed gives the same picture on every run of a build, which the thread comparison and the
    // quality thresholds depend on. How the distribution maps generator output to -6..6 is left to
    // the standard library, so exact bytes can differ between platforms.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    // Range is tested before rounding, so the narrowing cast cannot wrap: 255.4 is caught by the
    // upper test and 254.6 rounds to 255.
    auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            const double fx = x / double(w), fy = y / double(h);
            const double ring = std::sin(std::hypot(x - w * 0.6, y - h * 0.4) * 0.15);
            double r = 40 + 180 * fx + 20 * ring, g = 90 + 100 * std::sin(5 * fy + 2 * fx), b = 60 + 150 * fy * fx;
            // Patches are 24 pixels wide and high, a multiple of the block size, so these hard
            // edges fall on block borders and not inside a block.
            if ((x / 24 + y / 24) % 3 == 0) { // patches with hard edges
                r = 230 - r * 0.3;
                b = 30 + ring * 20;
            }
            p[0] = clamp(r + noise(rng));
            p[1] = clamp(g + noise(rng));
            p[2] = clamp(b + noise(rng));
            // Alpha stays within 2 to 254, since 128 plus or minus 120 plus or minus 6 cannot
            // reach either end, so a translucent picture has no fully opaque pixel. The fourth
            // noise draw happens only with alpha, so from the second pixel on, the same seed gives
            // different colours with and without it.
            p[3] = with_alpha ? clamp(128 + 120 * std::sin(3 * fx + 4 * fy) + noise(rng)) : 255;
        }
    return rgba;
}

struct FrameResult {
    // Starts as a failure value, so a result only counts as successful once dxtenc_init has
    // returned 0.
    int init = 1;
    std::vector<uint8_t> texture;
    std::vector<uint8_t> decoded; // whole blocks, RGBA
};

// Encodes a picture and decodes it again through the public frame interface. When set-up fails,
// both buffers stay empty, so callers check init before they index into the decoded pixels.
FrameResult encode_frame(const std::vector<uint8_t>& rgba, int w, int h, int quality, int threads = 1,
                         uint8_t no_alpha = 0)
{
    FrameResult r;
    DxtEncContext ctx;
    // The context is filled with a non-zero pattern so that set-up cannot quietly rely on zeroed
    // memory. no_alpha is an input to dxtenc_init, so it has to be written after the fill and
    // before that call.
    std::memset(&ctx, 0xA5, sizeof ctx);
    ctx.no_alpha = no_alpha;
    r.init = dxtenc_init(&ctx, static_cast<uint16_t>(w), static_cast<uint16_t>(h), kDxtEncBc7,
                         static_cast<DxtEncQuality>(quality), kDxtEncRgba8, kDxtEncPadRepeat, threads, 0xF8);
    if (r.init != 0)
        return r;
    r.texture.assign(
        dxtenc_output_size(static_cast<uint16_t>(w), static_cast<uint16_t>(h), kDxtEncBc7, kDxtEncPadRepeat), 0);
    // RGBA8 is one packed plane, so the other three pointers and line sizes stay empty. The source
    // rows are tightly packed at 4 bytes a pixel.
    const uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    const int64_t lines[4] = {int64_t{w} * 4, 0, 0, 0};
    dxtenc_encode_frame(&ctx, r.texture.data(), planes, lines);

    DxtDecContext dec;
    EXPECT_EQ(dxtdec_init(&dec, static_cast<uint16_t>(w), static_cast<uint16_t>(h), kDxtEncBc7, 0, 0xF8), 0);
    // The decoder writes whole blocks, so both sizes round up to a multiple of four. A 40 by 70
    // picture needs 10 by 18 blocks, which is 40 by 72 pixels or 11520 bytes, with rows 160 bytes
    // apart.
    const int bw = (w + 3) / 4, bh = (h + 3) / 4;
    r.decoded.assign(static_cast<size_t>(bw) * 4 * bh * 4 * 4, 0);
    EXPECT_EQ(dxtdec_decode_frame(&dec, r.texture.data(), nullptr, r.decoded.data(), int64_t{bw} * 16), 0);
    return r;
}

// Peak signal-to-noise ratio in decibels over the first `channels` channels; 3 leaves alpha out.
// Only the real picture area is compared, so padding rows and columns do not affect the score.
double psnr(const std::vector<uint8_t>& src, const std::vector<uint8_t>& dec, int w, int h, int channels)
{
    // Decoded rows are whole blocks wide, so they need their own pitch: a width of 70 gives 73 / 4
    // = 18 blocks, or 72 pixels. Indexing with w instead would drift further out of line on each
    // row.
    const int dec_w = (w + 3) / 4 * 4;
    double se = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const double d = double(src[(size_t(y) * w + x) * 4 + c]) - dec[(size_t(y) * dec_w + x) * 4 + c];
                se += d * d;
            }
    const double mse = se / (double(w) * h * channels);
    // A perfect match has no error and would divide by zero, so it reports a fixed 99. A mean
    // squared error of 1 gives about 48.1 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// ---------------------------------------------------------------------------
// Single-colour blocks

TEST(Bc7Solid, WorkedBlocks)
{
    struct Case {
        std::array<uint8_t, 4> rgba;
        Block bytes;
    };
    const Case cases[] = {
        {{0, 0, 0, 255}, {0x20, 0, 0, 0, 0, 0, 0xFC, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{128, 64, 1, 0}, {0x20, 0x3F, 0x21, 0x08, 0x04, 0x08, 0, 0, 0xAC, 0xAA, 0xAA, 0xAA, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Pixels px = solid(c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]);
        // The bytes must be identical at each quality: a single-colour block takes a path that the
        // level and partition limit do not change.
        for (uint32_t q = 1; q <= 3; ++q)
            EXPECT_EQ(encode(px, q), c.bytes) << int(c.rgba[0]) << " quality " << q;
        // Decoding the expected bytes, not the encoder's output, checks the table of cases itself
        // and keeps this check independent of the encoder.
        EXPECT_EQ(decode(c.bytes), px);
    }
}

TEST(Bc7Solid, EveryChannelValueRoundTripsExactly)
{
    // Every value in every channel, combined with varied partners, plus a
    // dense random sample of whole colours.
    std::vector<std::array<uint8_t, 4>> colours;
    // This loop takes red through all 256 values, and alpha too, because adding multiples of 64
    // only shifts the sequence. The next loop does the same for green with v and for blue with 255
    // - v, so together they cover each channel in full.
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            colours.push_back({uint8_t(v), uint8_t((v * 37 + k * 91) & 255), uint8_t((v * 11 + k * 29 + 128) & 255),
                               uint8_t((v + k * 64) & 255)});
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            colours.push_back({uint8_t((v * 53 + k) & 255), uint8_t(v), uint8_t(255 - v), uint8_t(k * 36)});
    std::mt19937 rng(7);
    for (int i = 0; i < 40000; ++i) {
        const uint32_t r = rng();
        colours.push_back({uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), uint8_t(r >> 24)});
    }
    int failures = 0;
    for (const auto& c : colours) {
        const Pixels px = solid(c[0], c[1], c[2], c[3]);
        const Block b = encode(px, 1);
        ASSERT_EQ(mode_of(b.data()), 5u);
        // The counter moves only on a mismatch, since && stops before it otherwise. The first four
        // bad colours are printed, and the rest are counted without flooding the log.
        if (decode(b) != px && ++failures < 5)
            ADD_FAILURE() << int(c[0]) << "," << int(c[1]) << "," << int(c[2]) << "," << int(c[3]);
    }
    EXPECT_EQ(failures, 0);
}

// A single-colour test that compared only red, green and blue would take this block for solid and
// lose the transparent pixel. The bounds allow 8 steps of error: pixel 7 must decode to at most 8
// and pixel 0 to at least 247.
TEST(Bc7Solid, AlphaOnlyDifferenceIsNotSingleColour)
{
    Pixels px = solid(10, 200, 30, 255);
    px[4 * 7 + 3] = 0;
    const Block b = encode(px, 2);
    EXPECT_NE(b, encode(solid(10, 200, 30, 255), 2));
    const Pixels out = decode(b);
    EXPECT_LE(std::abs(int(out[4 * 7 + 3]) - 0), 8);
    EXPECT_GE(out[3], 247);
}

// ---------------------------------------------------------------------------
// Tables

TEST(Bc7Tables, SingleColourTableSpotValues)
{
    bc7_encode_init();
    struct Spot {
        int v, p, error, lo, hi;
    };
    // Worked entry for value 128 with p-bit 0: endpoints 20 and 62 gain the p-bit to become 40 and
    // 124, and widen to 80 and 249. Palette index 2 has weight 18, so (80 * 46 + 249 * 18 + 32) >>
    // 6 = 128 and the error is 0. For 255 with p-bit 0 the best endpoint, 63, widens to only 253,
    // which explains the squared error of 4.
    const Spot spots[] = {{255, 0, 4, 63, 63}, {255, 1, 0, 63, 63}, {128, 0, 0, 20, 62}, {128, 1, 0, 19, 63}};
    for (const Spot& s : spots) {
        const Bc7SolidEndpoint& e = g_bc7_mode_1_optimal_endpoints[s.v][s.p];
        EXPECT_EQ(e.error, s.error) << s.v << "/" << s.p;
        EXPECT_EQ(e.lo, s.lo) << s.v << "/" << s.p;
        EXPECT_EQ(e.m_hi, s.hi) << s.v << "/" << s.p;
    }
    // Every mode-7 entry, packed into a block with its p-bits and decoded at
    // palette index 1, shows a value its stated (squared) error away, and no
    // other endpoint pair of those p-bits decodes nearer.
    for (uint32_t j = 0; j < 4; ++j) {
        // Filled by running the real packer and decoder, so the table is checked against what a
        // block shows and not against a second copy of its own formula. Bit 0 of j is the low
        // endpoint's p-bit and bit 1 the high endpoint's.
        int shown[32][32]; // [low][high] endpoint
        for (uint32_t lo = 0; lo < 32; ++lo)
            for (uint32_t hi = 0; hi < 32; hi += 4) {
                Bc7BlockRecord rec{};
                rec.mode = 7;
                // Both subsets get the same endpoints and p-bits, so it does not matter which
                // subset a pixel falls in.
                for (uint32_t s = 0; s < 2; ++s) {
                    for (uint32_t c = 0; c < 4; ++c) {
                        rec.low_endpoints[s][c] = uint8_t(lo);
                        rec.high_endpoints[s][c] = uint8_t(hi + c); // a pair per channel
                    }
                    rec.pbits[s][0] = j & 1;
                    rec.pbits[s][1] = j >> 1;
                }
                // Index 1 has a clear top bit in a two-bit index, so it fits at anchor pixels as
                // it stands and the packer has no cause to swap the endpoints.
                std::memset(rec.colour_indices, 1, 16);
                Block b{};
                bc7_pack_block(b.data(), rec);
                const Pixels px = decode(b);
                // All sixteen pixels are alike, so the first one is enough.
                for (uint32_t c = 0; c < 4; ++c)
                    shown[lo][hi + c] = px[c];
            }
        for (int v = 0; v < 256; ++v) {
            const Bc7SolidEndpoint& e = g_bc7_mode7_solid_endpoints[v][j];
            const int d = shown[e.lo][e.m_hi];
            EXPECT_EQ((d - v) * (d - v), e.error) << v << "/" << j;
            // Starts above the largest possible squared error, 255 * 255 = 65025, so the first
            // candidate replaces it.
            int nearest = 1 << 16;
            for (const auto& row : shown)
                for (int x : row)
                    nearest = std::min(nearest, (x - v) * (x - v));
            EXPECT_EQ(int(e.error), nearest) << v << "/" << j;
        }
    }
}

TEST(Bc7Tables, InitFromManyThreadsGivesTheSameTables)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { bc7_encode_init(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(g_bc7_mode_1_optimal_endpoints[255][0].m_hi, 63);
    EXPECT_EQ(g_bc7_mode_1_optimal_endpoints[128][1].lo, 19);
}

TEST(Bc7Tables, AnchorsLieInTheirSubsets)
{
    // An anchor pixel's index is stored without its top bit, and the packer makes that bit zero by
    // swapping the endpoints of the pixel's subset. This works only if the anchor belongs to the
    // subset it stands for; a table entry in the wrong subset would corrupt indices. Pixel 0 is
    // the anchor of subset 0.
    for (uint32_t p = 0; p < 64; ++p) {
        EXPECT_EQ(bc7_subset_of(2, p, 0), 0u);
        EXPECT_EQ(bc7_subset_of(2, p, kBc7Anchor2[p]), 1u) << p;
        EXPECT_EQ(bc7_subset_of(3, p, kBc7Anchor3Second[p]), 1u) << p;
        EXPECT_EQ(bc7_subset_of(3, p, kBc7Anchor3Third[p]), 2u) << p;
    }
}

// ---------------------------------------------------------------------------
// Decoder

TEST(Bc7Decode, ModeFromLowestSetBit)
{
    struct Case {
        uint8_t byte0;
        uint32_t mode;
    };
    // Several of these bytes have more than one bit set, so a scan from the top would fail: 0x0C
    // has bits 2 and 3 set and must give mode 2.
    const Case cases[] = {{0x80, 7}, {0x01, 0}, {0xFF, 0}, {0x41, 0}, {0x40, 6}, {0x60, 5}, {0x0C, 2}};
    for (const Case& c : cases) {
        Block b{};
        b[0] = c.byte0;
        EXPECT_EQ(mode_of(b.data()), c.mode);
        Pixels out{};
        EXPECT_TRUE(bc7_decode_block(b.data(), out.data())) << int(c.byte0);
        if (c.mode <= 3) {
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(out[4 * i + 3], 255) << "mode " << c.mode << " has no alpha";
        }
    }
}

TEST(Bc7Decode, ReservedModeIsTransparentBlackAndReported)
{
    Block b{};
    // The other fifteen bytes are non-zero, so the result can depend only on byte 0 being zero.
    for (int i = 1; i < 16; ++i)
        b[i] = uint8_t(0x5A + i);
    // Filled beforehand so that the zeros must be written by the decoder and cannot be left over
    // from initialisation.
    Pixels out;
    out.fill(0x77);
    EXPECT_FALSE(bc7_decode_block(b.data(), out.data()));
    EXPECT_EQ(out, Pixels{});

    // Each 20-byte row holds 16 bytes of pixels and 4 guard bytes, so a write past the fourth
    // pixel shows up as a changed 0x77.
    uint8_t frame[4 * 20];
    std::memset(frame, 0x77, sizeof frame);
    bool reserved = false;
    // The return value is 16 even for a reserved block. The flag is what reports the problem, not
    // the count.
    EXPECT_EQ(bc7_decode_block_rows_checked(frame, 20, b.data(), &reserved), 16);
    EXPECT_TRUE(reserved);
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(frame[r * 20 + i], 0);
        for (int i = 16; i < 20; ++i)
            EXPECT_EQ(frame[r * 20 + i], 0x77) << "written past the row";
    }

    // The frame decoder reports it too.
    DxtDecContext dec;
    // A 4 by 4 frame is a single block, so the 16 bytes of b serve as the whole texture. With rows
    // 16 bytes apart the output needs 64 of the frame buffer's 80 bytes.
    ASSERT_EQ(dxtdec_init(&dec, 4, 4, kDxtEncBc7, 0, 0xF8), 0);
    EXPECT_NE(dxtdec_decode_frame(&dec, b.data(), nullptr, frame, 16), 0);
}

TEST(Bc7Decode, Mode6AllIndicesZeroGivesEndpointZero)
{
    Bc7BlockRecord rec{};
    rec.mode = 6;
    // These are 7-bit endpoints, and the p-bit completes them to 8 bits: 0x11 with p-bit 1 becomes
    // 35. The high endpoint has different values and the opposite p-bit, so mixing up the two ends
    // or their p-bits would fail.
    const uint8_t lo[4] = {0x11, 0x52, 0x7F, 0x40}, hi[4] = {0x7F, 0x00, 0x33, 0x01};
    std::memcpy(rec.low_endpoints[0], lo, 4);
    std::memcpy(rec.high_endpoints[0], hi, 4);
    rec.pbits[0][0] = 1;
    rec.pbits[0][1] = 0;
    Block b{};
    bc7_pack_block(b.data(), rec);
    EXPECT_EQ(mode_of(b.data()), 6u);
    const Pixels out = decode(b);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(out[4 * i + c], lo[c] * 2 + 1);
}

TEST(Bc7Decode, Mode5RotationSwapsAlphaWithAChannel)
{
    // Colour red 0..127 (0..255 widened), index 1 everywhere: red 84. Alpha
    // endpoints 200 and 100 with index 0: alpha 200.
    for (uint32_t rotation = 0; rotation < 4; ++rotation) {
        Bc7BlockRecord rec{};
        rec.mode = 5;
        rec.m_rotation = rotation;
        rec.low_endpoints[0][3] = 200;
        rec.high_endpoints[0][0] = 127;
        rec.high_endpoints[0][3] = 100;
        std::memset(rec.colour_indices, 1, 16);
        Block b{};
        bc7_pack_block(b.data(), rec);
        const Pixels out = decode(b);
        // Index 1 has weight 21 out of 64, so red is (0 * 43 + 255 * 21 + 32) >> 6 = 84. Alpha
        // endpoints already have 8 bits and need no widening.
        uint8_t expect[4] = {84, 0, 0, 200};
        // Rotation 1 swaps alpha with red, 2 with green and 3 with blue; rotation 1 should
        // therefore show 200, 0, 0, 84. Rotation 0 must skip the swap, because rotation - 1 would
        // wrap to a huge index.
        if (rotation)
            std::swap(expect[3], expect[rotation - 1]);
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(out[4 * i + c], expect[c]) << "rotation " << rotation;
    }
}

// Packs random records of every mode and checks the decoded pixels against
// the palettes the records describe. The packer may flip endpoints and
// indices at anchor pixels; the decoded colours must not change.
TEST(Bc7Decode, PackedRecordsOfEveryModeDecodeToTheirPalettes)
{
    std::mt19937 rng(11);
    for (uint32_t mode = 0; mode < 8; ++mode) {
        const Bc7ModeInfo& info = kBc7Modes[mode];
        for (int trial = 0; trial < 300; ++trial) {
            Bc7BlockRecord rec{};
            rec.mode = mode;
            // A field the mode does not store is left at 0. The block could not carry any other
            // value, so the expected pixels would no longer describe it.
            rec.partition = info.partition_bits ? rng() % (1u << info.partition_bits) : 0;
            rec.m_rotation = info.rotation_bits ? rng() % 4 : 0;
            rec.m_index_selector = info.selector_bits ? rng() % 2 : 0;
            const bool pb = info.endpoint_pbits || info.shared_pbits;
            for (uint32_t s = 0; s < info.subsets; ++s) {
                for (int c = 0; c < 4; ++c) {
                    // Modes without alpha still get random alpha endpoints of 0 or 1, so the
                    // packer and decoder must ignore them: the expected alpha below is 255
                    // whatever they hold.
                    const uint32_t bits = c < 3 ? info.colour_bits : (info.alpha_bits ? info.alpha_bits : 1);
                    rec.low_endpoints[s][c] = uint8_t(rng() % (1u << bits));
                    rec.high_endpoints[s][c] = uint8_t(rng() % (1u << bits));
                }
                rec.pbits[s][0] = rng() & 1;
                // A shared p-bit is stored once for both endpoints, so the two record fields have
                // to agree or one of them would be lost in packing.
                rec.pbits[s][1] = info.shared_pbits ? rec.pbits[s][0] : rng() & 1;
            }
            uint32_t colour_bits = info.index_bits, alpha_bits = info.index_bits2;
            // Mode 4 has two index sets of different sizes, and the selector decides which one
            // serves colour. The swap has to come before the indices are drawn, since these widths
            // set their range.
            if (mode == 4 && rec.m_index_selector)
                std::swap(colour_bits, alpha_bits);
            for (int i = 0; i < 16; ++i) {
                rec.colour_indices[i] = uint8_t(rng() % (1u << colour_bits));
                rec.alpha_indices[i] = alpha_bits ? uint8_t(rng() % (1u << alpha_bits)) : 0;
            }

            // Built from the record alone, never from the packed bytes, so an error made in
            // packing cannot also appear in the expectation.
            Pixels expect{};
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t s = bc7_subset_of(info.subsets, rec.partition, i);
                uint32_t e[2][4];
                for (int c = 0; c < 4; ++c) {
                    const uint32_t bits = c < 3 ? info.colour_bits : info.alpha_bits;
                    for (int k = 0; k < 2; ++k) {
                        const uint32_t v = k ? rec.high_endpoints[s][c] : rec.low_endpoints[s][c];
                        // The p-bit joins below the endpoint's lowest bit before widening, which
                        // makes the value one bit longer. A 5-bit 16 with p-bit 1 becomes the
                        // 6-bit 33, and copying its top bits into the gap gives 134.
                        e[k][c] = c == 3 && !info.alpha_bits ? 255
                                  : pb ? bc7_widen((v << 1) | rec.pbits[s][k], bits + 1)
                                       : bc7_widen(v, bits);
                    }
                }
                const uint32_t wc = bc7_weights_for_bits(colour_bits)[rec.colour_indices[i]];
                // With no second index set, alpha follows the colour index.
                const uint32_t wa = alpha_bits ? bc7_weights_for_bits(alpha_bits)[rec.alpha_indices[i]] : wc;
                for (int c = 0; c < 4; ++c) {
                    const uint32_t w = c == 3 ? wa : wc;
                    // The 32 rounds to nearest before the division by 64. Weights mirror each
                    // other (0, 21, 43, 64), so swapping the endpoints and inverting the indices
                    // leaves the colour unchanged; that is why the packer's anchor flips need no
                    // allowance here.
                    expect[4 * i + c] = uint8_t((e[0][c] * (64 - w) + e[1][c] * w + 32) >> 6);
                }
                // Rotation comes after interpolation, because each channel must first be mixed
                // with the weights of the index set it was stored under.
                if (rec.m_rotation)
                    std::swap(expect[4 * i + 3], expect[4 * i + rec.m_rotation - 1]);
            }
            Block b{};
            bc7_pack_block(b.data(), rec);
            ASSERT_EQ(mode_of(b.data()), mode);
            ASSERT_EQ(decode(b), expect) << "mode " << mode << " trial " << trial;
        }
    }
}

// ---------------------------------------------------------------------------
// Encoder: mode and partition choice

// A block of two flat colours laid out by two-subset partition `p`.
Pixels two_colour_block(uint32_t p, const uint8_t* c0, const uint8_t* c1)
{
    // Subset 0 pixels get c0 and subset 1 pixels get c1, so under partition p each subset is one
    // flat colour. Other partitions generally mix the two colours, which makes p the clear best
    // choice.
    Pixels px{};
    for (uint32_t i = 0; i < 16; ++i)
        std::memcpy(&px[4 * i], bc7_subset_of(2, p, i) ? c1 : c0, 4);
    return px;
}

TEST(Bc7Encode, PartitionChoiceFollowsTheTryOrderAndLimit)
{
    const uint8_t a[4] = {20, 200, 40, 255}, b[4] = {230, 10, 180, 255};
    struct Case {
        uint32_t layout, limit;
        bool found;
    };
    const Case cases[] = {
        {13, 4, true},   // rank 1: found at quality 1
        {2, 4, true},    // rank 3
        {15, 4, false},  // rank 4: beyond quality 1's four tries
        {15, 16, true},  // found at quality 2
        {8, 16, false},  // rank 16: beyond quality 2
        {8, 64, true},
        {45, 64, false}, // rank 35: tried only when partition 34 won at rank 34
    };
    for (const Case& c : cases) {
        const Pixels px = two_colour_block(c.layout, a, b);
        const Bc7BlockParams params = bc7_block_params(0, c.limit);
        const uint32_t chosen = bc7_pick_partition(px.data(), params, params.error_weights, 1);
        // Compares two truths, so a case marked false also fails if the layout is chosen although
        // its rank lies beyond the limit.
        EXPECT_EQ(chosen == c.layout, c.found) << "layout " << c.layout << " limit " << c.limit;
        // Whatever was chosen was among the partitions tried.
        bool tried = false;
        // Ranks 0 to 34 are the ones tried in these cases even at a limit of 64, hence the second
        // bound of 35.
        for (uint32_t r = 0; r < c.limit && r < 35; ++r)
            tried = tried || bc7_partition_order[r] == chosen;
        EXPECT_TRUE(tried) << chosen;
    }
    // Limits of 0 and 1 take partition 0 without estimating.
    const Pixels px = two_colour_block(13, a, b);
    for (uint32_t limit : {0u, 1u}) {
        const Bc7BlockParams params = bc7_block_params(0, limit);
        EXPECT_EQ(bc7_pick_partition(px.data(), params, params.error_weights, 7), 0u);
    }
}

TEST(Bc7Encode, TwoColourBlocksUseModeOneOrSevenAndDecodeClosely)
{
    const uint8_t a[4] = {20, 200, 40, 255}, b[4] = {230, 10, 180, 255};
    const uint8_t at[4] = {21, 200, 40, 30}, bt[4] = {230, 11, 180, 251};
    struct Case {
        const uint8_t* c0;
        const uint8_t* c1;
        uint32_t mode;
    };
    // The opaque pair must use mode 1, which stores no alpha. The pair with alpha 30 and 251 needs
    // mode 7, which also has two subsets but stores alpha. Layout 13 comes early in the try order,
    // so quality 1 finds it as well.
    const Case cases[] = {{a, b, 1}, {at, bt, 7}};
    for (const Case& c : cases) {
        const Pixels px = two_colour_block(13, c.c0, c.c1);
        for (uint32_t q = 1; q <= 3; ++q) {
            const Block blk = encode(px, q);
            EXPECT_EQ(mode_of(blk.data()), c.mode) << "quality " << q;
            const Pixels out = decode(blk);
            for (int i = 0; i < 64; ++i)
                EXPECT_LE(std::abs(int(out[i]) - int(px[i])), 4) << "byte " << i << " quality " << q;
        }
    }
}

TEST(Bc7Encode, OpaqueBlocksStayOpaqueAndUseOpaqueModes)
{
    std::mt19937 rng(3);
    for (int trial = 0; trial < 400; ++trial) {
        Pixels px{};
        const int spread = 1 + int(rng() % 200);
        const int base[3] = {int(rng() % 256), int(rng() % 256), int(rng() % 256)};
        for (int i = 0; i < 16; ++i) {
            for (int c = 0; c < 3; ++c)
                px[4 * i + c] = uint8_t(std::clamp(base[c] + int(rng() % spread) - spread / 2, 0, 255));
            px[4 * i + 3] = 255;
        }
        for (uint32_t q = 1; q <= 3; ++q) {
            const Block b = encode(px, q);
            const uint32_t mode = mode_of(b.data());
            // Judged from the pixels and not from spread, because clamping or chance can also
            // flatten a block. Mode 5 is accepted only in that case.
            const bool single = px == solid(px[0], px[1], px[2], 255);
            EXPECT_TRUE(mode == 1 || mode == 6 || (single && mode == 5)) << "mode " << mode;
            const Pixels out = decode(b);
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(out[4 * i + 3], 255) << "trial " << trial << " quality " << q << " pixel " << i;
        }
    }
}

TEST(Bc7Encode, OneTranslucentPixelTakesTheAlphaPath)
{
    Pixels px{};
    for (int i = 0; i < 16; ++i) {
        px[4 * i] = uint8_t(i * 16);
        px[4 * i + 1] = uint8_t(255 - i * 10);
        px[4 * i + 2] = 77;
        px[4 * i + 3] = 255;
    }
    // The smallest possible step away from opaque, in one pixel of sixteen, while red and green
    // run as ramps. Taking the alpha path must not pull the alpha of the other fifteen pixels off
    // by more than 1.
    px[4 * 9 + 3] = 254;
    for (uint32_t q = 1; q <= 3; ++q) {
        const Pixels out = decode(encode(px, q));
        for (int i = 0; i < 16; ++i)
            EXPECT_LE(std::abs(int(out[4 * i + 3]) - int(px[4 * i + 3])), 1) << "quality " << q;
    }
}

TEST(Bc7Encode, AlphaBlocksTrackTheirAlpha)
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 200; ++trial) {
        Pixels px{};
        for (int i = 0; i < 16; ++i) {
            // Red and green change across columns, while in odd trials alpha changes down rows
            // (40, 90, 140, 190). One index per pixel cannot follow both directions well, so these
            // blocks press the choice between a shared index set and mode 5's separate alpha
            // indices. Even trials hold alpha at 128.
            const int t = (i % 4) * 60 + int(rng() % 8);
            px[4 * i] = uint8_t(t);
            px[4 * i + 1] = uint8_t(255 - t);
            px[4 * i + 2] = uint8_t(100 + (i / 4) * 30);
            px[4 * i + 3] = uint8_t((trial & 1) ? 40 + (i / 4) * 50 : 128);
        }
        for (uint32_t q = 1; q <= 3; ++q) {
            const Block b = encode(px, q);
            const uint32_t mode = mode_of(b.data());
            EXPECT_TRUE(mode == 5 || mode == 6 || mode == 7) << mode;
            const Pixels out = decode(b);
            for (int i = 0; i < 16; ++i)
                EXPECT_LE(std::abs(int(out[4 * i + 3]) - int(px[4 * i + 3])), 12) << trial << "/" << q;
        }
    }
}

TEST(Bc7Encode, SubsetFitOfOneColourUsesTheSingleColourTables)
{
    // bc7_fit_subset is called directly here, not through encode, so the tables it looks up must
    // be prepared first.
    bc7_encode_init();
    const uint8_t pixel[8] = {128, 255, 3, 255, 128, 255, 3, 255};
    struct Case {
        uint32_t mode;
        uint32_t index;
    };
    for (const Case c : {Case{1, 2}, Case{7, 1}}) {
        // Settings mirror what each mode stores: mode 1 has 8 weights, 6-bit endpoints and one
        // p-bit shared by the pair; mode 7 has 4 weights, 5-bit endpoints, separate p-bits and
        // alpha.
        Bc7SubsetParams sp{};
        sp.pixel_count = 2;
        sp.pixels = pixel;
        sp.weight_count = c.mode == 1 ? 8 : 4;
        sp.index_weights = c.mode == 1 ? kBc7Weights3 : kBc7Weights2;
        sp.weight_terms = c.mode == 1 ? kBc7WeightTerms3 : kBc7WeightTerms2;
        sp.endpoint_bits = c.mode == 1 ? 6 : 5;
        sp.m_has_alpha = c.mode == 7;
        sp.pbits = true;
        sp.shared_pbit = c.mode == 1;
        for (uint32_t& w : sp.error_weights)
            w = 1;
        // The result holds pointers to these arrays and does not own them, so each needs a slot
        // per pixel and must outlive the call.
        uint8_t idx[2], trial[2];
        Bc7SubsetResult r{};
        r.indices = idx;
        r.trial_indices = trial;
        const uint64_t err = bc7_fit_subset(c.mode, sp, r, bc7_block_params(0, 4));
        // Both pixels must get the palette index the single-colour tables are built for, 2 in mode
        // 1 and 1 in mode 7; a general fit could land on others.
        EXPECT_EQ(idx[0], c.index);
        EXPECT_EQ(idx[1], c.index);
        EXPECT_EQ(err, r.m_best_overall_err);
        // With all error weights at 1 this is a plain sum of squares. The bound of 6 allows, for
        // example, an error of one step in three channels of both pixels.
        EXPECT_LE(err, 2u * 3u) << "mode " << c.mode;
    }
}

TEST(Bc7Encode, SameBlockSameBytes)
{
    std::mt19937 rng(9);
    Pixels px{};
    for (auto& v : px)
        v = uint8_t(rng());
    for (uint32_t q = 1; q <= 3; ++q) {
        const Block first = encode(px, q);
        // Sized before any thread starts, so the references captured below stay valid. Each thread
        // writes only its own element, and all are joined before the comparison.
        std::vector<Block> others(4);
        std::vector<std::thread> threads;
        for (auto& o : others)
            threads.emplace_back([&o, &px, q] { o = encode(px, q); });
        for (auto& t : threads)
            t.join();
        for (const Block& o : others)
            EXPECT_EQ(o, first);
    }
}

// ---------------------------------------------------------------------------
// Loaders

TEST(Bc7Load, EveryFormatReadsItsLayout)
{
    // Reference pixels; the 10-, 12- and 16-bit sources hold them scaled up
    // with extra low bits that the loaders must drop.
    Pixels ref{};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c)
            ref[4 * i + c] = uint8_t(i * 13 + c * 61 + (c == 3 ? 5 : 0));

    struct Format {
        DxtEncPixelFormat format;
        bool has_alpha;
    };
    const Format formats[] = {{0, true},  {1, true},   {2, true},   {3, true},   {4, true},
                              {5, true},  {6, true},   {8, false},  {9, false},  {10, true},
                              {11, false}, {12, false}, {13, false}, {14, true}, {15, false}};
    for (const Format& f : formats) {
        // With opaque set, the loader must return alpha 255 even when the source has an alpha
        // channel.
        for (bool opaque : {false, true}) {
            std::vector<uint8_t> plane[4];
            int64_t line[4] = {0, 0, 0, 0};
            const uint8_t* start[4] = {nullptr, nullptr, nullptr, nullptr};
            auto put16 = [](uint8_t* p, uint32_t v) {
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
            };
            // 5 rows so that format 2 (bottom-up) can start on the last one;
            // 16-bit line sizes are odd to check the rounding of the step.
            if (f.format <= 9) {
                const int bpp = f.format <= 3 ? 4 : f.format <= 6 ? 8 : 3;
                const int64_t stride = 4 * bpp + ((f.format >= 4 && f.format <= 6) ? 3 : 2);
                // Bytes outside the pixels hold 0xEE, so a wrong row step or pixel size brings in
                // a foreign value.
                plane[0].assign(size_t(stride) * 5, 0xEE);
                for (int i = 0; i < 16; ++i) {
                    // Format 2 stores rows bottom-up: pixel 0 lies in buffer row 3, which is where
                    // the start pointer is set, and the negative line size walks back to row 0.
                    const int row = f.format == 2 ? 3 - i / 4 : i / 4;
                    // For 8-byte pixels the stated line size is 35, yet rows are laid 34 bytes
                    // apart, because the loader is expected to step in whole 16-bit units. The 3-
                    // and 4-byte formats use the line size as it is.
                    uint8_t* p = &plane[0][size_t(row * (stride - (stride % 2 && bpp == 8 ? 1 : 0))) + size_t(bpp * (i % 4))];
                    const uint8_t* r = &ref[4 * i];
                    switch (f.format) {
                    case 0: p[0] = r[3], p[1] = r[0], p[2] = r[1], p[3] = r[2]; break;
                    case 1:
                    case 2: p[0] = r[2], p[1] = r[1], p[2] = r[0], p[3] = r[3]; break;
                    case 3: std::memcpy(p, r, 4); break;
                    case 4: put16(p, r[3] * 257u), put16(p + 2, r[0] * 257u), put16(p + 4, r[1] * 257u), put16(p + 6, r[2] * 257u); break;
                    case 5:
                        // Format 5 scales by 128 rather than 257, with 32768 standing for full.
                        // The added 127, 5 or 0 are low bits that dividing by 128 must drop.
                        put16(p, r[3] == 255 ? 32768u : r[3] * 128u + 127u);
                        put16(p + 2, r[0] == 255 ? 32768u : r[0] * 128u + 127u);
                        put16(p + 4, r[1] * 128u + 5u), put16(p + 6, r[2] * 128u);
                        break;
                    case 6: put16(p, r[0] * 257u), put16(p + 2, r[1] * 257u), put16(p + 4, r[2] * 257u), put16(p + 6, r[3] * 257u); break;
                    case 8: p[0] = r[0], p[1] = r[1], p[2] = r[2]; break;
                    case 9: p[0] = r[2], p[1] = r[1], p[2] = r[0]; break;
                    }
                }
                if (f.format == 2) {
                    start[0] = plane[0].data() + 3 * stride;
                    line[0] = -stride;
                } else {
                    start[0] = plane[0].data();
                    line[0] = stride;
                }
            } else {
                const bool deep = f.format >= 12;
                const int planes = f.has_alpha ? 4 : 3;
                // Planar 16-bit rows state 13 bytes but are laid 12 apart, the same rounding as
                // above. Planar 8-bit rows are a plain 7 bytes apart.
                const int64_t stride = deep ? 4 * 2 + 5 : 4 + 3;
                for (int c = 0; c < planes; ++c) {
                    plane[c].assign(size_t(stride) * 5, 0xEE);
                    for (int i = 0; i < 16; ++i) {
                        const uint32_t v = ref[4 * i + c];
                        if (!deep) {
                            plane[c][size_t((i / 4) * stride + i % 4)] = uint8_t(v);
                        } else {
                            uint8_t* p = &plane[c][size_t((i / 4) * (stride - 1) + 2 * (i % 4))];
                            // Each depth must reduce to the same byte. For 200, the 10-bit source
                            // holds 803, the 12-bit one 3215 and the 16-bit one 51400; shifting
                            // right by 2, 4 and 8 gives 200 each time.
                            put16(p, f.format == 12 ? v * 4 + 3 : f.format == 13 ? v * 16 + 15 : v * 257);
                        }
                    }
                    start[c] = plane[c].data();
                    line[c] = stride;
                }
            }
            const Bc7LoadBlockFn load = bc7_loader_for_format(f.format, opaque);
            ASSERT_NE(load, nullptr) << f.format;
            Pixels out{};
            load(out.data(), start[0], start[1], start[2], start[3], line[0], line[1], line[2], line[3]);
            for (int i = 0; i < 16; ++i)
                for (int c = 0; c < 4; ++c) {
                    // Alpha is compared with the source only if the format has it and the opaque
                    // loader was not asked for; otherwise 255 is expected.
                    const int expect = c < 3 ? ref[4 * i + c] : (f.has_alpha && !opaque ? ref[4 * i + 3] : 255);
                    ASSERT_EQ(out[4 * i + c], expect)
                        << "format " << f.format << (opaque ? " opaque" : "") << " pixel " << i << " channel " << c;
                }
        }
    }
    EXPECT_EQ(bc7_loader_for_format(7, false), nullptr);
    EXPECT_EQ(bc7_loader_for_format(16, false), nullptr);
}

// ---------------------------------------------------------------------------
// Set-up and whole frames

TEST(Bc7Setup, RejectsFloatInputAndUnknownQualities)
{
    struct Case {
        DxtEncPixelFormat format;
        int quality;
        const char* message;
    };
    const Case cases[] = {
        {7, 2, "BC7 invalid pix fmt : 7\n"},
        {3, 0, "BC7 invalid quality : 0\n"},
        {3, 4, "BC7 invalid quality : 4\n"},
        {11, 9, "BC7 invalid quality : 9\n"},
    };
    for (const Case& c : cases) {
        DxtEncContext ctx;
        std::memset(&ctx, 0, sizeof ctx);
        // The error text goes to standard output, so capture starts just before the call and ends
        // before the assertions, whose own output must not be swallowed.
        testing::internal::CaptureStdout();
        const int r = dxtenc_init(&ctx, 16, 16, kDxtEncBc7, static_cast<DxtEncQuality>(c.quality), c.format,
                                  kDxtEncPadRepeat, 1, 0xF8);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, 1);
        EXPECT_EQ(out, c.message);
    }
    for (int q = 1; q <= 3; ++q) {
        DxtEncContext ctx;
        std::memset(&ctx, 0, sizeof ctx);
        ctx.no_alpha = 1;
        EXPECT_EQ(dxtenc_init(&ctx, 16, 16, kDxtEncBc7, static_cast<DxtEncQuality>(q), kDxtEncArgb8, kDxtEncPadRepeat,
                              1, 0xF8),
                  0);
        EXPECT_NE(ctx.block_routine, nullptr);
        // ARGB8 is loader format 0. Setting no_alpha before dxtenc_init must select the opaque
        // variant here, so alpha is removed while pixels load and later stages see an opaque
        // block.
        EXPECT_EQ(ctx.slots.bc7_load_block, bc7_loader_for_format(0, true));
    }
}

TEST(Bc7Frame, NoAlphaMakesEveryPixelOpaque)
{
    const int w = 16, h = 8;
    // The source alpha never reaches 255, so each opaque pixel in the result must come from the
    // no_alpha setting and not from the picture.
    const std::vector<uint8_t> src = natural_picture(w, h, true, 2);
    const FrameResult r = encode_frame(src, w, h, 2, 1, 1);
    ASSERT_EQ(r.init, 0);
    for (size_t i = 3; i < r.decoded.size(); i += 4)
        ASSERT_EQ(r.decoded[i], 255);
}

TEST(Bc7Frame, QualityOrderAndOpaquePicturesStayOpaque)
{
    const int w = 96, h = 64;
    const std::vector<uint8_t> opaque = natural_picture(w, h, false, 1);
    double previous = 0;
    for (int q = 1; q <= 3; ++q) {
        const FrameResult r = encode_frame(opaque, w, h, q);
        ASSERT_EQ(r.init, 0);
        const double p = psnr(opaque, r.decoded, w, h, 3);
        // Quality may tie but must not drop as the setting rises. The floor of 36 dB below means a
        // mean squared error of about 16; the 34 dB for translucent pictures, scored over four
        // channels, means about 26.
        EXPECT_GE(p, previous) << "quality " << q;
        EXPECT_GT(p, 36.0) << "quality " << q;
        previous = p;
        for (size_t i = 3; i < r.decoded.size(); i += 4)
            ASSERT_EQ(r.decoded[i], 255) << "quality " << q << " byte " << i;
    }

    const std::vector<uint8_t> translucent = natural_picture(w, h, true, 4);
    previous = 0;
    for (int q = 1; q <= 3; ++q) {
        const FrameResult r = encode_frame(translucent, w, h, q);
        ASSERT_EQ(r.init, 0);
        const double p = psnr(translucent, r.decoded, w, h, 4);
        EXPECT_GE(p, previous) << "quality " << q;
        EXPECT_GT(p, 34.0) << "quality " << q;
        previous = p;
    }
}

TEST(Bc7Frame, SlicesGiveTheSameBytesAsOneThread)
{
    // The 40 columns fill ten whole blocks, while the 70 rows make 18 block rows, the last with
    // only two picture rows and the rest padding. Slices therefore have to agree with the single
    // thread on padding as well as on where each row of blocks is written.
    const int w = 40, h = 70; // partial blocks on both edges
    const std::vector<uint8_t> src = natural_picture(w, h, true, 6);
    for (int q = 1; q <= 3; q += 2) {
        const FrameResult one = encode_frame(src, w, h, q, 1);
        const FrameResult many = encode_frame(src, w, h, q, 3);
        ASSERT_EQ(one.init, 0);
        // If set-up failed only for the three-thread run, its texture would be empty and this
        // comparison would fail, so its init needs no separate check.
        EXPECT_EQ(one.texture, many.texture) << "quality " << q;
    }
}

} // namespace
