// Scaled YCoCg-DXT5 encoder: readers, Y and chroma halves, the chroma
// endpoint search and the codec set-up, checked against known blocks, an
// exhaustive search and the picture quality after decoding.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "codec/dxtdec.h"
#include "codec/dxtenc.h"
#include "codec/dxtenc_internal.h"
#include "codec/ycocg.h"

namespace {

using Block16 = std::array<uint8_t, 16>;

// An RGBA8 picture, row-major, 4 bytes per pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    uint8_t* px(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* px(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

Picture block_picture(const std::array<std::array<uint8_t, 3>, 16>& rgb)
{
    Picture p{4, 4, std::vector<uint8_t>(64)};
    for (int i = 0; i < 16; ++i) {
        std::memcpy(p.px(i % 4, i / 4), rgb[i].data(), 3);
        p.px(i % 4, i / 4)[3] = static_cast<uint8_t>(37 * i); // never read by the YCoCg texture
    }
    return p;
}

Picture uniform_block(uint8_t r, uint8_t g, uint8_t b)
{
    std::array<std::array<uint8_t, 3>, 16> rgb;
    rgb.fill({r, g, b});
    return block_picture(rgb);
}

Picture random_picture(int width, int height, uint32_t seed)
{
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    std::mt19937 rng(seed);
    for (auto& v : p.rgba)
        v = static_cast<uint8_t>(rng());
    return p;
}

// Smooth shading, a few soft objects, a hard edge and sensor-like noise: the
// kind of content whose blocks are mostly gentle gradients.
Picture photo_like_picture(int width, int height)
{
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    std::mt19937 rng(1234);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / width, v = static_cast<float>(y) / height;
            float r = 60 + 120 * u + 40 * std::sin(6.0f * v);
            float g = 90 + 80 * v + 30 * std::cos(5.0f * u + 2.0f * v);
            float b = 140 - 70 * u * v + 25 * std::sin(9.0f * (u + v));
            const float d1 = (u - 0.3f) * (u - 0.3f) + (v - 0.6f) * (v - 0.6f);
            const float blob = std::exp(-d1 * 40.0f);
            r += 90 * blob;
            g -= 40 * blob;
            b -= 60 * blob;
            if (u > 0.7f && v < 0.4f) { // a bright object with a hard outline
                r = 0.8f * r + 50;
                g = 0.8f * g + 45;
                b = 0.5f * b;
            }
            const float n = noise(rng);
            const float rgb[3] = {r + n, g + n + noise(rng) * 0.5f, b + n};
            for (int c = 0; c < 3; ++c)
                p.px(x, y)[c] = static_cast<uint8_t>(std::lround(std::fmin(255.0f, std::fmax(0.0f, rgb[c]))));
            p.px(x, y)[3] = static_cast<uint8_t>(x ^ y);
        }
    }
    return p;
}

// A picture stored in one of the sixteen input formats.
struct Frame {
    std::vector<uint8_t> storage[4];
    const uint8_t* planes[4] = {};
    int64_t line_sizes[4] = {};
};

void put16(uint8_t* p, uint32_t v)
{
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

void putf(uint8_t* p, float v)
{
    std::memcpy(p, &v, 4);
}

uint32_t wide(uint8_t v)
{
    return v * 257u;
}

// `extra` bytes of padding at the end of every row.
Frame make_frame(const Picture& pic, DxtEncPixelFormat format, int extra = 0)
{
    static const int kPixelBytes[16] = {4, 4, 4, 4, 8, 8, 8, 16, 3, 3, 1, 1, 2, 2, 2, 2};
    const int planes = format == 10 || format == 14 ? 4 : format >= 11 ? 3 : 1;
    Frame f;
    const int64_t line = static_cast<int64_t>(pic.width) * kPixelBytes[format] + extra;
    for (int k = 0; k < planes; ++k) {
        f.storage[k].assign(static_cast<size_t>(line) * pic.height, 0);
        f.planes[k] = f.storage[k].data();
        f.line_sizes[k] = line;
    }
    for (int y = 0; y < pic.height; ++y) {
        const int row = format == 2 ? pic.height - 1 - y : y;
        for (int x = 0; x < pic.width; ++x) {
            const uint8_t* s = pic.px(x, y);
            const uint8_t r = s[0], g = s[1], b = s[2], a = s[3];
            uint8_t* p[4];
            for (int k = 0; k < planes; ++k)
                p[k] = f.storage[k].data() + row * line + static_cast<int64_t>(x) * kPixelBytes[format];
            switch (format) {
            case 0: p[0][0] = a, p[0][1] = r, p[0][2] = g, p[0][3] = b; break;
            case 1:
            case 2: p[0][0] = b, p[0][1] = g, p[0][2] = r, p[0][3] = a; break;
            case 3: p[0][0] = r, p[0][1] = g, p[0][2] = b, p[0][3] = a; break;
            case 4: put16(p[0], wide(a)), put16(p[0] + 2, wide(r)), put16(p[0] + 4, wide(g)), put16(p[0] + 6, wide(b)); break;
            case 5: {
                auto half = [](uint8_t v) { return static_cast<uint32_t>(std::lround(v * 32768.0 / 255.0)); };
                put16(p[0], half(a)), put16(p[0] + 2, half(r)), put16(p[0] + 4, half(g)), put16(p[0] + 6, half(b));
                break;
            }
            case 6: put16(p[0], wide(r)), put16(p[0] + 2, wide(g)), put16(p[0] + 4, wide(b)), put16(p[0] + 6, wide(a)); break;
            case 7:
                putf(p[0], a / 255.0f), putf(p[0] + 4, r / 255.0f), putf(p[0] + 8, g / 255.0f), putf(p[0] + 12, b / 255.0f);
                break;
            case 8: p[0][0] = r, p[0][1] = g, p[0][2] = b; break;
            case 9: p[0][0] = b, p[0][1] = g, p[0][2] = r; break;
            case 10: p[3][0] = a; [[fallthrough]];
            case 11: p[0][0] = r, p[1][0] = g, p[2][0] = b; break;
            case 12: put16(p[0], r << 2), put16(p[1], g << 2), put16(p[2], b << 2); break;
            case 13: put16(p[0], r << 4), put16(p[1], g << 4), put16(p[2], b << 4); break;
            case 14: put16(p[3], wide(a)); [[fallthrough]];
            case 15: put16(p[0], wide(r)), put16(p[1], wide(g)), put16(p[2], wide(b)); break;
            default: ADD_FAILURE() << "format " << format;
            }
        }
    }
    return f;
}

// Context with only the YCoCg part of the set-up done.
DxtEncContext ycocg_context(int quality, DxtEncPixelFormat format)
{
    DxtEncContext ctx{};
    ctx.codec = kDxtEncYcocg;
    ctx.quality = static_cast<DxtEncQuality>(quality);
    ctx.pixel_format = format;
    EXPECT_EQ(dxtenc_setup_ycocg(&ctx), 0);
    return ctx;
}

Block16 encode_block(const Picture& pic, int quality, DxtEncPixelFormat format = 3)
{
    const Frame f = make_frame(pic, format);
    const DxtEncContext ctx = ycocg_context(quality, format);
    Block16 out;
    out.fill(0xCD);
    ctx.block_routine(&ctx.slots, out.data(), f.planes, f.line_sizes);
    return out;
}

// Reads the top 4x4 block of a frame. Bottom-up rows (format 2) are walked
// from the top row with a negative line size, as the frame encoder does.
YcocgBlock read_record(const Frame& f, DxtEncPixelFormat format, uint64_t* black, int height = 4)
{
    const uint8_t* planes[4] = {f.planes[0], f.planes[1], f.planes[2], f.planes[3]};
    int64_t line_sizes[4] = {f.line_sizes[0], f.line_sizes[1], f.line_sizes[2], f.line_sizes[3]};
    if (format == 2) {
        planes[0] += (height - 1) * line_sizes[0];
        line_sizes[0] = -line_sizes[0];
    }
    YcocgBlock rec;
    to_ycocg_template(&rec, planes, line_sizes, black, format);
    return rec;
}

std::string hex(const uint8_t* p, int n)
{
    std::string s;
    char buf[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X ", p[i]);
        s += buf;
    }
    return s;
}

// Decodes a whole YCoCg texture with the texture decoder (the exact reading).
std::vector<uint8_t> decode_ycocg(const std::vector<uint8_t>& texture, int width, int height)
{
    const int bw = (width + 3) / 4, bh = (height + 3) / 4;
    std::vector<uint8_t> out(static_cast<size_t>(bw) * 4 * bh * 4 * 4);
    const int64_t line = bw * 16;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx)
            ycocg_decode_block(out.data() + by * 4 * line + bx * 16, line,
                               texture.data() + (static_cast<size_t>(by) * bw + bx) * 16);
    return out;
}

