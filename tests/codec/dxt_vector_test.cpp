// Texture encoder: the vector kernels of the DXT front end (colour gathers,
// single-channel steps, colour sets, block writer, range fit, axis,
// projection, partial sums) against the portable kernels or the scalar
// models of their builds, their worked values, and whole frames encoded with
// and without them.

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec/cluster_fit_kernels.h"
#include "codec/cluster_tables.h"
#include "codec/dxt_range_fit.h"
#include "codec/dxtdec.h"
#include "codec/dxtenc.h"
#include "codec/dxtenc_format.h"
#include "codec/dxtenc_internal.h"
#include "codec/simd/kernel_table.h"
#include "tests/codec/dxt_test_util.h"
#include "tests/codec/kernel_check.h"

namespace {

using kcheck::Framed;
using kcheck::TailGuarded;

// --- Colour gathers -----------------------------------------------------------------

void check_gather_planar(const kcheck::Kernel& k, int quality)
{
    // For the reader fields k.index is the pixel format. It picks the reference reader of the same
    // format and quality and also shapes the input block, so the kernel, the reference and the
    // data belong together.
    const auto fn = k.as<DxtGatherPlanarFn>();
    const DxtGatherPlanarFn ref = dxtenc_planar_reader(k.index, quality);
    ASSERT_NE(ref, nullptr);
    kcheck::Rng rng(kcheck::seed_of(k));
    for (const kcheck::BlockCase& c : kcheck::reader_cases()) {
        // One block serves both runs. The random generator advances with every block, so building
        // a second one for the reference would give it other pixels.
        const kcheck::Block b(k.index, c.fill, c.rows, rng);
        // The 48 bytes are three planes of 16 values, one plane per colour channel, with the value
        // of pixel k at 16 * c + k.
        Framed planar[2] = {Framed(48), Framed(48)};
        Framed result[2] = {Framed(8), Framed(8)};
        const DxtGatherPlanarFn run[2] = {fn, ref};
        for (int i = 0; i < 2; ++i)
            run[i](planar[i].data(), b.plane(0), b.plane(1), b.plane(2), b.stride(0), b.stride(1), b.stride(2),
                   result[i].as<uint64_t>());
        kcheck::expect_same(planar[0], planar[1], c.describe() + " planar block");
        kcheck::expect_same(result[0], result[1], c.describe() + " result");
    }
}
// The field checks take the kernel as their one argument, so these two wrappers bind the quality
// that selects the reference.
void check_gather_q1(const kcheck::Kernel& k) { check_gather_planar(k, 1); }
void check_gather_q2(const kcheck::Kernel& k) { check_gather_planar(k, 2); }
KCHECK_FIELD(gather_planar_q1, check_gather_q1);
KCHECK_FIELD(gather_planar_q2, check_gather_q2);

// --- Single-channel steps -----------------------------------------------------------

// Value sets: random, and the edges of the six-value mode.
std::vector<std::array<uint8_t, 16>> channel_value_sets(kcheck::Rng& rng)
{
    std::vector<std::array<uint8_t, 16>> sets;
    // Builds one set from a function of the position 0 to 15 and appends it, so the order of the
    // calls below is the order of the sets.
    const auto fill = [&](auto f) {
        std::array<uint8_t, 16> v{};
        for (int i = 0; i < 16; ++i)
            v[i] = static_cast<uint8_t>(f(i));
        sets.push_back(v);
    };
    // The first three sets hold nothing but 0 and 255, the two values the six-value mode has as
    // fixed palette entries. No value is left to span the endpoints, and the search must end in
    // its empty state.
    fill([](int) { return 0; });
    fill([](int) { return 255; });
    fill([](int i) { return i % 2 ? 255 : 0; });
    // Mixes both fixed values with ordinary ones: 0 and 255 are passed over, and the endpoints
    // become 10 and 200.
    fill([](int i) { return std::array<int, 4>{0, 10, 200, 255}[i % 4]; });
    // Values 1 to 16 here and 254 down to 239 in the next set. 1 and 254 lie directly beside the
    // fixed entries and still count as ordinary values, so a comparison that is off by one shows
    // up.
    fill([](int i) { return 1 + i; });
    fill([](int i) { return 254 - i; });
    // Four kinds take turns, 100 sets each: plain noise, noise with about a quarter of the values
    // at 0 or 255, and two turns of a narrow cluster around a base. Clusters near either end are
    // clamped, which piles values up on 0 or 255.
    for (int r = 0; r < 400; ++r) {
        const int kind = r % 4;
        const int base = rng.range(0, 255), spread = rng.range(1, 40);
        fill([&](int) {
            if (kind == 0)
                return static_cast<int>(rng.byte());
            if (kind == 1)
                return rng.range(0, 3) == 0 ? (rng.range(0, 1) ? 255 : 0) : static_cast<int>(rng.byte());
            const int v = base + rng.range(-spread, spread);
            return v < 0 ? 0 : v > 255 ? 255 : v;
        });
    }
    return sets;
}

void check_alpha_endpoints(const kcheck::Kernel& k)
{
    const auto fn = k.as<DxtAlphaEndpointsFn>();
    kcheck::Rng rng(kcheck::seed_of(k));
    for (const auto& set : channel_value_sets(rng)) {
        // The 16 values end right at an inaccessible page, so a kernel that loads more than 16
        // bytes faults instead of passing unnoticed.
        TailGuarded values(16);
        std::memcpy(values.data(), set.data(), 16);
        // Kernel and reference write into separate framed buffers. The frames make writes outside
        // the 8 bytes of an endpoint visible, which a plain variable would hide.
        Framed lo[2] = {Framed(8), Framed(8)}, hi[2] = {Framed(8), Framed(8)};
        fn(values.data(), lo[0].as<uint64_t>(), hi[0].as<uint64_t>());
        alpha_endpoints_6(values.data(), lo[1].as<uint64_t>(), hi[1].as<uint64_t>());
        kcheck::expect_same(lo[0], lo[1], "low endpoint");
        kcheck::expect_same(hi[0], hi[1], "high endpoint");
    }
}
KCHECK_FIELD(alpha_endpoints_6, check_alpha_endpoints);

// Palettes: both modes built from random endpoint pairs, duplicates, the
// half-way ties in both directions, all 255, and random bytes.
std::vector<std::array<uint8_t, 8>> palettes(kcheck::Rng& rng)
{
    std::vector<std::array<uint8_t, 8>> out;
    out.push_back({255, 255, 255, 255, 255, 255, 255, 255});
    // Against this palette the value 5 lies 5 away from the entries 0 and from the 10 at index 5.
    // The next palette has the 10 at index 2, so a tie rule that depends on position gives
    // different indices.
    out.push_back({0, 0, 20, 0, 0, 10, 0, 0});
    out.push_back({0, 0, 10, 0, 0, 20, 0, 0});
    // The value 8 has an error of 1 against all eight entries here, so the tie rule alone decides
    // the index.
    out.push_back({7, 7, 7, 7, 9, 9, 9, 9});
    for (int r = 0; r < 60; ++r) {
        // lo stops at 250 so that lo + 5 stays within 255 and the range for hi is not empty.
        const int lo = rng.range(0, 250), hi = rng.range(lo + 5, 255);
        std::array<uint8_t, 8> six{}, eight{};
        six[0] = static_cast<uint8_t>(lo);
        six[1] = static_cast<uint8_t>(hi);
        // The four steps between the endpoints are in fifths, rounded down. With lo = 10 and hi =
        // 200 entry 2 is (4 * 10 + 200) / 5 = 48 and entry 5 is (10 + 4 * 200) / 5 = 162. Entries
        // 6 and 7 are fixed at 0 and 255.
        for (int j = 2; j <= 5; ++j)
            six[j] = static_cast<uint8_t>(((6 - j) * lo + (j - 1) * hi) / 5);
        six[6] = 0;
        six[7] = 255;
        eight[0] = static_cast<uint8_t>(lo);
        eight[1] = static_cast<uint8_t>(hi);
        // The six steps are in sevenths, rounded down: with lo = 0 and hi = 70 entry 2 is 70 / 7 =
        // 10 and entry 7 is 6 * 70 / 7 = 60.
        for (int j = 2; j <= 7; ++j)
            eight[j] = static_cast<uint8_t>(((8 - j) * lo + (j - 1) * hi) / 7);
        out.push_back(six);
        out.push_back(eight);
        std::array<uint8_t, 8> noise{};
        for (auto& p : noise)
            p = rng.byte();
        out.push_back(noise);
    }
    return out;
}

void check_alpha_match(const kcheck::Kernel& k)
{
    const auto fn = k.as<DxtAlphaPaletteMatchFn>();
    kcheck::Rng rng(kcheck::seed_of(k));
    // The sets are drawn before the palettes from the same generator, so swapping the two calls
    // changes all the random inputs of this check.
    const auto sets = channel_value_sets(rng);
    int s = 0;
    for (const auto& pal : palettes(rng)) {
        // Values from the sets, and values that are the palette's own entries
        // or lie half-way between two of them.
        std::vector<std::array<uint8_t, 16>> inputs = {sets[s++ % sets.size()], sets[s++ % sets.size()]};
        std::array<uint8_t, 16> own{}, between{};
        for (int i = 0; i < 16; ++i) {
            // A palette's own entries match with an error of 0. Where an entry occurs twice,
            // kernel and reference must still choose the same index.
            own[i] = pal[i % 8];
            between[i] = static_cast<uint8_t>((pal[i % 8] + pal[(i * 3 + 1) % 8]) / 2);
        }
        inputs.push_back(own);
        inputs.push_back(between);
        for (const auto& in : inputs) {
            // The palette gets its own guarded 8 bytes, so a kernel may not load it with a 16-byte
            // read.
            TailGuarded values(16), palette(8);
            std::memcpy(values.data(), in.data(), 16);
            std::memcpy(palette.data(), pal.data(), 8);
            Framed idx[2] = {Framed(16), Framed(16)}, err[2] = {Framed(8), Framed(8)};
            fn(values.data(), palette.data(), idx[0].data(), err[0].as<uint64_t>());
            alpha_palette_match(values.data(), palette.data(), idx[1].data(), err[1].as<uint64_t>());
            kcheck::expect_same(idx[0], idx[1], "indices");
            kcheck::expect_same(err[0], err[1], "error");
        }
    }
}
KCHECK_FIELD(alpha_palette_match, check_alpha_match);

// --- Colour sets --------------------------------------------------------------------

void check_colour_set(const kcheck::Kernel& k)
{
    // As for the gathers, k.index is the pixel format. The reference reduces the same 16 pixels to
    // a list of distinct colours, a count and a map.
    const auto fn = k.as<DxtLoadRgbxFn>();
    const DxtLoadRgbxFn ref = dxtenc_colour_set_reader(k.index);
    ASSERT_NE(ref, nullptr);
    kcheck::Rng rng(kcheck::seed_of(k));
    for (const kcheck::BlockCase& c : kcheck::reader_cases()) {
        const kcheck::Block b(k.index, c.fill, c.rows, rng);
        // Room for 16 colours of four floats, the most a block can hold. The map below has 32
        // entries of four bytes: the colour index of each pixel first, then a pixel count for each
        // colour.
        Framed colours[2] = {Framed(256), Framed(256)};
        Framed count[2] = {Framed(8), Framed(8)};
        Framed map[2] = {Framed(128), Framed(128)};
        const DxtLoadRgbxFn run[2] = {fn, ref};
        for (int i = 0; i < 2; ++i)
            run[i](colours[i].as<float[4]>(), count[i].as<uint64_t>(), map[i].as<int32_t>(), b.plane(0), b.plane(1),
                   b.plane(2), b.stride(0), b.stride(1), b.stride(2));
        const std::string what = c.describe();
        kcheck::expect_same(count[0], count[1], what + " count");
        // The count comes from the reference, so a kernel that miscounts is reported above and the
        // comparison below still covers the right entries.
        const uint64_t n = *count[1].as<uint64_t>();
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, 16u);
        // The colours are not compared as a whole buffer because of their fourth float, so the
        // frames of both buffers are checked separately here.
        EXPECT_TRUE(colours[0].guards_intact() && map[0].guards_intact()) << what;
        for (uint64_t e = 0; e < 16; ++e) {
            // Red, green and blue of each colour; the fourth float is the
            // kernel's own (0) and nothing past the count is written.
            const size_t bytes = e < n ? 12 : 16;
            EXPECT_EQ(std::memcmp(colours[0].data() + 16 * e, colours[1].data() + 16 * e, bytes), 0)
                << what << " colour " << e;
        }
        const int32_t* m0 = map[0].as<int32_t>();
        const int32_t* m1 = map[1].as<int32_t>();
        for (int p = 0; p < 16; ++p)
            EXPECT_EQ(m0[p], m1[p]) << what << " map of pixel " << p;
        // The second half is compared bit for bit, whatever type the kernel stores there. The loop
        // runs to 16, so entries past the count have to agree too.
        for (uint64_t e = 0; e < 16; ++e)
            EXPECT_EQ(std::memcmp(&m0[16 + e], &m1[16 + e], 4), 0) << what << " count of colour " << e;
    }
}
KCHECK_FIELD(load_rgbx_block, check_colour_set);

