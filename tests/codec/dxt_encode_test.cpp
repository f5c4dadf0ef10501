// Texture encoder: set-up, slices, padding, DXT1/DXT5 fast path, RGTC1 and
// DXT5 alpha blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/dxtdec.h"
#include "codec/dxtenc.h"
#include "codec/flat_blocks.h"
#include "codec/dxtenc_internal.h"
#include "platform/system_info.h"
#include "tests/codec/dxt_test_util.h"

using dxttest::encode_planes;
using dxttest::encode_rgba;
using dxttest::Picture;

namespace {

using Bytes = std::vector<uint8_t>;

// Ints are taken so that tables can list plain literals and expressions such as c & 0xFF without a
// cast on each. Only the low eight bits of a value are kept, so a value outside 0..255 would wrap
// silently.
Bytes block_bytes(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<uint8_t>(x));
    return b;
}

// Cuts the leading block out of a larger encode: 8 bytes for DXT1 and RGTC1, 16 for DXT5. The
// buffer must hold at least size bytes, since the end iterator is formed without a check; the
// tests therefore assert on init_result first where it matters.
Bytes first_block(const dxttest::Encoded& e, size_t size)
{
    return Bytes(e.bytes.begin(), e.bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// A 4x4 RGBA picture of one colour.
Picture uniform(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    Picture p(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* px = p.at(x, y);
            px[0] = r; px[1] = g; px[2] = b; px[3] = a;
        }
    return p;
}

// A 4x4 picture whose alpha holds the 16 samples (colour grey 100).
Picture alpha_block(const std::array<int, 16>& samples)
{
    // Sample i lands in column i % 4 of row i / 4, the order in which the 3-bit indices of an
    // alpha block are stored. Expected index words can therefore be built by shifting entry i left
    // by 3 * i.
    Picture p = uniform(100, 100, 100);
    for (int i = 0; i < 16; ++i)
        p.at(i % 4, i / 4)[3] = static_cast<uint8_t>(samples[i]);
    return p;
}

// Return code of dxtenc_init together with what it printed, so one table row can pin both.
struct InitResult {
    int32_t result;
    std::string output;
};

// Runs dxtenc_init on a zeroed context with stdout captured. no_alpha is a field of the context
// and not an argument, so it has to be set after the memset and before the call; the RGTC1 alpha
// cases with format 7 show that it decides whether a format is accepted.
InitResult init_with_output(DxtEncCodec codec, int quality, DxtEncPixelFormat format, uint8_t no_alpha = 0,
                            DxtEncPadMode pad = 0)
{
    DxtEncContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.no_alpha = no_alpha;
    testing::internal::CaptureStdout();
    const int32_t r = dxtenc_init(&ctx, 64, 64, codec, static_cast<DxtEncQuality>(quality), format, pad, 1, 0xF8);
    // Text still held in the C stdio buffer is pushed into the capture before it is read back;
    // otherwise a message could surface in a later test's output.
    std::fflush(stdout);
    return {r, testing::internal::GetCapturedStdout()};
}

} // namespace

TEST(DxtEncSetup, OutputSizes)
{
    // Padded sizes round up to whole blocks: 1922 / 4 gives 481 columns, and 481 * 270 * 8 is
    // 1038960. Without padding the two odd columns are dropped, leaving 480 * 270 * 8 = 1036800.
    EXPECT_EQ(dxtenc_output_size(1922, 1080, kDxtEncDxt1, kDxtEncPadRepeat), 1038960u);
    EXPECT_EQ(dxtenc_output_size(1922, 1080, kDxtEncDxt1, kDxtEncPadNone), 1036800u);
    // This codec takes 24 bytes for each 4x4 block, 480 * 270 * 24, as it writes a 16-byte colour
    // block and an 8-byte alpha block.
    EXPECT_EQ(dxtenc_output_size(1920, 1080, kDxtEncYcocgAlpha, kDxtEncPadRepeat), 3110400u);
    EXPECT_EQ(dxtenc_output_size(1922, 1080, kDxtEncDxt5, kDxtEncPadRepeat), 481u * 270u * 16u);
    EXPECT_EQ(dxtenc_output_size(1922, 1080, kDxtEncRgtc1Luma, kDxtEncPadOpaqueBlack), 481u * 270u * 8u);
    // A 3x3 picture has no whole block, so the unpadded size is zero rather than an error, while a
    // padding mode makes it one block of 8 bytes.
    EXPECT_EQ(dxtenc_output_size(3, 3, kDxtEncDxt1, kDxtEncPadNone), 0u);
    EXPECT_EQ(dxtenc_output_size(3, 3, kDxtEncDxt1, kDxtEncPadZero), 8u);
}

TEST(DxtEncSetup, SliceSplit)
{
    struct Case {
        int32_t threads;
        uint16_t height;
        uint16_t expected_count;
        std::vector<int> rows; // empty: not split
    };
    // Height 1081 allows 34 slices, one per started 32 rows. Its 270 whole block rows divide into
    // 7 each with 32 left over, so the first 32 slices get 8 block rows (32 pixel rows) and the
    // last two get 7 (28). The final odd pixel row goes to the last slice, making it 29.
    std::vector<int> tall(32, 32);
    tall.push_back(28);
    tall.push_back(29);
    // The expected count is the smaller of the thread count and the height divided by 32, rounded
    // up: 100 rows give 4 slices even with 8 threads, 20 rows give 1, and 0 rows give 0. A
    // negative thread count behaves like one thread.
    const Case cases[] = {
        {1, 100, 1, {}},
        {-3, 100, 1, {}},
        {8, 100, 4, {28, 24, 24, 24}},
        {64, 1081, 34, tall},
        {500, 1081, 34, tall},
        {4, 0, 0, {}},
        {4, 20, 1, {}},
        {2, 33, 2, {16, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threads " << c.threads << " height " << c.height);
        DxtEncContext ctx;
        std::memset(&ctx, 0, sizeof ctx);
        ctx.height = c.height;
        dxtenc_set_threads(&ctx, c.threads);
        // A wrong count must stop the case here, because the loop below indexes the slice arrays
        // by the expected number of rows.
        ASSERT_EQ(ctx.slice_count, c.expected_count);
        if (c.rows.empty())
            continue;
        int start = 0;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(ctx.slice_start_row[i], start) << "slice " << i;
            EXPECT_EQ(ctx.slice_row_count[i], c.rows[i]) << "slice " << i;
            // A slice has to begin on a block boundary; a start inside a block would make two
            // slices contribute to the same output block.
            EXPECT_EQ(ctx.slice_start_row[i] % 4, 0);
            start += c.rows[i];
        }
        // The slices are contiguous, as checked in the loop, so a matching total proves that no
        // row is lost or encoded twice.
        EXPECT_EQ(start, c.height);
    }
}

TEST(DxtEncSetup, ZeroThreadsMeansOneSlicePerProcessor)
{
    DxtEncContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    // At 32 rows per slice this height would allow 125 slices, which is above the cap of 64, so
    // only the processor count and the cap can decide the result.
    ctx.height = 4000;
    dxtenc_set_threads(&ctx, 0);
    const uint32_t processors = platform::logical_processor_count();
    EXPECT_EQ(ctx.slice_count, processors <= 1 ? 1u : std::min(64u, processors));
}

TEST(DxtEncSetup, RejectionMessages)
{
    struct Case {
        DxtEncCodec codec;
        int quality;
        DxtEncPixelFormat format;
        uint8_t no_alpha;
        const char* message; // null: accepted
    };
    // Rows that break two rules at once pin the order of the checks: BC7 with quality 9 and format
    // 7 reports the format, and only with a good format does the quality message appear. Codecs
    // print as unsigned and formats as signed, hence 4294967295 beside -1. The smallest int is
    // written as a subtraction because 2147483648 does not fit a 32-bit int.
    const Case cases[] = {
        {7, 1, 3, 0, "DxtEnc unknown codec : 7\n"},
        {0xFFFFFFFFu, 1, 3, 0, "DxtEnc unknown codec : 4294967295\n"},
        {0, 1, 16, 0, "Pad invalid pix fmt : 16\n"},
        {0, 1, -1, 0, "Pad invalid pix fmt : -1\n"},
        {3, 1, -2147483647 - 1, 0, "Pad invalid pix fmt : -2147483648\n"},
        {4, 0, 3, 0, "DxtEnc DXT5 ycocg unknown quality : 0\n"},
        {5, 4, 3, 0, "DxtEnc DXT5 ycocg unknown quality : 4\n"},
        {0, 0, 3, 0, "DxtEnc DXT1 Qualite inconnu : 0\n"},
        {0, 4, 3, 0, "DxtEnc DXT1 Qualite inconnu : 4\n"},
        {1, 255, 3, 0, "DxtEnc DXT5 Qualite inconnu : 255\n"},
        {0, 1, 7, 0, "DXT1 invalid pix fmt : 7\n"},
        {1, 2, 7, 1, "DXT1 invalid pix fmt : 7\n"},
        {0, 3, 7, 0, "Cs unsupported : 7\n"},
        {3, 1, 7, 0, "RGTC1 Alpha invalid pix fmt : 7\n"},
        {2, 2, 7, 0, "RGTC1 Luma invalid pix fmt : 7\n"},
        {6, 1, 7, 0, "BC7 invalid pix fmt : 7\n"},
        {6, 9, 3, 0, "BC7 invalid quality : 9\n"},
        {6, 9, 7, 0, "BC7 invalid pix fmt : 7\n"},
        // Accepted configurations print nothing.
        {0, 1, 3, 0, nullptr},
        {0, 2, 15, 0, nullptr},
        {1, 1, 8, 0, nullptr},
        {1, 2, 14, 0, nullptr},
        {2, 0, 12, 0, nullptr}, // the quality of RGTC1 is ignored
        {3, 77, 0, 0, nullptr},
        {3, 1, 7, 1, nullptr}, // no alpha to read: the float format needs no reader
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "codec " << c.codec << " quality " << c.quality << " format "
                                        << c.format);
        const InitResult r = init_with_output(c.codec, c.quality, c.format, c.no_alpha);
        if (c.message) {
            EXPECT_EQ(r.result, 1);
            EXPECT_EQ(r.output, c.message);
        } else {
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.output, "");
        }
    }
}