double psnr_rgb(const Picture& pic, const std::vector<uint8_t>& decoded)
{
    const int64_t line = (pic.width + 3) / 4 * 16;
    double sse = 0;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = static_cast<double>(pic.px(x, y)[c]) - decoded[y * line + 4 * x + c];
                sse += d * d;
            }
    const double mse = sse / (3.0 * pic.width * pic.height);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Encodes a whole picture block by block with the YCoCg set-up alone (the
// picture size is a multiple of 4).
std::vector<uint8_t> encode_picture(const Picture& pic, int quality, DxtEncPixelFormat format = 3)
{
    const Frame f = make_frame(pic, format);
    const DxtEncContext ctx = ycocg_context(quality, format);
    const int bw = pic.width / 4, bh = pic.height / 4;
    std::vector<uint8_t> out(static_cast<size_t>(bw) * bh * 16);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const uint8_t* planes[4];
            for (int k = 0; k < 4; ++k)
                planes[k] = f.planes[k] ? f.planes[k] + by * 4 * f.line_sizes[k] + bx * (f.line_sizes[k] / pic.width) * 4
                                        : nullptr;
            ctx.block_routine(&ctx.slots, out.data() + (static_cast<size_t>(by) * bw + bx) * 16, planes, f.line_sizes);
        }
    return out;
}

uint16_t word16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t word32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

// ---------------------------------------------------------------------------
// Known blocks

struct KnownBlockCase {
    const char* name;
    Picture pic;
    int quality;
    int first, count; // bytes compared
    std::vector<uint8_t> expected;
};

Picture y_range_picture()
{
    std::array<std::array<uint8_t, 3>, 16> rgb;
    for (int i = 0; i < 16; ++i)
        rgb[i] = i < 8 ? std::array<uint8_t, 3>{9, 10, 9} : std::array<uint8_t, 3>{79, 80, 79};
    return block_picture(rgb);
}

// Rows 0-1 grey 100, rows 2-3 orange (255, 128, 0): Y 100 .. 127.75, Co
// 128 .. 255.5, Cg 128 .. 128.25 (in levels of 1/255). Quality 1: the plain
// Y range fits the two values closer than the inset one, bytes 128 and 100.
// Chroma at scale 1 (Co reaches 127.5 from neutral): the plain box (Co codes
// 16 and 31, Cg codes 32 and 32) fits closer than the inset one; grey takes
// colour 1, orange colour 0.
Picture two_colour_picture()
{
    std::array<std::array<uint8_t, 3>, 16> rgb;
    for (int i = 0; i < 16; ++i)
        rgb[i] = i < 8 ? std::array<uint8_t, 3>{100, 100, 100} : std::array<uint8_t, 3>{255, 128, 0};
    return block_picture(rgb);
}