// --- DXT1 block writer --------------------------------------------------------------

void check_write_colour_block(const kcheck::Kernel& k)
{
    const auto fn = k.as<DxtWriteColourBlockFn>();
    kcheck::Rng rng(kcheck::seed_of(k));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int r = 0; r < 3000; ++r) {
        float e[2][4];
        const int kind = r % 5;
        for (auto& endpoint : e)
            for (int c = 0; c < 4; ++c) {
                // Red and blue have 5 bits and green has 6 in the 5:6:5 colour codes, hence steps
                // of 1/31 and 1/63. The fourth float gets a value as well, though a colour code
                // has no place for it.
                const int levels = c == 1 ? 63 : 31;
                switch (kind) {
                case 0: endpoint[c] = rng.unit(); break;
                // Exact code values, which have to come back unchanged after scaling and rounding.
                case 1: endpoint[c] = static_cast<float>(rng.range(0, levels)) / static_cast<float>(levels); break;
                // Even draws land half-way between two codes, where the rounding rule decides: a
                // draw of 0 with 31 levels is 1/62, and 1/62 * 31 = 0.5. The top draw, 63/62, lies
                // just above 1.
                case 2: endpoint[c] = (static_cast<float>(rng.range(0, 2 * levels)) + 1.0f) / (2.0f * levels); break;
                // Runs from -0.25 to 1.25, so both ends need clamping before the conversion to a
                // code.
                case 3: endpoint[c] = rng.unit() * 1.5f - 0.25f; break;
                // NaN compares false with everything, so the result depends on the operand order
                // of the minimum and maximum. A vector kernel has to use the same order as the
                // portable one.
                default: endpoint[c] = rng.range(0, 5) == 0 ? nan : static_cast<float>(rng.range(0, 1)); break;
                }
            }
        // Equal endpoints leave no order between the two colour codes, a case that random floats
        // would hardly produce.
        if (r % 7 == 0)
            std::memcpy(e[1], e[0], sizeof e[0]); // equal colours
        TailGuarded start(16), end(16), indices(16);
        std::memcpy(start.data(), e[0], 16);
        std::memcpy(end.data(), e[1], 16);
        // A block stores two bits per index. Every third block passes whole random bytes instead,
        // so both writers also have to treat the upper six bits alike.
        for (int p = 0; p < 16; ++p)
            indices.data()[p] = static_cast<uint8_t>(r % 3 == 0 ? rng.byte() : rng.range(0, 3));
        Framed out[2] = {Framed(8), Framed(8)};
        fn(start.as<float>(), end.as<float>(), indices.data(), out[0].data());
        write_colour_block(start.as<float>(), end.as<float>(), indices.data(), out[1].data());
        kcheck::expect_same(out[0], out[1], "block " + std::to_string(r));
    }
}
KCHECK_FIELD(write_colour_block, check_write_colour_block);

// --- Range fit ----------------------------------------------------------------------

