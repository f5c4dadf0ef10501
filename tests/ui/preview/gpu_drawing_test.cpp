/*
 * Draws frames and short movies in the preview window, grabs the window's pixels and compares them
 * with the source pixels, with computed colours or with a reference decoding. A test builds a
 * source, passes it to gputest::show and then steers the one renderer behind gputest::renderer()
 * to other frames, zooms or channel views before grabbing again. Since that renderer outlives a
 * test, its task and tile limit are reset after each one. Made-up frames are compared closely,
 * movies by PSNR because codecs and conversions round.
 */
#include "gpu_test_support.h"
#include "test_support.h"

#include "container/source_probe.h"
#include "container/src_media_info.h"
#include "source/source_frame_reader.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using gputest::Picture;
using gputest::Rgb;
using pvwtest::FramePtr;

// Distinct quadrants, each with its own slope, so that a flip, a swap of
// channels or an offset shows.
FramePtr quadrant_picture(uint32_t w, uint32_t h, uint8_t alpha = 255)
{
    // Packed RGBA is filled row by row through linesize, which may be longer than 4 * w bytes.
    FramePtr f = pvwtest::make_frame(w, h, PixFmt_PackedRGBA8);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = f->planes[0] + f->linesize[0] * y;
        for (uint32_t x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            // The slopes stay inside a byte: red runs 20 to 59 on the left and 200 to 239 on the
            // right, green 30 to 79 above and 180 to 229 below.
            row[4 * x + 0] = static_cast<uint8_t>((right ? 200 : 20) + (x % 40));
            row[4 * x + 1] = static_cast<uint8_t>((bottom ? 180 : 30) + (y % 50));
            // Blue tells the diagonals apart: 177 to 240 in the top right and bottom left
            // quadrants, 60 to 123 in the other two.
            row[4 * x + 2] = static_cast<uint8_t>(right != bottom ? 240 - x % 64 : 60 + y % 64);
            row[4 * x + 3] = alpha;
        }
    }
    return f;
}

// Reads four bytes a pixel and drops alpha, so it fits packed RGBA frames only; x and y must lie
// inside the frame.
Rgb source_rgb(const VideoFrame* f, int x, int y)
{
    const uint8_t* p = f->planes[0] + f->linesize[0] * y + 4 * x;
    return {p[0], p[1], p[2]};
}

// Common clean-up for the tests here, the parameterised ones included through the classes derived
// from it.
class PreviewDrawing : public ::testing::Test {
protected:
    void TearDown() override
    {
        gputest::renderer()->release_task();
        // Back to the device's own limit, or the small tiles of one case would carry over into the
        // next test.
        gputest::renderer()->set_max_tile_size_override(0);
        // A read still running uses this test's frames.
        QThreadPool::globalInstance()->waitForDone();
    }
};

// The frame is opaque in every case; has_alpha only changes what the source declares, and the
// picture must come out the same.
struct ReadbackCase {
    const char* name;
    uint32_t max_tile;
    bool has_alpha;
};

class PreviewReadback : public PreviewDrawing, public ::testing::WithParamInterface<ReadbackCase> {};