TEST(YcocgBlocks, KnownBytes)
{
    const std::vector<uint8_t> black_q1 = {0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x84, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> black_best = {0, 0, 0, 0, 0, 0, 0, 0, 0x23, 0x08, 0xE3, 0xBD, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<KnownBlockCase> cases = {
        {"black q1", uniform_block(0, 0, 0), 1, 0, 16, black_q1},
        {"black q2", uniform_block(0, 0, 0), 2, 0, 16, black_best},
        {"black q3", uniform_block(0, 0, 0), 3, 0, 16, black_best},
        {"y range q1", y_range_picture(), 1, 0, 8, {0x50, 0x0A, 0x49, 0x92, 0x24, 0, 0, 0}},
        {"y range q2", y_range_picture(), 2, 0, 8, {0x50, 0x0A, 0x49, 0x92, 0x24, 0, 0, 0}},
        {"y range q3", y_range_picture(), 3, 0, 8, {0x50, 0x0A, 0x49, 0x92, 0x24, 0, 0, 0}},
        {"two colours q1", two_colour_picture(), 1, 0, 16,
         {0x80, 0x64, 0x49, 0x92, 0x24, 0, 0, 0, 0x00, 0xFC, 0x00, 0x84, 0x55, 0x55, 0, 0}},
        // Grey: Y itself; neutral chroma as entry 2 of Co codes 15 and 17 and
        // Cg codes 31 and 33 at scale 4, at every quality.
        {"grey 1 q1", uniform_block(1, 1, 1), 1, 0, 16, {1, 0, 0, 0, 0, 0, 0, 0, 0xE3, 0x7B, 0x23, 0x8C, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"grey 100 q1", uniform_block(100, 100, 100), 1, 0, 16,
         {100, 0, 0, 0, 0, 0, 0, 0, 0xE3, 0x7B, 0x23, 0x8C, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"grey 254 q1", uniform_block(254, 254, 254), 1, 0, 16,
         {254, 0, 0, 0, 0, 0, 0, 0, 0xE3, 0x7B, 0x23, 0x8C, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"grey 255 q1", uniform_block(255, 255, 255), 1, 0, 16,
         {255, 0, 0, 0, 0, 0, 0, 0, 0xE3, 0x7B, 0x23, 0x8C, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"grey 100 q2", uniform_block(100, 100, 100), 2, 0, 16,
         {100, 0, 0, 0, 0, 0, 0, 0, 0xE3, 0x7B, 0x23, 0x8C, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"grey 37 q3", uniform_block(37, 37, 37), 3, 0, 16,
         {37, 0, 0, 0, 0, 0, 0, 0, 0xE3, 0x7B, 0x23, 0x8C, 0xAA, 0xAA, 0xAA, 0xAA}},
    };
    // Blocks of one colour of 8-bit pixels (format 3) take the choice made
    // for every reading (codec/flat_blocks.h): for black and greys the same
    // Y, and neutral chroma as entry 2 of Co codes 8 and 31 and Cg codes 16
    // and 63 at scale 4 (within a quarter level under each reading). Deeper
    // samples (format 14) keep the bytes above.
    const uint8_t every_reading_chroma[8] = {0x03, 0x42, 0xE3, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    for (const auto& c : cases) {
        for (DxtEncPixelFormat format : {3, 14}) { // an 8-bit packed and a deep planar entry
            std::vector<uint8_t> expected = c.expected;
            const bool one_colour = std::string(c.name).rfind("black", 0) == 0 || std::string(c.name).rfind("grey", 0) == 0;
            if (format == 3 && one_colour)
                std::copy(std::begin(every_reading_chroma), std::end(every_reading_chroma), expected.begin() + 8);
            const Block16 out = encode_block(c.pic, c.quality, format);
            EXPECT_EQ(hex(out.data() + c.first, c.count), hex(expected.data(), c.count))
                << c.name << ", format " << format;
        }
    }
}

// Sharp edges between two saturated colours (2-pixel stripes, as a grid
// line over colour bars gives): at qualities 2 and 3 each pixel comes back
// within the steps of the 5- and 6-bit chroma codes of its colour. Where Co
// and Cg vary against each other (red against cyan) the chroma search walked
// Cg further inward instead of back to the colours (red against cyan came
// back 11 levels off at quality 3, more at quality 2).
TEST(YcocgBlocks, TwoSaturatedColoursComeBackClose)
{
    struct Case {
        const char* name;
        std::array<uint8_t, 3> a, b;
    };
    const Case cases[] = {
        {"red / cyan", {255, 0, 0}, {0, 255, 244}},  {"blue / yellow", {0, 0, 255}, {255, 255, 0}},
        {"red / green", {255, 0, 0}, {0, 255, 0}},   {"magenta / green", {255, 0, 255}, {0, 200, 0}},
        {"red / white", {255, 0, 0}, {255, 255, 255}}, {"blue / black", {0, 0, 255}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::array<std::array<uint8_t, 3>, 16> rgb;
        for (int i = 0; i < 16; ++i)
            rgb[i] = (i % 4) < 2 ? c.a : c.b;
        const Picture pic = block_picture(rgb);
        for (int quality = 2; quality <= 3; ++quality) {
            const Block16 out = encode_block(pic, quality);
            uint8_t back[64];
            ycocg_decode_block(back, 16, out.data());
            int worst = 0;
            for (int i = 0; i < 16; ++i)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(back[4 * i + k] - rgb[i][k]));
            EXPECT_LE(worst, 6) << c.name << ", quality " << quality;
        }
    }
}

// ---------------------------------------------------------------------------
// Readers

void expect_same_record(const YcocgBlock& got, const YcocgBlock& want, float tolerance)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(got.y[i], want.y[i], tolerance) << "pixel " << i;
        EXPECT_NEAR(got.chroma.co[i], want.chroma.co[i], tolerance) << "pixel " << i;
        EXPECT_NEAR(got.chroma.cg[i], want.chroma.cg[i], tolerance) << "pixel " << i;
    }
    EXPECT_NEAR(got.y_low, want.y_low, tolerance);
    EXPECT_NEAR(got.y_high, want.y_high, tolerance);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(got.chroma.cocg_low[k], want.chroma.cocg_low[k], tolerance);
        EXPECT_NEAR(got.chroma.cocg_high[k], want.chroma.cocg_high[k], tolerance);
    }
}

TEST(YcocgReaders, EveryFormatReadsTheSamePicture)
{
    Picture pic = random_picture(4, 4, 7);
    // Extremes and a black pixel, so that clamps and full scale are exercised.
    const uint8_t special[4][3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 255}};
    for (int i = 0; i < 4; ++i)
        std::memcpy(pic.px(i, 1), special[i], 3);
    uint64_t black = 9;
    const YcocgBlock want = read_record(make_frame(pic, 3), 3, &black);
    EXPECT_EQ(black, 0u);
    for (DxtEncPixelFormat format = 0; format < 16; ++format) {
        // Odd line sizes: 16-bit rows step by whole words, float rows by whole floats.
        for (int extra : {0, 4}) {
            Frame f = make_frame(pic, format, extra);
            if (extra && format >= 4 && format != 8 && format != 9 && format != 10 && format != 11)
                for (auto& s : f.line_sizes)
                    s += format == 7 ? 3 : 1;
            const YcocgBlock got = read_record(f, format, &black);
            SCOPED_TRACE("format " + std::to_string(format) + " extra " + std::to_string(extra));
            EXPECT_EQ(black, 0u);
            expect_same_record(got, want, format == 5 ? 0.6f / 255.0f : 0.0f);
        }
    }
}

// Byte samples convert through a table of quarter levels, deep samples through
// float arithmetic: both must give the same floats for every combination of
// levels (the green pattern brings the extremes of Y, Co and Cg).
TEST(YcocgReaders, ByteAndDeepPathsAgreeOnEveryLevel)
{
    for (int variant = 0; variant < 2; ++variant) {
        Picture pic{256, 256, std::vector<uint8_t>(256 * 256 * 4)};
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const int g = (x + 3 * y) & 255;
                uint8_t* p = pic.px(x, y);
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(variant ? 255 - g : g);
                p[2] = static_cast<uint8_t>(y);
            }
        const Frame bytes = make_frame(pic, 11), deep = make_frame(pic, 15);
        for (int by = 0; by < 64; ++by)
            for (int bx = 0; bx < 64; ++bx) {
                YcocgBlock a, b;
                uint64_t black_a, black_b;
                const uint8_t* pa[3];
                const uint8_t* pb[3];
                for (int k = 0; k < 3; ++k) {
                    pa[k] = bytes.planes[k] + by * 4 * bytes.line_sizes[k] + bx * 4;
                    pb[k] = deep.planes[k] + by * 4 * deep.line_sizes[k] + bx * 8;
                }
                to_ycocg_template(&a, pa, bytes.line_sizes, &black_a, 11);
                to_ycocg_template(&b, pb, deep.line_sizes, &black_b, 15);
                ASSERT_EQ(black_a, black_b);
                for (int i = 0; i < 16; ++i) {
                    ASSERT_EQ(a.y[i], b.y[i]) << bx << "," << by << " pixel " << i;
                    ASSERT_EQ(a.chroma.co[i], b.chroma.co[i]) << bx << "," << by << " pixel " << i;
                    ASSERT_EQ(a.chroma.cg[i], b.chroma.cg[i]) << bx << "," << by << " pixel " << i;
                }
            }
    }
}

TEST(YcocgReaders, FixedReadersMatchTheGenericOne)
{
    const Picture pic = random_picture(4, 4, 11);
    for (DxtEncPixelFormat format = 0; format < 16; ++format) {
        const Frame f = make_frame(pic, format);
        uint64_t black_a = 5, black_b = 5;
        const YcocgBlock a = read_record(f, format, &black_a);
        YcocgBlock b;
        if (format <= 9) {
            const uint8_t* base = f.planes[0];
            int64_t line = f.line_sizes[0];
            if (format == 2) { // bottom-up rows arrive as a negative line size
                base += 3 * line;
                line = -line;
            }
            ycocg_packed_reader(format)(&b, base, line, &black_b);
            EXPECT_EQ(ycocg_planar_reader(format), nullptr);
        } else {
            ycocg_planar_reader(format)(&b, f.planes[0], f.planes[1], f.planes[2], f.line_sizes[0], f.line_sizes[1],
                                        f.line_sizes[2], &black_b);
            EXPECT_EQ(ycocg_packed_reader(format), nullptr);
        }
        EXPECT_EQ(black_a, black_b) << format;
        SCOPED_TRACE("format " + std::to_string(format));
        expect_same_record(a, b, 0.0f);
    }
}

// Deep samples are full range: 65535 is exactly 255, not above it, and levels
// below full scale are not brightened.
TEST(YcocgReaders, DeepSamplesKeepTheirLevel)
{
    for (uint8_t v : {255, 254, 128, 1}) {
        const Picture pic = uniform_block(v, v, v);
        uint64_t black;
        const YcocgBlock want = read_record(make_frame(pic, 3), 3, &black);
        for (DxtEncPixelFormat format : {4, 6, 14, 15}) {
            const YcocgBlock got = read_record(make_frame(pic, format), format, &black);
            EXPECT_EQ(got.y[0], want.y[0]) << int(v) << " format " << format;
        }
        EXPECT_EQ(encode_block(pic, 1, 4)[0], encode_block(pic, 1, 3)[0]);
    }
    // 65025 (255 x 255) is a shade below white.
    Frame f = make_frame(uniform_block(0, 0, 0), 15);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i)
            put16(f.storage[k].data() + 2 * i, 65025);
    uint64_t black;
    EXPECT_LT(read_record(f, 15, &black).y[0] * 255.0f, 254.0f);
    // 32768 is full scale of format 5.
    EXPECT_EQ(read_record(make_frame(uniform_block(255, 255, 255), 5), 5, &black).y[0],
              read_record(make_frame(uniform_block(255, 255, 255), 3), 3, &black).y[0]);
}

TEST(YcocgReaders, FloatInputIsClampedAndNanIsZero)
{
    struct Case {
        float r, g, b;
        uint8_t as_r, as_g, as_b;
        bool black;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {-0.5f, -1.0f, -0.01f, 0, 0, 0, true},
        {nan, nan, nan, 0, 0, 0, true},
        {nan, 0.5f, 1.0f, 0, 0, 0, false}, // r as 0; g, b compared below
        {2.0f, 1.5f, 100.0f, 255, 255, 255, false},
        {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0.0f, 0, 255, 0, false},
    };
    for (const Case& c : cases) {
        Frame f = make_frame(uniform_block(0, 0, 0), 7);
        for (int i = 0; i < 16; ++i) {
            uint8_t* p = f.storage[0].data() + 16 * i;
            putf(p + 4, c.r), putf(p + 8, c.g), putf(p + 12, c.b);
        }
        uint64_t black = 7;
        const YcocgBlock got = read_record(f, 7, &black);
        EXPECT_EQ(black, c.black ? 1u : 0u) << c.r << " " << c.g << " " << c.b;
        Frame ref = make_frame(uniform_block(c.as_r, c.as_g, c.as_b), 7);
        if (!c.black && std::isnan(c.r)) // keep the finite components as given
            for (int i = 0; i < 16; ++i)
                putf(ref.storage[0].data() + 16 * i + 8, c.g), putf(ref.storage[0].data() + 16 * i + 12, c.b);
        const YcocgBlock want = read_record(ref, 7, &black);
        for (int i = 0; i < 16; ++i) {
            ASSERT_FALSE(std::isnan(got.y[i]) || std::isnan(got.chroma.co[i]) || std::isnan(got.chroma.cg[i]));
            EXPECT_EQ(got.y[i], want.y[i]);
            EXPECT_EQ(got.chroma.co[i], want.chroma.co[i]);
            EXPECT_EQ(got.chroma.cg[i], want.chroma.cg[i]);
        }
    }
    // A NaN block still encodes to the black block.
    Frame f = make_frame(uniform_block(0, 0, 0), 7);
    for (int i = 0; i < 16; ++i)
        for (int k = 1; k < 4; ++k)
            putf(f.storage[0].data() + 16 * i + 4 * k, nan);
    const DxtEncContext ctx = ycocg_context(2, 7);
    Block16 out;
    ctx.block_routine(&ctx.slots, out.data(), f.planes, f.line_sizes);
    EXPECT_EQ(out[8], 0x23);
}

TEST(YcocgReaders, OutOfRangeSamplesKeepTheLowByte)
{
    // RGB10 1024 >> 2 = 256, whose low byte is 0: a black pixel.
    Frame f = make_frame(uniform_block(0, 0, 0), 12);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i)
            put16(f.storage[k].data() + 2 * i, 1024);
    uint64_t black = 0;
    read_record(f, 12, &black);
    EXPECT_EQ(black, 1u);
}

TEST(YcocgReaders, UnknownFormatGivesAZeroBlack)
{
    const Frame f = make_frame(uniform_block(200, 10, 30), 3);
    testing::internal::CaptureStdout();
    uint64_t black = 0;
    const YcocgBlock rec = read_record(f, 16, &black);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(black, 1u);
    std::string want;
    for (int i = 0; i < 16; ++i)
        want += "Unsupported pix fmt ycocg : 16\n";
    EXPECT_EQ(printed, want);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rec.y[i] + rec.chroma.co[i] + rec.chroma.cg[i], 0.0f);
    EXPECT_EQ(rec.y_low + rec.y_high + rec.chroma.cocg_low[0] + rec.chroma.cocg_high[1], 0.0f);
}

