// Scaled YCoCg-DXT5 at qualities 2 and 3: the chroma search skips groups of
// candidates whose error bound reaches the best error so far, and with the
// portable steps evaluates the candidates of a low endpoint side by side,
// leaving them as soon as their partial errors reach the best. Under every
// kernel set this processor runs, it must write the blocks of the driver
// that tries every candidate one pair at a time through the kernel slots,
// also where the bounds are tightest: pixels on palette points or one float
// step beside them (errors of zero, ties between candidates), two colours,
// chroma at the ends of the range.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/dxtenc.h"
#include "codec/ycocg.h"
#include "codec/ycocg_steps.h"

namespace {

// The drivers with no skipping, in the encoder's order, each loop ending
// where its clamped code repeats, each code moving away from the other
// pair's (Cg down from a low pair above the high one). Quality 3: from a
// code inside the inset box, low Co (a), low Cg (b) and high Co (c) move by
// up to 5 codes each, high Cg through three pairs. Quality 2: from the inset
// box with Cg a code inside, both low codes move together by up to 3 codes
// (5 for a flat chroma), both high codes through three pairs; then the box
// itself.
std::array<uint8_t, 8> every_candidate(const DxtEncKernelSlots* slots, YcocgChroma chroma, int quality)
{
    const bool flat = chroma.cocg_low[0] == chroma.cocg_high[0] && chroma.cocg_low[1] == chroma.cocg_high[1];
    if (!flat)
        ycocg_choose_diagonal(&chroma);
    const int scale = ycocg_choose_scale(chroma.cocg_low, chroma.cocg_high);
    const int entry = scale >> 1;
    alignas(16) const float pairs[4] = {chroma.cocg_low[0], chroma.cocg_low[1], chroma.cocg_high[0],
                                        chroma.cocg_high[1]};
    CocgEndpoints start;
    slots->ycocg_cocg_start[entry](pairs, &start);
    if (!flat)
        start = ycocg_steps::walk_start(start, quality == 3 ? 1 : 0, 1);
    // Cg of each pair walks away from the other pair's.
    const bool down = start.cg_lo > start.cg_hi;
    const auto away = [down](int32_t v, int32_t k, bool low) {
        return std::clamp(down == low ? v + k : v - k, 0, 63);
    };
    float best_error = FLT_MAX;
    CocgEndpoints best{};
    CocgDistTable table{};
    CocgSearchScratch scratch;
    int32_t prev_low[2] = {-1, -1}; // quality 2: the previous low codes
    const auto lower = [](int32_t v, int32_t k) { return std::max(v - k, 0); };
    if (quality == 2 && flat)
        slots->ycocg_cocg_start_flat[entry](pairs, &start);
    // Beyond a flat chroma both low codes move by up to 3 codes.
    const int32_t low_steps = flat ? 6 : 4;
    for (int32_t i = 0; quality == 2 && i < low_steps; ++i) {
        const int32_t co_lo = lower(start.co_lo, i), cg_lo = away(start.cg_lo, i, true);
        if (i > 0 && co_lo == prev_low[0] && cg_lo == prev_low[1])
            break;
        prev_low[0] = co_lo;
        prev_low[1] = cg_lo;
        CocgEndpoints candidate = {co_lo, cg_lo, start.co_hi, start.cg_hi};
        if (flat) {
            slots->ycocg_cocg_flat_search[entry](&chroma, &best_error, &candidate, table.d, &best);
            continue;
        }
        slots->ycocg_cocg_search[entry](&chroma, &best_error, &candidate, &table, &best, &scratch);
        for (int more = 0; more < 2 && (candidate.co_hi < 31 || candidate.cg_hi != (down ? 0 : 63)); ++more)
            slots->ycocg_cocg_search_more[entry](&chroma, &best_error, &candidate, &table, &best, &scratch);
    }
    if (quality == 2 && !flat) {
        // Then the box itself, without the inset.
        using R = ycocg_steps::YcocgPortableRounding;
        CocgEndpoints box;
        const auto code = [](float v, int s, float n) {
            return R::to_code((v - ycocg_steps::kCentre) * static_cast<float>(1 << s) + ycocg_steps::kCentre, n);
        };
        box = {code(pairs[0], entry, 31.0f), code(pairs[1], entry, 63.0f), code(pairs[2], entry, 31.0f),
               code(pairs[3], entry, 63.0f)};
        CocgSearchScratch s;
        s.low[0] = R::decode(entry, box.co_lo, ycocg_steps::kCoStep);
        s.low[1] = R::decode(entry, box.cg_lo, ycocg_steps::kCgStep);
        for (int i = 0; i < 16; ++i)
            s.d1[i] = ycocg_steps::sq(chroma.cg[i] - s.low[1]) + ycocg_steps::sq(chroma.co[i] - s.low[0]);
        CocgDistTable t;
        const float e = ycocg_steps::evaluate_trial<R>(&chroma, &s, R::decode(entry, box.co_hi, ycocg_steps::kCoStep),
                                                      R::decode(entry, box.cg_hi, ycocg_steps::kCgStep), t.d);
        if (e < best_error) {
            best_error = e;
            best = box;
            table = t;
        }
    }
    int32_t prev_a = -1;
    for (int32_t a = 0; quality == 3 && a < 6; ++a) {
        const int32_t co_lo = lower(start.co_lo, a);
        if (a > 0 && co_lo == prev_a)
            break;
        prev_a = co_lo;
        int32_t prev_b = -1;
        for (int32_t b = 0; b < 6; ++b) {
            const int32_t cg_lo = away(start.cg_lo, b, true);
            if (b > 0 && cg_lo == prev_b)
                break;
            prev_b = cg_lo;
            int32_t prev_c = -1;
            for (int32_t c = 0; c < 6; ++c) {
                const int32_t co_hi = std::min(start.co_hi + c, 31);
                if (c > 0 && co_hi == prev_c)
                    break;
                prev_c = co_hi;
                CocgEndpoints candidate = {co_lo, cg_lo, co_hi, start.cg_hi};
                if (flat) {
                    slots->ycocg_cocg_flat_search[entry](&chroma, &best_error, &candidate, table.d, &best);
                    continue;
                }
                slots->ycocg_cocg_search[entry](&chroma, &best_error, &candidate, &table, &best, &scratch);
                for (int more = 0; more < 2 && candidate.cg_hi != (down ? 0 : 63); ++more)
                    slots->ycocg_cocg_search_more[entry](&chroma, &best_error, &candidate, &table, &best, &scratch);
            }
        }
    }
    uint32_t word = 0;
    if (flat)
        word = ycocg_cocg_index(table.d[0], table.d[1], table.d[2], table.d[3]) * 0x55555555u;
    else
        slots->ycocg_cocg_indices(&table, &word);
    const uint32_t code = static_cast<uint32_t>(scale - 1);
    const uint32_t c0 = static_cast<uint32_t>(best.co_hi << 11 | best.cg_hi << 5) | code;
    const uint32_t c1 = static_cast<uint32_t>(best.co_lo << 11 | best.cg_lo << 5) | code;
    const uint32_t words[2] = {c0 | c1 << 16, word};
    std::array<uint8_t, 8> out;
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<uint8_t>(words[k / 4] >> (8 * (k % 4)));
    return out;
}

void set_box(YcocgChroma* c)
{
    c->cocg_low[0] = *std::min_element(c->co, c->co + 16);
    c->cocg_low[1] = *std::min_element(c->cg, c->cg + 16);
    c->cocg_high[0] = *std::max_element(c->co, c->co + 16);
    c->cocg_high[1] = *std::max_element(c->cg, c->cg + 16);
}

// Decoded value of a code at scale 1 << s and palette entries 2 and 3, as
// the portable kernels compute them.
float decoded(int s, int32_t q, float step)
{
    return (static_cast<float>(q) * step - kYcocgCentre) * (1.0f / static_cast<float>(1 << s)) + kYcocgCentre;
}

std::vector<YcocgChroma> bound_blocks()
{
    std::vector<YcocgChroma> blocks;
    std::mt19937 rng(20260);
    const auto unit = [&] { return static_cast<float>(rng() % 1000000) / 1000000.0f; };
    for (int n = 0; n < 160; ++n) {
        alignas(32) YcocgChroma c{};
        const int kind = n % 4;
        if (kind == 0) { // random, narrow or wide around a random centre
            const float centre_co = unit(), centre_cg = unit();
            const float spread = n % 8 == 0 ? 0.5f : 0.04f;
            for (int i = 0; i < 16; ++i) {
                c.co[i] = std::clamp(centre_co + (unit() - 0.5f) * spread, 0.0f, 1.0f);
                c.cg[i] = std::clamp(centre_cg + (unit() - 0.5f) * spread, 0.0f, 1.0f);
            }
        } else if (kind == 1 || kind == 2) {
            // Pixels on the palette points of a code pair (kind 2: one float
            // step beside them), scales 1, 2 and 4.
            const int s = static_cast<int>(rng() % 3);
            const int32_t co_lo = static_cast<int32_t>(rng() % 28), cg_lo = static_cast<int32_t>(rng() % 58);
            const int32_t co_hi = std::min(co_lo + 1 + static_cast<int32_t>(rng() % 4), 31);
            const int32_t cg_hi = std::min(cg_lo + 1 + static_cast<int32_t>(rng() % 6), 63);
            const float h[2] = {decoded(s, co_hi, 1.0f / 31.0f), decoded(s, cg_hi, 1.0f / 63.0f)};
            const float l[2] = {decoded(s, co_lo, 1.0f / 31.0f), decoded(s, cg_lo, 1.0f / 63.0f)};
            for (int i = 0; i < 16; ++i) {
                const float t = std::array<float, 4>{0.0f, 1.0f, 0.33333334f, 0.6666667f}[rng() % 4];
                float co = h[0] + (l[0] - h[0]) * t, cg = h[1] + (l[1] - h[1]) * t;
                if (kind == 2 && rng() % 2) {
                    co = std::nextafter(co, rng() % 2 ? 2.0f : -1.0f);
                    cg = std::nextafter(cg, rng() % 2 ? 2.0f : -1.0f);
                }
                c.co[i] = std::clamp(co, 0.0f, 1.0f);
                c.cg[i] = std::clamp(cg, 0.0f, 1.0f);
            }
        } else { // two colours, one of them often at an end of the range
            const float a[2] = {n % 3 ? unit() : 0.0f, unit()}, b[2] = {unit(), n % 5 ? unit() : 1.0f};
            for (int i = 0; i < 16; ++i) {
                const bool first = (i * 7 + n) % 3 == 0;
                c.co[i] = first ? a[0] : b[0];
                c.cg[i] = first ? a[1] : b[1];
            }
        }
        set_box(&c);
        blocks.push_back(c);
    }
    // Two colours on or just below the point of one code pair at scale 1:
    // that pair starts as both endpoints, so with the low one in place every
    // high one ties (each pixel's nearest point is the low one), and the
    // first high one must stay.
    for (int n = 0; n < 12; ++n) {
        alignas(32) YcocgChroma c{};
        const int32_t co_q = 1 + n % 6, cg_q = 2 + n % 12;
        const float a[2] = {decoded(0, co_q, 1.0f / 31.0f), decoded(0, cg_q, 1.0f / 63.0f)};
        const float below = 0.0005f * static_cast<float>(1 + n % 3);
        for (int i = 0; i < 16; ++i) {
            const bool first = (i + n) % 4 != 0;
            c.co[i] = first ? a[0] : a[0] - below;
            c.cg[i] = first ? a[1] : a[1] - below;
        }
        set_box(&c);
        blocks.push_back(c);
    }
    return blocks;
}

TEST(YcocgBound, SkippingKeepsTheFirstBestCandidateUnderEveryKernelSet)
{
    const std::vector<YcocgChroma> blocks = bound_blocks();
    for (int quality : {2, 3}) {
        for (SimdMask mask : {0x00u, 0x28u, 0x68u, 0xA8u, 0xF8u}) {
            if (dxtenc_cpu_features(mask) != mask)
                continue;
            DxtEncContext ctx;
            std::memset(&ctx, 0, sizeof ctx);
            ASSERT_EQ(dxtenc_init(&ctx, 4, 4, kDxtEncYcocg, quality, kDxtEncRgba8, kDxtEncPadRepeat, 1, mask), 0);
            for (size_t n = 0; n < blocks.size(); ++n) {
                const std::array<uint8_t, 8> want = every_candidate(&ctx.slots, blocks[n], quality);
                alignas(32) YcocgChroma c = blocks[n];
                uint8_t got[8];
                if (quality == 2)
                    ycocg_encode_cocg_q2(&ctx.slots, got, &c);
                else
                    ycocg_encode_cocg_q3(&ctx.slots, got, &c);
                EXPECT_EQ(std::memcmp(got, want.data(), 8), 0)
                    << "quality " << quality << ", mask " << mask << ", block " << n;
            }
        }
    }
}

} // namespace