TEST(DxtEncSetup, CpuFeatureMask)
{
    // The outcome depends on the machine that runs the test, so apart from the bits that are never
    // removed only relations between bits are checked, not a fixed mask.
    const SimdMask m = dxtenc_cpu_features(0xFF);
    // Only the instruction-set bits can go; 0x08, 0x10 and the others stay.
    EXPECT_EQ(m & ~0xE0u, 0x1Fu);
    // FMA and AVX2 are only kept with AVX usable.
    if ((m & kSimdAvx) == 0) {
        EXPECT_EQ(m & (kSimdFma | kSimdAvx2), 0u);
    }
    // The argument limits the answer: a feature the processor has but the caller did not ask for
    // is not added.
    EXPECT_EQ(dxtenc_cpu_features(0), 0u);
    EXPECT_EQ(dxtenc_cpu_features(0x08), 0x08u);
}

TEST(DxtEncSetup, QualityThreeDropsAvx2ForDxt)
{
    DxtEncContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.no_alpha = 0;
    testing::internal::CaptureStdout();
    // The return value is not looked at, because quality 3 may be rejected in some builds; what
    // counts is the mask left in the context. Capturing stdout keeps a rejection message out of
    // the test log.
    dxtenc_init(&ctx, 16, 16, kDxtEncDxt1, 3, kDxtEncRgba8, kDxtEncPadRepeat, 1, 0xF8);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ctx.simd_mask & kSimdAvx2, 0u);
    // The same context is initialised again without clearing it. Getting the full mask back shows
    // that it is derived afresh from the argument and not narrowed from the value the previous
    // call left.
    ASSERT_EQ(dxtenc_init(&ctx, 16, 16, kDxtEncDxt1, 2, kDxtEncRgba8, kDxtEncPadRepeat, 1, 0xF8), 0);
    EXPECT_EQ(ctx.simd_mask, dxtenc_cpu_features(0xF8));
}

// ---------------------------------------------------------------------------
// DXT1 / DXT5 colour blocks

TEST(DxtColour, UniformBlocks)
{
    struct Case {
        uint8_t r, g, b;
        Bytes expected;
    };
    // The bytes are two little-endian 565 colours followed by 2-bit indices. For grey 128, high is
    // (15, 34, 15) = 0x7C4F and low is (17, 27, 17) = 0x8B71. Index 2 would mean two thirds of
    // high, but the larger word must come first, so the colours trade places and 2 becomes 3: 71
    // 8B 4F 7C, then FF. Red decodes as (2 * 123 + 140) / 3 = 128.
    const Case cases[] = {
        {255, 255, 255, block_bytes({0xFF, 0xFF, 0, 0, 0, 0, 0, 0})},
        {0, 0, 0, block_bytes({0, 0, 0, 0, 0, 0, 0, 0})},
        // Pairs (15, 17) for red and blue, (34, 27) for green: high < low, so
        // the colours swap and every index is 3.
        {128, 128, 128, block_bytes({0x71, 0x8B, 0x4F, 0x7C, 0xFF, 0xFF, 0xFF, 0xFF})},
        // Red 2: (0, 1), green 1: (0, 1), blue 4: (1, 0).
        {2, 1, 4, block_bytes({0x20, 0x08, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})},
        // Red 9: (2, 0), green 2: (1, 0), blue 11: (0, 4).
        {9, 2, 11, block_bytes({0x20, 0x10, 0x04, 0x00, 0xAA, 0xAA, 0xAA, 0xAA})},
        // Red 127: (16, 14), green 10: (4, 0), blue 255: (31, 31).
        {127, 10, 255, block_bytes({0x9F, 0x80, 0x1F, 0x70, 0xAA, 0xAA, 0xAA, 0xAA})},
        // Green 5: (2, 0).
        {0, 5, 0, block_bytes({0x40, 0x00, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0xAA})},
        // Green 254: (63, 62).
        {255, 254, 255, block_bytes({0xFF, 0xFF, 0xDF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA})},
    };
    for (const Case& c : cases) {
        for (int q = 1; q <= 2; ++q) {
            SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << " quality " << q);
            const auto e = encode_rgba(uniform(c.r, c.g, c.b, 17), kDxtEncDxt1, static_cast<DxtEncQuality>(q));
            ASSERT_EQ(e.init_result, 0);
            // DXT1 from 8-bit pixels writes the block chosen for every
            // reading (tests/codec/flat_colour_test.cpp); DXT5's colour half
            // keeps the single-colour pairs.
            uint8_t flat[8];
            dxt1_flat_block(c.r, c.g, c.b, flat);
            EXPECT_EQ(first_block(e, 8), Bytes(flat, flat + 8));
            // The encode helpers leave one guard byte after the output, so index 8 is the first
            // byte beyond a single DXT1 block.
            EXPECT_EQ(e.bytes[8], 0xCD) << "wrote past the output";
            // DXT5: the constant alpha 17 gives the one-value alpha half.
            const auto e5 = encode_rgba(uniform(c.r, c.g, c.b, 17), kDxtEncDxt5, static_cast<DxtEncQuality>(q));
            Bytes expected5 = block_bytes({17, 0, 0, 0, 0, 0, 0, 0});
            expected5.insert(expected5.end(), c.expected.begin(), c.expected.end());
            EXPECT_EQ(first_block(e5, 16), expected5);
        }
    }
}

