// Texture encoder: the md5 of every texture the encoder writes, for every
// codec, quality and kernel set this processor runs, on pictures FFmpeg
// makes, against a table recorded from a known-good encoder. A faster search
// must find exactly what the slower one found: any changed byte fails here.
//
// By default (and in CI) the pictures are small crops of three 1080p test
// pictures and of a noisy frame. With VANTOREL_TEXTURE_MD5_LARGE=1 the whole
// 1080p frames are encoded instead (minutes; run by hand around changes to
// the searches). With VANTOREL_TEXTURE_MD5_RECORD=1 the test prints the rows
// of the table it ran in the form of tests/codec/texture_md5_tables.h.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codec/dxtenc.h"
#include "tests/codec/texture_md5_tables.h"
#include "tests/test_support.h"

namespace {

// --- MD5 (RFC 1321) -----------------------------------------------------------------

class Md5 {
public:
    static std::string of(const uint8_t* data, size_t size)
    {
        Md5 m;
        m.update(data, size);
        return m.hex();
    }

private:
    uint32_t h_[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    uint8_t tail_[64] = {};
    uint64_t bytes_ = 0;

    static uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

    void block(const uint8_t* p)
    {
        static const int shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
        static const std::array<uint32_t, 64> k = [] {
            std::array<uint32_t, 64> t{};
            for (int i = 0; i < 64; ++i)
                t[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
            return t;
        }();
        uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = p[4 * i] | p[4 * i + 1] << 8 | p[4 * i + 2] << 16 | static_cast<uint32_t>(p[4 * i + 3]) << 24;
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            switch (i / 16) {
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
            }
            const uint32_t next = b + rotl(a + f + k[i] + w[g], shift[i / 16][i % 4]);
            a = d;
            d = c;
            c = b;
            b = next;
        }
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
    }

    void update(const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i) {
            tail_[bytes_ % 64] = data[i];
            if (++bytes_ % 64 == 0)
                block(tail_);
        }
    }