// Planar blocks: noise, clusters, gradients, two colours, nearly flat (one
// colour and the same with red one higher).
void random_planar(uint8_t* planar, int kind, kcheck::Rng& rng)
{
    // One base, spread and second value serve the whole block. The kinds that use them therefore
    // give related pixels, and the noise kind ignores them.
    const int base = rng.range(0, 255), spread = rng.range(1, 64);
    const int other = rng.range(0, 255);
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) {
            int v;
            switch (kind) {
            case 0: v = rng.byte(); break;
            case 1: v = base + rng.range(-spread, spread); break;
            // A ramp whose slope grows with the channel and wraps at 256: with base 0, red climbs
            // by 17 from 0 to 255, while green climbs by 34 and drops from 238 to 16 at pixel 8.
            case 2: v = (k * 17 * (c + 1) + base) % 256; break;
            case 3: v = rng.range(0, 1) ? base : other; break;
            default: v = base + (c == 0 && k % 2 ? 1 : 0); break;
            }
            // Clamping matters to the clusters alone, where the base plus or minus up to 64 can
            // leave the byte range.
            planar[16 * c + k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}
// The callers take the block number modulo this to pick a kind. It must follow the switch above: a
// smaller value leaves kinds untested, a larger one repeats the nearly flat kind.
constexpr int kPlanarKinds = 5;

void check_range_fit_optimize(const kcheck::Kernel& k)
{
    const auto fn = k.as<RangeFitOptimizeFn>();
    kcheck::Rng rng(kcheck::seed_of(k));
    // Gives 4000 blocks of each kind.
    for (int r = 0; r < 20000; ++r) {
        TailGuarded planar(48);
        random_planar(planar.data(), r % kPlanarKinds, rng);
        // The statistics are compared over all their 32 bytes, not just the endpoints, because the
        // refinement step takes them as input later on.
        Framed stats[2] = {Framed(32), Framed(32)}, high[2] = {Framed(8), Framed(8)}, low[2] = {Framed(8), Framed(8)};
        fn(planar.data(), high[0].as<uint64_t>(), low[0].as<uint64_t>(), stats[0].as<RangeFitStats>());
        range_fit_optimize(planar.data(), high[1].as<uint64_t>(), low[1].as<uint64_t>(), stats[1].as<RangeFitStats>());
        const std::string what = "block " + std::to_string(r);
        kcheck::expect_same(high[0], high[1], what + " c0");
        kcheck::expect_same(low[0], low[1], what + " c1");
        kcheck::expect_same(stats[0], stats[1], what + " statistics");
    }
}
KCHECK_FIELD(range_fit_optimize, check_range_fit_optimize);

void check_range_fit_match(const kcheck::Kernel& k)
{
    const auto fn = k.as<RangeFitMatchFn>();
    kcheck::Rng rng(kcheck::seed_of(k));
    for (int r = 0; r < 20000; ++r) {
        // The tables are copied in front of a guard page as well, since a kernel that gathers
        // table entries with wide loads could read past their 96 bytes.
        TailGuarded planar(48), tables(96);
        std::memcpy(tables.data(), dxt_expand_tables, 96);
        random_planar(planar.data(), r % kPlanarKinds, rng);
        uint64_t c0 = rng.next() & 0xFFFF, c1 = rng.next() & 0xFFFF;
        // Odd rounds use the endpoints the optimiser finds for this block, as in real encoding,
        // and even rounds keep arbitrary 16-bit codes. 2 and 5 share no factor, so every kind of
        // block meets both.
        if (r % 2) {
            RangeFitStats stats{};
            range_fit_optimize(planar.data(), &c0, &c1, &stats);
        }
        // Two equal codes span no palette. Flipping the lowest bit separates them and keeps the
        // value within 16 bits.
        if (c0 == c1)
            c1 ^= 1;
        Framed mask[2] = {Framed(8), Framed(8)};
        fn(planar.data(), c0, c1, mask[0].as<uint64_t>(), tables.data());
        range_fit_match(planar.data(), c0, c1, mask[1].as<uint64_t>(), tables.data());
        kcheck::expect_same(mask[0], mask[1], "block " + std::to_string(r));
    }
}
KCHECK_FIELD(range_fit_match, check_range_fit_match);

void check_range_fit_refine(const kcheck::Kernel& k)
{
    const auto fn = k.as<RangeFitRefineFn>();
    // Every build rounds as the portable kernel.
    const RangeFitRefineFn ref = range_fit_refine;
    // Blocks whose green code depends on how the green factor is rounded:
    // (f * 63) / 31 gives 32 where f * (63 / 31) gives 31.
    struct Rounding {
        // The index word that goes with the block, two bits per pixel. It is stored because the
        // rounding case needs this very combination of greens and indices.
        uint32_t word;
        uint8_t green[16];
    };
    // The second block differs from the first at pixels 0 and 11 alone (121 becomes 135, 1 becomes
    // 7) and shares its index word.
    static const Rounding kGreenRounding[] = {
        {0x79c7e114u, {121, 212, 178, 165, 4, 146, 122, 158, 224, 22, 229, 1, 88, 250, 196, 239}},
        {0x79c7e114u, {135, 212, 178, 165, 4, 146, 122, 158, 224, 22, 229, 7, 88, 250, 196, 239}},
    };
    constexpr int kRounding = static_cast<int>(std::size(kGreenRounding));
    kcheck::Rng rng(kcheck::seed_of(k));
    for (int r = 0; r < 20000 + kRounding; ++r) {
        TailGuarded planar(48), stats_in(32);
        random_planar(planar.data(), r % kPlanarKinds, rng);
        // Replaces the green plane before the optimiser runs, so the statistics passed to the
        // refinement belong to the final pixels.
        if (r >= 20000)
            std::memcpy(planar.data() + 16, kGreenRounding[r - 20000].green, 16);
        uint64_t c0 = 0, c1 = 0, word = 0;
        RangeFitStats* stats = stats_in.as<RangeFitStats>();
        range_fit_optimize(planar.data(), &c0, &c1, stats);
        if (r >= 20000)
            word = kGreenRounding[r - 20000].word;
        else if (r % 2 && c0 != c1)
            range_fit_match(planar.data(), c0, c1, &word, dxt_expand_tables);
        else
            word = rng.next();
        const uint32_t w32 = static_cast<uint32_t>(word);
        // Each two-bit index is XORed with the one below it. If all are equal only the lowest pair
        // is left, so the result is below 4: 0x55555555 ^ 0x55555554 = 1. Flipping bit 0 then
        // gives pixel 0 a different index.
        if ((w32 ^ (w32 << 2)) < 4)
            word ^= 1; // the caller never passes uniform indices
        Framed high[2] = {Framed(8), Framed(8)}, low[2] = {Framed(8), Framed(8)};
        const RangeFitRefineFn run[2] = {fn, ref};
        // Both runs start with the optimiser's codes in the output variables, so a kernel that
        // leaves a code as it is can be told from one that writes a wrong value.
        for (int i = 0; i < 2; ++i) {
            *high[i].as<uint64_t>() = c0;
            *low[i].as<uint64_t>() = c1;
            run[i](planar.data(), high[i].as<uint64_t>(), low[i].as<uint64_t>(), word, stats);
        }
        const std::string what = "block " + std::to_string(r);
        kcheck::expect_same(high[0], high[1], what + " c0");
        kcheck::expect_same(low[0], low[1], what + " c1");
    }
}
KCHECK_FIELD(range_fit_refine, check_range_fit_refine);

// --- Quality-1 colour runs ----------------------------------------------------------

// A strip of `blocks` 4x4 blocks of a format side by side, each plane ending
// at an inaccessible page. Blocks are random, of one colour, of two close
// colours (a nearly flat block), of few colours or random extremes.
class Strip {
public:
    Strip(DxtEncPixelFormat format, int blocks, kcheck::Rows rows, kcheck::Rng& rng)
    {
        const int bytes = dxtfmt::pixel_bytes(format);
        const int sample = dxtfmt::is_deep(format) ? 2 : 1;
        const int row_bytes = 4 * bytes * blocks;
        // Padding is a whole number of samples, which keeps 16-bit samples aligned on every row.
        // Reversed rows are padded too.
        const int64_t stride = rows == kcheck::Rows::Tight ? row_bytes : row_bytes + sample * rng.range(1, 8);
        // Distance in bytes from one block to the next along a row, shared by all planes of the
        // strip.
        step_ = 4 * bytes;
        // Drawn once before the plane loop, so in a planar format all planes of a block are of the
        // same kind.
        std::vector<int> kind(static_cast<size_t>(blocks));
        for (int& k : kind)
            k = rng.range(0, 5);
        for (int j = 0; j < dxtfmt::plane_count(format); ++j) {
            // The last row in memory has no padding after it, so its final pixel touches the guard
            // page. With padding there, a read past the row would stay inside the buffer.
            memory_[j] = std::make_unique<TailGuarded>(static_cast<size_t>(3 * stride + row_bytes));
            uint8_t* m = memory_[j]->data();
            // Fills pixels and padding alike. Kinds 0 and 5 keep this noise as their pixels, and
            // in the others pixel 0 keeps it and serves as the pattern.
            for (size_t i = 0; i < memory_[j]->size(); ++i)
                m[i] = rng.byte();
            // Reversed rows start at the last row in memory and step backwards with a negative
            // stride, so there it is the top row that ends at the guard page.
            uint8_t* row0 = rows == kcheck::Rows::Reversed ? m + 3 * stride : m;
            const int64_t line = rows == kcheck::Rows::Reversed ? -stride : stride;
            for (int b = 0; b < blocks; ++b) {
                uint8_t* first = row0 + b * step_;
                // Starts at 1 because pixel 0 is the source the other pixels are copied from. k /
                // 4 is the row and k % 4 the column.
                for (int k = 1; k < 16; ++k) {
                    uint8_t* px = row0 + (k / 4) * line + b * step_ + (k % 4) * bytes;
                    const int pick = rng.range(0, 3);
                    switch (kind[static_cast<size_t>(b)]) {
                    case 1: std::memcpy(px, first, bytes); break;
                    case 2: // pixel 0, its lowest byte nudged on some pixels
                        std::memcpy(px, first, bytes);
                        if (pick == 0)
                            px[sample - 1] = static_cast<uint8_t>(px[sample - 1] ^ 4);
                        break;
                    case 3: // one of the first four pixels of the top row
                        std::memcpy(px, first + pick * bytes, bytes);
                        break;
                    case 4:
                        // One pick covers all bytes of the pixel, so an interleaved pixel is all 0
                        // or all 255. In planar formats each plane picks for itself, which also
                        // mixes the channels.
                        for (int i = 0; i < bytes; ++i)
                            px[i] = pick < 2 ? 0 : 255;
                        break;
                    default: break;
                    }
                }
            }
            planes_[j] = row0;
            strides_[j] = line;
        }
    }
    const uint8_t* const* planes() const { return planes_; }
    const int64_t* strides() const { return strides_; }
    int64_t step() const { return step_; }

private:
    // Owns the pixels that planes_ points into, so those pointers hold as long as the strip lives.
    // Entries past the format's plane count stay null.
    std::unique_ptr<TailGuarded> memory_[4];
    const uint8_t* planes_[4] = {};
    int64_t strides_[4] = {};
    int64_t step_ = 0;
};

void check_colour_run_q1(const kcheck::Kernel& k)
{
    const auto fn = k.as<DxtColourRunFn>();
    // The reference: the portable block driver over the portable steps.
    DxtEncKernelSlots slots{};
    // The reference driver calls its steps through the slots. The ones it does not need stay null,
    // and the kernel under test receives the same slots, so any step it takes through them is
    // portable too.
    slots.gather_planar_q1 = dxtenc_planar_reader(k.index, 1);
    ASSERT_NE(slots.gather_planar_q1, nullptr);
    slots.range_fit_optimize = range_fit_optimize;
    slots.range_fit_match = range_fit_match;
    slots.range_fit_refine = range_fit_refine;
    kcheck::Rng rng(kcheck::seed_of(k));
    // Runs shorter than, as long as and longer than the kernel's batches, and
    // colour halves of DXT1 (8-byte step) and DXT5 (16).
    const int lengths[] = {1, 2, 7, 8, 9, 16, 17, 30};
    for (kcheck::Rows rows : {kcheck::Rows::Tight, kcheck::Rows::Padded, kcheck::Rows::Reversed})
        for (int repeat = 0; repeat < 6; ++repeat)
            for (int blocks : lengths) {
                const Strip strip(k.index, blocks, rows, rng);
                // At a step of 16 there are 8 bytes after each colour block that belong to the
                // alpha half of the next one. The whole buffer is compared, so a write into such a
                // gap shows.
                const int64_t out_step = repeat % 2 ? 16 : 8;
                const size_t size = static_cast<size_t>(out_step * blocks);
                Framed got(size), want(size);
                fn(&slots, got.data(), out_step, strip.planes(), strip.strides(), strip.step(),
                   static_cast<uint32_t>(blocks));
                dxt_colour_run_fast_q1(&slots, want.data(), out_step, strip.planes(), strip.strides(), strip.step(),
                                       static_cast<uint32_t>(blocks));
                char what[64];
                std::snprintf(what, sizeof what, "%s run of %d", kcheck::rows_name(rows), blocks);
                kcheck::expect_same(got, want, what);
            }
}
KCHECK_FIELD(colour_run_q1, check_colour_run_q1);

// --- Axis, projection, partial sums -------------------------------------------------

// The reference of each count: the portable kernel for 2 and 3 colours, the
// lane-order model from 4 on.
template <int N>
void lane_axis(float* axis, const float (*points)[4], const float* weights, uint64_t)
{
    // Floating-point addition is not associative, so a bit-exact comparison needs a model that
    // adds in the order of the vector lanes. The count parameter goes unused because N fixes it at
    // compile time; it is there to match the function type.
    cluster_fit::principal_axis_model<N, cluster_fit::InLaneOrder>(axis, points, weights);
}
template <int N>
void lane_partial_sums(const float (*points)[4], float* sums)
{
    cluster_fit::partial_sums_model<N, cluster_fit::InLaneOrder>(points, sums);
}
template <int... I>
constexpr std::array<ClusterPrincipalAxisFn, kClusterCounts> axis_refs(std::integer_sequence<int, I...>)
{
    return {(I + 2 <= 3 ? &cluster_fit::principal_axis_n<I + 2> : &lane_axis<I + 2>)...};
}
template <int... I>
constexpr std::array<ClusterProjectFn, kClusterCounts> projection_refs(std::integer_sequence<int, I...>)
{
    // The projection has a single reference for every count, without a separate lane-order model.
    return {&cluster_fit::project_on_axis_count<I + 2>...};
}
template <int... I>
constexpr std::array<ClusterPartialSumsFn, kClusterCounts> partial_sum_refs(std::integer_sequence<int, I...>)
{
    return {(I + 2 <= 3 ? &cluster_fit::cluster_partial_sums_n<I + 2> : &lane_partial_sums<I + 2>)...};
}
// Built at compile time and indexed by the colour count minus 2, the same index the kernel tables
// use, so the checks can look up a reference with k.index.
constexpr auto kAxisRefs = axis_refs(std::make_integer_sequence<int, kClusterCounts>{});
constexpr auto kProjectionRefs = projection_refs(std::make_integer_sequence<int, kClusterCounts>{});
constexpr auto kPartialSumRefs = partial_sum_refs(std::make_integer_sequence<int, kClusterCounts>{});

// A colour set of n colours as the cluster fit holds it: colours on the
// 8-bit grid (or anywhere in [0, 1]), weights the square roots of pixel
// counts that add up to 16, zero past the count.
struct ColourSetInput {
    TailGuarded colours{256};
    TailGuarded weights{64};
    ColourSetInput(int n, bool grid, kcheck::Rng& rng)
    {
        float* c = colours.as<float>();
        // Only the weights are zero past the count; the colours there are NaN. A kernel that mixes
        // one into a sum gets NaN, since even 0 * NaN is NaN, and fails the comparison.
        for (int i = 0; i < 64; ++i)
            c[i] = i < 4 * n ? (grid ? static_cast<float>(rng.byte()) / 255.0f : rng.unit())
                             : std::numeric_limits<float>::quiet_NaN(); // never read
        // Every colour starts with one pixel and the remaining 16 - n are dealt out at random. The
        // counts thus add up to 16 and none of the n colours has weight 0.
        int counts[16] = {};
        for (int i = 0; i < n; ++i)
            counts[i] = 1;
        for (int left = 16 - n; left > 0; --left)
            ++counts[rng.range(0, n - 1)];
        float* w = weights.as<float>();
        // With 16 colours each has exactly one pixel and a weight of 1. The NaNs show whether a
        // kernel reads the weights all the same.
        for (int i = 0; i < 16; ++i)
            w[i] = n == 16 ? std::numeric_limits<float>::quiet_NaN() // not read for 16 colours
                           : std::sqrt(static_cast<float>(counts[i]));
    }
};

void check_principal_axis(const kcheck::Kernel& k)
{
    const auto fn = k.as<ClusterPrincipalAxisFn>();
    const int n = k.index + 2;
    const ClusterPrincipalAxisFn ref = kAxisRefs[static_cast<size_t>(k.index)];
    kcheck::Rng rng(kcheck::seed_of(k));
    for (int r = 0; r < 3000; ++r) {
        // Three sets out of four lie on the 8-bit grid, as colours from real pixels do. The rest
        // use arbitrary floats, whose sums round more often.
        ColourSetInput in(n, r % 4 != 0, rng);
        Framed axis[2] = {Framed(16), Framed(16)};
        fn(axis[0].as<float>(), in.colours.as<const float[4]>(), in.weights.as<const float>(), static_cast<uint64_t>(n));
        ref(axis[1].as<float>(), in.colours.as<const float[4]>(), in.weights.as<const float>(), static_cast<uint64_t>(n));
        EXPECT_TRUE(axis[0].guards_intact()) << "set " << r << ": axis kernel wrote outside the axis";
        // x, y and z; the fourth float has no meaning.
        EXPECT_EQ(std::memcmp(axis[0].data(), axis[1].data(), 12), 0)
            << "set " << r << ": " << axis[0].as<float>()[0] << " " << axis[0].as<float>()[1] << " "
            << axis[0].as<float>()[2] << " vs " << axis[1].as<float>()[0] << " " << axis[1].as<float>()[1] << " "
            << axis[1].as<float>()[2];
        // Needed on top of the byte comparison: if kernel and reference both produced the same
        // NaN, the bytes would agree.
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isfinite(axis[0].as<float>()[c])) << "set " << r;
    }
}
KCHECK_FIELD(principal_axis, check_principal_axis);

