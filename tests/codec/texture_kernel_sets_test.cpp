// Every texture codec at every quality, forced through each kernel set this
// processor can run, writes the portable encoder's bytes: pictures with sharp
// edges, anti-aliased text, flat colours and natural-looking detail, in
// whole and odd sizes, as packed RGBA and as planar 10-bit RGB.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/dxtenc.h"
#include "codec/simd/kernel_table.h"
#include "tests/codec/kernel_check.h"
#include "tests/test_support.h"

namespace {

using kcheck::KernelSet;

// Each picture is made twice by ffmpeg, as packed RGBA and as planar 10-bit RGB, and encoded for
// each codec and quality first with mask 0 and then with the other kernel sets, whose bytes must
// equal the first result. graph_of fills in the picture's template, make_picture runs it, and
// put_alpha then replaces the alpha of the packed version. The reference is produced in the same
// run, so no table of expected bytes is needed, but an error common to all sets does not show
// here.
struct Picture {
    const char* name;
    const char* graph; // an FFmpeg source graph, %s the size, %f the font
    int width, height;
};

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Sizes that are not multiples of 4 leave partial blocks at the right and bottom: 13 x 7 takes 4 x
// 2 blocks, the last column holding one pixel column. The graphs that end in a crop have no %s, so
// their crop size and the width and height beside it must be changed together.
const Picture kPictures[] = {
    {"sharp grid", "testsrc2=size=%s,drawgrid=w=7:h=5:t=2:c=red", 96, 48},
    {"anti-aliased text",
     "color=c=white:size=%s,drawtext=fontfile=%f:text=AaQg42Wy:fontsize=17:fontcolor=0x203080:x=2:y=14", 96, 48},
    {"anti-aliased shapes", "testsrc2=size=384x192,scale=%s:flags=lanczos", 96, 48},
    {"flat orange", "color=c=0xC03020:size=%s", 32, 16},
    {"flat blue, odd size", "color=c=0x3A6EA5:size=16x8,format=gbrp,crop=13:7:0:0", 13, 7},
    {"noisy gradient", "gradients=size=%s:seed=3,noise=alls=10:allf=t", 96, 48},
    {"fractal, odd size", "mandelbrot=size=%s", 93, 45},
    {"noise, odd size",
     "nullsrc=size=8x6,format=gbrp,geq=random(1)*255:128+60*sin(X/3):random(2)*255,noise=alls=20:allf=t,crop=7:5:0:0", 7,
     5},
};

std::string graph_of(const Picture& p)
{
    std::string g = p.graph;
    const std::string size = std::to_string(p.width) + "x" + std::to_string(p.height);
    // Each pass removes one placeholder, and the text put in contains none, so the loop ends. A
    // graph without the placeholder goes through unchanged.
    for (size_t at; (at = g.find("%s")) != std::string::npos;)
        g.replace(at, 2, size);
    for (size_t at; (at = g.find("%f")) != std::string::npos;)
        g.replace(at, 2, kFont);
    return g;
}

// The picture's pixels in an FFmpeg pixel format.
std::string make_picture(const Picture& p, const char* pix_fmt)
{
    int status = 0;
    // The quotes also protect the parentheses and asterisks in the noise graph from the shell.
    const std::string raw = testsupport::capture("ffmpeg -v error -nostdin -f lavfi -i '" + graph_of(p) +
                                                     "' -frames:v 1 -pix_fmt " + pix_fmt + " -f rawvideo -",
                                                 &status);
    EXPECT_EQ(status, 0) << p.name;
    return raw;
}

// Alpha with hard and soft edges and flat areas, so the alpha codecs see
// every kind of block.
void put_alpha(std::string& rgba, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The left third is opaque, the middle third changes at every pixel and wraps at 256,
            // and the right third is tiles of 0 or 255. With width 96, x = 40, y = 2 gives 920 +
            // 82 = 1002, which wraps to 234. The tiles are 5 x 3 pixels, so their edges also fall
            // inside the 4 x 4 blocks.
            const int a = x < width / 3 ? 255 : x < 2 * width / 3 ? (x * 23 + y * 41) & 255 : ((x / 5 + y / 3) & 1) * 255;
            // Only the fourth byte of a pixel is written. The string must already hold width *
            // height * 4 bytes, which the test checks before the call.
            rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] = static_cast<char>(a);
        }
}