// ---------------------------------------------------------------------------
// Chroma half

TEST(YcocgChroma, ScaleThresholdsTakeTheSmallerScale)
{
    const float t4 = 0.1254902f, t2 = 0.2509804f; // 32/255 and 64/255
    // Values v on either side of 128/255 whose distance d = |v - 128/255| is
    // the largest below `distance` (side -1), equal to it (side 0; not every
    // distance can be reached exactly) or the smallest above it (side 1).
    auto near_distance = [](float distance, int side) {
        std::vector<float> found;
        for (float sign : {1.0f, -1.0f}) {
            float v = kYcocgCentre + sign * distance;
            for (int k = 0; k < 8; ++k)
                v = std::nextafter(v, sign > 0 ? 1.0f : 0.0f);
            float pick = -1.0f;
            for (int k = 0; k < 16; ++k, v = std::nextafter(v, kYcocgCentre)) {
                const float d = std::fabs(v - kYcocgCentre);
                if ((side < 0 && d < distance) || (side == 0 && d == distance)) {
                    pick = v;
                    break;
                }
                if (side > 0 && d > distance)
                    pick = v; // keeps the last one above
            }
            if (pick >= 0.0f)
                found.push_back(pick);
        }
        if (side != 0) {
            EXPECT_EQ(found.size(), 2u) << distance;
        }
        return found;
    };
    struct Case {
        float distance;
        int side;
        int scale;
    };
    const Case cases[] = {{0.0f, 0, 4}, {t4, -1, 4}, {t4, 0, 2},  {t4, 1, 2},
                          {t2, -1, 2},  {t2, 0, 1},  {t2, 1, 1},  {0.49f, 0, 1}};
    for (const Case& c : cases) {
        for (float v : near_distance(c.distance, c.side)) {
            for (int slot = 0; slot < 4; ++slot) { // any of the four values decides
                float low[2] = {kYcocgCentre, kYcocgCentre}, high[2] = {kYcocgCentre, kYcocgCentre};
                (slot < 2 ? low : high)[slot % 2] = v;
                EXPECT_EQ(ycocg_choose_scale(low, high), c.scale) << v << " slot " << slot;
            }
        }
    }
}