// Values a projection kernel writes for n colours.
int projection_entries(int n) { return n <= 4 ? 4 : n <= 8 ? 8 : n == 9 ? 9 : n <= 12 ? 12 : 16; }

void check_projection(const kcheck::Kernel& k)
{
    // The contract has three zones: n exact values, zeros up to projection_entries(n), and
    // untouched memory after that. For 5 colours these are entries 0 to 4, 5 to 7 and 8 to 15.
    const auto fn = k.as<ClusterProjectFn>();
    const int n = k.index + 2;
    const ClusterProjectFn ref = kProjectionRefs[static_cast<size_t>(k.index)];
    kcheck::Rng rng(kcheck::seed_of(k));
    for (int r = 0; r < 2000; ++r) {
        ColourSetInput in(n, r % 2 != 0, rng);
        TailGuarded axis(16);
        // Every fifth axis is all ones, the others lie between -1 and 1. The fourth component and
        // the colours' fourth floats are filled too, so a kernel that treats them differently from
        // the reference gives different values.
        for (int c = 0; c < 4; ++c)
            axis.as<float>()[c] = r % 5 == 0 ? 1.0f : rng.unit() * 2.0f - 1.0f;
        Framed values[2] = {Framed(64), Framed(64)};
        fn(values[0].as<float>(), in.colours.as<const float[4]>(), axis.as<float>());
        ref(values[1].as<float>(), in.colours.as<const float[4]>(), axis.as<float>());
        EXPECT_TRUE(values[0].guards_intact()) << "set " << r;
        EXPECT_EQ(std::memcmp(values[0].data(), values[1].data(), 4 * static_cast<size_t>(n)), 0) << "set " << r;
        const float* v = values[0].as<float>();
        // The colours here are NaN, so a zero shows that the kernel replaced them. The untouched
        // entries are compared with the reference's buffer, which holds the same fill there.
        for (int i = n; i < 16; ++i) {
            if (i < projection_entries(n))
                EXPECT_EQ(v[i], 0.0f) << "set " << r << ": entry " << i << " is not a zero colour's";
            else
                EXPECT_EQ(std::memcmp(values[0].data() + 4 * i, values[1].data() + 4 * i, 4), 0)
                    << "set " << r << ": entry " << i << " written";
        }
    }
}
KCHECK_FIELD(project_on_axis, check_projection);

