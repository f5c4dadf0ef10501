// BC7 encoder: block loaders, block routines, the choice between modes 1, 5,
// 6 and 7, the partition choice and the block packer.

#include "codec/bc7enc.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "codec/bc7_tables.h"

const uint8_t bc7_partition_order[64] = {
    0,  13, 1,  2,  15, 14, 10, 16, 3,  23, 26, 6,  7,  21, 19, 29, 8,  4,  9,  20, 5,  31,
    22, 17, 18, 11, 12, 30, 24, 25, 28, 27, 32, 33, 34, 45, 46, 51, 49, 50, 48, 38, 39, 37,
    53, 52, 54, 36, 57, 58, 55, 41, 40, 42, 43, 59, 44, 56, 47, 35, 60, 63, 62, 61};

const uint32_t bc7_partition_filter_masks[35] = {
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000106, 0x0000008A, 0xFFFFFFFF, 0xFFFFFFFF,
    0x00010104, 0x00008088, 0xFFFFFFFF, 0x00014100, 0x0000C080, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0x0000C000, 0x00414000, 0x01024000, 0x0000C006, 0xFFFFFFFF, 0x0041400A, 0xFFFFFFFF, 0x01028006, 0x0040000A,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x0003C000, 0xFFFFFFFF, 0xFFFFFFFF, 0x0900001E, 0x0803C800};

namespace {

constexpr uint64_t kNoError = std::numeric_limits<uint64_t>::max();

// Splits the block's pixels by a two-subset partition, keeping block order.
// Returns the pixel count of subset 0; `positions` receives the block
// position of every pixel of subset 0 followed by those of subset 1.
uint32_t split_pixels(const uint8_t* pixels, uint32_t partition, uint8_t subset_pixels[2][64], uint32_t counts[2],
                      uint8_t positions[2][16])
{
    counts[0] = counts[1] = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t s = bc7_subset_of(2, partition, i);
        std::memcpy(subset_pixels[s] + 4 * counts[s], pixels + 4 * i, 4);
        positions[s][counts[s]] = static_cast<uint8_t>(i);
        ++counts[s];
    }
    return counts[0];
}

// The index and endpoint layout of each mode the encoder uses (mode 5: its
// colour part).
struct Bc7ModeLayout {
    uint32_t mode;
    uint32_t weight_count;
    const uint32_t* index_weights;
    const bc7_weight_terms* weight_terms;
    uint32_t endpoint_bits;
    bool pbits;
    bool shared_pbit;
};

const Bc7ModeLayout kBc7ModeLayouts[] = {
    {6, 16, kBc7Weights4, kBc7WeightTerms4, 7, true, false},
    {1, 8, kBc7Weights3, kBc7WeightTerms3, 6, true, true},
    {7, 4, kBc7Weights2, kBc7WeightTerms2, 5, true, false},
    {5, 4, kBc7Weights2, kBc7WeightTerms2, 7, false, false},
};

void fill_subset_params(Bc7SubsetParams& sp, uint32_t mode, bool has_alpha, const uint32_t* error_weights)
{
    const Bc7ModeLayout* layout = &kBc7ModeLayouts[3];
    for (const Bc7ModeLayout& row : kBc7ModeLayouts)
        if (row.mode == mode)
            layout = &row;
    sp.weight_count = layout->weight_count;
    sp.index_weights = layout->index_weights;
    sp.weight_terms = layout->weight_terms;
    sp.endpoint_bits = layout->endpoint_bits;
    sp.m_has_alpha = has_alpha;
    sp.pbits = layout->pbits;
    sp.shared_pbit = layout->shared_pbit;
    std::memcpy(sp.error_weights, error_weights, sizeof sp.error_weights);
    sp.luma_metric = false;
}

// Record of a one-subset fit (modes 6 and 5's colour).
void record_single(Bc7BlockRecord& rec, uint32_t mode, const Bc7SubsetResult& r, const uint8_t* indices)
{
    std::memset(&rec, 0, sizeof rec);
    rec.mode = mode;
    std::memcpy(rec.low_endpoints[0], r.endpoint0, 4);
    std::memcpy(rec.high_endpoints[0], r.endpoint1, 4);
    rec.pbits[0][0] = r.pbits[0];
    rec.pbits[0][1] = r.pbits[1];
    std::memcpy(rec.colour_indices, indices, 16);
}

