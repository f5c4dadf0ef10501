#include "container/source_probe.h"

#include "container/mov_muxer.h"
#include "container/mov_reader.h"
#include "media/hap_frame.h"
#include "media/pix_fmt.h"
#include "tests/bounded_run.h"
#include "tests/media/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace imgfix;

struct InfoDeleter {
    void operator()(SrcMediaInfo* info) const
    {
        free_media_info_fields(info);
        std::free(info);
    }
};
using InfoPtr = std::unique_ptr<SrcMediaInfo, InfoDeleter>;

InfoPtr probe(const fs::path& path, const ProbeOptions& options = {})
{
    return InfoPtr(new_media_info_from_path(path, options));
}

std::string probe_error(const fs::path& path)
{
    try {
        probe(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// testsrc2's first picture as packed RGB.
Bytes ffmpeg_decode_lavfi_rgb(uint32_t w, uint32_t h)
{
    FILE* pipe = popen(("ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                           " -frames:v 1 -f rawvideo -pix_fmt rgb24 -").c_str(), "r");
    if (!pipe)
        return {};
    Bytes rgb(size_t(w) * h * 3);
    const size_t got = std::fread(rgb.data(), 1, rgb.size(), pipe);
    pclose(pipe);
    rgb.resize(got);
    return rgb;
}

// A JPEG file of packed RGB written by TurboJPEG at the given sampling
// (TJSAMP_*), which FFmpeg's encoder does not all write.
bool write_tj_jpeg(const fs::path& path, const Bytes& rgb, uint32_t w, uint32_t h, int sampling)
{
    tjhandle tj = tjInitCompress();
    if (!tj)
        return false;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int r = tjCompress2(tj, rgb.data(), int(w), int(w * 3), int(h), TJPF_RGB, &out, &size, sampling, 95, 0);
    tjDestroy(tj);
    if (r != 0)
        return false;
    write_file(path, Bytes(out, out + size));
    tjFree(out);
    return true;
}

// An uncompressed HAP frame, its texture cut into `chunks` chunks.
Bytes hap_frame(TextureFormatId format, uint32_t texture_bytes, uint32_t chunks)
{
    const Bytes texture(texture_bytes, 0x5A); // compressible: the writer keeps the chunks
    const void* textures[1] = {texture.data()};
    const uint64_t sizes[1] = {texture.size()};
    const TextureFormatId formats[1] = {format};
    // Only snappy sections are cut into chunks.
    const uint32_t compressors[1] = {chunks > 1 ? HapCompressor_Snappy : HapCompressor_None};
    const uint32_t counts[1] = {chunks};
    Bytes out(texture.size() + 4096);
    uint64_t used = 0;
    if (HapEncodeFrame(1, textures, sizes, formats, compressors, counts, out.data(), out.size(), &used) !=
        HapResult_No_Error)
        return {};
    out.resize(used);
    return out;
}

// A movie of our own writer: 64x32, 5 frames at 25 fps, a timecode, optional
// PCM tracks and maker metadata.
bool write_our_movie(const fs::path& path, const char* fourcc, uint8_t depth, const Bytes& frame,
                     uint32_t audio_tracks, uint8_t alpha_mode)
{
    MovMuxer mux;
    try {
        mov_muxer_init(&mux, path, 64, 32, depth, 25, 1, fourcc, 0, 1.0f, 1, 90000, 0);
        TulvoMetadata meta;
        meta.enabled = alpha_mode != 0;
        meta.alpha_mode = alpha_mode;
        mov_muxer_set_metadata(&mux, meta);
        if (audio_tracks > 0)
            mov_muxer_set_audio_tracks(&mux, audio_tracks, 48000, 16, 2, 0, 0);
        const Bytes samples(48000 / 25 * 4, 0);
        for (int i = 0; i < 5; ++i) {
            mov_muxer_add_video_frame(&mux, frame.data(), uint32_t(frame.size()));
            for (uint32_t t = 0; t < audio_tracks; ++t)
                mov_muxer_add_audio_samples(&mux, samples.data(), 48000 / 25, t);
        }
        mov_muxer_finish(&mux);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        mov_muxer_destroy(&mux);
        return false;
    }
    mov_muxer_destroy(&mux);
    return true;
}

// Our writer stores the depth its codec table gives; other tools may not.
// Rewrites the depth of the video sample description in place.
bool set_stored_depth(const fs::path& path, const char* fourcc, uint8_t depth)
{
    Bytes file = read_file(path);
    for (size_t i = 0; i + 80 <= file.size(); ++i) {
        if (std::memcmp(&file[i], fourcc, 4) != 0)
            continue;
        // Sample description entry: 6 reserved bytes, then data-reference index 1.
        if (std::memcmp(&file[i + 4], "\0\0\0\0\0\0\0\x01", 8) != 0)
            continue;
        file[i + 78] = 0;
        file[i + 79] = depth;
        write_file(path, file);
        return true;
    }
    return false;
}

PngSpec palette_png()
{
    PngSpec s;
    s.width = 20;
    s.height = 10;
    s.colour_type = PNG_COLOR_TYPE_PALETTE;
    s.palette = {png_color{255, 0, 0}, png_color{0, 255, 0}};
    s.trns_alpha = {0};
    s.pixels.assign(200, 1);
    s.pixels[0] = 0;
    return s;
}

TiffSpec grey_alpha_tiff()
{
    TiffSpec s;
    s.width = 4;
    s.height = 4;
    s.samples = 2;
    s.photometric = PHOTOMETRIC_MINISBLACK;
    s.extra = {EXTRASAMPLE_UNASSALPHA};
    s.pixels.assign(32, 100);
    return s;
}

// RGB with one extra sample of the given kind (EXTRASAMPLES).
TiffSpec rgb_extra_tiff(uint16_t extra)
{
    TiffSpec s;
    s.width = 4;
    s.height = 4;
    s.samples = 4;
    s.extra = {extra};
    s.pixels.assign(64, 100);
    return s;
}

class SourceProbe : public ::testing::Test {
protected:
    static fs::path dir;

    static void SetUpTestSuite()
    {
        dir = tmp_dir("probe");
        const std::string d = "'" + dir.string() + "/";
        // Every fixture is 10 frames long: -frames:v and -t are output options.
        const std::string video = "-f lavfi -i testsrc2=size=64x32:rate=25:duration=0.4 ";
        const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.4 ";
        const std::string q = "timeout 10m ffmpeg -v error -y ";
        bool ok = true;
        ok &= write_our_movie(dir / "ours_hap.mov", "Hap1", 24, hap_frame(TextureFormatId::RGB_DXT1, 64 * 32 / 2, 1),
                              2, 0);
        ok &= write_our_movie(dir / "ours_hapa.mov", "Hap5", 32, hap_frame(TextureFormatId::RGBA_DXT5, 64 * 32, 4),
                              0, 2);
        ok &= run(q + video + tone + "-c:v hap -c:a pcm_s16le " + d + "ff_hap.mov'");
        ok &= run(q + video + tone + "-c:v libx264 -pix_fmt yuv420p -c:a aac " + d + "ff_h264_aac.mov'");
        ok &= run(q + video + "-c:v libx264 -pix_fmt yuv444p " + d + "ff_h264.mp4'");
        ok &= run(q + video + tone + "-c:v mpeg4 -c:a pcm_s16le " + d + "ff_mpeg4.mkv'");
        ok &= run("cp " + d + "ff_h264_aac.mov' " + d + "clip.mOv'");
        ok &= run("cp " + d + "ff_mpeg4.mkv' " + d + "mkv_named.mov'");
        ok &= ffmpeg_image(dir / "rgb.png", 30, 20, "rgb24");
        ok &= ffmpeg_image(dir / "rgba16.png", 30, 20, "rgba64be");
        ok &= ffmpeg_image(dir / "grey.png", 30, 20, "gray");
        ok &= write_png(dir / "palette_trns.png", palette_png());
        ok &= run("cp " + d + "rgb.png' " + d + "shot_0042.png'");
        ok &= run("cp " + d + "rgb.png' " + d + "shot.png'");
        ok &= ffmpeg_image(dir / "photo.jpg", 30, 20, "yuvj420p");
        ok &= ffmpeg_image(dir / "photo.JPEG", 30, 20, "yuvj444p");
        ok &= ffmpeg_image(dir / "rgb.tif", 30, 20, "rgb24");
        ok &= ffmpeg_image(dir / "rgba.tif", 30, 20, "rgba");
        ok &= write_tiff(dir / "grey_alpha.tif", grey_alpha_tiff());
        ok &= write_tiff(dir / "associated.tif", rgb_extra_tiff(EXTRASAMPLE_ASSOCALPHA));
        ok &= write_tiff(dir / "unspecified.tif", rgb_extra_tiff(EXTRASAMPLE_UNSPECIFIED));
        ok &= run(q + "-f lavfi -i sine=sample_rate=48000:duration=1 -ac 2 -c:a pcm_s16le " + d + "tone.wav'");
        ok &= run(q + "-f lavfi -i sine=sample_rate=44100:duration=0.5 -c:a pcm_f32le " + d + "float.wav'");
        ok &= run(q + "-f lavfi -i sine=sample_rate=8000:duration=0.5 -c:a pcm_s64le " + d + "s64.wav'");
        ok &= run("cp " + d + "tone.wav' " + d + "tone.WAV'");
        ASSERT_TRUE(ok);
    }
};

fs::path SourceProbe::dir;

struct Expect {
    const char* file;
    uint32_t container;
    uint8_t has_video;
    uint32_t width, height, frames;
    uint32_t codec_kind, pix_fmt;
    const char* codec_name;
    uint8_t has_alpha, alpha_known;
    uint32_t alpha_mode;
    uint32_t audio_kind, tracks;
    uint32_t pcm_codec, channels, rate;
    const char* track_codec;
    uint8_t track_valid = 1;
};

TEST_F(SourceProbe, DescribesSources)
{
    constexpr uint32_t X = PixFmt_PackedRGBX8, A = PixFmt_PackedRGBA8, U = PixFmt_Undefined;
    constexpr uint32_t kNone = PcmCodec_None;
    // clang-format off
    const Expect cases[] = {
        // file              kind vid   w   h  frames codec pix  name              alpha known mode audio tracks pcm ch rate track codec
        {"ours_hap.mov",       1, 1,  64, 32,  5,  0, X, "HAP",              0, 0, 2, 1, 2, 1, 2, 48000, "PCM S16bits LE"},
        {"ours_hapa.mov",      1, 1,  64, 32,  5,  0, A, "HAPA",             1, 1, 1, 1, 0, kNone, 0, 0, nullptr},
        {"ff_hap.mov",         1, 1,  64, 32, 10,  0, X, "HAP",              0, 0, 2, 1, 1, 1, 1, 48000, "PCM S16bits LE"},
        {"ff_h264_aac.mov",    3, 1,  64, 32, 10, 19, PixFmt_PlanarYUV420, "H.264", 0, 0, 2, 3, 1, PcmCodec_F32LE, 1, 48000, "AAC"},
        {"clip.mOv",           3, 1,  64, 32, 10, 19, PixFmt_PlanarYUV420, "H.264", 0, 0, 2, 3, 1, PcmCodec_F32LE, 1, 48000, "AAC"},
        // A movie the movie reader reads has its audio settled, also without tracks.
        {"ff_h264.mp4",        3, 1,  64, 32, 10, 19, PixFmt_PlanarYUV444, "H.264", 0, 0, 2, 1, 0, kNone, 0, 0, nullptr},
        // Matroska streams carry no duration of their own: the track is unusable.
        {"ff_mpeg4.mkv",       3, 1,  64, 32, 10, 19, PixFmt_PlanarYUV420, "mpeg4", 0, 0, 2, 3, 1, 1, 1, 48000, "PCM S16bits LE", 0},
        {"mkv_named.mov",      3, 1,  64, 32, 10, 19, PixFmt_PlanarYUV420, "mpeg4", 0, 0, 2, 3, 1, 1, 1, 48000, "PCM S16bits LE", 0},
        {"rgb.png",            0, 1,  30, 20,  1,  1, X, "PNG",              0, 0, 2, 4, 0, kNone, 0, 0, nullptr},
        {"rgba16.png",         0, 1,  30, 20,  1,  1, A, "PNG",              1, 1, 1, 4, 0, kNone, 0, 0, nullptr},
        {"grey.png",           0, 1,  30, 20,  1,  1, X, "PNG",              0, 0, 2, 4, 0, kNone, 0, 0, nullptr},
        {"palette_trns.png",   0, 1,  20, 10,  1,  1, A, "PNG",              1, 1, 1, 4, 0, kNone, 0, 0, nullptr},
        {"photo.jpg",          0, 1,  30, 20,  1,  2, X, "JPEG",             0, 0, 2, 4, 0, kNone, 0, 0, nullptr},
        {"photo.JPEG",         0, 1,  30, 20,  1,  2, X, "JPEG",             0, 0, 2, 4, 0, kNone, 0, 0, nullptr},
        {"rgb.tif",            0, 1,  30, 20,  1,  3, X, "TIFF",             0, 0, 2, 4, 0, kNone, 0, 0, nullptr},
        // The alpha's kind as the extra sample says: unassociated (what
        // ffmpeg writes) straight, associated premultiplied, else unknown.
        {"rgba.tif",           0, 1,  30, 20,  1,  3, A, "TIFF",             1, 1, 1, 4, 0, kNone, 0, 0, nullptr},
        {"associated.tif",     0, 1,   4,  4,  1,  3, A, "TIFF",             1, 1, 0, 4, 0, kNone, 0, 0, nullptr},
        {"unspecified.tif",    0, 1,   4,  4,  1,  3, A, "TIFF",             1, 0, 2, 4, 0, kNone, 0, 0, nullptr},
        {"tone.wav",           4, 0,   0,  0,  0, 19, U, nullptr,            0, 0, 2, 0, 1, 1, 2, 48000, "PCM S16bits LE"},
        {"float.wav",          4, 0,   0,  0,  0, 19, U, nullptr,            0, 0, 2, 0, 1, 7, 1, 44100, "PCM Float 32bits LE"},
        {"tone.WAV",           4, 0,   0,  0,  0, 19, U, nullptr,            0, 0, 2, 0, 1, 1, 2, 48000, "PCM S16bits LE"},
    };
    // clang-format on
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.file);
        InfoPtr info = probe(dir / c.file);
        EXPECT_STREQ(info->path, (dir / c.file).c_str());
        EXPECT_EQ(info->container_kind, c.container);
        EXPECT_EQ(info->has_video, c.has_video);
        EXPECT_EQ(info->width, c.width);
        EXPECT_EQ(info->height, c.height);
        EXPECT_EQ(info->frame_count, c.frames);
        EXPECT_EQ(info->codec_kind, c.codec_kind);
        EXPECT_EQ(info->pix_fmt, c.pix_fmt);
        if (c.codec_name) {
            EXPECT_STREQ(info->codec_name, c.codec_name);
        } else {
            EXPECT_EQ(info->codec_name, nullptr);
        }
        EXPECT_EQ(info->has_alpha, c.has_alpha);
        EXPECT_EQ(info->alpha_mode_known, c.alpha_known);
        EXPECT_EQ(info->alpha_mode, c.alpha_mode);
        EXPECT_EQ(info->audio_container_kind, c.audio_kind);
        ASSERT_EQ(info->audio_track_count, c.tracks);
        for (uint32_t t = 0; t < c.tracks; ++t) {
            const SrcAudioTrackInfo& a = info->audio_tracks[t];
            EXPECT_EQ(a.valid, c.track_valid);
            EXPECT_EQ(a.pcm_codec, c.pcm_codec);
            EXPECT_EQ(a.channel_count, c.channels);
            EXPECT_EQ(a.sample_rate, c.rate);
            EXPECT_STREQ(a.codec_name, c.track_codec);
            if (c.track_valid) {
                EXPECT_GT(a.sample_count, 0u);
                EXPECT_NEAR(a.duration, double(a.sample_count) / a.sample_rate, 0.05);
            }
            ASSERT_NE(a.channel_masks, nullptr);
            for (uint32_t ch = 0; ch < a.channel_count; ++ch)
                EXPECT_EQ(a.channel_masks[ch], uint64_t(1) << ch);
        }
        if (c.container == 1 || c.container == 3) {
            EXPECT_EQ(info->frame_rate.num, 25u);
            EXPECT_EQ(info->frame_rate.den, 1u);
        }
    }
}

TEST_F(SourceProbe, OurMovieDetails)
{
    InfoPtr hap = probe(dir / "ours_hap.mov");
    EXPECT_EQ(hap->hap_source, 1);
    EXPECT_EQ(hap->hap_chunk_count, 1u);
    EXPECT_EQ(hap->has_timecode, 1);
    EXPECT_EQ(hap->timecode_start, 90000u);
    EXPECT_EQ(hap->drop_frame, 0);
    EXPECT_EQ(hap->fourcc, 0x48617031u); // "Hap1"
    EXPECT_STREQ(hap->extension, "mov");
    EXPECT_EQ(hap->ffmpeg_codec_id, 0x18000u); // FFmpeg was not asked
    for (uint32_t t = 0; t < 2; ++t) {
        EXPECT_EQ(hap->audio_tracks[t].raw_pcm, 1);
        EXPECT_EQ(hap->audio_tracks[t].stream_index, t);
        EXPECT_EQ(hap->audio_tracks[t].bytes_per_sample, 2u);
    }

    InfoPtr hapa = probe(dir / "ours_hapa.mov");
    EXPECT_EQ(hapa->hap_chunk_count, 4u);

    // Forced through FFmpeg, the same movie is read as FFmpeg sees it.
    ProbeOptions force;
    force.force_ffmpeg = 1;
    InfoPtr ff = probe(dir / "ours_hap.mov", force);
    EXPECT_EQ(ff->container_kind, 3u);
    EXPECT_STREQ(ff->codec_name, "HAP");
    EXPECT_EQ(ff->audio_container_kind, 3u);
    EXPECT_EQ(ff->audio_track_count, 2u);
    EXPECT_EQ(ff->has_timecode, 1);
    EXPECT_EQ(ff->timecode_start, 90000u);
}

TEST_F(SourceProbe, MovieCodecsAndAlpha)
{
    const Bytes dxt5 = hap_frame(TextureFormatId::RGBA_DXT5, 64 * 32, 1);
    const Bytes plain(64 * 32 * 2, 0x80); // frames the probe never decodes
    struct Case {
        const char* fourcc;
        uint8_t depth;
        uint8_t maker_alpha; // 0 none, 1 premultiplied, 2 straight
        const Bytes* frame;
        uint32_t codec_kind, pix_fmt;
        const char* name;
        uint8_t has_alpha, known;
        uint32_t mode;
        uint32_t range, chroma;
        uint8_t hap;
    };
    // clang-format off
    const Case cases[] = {
        {"apcn", 32, 0, &plain, 4, PixFmt_PlanarYUV422_10LE, "Prores 422", 0, 0, 2, 0, 0, 0}, // no alpha in 422
        {"ap4h", 32, 1, &plain, 4, PixFmt_PlanarYUVA444_12LE, "Prores 4444", 1, 1, 0, 0, 0, 0},
        {"ap4h", 24, 0, &plain, 4, PixFmt_PlanarYUV444_12LE, "Prores 4444", 0, 0, 2, 0, 0, 0},
        {"ap4x", 32, 0, &plain, 4, PixFmt_PlanarYUVA444_12LE, "Prores 4444 XQ", 1, 0, 2, 0, 0, 0},
        {"jpeg", 24, 0, &plain, 5, PixFmt_PlanarYUV422, "Photo JPEG", 0, 0, 2, 1, 1, 0},
        {"2vuy", 24, 0, &plain, 19, PixFmt_PackedUYVY422, "Uncompress 4:2:2 8 Bits", 0, 0, 2, 0, 0, 0},
        {"HapY", 32, 0, &dxt5, 0, PixFmt_PackedRGBX8, "HAPQ", 0, 0, 2, 2, 6, 1},
        {"HapM", 32, 2, &dxt5, 0, PixFmt_PackedRGBA8, "HAPQA", 1, 1, 1, 2, 6, 1},
        {"Hap7", 24, 0, &dxt5, 0, PixFmt_PackedRGBX8, "HAPR", 0, 0, 2, 2, 6, 1},
        {"Hap7", 32, 2, &dxt5, 0, PixFmt_PackedRGBA8, "HAPR", 1, 1, 1, 2, 6, 1},
    };
    // clang-format on
    ProbeOptions options;
    options.mov_reader_flags = 32; // the frames are no real ProRes
    for (const Case& c : cases) {
        const std::string name = std::string(c.fourcc) + "_" + std::to_string(c.depth) + ".mov";
        SCOPED_TRACE(name);
        ASSERT_TRUE(write_our_movie(dir / name, c.fourcc, c.depth, *c.frame, 0, c.maker_alpha));
        ASSERT_TRUE(set_stored_depth(dir / name, c.fourcc, c.depth));
        InfoPtr info = probe(dir / name, options);
        EXPECT_EQ(info->container_kind, 1u);
        EXPECT_EQ(info->codec_kind, c.codec_kind);
        EXPECT_EQ(info->pix_fmt, c.pix_fmt);
        EXPECT_STREQ(info->codec_name, c.name);
        EXPECT_EQ(info->has_alpha, c.has_alpha);
        EXPECT_EQ(info->alpha_mode_known, c.known);
        EXPECT_EQ(info->alpha_mode, c.mode);
        EXPECT_EQ(info->color_range, c.range);
        EXPECT_EQ(info->chroma_location, c.chroma);
        EXPECT_EQ(info->hap_source, c.hap);
        EXPECT_EQ(info->frame_count, 5u);
        EXPECT_EQ(info->ffmpeg_codec_id, 0x18000u); // the movie reader took the video
    }
}

// The YUV matrix a source is tagged with, read by our movie reader from the
// "colr" atom (ProRes) and by FFmpeg for what it reads (H.264 in MP4).
TEST_F(SourceProbe, ColourMatrixFromTheTags)
{
    struct Case {
        const char* name;
        const char* codec;
        const char* tag; // FFmpeg's primaries, transfer and colour space, or none
        uint32_t container, matrix;
    } cases[] = {
        {"prores_601.mov", "-c:v prores_ks -profile:v 2", "smpte170m:smpte170m:smpte170m", 1, SrcColorMatrix_Bt601},
        {"prores_470bg.mov", "-c:v prores_ks -profile:v 2", "bt470bg:smpte170m:bt470bg", 1, SrcColorMatrix_Bt601},
        {"prores_709.mov", "-c:v prores_ks -profile:v 2", "bt709:bt709:bt709", 1, SrcColorMatrix_Bt709},
        {"prores_untagged.mov", "-c:v prores_ks -profile:v 2", nullptr, 1, SrcColorMatrix_Unknown},
        {"h264_601.mp4", "-c:v libx264 -pix_fmt yuv420p", "smpte170m:smpte170m:smpte170m", 3, SrcColorMatrix_Bt601},
        {"h264_untagged.mp4", "-c:v libx264 -pix_fmt yuv420p", nullptr, 3, SrcColorMatrix_Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tag;
        if (c.tag) {
            const std::string t = c.tag;
            const size_t a = t.find(':'), b = t.rfind(':');
            tag = ",setparams=color_primaries=" + t.substr(0, a) + ":color_trc=" + t.substr(a + 1, b - a - 1) +
                  ":colorspace=" + t.substr(b + 1);
        }
        ASSERT_TRUE(run("timeout 10m ffmpeg -v error -y -f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 2 -vf "
                        "format=yuv422p10le" + tag + " " + c.codec + " '" + (dir / c.name).string() + "'"));
        InfoPtr info = probe(dir / c.name);
        EXPECT_EQ(info->container_kind, c.container);
        EXPECT_EQ(info->color_matrix, c.matrix);
    }
}

// A Photo JPEG or ProRes track is decoded at the sampling its pictures'
// headers give, not at the one its codec tag usually has: a JPEG of 4:4:4
// read as 4:2:2 lost its sharp colour edges, an "apch" movie of 4:4:4 frames
// (as FFmpeg writes from RGB) went through a conversion to 4:2:2. The
// samplings without a planar format of ours are converted by the decoder,
// once, to packed RGB.
TEST_F(SourceProbe, MovieTracksDecodeAtTheirPicturesOwnSampling)
{
    const uint32_t w = 64, h = 32;
    const Bytes rgb = ffmpeg_decode_lavfi_rgb(w, h);
    ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
    const std::string q = "timeout 10m ffmpeg -v error -y ";
    const std::string video = "-f lavfi -i testsrc2=size=64x32:rate=25:duration=0.2 ";
    struct Case {
        const char* name;
        int jpeg_sampling; // TJSAMP_*, or -1 for a ProRes movie made by ffmpeg
        const char* prores;
        uint32_t pix_fmt;
        uint8_t has_alpha;
    } cases[] = {
        {"jpeg_444.mov", TJSAMP_444, nullptr, PixFmt_PlanarYUV444, 0},
        {"jpeg_422.mov", TJSAMP_422, nullptr, PixFmt_PlanarYUV422, 0},
        {"jpeg_420.mov", TJSAMP_420, nullptr, PixFmt_PlanarYUV420, 0},
        {"jpeg_440.mov", TJSAMP_440, nullptr, PixFmt_PackedRGBX8, 0},
        {"jpeg_grey.mov", TJSAMP_GRAY, nullptr, PixFmt_PackedRGBX8, 0},
        {"apch_444.mov", -1, "-profile:v 3 -pix_fmt yuv444p10le", PixFmt_PlanarYUV444_10LE, 0},
        {"apch_422.mov", -1, "-profile:v 3 -pix_fmt yuv422p10le", PixFmt_PlanarYUV422_10LE, 0},
        {"ap4h_444.mov", -1, "-profile:v 4 -pix_fmt yuv444p10le", PixFmt_PlanarYUV444_12LE, 0},
        {"ap4h_alpha.mov", -1, "-profile:v 4 -pix_fmt yuva444p10le", PixFmt_PlanarYUVA444_12LE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path movie = dir / c.name;
        if (c.jpeg_sampling >= 0) {
            const fs::path pictures = dir / (std::string(c.name) + "_pictures");
            fs::create_directories(pictures);
            for (int i = 1; i <= 3; ++i)
                ASSERT_TRUE(write_tj_jpeg(pictures / ("p_" + std::to_string(i) + ".jpg"), rgb, w, h,
                                          c.jpeg_sampling));
            ASSERT_TRUE(run(q + "-framerate 25 -i '" + (pictures / "p_%d.jpg").string() + "' -c:v copy '" +
                            movie.string() + "'"));
        } else {
            ASSERT_TRUE(run(q + video + "-c:v prores_ks " + c.prores + " '" + movie.string() + "'"));
        }
        InfoPtr info = probe(movie);
        EXPECT_EQ(info->container_kind, 1u); // our movie reader
        EXPECT_EQ(info->pix_fmt, c.pix_fmt);
        EXPECT_EQ(info->has_alpha, c.has_alpha);
    }
}

TEST_F(SourceProbe, ImageSequenceNames)
{
    InfoPtr numbered = probe(dir / "shot_0042.png");
    EXPECT_EQ(numbered->digit_count, 4u);
    EXPECT_EQ(std::string(numbered->sequence_prefix), (dir / "shot_").string());
    EXPECT_EQ(numbered->frame_count, 1u);
    EXPECT_STREQ(numbered->extension, "png");

    InfoPtr plain = probe(dir / "shot.png");
    EXPECT_EQ(plain->digit_count, 0u);
    EXPECT_EQ(std::string(plain->sequence_prefix), (dir / "shot").string());
}

TEST_F(SourceProbe, FailedReaderFallsBackOnAFreshRecord)
{
    // The WAV reader opens a 64-bit integer file but cannot map its samples:
    // FFmpeg then describes the file alone, not on top of a half-made track.
    InfoPtr info = probe(dir / "s64.wav");
    EXPECT_EQ(info->audio_container_kind, 3u);
    ASSERT_EQ(info->audio_track_count, 1u);
    EXPECT_EQ(info->audio_tracks[0].valid, 0); // FFmpeg's s64 samples are refused too
    EXPECT_EQ(info->audio_tracks[0].raw_pcm, 0);
    EXPECT_STREQ(info->extension, "wav");
    EXPECT_STREQ(info->path, (dir / "s64.wav").c_str());
}

TEST_F(SourceProbe, Errors)
{
    // Every refusal carries the reader's own reason and names the file.
    const auto file = [&](const char* name) { return ". File : " + (dir / name).string(); };
    EXPECT_EQ(probe_error(dir / "grey_alpha.tif"),
              "Fail to get tiff information : Unsupported tiff channels" + file("grey_alpha.tif"));
    EXPECT_EQ(probe_error(dir / "missing.png"),
              "Fail to get png information : Can't open file for read : " + (dir / "missing.png").string() +
                  ". Error : 2. No such file or directory");
    EXPECT_EQ(probe_error(dir / "missing.mkv"),
              "Fail to get information : Can't open file" + file("missing.mkv") + ". Error : No such file or directory");
    EXPECT_EQ(probe_error(""), "Invalid filepath");

    write_file(dir / "not_a.jpg", noise(100, 4));
    EXPECT_EQ(probe_error(dir / "not_a.jpg").rfind("Fail to get jpeg information : Fail to read jpeg file", 0), 0u);
    EXPECT_NE(probe_error(dir / "not_a.jpg").find(file("not_a.jpg")), std::string::npos);
    write_file(dir / "empty.tif", {});
    EXPECT_EQ(probe_error(dir / "empty.tif"), "Fail to get tiff information : Empty tiff file" + file("empty.tif"));
    write_file(dir / "not_a.png", noise(100, 4));
    EXPECT_EQ(probe_error(dir / "not_a.png"),
              "Fail to get png information : Fail to read png 3 : Not a PNG file" + file("not_a.png"));
}

// A PCM WAV file whose header claims `rate` and `channels`.
Bytes wav_with_header(uint32_t rate, uint16_t channels)
{
    Bytes b;
    const auto le = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    const auto text = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    const uint32_t data = 4000;
    text("RIFF");
    le(4 + 24 + 8 + data, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2);
    le(channels, 2);
    le(rate, 4);
    le(uint64_t(rate) * channels * 2, 4);
    le(channels * 2u, 2);
    le(16, 2);
    text("data");
    le(data, 4);
    b.resize(b.size() + data, 0);
    return b;
}

TEST_F(SourceProbe, HostileFilesAreRefusedCheaplyWithTheirName)
{
    // Headers that would size gigabytes of buffers, and a movie cut before
    // its index: each is refused (or its track left unusable) at once, for
    // little memory, with the reader's reason and the file's name.
    const Bytes movie = read_file(dir / "ours_hap.mov");
    ASSERT_GT(movie.size(), 100u);
    // The same movie whose sample description claims 20000 x 20000.
    Bytes huge = movie;
    for (size_t i = 0; i + 32 <= huge.size(); ++i) {
        if (std::memcmp(&huge[i], "Hap1", 4) != 0 || huge[i + 11] != 1)
            continue;
        huge[i + 28] = 20000 >> 8, huge[i + 29] = 20000 & 0xFF;
        huge[i + 30] = 20000 >> 8, huge[i + 31] = 20000 & 0xFF;
        break;
    }
    ASSERT_NE(huge, movie);
    struct Case {
        const char* name;
        Bytes file;
        bool throws;
        const char* text; // start of the thrown text, or a line printed
    } cases[] = {
        {"bomb.png", png_bomb(32767, 32767), true,
         "Fail to get png information : Picture too large : 32767 x 32767 pixels (at most 268435456 pixels, "
         "65535 per side)"},
        {"truncated.mov", Bytes(movie.begin(), movie.begin() + long(movie.size() / 2)), true,
         "Fail to get Mov information : "},
        {"huge.mov", huge, true,
         "Fail to get Mov information : Picture too large : 20000 x 20000 pixels (at most 268435456 pixels, "
         "65535 per side)"},
        {"rate.wav", wav_with_header(1000000000, 2), false, "Unsupported sample rate : 1000000000 Hz (1 to 768000 Hz)"},
    };
    for (const Case& c : cases) {
        const fs::path p = dir / c.name;
        write_file(p, c.file);
        testing::internal::CaptureStdout();
        const testsupport::BoundedRun r = testsupport::run_bounded([&] {
            InfoPtr info = probe(p);
            std::string summary = "tracks " + std::to_string(info->audio_track_count);
            for (uint32_t i = 0; i < info->audio_track_count; ++i)
                summary += " valid " + std::to_string(info->audio_tracks[i].valid);
            return summary;
        });
        const std::string printed = testing::internal::GetCapturedStdout();
        std::printf("%s (%zu bytes): %s\n", c.name, c.file.size(), testsupport::describe(r).c_str());
        ASSERT_TRUE(r.finished) << c.name << ": " << testsupport::describe(r);
        EXPECT_LT(r.added_kib, testsupport::kHostileInputMemoryKib) << c.name;
        EXPECT_EQ(r.threw, c.throws) << c.name << ": " << r.text;
        if (c.throws) {
            EXPECT_EQ(r.text.rfind(c.text, 0), 0u) << c.name << ": " << r.text;
            EXPECT_NE(r.text.find(". File : " + p.string()), std::string::npos) << c.name << ": " << r.text;
        } else {
            EXPECT_EQ(r.text, "tracks 1 valid 0") << c.name;
            const size_t at = printed.find(c.text);
            ASSERT_NE(at, std::string::npos) << c.name << ": " << printed;
            EXPECT_NE(printed.find(p.string(), at), std::string::npos) << c.name << ": " << printed;
        }
    }
}

// Video that FFmpeg reads takes its rate from its own sample timing: one
// second at 25 fps joined to one at 50 fps is variable, at 50 fps for its
// two seconds, also in a movie our own reader would read, when FFmpeg is
// forced; a 29.97 fps stream remuxed from Matroska (frames of 33 and 34 ms)
// keeps its constant rate, in Matroska too, whose index does not list the
// frames. Frames of 1/30 s and 1/60 s by turns in Matroska lie on the 60 fps
// grid, one in three missing: a constant 60 fps; a phone's 30 fps whose
// timestamps wander by up to 4 ms is a constant 30 fps over its three
// seconds. A program stream with B-frames is a constant 25 fps, and a
// Matroska file whose audio lasts a second longer than its video ends with
// its video.
TEST_F(SourceProbe, RateOfVideoReadByFfmpeg)
{
    const std::string q = "timeout 10m ffmpeg -v error -y ";
    const std::string d = "'" + dir.string() + "/";
    const std::string clock = "-f lavfi -i testsrc2=size=64x32:rate=";
    ASSERT_TRUE(run(q + clock + "25:duration=1 -c:v hap " + d + "slow.mov'"));
    ASSERT_TRUE(run(q + clock + "50:duration=1 -c:v hap " + d + "fast.mov'"));
    write_file(dir / "parts.txt", [&] {
        const std::string list = "file 'slow.mov'\nfile 'fast.mov'\n";
        return Bytes(list.begin(), list.end());
    }());
    ASSERT_TRUE(run(q + "-f concat -i " + d + "parts.txt' -c copy " + d + "two_rate.mov'"));
    ASSERT_TRUE(run(q + clock + "30000/1001:duration=2 -c:v libx264 -pix_fmt yuv420p " + d + "ntsc.mkv'"));
    ASSERT_TRUE(run(q + "-i " + d + "ntsc.mkv' -c copy " + d + "ntsc_remux.mp4'"));
    ASSERT_TRUE(run(q + clock + "120:duration=3 -f lavfi -i sine=duration=3 -vf "
                        "\"select='eq(mod(n\\,6)\\,0)+eq(mod(n\\,6)\\,4)'\" -fps_mode vfr -c:v libx264 "
                        "-pix_fmt yuv420p -c:a pcm_s16le " + d + "thirty_sixty.mkv'"));
    ASSERT_TRUE(run(q + clock + "30:duration=3 -vf \"settb=1/90000,setpts='(N/30+0.004*sin(N*1.7))/TB'\" "
                        "-fps_mode passthrough -enc_time_base:v 1:90000 -video_track_timescale 90000 -c:v libx264 "
                        "-pix_fmt yuv420p " + d + "jitter.mov'"));
    ASSERT_TRUE(run(q + clock + "25:duration=2 -c:v mpeg2video -bf 2 -f vob " + d + "program.mpg'"));
    ASSERT_TRUE(run(q + clock + "25:duration=2 -f lavfi -i sine=duration=3 -c:v libx264 -pix_fmt yuv420p -c:a aac " +
                    d + "long_audio.mkv'"));

    // Forced to FFmpeg with the rate capped at 50 fps, or probed as usual.
    struct Case {
        const char* file;
        bool forced;
        uint8_t variable;
        uint32_t num, den, frames;
    } cases[] = {{"two_rate.mov", true, 0, 50, 1, 100},      {"ntsc_remux.mp4", true, 0, 30000, 1001, 60},
                 {"ntsc.mkv", false, 0, 30000, 1001, 60},    {"thirty_sixty.mkv", false, 0, 60, 1, 180},
                 {"jitter.mov", false, 0, 30, 1, 90},        {"program.mpg", false, 0, 25, 1, 50},
                 {"long_audio.mkv", false, 0, 25, 1, 50}};
    ProbeOptions force;
    force.force_ffmpeg = 1;
    force.mov_reader_flags = kMovOpenCapRate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        InfoPtr info = probe(dir / c.file, c.forced ? force : ProbeOptions{});
        EXPECT_EQ(info->container_kind, 3u);
        EXPECT_EQ(info->variable_frame_rate, c.variable);
        EXPECT_EQ(info->frame_rate.num, c.num);
        EXPECT_EQ(info->frame_rate.den, c.den);
        EXPECT_EQ(info->frame_count, c.frames);
    }
}

// An audio track is described as its decoder delivers it: MP2 in a
// transport stream, declared as planar float, decodes to 16-bit.
TEST_F(SourceProbe, AudioFormatIsTheDecodersOwn)
{
    ASSERT_TRUE(run("timeout 10m ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -f lavfi -i "
                    "sine=duration=1 -c:v mpeg2video -c:a mp2 -f mpegts '" + (dir / "broadcast.ts").string() + "'"));
    InfoPtr info = probe(dir / "broadcast.ts");
    ASSERT_EQ(info->audio_track_count, 1u);
    const SrcAudioTrackInfo& t = info->audio_tracks[0];
    EXPECT_EQ(t.valid, 1);
    EXPECT_EQ(t.channel_count, 1u);
    EXPECT_EQ(t.sample_rate, 44100u);
    EXPECT_EQ(t.pcm_codec, uint32_t(PcmCodec_S16LE));
    EXPECT_EQ(t.bytes_per_sample, 2u);
    EXPECT_EQ(t.ffmpeg_sample_format, 6); // s16p
}

TEST(SourceProbeExtension, NamesWithoutExtensionGoToFfmpeg)
{
    // A file name without extension, or a dot in a folder name, goes to FFmpeg.
    const fs::path dir = tmp_dir("probe_routes") / "folder.png";
    fs::create_directories(dir);
    write_file(dir / "noext", noise(64, 1));
    SrcMediaInfo info;
    init_media_info(&info);
    EXPECT_THROW(open_media_info(&info, dir / "noext"), std::runtime_error);
    EXPECT_EQ(info.extension, nullptr);
    free_media_info_fields(&info);
}

} // namespace