void check_partial_sums(const kcheck::Kernel& k)
{
    const auto fn = k.as<ClusterPartialSumsFn>();
    const int n = k.index + 2;
    const ClusterPartialSumsFn ref = kPartialSumRefs[static_cast<size_t>(k.index)];
    kcheck::Rng rng(kcheck::seed_of(k));
    for (int r = 0; r < 500; ++r) {
        // Ordered weighted colours as the cluster search writes them.
        ColourSetInput set(n, r % 3 != 0, rng);
        // Sized for exactly n points, so the guard page follows the last one and a kernel that
        // loads a point too many faults.
        TailGuarded points(16 * static_cast<size_t>(n));
        // A point is the colour times its weight, with the weight in the fourth float: a colour of
        // 0.5 held by 4 pixels has weight 2 and is stored as 1.0. For 16 colours the weights are
        // NaN, so 1 stands in for them.
        for (int i = 0; i < n; ++i) {
            const float w = n == 16 ? 1.0f : set.weights.as<float>()[i];
            for (int c = 0; c < 3; ++c)
                points.as<float>()[4 * i + c] = n == 16 ? set.colours.as<float>()[4 * i + c]
                                                        : set.colours.as<float>()[4 * i + c] * w;
            points.as<float>()[4 * i + 3] = w;
        }
        // Large enough for the highest count and used for all. Floats past those of n colours are
        // compared as well, so a kernel that writes too many of them is noticed.
        const size_t bytes = 4 * static_cast<size_t>(cluster_tables::kMaxPartialSumFloats);
        Framed sums[2] = {Framed(bytes), Framed(bytes)};
        fn(points.as<const float[4]>(), sums[0].as<float>());
        ref(points.as<const float[4]>(), sums[1].as<float>());
        kcheck::expect_same(sums[0], sums[1], "set " + std::to_string(r));
    }
}
KCHECK_FIELD(cluster_partial_sums, check_partial_sums);

// --- Worked values ----------------------------------------------------------------------

// The group's kernel of a field, or null when it has none or this processor
// cannot run it.
template <class Fn>
Fn runnable(DxtEncIsa isa, Fn DxtEncKernelTable::*field)
{
    // Availability is tested first, so a kernel is handed out for an instruction set this
    // processor can execute, and callers need just one null test.
    return kcheck::isa_available(isa) ? kDxtEncVectorGroups.of(isa)->*field : nullptr;
}
// Overload for the fields that are arrays. The index is the pixel format for the readers and the
// colour count minus 2 for the cluster fit kernels.
template <class Fn, size_t Count>
Fn runnable(DxtEncIsa isa, Fn (DxtEncKernelTable::*field)[Count], int index)
{
    return kcheck::isa_available(isa) ? (kDxtEncVectorGroups.of(isa)->*field)[index] : nullptr;
}

TEST(DxtVectorKernels, RefinementRoundingOfTheGreenFactor)
{
    // A block whose green code depends on how the green factor is rounded:
    // (f * 63) / 31, the portable solve, gives 32 where f * (63 / 31) gives
    // 31. Every refinement kernel this processor runs gives the portable
    // codes.
    uint8_t planar[48] = {};
    const uint8_t green[16] = {121, 212, 178, 165, 4, 146, 122, 158, 224, 22, 229, 1, 88, 250, 196, 239};
    std::memcpy(planar + 16, green, 16);
    RangeFitStats stats{};
    uint64_t c0 = 0, c1 = 0;
    // Called for its statistics. Its codes c0 and c1 are not passed on: every refinement below
    // starts from 0, so the results depend on the block, the indices and the statistics alone.
    range_fit_optimize(planar, &c0, &c1, &stats);
    uint64_t ph = 0, pl = 0;
    // The model with portable rounding gives the expected codes. The compiled portable kernel is
    // held to it first, and then the vector kernels.
    range_fit::range_fit_refine_model<range_fit::PortableRounding>(planar, &ph, &pl, 0x79c7e114u, &stats);
    uint64_t h = 0, l = 0;
    range_fit_refine(planar, &h, &l, 0x79c7e114u, &stats);
    EXPECT_EQ(h, ph);
    EXPECT_EQ(l, pl);
    for (DxtEncIsa isa : {DxtEncIsa::Avx, DxtEncIsa::Avx2, DxtEncIsa::Avx2Fma}) {
        const RangeFitRefineFn fn = runnable(isa, &DxtEncKernelTable::range_fit_refine);
        if (!fn)
            continue;
        // The local block above has no alignment guarantee, so the vector kernels get a copy
        // aligned to 16 bytes.
        alignas(16) uint8_t aligned[48];
        std::memcpy(aligned, planar, 48);
        uint64_t vh = 0, vl = 0;
        fn(aligned, &vh, &vl, 0x79c7e114u, &stats);
        EXPECT_EQ(vh, ph) << dxtenc_isa_name(isa);
        EXPECT_EQ(vl, pl) << dxtenc_isa_name(isa);
    }
}

