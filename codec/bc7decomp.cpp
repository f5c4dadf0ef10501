#include "codec/bc7decomp.h"

#include <cstring>

#include "codec/bc7_tables.h"

namespace {

// Reads the 128-bit block as a little-endian bit string, lowest bit first.
class BitReader {
public:
    explicit BitReader(const uint8_t* block)
    {
        std::memcpy(&low_, block, 8);
        std::memcpy(&high_, block + 8, 8);
    }

    uint32_t read(uint32_t count)
    {
        if (count == 0)
            return 0;
        uint64_t value;
        if (position_ >= 64) {
            value = high_ >> (position_ - 64);
        } else {
            value = low_ >> position_;
            if (position_ + count > 64)
                value |= high_ << (64 - position_);
        }
        position_ += count;
        return static_cast<uint32_t>(value & ((uint64_t{1} << count) - 1));
    }

private:
    uint64_t low_ = 0;
    uint64_t high_ = 0;
    uint32_t position_ = 0;
};

// Everything a block holds once its fields are read and its endpoints widened.
struct DecodedFields {
    uint32_t partition = 0;
    uint32_t rotation = 0;
    uint32_t selector = 0;
    uint8_t endpoints[3][2][4] = {}; // subset, endpoint, R G B A (8-bit)
    uint8_t indices[16] = {};
    uint8_t indices2[16] = {};
};

// Reads every field of a block of `mode` and widens its endpoints.
void read_fields(uint32_t mode, const uint8_t* block, DecodedFields& f)
{
    const Bc7ModeInfo& info = kBc7Modes[mode];
    BitReader bits(block);
    bits.read(mode + 1);
    f.partition = bits.read(info.partition_bits);
    f.rotation = bits.read(info.rotation_bits);
    f.selector = bits.read(info.selector_bits);

    const uint32_t subsets = info.subsets;
    uint32_t raw[3][2][4] = {};
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t s = 0; s < subsets; ++s)
            for (uint32_t e = 0; e < 2; ++e)
                raw[s][e][c] = bits.read(info.colour_bits);
    if (info.alpha_bits)
        for (uint32_t s = 0; s < subsets; ++s)
            for (uint32_t e = 0; e < 2; ++e)
                raw[s][e][3] = bits.read(info.alpha_bits);

    uint32_t pbit[3][2] = {};
    if (info.endpoint_pbits) {
        for (uint32_t s = 0; s < subsets; ++s)
            for (uint32_t e = 0; e < 2; ++e)
                pbit[s][e] = bits.read(1);
    } else if (info.shared_pbits) {
        for (uint32_t s = 0; s < subsets; ++s)
            pbit[s][0] = pbit[s][1] = bits.read(1);
    }
    const bool has_pbits = info.endpoint_pbits || info.shared_pbits;

    for (uint32_t s = 0; s < subsets; ++s)
        for (uint32_t e = 0; e < 2; ++e) {
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t v = has_pbits ? (raw[s][e][c] << 1) | pbit[s][e] : raw[s][e][c];
                f.endpoints[s][e][c] = static_cast<uint8_t>(bc7_widen(v, info.colour_bits + (has_pbits ? 1u : 0u)));
            }
            if (info.alpha_bits) {
                const uint32_t v = has_pbits ? (raw[s][e][3] << 1) | pbit[s][e] : raw[s][e][3];
                f.endpoints[s][e][3] = static_cast<uint8_t>(bc7_widen(v, info.alpha_bits + (has_pbits ? 1u : 0u)));
            } else {
                f.endpoints[s][e][3] = 255;
            }
        }

    // Anchor pixels store one bit less.
    bool anchor[16] = {};
    for (uint32_t s = 0; s < subsets; ++s)
        anchor[bc7_anchor_of(subsets, f.partition, s)] = true;
    for (uint32_t i = 0; i < 16; ++i)
        f.indices[i] = static_cast<uint8_t>(bits.read(anchor[i] ? info.index_bits - 1u : info.index_bits));
    if (info.index_bits2)
        for (uint32_t i = 0; i < 16; ++i)
            f.indices2[i] = static_cast<uint8_t>(bits.read(i == 0 ? info.index_bits2 - 1u : info.index_bits2));
}