// Record of a two-subset fit (modes 1 and 7).
void record_pair(Bc7BlockRecord& rec, uint32_t mode, uint32_t partition, const Bc7SubsetResult* r,
                 const uint8_t subset_indices[2][16], const uint32_t counts[2], const uint8_t positions[2][16])
{
    std::memset(&rec, 0, sizeof rec);
    rec.mode = mode;
    rec.partition = partition;
    for (int s = 0; s < 2; ++s) {
        std::memcpy(rec.low_endpoints[s], r[s].endpoint0, 4);
        std::memcpy(rec.high_endpoints[s], r[s].endpoint1, 4);
        rec.pbits[s][0] = r[s].pbits[0];
        rec.pbits[s][1] = r[s].pbits[1];
        for (uint32_t k = 0; k < counts[s]; ++k)
            rec.colour_indices[positions[s][k]] = subset_indices[s][k];
    }
}

// Fits both subsets of `partition` for mode 1 or 7, stopping once the sum
// exceeds `bound`. Returns true when both were fitted with a sum below it.
bool fit_two_subsets(uint32_t mode, const uint8_t* pixels, uint32_t partition, const Bc7BlockParams& params,
                     uint64_t bound, Bc7BlockRecord& rec)
{
    uint8_t subset_pixels[2][64];
    uint32_t counts[2];
    uint8_t positions[2][16];
    split_pixels(pixels, partition, subset_pixels, counts, positions);

    uint8_t indices[2][16], trial[2][16];
    Bc7SubsetResult results[2];
    uint64_t sum = 0;
    for (int s = 0; s < 2; ++s) {
        Bc7SubsetParams sp{};
        fill_subset_params(sp, mode, mode == 7, params.error_weights);
        sp.pixel_count = counts[s];
        sp.pixels = subset_pixels[s];
        results[s] = Bc7SubsetResult{};
        results[s].indices = indices[s];
        results[s].trial_indices = trial[s];
        sum += bc7_fit_subset(mode, sp, results[s], params);
        if (sum > bound)
            return false;
    }
    if (sum >= bound)
        return false;
    record_pair(rec, mode, partition, results, indices, counts, positions);
    return true;
}

uint64_t estimate(uint32_t count, const uint8_t* pixels, const uint32_t* error_weights, uint64_t bound,
                  int channels, const uint32_t* weights, int levels)
{
    int lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
    for (uint32_t k = 0; k < count; ++k)
        for (int c = 0; c < channels; ++c) {
            const int v = pixels[4 * k + c];
            lo[c] = v < lo[c] ? v : lo[c];
            hi[c] = v > hi[c] ? v : hi[c];
        }
    int colours[8][4] = {};
    int dir[4] = {};
    for (int c = 0; c < channels; ++c)
        dir[c] = hi[c] - lo[c];
    int dots[8];
    for (int i = 0; i < levels; ++i) {
        const int w = static_cast<int>(weights[i]);
        dots[i] = 0;
        for (int c = 0; c < channels; ++c) {
            colours[i][c] = ((64 - w) * lo[c] + w * hi[c] + 32) >> 6;
            dots[i] += colours[i][c] * dir[c];
        }
    }
    int thresholds[7];
    for (int i = 0; i + 1 < levels; ++i)
        thresholds[i] = (dots[i] + dots[i + 1] + 1) >> 1;

    uint64_t total = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* px = pixels + 4 * k;
        int dot = 0;
        for (int c = 0; c < channels; ++c)
            dot += px[c] * dir[c];
        int index = 0;
        for (int i = 0; i + 1 < levels; ++i)
            index += dot >= thresholds[i] ? 1 : 0;
        for (int c = 0; c < channels; ++c) {
            const int d = colours[index][c] - px[c];
            total += static_cast<uint64_t>(error_weights[c]) * static_cast<uint64_t>(d * d);
        }
        if (total > bound)
            return total;
    }
    return total;
}