TEST(DxtVectorKernels, LumaAndEndpointsOfTheWorkedValues)
{
    // Luma of RGBA8 pixels (255, 255, 254) and (1, 1, 0): 254 and 0.
    std::vector<DxtGatherLumaFn> luma = {dxtenc_luma_reader(3)};
    if (auto fn = runnable(DxtEncIsa::Avx, &DxtEncKernelTable::gather_luma, 3))
        luma.push_back(fn);
    // Both weighted sums fall just short of a whole number, 255 and 1. The results 254 and 0
    // therefore show that luma is rounded down.
    for (DxtGatherLumaFn fn : luma) {
        uint8_t rgba[64];
        // Eight bright pixels followed by eight dark ones, so the first and the last value stand
        // for both colours. The alpha of 9 must not affect either.
        for (int k = 0; k < 16; ++k) {
            const uint8_t px[4] = {static_cast<uint8_t>(k < 8 ? 255 : 1), static_cast<uint8_t>(k < 8 ? 255 : 1),
                                   static_cast<uint8_t>(k < 8 ? 254 : 0), 9};
            std::memcpy(rgba + 4 * k, px, 4);
        }
        alignas(16) uint8_t values[16];
        // 9 is neither of the expected results, so a kernel that fails to write its minimum or
        // maximum is caught.
        uint64_t lo = 9, hi = 9;
        fn(values, rgba, nullptr, nullptr, 16, 0, 0, &lo, &hi);
        EXPECT_EQ(values[0], 254);
        EXPECT_EQ(values[15], 0);
        EXPECT_EQ(lo, 0u);
        EXPECT_EQ(hi, 254u);
    }

    // Six-value endpoints.
    struct Case {
        std::array<uint8_t, 4> repeated;
        uint64_t low, high;
    };
    // In the last two cases no value other than 0 and 255 exists, so the search keeps its starting
    // values: low 255 above high 0. Callers can recognise the empty case by that order.
    const Case cases[] = {{{0, 10, 200, 255}, 10, 200}, {{0, 0, 0, 0}, 255, 0}, {{255, 255, 255, 255}, 255, 0}};
    std::vector<DxtAlphaEndpointsFn> endpoints = {alpha_endpoints_6};
    if (auto fn = runnable(DxtEncIsa::Avx, &DxtEncKernelTable::alpha_endpoints_6))
        endpoints.push_back(fn);
    for (DxtAlphaEndpointsFn fn : endpoints)
        for (const Case& c : cases) {
            uint8_t values[16];
            for (int i = 0; i < 16; ++i)
                values[i] = c.repeated[i % 4];
            // 1 is not an expected endpoint in any of the cases, so leftovers show.
            uint64_t lo = 1, hi = 1;
            fn(values, &lo, &hi);
            EXPECT_EQ(lo, c.low);
            EXPECT_EQ(hi, c.high);
        }

    // The largest error: values 0 against a palette of 255.
    std::vector<DxtAlphaPaletteMatchFn> match = {alpha_palette_match};
    for (DxtEncIsa isa : {DxtEncIsa::Avx, DxtEncIsa::Avx2})
        if (auto fn = runnable(isa, &DxtEncKernelTable::alpha_palette_match))
            match.push_back(fn);
    for (DxtAlphaPaletteMatchFn fn : match) {
        const uint8_t zeros[16] = {};
        const uint8_t full[8] = {255, 255, 255, 255, 255, 255, 255, 255};
        uint8_t idx[16];
        uint64_t err = 0;
        fn(zeros, full, idx, &err);
        // One squared error is 65025, too large for a signed 16-bit lane, and the sum of 1040400
        // needs more than 16 bits. A kernel with lanes that are too narrow breaks here first.
        EXPECT_EQ(err, 16u * 255u * 255u);
        // All eight entries are equally far away, so the lowest index has to win.
        for (uint8_t i : idx)
            EXPECT_EQ(i, 0);
    }
}

// Format 5 samples past the full scale give 255 in every reader, as the
// vector readers compute them.
TEST(DxtVectorKernels, HalfScaleSamplesSaturate)
{
    uint8_t px[16 * 8];
    for (int k = 0; k < 16; ++k) {
        // Full scale is 32767. Pixel 0 differs from the other 15 in its second word, 40000 against
        // 65535, and both lie above full scale. The last word, 128, is about 1/256 of full scale
        // and gives the blue value 1.
        const uint16_t words[4] = {40000, static_cast<uint16_t>(k == 0 ? 40000 : 65535), 32767, 128};
        std::memcpy(px + 8 * k, words, 8);
    }
    alignas(16) uint8_t planar[48];
    uint64_t result = 0;
    // Rows are 32 bytes apart, four pixels of four 16-bit words.
    dxtenc_planar_reader(5, 1)(planar, px, nullptr, nullptr, 32, 0, 0, &result);
    EXPECT_EQ(planar[0], 255);
    EXPECT_EQ(planar[16], 255);
    EXPECT_EQ(planar[32], 1);
    alignas(16) uint8_t alpha[16];
    uint64_t lo = 0, hi = 0;
    dxtenc_alpha_reader(5)(alpha, px, nullptr, 32, 0, &lo, &hi);
    EXPECT_EQ(alpha[0], 255);
    alignas(32) DxtColourSet set;
    // Without the clamp to 255 pixel 0 would keep a colour of its own and the count would be 2.
    dxtenc_colour_set_reader(5)(set.points, &set.count, set.remap, px, nullptr, nullptr, 32, 0, 0);
    EXPECT_EQ(set.count, 1u); // 40000 and 65535 both give 255
    EXPECT_EQ(set.points[0][0], 1.0f);
}

// The reference for N colours comes first, followed by the AVX kernel when this processor runs it,
// so the worked sets are checked against both.
template <size_t N>
std::vector<ClusterPrincipalAxisFn> axis_kernels()
{
    std::vector<ClusterPrincipalAxisFn> fns = {kAxisRefs[N - 2]};
    if (auto fn = runnable(DxtEncIsa::Avx, &DxtEncKernelTable::principal_axis, static_cast<int>(N - 2)))
        fns.push_back(fn);
    return fns;
}

TEST(DxtVectorKernels, AxisOfTheWorkedSets)
{
    // Black and white: mean 0.5, covariance 0.5 everywhere, first product
    // 1.5, axis exactly (1, 1, 1), with weights 1 and with weights sqrt(8).
    alignas(32) float bw[16][4] = {{0, 0, 0, 0}, {1, 1, 1, 0}};
    // sqrt(8) stands for 8 pixels of each colour. It scales the whole covariance by one factor,
    // which cancels when the axis is normalised, so the result stays exactly 1 in each component.
    for (float w : {1.0f, std::sqrt(8.0f)}) {
        alignas(16) float weights[16] = {w, w};
        for (ClusterPrincipalAxisFn fn : axis_kernels<2>()) {
            alignas(16) float axis[4] = {};
            fn(axis, bw, weights, 2);
            EXPECT_EQ(axis[0], 1.0f);
            EXPECT_EQ(axis[1], 1.0f);
            EXPECT_EQ(axis[2], 1.0f);
        }
    }
    // Pure colours whose deviations add up to zero: the covariance times
    // (1, 1, 1) vanishes; the axis is finite in every build.
    alignas(32) float rgb[16][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    alignas(16) float two[16] = {std::sqrt(8.0f), std::sqrt(8.0f)};
    alignas(16) float three[16] = {std::sqrt(5.0f), std::sqrt(5.0f), std::sqrt(5.0f)};
    for (ClusterPrincipalAxisFn fn : axis_kernels<2>()) {
        alignas(16) float axis[4] = {};
        fn(axis, rgb, two, 2);
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isfinite(axis[c])) << c;
        // The axis runs from green to red, with its largest component scaled to 1. The comparison
        // allows a few units of rounding, unlike the exact check for black and white.
        EXPECT_FLOAT_EQ(axis[0], 1.0f);
        EXPECT_FLOAT_EQ(axis[1], -1.0f);
    }
    for (ClusterPrincipalAxisFn fn : axis_kernels<3>()) {
        alignas(16) float axis[4] = {};
        // With equal weights these three colours spread equally in every direction of their plane,
        // so no single axis is the right one. The test asks for finite components and nothing
        // more.
        fn(axis, rgb, three, 3);
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isfinite(axis[c])) << c;
    }
}