// The context and the output buffer are new for each call, so nothing passes from one kernel set
// to the next.
std::vector<uint8_t> encode(const uint8_t* const* planes, const int64_t* lines, const Picture& p,
                            DxtEncPixelFormat format, DxtEncCodec codec, int quality, SimdMask mask)
{
    auto ctx = std::make_unique<DxtEncContext>();
    ctx->no_alpha = 0;
    const auto w = static_cast<uint16_t>(p.width), h = static_cast<uint16_t>(p.height);
    EXPECT_EQ(dxtenc_init(ctx.get(), w, h, codec, static_cast<DxtEncQuality>(quality), format, kDxtEncPadRepeat, 2,
                          mask),
              0);
    // The buffer starts as zeros, so a byte the encoder left unwritten would be the same in both
    // runs instead of differing at random.
    std::vector<uint8_t> out(dxtenc_output_size(w, h, codec, kDxtEncPadRepeat));
    dxtenc_encode_frame(ctx.get(), out.data(), planes, lines);
    return out;
}

// Describes a mismatch for the failure message: both sizes if they differ, otherwise how many
// 8-byte units differ and the first one.
std::string first_difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    if (got.size() != want.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    size_t differ = 0, first = 0;
    // Units are 8 bytes for every codec, so with 16-byte blocks unit 5 is the second half of block
    // 2.
    for (size_t b = 0; b + 8 <= want.size(); b += 8)
        if (std::memcmp(got.data() + b, want.data() + b, 8) != 0 && differ++ == 0)
            first = b / 8;
    return std::to_string(differ) + " of " + std::to_string(want.size() / 8) + " 8-byte blocks differ, the first " +
           std::to_string(first);
}

struct Codec {
    const char* name;
    DxtEncCodec codec;
};
const Codec kCodecs[] = {
    {"HAP", kDxtEncDxt1},         {"HAP Alpha", kDxtEncDxt5},           {"HAP Q", kDxtEncYcocg},
    {"HAP Q Alpha", kDxtEncYcocgAlpha}, {"HAP Alpha-Only", kDxtEncRgtc1Alpha}, {"HAP R", kDxtEncBc7},
};

TEST(TextureKernelSets, EveryCodecAndQualityWritesThePortableBytes)
{
    REQUIRE_TOOLS("ffmpeg");
    const std::vector<KernelSet> sets = kcheck::kernel_sets();
    for (const Picture& p : kPictures) {
        std::string rgba = make_picture(p, "rgba");
        ASSERT_EQ(rgba.size(), static_cast<size_t>(p.width) * p.height * 4) << p.name;
        put_alpha(rgba, p.width, p.height);
        // ffmpeg's planar RGB comes G, B, R; the encoder reads R, G, B.
        const std::string gbrp = make_picture(p, "gbrp10le");
        // Each 10-bit sample takes two bytes. At 96 x 48 a plane is 9216 bytes, which puts G at 0,
        // B at 9216 and R at 18432.
        const size_t plane = static_cast<size_t>(p.width) * p.height * 2;
        ASSERT_EQ(gbrp.size(), 3 * plane) << p.name;
        struct Input {
            const char* name;
            DxtEncPixelFormat format;
            const uint8_t* planes[4];
            int64_t lines[4];
        };
        // The inputs only point into the two strings, so neither may be resized while they are in
        // use.
        const auto* packed = reinterpret_cast<const uint8_t*>(rgba.data());
        const auto* planar = reinterpret_cast<const uint8_t*>(gbrp.data());
        const int64_t line16 = static_cast<int64_t>(p.width) * 2;
        const Input inputs[] = {
            {"packed RGBA", kDxtEncRgba8, {packed, nullptr, nullptr, nullptr}, {int64_t{p.width} * 4, 0, 0, 0}},
            {"planar 10-bit RGB",
             kDxtEncPlanarRgb10,
             {planar + 2 * plane, planar, planar + plane, nullptr},
             {line16, line16, line16, 0}},
        };
        for (const Input& in : inputs)
            for (const Codec& c : kCodecs) {
                // The alpha-only codec reads the alpha of packed pictures.
                if (c.codec == kDxtEncRgtc1Alpha && in.format != kDxtEncRgba8)
                    continue;
                for (int quality = 1; quality <= 3; ++quality) {
                    // The portable result is made once per input, codec and quality and reused for
                    // all the sets.
                    const std::vector<uint8_t> want = encode(in.planes, in.lines, p, in.format, c.codec, quality, 0);
                    for (const KernelSet& set : sets) {
                        // Mask 0 is the reference itself, and comparing it again would prove
                        // nothing.
                        if (set.mask == 0)
                            continue;
                        const std::vector<uint8_t> got =
                            encode(in.planes, in.lines, p, in.format, c.codec, quality, set.mask);
                        // The check is not fatal, so one run reports every set that differs.
                        EXPECT_TRUE(got == want) << p.name << ", " << in.name << ", " << c.name << " quality "
                                                 << quality << ", " << set.name << ": " << first_difference(got, want);
                    }
                }
            }
    }
}

} // namespace