// Every 8-bit value against the rule the single-colour pairs are built by:
// of all (high, low) code pairs, the one whose two-thirds point plus a
// penalty of 3 % of the endpoints' distance lies nearest, the first in the
// order low code, then high code.
TEST(DxtColour, SingleColourPairsFollowTheirRule)
{
    // Widens a 5-bit or 6-bit code to 8 bits by repeating its top bits at the bottom, so that 0
    // stays 0 and the largest code becomes 255. Five-bit 15 becomes 120 | 3 = 123.
    const auto expand = [](int v, int bits) { return bits == 5 ? (v << 3) | (v >> 2) : (v << 2) | (v >> 4); };
    const auto model = [&](int v, int bits, int* high, int* low) {
        // Every error of the first pair tried, (0, 0), is v itself and so at most 255. Starting at
        // 256 guarantees that high and low are written for each v.
        int best = 256;
        for (int lo = 0; lo < (1 << bits); ++lo)
            for (int hi = 0; hi < (1 << bits); ++hi) {
                const int eh = expand(hi, bits), el = expand(lo, bits);
                // Both divisions truncate, and this decides ties. For v = 128 the red pair (15,
                // 17) gives (246 + 140) / 3 = 128 and a penalty of 17 * 3 / 100 = 0, so its error
                // is 0. Endpoints up to 33 apart cost nothing, and from 34 on the penalty is at
                // least 1.
                const int err = std::abs((2 * eh + el) / 3 - v) + std::abs(eh - el) * 3 / 100;
                // The comparison is strict so that an equal later pair does not replace an earlier
                // one; with <= the model would pick different pairs from the tables.
                if (err < best) {
                    best = err;
                    *high = hi;
                    *low = lo;
                }
            }
    };
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        int high5 = 0, low5 = 0, high6 = 0, low6 = 0;
        model(v, 5, &high5, &low5);
        model(v, 6, &high6, &low6);
        uint64_t high = 0, low = 0;
        dxt_single_colour_pair(v, v, v, &high, &low);
        // Red and blue both have 5 bits, so with v in all three channels they share one pair and
        // only green needs its own.
        EXPECT_EQ(high, (uint64_t(high5) << 11) | (uint64_t(high6) << 5) | uint64_t(high5));
        EXPECT_EQ(low, (uint64_t(low5) << 11) | (uint64_t(low6) << 5) | uint64_t(low5));
    }
}

TEST(DxtColour, UniformDecodesToItsColour)
{
    // Every grey level through the single-colour tables decodes within 2.
    for (int v = 0; v < 256; ++v) {
        // The three channels follow different ramps, so a table applied to the wrong channel shows
        // up as a decoding error instead of cancelling out as it would on grey.
        const auto e = encode_rgba(uniform(static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), 
                                           static_cast<uint8_t>(v / 2)),
                                   kDxtEncDxt1, 1);
        uint8_t out[64];
        dxt1_decode_block(out, 16, e.bytes.data());
        EXPECT_NEAR(out[0], v, 2) << v;
        EXPECT_NEAR(out[1], 255 - v, 2) << v;
        EXPECT_NEAR(out[2], v / 2, 2) << v;
    }
}

TEST(DxtColour, RangeFitTwoColourBlock)
{
    // Two colours far apart: the range fit lands on them exactly.
    Picture p(4, 4);
    for (int i = 0; i < 16; ++i) {
        uint8_t* px = p.at(i % 4, i / 4);
        // This is true when i is a multiple of 3, which makes six white and ten black pixels
        // spread over all rows, so the indices are not a simple half-and-half pattern.
        const bool hi = (i * 5) % 3 == 0;
        px[0] = hi ? 255 : 0;
        px[1] = hi ? 255 : 0;
        px[2] = hi ? 255 : 0;
        px[3] = 255;
    }
    for (int q = 1; q <= 2; ++q) {
        const auto e = encode_rgba(p, kDxtEncDxt1, static_cast<DxtEncQuality>(q));
        uint8_t out[64];
        dxt1_decode_block(out, 16, e.bytes.data());
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out[4 * i], p.rgba[4 * i]) << "pixel " << i;
        // Colour 0 above colour 1: four-colour mode.
        EXPECT_GT(e.bytes[0] | (e.bytes[1] << 8), e.bytes[2] | (e.bytes[3] << 8));
    }
}

TEST(DxtColour, FastKernels)
{
    // Gradient along red: high is the brightest pixel, low the darkest.
    uint8_t planar[48] = {};
    for (int k = 0; k < 16; ++k)
        planar[k] = static_cast<uint8_t>(k * 17);
    uint64_t high = 0, low = 0;
    RangeFitStats stats{};
    // The kernels build on one another: optimize yields the endpoints and the channel sums, match
    // turns the endpoints into an index word, and refine needs that word together with the sums in
    // stats.
    range_fit_optimize(planar, &high, &low, &stats);
    EXPECT_EQ(high, 31u << 11);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(stats.sum[0], 2040);
    EXPECT_EQ(stats.mean[0], 128); // 127.5 rounds up
    EXPECT_EQ(stats.mean[1], 0);

    uint64_t word = 0;
    range_fit_match(planar, high, low, &word, dxt_expand_tables);
    // 0..255 in 16 steps: the darkest quarter takes index 1 (low), then 3,
    // then 2, the brightest quarter 0 (high).
    for (int k = 0; k < 16; ++k) {
        // The palette reds are 255, 0, 170 and 85, so the borders lie at the midpoints 42.5, 127.5
        // and 212.5. That gives runs of 3, 5, 5 and 3 pixels.
        const int expected = k * 17 < 43 ? 1 : k * 17 < 128 ? 3 : k * 17 < 213 ? 2 : 0;
        EXPECT_EQ((word >> (2 * k)) & 3, static_cast<uint64_t>(expected)) << k;
    }
    uint64_t h2 = high, l2 = low;
    range_fit_refine(planar, &h2, &l2, word, &stats);
    // Green and blue stay 0; red keeps its extremes near 31 and 0.
    EXPECT_EQ(h2 & 0x7FF, 0u);
    EXPECT_EQ(l2 & 0x7FF, 0u);
    // Least squares on those runs gives about 29.3 for the high red and 1.7 for the low one, which
    // round to 29 and 2. The bounds are therefore tight and not a loose margin.
    EXPECT_GE(h2 >> 11, 29u);
    EXPECT_LE(l2 >> 11, 2u);

    // A block with almost no spread falls back to the luma direction: of a
    // pixel one step redder and one one step greener, green weighs more, so
    // the greener one (4, 3, 0) is the high end, 565 (0, 1, 0). Along the
    // plain extents both would tie and the redder one, first, would win
    // with (1, 0, 0).
    uint8_t flat[48] = {};
    std::memset(flat, 4, 16);
    std::memset(flat + 16, 2, 16);
    flat[3] = 5;       // red of pixel 3
    flat[16 + 7] = 3;  // green of pixel 7
    // Packing rounds to the nearest code: green 3 becomes 1, since 3 * 63 / 255 is 0.74, while
    // green 2 and red 4 become 0. One green step is thus visible in the result word.
    range_fit_optimize(flat, &high, &low, &stats);
    EXPECT_EQ(high, 1u << 5);
    EXPECT_EQ(low, 0u); // (4, 2, 0)
}

