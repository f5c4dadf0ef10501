// HAP and HAP Alpha: no block at "normal" (quality 2) comes back farther from
// the original than the same block at "fast" (quality 1), and none at "slow"
// (quality 3) farther than at "normal", as a reader decodes them; pictures
// made by FFmpeg (anti-aliased text, graphics, a screen capture,
// natural-looking pictures), with the portable kernels and with every kernel
// set the product asks for. HAP Q and HAP Q Alpha: the same per block under
// the exact reading, and for HAP, HAP Q and HAP Q Alpha per picture under
// each common reading (tests/codec/test_readings.h). The error measure the
// encoder weighs its candidates by is held to the decoder on a table of
// blocks.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/dxtdec.h"
#include "codec/dxtenc.h"
#include "codec/dxtenc_internal.h"
#include "tests/codec/test_readings.h"
#include "tests/test_support.h"

namespace {

// Each picture is made by ffmpeg, encoded at qualities 1 to 3 and decoded again, and the squared
// R, G, B errors against the source pixels are compared between neighbouring qualities. The two
// picture tests share the picture table and rgba_picture but read the textures differently:
// block_errors goes through the codec's decoder, reading_errors through the test's own readings.
// The last test needs no pictures and checks dxt_colour_half_error against decoded blocks
// directly. Both sizes are multiples of 4, so the loops over blocks cover a picture exactly, as 32
// x 16 = 512 blocks.
constexpr int kWidth = 128, kHeight = 64;
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Picture {
    const char* name;
    const char* graph; // %f: the font
};

// The size is written out in every graph instead of being taken from kWidth and kHeight. A change
// to the constants therefore needs the same change here, or the tests stop at their check of the
// byte count.
const Picture kPictures[] = {
    {"anti-aliased text", "color=c=white:size=128x64,"
                          "drawtext=fontfile=%f:text=AaQg42Wy:fontsize=23:fontcolor=0x203080:x=3:y=6,"
                          "drawtext=fontfile=%f:text=small print:fontsize=11:fontcolor=0xC03020:x=5:y=40"},
    {"light text on a dark ground", "color=c=0x102018:size=128x64,"
                                    "drawtext=fontfile=%f:text=Wg&35:fontsize=30:fontcolor=0xE0F0A0:x=4:y=12"},
    {"sharp graphics", "testsrc2=size=128x64,drawgrid=w=7:h=5:t=2:c=red"},
    {"soft graphics", "testsrc2=size=512x256,scale=128x64:flags=lanczos"},
    {"screen capture", "color=c=0xECECEC:size=128x64,"
                       "drawbox=x=0:y=0:w=128:h=13:c=0x2B5797:t=fill,"
                       "drawtext=fontfile=%f:text=File  Edit  View:fontsize=9:fontcolor=white:x=3:y=2,"
                       "drawbox=x=5:y=18:w=62:h=15:c=white:t=fill,drawbox=x=5:y=18:w=62:h=15:c=0x8A8A8A:t=1,"
                       "drawtext=fontfile=%f:text=Search...:fontsize=9:fontcolor=0x606060:x=8:y=21,"
                       "drawbox=x=74:y=18:w=48:h=15:c=0x0078D7:t=fill,"
                       "drawtext=fontfile=%f:text=OK:fontsize=10:fontcolor=white:x=91:y=20,"
                       "drawtext=fontfile=%f:text=Ready - 1280 items:fontsize=10:fontcolor=0x202020:x=5:y=44"},
    {"photograph-like fractal", "mandelbrot=size=64x32,scale=128x64:flags=bicubic,noise=alls=8:allf=t"},
    {"photograph-like gradients", "gradients=size=128x64:seed=7,noise=alls=12:allf=t+u"},
};

std::string rgba_picture(const Picture& p)
{
    std::string graph = p.graph;
    // The search starts over after each replacement and ends because the font path contains no
    // "%f" itself.
    for (size_t at; (at = graph.find("%f")) != std::string::npos;)
        graph.replace(at, 2, kFont);
    int status = 0;
    // The single quotes keep the graph, with its spaces, one argument, so a graph must not contain
    // a single quote.
    const std::string rgba = testsupport::capture(
        "ffmpeg -v error -nostdin -f lavfi -i '" + graph + "' -frames:v 1 -pix_fmt rgba -f rawvideo -", &status);
    // A fatal assertion cannot be used in a function that returns a value, so a failure is only
    // recorded here. The callers check the size of what comes back before they index into it.
    EXPECT_EQ(status, 0) << p.name;
    return rgba;
}

// Squared error of each block's colour against the picture, as the codec's
// reader decodes it.
std::vector<uint32_t> block_errors(const std::vector<uint8_t>& texture, DxtEncCodec codec, const std::string& rgba)
{
    // Every codec other than DXT5 is taken to have 8-byte blocks, so this helper fits only the two
    // codecs its test passes.
    const size_t stride = codec == kDxtEncDxt5 ? 16 : 8;
    std::vector<uint32_t> out;
    const uint8_t* block = texture.data();
    // The block pointer advances in the inner loop's header, so blocks are read row by row and the
    // error of block (bx, by) lands at index by * 32 + bx.
    for (int by = 0; by < kHeight / 4; ++by)
        for (int bx = 0; bx < kWidth / 4; ++bx, block += stride) {
            uint8_t px[64];
            (codec == kDxtEncDxt5 ? dxt5_decode_block : dxt1_decode_block)(px, 16, block);
            // The largest possible sum is 16 * 3 * 255 * 255 = 3121200, which fits easily in 32
            // bits.
            uint32_t e = 0;
            for (int k = 0; k < 16; ++k)
                for (int c = 0; c < 3; ++c) {
                    // Pixel k sits at row k / 4 and column k % 4 of its block. For by = 1, bx = 2,
                    // k = 6 that is picture row 5, column 10, so pixel 5 * 128 + 10 = 650 and byte
                    // 2600 + c.
                    const size_t at = (static_cast<size_t>(by * 4 + k / 4) * kWidth + bx * 4 + k % 4) * 4 + c;
                    // The string holds plain char, which may be signed: without the cast a level
                    // of 200 could be read as -56.
                    const int d = px[4 * k + c] - static_cast<uint8_t>(rgba[at]);
                    e += static_cast<uint32_t>(d * d);
                }
            out.push_back(e);
        }
    return out;
}

TEST(QualityOrder, NoBlockOfASlowerQualityIsFartherFromThePicture)
{
    REQUIRE_TOOLS("ffmpeg");
    // Qualities are compared within one kernel set only; nothing here compares the results of the
    // two sets with each other.
    const struct {
        const char* name;
        SimdMask mask;
    } kSets[] = {{"portable", 0}, {"all", 0xF8}};
    for (const Picture& p : kPictures) {
        const std::string rgba = rgba_picture(p);
        // block_errors indexes the picture without a bounds check, so a picture that is not
        // exactly 128 * 64 * 4 = 32768 bytes has to end the test here.
        ASSERT_EQ(rgba.size(), static_cast<size_t>(kWidth) * kHeight * 4) << p.name;
        for (DxtEncCodec codec : {kDxtEncDxt1, kDxtEncDxt5})
            for (const auto& set : kSets) {
                std::vector<uint32_t> errors[3];
                for (int quality = 1; quality <= 3; ++quality) {
                    // Each encode gets a new context, so no state is carried from one quality to
                    // the next.
                    auto ctx = std::make_unique<DxtEncContext>();
                    ctx->no_alpha = 0;
                    // The 2 is the number of threads. The assertion is fatal because encoding with
                    // a context that failed to initialise would give meaningless errors.
                    ASSERT_EQ(dxtenc_init(ctx.get(), kWidth, kHeight, codec, static_cast<DxtEncQuality>(quality),
                                          kDxtEncRgba8, kDxtEncPadRepeat, 2, set.mask),
                              0);
                    std::vector<uint8_t> tex(dxtenc_output_size(kWidth, kHeight, codec, kDxtEncPadRepeat));
                    // Packed RGBA lies wholly in the first plane; the other planes are null with a
                    // line size of 0.
                    const uint8_t* planes[4] = {reinterpret_cast<const uint8_t*>(rgba.data()), nullptr, nullptr,
                                                nullptr};
                    const int64_t lines[4] = {kWidth * 4, 0, 0, 0};
                    dxtenc_encode_frame(ctx.get(), tex.data(), planes, lines);
                    errors[quality - 1] = block_errors(tex, codec, rgba);
                }
                // Comparing neighbours is enough: if 2 is no worse than 1, and 3 no worse than 2,
                // then 3 is no worse than 1. Equal errors pass, since a slower search may settle
                // on the same block.
                for (size_t b = 0; b < errors[0].size(); ++b)
                    for (int quality = 2; quality <= 3; ++quality)
                        EXPECT_LE(errors[quality - 1][b], errors[quality - 2][b])
                            << p.name << ", " << (codec == kDxtEncDxt5 ? "HAP Alpha" : "HAP") << ", " << set.name
                            << " kernels, block " << b << ": quality " << quality << " against quality "
                            << quality - 1;
            }
    }
}

// Squared R, G, B error of each block under one reading.
std::vector<uint64_t> reading_errors(const std::vector<uint8_t>& texture, DxtEncCodec codec, const std::string& rgba,
                                     test_readings::Reading reading)
{
    // Anything but DXT1 is read as 16-byte scaled YCoCg blocks, so kDxtEncDxt5 must not be passed
    // here.
    const bool dxt1 = codec == kDxtEncDxt1;
    const size_t stride = dxt1 ? 8 : 16;
    std::vector<uint64_t> out;
    // Exactly 512 blocks are read from the start, 8192 bytes at 16 bytes each, so the alpha
    // texture that follows in HAP Q Alpha is never touched.
    const uint8_t* block = texture.data();
    for (int by = 0; by < kHeight / 4; ++by)
        for (int bx = 0; bx < kWidth / 4; ++bx, block += stride) {
            uint64_t e = 0;
            for (int k = 0; k < 16; ++k) {
                const test_readings::Rgb got =
                    dxt1 ? test_readings::read_dxt1(block, k, reading) : test_readings::read_ycocg(block, k, reading);
                for (int c = 0; c < 3; ++c) {
                    const size_t at = (static_cast<size_t>(by * 4 + k / 4) * kWidth + bx * 4 + k % 4) * 4 + c;
                    const int d = got[c] - static_cast<uint8_t>(rgba[at]);
                    e += static_cast<uint64_t>(d * d);
                }
            }
            out.push_back(e);
        }
    return out;
}

// The exact reading must hold for every single block, the other readings only for the sum over the
// picture. Under those a block may come back farther as long as others make up for it.
TEST(QualityOrder, NoSlowerQualityIsFartherUnderAnyReading)
{
    REQUIRE_TOOLS("ffmpeg");
    using test_readings::kReadings;
    using test_readings::Reading;
    const struct {
        const char* name;
        SimdMask mask;
    } kSets[] = {{"portable", 0}, {"all", 0xF8}};
    const struct {
        DxtEncCodec codec;
        const char* name;
    } kCodecs[] = {{kDxtEncDxt1, "HAP"}, {kDxtEncYcocg, "HAP Q"}, {kDxtEncYcocgAlpha, "HAP Q Alpha"}};
    for (const Picture& p : kPictures) {
        const std::string rgba = rgba_picture(p);
        ASSERT_EQ(rgba.size(), static_cast<size_t>(kWidth) * kHeight * 4) << p.name;
        for (const auto& codec : kCodecs)
            for (const auto& set : kSets) {
                // Indexed by quality - 1, then reading, then block.
                std::vector<uint64_t> errors[3][kReadings];
                for (int quality = 1; quality <= 3; ++quality) {
                    auto ctx = std::make_unique<DxtEncContext>();
                    ctx->no_alpha = 0;
                    ASSERT_EQ(dxtenc_init(ctx.get(), kWidth, kHeight, codec.codec,
                                          static_cast<DxtEncQuality>(quality), kDxtEncRgba8, kDxtEncPadRepeat, 2,
                                          set.mask),
                              0);
                    // HAP Q Alpha's colour texture comes first.
                    std::vector<uint8_t> tex(dxtenc_output_size(kWidth, kHeight, codec.codec, kDxtEncPadRepeat));
                    const uint8_t* planes[4] = {reinterpret_cast<const uint8_t*>(rgba.data()), nullptr, nullptr,
                                                nullptr};
                    const int64_t lines[4] = {kWidth * 4, 0, 0, 0};
                    dxtenc_encode_frame(ctx.get(), tex.data(), planes, lines);
                    // One texture serves all the readings, because they differ only in how the
                    // same bytes are decoded.
                    for (int r = 0; r < kReadings; ++r)
                        errors[quality - 1][r] = reading_errors(tex, codec.codec, rgba, Reading(r));
                }
                const std::string where = std::string(p.name) + ", " + codec.name + ", " + set.name + " kernels";
                for (int quality = 2; quality <= 3; ++quality) {
                    // For quality 3 these are errors[2] and errors[1].
                    const auto& now = errors[quality - 1];
                    const auto& below = errors[quality - 2];
                    for (size_t b = 0; b < now[test_readings::Exact].size(); ++b)
                        EXPECT_LE(now[test_readings::Exact][b], below[test_readings::Exact][b])
                            << where << ", block " << b << ", exact reading: quality " << quality
                            << " against quality " << quality - 1;
                    // Two blocks going from errors 10 and 20 to 14 and 12 pass here, 26 against
                    // 30, although the first one got worse.
                    for (int r = 0; r < kReadings; ++r) {
                        uint64_t total_now = 0, total_below = 0;
                        for (size_t b = 0; b < now[r].size(); ++b) {
                            total_now += now[r][b];
                            total_below += below[r][b];
                        }
                        EXPECT_LE(total_now, total_below)
                            << where << ", whole picture, " << test_readings::kReadingNames[r]
                            << " reading: quality " << quality << " against quality " << quality - 1;
                    }
                }
            }
    }
}

// The error the encoder weighs a colour half by is the decoder's, on blocks
// of either palette (first endpoint above the second or not, equal ones),
// every index, and pixels at both ends of the range.
TEST(QualityOrder, ColourHalfErrorIsTheDecodedError)
{
    // A xorshift generator with a fixed seed gives the same cases on every run, so a reported case
    // number can be reproduced. The seed must not be zero, because the state would then stay zero.
    uint32_t state = 0x2545F491u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // The palette is chosen by comparing the endpoints as whole 16-bit numbers: 0xF800 against
    // 0x07E0 gives four colours, 0x001F against 0xF81F the other palette. 0x0001 against 0x0000
    // differs in the lowest bit alone.
    const uint16_t kEnds[][2] = {{0xFFFF, 0x0000}, {0x0000, 0xFFFF}, {0x7BEF, 0x7BEF}, {0xF800, 0x07E0},
                                 {0x001F, 0xF81F}, {0x0001, 0x0000}, {0x0000, 0x0000}};
    for (int n = 0; n < 4000; ++n) {
        uint8_t block[8];
        // Both values are drawn even when the table replaces them, so the number of draws per case
        // stays the same.
        uint16_t c0 = static_cast<uint16_t>(next()), c1 = static_cast<uint16_t>(next());
        if (n < static_cast<int>(std::size(kEnds) * 4)) {
            // Cases 0 to 27 use each pair four times in a row with new indices and pixels; case 9,
            // for example, takes pair 2. Four consecutive cases include a multiple of 3 and
            // others, so each pair meets both kinds of pixels made below.
            c0 = kEnds[n / 4][0];
            c1 = kEnds[n / 4][1];
        }
        const uint32_t w = next();
        // Endpoints are stored low byte first, so 0xF800 becomes 00 F8.
        block[0] = static_cast<uint8_t>(c0);
        block[1] = static_cast<uint8_t>(c0 >> 8);
        block[2] = static_cast<uint8_t>(c1);
        block[3] = static_cast<uint8_t>(c1 >> 8);
        std::memcpy(block + 4, &w, 4);
        // Sixteen R values, then sixteen G, then sixteen B: green of pixel 5 is at 16 * 1 + 5 =
        // 21. The decoder's output is interleaved instead, hence the two different indices in the
        // sum.
        alignas(16) uint8_t planar[48];
        for (uint8_t& v : planar) {
            const uint32_t r = next();
            // Every third case uses only 0 and 255, which drives the differences to their largest
            // size.
            v = static_cast<uint8_t>(n % 3 == 0 ? (r & 1 ? 255 : 0) : r);
        }
        uint8_t px[64];
        dxt1_decode_block(px, 16, block);
        uint32_t want = 0;
        for (int k = 0; k < 16; ++k)
            for (int c = 0; c < 3; ++c) {
                const int d = px[4 * k + c] - planar[16 * c + k];
                want += static_cast<uint32_t>(d * d);
            }
        // The two must be equal, not merely close, since even a small deviation could make the
        // encoder rank two candidates in the wrong order.
        ASSERT_EQ(dxt_colour_half_error(planar, block), want)
            << "case " << n << ", endpoints 0x" << std::hex << c0 << " 0x" << c1 << ", indices 0x" << w;
    }
}

} // namespace
