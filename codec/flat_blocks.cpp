// Blocks of one colour, chosen for every reading at once.

#include "codec/flat_blocks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codec/dxt_readings.h"
#include "codec/dxtenc.h"

namespace {

// n / d rounded to the nearest level, halves up, limited to 0..255 (d > 0):
// the exact reading's one rounding (as codec/dxt_readings.cpp).
int level_of(int64_t n, int64_t d)
{
    if (n <= 0)
        return 0;
    if (n >= 255 * d)
        return 255;
    return static_cast<int>((2 * n + d) / (2 * d));
}

int limit(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// ---------------------------------------------------------------------------
// DXT1: one choice per channel width and 8-bit value.

struct ChannelCodes {
    uint8_t heavy; // the endpoint weighed two thirds
    uint8_t light;
};

using ChannelTable = std::array<ChannelCodes, 256>;

ChannelTable make_channel_table(int bits)
{
    ChannelTable table{};
    const int max = (1 << bits) - 1, codes = max + 1;
    // Each pair's level under each reading, worked out once (pair h * codes + l).
    std::array<std::array<uint8_t, 3>, 64 * 64> levels{};
    for (int h = 0; h <= max; ++h)
        for (int l = 0; l <= max; ++l)
            for (int k = 0; k < 3; ++k)
                levels[static_cast<size_t>(h * codes + l)][static_cast<size_t>(k)] =
                    static_cast<uint8_t>(dxt_entry_level(kDxtReadings[k], h, l, bits, 2));
    for (int v = 0; v < 256; ++v) {
        int best_worst = 1 << 30;
        int64_t best_exact = 0;
        for (int h = 0; h <= max; ++h) {
            for (int l = 0; l <= max; ++l) {
                const std::array<uint8_t, 3>& at = levels[static_cast<size_t>(h * codes + l)];
                const int worst = std::max({std::abs(at[0] - v), std::abs(at[1] - v), std::abs(at[2] - v)});
                if (worst > best_worst)
                    continue;
                // The exact value's distance, in units of 1 / (3 max) level.
                const int64_t exact = std::llabs(int64_t{255} * (2 * h + l) - int64_t{3} * max * v);
                if (worst < best_worst || exact < best_exact) {
                    best_worst = worst;
                    best_exact = exact;
                    table[v] = {static_cast<uint8_t>(h), static_cast<uint8_t>(l)};
                }
            }
        }
    }
    return table;
}

Dxt1FlatCodes make_flat_codes()
{
    const ChannelTable five = make_channel_table(5), six = make_channel_table(6);
    const ChannelTable* tables[3] = {&five, &six, &five};
    static constexpr int kShift[3] = {11, 5, 0};
    Dxt1FlatCodes codes{};
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            codes.heavy[c][v] = static_cast<uint16_t>((*tables[c])[v].heavy << kShift[c]);
            codes.light[c][v] = static_cast<uint16_t>((*tables[c])[v].light << kShift[c]);
        }
    }
    return codes;
}

// ---------------------------------------------------------------------------
// Scaled YCoCg: a search per colour.

// One way to reach a chroma value: the codes of the two endpoints and what
// each reading makes of them at the entry two thirds from `heavy`.
struct ChromaCandidate {
    int64_t exact; // 255 * 63 (or 31) * thirds - 128 * 5859: the level less 128, in 5859ths
    int replicated; // level less 128
    int truncated;  // level less 128, divided by the scale with truncation
    uint8_t heavy, light;
};

constexpr int kMaxCandidates = 640;

// The candidates of one channel (5 or 6 bits) whose exact level lies within
// `window` levels of `target`, one per distinct triple of readings.
int chroma_candidates(int bits, double target, double window, int scale, ChromaCandidate* out)
{
    const int max = (1 << bits) - 1;
    const int span = 3 * max; // thirds-weighted code sums run 0..span
    const int64_t unit = bits == 5 ? 255 * 63 : 255 * 31;
    int lo = static_cast<int>(std::ceil((target - window) * span / 255.0));
    int hi = static_cast<int>(std::floor((target + window) * span / 255.0));
    lo = std::max(lo, 0);
    hi = std::min(hi, span);
    int count = 0;
    for (int n = lo; n <= hi; ++n) {
        const int first = count;
        for (int h = std::max(0, (n - max + 1) / 2); 2 * h <= n && h <= max; ++h) {
            const int l = n - 2 * h;
            if (l > max)
                continue;
            const int rep = dxt_entry_level(DxtReading::Replicated, h, l, bits, 2) - 128;
            const int tru = (dxt_entry_level(DxtReading::Truncated, h, l, bits, 2) - 128) / scale;
            bool seen = false;
            for (int k = first; k < count && !seen; ++k)
                seen = out[k].replicated == rep && out[k].truncated == tru;
            if (seen || count == kMaxCandidates)
                continue;
            out[count++] = {unit * n - int64_t{128} * 5859, rep, tru, static_cast<uint8_t>(h), static_cast<uint8_t>(l)};
        }
    }
    return count;
}