TEST(DxtColour, WritersSwapToFourColourOrder)
{
    const uint8_t indices[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    const uint8_t lo[4] = {1, 2, 3, 0};
    const uint8_t hi[4] = {30, 60, 29, 0};
    uint8_t a[8], b[8];
    write_colour_block_565(hi, lo, indices, a);
    // The endpoints are reversed but the indices are not, so the two blocks describe different
    // pixels. Only the four endpoint bytes can be compared here.
    write_colour_block_565(lo, hi, indices, b);
    // Same colours, same decoded pixels, colour 0 above colour 1 in both.
    EXPECT_EQ(std::memcmp(a, b, 4), 0);
    uint8_t pa[64], pb[64];
    dxt1_decode_block(pa, 16, a);
    // Exchanging the endpoints turns index 0 into 1 and 2 into 3 and the reverse, which is the
    // same as flipping the low bit. Feeding the flipped indices with reversed endpoints must
    // therefore decode to the first picture.
    const uint8_t swapped[16] = {1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2};
    write_colour_block_565(lo, hi, swapped, b);
    dxt1_decode_block(pb, 16, b);
    EXPECT_EQ(std::memcmp(pa, pb, 64), 0);

    // Equal endpoints: colour 1 and every index 0.
    write_colour_block_565(hi, hi, indices, a);
    const uint16_t c = (30 << 11) | (60 << 5) | 29;
    EXPECT_EQ(Bytes(a, a + 8), block_bytes({c & 0xFF, c >> 8, 0, 0, 0, 0, 0, 0}));

    const float fs[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    // The negative green checks that a float endpoint below zero is clamped to 0 instead of
    // wrapping into the neighbouring bit fields.
    const float fe[4] = {0.0f, -0.5f, 0.0f, 0.0f};
    write_colour_block(fs, fe, indices, a);
    EXPECT_EQ(Bytes(a, a + 4), block_bytes({0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(pack_565(fs), 0xFFFF);
    EXPECT_EQ(pack_565(fe), 0);
}

TEST(DxtColour, ClusterSingleColour)
{
    // The single-colour fit writes its block through this table, so the 565 writer is the one slot
    // it gets here. The remaining slots stay null, and a kernel that called another one would
    // crash.
    DxtEncKernelSlots slots{};
    slots.write_colour_block_565 = write_colour_block_565;
    DxtColourSet set{};
    set.count = 1;
    for (int v : {0, 255}) {
        set.points[0][0] = set.points[0][1] = set.points[0][2] = static_cast<float>(v) / 255.0f;
        uint8_t out[8];
        cluster_fit_single_colour(&slots, &set, out);
        // Position 0 wins the tie: white is start (31, 63, 31), end 0.
        EXPECT_EQ(Bytes(out, out + 8), v == 0 ? block_bytes({0, 0, 0, 0, 0, 0, 0, 0})
                                              : block_bytes({0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
    }
    // Any grey decodes close to itself.
    for (int v = 0; v < 256; ++v) {
        set.points[0][0] = set.points[0][1] = set.points[0][2] = static_cast<float>(v) / 255.0f;
        uint8_t out[8], px[64];
        cluster_fit_single_colour(&slots, &set, out);
        dxt1_decode_block(px, 16, out);
        EXPECT_NEAR(px[0], v, 3) << v;
        EXPECT_NEAR(px[1], v, 3) << v;
    }
}

// ---------------------------------------------------------------------------
// Alpha and RGTC1 blocks

TEST(DxtAlpha, Rgtc1AlphaBlocks)
{
    std::array<int, 16> alternating{}, three{}, top{}, spread{};
    for (int i = 0; i < 16; ++i) {
        alternating[i] = i % 2 ? 255 : 0;
        three[i] = 100 + i % 3;
        top[i] = 252 + i % 4;
        spread[i] = 30;
    }
    spread[5] = 10;
    spread[9] = 80;
    struct Case {
        const char* name;
        std::array<int, 16> samples;
        Bytes expected;
    };
    std::array<int, 16> all77;
    all77.fill(77);
    std::array<int, 16> zeros{};
    // The 8-value block 80, 10: samples 30 are palette entry 3 (30) before the
    // swap, entry 6 after it; 10 is entry 1 (low), 80 entry 0.
    uint64_t spread_bits = 0;
    for (int i = 0; i < 16; ++i)
        spread_bits |= uint64_t(i == 5 ? 1 : i == 9 ? 0 : 6) << (3 * i);
    Bytes spread_block = block_bytes({80, 10});
    // The 48 index bits follow the two endpoints lowest byte first, so an index may straddle two
    // bytes.
    for (int k = 0; k < 6; ++k)
        spread_block.push_back(static_cast<uint8_t>(spread_bits >> (8 * k)));
    // The expected endpoints are 100 and 105 although the samples end at 102. With the smaller
    // endpoint first the palette is 100, 105, 101, 102, 103, 104, 0, 255, so 100, 101 and 102 are
    // hit exactly by entries 0, 2 and 3.
    uint64_t three_bits = 0;
    for (int i = 0; i < 16; ++i)
        three_bits |= uint64_t(i % 3 == 0 ? 0 : i % 3 == 1 ? 2 : 3) << (3 * i);
    Bytes three_block = block_bytes({100, 105});
    for (int k = 0; k < 6; ++k)
        three_block.push_back(static_cast<uint8_t>(three_bits >> (8 * k)));
    // With only 0 and 255 present, the expected block has endpoints 250 and 255 and uses the fixed
    // 0 of the 6-value palette. Sample 0 takes entry 6; sample 255 matches entries 1 and 7 and
    // takes the lower. The index pair 6, 1 is 001110 in binary, and repeating it eight times gives
    // the bytes 142, 227, 56 twice.
    const Case cases[] = {
        {"constant", all77, block_bytes({77, 0, 0, 0, 0, 0, 0, 0})},
        {"zero", zeros, block_bytes({0, 0, 0, 0, 0, 0, 0, 0})},
        {"alternating 0/255", alternating, block_bytes({250, 255, 142, 227, 56, 142, 227, 56})},
        {"100..102", three, three_block},
        {"spread", spread, spread_block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = encode_rgba(alpha_block(c.samples), kDxtEncRgtc1Alpha, 1);
        ASSERT_EQ(e.init_result, 0);
        EXPECT_EQ(first_block(e, 8), c.expected);
        // DXT5 at quality 2 carries the same alpha half.
        const auto e5 = encode_rgba(alpha_block(c.samples), kDxtEncDxt5, 2);
        EXPECT_EQ(first_block(e5, 8), c.expected);
    }
    // 252..255: both candidates match exactly; the tie keeps the 6-value
    // block 250, 255.
    const auto e = encode_rgba(alpha_block(top), kDxtEncRgtc1Alpha, 1);
    EXPECT_EQ(e.bytes[0], 250);
    EXPECT_EQ(e.bytes[1], 255);
    uint8_t px[64];
    rgtc1_decode_to_grey(px, 16, e.bytes.data());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(px[4 * i], top[i]);
}

TEST(DxtAlpha, NoAlphaReadsOpaque)
{
    // The picture has four blocks. An RGTC1 block is 8 bytes, while in DXT5 the alpha half is the
    // first 8 of 16, hence the different strides in the loops below.
    const Picture p = dxttest::test_picture(8, 8);
    const Bytes opaque = block_bytes({255, 0, 0, 0, 0, 0, 0, 0});
    const auto e = encode_rgba(p, kDxtEncRgtc1Alpha, 1, 1, 0, 1);
    ASSERT_EQ(e.init_result, 0);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(Bytes(e.bytes.begin() + 8 * b, e.bytes.begin() + 8 * b + 8), opaque);
    const auto e5 = encode_rgba(p, kDxtEncDxt5, 1, 1, 0, 1);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(Bytes(e5.bytes.begin() + 16 * b, e5.bytes.begin() + 16 * b + 8), opaque);

    // RGB input (format 8) has no alpha to read.
    std::vector<uint8_t> rgb(static_cast<size_t>(p.width) * p.height * 3);
    for (size_t i = 0; i < rgb.size() / 3; ++i)
        std::memcpy(&rgb[3 * i], &p.rgba[4 * i], 3);
    const uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int64_t lines[4] = {p.width * 3, 0, 0, 0};
    const auto e8 = encode_planes(p.width, p.height, kDxtEncRgtc1Alpha, 1, 8, planes, lines);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(Bytes(e8.bytes.begin() + 8 * b, e8.bytes.begin() + 8 * b + 8), opaque);
}

TEST(DxtAlpha, FastAlphaHalf)
{
    std::array<int, 16> s{};
    s.fill(128);
    s[0] = 0;
    s[1] = 255;
    const auto e = encode_rgba(alpha_block(s), kDxtEncDxt5, 1);
    EXPECT_EQ(e.bytes[0], 255);
    EXPECT_EQ(e.bytes[1], 0);
    // Three bytes are enough, since they hold the first eight 3-bit indices and only samples 0 to
    // 2 are inspected.
    const uint64_t bits = uint64_t{e.bytes[2]} | uint64_t{e.bytes[3]} << 8 | uint64_t{e.bytes[4]} << 16;
    EXPECT_EQ(bits & 7, 1u); // sample 0: the low endpoint
    EXPECT_EQ((bits >> 3) & 7, 0u); // sample 255: the high endpoint
    // Between 255 and 0 the neighbours of 128 are entry 4 at 145 and entry 5 at 109. The distances
    // are 17 and 19, so entry 4 is nearer.
    EXPECT_EQ((bits >> 6) & 7, 4u); // 128: entry 4, 145
    uint8_t px[64];
    dxt5_decode_block(px, 16, e.bytes.data());
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 255);
    EXPECT_EQ(px[11], 145);

    // Every pair of extremes: the fast half decodes each sample to a palette
    // entry at most half a step away.
    for (int lo = 0; lo < 256; lo += 15) {
        for (int hi = lo + 1; hi < 256; hi += 13) {
            std::array<int, 16> v{};
            for (int i = 0; i < 16; ++i)
                v[i] = lo + (hi - lo) * i / 15;
            const auto f = encode_rgba(alpha_block(v), kDxtEncDxt5, 1);
            dxt5_decode_block(px, 16, f.bytes.data());
            // Palette spacing rounded up, plus one for truncated palette values. For lo 0 and hi
            // 14 the spacing is 2 and step is 3, so the check allows an error of 3 / 2 + 1 = 2.
            const int step = (hi - lo + 6) / 7 + 1;
            for (int i = 0; i < 16; ++i)
                ASSERT_LE(std::abs(px[4 * i + 3] - v[i]), step / 2 + 1) << lo << " " << hi << " " << i;
        }
    }
}

TEST(DxtAlpha, Kernels)
{
    uint8_t samples[16];
    std::memset(samples, 0, 16);
    uint64_t lo = 0, hi = 0;
    for (int i = 0; i < 16; i += 2)
        samples[i] = 255;
    // Samples of 0 and 255 are skipped, because the 6-value palette holds both as fixed entries.
    // With nothing else in the block the result is an inverted range, low 255 and high 0, and a
    // caller has to expect that.
    alpha_endpoints_6(samples, &lo, &hi);
    EXPECT_EQ(lo, 255u);
    EXPECT_EQ(hi, 0u);
    // Samples 3 and 4 were 0 and 255. They become the only values between the extremes, so they
    // alone set the range while the rest of the block is still ignored.
    samples[3] = 7;
    samples[4] = 200;
    alpha_endpoints_6(samples, &lo, &hi);
    EXPECT_EQ(lo, 7u);
    EXPECT_EQ(hi, 200u);

    // Ties take the lower index.
    const uint8_t palette[8] = {10, 20, 10, 15, 0, 255, 20, 30};
    const uint8_t s2[16] = {10, 15, 20, 25, 0, 255, 12, 13, 30, 31, 17, 18, 5, 250, 100, 16};
    uint8_t idx[16];
    uint64_t err = 0;
    alpha_palette_match(s2, palette, idx, &err);
    const uint8_t expected[16] = {0, 3, 1, 1, 4, 5, 0, 3, 7, 7, 3, 1, 0, 5, 7, 3};
    EXPECT_EQ(Bytes(idx, idx + 16), Bytes(expected, expected + 16));
    // The error is the sum of squared distances in sample order; 100 against 30 alone adds 70 * 70
    // = 4900.
    EXPECT_EQ(err, 0u + 0 + 0 + 25 + 0 + 0 + 4 + 4 + 0 + 1 + 4 + 4 + 25 + 25 + 4900 + 1);
}

TEST(DxtAlpha, LumaReduction)
{
    struct Case {
        DxtEncPixelFormat format;
        std::array<uint16_t, 3> rgb;
        int expected;
    };
    // Luma is the plain mean of the three channels, rounded down: 764 / 3 gives 254. Deep samples
    // are cut to 8 bits before averaging, as the format 15 row shows: 255, 255 and 254 give 254,
    // whereas averaging the 16-bit values first would give 255. Format 5 counts 32768 as full
    // scale, and 32768 and 32767 both end at 255.
    const Case cases[] = {
        {3, {255, 255, 254}, 254},
        {3, {1, 1, 0}, 0},
        {12, {1023, 1023, 1023}, 255},
        {13, {4095, 4095, 4095}, 255},
        {5, {32768, 32768, 32768}, 255},
        {5, {32767, 32767, 32767}, 255},
        {5, {16384, 16384, 16384}, 128},
        {5, {127, 127, 127}, 0},
        {4, {511, 511, 511}, 1},
        {6, {0xFF00, 0x0100, 0x0000}, 85},
        {15, {0xFFFF, 0xFFFF, 0xFE00}, 254},
        {9, {10, 20, 30}, 20},
        {11, {200, 100, 0}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        // A 4x4 block of one pixel value in the format's layout.
        std::vector<uint8_t> planes_data[4];
        const uint8_t* planes[4] = {};
        int64_t lines[4] = {};
        const bool planar = c.format >= 10;
        const bool deep = c.format == 4 || c.format == 5 || c.format == 6 || c.format >= 12;
        const int sample = deep ? 2 : 1;
        // Deep samples are stored low byte first, two bytes each; for 8-bit formats only the low
        // byte is written.
        auto put = [&](std::vector<uint8_t>& v, size_t at, uint16_t value) {
            v[at] = static_cast<uint8_t>(value);
            if (deep)
                v[at + 1] = static_cast<uint8_t>(value >> 8);
        };
        if (planar) {
            for (int j = 0; j < 3; ++j) {
                planes_data[j].assign(16 * sample, 0);
                for (int i = 0; i < 16; ++i)
                    put(planes_data[j], i * sample, c.rgb[j]);
                planes[j] = planes_data[j].data();
                lines[j] = 4 * sample;
            }
        } else {
            const int comps = (c.format == 8 || c.format == 9) ? 3 : 4;
            // Component positions of red, green, blue.
            int pos[3] = {0, 1, 2};
            // Formats 4 and 5 keep alpha in front, which moves the colours up by one component.
            // Alpha itself stays 0 in this buffer, and the expected luma does not depend on it.
            if (c.format == 4 || c.format == 5) { pos[0] = 1; pos[1] = 2; pos[2] = 3; }
            if (c.format == 9) { pos[0] = 2; pos[2] = 0; }
            planes_data[0].assign(16 * comps * sample, 0);
            for (int i = 0; i < 16; ++i)
                for (int k = 0; k < 3; ++k)
                    put(planes_data[0], (i * comps + pos[k]) * sample, c.rgb[k]);
            planes[0] = planes_data[0].data();
            lines[0] = 4 * comps * sample;
        }
        const auto e = encode_planes(4, 4, kDxtEncRgtc1Luma, 1, c.format, planes, lines);
        ASSERT_EQ(e.init_result, 0);
        // All 16 pixels are equal, so the block is the constant form and its first byte is the
        // luma value itself.
        EXPECT_EQ(first_block(e, 8), block_bytes({c.expected, 0, 0, 0, 0, 0, 0, 0}));
    }
}

// ---------------------------------------------------------------------------
// Frame walk: layouts, slices, padding

namespace {

struct Config {
    DxtEncCodec codec;
    DxtEncQuality quality;
};

// Every configuration this build accepts.
std::vector<Config> built_configs()
{
    std::vector<Config> out;
    for (DxtEncCodec codec = 0; codec <= 6; ++codec) {
        for (int q = 1; q <= 3; ++q) {
            // RGTC1 ignores the quality, so further values would only repeat the same encode.
            if ((codec == 2 || codec == 3) && q > 1)
                break;
            DxtEncContext ctx;
            std::memset(&ctx, 0, sizeof ctx);
            testing::internal::CaptureStdout();
            const int r = dxtenc_init(&ctx, 8, 8, codec, static_cast<DxtEncQuality>(q), kDxtEncRgba8,
                                      kDxtEncPadRepeat, 1, 0xF8);
            std::fflush(stdout);
            testing::internal::GetCapturedStdout();
            if (r == 0)
                out.push_back({codec, static_cast<DxtEncQuality>(q)});
        }
    }
    return out;
}

} // namespace

TEST(DxtEncFrame, LayoutAndSliceInvariance)
{
    // Tall enough for three slices; both sizes leave partial blocks.
    const int w = 70, h = 69;
    const Picture p = dxttest::test_picture(w, h, 7);
    // The same picture as BGRA, as BGRA bottom-up, as ARGB, as planar RGBA
    // and as planar RGBA16.
    std::vector<uint8_t> bgra(p.rgba.size()), bgra_up(p.rgba.size()), argb(p.rgba.size());
    std::vector<uint8_t> planar8[4], planar16[4];
    for (int j = 0; j < 4; ++j) {
        planar8[j].resize(static_cast<size_t>(w) * h);
        planar16[j].resize(static_cast<size_t>(w) * h * 2);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = p.at(x, y);
            const size_t i = static_cast<size_t>(y) * w + x;
            // The bottom-up copy stores picture row y at row h - 1 - y with an ordinary positive
            // line size; the format alone tells the encoder to read the rows in reverse.
            const size_t up = static_cast<size_t>(h - 1 - y) * w + x;
            const uint8_t b[4] = {s[2], s[1], s[0], s[3]};
            std::memcpy(&bgra[4 * i], b, 4);
            std::memcpy(&bgra_up[4 * up], b, 4);
            const uint8_t a[4] = {s[3], s[0], s[1], s[2]};
            std::memcpy(&argb[4 * i], a, 4);
            for (int j = 0; j < 4; ++j) {
                planar8[j][i] = s[j];
                // v * 257: the 16-bit sample of the same intensity.
                planar16[j][2 * i] = s[j];
                // Both bytes are the same, so the sample is v * 257 in either byte order and its
                // top byte is exactly v. That is why the 16-bit layout can be held to the bytes of
                // the 8-bit reference.
                planar16[j][2 * i + 1] = s[j];
            }
        }
    }
    const int64_t packed_line = static_cast<int64_t>(w) * 4;
    struct Layout {
        const char* name;
        DxtEncPixelFormat format;
        std::array<const uint8_t*, 4> planes;
        std::array<int64_t, 4> lines;
    };
    const Layout layouts[] = {
        {"BGRA", 1, {bgra.data(), nullptr, nullptr, nullptr}, {packed_line, 0, 0, 0}},
        {"BGRA bottom-up", 2, {bgra_up.data(), nullptr, nullptr, nullptr}, {packed_line, 0, 0, 0}},
        {"ARGB", 0, {argb.data(), nullptr, nullptr, nullptr}, {packed_line, 0, 0, 0}},
        {"planar RGBA8", 10, {planar8[0].data(), planar8[1].data(), planar8[2].data(), planar8[3].data()},
         {w, w, w, w}},
        {"planar RGBA16", 14, {planar16[0].data(), planar16[1].data(), planar16[2].data(), planar16[3].data()},
         {2 * w, 2 * w, 2 * w, 2 * w}},
    };
    for (const Config& cfg : built_configs()) {
        SCOPED_TRACE(testing::Message() << "codec " << cfg.codec << " quality " << int(cfg.quality));
        for (DxtEncPadMode pad : {0, 1, 3}) {
            const auto ref = encode_rgba(p, cfg.codec, cfg.quality, 1, pad);
            ASSERT_EQ(ref.init_result, 0);
            EXPECT_EQ(ref.bytes.back(), 0xCD);
            // The height limits the split to three slices, so 8 threads checks that limit as well.
            // The output must not depend on where the slices begin.
            for (int threads : {2, 3, 8}) {
                const auto sliced = encode_rgba(p, cfg.codec, cfg.quality, threads, pad);
                EXPECT_EQ(sliced.bytes, ref.bytes) << threads << " threads, pad " << pad;
            }
            if (pad == 1)
                continue; // the fills themselves are covered by the padding tests
            for (const Layout& l : layouts) {
                // Layout and slicing are varied together here, three threads against the
                // single-threaded RGBA reference, so an error in either one shows up.
                const auto e = encode_planes(w, h, cfg.codec, cfg.quality, l.format, l.planes.data(), l.lines.data(),
                                             3, pad);
                ASSERT_EQ(e.init_result, 0) << l.name;
                EXPECT_EQ(e.bytes, ref.bytes) << l.name << ", pad " << pad;
            }
        }
    }
}

TEST(DxtEncFrame, EdgePadding)
{
    const Picture small = dxttest::test_picture(6, 6, 3);
    // Pad mode 0 by hand: columns 6, 7 repeat column 5, rows 6, 7 repeat row 5.
    Picture padded(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            std::memcpy(padded.at(x, y), small.at(x < 6 ? x : 5, y < 6 ? y : 5), 4);
    // Pad mode 1 for RGBA8: R, G, B 0 and A 255.
    Picture black(8, 8), zero(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            if (x < 6 && y < 6) {
                std::memcpy(black.at(x, y), small.at(x, y), 4);
                std::memcpy(zero.at(x, y), small.at(x, y), 4);
            } else {
                black.at(x, y)[3] = 255;
            }
        }
    Picture corner(4, 4);
    // Copies the four leftmost pixels, 16 bytes, of each of the first four rows. This is the one
    // whole block that a 6x6 picture holds when partial blocks are dropped.
    for (int y = 0; y < 4; ++y)
        std::memcpy(corner.at(0, y), small.at(0, y), 16);

    for (const Config& cfg : built_configs()) {
        SCOPED_TRACE(testing::Message() << "codec " << cfg.codec << " quality " << int(cfg.quality));
        // Each comparison encodes the padded-by-hand picture with mode 0. Its size is a multiple
        // of 4, so no padding is applied to it and the reference depends only on the pixels
        // written above.
        EXPECT_EQ(encode_rgba(small, cfg.codec, cfg.quality, 1, 0).bytes,
                  encode_rgba(padded, cfg.codec, cfg.quality, 1, 0).bytes);
        EXPECT_EQ(encode_rgba(small, cfg.codec, cfg.quality, 1, 1).bytes,
                  encode_rgba(black, cfg.codec, cfg.quality, 1, 0).bytes);
        EXPECT_EQ(encode_rgba(small, cfg.codec, cfg.quality, 1, 2).bytes,
                  encode_rgba(zero, cfg.codec, cfg.quality, 1, 0).bytes);
        EXPECT_EQ(encode_rgba(small, cfg.codec, cfg.quality, 1, 5).bytes,
                  encode_rgba(zero, cfg.codec, cfg.quality, 1, 0).bytes);
        EXPECT_EQ(encode_rgba(small, cfg.codec, cfg.quality, 1, 3).bytes,
                  encode_rgba(corner, cfg.codec, cfg.quality, 1, 0).bytes);
    }
    // Below one block with pad mode 3 nothing is written.
    const auto none = encode_rgba(dxttest::test_picture(3, 7), kDxtEncDxt1, 1, 1, 3);
    ASSERT_EQ(none.bytes.size(), 1u);
    EXPECT_EQ(none.bytes[0], 0xCD);
}

TEST(DxtEncFrame, OpaqueBlackFillPerFormat)
{
    // A 2x2 picture padded with opaque black (pad mode 1) equals the 4x4
    // picture with opaque black written in, for several layouts.
    struct Case {
        DxtEncPixelFormat format;
        int bytes_per_pixel;
        std::vector<uint8_t> black; // one pixel of opaque black
    };
    // Opaque alpha differs by layout: 0xFFFF in front for format 4, 0x8000 in front for format 5,
    // whose full scale is 32768, and 0xFFFF at the end for format 6. Format 8 has no alpha, so its
    // black is three zeros.
    const Case cases[] = {
        {0, 4, {255, 0, 0, 0}},
        {3, 4, {0, 0, 0, 255}},
        {8, 3, {0, 0, 0}},
        {4, 8, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
        {5, 8, {0x00, 0x80, 0, 0, 0, 0, 0, 0}},
        {6, 8, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        std::vector<uint8_t> small(4 * c.bytes_per_pixel), full(16 * c.bytes_per_pixel);
        // Steps of 23 wrap around at 256 but do not repeat within these few bytes, so a component
        // read from the wrong offset changes the result.
        for (size_t i = 0; i < small.size(); ++i)
            small[i] = static_cast<uint8_t>(40 + 23 * i);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                uint8_t* dst = &full[(y * 4 + x) * c.bytes_per_pixel];
                if (x < 2 && y < 2)
                    std::memcpy(dst, &small[(y * 2 + x) * c.bytes_per_pixel], c.bytes_per_pixel);
                else
                    std::memcpy(dst, c.black.data(), c.bytes_per_pixel);
            }
        const uint8_t* sp[4] = {small.data(), nullptr, nullptr, nullptr};
        const int64_t sl[4] = {2 * c.bytes_per_pixel, 0, 0, 0};
        const uint8_t* fp[4] = {full.data(), nullptr, nullptr, nullptr};
        const int64_t fl[4] = {4 * c.bytes_per_pixel, 0, 0, 0};
        // DXT5 makes both the filled colour and the filled alpha visible in the output, while the
        // luma codec goes through the separate path that reduces colour to one channel.
        for (DxtEncCodec codec : {kDxtEncDxt5, kDxtEncRgtc1Luma}) {
            const auto a = encode_planes(2, 2, codec, 2, c.format, sp, sl, 1, 1);
            const auto b = encode_planes(4, 4, codec, 2, c.format, fp, fl, 1, 0);
            EXPECT_EQ(a.bytes, b.bytes) << "codec " << codec;
        }
    }
}

TEST(DxtEncFrame, RoundTripQuality)
{
    // The encoder and the decoder agree on the block layout: a smooth picture
    // comes back close to itself.
    const Picture p = dxttest::test_picture(64, 48, 11);
    for (const Config& cfg : built_configs()) {
        // These codecs keep a single channel, so the colours cannot be compared with the source.
        if (cfg.codec == kDxtEncRgtc1Luma || cfg.codec == kDxtEncRgtc1Alpha)
            continue;
        SCOPED_TRACE(testing::Message() << "codec " << cfg.codec << " quality " << int(cfg.quality));
        const auto e = encode_rgba(p, cfg.codec, cfg.quality);
        DxtDecContext dec;
        ASSERT_EQ(dxtdec_init(&dec, 64, 48, cfg.codec, 0, 0xF8), 0);
        std::vector<uint8_t> out(64 * 48 * 4);
        // The alpha blocks of this codec follow all of its colour blocks. 64x48 pixels are 16 by
        // 12 blocks of 16 bytes, so the second part starts at byte 3072.
        const uint8_t* second = cfg.codec == kDxtEncYcocgAlpha ? e.bytes.data() + 16 * 16 * 12 : nullptr;
        ASSERT_EQ(dxtdec_decode_frame(&dec, e.bytes.data(), second, out.data(), 64 * 4), 0);
        double se = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (i % 4 == 3)
                continue;
            const double d = double(out[i]) - double(p.rgba[i]);
            se += d * d;
        }
        const double mse = se / (64.0 * 48 * 3);
        // A mean squared error of 60 is about 7.7 levels per channel. The limit is meant to catch
        // a wrong block layout or swapped channels, not small losses of quality.
        EXPECT_LT(mse, 60.0);
    }
}

// ---------------------------------------------------------------------------
// The range-fit kernels against a literal transcription of their rules, on
// random and structured blocks.

namespace {

uint64_t ref_pack(const uint8_t* planar, int k)
{
    auto conv = [](int v, int scale) {
        const int t = v * scale + 128;
        return static_cast<uint64_t>((t + (t >> 8)) >> 8);
    };
    return (conv(planar[k], 31) << 11) | (conv(planar[16 + k], 63) << 5) | conv(planar[32 + k], 31);
}

// Finds the main colour axis of the block from its covariance, then takes the pixels lying
// furthest along it in both directions as endpoints. The sums and means are stored on the way,
// because refine needs the sums. Results are compared for equality, so the use of float and the
// order of the additions must stay as they are.
void ref_optimize(const uint8_t* planar, uint64_t* high, uint64_t* low, RangeFitStats* stats)
{
    int mean[3], extent[3];
    for (int c = 0; c < 3; ++c) {
        const uint8_t* ch = planar + 16 * c;
        int sum = 0, lo = ch[0], hi = ch[0];
        for (int k = 0; k < 16; ++k) {
            sum += ch[k];
            if (ch[k] < lo)
                lo = ch[k];
            else if (ch[k] > hi)
                hi = ch[k];
        }
        stats->sum[c] = sum;
        stats->mean[c] = mean[c] = (sum + 8) >> 4;
        extent[c] = hi - lo;
    }
    // A covariance matrix is symmetric, so six products are enough; the order is rr, rg, rb, gg,
    // gb, bb, which the indices in the multiplication below rely on.
    const int pairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    float cov[6];
    for (int p = 0; p < 6; ++p) {
        int32_t s = 0;
        for (int k = 0; k < 16; ++k)
            s += (planar[16 * pairs[p][0] + k] - mean[pairs[p][0]]) * (planar[16 * pairs[p][1] + k] - mean[pairs[p][1]]);
        cov[p] = static_cast<float>(s) / 255.0f;
    }
    float v[3] = {float(extent[0]), float(extent[1]), float(extent[2])};
    // Power iteration: each multiplication by the covariance turns the vector further towards the
    // direction of greatest spread. It starts from the channel extents, which are not negative, so
    // opposing channels get their signs from the covariance.
    for (int i = 0; i < 4; ++i) {
        const float x = cov[0] * v[0] + cov[1] * v[1] + cov[2] * v[2];
        const float y = cov[1] * v[0] + cov[3] * v[1] + cov[4] * v[2];
        const float z = cov[2] * v[0] + cov[4] * v[1] + cov[5] * v[2];
        v[0] = x; v[1] = y; v[2] = z;
    }
    double m = 0;
    for (float c : v)
        if (std::fabs(double(c)) > m)
            m = std::fabs(double(c));
    int d[3] = {299, 587, 114};
    // Below 4 the vector is too small to give a dependable direction, and the luma weights, scaled
    // by 1000, are kept. Otherwise the largest component is scaled to 512, which keeps the dot
    // products well inside an int.
    if (m >= 4.0)
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<int>(double(v[c]) * (512.0 / m));
    // Plain scans, first pixel winning ties.
    int min_k = 0, max_k = 0;
    int min_dot, max_dot;
    min_dot = max_dot = planar[0] * d[0] + planar[16] * d[1] + planar[32] * d[2];
    for (int k = 1; k < 16; ++k) {
        const int dot = planar[k] * d[0] + planar[16 + k] * d[1] + planar[32 + k] * d[2];
        if (dot < min_dot) { min_dot = dot; min_k = k; }
        if (dot > max_dot) { max_dot = dot; max_k = k; }
    }
    *high = ref_pack(planar, max_k);
    *low = ref_pack(planar, min_k);
}

// Projects each pixel on the line from low to high and compares it with the midpoints between
// neighbouring palette colours. Along that line the order is colour 0, 2, 3, 1. For reds 255 and 0
// the thresholds are 54187, 32512 and 10837; a red of 51 projects to 13005 and gets index 3, a red
// of 34 to 8670 and gets index 1.
uint64_t ref_match(const uint8_t* planar, uint64_t high, uint64_t low)
{
    auto expand = [](uint64_t c, int ch) {
        if (ch == 1) {
            const int v = (c >> 5) & 63;
            return (v << 2) | (v >> 4);
        }
        const int v = ch == 0 ? (c >> 11) & 31 : c & 31;
        return (v << 3) | (v >> 2);
    };
    int c0[3], c1[3], c2[3], c3[3], d[3];
    for (int c = 0; c < 3; ++c) {
        c0[c] = expand(high, c);
        c1[c] = expand(low, c);
        c2[c] = (2 * c0[c] + c1[c]) / 3;
        c3[c] = (c0[c] + 2 * c1[c]) / 3;
        d[c] = c0[c] - c1[c];
    }
    auto dot = [&](const int* c) { return c[0] * d[0] + c[1] * d[1] + c[2] * d[2]; };
    const int s0 = dot(c0), s1 = dot(c1), s2 = dot(c2), s3 = dot(c3);
    const int ta = (s2 + s0) >> 1, th = (s3 + s2) >> 1, tb = (s3 + s1) >> 1;
    uint64_t w = 0;
    for (int k = 0; k < 16; ++k) {
        const int p = planar[k] * d[0] + planar[16 + k] * d[1] + planar[32 + k] * d[2];
        const int idx = p >= th ? (p >= ta ? 0 : 2) : (p >= tb ? 3 : 1);
        w |= uint64_t(idx) << (2 * k);
    }
    return w;
}

// Solves for the two endpoints that fit the pixels best in the least-squares sense while the
// indices stay fixed. The weights are thirds of the high colour: index 0 counts 3, index 2 counts
// 2, index 3 counts 1 and index 1 counts 0.
void ref_refine(const uint8_t* planar, uint64_t* high, uint64_t* low, uint64_t word, const RangeFitStats* stats)
{
    const int weight[4] = {3, 0, 2, 1};
    int at1[3] = {}, xx = 0, yy = 0, xy = 0;
    for (int k = 0; k < 16; ++k) {
        const int w1 = weight[(word >> (2 * k)) & 3];
        for (int c = 0; c < 3; ++c)
            at1[c] += w1 * planar[16 * c + k];
        xx += w1 * w1;
        yy += (3 - w1) * (3 - w1);
        xy += w1 * (3 - w1);
    }
    // The constant is 3 * 31 / 255: it undoes the weights in thirds and scales to 5 bits. The
    // determinant is 0 when all pixels share an index, so callers must rule that case out first.
    // On the red ramp of FastKernels xx and yy are 52 and xy is 20, giving 2304; the numerators
    // 184824 and 11016 then yield 29 and 2.
    const float f = 0.3647059f / float(xx * yy - xy * xy);
    const float fg = f * 63.0f / 31.0f;
    int hv[3], lv[3];
    for (int c = 0; c < 3; ++c) {
        // The low end's weighted sum needs no second pass: each pair of weights adds up to 3, so
        // the two weighted sums together are three times the channel sum.
        const int at2 = 3 * stats->sum[c] - at1[c];
        const float fac = c == 1 ? fg : f;
        const int top = c == 1 ? 63 : 31;
        auto q = [&](int num) {
            // The solution can fall outside the code range, so it is clamped after rounding; an
            // unclamped value would spill into the neighbouring field when the word is assembled.
            const int v = static_cast<int>(float(num) * fac + 0.5f);
            return v < 0 ? 0 : v > top ? top : v;
        };
        hv[c] = q(at1[c] * yy - at2 * xy);
        lv[c] = q(at2 * xx - at1[c] * xy);
    }
    *high = uint64_t((hv[0] << 11) | (hv[1] << 5) | hv[2]);
    *low = uint64_t((lv[0] << 11) | (lv[1] << 5) | lv[2]);
}

} // namespace

TEST(DxtColour, RangeFitKernelsMatchTheirRules)
{
    uint32_t seed = 99;
    // A linear congruential generator with a fixed seed, so a failing trial number can be
    // reproduced. The shift drops the low bits, which repeat in short cycles in such generators.
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int trial = 0; trial < 40000; ++trial) {
        uint8_t planar[48];
        const int kind = trial % 4;
        const int base = static_cast<int>(next() % 256), spread = 1 + static_cast<int>(next() % 256);
        for (int k = 0; k < 16; ++k) {
            for (int c = 0; c < 3; ++c) {
                int v;
                if (kind == 0)
                    v = static_cast<int>(next() % 256); // noise
                else if (kind == 1)
                    v = base + static_cast<int>(next() % spread) - spread / 2; // clustered
                else if (kind == 2)
                    v = (k * 17 * (c + 1) + base) % 256; // gradients
                else
                    v = (next() & 1) ? base : 255 - base; // two colours
                planar[16 * c + k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
        uint64_t h = 0, l = 0, rh = 0, rl = 0;
        RangeFitStats s{}, rs{};
        range_fit_optimize(planar, &h, &l, &s);
        ref_optimize(planar, &rh, &rl, &rs);
        ASSERT_EQ(h, rh) << trial;
        ASSERT_EQ(l, rl) << trial;
        ASSERT_EQ(std::memcmp(s.sum, rs.sum, sizeof s.sum), 0);
        ASSERT_EQ(std::memcmp(s.mean, rs.mean, sizeof s.mean), 0);
        // Equal endpoints leave no line to project on, so matching has nothing to decide.
        if (h == l)
            continue;
        uint64_t w = 0;
        range_fit_match(planar, h, l, &w, dxt_expand_tables);
        ASSERT_EQ(w, ref_match(planar, h, l)) << trial;
        const uint32_t w32 = static_cast<uint32_t>(w);
        // Shifting by one pixel and comparing leaves only the lowest two bits when all indices are
        // equal: 0xAAAAAAAA ^ 0xAAAAAAA8 is 2. Refine would then divide by a zero determinant, so
        // the trial ends here.
        if ((w32 ^ (w32 << 2)) < 4)
            continue;
        uint64_t h2 = h, l2 = l, rh2 = h, rl2 = l;
        range_fit_refine(planar, &h2, &l2, w, &s);
        ref_refine(planar, &rh2, &rl2, w, &s);
        ASSERT_EQ(h2, rh2) << trial;
        ASSERT_EQ(l2, rl2) << trial;
        // Match also with the endpoints the other way round.
        if (h2 != l2) {
            uint64_t swapped = 0;
            // Refined endpoints need not come in descending order of their packed words, so match
            // has to work from either side.
            range_fit_match(planar, l2, h2, &swapped, dxt_expand_tables);
            ASSERT_EQ(swapped, ref_match(planar, l2, h2));
        }
    }
}

TEST(DxtColour, PlanarReadersAgreeAcrossLayouts)
{
    // The packed 8-bit readers against the planar reader on the same pixels,
    // for both qualities (single-colour flag and largest range).
    uint32_t seed = 5;
    for (int trial = 0; trial < 2000; ++trial) {
        uint8_t rgba[64], argb[64], bgra[64], r[16], g[16], b[16];
        const bool flat = trial % 5 == 0;
        for (int i = 0; i < 16; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // In one trial out of five the block is flat, and in half of those pixel 7 has its red
            // raised from 0x10 to 0x11. This sets a truly uniform block against one that is a
            // single step away from it.
            const uint32_t v = flat ? 0x80402010u + (i == 7 && trial % 10 == 0 ? 1 : 0) : seed;
            r[i] = static_cast<uint8_t>(v);
            g[i] = static_cast<uint8_t>(v >> 8);
            b[i] = static_cast<uint8_t>(v >> 16);
            const uint8_t a = static_cast<uint8_t>(v >> 24);
            const uint8_t px_rgba[4] = {r[i], g[i], b[i], a}, px_argb[4] = {a, r[i], g[i], b[i]},
                          px_bgra[4] = {b[i], g[i], r[i], a};
            std::memcpy(rgba + 4 * i, px_rgba, 4);
            std::memcpy(argb + 4 * i, px_argb, 4);
            std::memcpy(bgra + 4 * i, px_bgra, 4);
        }
        for (int q = 1; q <= 2; ++q) {
            uint8_t ref[48], out[48];
            uint64_t ref_result = 99, result = 99;
            // Format 10 serves as the reference because its input is already split into channels.
            // The three planes each have a line size of 4, while the packed readers below get one
            // pointer and a line size of 16.
            dxtenc_planar_reader(10, q)(ref, r, g, b, 4, 4, 4, &ref_result);
            const struct {
                DxtEncPixelFormat format;
                const uint8_t* data;
            } packed[] = {{0, argb}, {1, bgra}, {3, rgba}};
            for (const auto& pk : packed) {
                dxtenc_planar_reader(pk.format, q)(out, pk.data, nullptr, nullptr, 16, 0, 0, &result);
                ASSERT_EQ(Bytes(out, out + 48), Bytes(ref, ref + 48)) << "format " << pk.format;
                ASSERT_EQ(result, ref_result) << "format " << pk.format << " quality " << q;
            }
        }
    }
}