// Red against cyan: Co rises while Cg falls, so colour 0 (the high end) holds
// the largest Co with the smallest Cg; the picture survives at every quality.
TEST(YcocgChroma, NegativeCovarianceUsesTheOtherDiagonal)
{
    std::array<std::array<uint8_t, 3>, 16> rgb;
    for (int i = 0; i < 16; ++i)
        rgb[i] = (i % 4) < 2 ? std::array<uint8_t, 3>{230, 30, 30} : std::array<uint8_t, 3>{30, 200, 210};
    const Picture pic = block_picture(rgb);
    for (int quality = 1; quality <= 3; ++quality) {
        const Block16 out = encode_block(pic, quality);
        const uint16_t c0 = word16(&out[8]), c1 = word16(&out[10]);
        EXPECT_GT(c0 >> 11, c1 >> 11) << "quality " << quality;
        EXPECT_LT((c0 >> 5) & 63, (c1 >> 5) & 63) << "quality " << quality;
        EXPECT_EQ(c0 & 31, c1 & 31);
        const std::vector<uint8_t> decoded = decode_ycocg(std::vector<uint8_t>(out.begin(), out.end()), 4, 4);
        EXPECT_GT(psnr_rgb(pic, decoded), 25.0) << "quality " << quality;
    }
}

// Uniform chroma with varying luma: one chroma index for all 16 pixels.
TEST(YcocgChroma, UniformChromaRepeatsOneIndex)
{
    std::array<std::array<uint8_t, 3>, 16> rgb;
    for (int i = 0; i < 16; ++i) {
        const uint8_t v = static_cast<uint8_t>(20 + 13 * i);
        rgb[i] = {static_cast<uint8_t>(v + 40), v, static_cast<uint8_t>(v + 10)};
    }
    const Picture pic = block_picture(rgb);
    for (int quality = 1; quality <= 3; ++quality) {
        const Block16 out = encode_block(pic, quality);
        const uint32_t word = word32(&out[12]);
        EXPECT_EQ(word, (word & 3) * 0x55555555u) << "quality " << quality;
        EXPECT_NE(out[0], out[1]);
        EXPECT_GT(psnr_rgb(pic, decode_ycocg(std::vector<uint8_t>(out.begin(), out.end()), 4, 4)), 30.0)
            << "quality " << quality;
    }
}

// ---------------------------------------------------------------------------
// Chroma endpoint search

struct Candidate {
    int co_lo, cg_lo, co_hi, cg_hi;
};

// Error of one candidate as the search defines it, with its 64 distances. A
// uniform chroma is measured at its single value (pixel 0).
float candidate_error(const YcocgChroma& c, const Candidate& e, int scale, bool flat, float* d)
{
    const float unscale = 1.0f / static_cast<float>(scale);
    auto dec_co = [&](int q) { return (q * 0.032258064f - kYcocgCentre) * unscale + kYcocgCentre; };
    auto dec_cg = [&](int q) { return (q * 0.015873017f - kYcocgCentre) * unscale + kYcocgCentre; };
    const float h[2] = {dec_co(e.co_hi), dec_cg(e.cg_hi)}, l[2] = {dec_co(e.co_lo), dec_cg(e.cg_lo)};
    const float p2[2] = {h[0] + (l[0] - h[0]) * 0.33333334f, h[1] + (l[1] - h[1]) * 0.33333334f};
    const float p3[2] = {h[0] + (l[0] - h[0]) * 0.6666667f, h[1] + (l[1] - h[1]) * 0.6666667f};
    const float* points[4] = {h, l, p2, p3};
    float error = 0.0f;
    for (int i = 0; i < 16; ++i) {
        float m = FLT_MAX;
        for (int k = 0; k < 4; ++k) {
            const float dcg = c.cg[i] - points[k][1], dco = c.co[i] - points[k][0];
            d[16 * k + i] = dcg * dcg + dco * dco;
            m = std::fmin(m, d[16 * k + i]);
        }
        if (flat && i == 0)
            error = m * m;
        else if (!flat)
            error += m * m;
    }
    return error;
}