// bc7_fit_mode5: colour by the subset fit, alpha by its own search.
void bc7_fit_mode5(const uint8_t* pixels, const Bc7BlockParams& params, Bc7SubsetParams& sp, uint32_t lowest_alpha,
                   uint32_t highest_alpha, Bc7BlockRecord& rec, uint64_t& total_error, uint64_t& alpha_error)
{
    fill_subset_params(sp, 5, false, params.error_weights);
    sp.pixel_count = 16;
    sp.pixels = pixels;
    uint8_t indices[16], trial[16];
    Bc7SubsetResult result{};
    result.indices = indices;
    result.trial_indices = trial;
    const uint64_t colour_error = bc7_fit_subset(5, sp, result, params);
    record_single(rec, 5, result, indices);

    if (lowest_alpha == highest_alpha) {
        rec.low_endpoints[0][3] = rec.high_endpoints[0][3] = static_cast<uint8_t>(lowest_alpha);
        std::memset(rec.alpha_indices, 0, 16);
        alpha_error = 0;
        total_error = colour_error;
        return;
    }

    int lo = static_cast<int>(lowest_alpha), hi = static_cast<int>(highest_alpha);
    uint64_t best = kNoError;
    int best_lo = lo, best_hi = hi;
    uint8_t best_indices[16] = {};
    const int iterations = params.refinement_level >= 1 ? 3 : 2;
    const uint64_t wa = params.error_weights[3];
    for (int it = 0; it < iterations; ++it) {
        const int palette[4] = {lo, (43 * lo + 21 * hi + 32) >> 6, (21 * lo + 43 * hi + 32) >> 6, hi};
        uint8_t idx[16];
        uint64_t error = 0;
        for (int k = 0; k < 16; ++k) {
            const int a = pixels[4 * k + 3];
            int chosen = 0;
            int dist = std::abs(a - palette[0]);
            for (int e = 1; e < 4; ++e) {
                const int d = std::abs(a - palette[e]);
                if (d < dist) {
                    dist = d;
                    chosen = e;
                }
            }
            idx[k] = static_cast<uint8_t>(chosen);
            error += wa * static_cast<uint64_t>(dist * dist);
        }
        if (error < best) {
            best = error;
            best_lo = lo;
            best_hi = hi;
            std::memcpy(best_indices, idx, 16);
        }
        if (it + 1 == iterations)
            break;
        float e0 = 0.0f, e1 = 0.0f;
        bc7_least_squares_alpha(sp, idx, e0, e1);
        double r0 = std::floor(static_cast<double>(e1) + 0.5);
        double r1 = std::floor(static_cast<double>(e0) + 0.5);
        r0 = r0 < 0.0 ? 0.0 : (r0 > 255.0 ? 255.0 : r0);
        r1 = r1 < 0.0 ? 0.0 : (r1 > 255.0 ? 255.0 : r1);
        const int new_lo = static_cast<int>(r0 < r1 ? r0 : r1);
        const int new_hi = static_cast<int>(r0 < r1 ? r1 : r0);
        if (new_lo == lo && new_hi == hi)
            break;
        lo = new_lo;
        hi = new_hi;
    }
    rec.low_endpoints[0][3] = static_cast<uint8_t>(best_lo);
    rec.high_endpoints[0][3] = static_cast<uint8_t>(best_hi);
    std::memcpy(rec.alpha_indices, best_indices, 16);
    alpha_error = best;
    total_error = colour_error + best;
}

void fit_mode6(const uint8_t* pixels, const Bc7BlockParams& params, bool has_alpha, Bc7BlockRecord& rec,
               uint64_t& error)
{
    Bc7SubsetParams sp{};
    fill_subset_params(sp, 6, has_alpha, params.error_weights);
    sp.pixel_count = 16;
    sp.pixels = pixels;
    uint8_t indices[16], trial[16];
    Bc7SubsetResult result{};
    result.indices = indices;
    result.trial_indices = trial;
    error = bc7_fit_subset(6, sp, result, params);
    record_single(rec, 6, result, indices);
}