TEST(DxtVectorKernels, PartialSumsOfTwoColours)
{
    const float t = cluster_fit::kThird, n9 = cluster_fit::kNinth, t2 = cluster_fit::kTwoThirds,
                f9 = cluster_fit::kFourNinths, ab = cluster_fit::kTwoNinths;
    alignas(16) const float p[2][4] = {{0.25f, 0.5f, 0.75f, 2.0f}, {1.5f, 0.125f, 3.0f, 3.0f}};
    // Three blocks of 12 floats and four alpha-beta terms make 40. A block holds the sum itself,
    // then the colour times 1/3 with the weight times 1/9, then 2/3 with 4/9. For the weights 2
    // and 3 the last four terms are 0, 4/9, 10/9 and 6/9.
    const float want[40] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // block 0: the empty range
        p[0][0], p[0][1], p[0][2], p[0][3], p[0][0] * t, p[0][1] * t, p[0][2] * t, p[0][3] * n9,
        p[0][0] * t2, p[0][1] * t2, p[0][2] * t2, p[0][3] * f9, // block 1: [0, 1)
        p[1][0], p[1][1], p[1][2], p[1][3], p[1][0] * t, p[1][1] * t, p[1][2] * t, p[1][3] * n9,
        p[1][0] * t2, p[1][1] * t2, p[1][2] * t2, p[1][3] * f9, // block 2: [1, 2)
        0, ab * p[0][3], ab * p[0][3] + ab * p[1][3], ab * p[1][3]}; // alpha-beta
    std::vector<ClusterPartialSumsFn> fns = {cluster_fit::cluster_partial_sums_n<2>};
    if (auto fn = runnable(DxtEncIsa::Avx, &DxtEncKernelTable::cluster_partial_sums, 0))
        fns.push_back(fn);
    for (ClusterPartialSumsFn fn : fns) {
        // Framed at exactly 40 floats, so a kernel for two colours that writes a whole extra
        // vector breaks the frame.
        Framed sums(4 * 40);
        fn(p, sums.as<float>());
        EXPECT_TRUE(sums.guards_intact());
        EXPECT_EQ(std::memcmp(sums.data(), want, sizeof want), 0);
    }
}

// --- Whole frames -------------------------------------------------------------------------

// Masks that select each kernel set this processor can run: portable, AVX,
// AVX with FMA, AVX2, everything.
std::vector<SimdMask> runnable_masks()
{
    std::vector<SimdMask> masks;
    // A mask is kept when the processor reports every bit of it. Otherwise it would run as a
    // smaller set, and the tests would repeat that set under another name.
    for (SimdMask m : {0x00u, 0x28u, 0x68u, 0xA8u, 0xF8u})
        if (dxtenc_cpu_features(m) == m)
            masks.push_back(m);
    return masks;
}

TEST(DxtVectorFrames, RedAndGreenDecodeExactlyAtBestQuality)
{
    dxttest::Picture p(4, 4);
    // Columns alternate between pure green and pure red. All channels are 0 or 255, the ends of
    // the 5:6:5 range, so with these two colours as endpoints nothing is lost and the decoded
    // block can be compared byte for byte.
    for (int k = 0; k < 16; ++k) {
        uint8_t* px = p.at(k % 4, k / 4);
        px[0] = k % 2 ? 255 : 0;
        px[1] = k % 2 ? 0 : 255;
        px[2] = 0;
        px[3] = 255;
    }
    const uint8_t* planes[4] = {p.rgba.data(), nullptr, nullptr, nullptr};
    const int64_t lines[4] = {16, 0, 0, 0};
    for (SimdMask m : runnable_masks()) {
        const dxttest::Encoded e = dxttest::encode_planes(4, 4, kDxtEncDxt1, 3, 3, planes, lines, 1, 0, 0, m);
        ASSERT_EQ(e.init_result, 0);
        uint8_t out[64];
        dxt1_decode_block(out, 16, e.bytes.data());
        EXPECT_EQ(std::memcmp(out, p.rgba.data(), 64), 0) << "mask " << m;
    }
}