// Bytes 8-15 from an exhaustive walk over every step combination in the
// search order (clamped repeats included: they never win a strict comparison).
std::array<uint8_t, 8> exhaustive_chroma(YcocgChroma c, int quality)
{
    const bool flat = c.cocg_low[0] == c.cocg_high[0] && c.cocg_low[1] == c.cocg_high[1];
    if (!flat)
        ycocg_choose_diagonal(&c);
    const int scale = ycocg_choose_scale(c.cocg_low, c.cocg_high);
    const float pairs[4] = {c.cocg_low[0], c.cocg_low[1], c.cocg_high[0], c.cocg_high[1]};
    CocgEndpoints start;
    if (flat && quality == 2)
        ycocg_cocg_start_flat_kernels[scale >> 1](pairs, &start);
    else
        ycocg_cocg_start_kernels[scale >> 1](pairs, &start);
    // A block of several values starts a code inside the inset box: Cg at
    // quality 2, both channels at quality 3, as far as the codes keep their
    // order.
    if (!flat) {
        auto inward = [](int32_t& lo, int32_t& hi) {
            const int32_t step = lo < hi ? 1 : -1;
            if (std::abs(hi - lo) >= 3) {
                lo += step;
                hi -= step;
            }
        };
        if (quality == 3)
            inward(start.co_lo, start.co_hi);
        inward(start.cg_lo, start.cg_hi);
    }
    float best_error = FLT_MAX, best_d[64] = {}, d[64] = {};
    Candidate best{};
    auto lower = [](int v, int s) { return std::max(v - s, 0); };
    // Cg of each pair moves away from the other pair's.
    const bool down = start.cg_lo > start.cg_hi;
    auto low_cg = [&](int v, int s) { return down ? std::min(v + s, 63) : lower(v, s); };
    auto high_cg = [&](int v, int s) { return down ? lower(v, s) : std::min(v + s, 63); };
    auto try_candidate = [&](const Candidate& e) {
        const float error = candidate_error(c, e, scale, flat, d);
        if (error < best_error) {
            best_error = error;
            best = e;
            std::memcpy(best_d, d, sizeof d);
        }
    };
    // Quality 2 lowers both low codes together, by 0..3 where the chroma
    // is not flat.
    const int low_steps = quality == 2 && !flat ? 4 : 6;
    for (int a = 0; a < low_steps; ++a)
        for (int b = 0; b < 6; ++b) {
            if (quality == 2 && b != a)
                continue;
            for (int cc = 0; cc < 6; ++cc) {
                if (quality == 2 && cc > 0)
                    continue;
                for (int k = 0; k < 6; ++k) {
                    const int co_hi = quality == 2 ? std::min(start.co_hi + k, 31) : std::min(start.co_hi + cc, 31);
                    try_candidate({lower(start.co_lo, a), low_cg(start.cg_lo, b), co_hi, high_cg(start.cg_hi, k)});
                }
            }
        }
    if (quality == 2 && !flat) {
        // Then the box itself, without the inset.
        auto code = [&](float v, int n) {
            const float x = std::clamp((v - kYcocgCentre) * static_cast<float>(scale) + kYcocgCentre, 0.0f, 1.0f) *
                            static_cast<float>(n);
            const int t = static_cast<int>(x);
            return t + (x - static_cast<float>(t) >= 0.5f ? 1 : 0);
        };
        try_candidate({code(pairs[0], 31), code(pairs[1], 63), code(pairs[2], 31), code(pairs[3], 63)});
    }
    std::array<uint8_t, 8> out;
    const uint32_t code = static_cast<uint32_t>(scale - 1);
    const uint32_t c0 = static_cast<uint32_t>(best.co_hi << 11 | best.cg_hi << 5) | code;
    const uint32_t c1 = static_cast<uint32_t>(best.co_lo << 11 | best.cg_lo << 5) | code;
    uint32_t word = 0;
    for (int i = 0; i < 16; ++i)
        word |= ycocg_cocg_index(best_d[i], best_d[16 + i], best_d[32 + i], best_d[48 + i]) << (2 * i);
    const uint32_t words[2] = {c0 | c1 << 16, word};
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<uint8_t>(words[k / 4] >> (8 * (k % 4)));
    return out;
}

// Random blocks from several kinds of content: noise, narrow chroma (large
// scales), chroma near the ends of the range (clamped codes), two colours and
// uniform chroma under varying luma.
Picture search_block(int n)
{
    std::mt19937 rng(static_cast<uint32_t>(1000 + n));
    Picture p = random_picture(4, 4, static_cast<uint32_t>(n));
    const int kind = n % 5;
    if (kind == 4) {
        const int r = static_cast<int>(rng() % 256), g = static_cast<int>(rng() % 256), b = static_cast<int>(rng() % 256);
        const int lo = -std::min({r, g, b}), hi = 255 - std::max({r, g, b});
        for (int i = 0; i < 16; ++i) {
            const int d = lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1));
            uint8_t* px = p.px(i % 4, i / 4);
            px[0] = static_cast<uint8_t>(r + d), px[1] = static_cast<uint8_t>(g + d), px[2] = static_cast<uint8_t>(b + d);
        }
        return p;
    }
    for (int i = 0; i < 16; ++i) {
        uint8_t* px = p.px(i % 4, i / 4);
        const int base = static_cast<int>(rng() % 200);
        if (kind == 1) { // near grey
            for (int c = 0; c < 3; ++c)
                px[c] = static_cast<uint8_t>(base + static_cast<int>(rng() % 20));
        } else if (kind == 2) { // saturated: red and blue extremes
            px[0] = static_cast<uint8_t>(255 - rng() % 10);
            px[1] = static_cast<uint8_t>(rng() % 60);
            px[2] = static_cast<uint8_t>(rng() % 10);
        } else if (kind == 3) { // two colours
            const bool first = (i & 5) != 0;
            px[0] = first ? 40 : 200;
            px[1] = first ? 180 : 90;
            px[2] = first ? 70 : 160;
        }
    }
    return p;
}

TEST(YcocgSearch, DriversFindTheFirstBestCandidate)
{
    for (int quality = 2; quality <= 3; ++quality) {
        const DxtEncContext ctx = ycocg_context(quality, 3);
        for (int n = 0; n < 60; ++n) {
            const Frame f = make_frame(search_block(n), 3);
            uint64_t black;
            YcocgBlock rec = read_record(f, 3, &black);
            const std::array<uint8_t, 8> want = exhaustive_chroma(rec.chroma, quality);
            uint8_t got[8];
            if (quality == 2)
                ycocg_encode_cocg_q2(&ctx.slots, got, &rec.chroma);
            else
                ycocg_encode_cocg_q3(&ctx.slots, got, &rec.chroma);
            EXPECT_EQ(hex(got, 8), hex(want.data(), 8)) << "quality " << quality << ", block " << n;
        }
    }
}

// The search starts from the inset box that quality 1 quantises first.
TEST(YcocgSearch, StartCodesAreTheQualityOneCodes)
{
    for (int n = 0; n < 24; ++n) {
        const Frame f = make_frame(search_block(n), 3);
        uint64_t black;
        YcocgBlock rec = read_record(f, 3, &black);
        YcocgChroma c = rec.chroma;
        ycocg_choose_diagonal(&c);
        const int scale = ycocg_choose_scale(c.cocg_low, c.cocg_high);
        const float pairs[4] = {c.cocg_low[0], c.cocg_low[1], c.cocg_high[0], c.cocg_high[1]};
        CocgEndpoints start;
        ycocg_cocg_start_kernels[scale >> 1](pairs, &start);
        const uint32_t colours = ycocg_steps::quantize_cocg_endpoints<ycocg_steps::YcocgPortableRounding>(&c, scale);
        const uint32_t c0 = colours & 0xFFFF, c1 = colours >> 16;
        EXPECT_EQ(static_cast<int>(c0 >> 11), start.co_hi) << n;
        EXPECT_EQ(static_cast<int>((c0 >> 5) & 63), start.cg_hi) << n;
        EXPECT_EQ(static_cast<int>(c1 >> 11), start.co_lo) << n;
        EXPECT_EQ(static_cast<int>((c1 >> 5) & 63), start.cg_lo) << n;
    }
}

// ---------------------------------------------------------------------------
// Against the format's reference reconstruction