namespace {

// Whether the first candidate holding the smallest error in the order low
// Co, low Cg, high Co, high Cg differs from the first one met by a walk that
// tries the high Co code before the low Cg code: two candidates of the same
// low Co code holding it, one with the smaller low Cg step, the other with
// the smaller high Co step. Errors as the portable steps compute them.
bool has_crossed_tie(YcocgChroma chroma)
{
    using R = ycocg_steps::YcocgPortableRounding;
    ycocg_choose_diagonal(&chroma);
    const int entry = ycocg_choose_scale(chroma.cocg_low, chroma.cocg_high) >> 1;
    alignas(16) const float pairs[4] = {chroma.cocg_low[0], chroma.cocg_low[1], chroma.cocg_high[0],
                                        chroma.cocg_high[1]};
    CocgEndpoints start;
    ycocg_cocg_start_kernels[entry](pairs, &start);
    start = ycocg_steps::walk_start(start, 1, 1);
    const int32_t cg_sign = start.cg_lo > start.cg_hi ? -1 : 1; // Cg of the high pair walks this way
    struct Found {
        int32_t a, b, c, d;
    };
    float least = FLT_MAX;
    std::vector<Found> holders;
    const auto walk = [](int32_t code, int32_t step, int32_t top) {
        return std::clamp(code + step, 0, top);
    };
    int32_t prev_a = -1;
    for (int32_t a = 0; a < 6 && walk(start.co_lo, -a, 31) != prev_a; ++a) {
        prev_a = walk(start.co_lo, -a, 31);
        int32_t prev_b = -1;
        for (int32_t b = 0; b < 6 && walk(start.cg_lo, -cg_sign * b, 63) != prev_b; ++b) {
            prev_b = walk(start.cg_lo, -cg_sign * b, 63);
            CocgSearchScratch scratch;
            scratch.low[0] = R::decode(entry, prev_a, ycocg_steps::kCoStep);
            scratch.low[1] = R::decode(entry, prev_b, ycocg_steps::kCgStep);
            for (int i = 0; i < 16; ++i)
                scratch.d1[i] = ycocg_steps::sq(chroma.cg[i] - scratch.low[1]) +
                                ycocg_steps::sq(chroma.co[i] - scratch.low[0]);
            int32_t prev_c = -1;
            for (int32_t c = 0; c < 6 && walk(start.co_hi, c, 31) != prev_c; ++c) {
                prev_c = walk(start.co_hi, c, 31);
                int32_t prev_d = -1;
                for (int32_t d = 0; d < 6 && walk(start.cg_hi, cg_sign * d, 63) != prev_d; ++d) {
                    prev_d = walk(start.cg_hi, cg_sign * d, 63);
                    float table[64];
                    const float e = ycocg_steps::evaluate_trial<R>(&chroma, &scratch,
                                                                   R::decode(entry, prev_c, ycocg_steps::kCoStep),
                                                                   R::decode(entry, prev_d, ycocg_steps::kCgStep),
                                                                   table);
                    if (e < least) {
                        least = e;
                        holders.clear();
                    }
                    if (e == least)
                        holders.push_back({a, b, c, d});
                }
            }
        }
    }
    // Holders are listed in the usual order: the first one against the one
    // the other walk meets first.
    const Found& first = holders.front();
    for (const Found& x : holders)
        if (x.a == first.a && x.c < first.c)
            return true;
    return false;
}

// A soft gradient, as on the smooth edges of a rendered picture: chroma of
// 8-bit colours (Co in half, Cg in quarter steps of 1/255) along a short
// line, Co going down while Cg goes up, where neighbouring candidates often
// hold equal errors.
YcocgChroma crossed_block(std::mt19937& rng)
{
    alignas(32) YcocgChroma c{};
    const int co0 = 2 * (60 + static_cast<int>(rng() % 137)), cg0 = 4 * (60 + static_cast<int>(rng() % 137));
    const int span = 3 + static_cast<int>(rng() % 3);
    for (int i = 0; i < 16; ++i) {
        const int j = static_cast<int>(rng() % static_cast<uint32_t>(span));
        c.co[i] = static_cast<float>(co0 - j) / 510.0f;
        c.cg[i] = static_cast<float>(cg0 + j + 2 * static_cast<int>(rng() % 2)) / 1020.0f;
    }
    set_box(&c);
    return c;
}

// The quality-3 search walks the high Co code before the low Cg code; where
// two candidates ordered against each other hold the smallest error, every
// kernel set must still write the first one of the usual order, as the
// driver that tries every candidate does.
TEST(YcocgBound, CrossedTiesKeepTheFirstCandidateOfTheUsualOrder)
{
    std::mt19937 rng(7031);
    std::vector<YcocgChroma> blocks;
    for (int n = 0; n < 4000 && blocks.size() < 24; ++n) {
        const YcocgChroma c = crossed_block(rng);
        const bool flat = c.cocg_low[0] == c.cocg_high[0] && c.cocg_low[1] == c.cocg_high[1];
        if (!flat && has_crossed_tie(c))
            blocks.push_back(c);
    }
    ASSERT_GE(blocks.size(), 8u) << "too few blocks with crossed ties: the test checks little";
    for (SimdMask mask : {0x00u, 0x28u, 0x68u, 0xA8u, 0xF8u}) {
        if (dxtenc_cpu_features(mask) != mask)
            continue;
        DxtEncContext ctx;
        std::memset(&ctx, 0, sizeof ctx);
        ASSERT_EQ(dxtenc_init(&ctx, 4, 4, kDxtEncYcocg, 3, kDxtEncRgba8, kDxtEncPadRepeat, 1, mask), 0);
        for (size_t n = 0; n < blocks.size(); ++n) {
            const std::array<uint8_t, 8> want = every_candidate(&ctx.slots, blocks[n], 3);
            alignas(32) YcocgChroma c = blocks[n];
            uint8_t got[8];
            ycocg_encode_cocg_q3(&ctx.slots, got, &c);
            EXPECT_EQ(std::memcmp(got, want.data(), 8), 0) << "mask " << mask << ", block " << n;
        }
    }
}

} // namespace