// Y in sevenths of a level: y7 / 7 is read exactly by the exact and the
// replicated readings and as its whole part by the truncated one (the
// eight-value palette between two neighbouring levels).
struct YcocgChoice {
    uint16_t y7;
    uint16_t colour0, colour1;
};

// Y in steps of `y_step` sevenths; `best_worst` returns the worst level.
YcocgChoice search_ycocg(int r, int g, int b, int y_step, int* best_worst_out)
{
    YcocgChoice best{};
    int best_worst = 1 << 30, best_exact_worst = 1 << 30;
    double best_square = 0;
    static constexpr int kScales[3] = {4, 2, 1};
    static constexpr int kCodes[3] = {3, 1, 0};
    ChromaCandidate co[kMaxCandidates], cg[kMaxCandidates];
    const double y_target = (r + 2.0 * g + b) / 4.0;
    const int y_lo = std::max(0, static_cast<int>(std::floor(y_target)) - 1);
    const int y_hi = std::min(255, static_cast<int>(std::ceil(y_target)) + 1);
    for (int k = 0; k < 3; ++k) {
        const int s = kScales[k];
        const double co_target = 128 + s * (r - b) / 2.0;
        const double cg_target = 128 + s * (2.0 * g - r - b) / 4.0;
        const double window = 1.5 * s + 1.5;
        if (co_target < -window || co_target > 255 + window || cg_target < -window || cg_target > 255 + window)
            continue;
        const int nco = chroma_candidates(5, co_target, window, s, co);
        const int ncg = chroma_candidates(6, cg_target, window, s, cg);
        const int64_t d = int64_t{5859} * s;
        for (int y7 = 7 * y_lo; y7 <= 7 * y_hi; y7 += y_step) {
            const int y = y7 / 7; // the truncated reading's Y
            const int64_t base = y7 * d;
            for (int i = 0; i < nco; ++i) {
                for (int j = 0; j < ncg; ++j) {
                    // The exact reading, then the replicated and the
                    // truncated ones, each channel's level against its
                    // target; a candidate worse than the best so far stops.
                    const int64_t exact[3] = {base + 7 * (co[i].exact - cg[j].exact), base + 7 * cg[j].exact,
                                              base - 7 * (co[i].exact + cg[j].exact)};
                    const int rep[3] = {y7 * s + 7 * (co[i].replicated - cg[j].replicated),
                                        y7 * s + 7 * cg[j].replicated, y7 * s - 7 * (co[i].replicated + cg[j].replicated)};
                    const int tru[3] = {limit(y + co[i].truncated - cg[j].truncated), limit(y + cg[j].truncated),
                                        limit(y - co[i].truncated - cg[j].truncated)};
                    const int want[3] = {r, g, b};
                    int worst = 0, exact_worst = 0;
                    for (int c = 0; c < 3 && worst <= best_worst; ++c) {
                        exact_worst = std::max(exact_worst, std::abs(level_of(exact[c], 7 * d) - want[c]));
                        worst = std::max(worst, exact_worst);
                        worst = std::max(worst, std::abs(level_of(rep[c], 7 * s) - want[c]));
                        worst = std::max(worst, std::abs(tru[c] - want[c]));
                    }
                    if (worst > best_worst || (worst == best_worst && exact_worst > best_exact_worst))
                        continue;
                    double square = 0;
                    for (int c = 0; c < 3; ++c) {
                        const double v = std::clamp(static_cast<double>(exact[c]) / static_cast<double>(7 * d), 0.0, 255.0);
                        square += (v - want[c]) * (v - want[c]);
                    }
                    if (worst < best_worst || exact_worst < best_exact_worst || square < best_square) {
                        best_worst = worst;
                        best_exact_worst = exact_worst;
                        best_square = square;
                        best.y7 = static_cast<uint16_t>(y7);
                        best.colour0 = static_cast<uint16_t>((co[i].heavy << 11) | (cg[j].heavy << 5) | kCodes[k]);
                        best.colour1 = static_cast<uint16_t>((co[i].light << 11) | (cg[j].light << 5) | kCodes[k]);
                    }
                }
            }
        }
    }
    *best_worst_out = best_worst;
    return best;
}

// Searches made so far, shared by every thread: the key (the colour with a
// bit above it, so that no entry of zeros is a colour) in bits 38 to 62, Y in
// sevenths in bits 27 to 37, colour 1 without its scale code in bits 16 to
// 26 and colour 0 in bits 0 to 15. An entry is one word, written whole; a colour
// that finds another in its place is searched again.
constexpr int kCacheBits = 14;
std::atomic<uint64_t> g_ycocg_cache[1 << kCacheBits];