// bc7_encode_opaque
void bc7_encode_opaque(uint8_t* out, const uint8_t* pixels, const Bc7BlockParams& params)
{
    Bc7BlockRecord mode6;
    uint64_t e6 = 0;
    fit_mode6(pixels, params, false, mode6, e6);
    if (e6 == 0 || params.partition_limit == 0) {
        bc7_pack_block(out, mode6);
        return;
    }
    const uint32_t partition = bc7_pick_partition(pixels, params, params.error_weights, 1);
    Bc7BlockRecord mode1;
    if (fit_two_subsets(1, pixels, partition, params, e6, mode1))
        bc7_pack_block(out, mode1);
    else
        bc7_pack_block(out, mode6);
}

// bc7_encode_alpha
void bc7_encode_alpha(uint8_t* out, const uint8_t* pixels, const Bc7BlockParams& params)
{
    Bc7BlockRecord best;
    uint64_t best_error = 0;
    fit_mode6(pixels, params, true, best, best_error);
    if (best_error == 0) {
        bc7_pack_block(out, best);
        return;
    }
    if (params.alpha_mode5) {
        uint32_t lowest = 255, highest = 0;
        for (int k = 0; k < 16; ++k) {
            const uint32_t a = pixels[4 * k + 3];
            lowest = a < lowest ? a : lowest;
            highest = a > highest ? a : highest;
        }
        Bc7SubsetParams sp{};
        Bc7BlockRecord mode5;
        uint64_t e5 = 0, alpha_error = 0;
        bc7_fit_mode5(pixels, params, sp, lowest, highest, mode5, e5, alpha_error);
        if (e5 < best_error) {
            best = mode5;
            best_error = e5;
            if (e5 == 0) {
                bc7_pack_block(out, best);
                return;
            }
        }
    }
    if (params.alpha_mode7) {
        const uint32_t partition = bc7_pick_partition(pixels, params, params.error_weights, 7);
        Bc7BlockRecord mode7;
        if (fit_two_subsets(7, pixels, partition, params, best_error, mode7)) {
            bc7_pack_block(out, mode7);
            return;
        }
    }
    bc7_pack_block(out, best);
}

// Writes `count` bits of `value` at bit position `pos` of the block.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) { std::memset(out_, 0, 16); }

    void write(uint32_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i, ++pos_)
            if ((value >> i) & 1u)
                out_[pos_ >> 3] = static_cast<uint8_t>(out_[pos_ >> 3] | (1u << (pos_ & 7)));
    }

private:
    uint8_t* out_;
    uint32_t pos_ = 0;
};

} // namespace

Bc7BlockParams bc7_block_params(uint32_t refinement_level, uint32_t partition_limit)
{
    Bc7BlockParams p{};
    p.partition_limit = partition_limit;
    p.error_weights[0] = p.error_weights[1] = p.error_weights[2] = p.error_weights[3] = 1;
    p.refinement_level = refinement_level;
    p.luma_metric = false;
    p.least_squares = true;
    p.partition_prefilter = true;
    p.alpha_mode5 = true;
    p.alpha_mode7 = true;
    return p;
}

uint64_t bc7_estimate_mode1_error(uint32_t count, const uint8_t* pixels, bool /*luma_metric*/,
                                  const uint32_t* error_weights, uint64_t bound)
{
    return estimate(count, pixels, error_weights, bound, 3, kBc7Weights3, 8);
}

uint64_t bc7_estimate_mode7_error(uint32_t count, const uint8_t* pixels, bool /*luma_metric*/,
                                  const uint32_t* error_weights, uint64_t bound)
{
    return estimate(count, pixels, error_weights, bound, 4, kBc7Weights2, 4);
}