inline uint8_t interpolate(uint32_t e0, uint32_t e1, uint32_t weight)
{
    return static_cast<uint8_t>((e0 * (64 - weight) + e1 * weight + 32) >> 6);
}

// Modes with one index array: every component from the subset's palette.
void write_partitioned(uint32_t mode, const DecodedFields& f, uint8_t* out)
{
    const Bc7ModeInfo& info = kBc7Modes[mode];
    const uint32_t* weights = bc7_weights_for_bits(info.index_bits);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t s = bc7_subset_of(info.subsets, f.partition, i);
        const uint32_t w = weights[f.indices[i]];
        for (uint32_t c = 0; c < 4; ++c)
            out[4 * i + c] = interpolate(f.endpoints[s][0][c], f.endpoints[s][1][c], w);
    }
}

bool bc7_decode_three_subset(uint32_t mode, const uint8_t* block, uint8_t* out)
{
    DecodedFields f;
    read_fields(mode, block, f);
    write_partitioned(mode, f, out);
    return true;
}

bool bc7_decode_two_subset(uint32_t mode, const uint8_t* block, uint8_t* out)
{
    DecodedFields f;
    read_fields(mode, block, f);
    write_partitioned(mode, f, out);
    return true;
}

bool bc7_decode_mode6(uint32_t mode, const uint8_t* block, uint8_t* out)
{
    DecodedFields f;
    read_fields(mode, block, f);
    write_partitioned(mode, f, out);
    return true;
}

// Modes 4 and 5: separate colour and alpha indices, then the rotation.
bool bc7_decode_rotated(uint32_t mode, const uint8_t* block, uint8_t* out)
{
    const Bc7ModeInfo& info = kBc7Modes[mode];
    DecodedFields f;
    read_fields(mode, block, f);
    const bool swap = f.selector != 0;
    const uint8_t* colour_indices = swap ? f.indices2 : f.indices;
    const uint8_t* alpha_indices = swap ? f.indices : f.indices2;
    const uint32_t* colour_weights = bc7_weights_for_bits(swap ? info.index_bits2 : info.index_bits);
    const uint32_t* alpha_weights = bc7_weights_for_bits(swap ? info.index_bits : info.index_bits2);
    for (uint32_t i = 0; i < 16; ++i) {
        uint8_t* px = out + 4 * i;
        const uint32_t wc = colour_weights[colour_indices[i]];
        for (uint32_t c = 0; c < 3; ++c)
            px[c] = interpolate(f.endpoints[0][0][c], f.endpoints[0][1][c], wc);
        px[3] = interpolate(f.endpoints[0][0][3], f.endpoints[0][1][3], alpha_weights[alpha_indices[i]]);
        if (f.rotation != 0) {
            const uint8_t t = px[3];
            px[3] = px[f.rotation - 1];
            px[f.rotation - 1] = t;
        }
    }
    return true;
}

} // namespace

bool bc7_decode_block(const uint8_t* block, uint8_t* out)
{
    const uint8_t first = block[0];
    if (first == 0) {
        std::memset(out, 0, 64);
        return false;
    }
    uint32_t mode = 0;
    while (!(first & (1u << mode)))
        ++mode;
    switch (mode) {
    case 0:
    case 2:
        return bc7_decode_three_subset(mode, block, out);
    case 1:
    case 3:
    case 7:
        return bc7_decode_two_subset(mode, block, out);
    case 4:
    case 5:
        return bc7_decode_rotated(mode, block, out);
    default:
        return bc7_decode_mode6(mode, block, out);
    }
}

int bc7_decode_block_rows_checked(uint8_t* out, int64_t line_size, const uint8_t* block, bool* reserved)
{
    uint8_t pixels[64];
    if (!bc7_decode_block(block, pixels) && reserved)
        *reserved = true;
    for (int r = 0; r < 4; ++r)
        std::memcpy(out + r * line_size, pixels + 16 * r, 16);
    return 16;
}

int bc7_decode_block_rows(uint8_t* out, int64_t line_size, const uint8_t* block)
{
    return bc7_decode_block_rows_checked(out, line_size, block, nullptr);
}