uint64_t cache_key(int r, int g, int b) { return (uint64_t{1} << 24) | (uint64_t(r) << 16) | (uint64_t(g) << 8) | uint64_t(b); }

} // namespace

const Dxt1FlatCodes& dxt1_flat_codes()
{
    static const Dxt1FlatCodes codes = make_flat_codes();
    return codes;
}

void dxt1_flat_block(uint8_t r, uint8_t g, uint8_t b, uint8_t* out)
{
    dxt1_flat_block(dxt1_flat_codes(), r, g, b, out);
}

YcocgFlatCodes ycocg_flat_codes(uint8_t r, uint8_t g, uint8_t b)
{
    const uint64_t key = cache_key(r, g, b);
    const uint32_t slot = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kCacheBits));
    uint64_t entry = g_ycocg_cache[slot].load(std::memory_order_relaxed);
    if ((entry >> 38) != key) {
        // Whole levels of Y first; sevenths only for a colour they leave
        // more than a level off (a few in a hundred), at seven times the cost.
        int worst = 0;
        YcocgChoice c = search_ycocg(r, g, b, 7, &worst);
        if (worst > 1)
            c = search_ycocg(r, g, b, 1, &worst);
        entry = (key << 38) | (uint64_t{c.y7} << 27) | (uint64_t{static_cast<uint32_t>(c.colour1 >> 5)} << 16) |
                c.colour0;
        g_ycocg_cache[slot].store(entry, std::memory_order_relaxed);
    }
    const uint32_t colour0 = entry & 0xFFFF;
    const uint32_t colour1 = (((entry >> 16) & 0x7FF) << 5) | (colour0 & 31);
    return {static_cast<uint16_t>((entry >> 27) & 0x7FF), static_cast<uint16_t>(colour0),
            static_cast<uint16_t>(colour1)};
}

void ycocg_flat_block(uint8_t r, uint8_t g, uint8_t b, uint8_t* out)
{
    const YcocgFlatCodes c = ycocg_flat_codes(r, g, b);
    const uint32_t colour0 = c.colour0, colour1 = c.colour1;
    // The Y half: one value where Y is a whole level, else every pixel on
    // the entry (8 - k) of endpoints level + 1 and level, which is
    // level + k / 7.
    const uint32_t y7 = c.y7, level = y7 / 7, k = y7 % 7;
    std::memset(out, 0, 8);
    out[0] = static_cast<uint8_t>(level);
    if (k != 0) {
        out[0] = static_cast<uint8_t>(level + 1);
        out[1] = static_cast<uint8_t>(level);
        // Sixteen 3-bit indices of one value: the value times 001 001 ... 001.
        const uint64_t indices = uint64_t{8 - k} * 0x249249249249ull;
        for (int i = 0; i < 6; ++i)
            out[2 + i] = static_cast<uint8_t>(indices >> (8 * i));
    }
    put16(out + 8, colour0);
    put16(out + 10, colour1);
    const uint32_t word = 0xAAAAAAAAu;
    std::memcpy(out + 12, &word, 4);
}

bool dxt_flat_colour_format(int32_t format)
{
    switch (format) {
    case kDxtEncArgb8:
    case kDxtEncBgra8:
    case kDxtEncBgra8BottomUp:
    case kDxtEncRgba8:
    case kDxtEncRgb8:
    case kDxtEncBgr8:
    case kDxtEncPlanarRgba8:
    case kDxtEncPlanarRgb8: return true;
    default: return false;
    }
}

namespace {

int worst_of(const uint8_t* rgb, uint8_t r, uint8_t g, uint8_t b)
{
    int worst = 0;
    for (int i = 0; i < 16; ++i) {
        worst = std::max(worst, std::abs(rgb[3 * i] - r));
        worst = std::max(worst, std::abs(rgb[3 * i + 1] - g));
        worst = std::max(worst, std::abs(rgb[3 * i + 2] - b));
    }
    return worst;
}

using BlockReader = void (*)(DxtReading, const uint8_t*, uint8_t*);

int worst_over_readings(BlockReader read, const uint8_t* block, uint8_t r, uint8_t g, uint8_t b)
{
    int worst = 0;
    uint8_t rgb[48];
    for (DxtReading reading : kDxtReadings) {
        read(reading, block, rgb);
        worst = std::max(worst, worst_of(rgb, r, g, b));
    }
    return worst;
}

} // namespace

int dxt1_flat_block_error(const uint8_t* block, uint8_t r, uint8_t g, uint8_t b)
{
    return worst_over_readings(dxt1_read_block, block, r, g, b);
}

int ycocg_flat_block_error(const uint8_t* block, uint8_t r, uint8_t g, uint8_t b)
{
    return worst_over_readings(ycocg_read_block, block, r, g, b);
}