    std::string hex()
    {
        const uint64_t bits = bytes_ * 8;
        const uint8_t one = 0x80, zero = 0;
        update(&one, 1);
        while (bytes_ % 64 != 56)
            update(&zero, 1);
        for (int i = 0; i < 8; ++i) {
            const uint8_t b = static_cast<uint8_t>(bits >> (8 * i));
            update(&b, 1);
        }
        std::string s;
        char buf[3];
        for (uint32_t v : h_)
            for (int i = 0; i < 4; ++i) {
                std::snprintf(buf, sizeof buf, "%02x", (v >> (8 * i)) & 0xFF);
                s += buf;
            }
        return s;
    }
};

TEST(TextureMd5, DigestOfKnownMessages)
{
    const auto md5 = [](std::string_view s) {
        return Md5::of(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // 80 bytes: the length crosses a 64-byte block and the padding needs a second one.
    EXPECT_EQ(md5("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
}

// --- Pictures -----------------------------------------------------------------------

// The frames FFmpeg makes (all 1920x1080 RGBA, first frame of the source):
// its test picture softened with grain, alpha from a Mandelbrot picture; a
// Mandelbrot picture with a one-dimensional cellular automaton as alpha; HD
// colour bars, opaque; and noise in every channel including alpha.
struct Source {
    const char* name;
    const char* graph;
};
const Source kSources[] = {
    {"testsrc2", "testsrc2=size=1920x1080:rate=25,gblur=sigma=1,noise=alls=6:allf=t,format=rgba[c];"
                 "mandelbrot=size=1920x1080:rate=25:start_scale=2,format=gray[a];[c][a]alphamerge"},
    {"mandelbrot", "mandelbrot=size=1920x1080:rate=25,format=rgba[c];"
                   "cellauto=size=1920x1080:rate=25:seed=3:rule=30,format=gray[a];[c][a]alphamerge"},
    {"smptehdbars", "smptehdbars=size=1920x1080:rate=25,format=rgba"},
    {"noise", "color=c=gray:size=1920x1080:rate=25,format=gbrap,noise=alls=100:allf=u"},
};

struct Crop {
    const char* name; // the name in the table
    const char* source;
    int x, y, w, h;
};
// Small crops on edges, gradients and fine detail; the noisy one leaves
// partial blocks at the right and bottom.
const Crop kSmallCrops[] = {
    {"testsrc2-line", "testsrc2", 928, 256, 64, 64},
    {"testsrc2-checker", "testsrc2", 1180, 660, 64, 64},
    {"mandelbrot-edge", "mandelbrot", 760, 300, 64, 64},
    {"smptehdbars-ramp", "smptehdbars", 440, 690, 64, 64},
    {"noise", "noise", 0, 0, 62, 46},
};
const Crop kLargeCrops[] = {
    {"testsrc2-1080p", "testsrc2", 0, 0, 1920, 1080},
    {"mandelbrot-1080p", "mandelbrot", 0, 0, 1920, 1080},
    {"smptehdbars-1080p", "smptehdbars", 0, 0, 1920, 1080},
    {"noise-1080p", "noise", 0, 0, 1920, 1080},
};

bool env_set(const char* name)
{
    const char* v = std::getenv(name);
    return v && std::string_view(v) == "1";
}

std::vector<uint8_t> make_picture(const Crop& crop)
{
    const char* graph = nullptr;
    for (const Source& s : kSources)
        if (std::string_view(s.name) == crop.source)
            graph = s.graph;
    const std::string command = std::string("ffmpeg -v error -nostdin -filter_complex '") + graph + ",crop=" +
                                std::to_string(crop.w) + ":" + std::to_string(crop.h) + ":" +
                                std::to_string(crop.x) + ":" + std::to_string(crop.y) +
                                "' -frames:v 1 -pix_fmt rgba -f rawvideo -";
    int status = 0;
    const std::string raw = testsupport::capture(command, &status);
    EXPECT_EQ(status, 0) << command;
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

// Kernel sets in the table's column order: portable, AVX, AVX+FMA, AVX2,
// AVX2+FMA.
constexpr SimdMask kMasks[texmd5::kKernelSets] = {0x00u, 0x28u, 0x68u, 0xA8u, 0xF8u};

std::string encode_md5(const std::vector<uint8_t>& rgba, const Crop& crop, DxtEncCodec codec, int quality,
                       SimdMask mask, int threads)
{
    auto ctx = std::make_unique<DxtEncContext>();
    std::memset(ctx.get(), 0xA5, sizeof *ctx);
    ctx->no_alpha = 0;
    const auto w = static_cast<uint16_t>(crop.w), h = static_cast<uint16_t>(crop.h);
    if (dxtenc_init(ctx.get(), w, h, codec, static_cast<DxtEncQuality>(quality), kDxtEncRgba8, kDxtEncPadRepeat,
                    threads, mask) != 0)
        return "init failed";
    std::vector<uint8_t> out(dxtenc_output_size(w, h, codec, kDxtEncPadRepeat));
    const uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    const int64_t lines[4] = {static_cast<int64_t>(crop.w) * 4, 0, 0, 0};
    dxtenc_encode_frame(ctx.get(), out.data(), planes, lines);
    return Md5::of(out.data(), out.size());
}

template <size_t N, size_t P, size_t R>
void check_table(const Crop (&crops)[N], const texmd5::PictureRow (&pictures)[P], const texmd5::TextureRow (&rows)[R],
                 int threads)
{
    REQUIRE_TOOLS("ffmpeg");
    const bool record = env_set("VANTOREL_TEXTURE_MD5_RECORD");
    std::vector<SimdMask> runnable;
    for (SimdMask m : kMasks)
        runnable.push_back(dxtenc_cpu_features(m) == m ? m : 0xFFFFFFFFu);
    for (const Crop& crop : crops) {
        const std::vector<uint8_t> rgba = make_picture(crop);
        ASSERT_EQ(rgba.size(), static_cast<size_t>(crop.w) * crop.h * 4) << crop.name;
        const std::string picture_md5 = Md5::of(rgba.data(), rgba.size());
        if (record)
            std::printf("    {\"%s\", \"%s\"},\n", crop.name, picture_md5.c_str());
        const texmd5::PictureRow* picture = nullptr;
        for (const texmd5::PictureRow& p : pictures)
            if (std::string_view(p.name) == crop.name)
                picture = &p;
        if (!record) {
            ASSERT_NE(picture, nullptr) << crop.name << " has no row in the picture table";
            ASSERT_EQ(picture_md5, picture->md5)
                << crop.name << ": FFmpeg made another picture than the one the table was recorded on";
        }
        for (DxtEncCodec codec = kDxtEncDxt1; codec <= kDxtEncBc7; ++codec)
            for (int quality = 1; quality <= 3; ++quality) {
                const texmd5::TextureRow* row = nullptr;
                for (const texmd5::TextureRow& r : rows)
                    if (std::string_view(r.picture) == crop.name && r.codec == codec && r.quality == quality)
                        row = &r;
                if (!record) {
                    ASSERT_NE(row, nullptr) << crop.name << " codec " << codec << " quality " << quality
                                            << " has no row in the texture table";
                }
                std::string got[texmd5::kKernelSets];
                for (int k = 0; k < texmd5::kKernelSets; ++k) {
                    if (runnable[k] != kMasks[k]) {
                        got[k] = row ? row->md5[k] : "-";
                        continue;
                    }
                    got[k] = encode_md5(rgba, crop, codec, quality, kMasks[k], threads);
                    if (!record) {
                        EXPECT_EQ(got[k], row->md5[k])
                            << crop.name << " codec " << codec << " quality " << quality << " kernel set "
                            << texmd5::kKernelSetNames[k];
                    }
                }
                if (record) {
                    std::printf("    {\"%s\", %u, %d, {", crop.name, codec, quality);
                    for (int k = 0; k < texmd5::kKernelSets; ++k)
                        std::printf("%s\"%s\"", k ? ", " : "", got[k].c_str());
                    std::printf("}},\n");
                }
            }
    }
}

TEST(TextureMd5, EveryTextureMatchesTheRecordedTable)
{
    if (env_set("VANTOREL_TEXTURE_MD5_LARGE"))
        check_table(kLargeCrops, texmd5::kLargePictures, texmd5::kLargeTextures, 4);
    else
        check_table(kSmallCrops, texmd5::kSmallPictures, texmd5::kSmallTextures, 1);
}

} // namespace