uint32_t bc7_pick_partition(const uint8_t* pixels, const Bc7BlockParams& params, const uint32_t* error_weights,
                            uint32_t mode)
{
    const uint32_t limit = params.partition_limit < 64 ? params.partition_limit : 64;
    if (limit <= 1)
        return 0;
    uint64_t best_error = kNoError;
    uint32_t best = 0;
    uint32_t reference = 0;
    for (uint32_t r = 0; r < limit && best_error != 0; ++r) {
        const uint32_t c = bc7_partition_order[r];
        if (params.partition_prefilter && r >= 14 && r <= 34 &&
            !((bc7_partition_filter_masks[c] >> (reference + 1)) & 1u)) {
            if (r == 34)
                break;
            continue;
        }
        uint8_t subset_pixels[2][64];
        uint32_t counts[2];
        uint8_t positions[2][16];
        split_pixels(pixels, c, subset_pixels, counts, positions);
        uint64_t sum = 0;
        for (int s = 0; s < 2 && sum < best_error; ++s)
            sum += mode == 1
                       ? bc7_estimate_mode1_error(counts[s], subset_pixels[s], params.luma_metric, error_weights,
                                                  best_error)
                       : bc7_estimate_mode7_error(counts[s], subset_pixels[s], params.luma_metric, error_weights,
                                                  best_error);
        if (sum < best_error) {
            best_error = sum;
            best = c;
        }
        if (c == 34 && best != 34)
            break;
        if (r == 13)
            reference = best;
    }
    return best;
}

void bc7_pack_block(uint8_t* out, const Bc7BlockRecord& record)
{
    const uint32_t mode = record.mode & 7;
    const Bc7ModeInfo& info = kBc7Modes[mode];
    Bc7BlockRecord rec = record;
    const uint32_t subsets = info.subsets;
    const uint32_t partition = info.partition_bits ? rec.partition & ((1u << info.partition_bits) - 1) : 0;
    const bool rotated = info.index_bits2 != 0;

    // Widths of the colour and alpha index arrays (modes 4 and 5 have two).
    uint32_t colour_width = info.index_bits, alpha_width = info.index_bits2;
    if (rotated && mode == 4 && rec.m_index_selector) {
        colour_width = info.index_bits2;
        alpha_width = info.index_bits;
    }

    // Anchor rule: the top bit of every anchor index must be clear.
    for (uint32_t s = 0; s < subsets; ++s) {
        const uint32_t anchor = bc7_anchor_of(subsets, partition, s);
        if (!(rec.colour_indices[anchor] >> (colour_width - 1)))
            continue;
        const int components = rotated ? 3 : 4;
        for (int c = 0; c < components; ++c) {
            const uint8_t t = rec.low_endpoints[s][c];
            rec.low_endpoints[s][c] = rec.high_endpoints[s][c];
            rec.high_endpoints[s][c] = t;
        }
        if (!info.shared_pbits) {
            const uint32_t t = rec.pbits[s][0];
            rec.pbits[s][0] = rec.pbits[s][1];
            rec.pbits[s][1] = t;
        }
        const uint32_t top = (1u << colour_width) - 1;
        for (uint32_t i = 0; i < 16; ++i)
            if (bc7_subset_of(subsets, partition, i) == s)
                rec.colour_indices[i] = static_cast<uint8_t>(top - rec.colour_indices[i]);
    }
    if (rotated && (rec.alpha_indices[0] >> (alpha_width - 1))) {
        const uint8_t t = rec.low_endpoints[0][3];
        rec.low_endpoints[0][3] = rec.high_endpoints[0][3];
        rec.high_endpoints[0][3] = t;
        const uint32_t top = (1u << alpha_width) - 1;
        for (uint8_t& idx : rec.alpha_indices)
            idx = static_cast<uint8_t>(top - idx);
    }

    BitWriter bits(out);
    bits.write(1u << mode, mode + 1);
    bits.write(partition, info.partition_bits);
    bits.write(rec.m_rotation, info.rotation_bits);
    bits.write(rec.m_index_selector, info.selector_bits);
    for (int c = 0; c < 3; ++c)
        for (uint32_t s = 0; s < subsets; ++s) {
            bits.write(rec.low_endpoints[s][c], info.colour_bits);
            bits.write(rec.high_endpoints[s][c], info.colour_bits);
        }
    if (info.alpha_bits)
        for (uint32_t s = 0; s < subsets; ++s) {
            bits.write(rec.low_endpoints[s][3], info.alpha_bits);
            bits.write(rec.high_endpoints[s][3], info.alpha_bits);
        }
    if (info.endpoint_pbits)
        for (uint32_t s = 0; s < subsets; ++s) {
            bits.write(rec.pbits[s][0], 1);
            bits.write(rec.pbits[s][1], 1);
        }
    else if (info.shared_pbits)
        for (uint32_t s = 0; s < subsets; ++s)
            bits.write(rec.pbits[s][0], 1);

    bool anchor[16] = {};
    for (uint32_t s = 0; s < subsets; ++s)
        anchor[bc7_anchor_of(subsets, partition, s)] = true;
    // The first array holds the indices of the first width: the colour
    // indices, except in mode 4 with index selector 1.
    const bool swap = rotated && colour_width != info.index_bits;
    const uint8_t* first = swap ? rec.alpha_indices : rec.colour_indices;
    for (uint32_t i = 0; i < 16; ++i)
        bits.write(first[i], anchor[i] ? info.index_bits - 1 : info.index_bits);
    if (rotated) {
        const uint8_t* second = swap ? rec.colour_indices : rec.alpha_indices;
        for (uint32_t i = 0; i < 16; ++i)
            bits.write(second[i], i == 0 ? info.index_bits2 - 1 : info.index_bits2);
    }
}