double psnr_rgb(const dxttest::Picture& p, const std::vector<uint8_t>& decoded)
{
    double sq = 0;
    for (size_t i = 0; i < p.rgba.size(); ++i)
        if (i % 4 != 3) {
            const double d = static_cast<double>(p.rgba[i]) - decoded[i];
            sq += d * d;
        }
    // Three of every four bytes were counted. A mean squared error of 65.025 gives 10 *
    // log10(65025 / 65.025) = 30 dB, while identical pictures divide by zero and give infinity.
    const double mse = sq / (static_cast<double>(p.rgba.size()) * 3 / 4);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(DxtVectorFrames, VectorKernelsKeepTheFrames)
{
    // 0x18 lacks bit 0x20, which all the vector masks in runnable_masks contain, so both encodes
    // below would run the same portable code.
    if (dxtenc_cpu_features(0xF8) == 0x18u)
        GTEST_SKIP() << "this processor runs none of the vector kernels";
    const int w = 128, h = 64;
    const dxttest::Picture p = dxttest::test_picture(w, h, 7);
    const uint8_t* planes[4] = {p.rgba.data(), nullptr, nullptr, nullptr};
    const int64_t lines[4] = {static_cast<int64_t>(w) * 4, 0, 0, 0};
    for (DxtEncCodec codec : {kDxtEncDxt1, kDxtEncDxt5, kDxtEncRgtc1Luma, kDxtEncRgtc1Alpha})
        for (int quality = 1; quality <= 3; ++quality) {
            SCOPED_TRACE("codec " + std::to_string(codec) + " quality " + std::to_string(quality));
            const auto q = static_cast<DxtEncQuality>(quality);
            const dxttest::Encoded portable = dxttest::encode_planes(w, h, codec, q, 3, planes, lines, 1, 0, 0, 0x00);
            const dxttest::Encoded vector = dxttest::encode_planes(w, h, codec, q, 3, planes, lines, 1, 0, 0, 0xF8);
            ASSERT_EQ(portable.init_result, 0);
            ASSERT_EQ(vector.init_result, 0);
            ASSERT_EQ(portable.bytes.size(), vector.bytes.size());
            // The single-channel codecs must agree to the byte. The colour codecs go on to the
            // looser comparison below, because sums added in lane order can round differently and
            // lead to other endpoints.
            if (codec == kDxtEncRgtc1Luma || codec == kDxtEncRgtc1Alpha) {
                EXPECT_EQ(portable.bytes, vector.bytes);
                continue;
            }
            if (codec == kDxtEncDxt5) {
                // The alpha half is the first 8 bytes of a 16-byte block. The buffer has a spare
                // byte at its end, and the bound b + 16 keeps the loop from treating that as
                // another block.
                for (size_t b = 0; b + 16 <= portable.bytes.size(); b += 16)
                    ASSERT_EQ(std::memcmp(&portable.bytes[b], &vector.bytes[b], 8), 0) << "alpha half of block " << b / 16;
            }
            double db[2];
            const dxttest::Encoded* e[2] = {&portable, &vector};
            // Both frames go through a decoder with the same settings, so a difference in PSNR can
            // come from the encoder alone.
            for (int i = 0; i < 2; ++i) {
                DxtDecContext dec;
                ASSERT_EQ(dxtdec_init(&dec, w, h, codec, 0, 0xF8, 0), 0);
                std::vector<uint8_t> decoded(static_cast<size_t>(w) * h * 4);
                dxtdec_decode_frame(&dec, e[i]->bytes.data(), nullptr, decoded.data(), static_cast<int64_t>(w) * 4);
                db[i] = psnr_rgb(p, decoded);
            }
            EXPECT_NEAR(db[0], db[1], 0.01);
        }
}

// DXT1 and DXT5 at quality 1 encode the whole blocks of each block row as
// one run: under every kernel set, the frame equals the one the portable run
// writes with the same slots, and each whole block is the one the block
// routine writes alone, for packed, bottom-up and planar input, partial
// blocks kept or dropped, one slice or several.
TEST(DxtVectorFrames, ColourRunsWriteTheBlockByBlockFrames)
{
    struct Size {
        int w, h;
        DxtEncPadMode pad;
    };
    // 37x23 leaves one column and three rows over past the whole blocks, 72x8 has whole blocks
    // only, 4x4 is a run of a single block, and 3x3 has no whole block at all.
    const Size sizes[] = {{37, 23, kDxtEncPadRepeat}, {37, 23, kDxtEncPadNone}, {72, 8, kDxtEncPadZero},
                          {4, 4, kDxtEncPadRepeat}, {3, 3, kDxtEncPadRepeat}};
    for (const Size& size : sizes) {
        dxttest::Picture p = dxttest::test_picture(size.w, size.h, 11);
        // A flat corner gives blocks of one colour.
        for (int y = 0; y < size.h && y < 8; ++y)
            for (int x = 0; x < size.w && x < 8; ++x)
                std::memcpy(p.at(x, y), p.at(0, 0), 4);
        // The same colours again as three separate planes without alpha, one byte per sample, for
        // format 11.
        std::vector<uint8_t> planar(static_cast<size_t>(size.w) * size.h * 3);
        for (size_t k = 0; k < static_cast<size_t>(size.w) * size.h; ++k)
            for (int c = 0; c < 3; ++c)
                planar[c * static_cast<size_t>(size.w) * size.h + k] = p.rgba[4 * k + c];
        const int64_t area = static_cast<int64_t>(size.w) * size.h;
        for (DxtEncPixelFormat format : {3, 2, 11}) {
            const uint8_t* planes[4] = {p.rgba.data(), nullptr, nullptr, nullptr};
            int64_t lines[4] = {static_cast<int64_t>(size.w) * 4, 0, 0, 0};
            if (format == 11)
                for (int c = 0; c < 3; ++c) {
                    planes[c] = planar.data() + c * area;
                    lines[c] = size.w;
                }
            for (DxtEncCodec codec : {kDxtEncDxt1, kDxtEncDxt5})
                for (int threads : {1, 3})
                    for (SimdMask m : runnable_masks()) {
                        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " pad " +
                                     std::to_string(size.pad) + " format " + std::to_string(format) + " codec " +
                                     std::to_string(codec) + " threads " + std::to_string(threads) + " mask " +
                                     std::to_string(m));
                        DxtEncContext ctx;
                        std::memset(&ctx, 0xA5, sizeof ctx);
                        ctx.no_alpha = 0;
                        ASSERT_EQ(dxtenc_init(&ctx, static_cast<uint16_t>(size.w), static_cast<uint16_t>(size.h),
                                              codec, 1, format, size.pad, threads, m),
                                  0);
                        // Copied after the init so that both contexts have identical slots.
                        // Replacing the run is then the one difference between the two frames.
                        DxtEncContext by_block = ctx;
                        by_block.slots.colour_run_q1 = dxt_colour_run_fast_q1;
                        const uint32_t bytes = dxtenc_output_size(static_cast<uint16_t>(size.w),
                                                                  static_cast<uint16_t>(size.h), codec, size.pad);
                        std::vector<uint8_t> got(bytes + 1, 0xCD), want(bytes + 1, 0xCD);
                        dxtenc_encode_frame(&ctx, got.data(), planes, lines);
                        dxtenc_encode_frame(&by_block, want.data(), planes, lines);
                        EXPECT_EQ(got, want);
                        // The comparison above would also pass if both runs overwrote the spare
                        // byte with the same value, so it is checked on its own.
                        EXPECT_EQ(got.back(), 0xCD);
                        // Block by block (format 2 stores the bottom row first).
                        const int block_bytes = codec == kDxtEncDxt1 ? 8 : 16;
                        // Blocks per output row: a width of 37 gives 10 with padding and 9 when
                        // partial blocks are dropped. A wrong value would shift every row after
                        // the first.
                        const int across = size.pad == kDxtEncPadNone ? size.w / 4 : (size.w + 3) / 4;
                        // Four pixels to the right are 4 bytes in a plane and 16 in a packed
                        // picture.
                        const int step = format == 11 ? 4 : 16;
                        // Both divisions round down, so partial blocks at the right and bottom
                        // edges are left out. The frame comparison above covers them.
                        for (int by = 0; by < size.h / 4; ++by)
                            for (int bx = 0; bx < size.w / 4; ++bx) {
                                const uint8_t* at[4] = {nullptr, nullptr, nullptr, nullptr};
                                int64_t block_lines[4] = {lines[0], lines[1], lines[2], 0};
                                for (int c = 0; c < (format == 11 ? 3 : 1); ++c)
                                    at[c] = planes[c] + 4 * by * lines[c] + bx * step;
                                if (format == 2) {
                                    // Picture row r lies at memory row h - 1 - r. With a height of
                                    // 23 the second block row starts at memory row 18, and the
                                    // negated stride then walks up the picture's memory row by
                                    // row.
                                    at[0] = planes[0] + (size.h - 1 - 4 * by) * lines[0] + bx * step;
                                    block_lines[0] = -lines[0];
                                }
                                uint8_t block[16];
                                ctx.block_routine(&ctx.slots, block, at, block_lines);
                                // The output is in row order: block (2, 1) of a padded 37-pixel
                                // row is number 1 * 10 + 2 = 12, which for DXT1 starts at byte 96.
                                EXPECT_EQ(std::memcmp(block, &got[static_cast<size_t>(by * across + bx) * block_bytes],
                                                      block_bytes),
                                          0)
                                    << "block " << bx << ", " << by;
                            }
                    }
        }
    }
}

// DXT1 and DXT5 at the qualities that run the cluster fit, under every
// kernel set this processor runs: the pictures agree in quality within
// 0.01 dB, DXT5 alpha halves are those of the portable set, and each set
// writes the same bytes again and for 8 slices as for 1.
TEST(DxtVectorFrames, ClusterFitFramesPerKernelSet)
{
    const int w = 256, h = 128;
    const dxttest::Picture p = dxttest::test_picture(w, h, 11);
    const uint8_t* planes[4] = {p.rgba.data(), nullptr, nullptr, nullptr};
    const int64_t lines[4] = {static_cast<int64_t>(w) * 4, 0, 0, 0};
    for (DxtEncCodec codec : {kDxtEncDxt1, kDxtEncDxt5})
        for (int quality : {2, 3}) {
            const auto q = static_cast<DxtEncQuality>(quality);
            std::vector<double> db;
            std::vector<uint8_t> portable;
            // The portable mask has to stay first, since its bytes and its PSNR are the reference
            // for the sets that follow.
            for (SimdMask m : {0x00u, 0x28u, 0x68u, 0xF8u}) {
                if (dxtenc_cpu_features(m) != m)
                    continue;
                SCOPED_TRACE("codec " + std::to_string(codec) + " quality " + std::to_string(quality) + " mask " +
                             std::to_string(m));
                const dxttest::Encoded one = dxttest::encode_planes(w, h, codec, q, 3, planes, lines, 1, 0, 0, m);
                const dxttest::Encoded again = dxttest::encode_planes(w, h, codec, q, 3, planes, lines, 1, 0, 0, m);
                // Slices must not influence each other. Comparing whole buffers also covers the
                // block rows where one slice ends and the next begins.
                const dxttest::Encoded sliced = dxttest::encode_planes(w, h, codec, q, 3, planes, lines, 8, 0, 0, m);
                ASSERT_EQ(one.init_result, 0);
                ASSERT_EQ(sliced.init_result, 0);
                EXPECT_EQ(one.bytes, again.bytes) << "not deterministic";
                EXPECT_EQ(one.bytes, sliced.bytes) << "8 slices differ from 1";
                if (m == 0x00)
                    portable = one.bytes;
                ASSERT_EQ(portable.size(), one.bytes.size());
                if (codec == kDxtEncDxt5) {
                    for (size_t b = 0; b + 16 <= one.bytes.size(); b += 16)
                        ASSERT_EQ(std::memcmp(&portable[b], &one.bytes[b], 8), 0) << "alpha half of block " << b / 16;
                }
                DxtDecContext dec;
                ASSERT_EQ(dxtdec_init(&dec, w, h, codec, 0, 0xF8, 0), 0);
                std::vector<uint8_t> decoded(static_cast<size_t>(w) * h * 4);
                dxtdec_decode_frame(&dec, one.bytes.data(), nullptr, decoded.data(), static_cast<int64_t>(w) * 4);
                db.push_back(psnr_rgb(p, decoded));
                // front() is the portable result, so every set is measured against that one and
                // small differences cannot add up from set to set. The first pass compares the
                // portable value with itself.
                EXPECT_NEAR(db.front(), db.back(), 0.01);
            }
        }
}

} // namespace