// Decodes one block under the exact reading, in floating point and rounded
// once: endpoint codes as 255 x / 31 and 255 x / 63, palette entries and Y
// levels interpolated without rounding, then R = Y + Co - Cg,
// G = Y + Cg, B = Y - Co - Cg with Co and Cg taken about 128 / 255 and divided
// by the scale. Pixel i to rgb[i].
void reference_decode(const uint8_t* block, std::array<std::array<int, 3>, 16>& rgb)
{
    const int a0 = block[0], a1 = block[1];
    double y_levels[8] = {double(a0), double(a1)};
    for (int m = 2; m < 8; ++m)
        y_levels[m] = a0 > a1 ? ((8 - m) * a0 + (m - 1) * a1) / 7.0 : m < 6 ? ((6 - m) * a0 + (m - 1) * a1) / 5.0
                                                                             : (m == 6 ? 0.0 : 255.0);
    uint64_t y_bits = 0;
    for (int k = 0; k < 6; ++k)
        y_bits |= uint64_t{block[2 + k]} << (8 * k);
    const uint16_t c[2] = {word16(block + 8), word16(block + 10)};
    // Each entry one division of whole numbers: exact where it is whole.
    const int r5[2] = {c[0] >> 11, c[1] >> 11}, g6[2] = {(c[0] >> 5) & 63, (c[1] >> 5) & 63};
    const int weight[4] = {3, 0, 2, 1};
    double co[4], cg[4];
    for (int e = 0; e < 4; ++e) {
        co[e] = (weight[e] * r5[0] + (3 - weight[e]) * r5[1]) * 255.0 / 93.0;
        cg[e] = (weight[e] * g6[0] + (3 - weight[e]) * g6[1]) * 255.0 / 189.0;
    }
    const double scale = (c[0] & 31) + 1;
    const uint32_t word = word32(block + 12);
    for (int i = 0; i < 16; ++i) {
        const double y = y_levels[(y_bits >> (3 * i)) & 7];
        const int e = (word >> (2 * i)) & 3;
        const double dco = (co[e] - 128.0) / scale, dcg = (cg[e] - 128.0) / scale;
        const double v[3] = {y + dco - dcg, y + dcg, y - dco - dcg};
        for (int k = 0; k < 3; ++k)
            rgb[i][k] = static_cast<int>(std::lround(std::clamp(v[k], 0.0, 255.0)));
    }
}

// The largest difference of a channel between `pic` (one block) and its
// reference decoding.
int worst_level(const Picture& pic, const Block16& out)
{
    std::array<std::array<int, 3>, 16> back;
    reference_decode(out.data(), back);
    int worst = 0;
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(back[i][k] - pic.px(i % 4, i / 4)[k]));
    return worst;
}

// A block of one colour comes back within a level at every quality: grey sat
// half a level up (128 came back 130, 129, 128) and the chroma of a single
// colour was quantised as if it spanned a range (192, 48, 32 came back
// 187, 48, 33). The table holds those, greys, primaries, the corners of each
// chroma scale and a seeded spread of colours.
TEST(YcocgReference, OneColourComesBackWithinALevel)
{
    std::vector<std::array<uint8_t, 3>> colours = {
        {192, 48, 32},  {128, 128, 128}, {58, 110, 165},  {1, 1, 1},     {2, 3, 1},     {127, 127, 127},
        {254, 254, 254}, {255, 255, 255}, {255, 0, 0},     {0, 255, 0},   {0, 0, 255},   {255, 255, 0},
        {0, 255, 255},  {255, 0, 255},   {16, 235, 128},  {200, 190, 60}, {90, 100, 110}, {160, 128, 96},
        {96, 128, 160}, {191, 128, 64},  {64, 128, 192},  {129, 127, 128}, {40, 40, 41},  {250, 5, 128},
    };
    std::mt19937 rng(20261214);
    for (int k = 0; k < 200; ++k)
        colours.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
    for (const auto& c : colours) {
        const Picture pic = uniform_block(c[0], c[1], c[2]);
        for (int quality = 1; quality <= 3; ++quality)
            for (DxtEncPixelFormat format : {3, 14}) // a packed and a planar entry
                EXPECT_LE(worst_level(pic, encode_block(pic, quality, format)), 1)
                    << int(c[0]) << "," << int(c[1]) << "," << int(c[2]) << " quality " << quality << " format "
                    << format;
    }
}

// Uniform chroma under a varying Y (a grey ramp through colours): every
// quality puts all pixels on one palette entry of two colours with the same
// scale code, and the pixels come back close.
TEST(YcocgReference, UniformChromaTakesOneEntry)
{
    for (uint8_t r : {60, 128, 190}) {
        std::array<std::array<uint8_t, 3>, 16> rgb;
        for (int i = 0; i < 16; ++i) {
            const int up = 2 * i - 15; // Y varies, Co and Cg do not
            rgb[i] = {static_cast<uint8_t>(std::clamp(r + up, 0, 255)), static_cast<uint8_t>(128 + up),
                      static_cast<uint8_t>(std::clamp(255 - r + up, 0, 255))};
        }
        const Picture pic = block_picture(rgb);
        for (int quality = 1; quality <= 3; ++quality) {
            const Block16 out = encode_block(pic, quality);
            const uint32_t c0 = word16(&out[8]), c1 = word16(&out[10]);
            EXPECT_EQ(c1 & 31, c0 & 31) << int(r) << " quality " << quality;
            const uint32_t word = word32(&out[12]);
            EXPECT_EQ(word, (word & 3) * 0x55555555u) << int(r) << " quality " << quality;
            EXPECT_LE(worst_level(pic, out), 2) << int(r) << " quality " << quality;
        }
    }
}

// Anti-aliased shapes: soft-edged discs and thin lines in a few colours over
// a two-colour background, coverage computed at 4x4 subsamples.
Picture anti_aliased_picture(int width, int height)
{
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    const float ink[4][3] = {{20, 20, 20}, {200, 30, 40}, {30, 60, 220}, {250, 240, 80}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float rgb[3] = {x < width / 2 ? 245.0f : 60.0f, x < width / 2 ? 240.0f : 70.0f,
                            x < width / 2 ? 230.0f : 90.0f};
            for (int k = 0; k < 4; ++k) {
                int covered = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        const float u = x + (sx + 0.5f) / 4, v = y + (sy + 0.5f) / 4;
                        const float cx = 9.0f + 17.0f * k, cy = 7.0f + 11.0f * k;
                        const bool disc = (u - cx) * (u - cx) + (v - cy) * (v - cy) < (3.5f + k) * (3.5f + k);
                        const bool line = std::fabs((u - 2.0f * k) * 0.6f - (v - 3.0f * k)) < 0.7f;
                        covered += disc || line;
                    }
                const float a = covered / 16.0f;
                for (int c = 0; c < 3; ++c)
                    rgb[c] = rgb[c] * (1 - a) + ink[k][c] * a;
            }
            for (int c = 0; c < 3; ++c)
                p.px(x, y)[c] = static_cast<uint8_t>(std::lround(rgb[c]));
            p.px(x, y)[3] = 255;
        }
    }
    return p;
}