// With the window as large as the picture, one texel falls on one pixel, so the comparison can be
// exact, also across the seams between tiles.
TEST_P(PreviewReadback, FittedPictureEqualsTheSource)
{
    const ReadbackCase& c = GetParam();
    const uint32_t w = 100, h = 70;
    FramePtr f = quadrant_picture(w, h);
    // Set before the source is shown, so that the limit is in place when the tiles are laid out.
    gputest::renderer()->set_max_tile_size_override(c.max_tile);
    pvwtest::MemorySource source(pvwtest::video_info(w, h, c.has_alpha), {f.get()});
    const Picture p = gputest::show(&source, w, h);
    ASSERT_EQ(p.width, int(w));
    ASSERT_EQ(p.height, int(h));
    // At a limit of 64, 100 x 70 takes two columns (64 + 36) and two rows (64 + 6): four tiles.
    EXPECT_EQ(gputest::renderer()->state().tiles.count, c.max_tile ? 4u : 1u);
    int wrong = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const Rgb got = p.at(int(x), int(y)), want = source_rgb(f.get(), int(x), int(y));
            // Every wrong pixel is counted, but only the first five are printed, which keeps the
            // log short when the whole picture is off.
            if (!(got == want) && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") got " << int(got.r) << "," << int(got.g) << ","
                              << int(got.b) << " want " << int(want.r) << "," << int(want.g) << "," << int(want.b);
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Tiles, PreviewReadback,
                         ::testing::Values(ReadbackCase{"OneTile", 0, true}, ReadbackCase{"OneTileOpaque", 0, false},
                                           ReadbackCase{"Tiles64", 64, true}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(PreviewDrawing, ClearColourAroundTheFittedImage)
{
    struct Case {
        std::array<float, 4> clear;
        Rgb want;
    };
    // The preference's default (opaque black), then another colour.
    const Case cases[] = {{{0, 0, 0, 1}, {0, 0, 0}}, {{0.2f, 0.4f, 0.6f, 1}, {51, 102, 153}}};
    // Channels are compared as bytes: 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153. The white
    // fill below would show at once if the background spread into the margins.
    FramePtr f = quadrant_picture(100, 70);
    for (const Case& c : cases) {
        pvwtest::MemorySource source(pvwtest::video_info(100, 70, false), {f.get()});
        gputest::ViewSetup setup;
        setup.clear = c.clear;
        setup.background_mode = 1; // white, only under the image
        setup.fill = {1, 1, 1, 1};
        const Picture p = gputest::show(&source, 160, 70, setup);
        ASSERT_EQ(p.width, 160);
        // The image spans columns 30 to 129.
        for (int x : {0, 29, 130, 159})
            for (int y : {0, 35, 69})
                EXPECT_EQ(p.at(x, y), c.want) << x << "," << y;
        // The corners pin the placement: (160 - 100) / 2 = 30 columns of margin, so source column
        // 0 lands on 30 and column 99 on 129.
        EXPECT_EQ(p.at(30, 0), source_rgb(f.get(), 0, 0));
        EXPECT_EQ(p.at(129, 69), source_rgb(f.get(), 99, 69));
        // The source lives in the loop body, so the renderer lets go of it before the next round.
        gputest::renderer()->release_task();
    }
}

TEST_F(PreviewDrawing, BackgroundModesUnderATransparentStraightSource)
{
    const uint32_t w = 60, h = 40;
    // Alpha is 0 while the colours stay strong. Straight alpha multiplies them away; if they were
    // added as premultiplied colour, the quadrants would show over the background.
    FramePtr clear_pixels = quadrant_picture(w, h, 0);
    gputest::ViewSetup setup;
    // The clear, fill and checker colours all differ, so a mode that takes the wrong one is
    // caught.
    setup.clear = {0.5f, 0.0f, 0.5f, 1};
    setup.fill = {0.1f, 0.2f, 0.3f, 1};
    setup.checker1 = {1.0f, 1.0f, 0.0f, 1};
    setup.checker2 = {0.0f, 0.0f, 1.0f, 1};
    // One level of tolerance covers the rounding of halves: 0.1 * 255 is 25.5, which may be stored
    // as 25 or 26.
    auto expect_all = [&](const Picture& p, const std::function<Rgb(int, int)>& want, int mode) {
        int wrong = 0;
        for (int y = 0; y < int(h); ++y)
            for (int x = 0; x < int(w); ++x) {
                const Rgb g = p.at(x, y), e = want(x, y);
                const bool close = std::abs(g.r - e.r) <= 1 && std::abs(g.g - e.g) <= 1 && std::abs(g.b - e.b) <= 1;
                if (!close && wrong++ < 3)
                    ADD_FAILURE() << "mode " << mode << " (" << x << ", " << y << ") got " << int(g.r) << ","
                                  << int(g.g) << "," << int(g.b) << " want " << int(e.r) << "," << int(e.g) << ","
                                  << int(e.b);
            }
    };
    // Squares of 10 pixels counted from the image's corner: (0, 0) and (10, 10) take the first
    // colour, (10, 0) and (0, 10) the second.
    auto same_half = [](int x, int y) { return (x % 20 < 10) == (y % 20 < 10); };
    struct Case {
        int mode;
        std::function<Rgb(int, int)> want;
    };
    // Modes 1 and 3 both expect the fill colour. Mode 2 has a fixed white and grey checker
    // whatever the setup says, while mode 4 takes its two colours from the setup.
    const std::vector<Case> cases = {
        {0, [](int, int) { return Rgb{0, 0, 0}; }},
        {1, [](int, int) { return Rgb{26, 51, 77}; }},
        {3, [](int, int) { return Rgb{26, 51, 77}; }},
        {2, [&](int x, int y) { return same_half(x, y) ? Rgb{255, 255, 255} : Rgb{179, 179, 179}; }},
        {4, [&](int x, int y) { return same_half(x, y) ? Rgb{255, 255, 0} : Rgb{0, 0, 255}; }},
        {7, [](int, int) { return Rgb{128, 0, 128}; }}, // no background: the clear colour shows
    };
    // Each mode gets a new source and a full show, so nothing drawn for the mode before is relied
    // on.
    for (const Case& c : cases) {
        pvwtest::MemorySource source(pvwtest::video_info(w, h, true, 1), {clear_pixels.get()});
        setup.background_mode = c.mode;
        expect_all(gputest::show(&source, w, h, setup), c.want, c.mode);
        gputest::renderer()->release_task();
    }
}

TEST_F(PreviewDrawing, AlphaViewOfASourceWithoutAlphaIsWhite)
{
    FramePtr f = quadrant_picture(64, 48);
    pvwtest::MemorySource source(pvwtest::video_info(64, 48, false), {f.get()});
    gputest::ViewSetup setup;
    // The alpha channel alone is shown; any of the quadrants' colours in the result would mean the
    // colour channels got through.
    setup.channel_mode = 2;
    const Picture p = gputest::show(&source, 64, 48, setup);
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 9)
            EXPECT_EQ(p.at(x, y), (Rgb{255, 255, 255})) << x << "," << y;
}

TEST_F(PreviewDrawing, UnreadableFramePaintsTheImageAreaRed)
{
    FramePtr good = quadrant_picture(100, 70);
    // Index 0 cannot be read; index 1 can.
    pvwtest::MemorySource source(pvwtest::video_info(100, 70, false), {nullptr, good.get()});
    // The first frame shown is the unreadable one, so there is no earlier picture the red could be
    // laid over.
    Picture p = gputest::show(&source, 160, 70);
    EXPECT_TRUE(gputest::renderer()->is_error_draw());
    EXPECT_EQ(p.at(80, 35), (Rgb{255, 0, 0}));
    // The red area takes its place from the source's size, as there is no frame to measure: it
    // starts at column 30, and column 5 keeps the clear colour.
    EXPECT_EQ(p.at(30, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(p.at(5, 35), (Rgb{0, 0, 0}));

    // A good frame replaces the red area; going back shows red again.
    ASSERT_TRUE(gputest::go_to(gputest::renderer(), 1));
    p = gputest::grab();
    EXPECT_FALSE(gputest::renderer()->is_error_draw());
    EXPECT_EQ(p.at(30, 0), source_rgb(good.get(), 0, 0));
    ASSERT_TRUE(gputest::go_to(gputest::renderer(), 0));
    p = gputest::grab();
    EXPECT_EQ(p.at(80, 35), (Rgb{255, 0, 0}));
}

TEST_F(PreviewDrawing, FramesThatCannotFillTheImageAreShownRed)
{
    // Copying these into textures laid out for the source would read past
    // their planes.
    struct Case {
        const char* name;
        FramePtr frame;
    };
    // Both frames can be read; it is their size or format that does not suit a 100 x 70 source.
    // They must end in the same red area as a failed read.
    Case cases[] = {
        {"smaller than the source", pvwtest::make_frame(64, 48, PixFmt_PackedRGBA8)},
        {"format nothing can show", pvwtest::make_frame(100, 70, PixFmt_PackedCMYK8)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        pvwtest::MemorySource source(pvwtest::video_info(100, 70, false), {c.frame.get()});
        const Picture p = gputest::show(&source, 100, 70);
        EXPECT_TRUE(gputest::renderer()->is_error_draw());
        EXPECT_EQ(p.at(50, 35), (Rgb{255, 0, 0}));
        gputest::renderer()->release_task();
    }
}

TEST_F(PreviewDrawing, GoingToAnotherFrameUploadsIt)
{
    FramePtr a = quadrant_picture(64, 48);
    FramePtr b = quadrant_picture(64, 48);
    // This sets alpha to 64 too. The source declares no alpha, so the colour must appear as a
    // plain 64; blended over black it would be about 16.
    for (uint32_t y = 0; y < 48; ++y)
        std::memset(b->planes[0] + b->linesize[0] * y, 0x40, 64 * 4);
    pvwtest::MemorySource source(pvwtest::video_info(64, 48, false), {a.get(), b.get()});
    Picture p = gputest::show(&source, 64, 48);
    EXPECT_EQ(p.at(10, 10), source_rgb(a.get(), 10, 10));
    ASSERT_TRUE(gputest::go_to(gputest::renderer(), 1));
    p = gputest::grab();
    EXPECT_EQ(p.at(10, 10), (Rgb{64, 64, 64}));
    // Zooming and panning on the shown frame do not disturb it.
    gputest::renderer()->zoom_in();
    // Frame b is one flat colour, so the last check depends on which frame is shown and not on
    // where these steps leave the view.
    gputest::renderer()->zoom_by(-2.0f);
    gputest::renderer()->center_view();
    gputest::renderer()->set_zoom_choice(4);
    p = gputest::grab();
    EXPECT_EQ(p.at(10, 10), (Rgb{64, 64, 64}));
}

TEST_F(PreviewDrawing, ResizingKeepsTheFrameAndFitsItAgain)
{
    FramePtr f = quadrant_picture(100, 70);
    pvwtest::MemorySource source(pvwtest::video_info(100, 70, false), {f.get()});
    gputest::show(&source, 100, 70);
    // The height still limits the fit, so the scale stays 1 and only the margins appear, 30
    // columns on each side.
    ASSERT_TRUE(gputest::resize_window(160, 70));
    const Picture p = gputest::grab();
    ASSERT_EQ(p.width, 160);
    EXPECT_EQ(p.at(10, 10), (Rgb{0, 0, 0}));
    EXPECT_EQ(p.at(30, 0), source_rgb(f.get(), 0, 0));
    EXPECT_EQ(p.at(129, 69), source_rgb(f.get(), 99, 69));
}

TEST_F(PreviewDrawing, SourceWithoutVideoShowsOnlyTheClearColour)
{
    // Left at its defaults and given no frames, which stands for a source without a video stream.
    GpuPvwSourceInfo audio_only;
    pvwtest::MemorySource source(audio_only, {});
    gputest::ViewSetup setup;
    setup.clear = {0.0f, 1.0f, 0.0f, 1};
    // A background belongs under an image; with no image, the green clear colour must fill the
    // whole window.
    setup.background_mode = 1;
    const Picture p = gputest::show(&source, 64, 48, setup);
    for (int y = 0; y < 48; y += 5)
        for (int x = 0; x < 64; x += 5)
            EXPECT_EQ(p.at(x, y), (Rgb{0, 255, 0})) << x << "," << y;
    EXPECT_TRUE(pvwtest::logged("INFO : No video task"));
}

TEST_F(PreviewDrawing, FreeZoomShowsTheImageAboutThePan)
{
    FramePtr f = quadrant_picture(100, 70);
    pvwtest::MemorySource source(pvwtest::video_info(100, 70, false), {f.get()});
    // The window is smaller than the picture, so at 100 % only its middle part is visible.
    gputest::show(&source, 50, 34);
    // 100 %: the image centre at the window centre; one texel per pixel.
    gputest::renderer()->set_zoom_choice(4);
    Picture p = gputest::grab();
    // The centred view starts at ((100 - 50) / 2, (70 - 34) / 2) = (25, 18), so window pixel (0,
    // 0) shows that texel.
    for (int y = 0; y < 34; y += 3)
        for (int x = 0; x < 50; x += 7)
            EXPECT_EQ(p.at(x, y), source_rgb(f.get(), x + 25, y + 18)) << x << "," << y;
    // Halving about the top-left window corner keeps the source point under
    // it, (25, 18), where it was: the image then lies right of and below it.
    gputest::renderer()->zoom_out_at(QPointF(0, 0));
    EXPECT_EQ(gputest::renderer()->get_zoom_choice(), 3);
    // Held at the corner alone, the halved image would span columns -12.5 to 37.5 and rows -9 to
    // 26, leaving 12.5 columns and 8 rows of the window empty.
    p = gputest::grab();
    // The image (50 x 35 on screen) is pulled back so that it leaves no
    // margin: it covers the whole 50-pixel width (each pixel halfway
    // between two texels).
    EXPECT_NEAR(p.at(0, 0).r, source_rgb(f.get(), 0, 0).r, 1);
    // Pixel 49 averages texels 98 and 99, red 218 and 219, so it is half a level off the value
    // compared. Hence the tolerance of 1.
    EXPECT_NEAR(p.at(49, 0).r, source_rgb(f.get(), 99, 0).r, 1);
    // The image is 35 rows high in a window of 34. With the bottom edges aligned, window row 33 is
    // image row 34, the average of texel rows 68 and 69.
    EXPECT_NEAR(p.at(49, 33).g, source_rgb(f.get(), 99, 69).g, 1); // bottom edge on the window's
}

// ---------------------------------------------------------------------------
// Movies: what the preview shows against FFmpeg's decoding of the file.

std::filesystem::path temp_dir()
{
    const std::filesystem::path dir = std::filesystem::path(VANTOREL_TEST_TMP) / "ui_preview_gpu";
    // An existing directory is kept with its files, which is why the movie tests remove their own
    // output before writing it.
    std::filesystem::create_directories(dir);
    return dir;
}

// Decodes the first frame to tightly packed raw pixels. Output of any other length than expected,
// as after a failed command, gives an empty vector, so callers must check for that. The filter
// goes inside single quotes and cannot contain any itself.
std::vector<uint8_t> ffmpeg_decode(const std::filesystem::path& file, const std::string& filter,
                                   const char* pix_fmt, size_t expected)
{
    const std::string cmd = "ffmpeg -v error -nostdin -i '" + file.string() + "' -frames:v 1 " +
                            (filter.empty() ? "" : "-vf '" + filter + "' ") + "-f rawvideo -pix_fmt " + pix_fmt +
                            " - 2>/dev/null";
    const std::string out = testsupport::capture(cmd);
    if (out.size() != expected)
        return {};
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::unique_ptr<GpuPvwMediaSource> probe_source(const std::filesystem::path& file)
{
    // The info is released as soon as the source is built, fields first and then the struct, so
    // the source must not depend on it afterwards.
    SrcMediaInfo* info = new_media_info_from_path(file, ProbeOptions{});
    auto source = std::make_unique<GpuPvwMediaSource>(info, -1, -1);
    free_media_info_fields(info);
    std::free(info);
    return source;
}

// The movie's first frame through our own texture decoder, as RGBA8: the
// reference for codecs FFmpeg cannot decode (HAP R).
std::vector<uint8_t> own_decode(const std::filesystem::path& file, int w, int h)
{
    SrcMediaInfo* info = new_media_info_from_path(file, ProbeOptions{});
    SourceFrameReaderRequest request{};
    request.info = info;
    // Asks for decoded pixels; a frame still holding textures would fail the format check below.
    request.keep_hap_textures = 0;
    SourceFrameReader* reader = create_src_frame_reader(request);
    const VideoFrame* f = read_src_frame(reader, 0);
    std::vector<uint8_t> out;
    // A failed read or another pixel format leaves the result empty, which the caller's size check
    // reports.
    if (f && (f->pix_fmt == PixFmt_PackedRGBA8 || f->pix_fmt == PixFmt_PackedRGBX8)) {
        // Rows are copied without their padding, to match the tightly packed output of
        // ffmpeg_decode. The copy is complete before the reader is freed.
        for (int y = 0; y < h; ++y)
            out.insert(out.end(), f->planes[0] + f->linesize[0] * y, f->planes[0] + f->linesize[0] * y + 4 * w);
    }
    src_frame_reader_free(&reader);
    free_media_info_fields(info);
    std::free(info);
    return out;
}

// Turns RGBA into three bytes a pixel, the layout of a grabbed picture. A negative channel keeps
// the colour; another one is repeated as grey, as the alpha view draws it. The pixel (10, 20, 30,
// 40) gives 10, 20, 30 for -1 and 40, 40, 40 for 3.
std::vector<uint8_t> channel_triplets(const std::vector<uint8_t>& rgba, int channel)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < rgba.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            out.push_back(rgba[i + (channel < 0 ? k : channel)]);
    return out;
}

// min_psnr applies to the colour only; alpha has one fixed limit in the test. ffmpeg_reference
// chooses between FFmpeg and our own decoder for the reference.
struct HapCase {
    const char* name;
    const char* codec;
    bool alpha;
    double min_psnr;
    bool ffmpeg_reference;
    int width = 128, height = 96;
    uint32_t max_tile = 0; // 0: the device limit
};

class PreviewHapMovie : public PreviewDrawing, public ::testing::WithParamInterface<HapCase> {};

// Encodes a gradient with the bench tool, then compares the preview's drawing of the movie with a
// decoding of the same file. The loss of the encoding is in both, so the PSNR measures the
// decoding and drawing alone.
TEST_P(PreviewHapMovie, MatchesFfmpegDecoding)
{
    REQUIRE_TOOLS("ffmpeg");
    const HapCase& c = GetParam();
    const int w = c.width, h = c.height;
    gputest::renderer()->set_max_tile_size_override(c.max_tile);
    std::vector<uint8_t> raw(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &raw[(size_t(y) * w + x) * 4];
            // Smooth ramps suit block compression. At a width of 128 red ends at 254; at 130 the
            // last two columns wrap to 0 and 2.
            p[0] = uint8_t(x * 2);
            p[1] = uint8_t(y * 2 + 20);
            p[2] = uint8_t(255 - x - y);
            p[3] = uint8_t(c.alpha ? 64 + x : 255);
        }
    const std::filesystem::path dir = temp_dir();
    const std::filesystem::path raw_file = dir / (std::string(c.name) + ".rgba");
    const std::filesystem::path movie = dir / (std::string(c.name) + ".mov");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the encoder opens it.
    std::ofstream(raw_file, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), long(raw.size()));
    // A movie left by an earlier run must not pass for this run's output.
    std::filesystem::remove(movie);
    const std::string cmd = std::string(MOVIE_BENCH_PATH) + " --raw " + std::to_string(w) + " " +
                            std::to_string(h) + " '" + raw_file.string() + "' -o '" + movie.string() +
                            "' --codec " + c.codec + " --threads 1 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    // FFmpeg 5.1 has no HAP R decoder: our own decoder stands in for it.
    const std::vector<uint8_t> ref = c.ffmpeg_reference ? ffmpeg_decode(movie, "", "rgba", size_t(w) * h * 4)
                                                        : own_decode(movie, w, h);
    ASSERT_EQ(ref.size(), size_t(w) * h * 4) << "no reference decoding of " << movie;
    std::unique_ptr<GpuPvwMediaSource> source = probe_source(movie);

    // Colour alone, not blended over the background, because the reference's RGB is not blended
    // either.
    gputest::ViewSetup rgb_view;
    rgb_view.channel_mode = 1;
    const Picture p = gputest::show(source.get(), w, h, rgb_view);
    const double colour_psnr = gputest::psnr(p.rgb, channel_triplets(ref, -1));
    std::printf("%s colour PSNR %.2f dB\n", c.name, colour_psnr);
    // At 130 x 98 a limit of 64 has to split the picture; a single tile would mean the override
    // had no effect and the seams went untested.
    if (c.max_tile) {
        EXPECT_GT(gputest::renderer()->state().tiles.count, 1u);
    }
    // With a peak of 255, 50 dB is a root mean square error of about 0.8 levels, 45 dB about 1.4
    // and 40 dB about 2.5.
    EXPECT_GE(colour_psnr, c.min_psnr) << c.codec << " colour";

    if (c.alpha) {
        gputest::ViewSetup alpha_view;
        alpha_view.channel_mode = 2;
        // Only the channel view changes; the movie stays loaded and the frame on show is drawn
        // again.
        gputest::renderer()->set_channel_mode(2);
        const Picture a = gputest::grab();
        const double alpha_psnr = gputest::psnr(a.rgb, channel_triplets(ref, 3));
        std::printf("%s alpha PSNR %.2f dB\n", c.name, alpha_psnr);
        EXPECT_GE(alpha_psnr, 45.0) << c.codec << " alpha";
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, PreviewHapMovie,
                         ::testing::Values(HapCase{"hap", "hap", false, 45, true}, HapCase{"hapa", "hapa", true, 45, true},
                                           HapCase{"hapr", "hapr", true, 45, false},
                                           HapCase{"hapq", "hapq", false, 40, true},
                                           // Against our own decoder: the shader's formula is the decoder's;
                                           // what is left is how the hardware interpolates the palettes.
                                           HapCase{"hapq_own", "hapq", false, 50, false},
                                           HapCase{"hapq_alpha", "hapq_alpha", true, 40, true},
                                           // Sizes off the 4-pixel blocks, and texture tiles.
                                           HapCase{"hap_odd_size", "hap", false, 45, true, 130, 98},
                                           HapCase{"hapq_alpha_tiles", "hapq_alpha", true, 40, true, 130, 98, 64}),
                         [](const auto& i) { return std::string(i.param.name); });

// The range word is used twice, as the tag written into the file and as the range the reference
// conversion assumes. Where nothing is converted, shown_pix_fmt is the file's own format.
struct YuvCase {
    const char* name;
    const char* pix_fmt;
    const char* range; // tv or pc
    bool converted;    // goes through the conversion graph
    uint32_t shown_pix_fmt;
    bool alpha = false;
    // The matrix tag of the stream (FFmpeg's name), or null: untagged, read
    // as BT.601 at the standard-definition size of these pictures.
    const char* matrix = nullptr;
};

class PreviewYuvMovie : public PreviewDrawing, public ::testing::WithParamInterface<YuvCase> {};

// The stream's matrix (BT.601 when untagged at this size) and range, as the
// render takes them.
TEST_P(PreviewYuvMovie, MatchesFfmpegConversionOfItsTags)
{
    REQUIRE_TOOLS("ffmpeg");
    const YuvCase& c = GetParam();
    const int w = 128, h = 96;
    const std::filesystem::path movie = temp_dir() / (std::string(c.name) + ".mkv");
    std::filesystem::remove(movie);
    // With alpha: a horizontal ramp as the alpha plane.
    const std::string alpha_graph = c.alpha ? ",split[c][a];[a]geq=lum='X*255/W':cb=128:cr=128,format=gray[g];"
                                              "[c][g]alphamerge" : "";
    // FFV1 is lossless, so the file keeps the exact codes. The tags only say how to read them: the
    // preview and the reference start from the same codes, and a wrong matrix or range in the
    // preview shows as a colour difference.
    const std::string make = std::string("ffmpeg -v error -nostdin -f lavfi -i 'testsrc2=size=") +
                             std::to_string(w) + "x" + std::to_string(h) + ":rate=25" + alpha_graph +
                             ",format=" + c.pix_fmt + "' -frames:v 1 -color_range " + c.range +
                             (c.matrix ? std::string(" -colorspace ") + c.matrix : std::string()) + " -c:v ffv1 '" +
                             movie.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    // Anything but null or smpte170m is taken as BT.709, so a case with a third matrix needs its
    // own branch here.
    const std::string matrix = !c.matrix || std::string(c.matrix) == "smpte170m" ? "bt601" : "bt709";
    // Subsampled (4:2:0) chroma sits on the left luma column, between two
    // rows; into planar RGB swscale's bilinear rows put it there.
    const std::string sited = c.converted ? ":in_h_chr_pos=0:in_v_chr_pos=128,format=gbrp" : "";
    // Matrix and range are named outright, so the reference does not depend on how FFmpeg would
    // guess them for an untagged file.
    const std::vector<uint8_t> ref =
        ffmpeg_decode(movie, "scale=in_color_matrix=" + matrix + ":in_range=" + c.range +
                                 ":flags=bilinear+accurate_rnd+full_chroma_int" + sited + ",format=rgb24",
                      "rgb24", size_t(w) * h * 3);
    ASSERT_FALSE(ref.empty());
    std::unique_ptr<GpuPvwMediaSource> source = probe_source(movie);
    gputest::ViewSetup rgb_view;
    rgb_view.channel_mode = 1;
    const Picture p = gputest::show(source.get(), w, h, rgb_view);
    // A converted frame is shown in place of the decoded one.
    EXPECT_EQ(gputest::renderer()->state().displayed_frame != gputest::renderer()->state().decoded_frame,
              c.converted);
    // Checked before the next line reads through the pointer.
    ASSERT_NE(gputest::renderer()->state().displayed_frame, nullptr);
    EXPECT_EQ(gputest::renderer()->state().displayed_frame->pix_fmt, c.shown_pix_fmt);
    const double value = gputest::psnr(p.rgb, ref);
    std::printf("%s PSNR %.2f dB\n", c.name, value);
    EXPECT_GE(value, 40.0) << c.name;
    if (c.alpha) {
        // Alpha takes neither the matrix nor the range, so a plain conversion to RGBA is reference
        // enough.
        const std::vector<uint8_t> ref_rgba = ffmpeg_decode(movie, "", "rgba", size_t(w) * h * 4);
        ASSERT_FALSE(ref_rgba.empty());
        gputest::renderer()->set_channel_mode(2);
        const double alpha_psnr = gputest::psnr(gputest::grab().rgb, channel_triplets(ref_rgba, 3));
        std::printf("%s alpha PSNR %.2f dB\n", c.name, alpha_psnr);
        EXPECT_GE(alpha_psnr, 45.0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PreviewYuvMovie,
                         ::testing::Values(YuvCase{"yuv444p_legal", "yuv444p", "tv", false, PixFmt_PlanarYUV444},
                                           YuvCase{"yuv444p_full", "yuv444p", "pc", false, PixFmt_PlanarYUV444},
                                           YuvCase{"yuv444p_legal_bt601", "yuv444p", "tv", false,
                                                   PixFmt_PlanarYUV444, false, "smpte170m"},
                                           YuvCase{"yuv444p10le_full_bt601", "yuv444p10le", "pc", false,
                                                   PixFmt_PlanarYUV444_10LE, false, "smpte170m"},
                                           YuvCase{"yuv444p10le_legal", "yuv444p10le", "tv", false,
                                                   PixFmt_PlanarYUV444_10LE},
                                           YuvCase{"yuv444p12le_full", "yuv444p12le", "pc", false,
                                                   PixFmt_PlanarYUV444_12LE},
                                           YuvCase{"yuva444p10le_legal", "yuva444p10le", "tv", false,
                                                   PixFmt_PlanarYUVA444_10LE, true},
                                           YuvCase{"yuv420p_converted", "yuv420p", "tv", true,
                                                   PixFmt_PlanarYUV444}),
                         [](const auto& i) { return std::string(i.param.name); });

} // namespace