void bc7_encode_solid_block(uint8_t* out, const uint8_t* rgba)
{
    uint64_t e0[3], e1[3];
    bool two = false;
    for (int c = 0; c < 3; ++c) {
        const uint32_t v = rgba[c];
        if (((v & 1) == 0 && v < 128) || ((v & 1) == 1 && v >= 128)) {
            e0[c] = e1[c] = v >> 1;
        } else if (v == 128) {
            e0[c] = 63;
            e1[c] = 66;
            two = true;
        } else {
            e0[c] = (v - 1) >> 1;
            e1[c] = (v + 1) >> 1;
            two = true;
        }
    }
    if (!two)
        e1[0] = e1[1] = e1[2] = 0;
    const uint64_t low = 0x20 | e0[0] << 8 | e1[0] << 15 | e0[1] << 22 | e1[1] << 29 | e0[2] << 36 | e1[2] << 43 |
                         static_cast<uint64_t>(rgba[3]) << 50;
    const uint64_t high = two ? 0xAAAAAAACull : 0;
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(low >> (8 * i));
        out[8 + i] = static_cast<uint8_t>(high >> (8 * i));
    }
}

void bc7_encode_block(uint8_t* out, const uint8_t* pixels, const Bc7BlockParams& params)
{
    bool alpha = false;
    for (int k = 0; k < 16 && !alpha; ++k)
        alpha = pixels[4 * k + 3] != 255;
    if (alpha)
        bc7_encode_alpha(out, pixels, params);
    else
        bc7_encode_opaque(out, pixels, params);
}

void bc7_encode_pixels(uint8_t* out, const uint8_t* pixels, const Bc7BlockParams& params)
{
    bool single = true;
    for (int k = 1; k < 16 && single; ++k)
        single = std::memcmp(pixels + 4 * k, pixels, 4) == 0;
    if (single)
        bc7_encode_solid_block(out, pixels);
    else
        bc7_encode_block(out, pixels, params);
}

void bc7_block_routine(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                       const int64_t* line_sizes, uint32_t refinement_level, uint32_t partition_limit)
{
    uint8_t pixels[64];
    slots->bc7_load_block(pixels, planes[0], planes[1], planes[2], planes[3], line_sizes[0], line_sizes[1],
                          line_sizes[2], line_sizes[3]);
    bc7_encode_pixels(out, pixels, bc7_block_params(refinement_level, partition_limit));
}

void bc7_block_routine_q1(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                          const int64_t* line_sizes)
{
    bc7_block_routine(slots, out, planes, line_sizes, 0, 4);
}

void bc7_block_routine_q2(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                          const int64_t* line_sizes)
{
    bc7_block_routine(slots, out, planes, line_sizes, 1, 16);
}

void bc7_block_routine_q3(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                          const int64_t* line_sizes)
{
    bc7_block_routine(slots, out, planes, line_sizes, 4, 64);
}