// Graphics: colour bars crossed by a 1-pixel red grid and a chroma-only
// stripe pattern (two colours of one luma).
Picture graphics_picture(int width, int height)
{
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    const uint8_t bars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* q = p.px(x, y);
            if (y >= height / 2) {
                const bool a = (x + y / 3) % 6 < 3;
                q[0] = a ? 200 : 60, q[1] = a ? 100 : 160, q[2] = a ? 60 : 140;
            } else {
                std::memcpy(q, bars[x * 7 / width], 3);
            }
            if (x % 7 == 3 || y % 9 == 4)
                q[0] = 255, q[1] = 0, q[2] = 0;
            q[3] = 255;
        }
    return p;
}

// Squared R, G, B error of each block of `pic` against the reference
// decoding of its texture.
std::vector<double> block_errors(const Picture& pic, const std::vector<uint8_t>& texture)
{
    const int bw = pic.width / 4, bh = pic.height / 4;
    std::vector<double> errors;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            Block16 b;
            std::memcpy(b.data(), &texture[(static_cast<size_t>(by) * bw + bx) * 16], 16);
            std::array<std::array<int, 3>, 16> back;
            reference_decode(b.data(), back);
            double e = 0;
            for (int i = 0; i < 16; ++i)
                for (int k = 0; k < 3; ++k) {
                    const double d = back[i][k] - pic.px(4 * bx + i % 4, 4 * by + i / 4)[k];
                    e += d * d;
                }
            errors.push_back(e);
        }
    return errors;
}

// Per block, each quality leaves no more error than the one below it (so
// qualities 2 and 3 no more than quality 1) on anti-aliased shapes, graphics
// and a photograph-like picture (anti-aliased text came back with blocks 100
// levels off at the better qualities, and quality 3 was worse than quality 2
// on some blocks).
TEST(YcocgReference, NoBlockOfTheBetterQualitiesWorseThanFast)
{
    const std::pair<const char*, Picture> pictures[] = {
        {"anti-aliased", anti_aliased_picture(64, 48)},
        {"graphics", graphics_picture(64, 48)},
        {"photo", photo_like_picture(64, 48)},
    };
    for (const auto& [name, pic] : pictures) {
        std::vector<double> below = block_errors(pic, encode_picture(pic, 1));
        for (int quality = 2; quality <= 3; ++quality) {
            const std::vector<double> better = block_errors(pic, encode_picture(pic, quality));
            for (size_t b = 0; b < below.size(); ++b)
                EXPECT_LE(better[b], below[b]) << name << " quality " << quality << " block " << b;
            below = better;
        }
    }
}

// ---------------------------------------------------------------------------
// Whole pictures

TEST(YcocgPictures, BetterQualityGivesHigherPsnr)
{
    const Picture pic = photo_like_picture(128, 128);
    double psnr[4] = {};
    for (int quality = 1; quality <= 3; ++quality)
        psnr[quality] = psnr_rgb(pic, decode_ycocg(encode_picture(pic, quality), pic.width, pic.height));
    std::printf("YCoCg PSNR q1 %.3f dB, q2 %.3f dB, q3 %.3f dB\n", psnr[1], psnr[2], psnr[3]);
    EXPECT_GT(psnr[1], 33.0);
    EXPECT_GT(psnr[2], psnr[1]);
    EXPECT_GT(psnr[3], psnr[2]);
}

TEST(YcocgPictures, PackedAndPlanarEntriesAgree)
{
    const Picture pic = random_picture(8, 8, 99);
    for (int quality = 1; quality <= 3; ++quality) {
        const std::vector<uint8_t> want = encode_picture(pic, quality, 3);
        for (DxtEncPixelFormat format : {0, 1, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
            EXPECT_EQ(encode_picture(pic, quality, format), want) << "quality " << quality << " format " << format;
    }
}

// ---------------------------------------------------------------------------
// Set-up through dxtenc_init

TEST(YcocgSetup, AcceptsAndRejects)
{
    struct Case {
        DxtEncCodec codec;
        int quality;
        DxtEncPixelFormat format;
        uint8_t no_alpha;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {4, 1, 7, 0, 0, ""},
        {4, 3, 15, 0, 0, ""},
        {5, 2, 7, 1, 0, ""},
        {5, 2, 7, 0, 1, "RGTC1 Alpha invalid pix fmt : 7\n"},
        {4, 0, 3, 0, 1, "DxtEnc DXT5 ycocg unknown quality : 0\n"},
        {5, 4, 3, 0, 1, "DxtEnc DXT5 ycocg unknown quality : 4\n"},
    };
    for (const Case& c : cases) {
        DxtEncContext ctx;
        std::memset(&ctx, 0xA5, sizeof ctx);
        ctx.no_alpha = c.no_alpha;
        testing::internal::CaptureStdout();
        const int result = dxtenc_init(&ctx, 16, 8, c.codec, static_cast<DxtEncQuality>(c.quality), c.format,
                                       kDxtEncPadRepeat, 1, 0xF8);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message)
            << "codec " << c.codec << " quality " << c.quality << " format " << c.format;
        EXPECT_EQ(result, c.result);
    }
}

// Codec 5 at every quality: the YCoCg texture followed by the RGTC1 alpha
// texture, both decoded back through the decoder of kind 5.
TEST(YcocgSetup, HapQAlphaFrame)
{
    const Picture pic = photo_like_picture(16, 8);
    const Frame f = make_frame(pic, 0);
    for (int quality = 1; quality <= 3; ++quality) {
        DxtEncContext ctx{};
        ctx.no_alpha = 0;
        ASSERT_EQ(dxtenc_init(&ctx, 16, 8, kDxtEncYcocgAlpha, static_cast<DxtEncQuality>(quality), kDxtEncArgb8,
                              kDxtEncPadRepeat, 1, 0xF8),
                  0);
        const uint32_t size = dxtenc_output_size(16, 8, kDxtEncYcocgAlpha, kDxtEncPadRepeat);
        ASSERT_EQ(size, 8u * 24u);
        std::vector<uint8_t> out(size);
        dxtenc_encode_frame(&ctx, out.data(), f.planes, f.line_sizes);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 128), encode_picture(pic, quality, 0));
        DxtDecContext dec{};
        ASSERT_EQ(dxtdec_init(&dec, 16, 8, 5, 0, 0xF8), 0);
        std::vector<uint8_t> decoded(16 * 8 * 4);
        dxtdec_decode_frame(&dec, out.data(), out.data() + 128, decoded.data(), 64);
        EXPECT_GT(psnr_rgb(pic, decoded), 26.0) << "quality " << quality;
        int worst_alpha = 0;
        for (int i = 0; i < 16 * 8; ++i)
            worst_alpha = std::max(worst_alpha, std::abs(decoded[4 * i + 3] - pic.rgba[4 * i + 3]));
        EXPECT_LE(worst_alpha, 40) << "quality " << quality;
    }
}

} // namespace
