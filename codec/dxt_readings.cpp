// The readings of DXT colour halves and of scaled YCoCg blocks, each in
// exact integer arithmetic so that every build rounds them alike.

#include "codec/dxt_readings.h"

#include "codec/dxtdec.h"

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// n / d rounded to the nearest level, halves up, limited to 0..255 (d > 0).
uint8_t level_of(int64_t n, int64_t d)
{
    if (n <= 0)
        return 0;
    if (n >= 255 * d)
        return 255;
    return static_cast<uint8_t>((2 * n + d) / (2 * d));
}

// The three channels' codes of a 5:6:5 colour.
void codes_of(uint16_t c, int* codes)
{
    codes[0] = c >> 11;
    codes[1] = (c >> 5) & 63;
    codes[2] = c & 31;
}

constexpr int kBits[3] = {5, 6, 5};

// Y of the 16 pixels of an alpha half, times 35 (the exact thirds of sevenths
// and fifths are whole numbers of 35ths).
void luma_35ths(const uint8_t* block, int* y35)
{
    const int a0 = block[0], a1 = block[1];
    int pal[8];
    pal[0] = 35 * a0;
    pal[1] = 35 * a1;
    if (a0 > a1) {
        for (int m = 2; m < 8; ++m)
            pal[m] = 5 * ((8 - m) * a0 + (m - 1) * a1);
    } else {
        for (int m = 2; m < 6; ++m)
            pal[m] = 7 * ((6 - m) * a0 + (m - 1) * a1);
        pal[6] = 0;
        pal[7] = 35 * 255;
    }
    for (int half = 0; half < 2; ++half) {
        const uint32_t bits = uint32_t{block[2 + 3 * half]} | (uint32_t{block[3 + 3 * half]} << 8) |
                              (uint32_t{block[4 + 3 * half]} << 16);
        for (int i = 0; i < 8; ++i)
            y35[8 * half + i] = pal[(bits >> (3 * i)) & 7];
    }
}

// The red, green and blue of a block the texture decoder wrote as RGBA.
void rgb_of(const uint8_t* rgba, uint8_t* rgb)
{
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = rgba[4 * i + c];
}

} // namespace

int dxt_entry_level(DxtReading reading, int c0, int c1, int bits, int entry)
{
    if (reading == DxtReading::Exact) {
        const int max = (1 << bits) - 1;
        return level_of(255 * dxt_entry_thirds(c0, c1, entry), 3 * max);
    }
    if (reading == DxtReading::Replicated) {
        const int a = dxt_widen_replicated(c0, bits), b = dxt_widen_replicated(c1, bits);
        switch (entry) {
        case 0: return a;
        case 1: return b;
        case 2: return (43 * a + 21 * b + 32) >> 6;
        default: return (21 * a + 43 * b + 32) >> 6;
        }
    }
    const int a = dxt_widen_truncated(c0, bits), b = dxt_widen_truncated(c1, bits);
    switch (entry) {
    case 0: return a;
    case 1: return b;
    case 2: return (2 * a + b) / 3;
    default: return (a + 2 * b) / 3;
    }
}

