// Movies written by our encoder, HAP container and movie writer, decoded by
// FFmpeg's own HAP decoder and compared with what our block decoders make of
// the same textures.

#include "codec/dxtdec.h"
#include "codec/dxtenc.h"
#include "container/mov_muxer.h"
#include "media/hap_frame.h"
#include "tests/container/mov_test_util.h"
#include "tests/ycocg_reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    DxtEncCodec texture;
    DxtEncQuality quality;
    HapFrameCodec hap;
    const char* fourcc;
};

// The DXT textures must come out identical. FFmpeg reads the scaled YCoCg
// texture with the integer reconstruction (Co and Cg divided apart,
// truncated), ours is the exact reading rounded once: the two differ by what
// FFmpeg's rule can make (tests/ycocg_reference.h).
const Case kCases[] = {
    {"hapq_q1", kDxtEncYcocg, 1, HapFrameCodec_HapQ, "HapY"},
    {"hapq_q3", kDxtEncYcocg, 3, HapFrameCodec_HapQ, "HapY"},
    {"hap_q1", kDxtEncDxt1, 1, HapFrameCodec_Hap, "Hap1"},
    {"hapa_q2", kDxtEncDxt5, 2, HapFrameCodec_HapAlpha, "Hap5"},
};

class HapFfmpegDecode : public testing::TestWithParam<Case> {};

TEST_P(HapFfmpegDecode, MatchesOurDecoder)
{
    const Case& c = GetParam();
    REQUIRE_TOOLS("ffmpeg");
    int status = 0;

    const uint32_t w = 128, h = 72;
    const std::filesystem::path dir = movtest::temp_dir() / "hap_ffmpeg_decode";
    std::filesystem::create_directories(dir);
    const std::string src = (dir / (std::string(c.name) + "_src.rgba")).string();
    const std::string mov = (dir / (std::string(c.name) + ".mov")).string();
    const std::string out = (dir / (std::string(c.name) + "_ffmpeg.rgba")).string();
    movtest::capture("ffmpeg -v error -y -f lavfi -i testsrc2=size=128x72:rate=25 -vf format=rgba -frames:v 1 "
                 "-f rawvideo -pix_fmt rgba '" + src + "'",
        &status);
    ASSERT_EQ(status, 0);
    const movtest::Bytes pixels = movtest::read_file(src);
    ASSERT_EQ(pixels.size(), size_t(w) * h * 4);

    DxtEncContext enc;
    enc.no_alpha = c.texture == kDxtEncDxt5 ? 0 : 1;
    ASSERT_EQ(dxtenc_init(&enc, w, h, c.texture, c.quality, kDxtEncRgba8, kDxtEncPadRepeat, 1, 0xF8), 0);
    std::vector<uint8_t> texture(dxtenc_output_size(w, h, c.texture, kDxtEncPadRepeat));
    const uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    const int64_t line_sizes[4] = {int64_t(w) * 4, 0, 0, 0};
    dxtenc_encode_frame(&enc, texture.data(), planes, line_sizes);

    HapEncodeBuffer hap{};
    hap_encode_buffer_init(&hap, w, h, c.hap, 4);
    encode_hap_frame(&hap, texture.data(), nullptr, texture.size(), 0, 4, HapCompressor_Snappy);

    MovMuxer mux;
    mov_muxer_init(&mux, mov, w, h, 24, 25, 1, c.fourcc, 0, 1.0f, 0, 0, 0);
    mov_muxer_add_video_frame(&mux, hap.data, static_cast<uint32_t>(hap.used));
    mov_muxer_finish(&mux);
    mov_muxer_destroy(&mux);
    hap_encode_buffer_free(&hap);

    movtest::capture("ffmpeg -v error -y -i '" + mov + "' -f rawvideo -pix_fmt rgba '" + out + "'", &status);
    ASSERT_EQ(status, 0);
    const movtest::Bytes theirs = movtest::read_file(out);
    ASSERT_EQ(theirs.size(), size_t(w) * h * 4);

    DxtDecContext dec;
    ASSERT_EQ(dxtdec_init(&dec, w, h, c.texture, 1, 0xF8), 0);
    std::vector<uint8_t> ours(size_t(w) * h * 4);
    ASSERT_EQ(dxtdec_decode_frame(&dec, texture.data(), nullptr, ours.data(), int64_t(w) * 4), 0);

    if (c.texture != kDxtEncYcocg) {
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            if (i % 4 == 3 && c.hap != HapFrameCodec_HapAlpha)
                continue; // no alpha in the texture
            worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
        }
        EXPECT_EQ(worst, 0);
        return;
    }
    // Ours is the exact reading of each block's codes; FFmpeg's keeps within
    // what its rule can make of them.
    const uint32_t bw = (w + 3) / 4;
    size_t exact_wrong = 0, beyond_rule = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* block = texture.data() + (size_t(y / 4) * bw + x / 4) * 16;
            ASSERT_TRUE(ycocgref::one_scale(block));
            const ycocgref::Rgb e = ycocgref::exact_pixel(block, int(4 * (y % 4) + x % 4));
            const int exact[3] = {e.r, e.g, e.b};
            for (int k = 0; k < 3; ++k) {
                const size_t i = (size_t(y) * w + x) * 4 + size_t(k);
                exact_wrong += ours[i] != exact[k];
                const int d = int(theirs[i]) - exact[k];
                beyond_rule += d < -ycocgref::kFfmpegBelow[k] || d > ycocgref::kFfmpegAbove[k];
            }
        }
    EXPECT_EQ(exact_wrong, 0u);
    EXPECT_EQ(beyond_rule, 0u);

    // FFmpeg's reader is our integer reconstruction, to the byte.
    std::vector<uint8_t> truncated(size_t(w) * h * 4);
    for (uint32_t by = 0; by < h / 4; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx)
            ycocg_decode_block_int(truncated.data() + (size_t(by) * 4 * w + bx * 4) * 4, int64_t(w) * 4,
                                   texture.data() + (size_t(by) * bw + bx) * 16);
    size_t differ = 0;
    for (size_t i = 0; i < truncated.size(); ++i)
        differ += truncated[i] != theirs[i];
    EXPECT_EQ(differ, 0u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, HapFfmpegDecode, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

} // namespace