void ycocg_read_block(DxtReading reading, const uint8_t* block, uint8_t* rgb)
{
    if (reading == DxtReading::Truncated) {
        uint8_t rgba[16 * 4];
        ycocg_decode_block_int(rgba, 16, block);
        rgb_of(rgba, rgb);
        return;
    }
    int y35[16];
    luma_35ths(block, y35);
    int k0[3], k1[3];
    codes_of(le16(block + 8), k0);
    codes_of(le16(block + 10), k1);
    const uint32_t word = le32(block + 12);
    if (reading == DxtReading::Exact) {
        // Per entry: Co = 255 n / 93 and Cg = 255 n / 189 over the common
        // 5859ths, the scale (the thirds-weighted code + 3) in thirds; a
        // channel is (Y35 * k + a) / d with d = 35 * 5859 * s3. Both are
        // exact integers below 2^53, so their quotient in doubles is the
        // exact one correctly rounded: a half level exactly (it is
        // representable), any other value within 1e-13 of the exact one,
        // which lies at least 1 / d > 4e-8 from a half level.
        int64_t k[4], a[4][3];
        double divisor[4];
        for (int e = 0; e < 4; ++e) {
            const int64_t co = 255 * 63 * dxt_entry_thirds(k0[0], k1[0], e) - 128 * 5859;
            const int64_t cg = 255 * 31 * dxt_entry_thirds(k0[1], k1[1], e) - 128 * 5859;
            const int64_t s3 = dxt_entry_thirds(k0[2], k1[2], e) + 3;
            k[e] = 5859 * s3;
            a[e][0] = 105 * (co - cg);
            a[e][1] = 105 * cg;
            a[e][2] = -105 * (co + cg);
            divisor[e] = static_cast<double>(35 * 5859 * s3);
        }
        for (int i = 0; i < 16; ++i) {
            const int e = static_cast<int>((word >> (2 * i)) & 3);
            const int64_t y = y35[i] * k[e];
            for (int c = 0; c < 3; ++c) {
                const double v = static_cast<double>(y + a[e][c]) / divisor[e];
                rgb[3 * i + c] = v <= 0.0 ? 0 : v >= 255.0 ? 255 : static_cast<uint8_t>(v + 0.5);
            }
        }
        return;
    }
    // The replicated reading: the published scale blue / 8 + 1 on the
    // sampled level, the code plus one for the codes the encoder writes (0,
    // 1 and 3 in both endpoints), as the preview's shader takes it.
    for (int i = 0; i < 16; ++i) {
        const int e = static_cast<int>((word >> (2 * i)) & 3);
        uint8_t* out = rgb + 3 * i;
        const int co = dxt_entry_level(reading, k0[0], k1[0], 5, e) - 128;
        const int cg = dxt_entry_level(reading, k0[1], k1[1], 6, e) - 128;
        const int64_t s8 = dxt_entry_level(reading, k0[2], k1[2], 5, e) + 8;
        const int64_t y = int64_t{y35[i]} * s8;
        const int64_t d = 35 * s8;
        out[0] = level_of(y + 280 * (co - cg), d);
        out[1] = level_of(y + 280 * cg, d);
        out[2] = level_of(y - 280 * (co + cg), d);
    }
}

void dxt1_read_block(DxtReading reading, const uint8_t* block, uint8_t* rgb)
{
    if (reading == DxtReading::Truncated) {
        uint8_t rgba[16 * 4];
        dxt1_decode_block(rgba, 16, block);
        rgb_of(rgba, rgb);
        return;
    }
    const uint16_t c0 = le16(block), c1 = le16(block + 2);
    int k0[3], k1[3];
    codes_of(c0, k0);
    codes_of(c1, k1);
    uint8_t pal[4][3];
    for (int c = 0; c < 3; ++c) {
        const int bits = kBits[c];
        if (c0 > c1) {
            for (int e = 0; e < 4; ++e)
                pal[e][c] = static_cast<uint8_t>(dxt_entry_level(reading, k0[c], k1[c], bits, e));
            continue;
        }
        pal[0][c] = static_cast<uint8_t>(dxt_entry_level(reading, k0[c], k1[c], bits, 0));
        pal[1][c] = static_cast<uint8_t>(dxt_entry_level(reading, k0[c], k1[c], bits, 1));
        if (reading == DxtReading::Exact)
            pal[2][c] = level_of(255 * (k0[c] + k1[c]), 2 * ((1 << bits) - 1));
        else
            pal[2][c] = static_cast<uint8_t>((pal[0][c] + pal[1][c] + 1) >> 1);
        pal[3][c] = 0;
    }
    const uint32_t word = le32(block + 4);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = pal[(word >> (2 * i)) & 3][c];
}
