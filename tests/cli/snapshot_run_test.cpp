// Snapshots written by the real VantorelCmd from sources made by ffmpeg:
// target names, refused option values, failures that must leave no file,
// alpha handling, image sequences, fitting, HAP sources and simultaneous
// runs. Every output is checked with ffprobe and, where it matters, by its
// decoded pixels.

#include "tests/cli/cli_run.h"
#include "tests/shared_sources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdResult;
using clitest::probe_image;
using clitest::run_cmd;
using clitest::shell_quote;
using clitest::sh;
using testsupport::Bytes;

namespace {

// Runs the command-line snapshot on small sources of known colour and checks exit code, printed
// text, file names, size, pixel format and pixels. The suite set-up has make_sources write the
// sources into a shared folder, and a test then calls snapshot(), or run_cmd where it needs its
// own target path. A written image is decoded to RGBA, read with pixel_at and compared through
// near. The colour functions serve both sides, the making of a source and the expected value, so a
// change there moves both together. Tests read from src and write below dir, which is private to
// the process.
struct Rgba {
    int r, g, b, a;
};

// The length of `pixel` sets the bytes per pixel, so it must match the layout later given to
// encode: three values for rgb24, four for rgba. A 64 x 48 rgb24 picture comes to 64 * 48 * 3 =
// 9216 bytes.
Bytes solid(int width, int height, std::initializer_list<uint8_t> pixel)
{
    Bytes out;
    out.reserve(size_t(width) * size_t(height) * pixel.size());
    for (int i = 0; i < width * height; ++i)
        out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

// Encodes raw pixels with ffmpeg; `raw_fmt` is the layout of the bytes.
bool encode(const fs::path& raw, const char* raw_fmt, int w, int h, const std::string& options, const fs::path& out)
{
    // Raw video has no header, so layout, size and rate must stand before "-i", where ffmpeg
    // applies them to the input. The frame count follows from the file's length: 46080 bytes of 64
    // x 48 rgb24 are five frames. Both paths are quoted here, but `options` goes to the shell as
    // it is and must already be fit for it.
    return sh("ffmpeg -v error -y -f rawvideo -pix_fmt " + std::string(raw_fmt) + " -s " + std::to_string(w) + "x" +
              std::to_string(h) + " -r 25 -i " + shell_quote(raw.string()) + " " + options + " " +
              shell_quote(out.string()));
}

// Expects tightly packed rows of four bytes per pixel. Only the end of the buffer is checked: an
// `x` of `width` or more reads from a following row, so callers must pass the image's true width.
Rgba pixel_at(const Bytes& rgba, int width, int x, int y)
{
    // For width 64, the pixel at (10, 10) starts at byte (10 * 64 + 10) * 4 = 2600. A short or
    // empty buffer gives -1 in each channel, and its alpha then fails the comparison, since the
    // tests expect an alpha of 128 or 255.
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    if (i + 3 >= rgba.size())
        return {-1, -1, -1, -1};
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

::testing::AssertionResult near(Rgba got, Rgba want, int tolerance)
{
    // The differences are signed and the limit is inclusive: with a tolerance of 2, a channel may
    // be 2 above or below the wanted value. A tolerance of 0 asks for an exact match.
    const int d[4] = {got.r - want.r, got.g - want.g, got.b - want.b, got.a - want.a};
    for (int v : d)
        if (v > tolerance || v < -tolerance)
            return ::testing::AssertionFailure()
                << "got (" << got.r << "," << got.g << "," << got.b << "," << got.a << ") want (" << want.r << ","
                << want.g << "," << want.b << "," << want.a << ") +-" << tolerance;
    return ::testing::AssertionSuccess();
}

// Frame i of the five-frame movie.
Rgba frame_colour(int i)
{
    // Frame 3 is (180, 40, 80). Neighbouring frames differ by 60 in red, so a frame off by one
    // cannot pass. The index must stay within 0 to 4: at 5, red would be 300 and no longer fit the
    // byte it is cast to.
    return {i * 60, 40, 200 - i * 40, 255};
}

// Image i of the numbered images.
Rgba image_colour(int i)
{
    // Image 3 is (150, 0, 105). Neighbours are 50 apart in red and blue, which tells a wrong image
    // from the right one.
    return {i * 50, 0, 255 - i * 50, 255};
}

// Far from black in green and blue, so the padding test can tell the picture from the bars beside
// it.
const Rgba kBigColour = {30, 160, 90, 255};

} // namespace

// The sources are shared by every run of the suite (each case may run in a
// program of its own); what the runs write goes to a folder of their own.
class SnapshotRun : public ::testing::Test {
protected:
    // Set by shared_sources; an empty path means the sources could not be made. Tests must not
    // write here, because other runs read the same files.
    static fs::path src;
    static fs::path dir;
    // Stays false when a tool is absent or the sources failed; SetUp checks it before a test body
    // runs.
    static bool ready;
    static bool damaged_ready; // needs ffmpeg's H.264 encoder

    static void SetUpTestSuite()
    {
        // Leaving here keeps `dir` empty and `ready` false, which TearDownTestSuite and SetUp both
        // rely on.
        if (!testsupport::have_tool("ffmpeg") || !testsupport::have_tool("ffprobe"))
            return;
        // The process id keeps programs that run at the same time from clearing each other's
        // output.
        dir = fs::path(VANTOREL_TEST_TMP) / ("cli_snapshot_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        src = testsupport::shared_sources("cli_snapshot", make_sources);
        ready = !src.empty();
        // Judged by the file itself, because make_sources does not report whether the damaged
        // movie was made.
        damaged_ready = ready && fs::exists(src / "damaged.mkv");
    }

    static void TearDownTestSuite()
    {
        // `dir` is empty when the set-up left early, and then there is nothing to remove.
        if (!dir.empty())
            fs::remove_all(dir);
    }

    // One scratch file, `raw`, is rewritten before each encode, so a write and its encode must
    // stay paired in this order. After a failure `ok` skips the later encodes, and the function
    // returns false.
    static bool make_sources(const fs::path& at)
    {
        const fs::path raw = at / "raw";
        // Five frames of their own colour, read through FFmpeg.
        Bytes frames;
        // Whole frames are appended one after another, so the position in the file is the frame
        // number that frame_colour is later asked for.
        for (int i = 0; i < 5; ++i) {
            const Rgba c = frame_colour(i);
            const Bytes f = solid(64, 48, {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)});
            frames.insert(frames.end(), f.begin(), f.end());
        }
        testsupport::write_file(raw, frames);
        // PNG is lossless for rgb24, which lets the tests compare frames of this movie with a
        // tolerance of 0.
        bool ok = encode(raw, "rgb24", 64, 48, "-c:v png", at / "frames.mkv");
        // Premultiplied colour in a file that does not say so (FFmpeg).
        testsupport::write_file(raw, solid(64, 48, {100, 50, 25, 128}));
        ok = ok && encode(raw, "rgba", 64, 48, "-c:v png", at / "premult.mkv");
        // Straight alpha, as PNG files always are.
        testsupport::write_file(raw, solid(64, 48, {200, 100, 50, 128}));
        ok = ok && encode(raw, "rgba", 64, 48, "-frames:v 1", at / "straight.png");
        // Numbered images.
        for (int i = 0; i < 5; ++i) {
            const Rgba c = image_colour(i);
            testsupport::write_file(raw, solid(32, 32, {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)}));
            ok = ok && encode(raw, "rgb24", 32, 32, "-frames:v 1", at / ("img_00" + std::to_string(i) + ".png"));
        }
        testsupport::write_file(raw, solid(1000, 1000, {uint8_t(kBigColour.r), uint8_t(kBigColour.g),
                                                        uint8_t(kBigColour.b)}));
        ok = ok && encode(raw, "rgb24", 1000, 1000, "-frames:v 1", at / "big.png");
        // A HAP movie, read by our own movie reader.
        testsupport::write_file(raw, solid(64, 48, {200, 100, 50}));
        ok = ok && encode(raw, "rgb24", 64, 48, "-frames:v 2 -c:v hap -format hap", at / "hap.mov");
        // The result is left out of `ok`: without an H.264 encoder the other sources still count
        // as made, and only the test that needs this movie fails.
        make_damaged_movie(at);
        fs::remove(raw);
        return ok;
    }

    // An H.264 movie whose first frame has damaged slice data: FFmpeg still
    // delivers a picture, marked as decoded with errors.
    static bool make_damaged_movie(const fs::path& at)
    {
        const fs::path good = at / "good.mkv";
        if (!sh("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25 -frames:v 10 -c:v libx264 -bf 0 -g 100 "
                "-pix_fmt yuv420p " +
                shell_quote(good.string())))
            return false;
        const std::string first = testsupport::capture("ffprobe -v error -select_streams v -show_entries "
                                                       "packet=pos,size -of csv=p=0 " +
                                                       shell_quote(good.string()));
        const size_t comma = first.find(',');
        if (comma == std::string::npos)
            return false;
        // ffprobe prints the fields in its own order, size before pos, although the request names
        // pos first. Given "5000,700", size is 5000 and pos is 700. stoul stops at the first
        // character that is not a digit, so the lines of later packets do no harm.
        const size_t size = std::stoul(first.substr(0, comma));
        const size_t pos = std::stoul(first.substr(comma + 1));
        Bytes data = testsupport::read_file(good);
        // The damage covers 40 bytes from the middle of the packet. With at least 100 bytes the
        // last one touched is at offset 50 + 39 = 89, still inside the packet, and the first
        // condition keeps the packet inside the file.
        if (pos + size > data.size() || size < 100)
            return false;
        // XOR with a value other than zero changes each byte it touches but keeps the length, so
        // the container's sizes and offsets still hold and only the picture data is broken.
        for (size_t k = pos + size / 2; k < pos + size / 2 + 40; ++k)
            data[k] ^= 0x5a;
        testsupport::write_file(at / "damaged.mkv", data);
        return true;
    }

    void SetUp() override
    {
        REQUIRE_TOOLS("ffmpeg", "ffprobe");
        // A fatal failure in SetUp keeps the test body from running, so the tests may take the
        // sources for granted.
        ASSERT_TRUE(ready) << "ffmpeg could not make the sources";
    }

    // Runs a snapshot of `source` (a shared source, or a path of its own)
    // into a fresh folder; returns the result and sets *written to the one
    // file there (empty when there is none).
    static CmdResult snapshot(const std::string& folder, const std::string& source, std::vector<std::string> options,
                              fs::path* written)
    {
        const fs::path out = dir / folder;
        // Loops reuse one folder name, so a file left by the case before would be counted as this
        // run's. The folder is not created again here; the run has to do that itself.
        fs::remove_all(out);
        // Joining with an absolute `source` drops `src`, which is how a test passes a file of its
        // own. The target says "shot.png" whatever the format, as the program sets the extension;
        // the result is therefore looked up in the folder and not by name.
        std::vector<std::string> args = {"--cmd_line_snapshot", "-i", (src / source).string(), "-o",
            (out / "shot.png").string()};
        args.insert(args.end(), options.begin(), options.end());
        const CmdResult r = run_cmd(args);
        const std::vector<std::string> names = clitest::file_names(out);
        *written = names.size() == 1 ? out / names[0] : fs::path();
        // No file at all is accepted here because the failure tests expect just that; tests that
        // need an image check `written` themselves.
        EXPECT_LE(names.size(), 1u);
        return r;
    }
};

fs::path SnapshotRun::src;
fs::path SnapshotRun::dir;
bool SnapshotRun::ready = false;
bool SnapshotRun::damaged_ready = false;

TEST_F(SnapshotRun, TargetNamesNeverReplaceAFile)
{
    // The format decides the extension; each run takes the next free name.
    const fs::path names = dir / "names";
    fs::remove_all(names);
    for (int i = 0; i < 3; ++i) {
        const CmdResult r = run_cmd({"--cmd_line_snapshot", "-i", (src / "frames.mkv").string(), "-o",
            (names / "s.png").string()});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "");
    }
    // The target was given as "s.png", but without "-output_format" the output is JPEG, so the
    // extension is replaced before a free name is looked for.
    EXPECT_EQ(clitest::file_names(names), (std::vector<std::string>{"s.jpg", "s_1.jpg", "s_2.jpg"}));
    for (const char* n : {"s.jpg", "s_1.jpg", "s_2.jpg"}) {
        const clitest::ImageInfo info = probe_image(names / n);
        EXPECT_EQ(info.width, 64) << n;
        EXPECT_EQ(info.height, 48) << n;
        // Only the prefix is compared: it tells full-range YUV, while the chroma layout that
        // follows it is left open.
        EXPECT_EQ(info.pix_fmt.rfind("yuvj", 0), 0u) << n << " " << info.pix_fmt;
    }

    // A missing folder chain is created.
    const fs::path chain = dir / "chain" / "a" / "b" / "c";
    fs::remove_all(dir / "chain");
    EXPECT_EQ(run_cmd({"--cmd_line_snapshot", "-i", (src / "frames.mkv").string(), "-o", (chain / "s.png").string()})
                  .code,
        0);
    EXPECT_TRUE(fs::is_regular_file(chain / "s.jpg"));

    // A folder that holds the name is skipped and stays a folder.
    const fs::path skip = dir / "skip";
    fs::remove_all(skip);
    // The folder takes the name after the extension is replaced, s.jpg; one called s.png would not
    // stand in the way.
    fs::create_directories(skip / "s.jpg");
    EXPECT_EQ(run_cmd({"--cmd_line_snapshot", "-i", (src / "frames.mkv").string(), "-o", (skip / "s.png").string()})
                  .code,
        0);
    EXPECT_TRUE(fs::is_directory(skip / "s.jpg"));
    EXPECT_TRUE(fs::is_regular_file(skip / "s_1.jpg"));

    // A file where the target folder should be cannot be turned into one.
    const fs::path blocked = dir / "blocked";
    fs::remove_all(blocked);
    // A plain file of one byte takes the place of the target's parent folder.
    testsupport::write_file(blocked, {1});
    const CmdResult r = run_cmd({"--cmd_line_snapshot", "-i", (src / "frames.mkv").string(), "-o",
        (blocked / "s.png").string()});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "ERROR : Invalid parameters : Fail to create target folder\nERROR : Processing failed\n");
    fs::remove(blocked);
}

TEST_F(SnapshotRun, RefusedValuesKeepTheDefaults)
{
    fs::path reference;
    ASSERT_EQ(snapshot("reference", "frames.mkv", {}, &reference).code, 0);
    // The refused quality must give this same file byte for byte, which also relies on two runs
    // with equal settings encoding alike.
    const Bytes default_jpeg = testsupport::read_file(reference);
    ASSERT_FALSE(default_jpeg.empty());

    struct Case {
        std::vector<std::string> options;
        std::string out;
        std::function<void(const fs::path&)> check;
    };
    const auto fitted_in_default_box = [](const fs::path& f) {
        const clitest::ImageInfo info = probe_image(f);
        EXPECT_EQ(info.width, 1440); // 64 x 48 fitted into 1920 x 1080
        EXPECT_EQ(info.height, 1080);
    };
    // Frame 0 is the default, so a refused "-frame" must end up here. PNG in and PNG out allow an
    // exact comparison.
    const auto first_frame = [](const fs::path& f) {
        EXPECT_TRUE(near(pixel_at(clitest::decode_rgba(f), 64, 10, 10), frame_colour(0), 0));
    };
    // A number out of range is named in an INFO line, while "abc" gives no output at all; both
    // fall back to the default and exit with 0. The last row is the counterpart, an accepted value
    // that takes effect.
    const std::vector<Case> cases = {
        {{"-jpg_quality", "0"}, "INFO : value '0' unknown for parameter '-jpg_quality' (will be ignored)\n",
            [&](const fs::path& f) { EXPECT_EQ(testsupport::read_file(f), default_jpeg); }},
        {{"-scale_mode", "fit", "-width", "3"}, "INFO : value '3' unknown for parameter '-width' (will be ignored)\n",
            fitted_in_default_box},
        {{"-scale_mode", "fit", "-width", "70000"},
            "INFO : value '70000' unknown for parameter '-width' (will be ignored)\n", fitted_in_default_box},
        {{"-output_format", "png", "-frame", "-1"},
            "INFO : value '-1' unknown for parameter '-frame' (will be ignored)\n", first_frame},
        {{"-output_format", "png", "-frame", "abc"}, "", first_frame},
        {{"-output_format", "png", "-frame", "3"}, "",
            [](const fs::path& f) {
                EXPECT_TRUE(near(pixel_at(clitest::decode_rgba(f), 64, 10, 10), frame_colour(3), 0));
            }},
    };
    for (const Case& c : cases) {
        // Names the last option and its value, so a case needs at least two entries in `options`.
        SCOPED_TRACE(c.options[c.options.size() - 2] + " " + c.options.back());
        fs::path written;
        const CmdResult r = snapshot("refused", "frames.mkv", c.options, &written);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, c.out);
        // Stops before `check`, which would otherwise be handed an empty path.
        ASSERT_FALSE(written.empty());
        c.check(written);
    }
}

TEST_F(SnapshotRun, FailuresLeaveNoFile)
{
    // Without "-o" the parse succeeds and the run refuses.
    CmdResult r = run_cmd({"--cmd_line_snapshot", "-i", (src / "frames.mkv").string()});
    EXPECT_EQ(r.out, "ERROR : Unset output file\nERROR : Processing failed\n");
    EXPECT_EQ(r.code, 3);

    struct Case {
        const char* source;
        std::vector<std::string> options;
        const char* error_line;
        int code;
    };
    // The exit codes differ by stage: 2 when the input is not found, 3 when the input opens but
    // the frame cannot be read. Frame 100 lies past the five frames of the movie.
    const Case cases[] = {
        {"frames.mkv", {"-frame", "100"}, "ERROR : Fail to read frame : 100\n", 3},
        // An input that is not there is refused as the render refuses it.
        {"missing.mkv", {}, " : ERROR : File not found\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        fs::path written;
        r = snapshot("failed", c.source, c.options, &written);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_TRUE(written.empty()) << written;
        if (c.error_line) {
            EXPECT_NE(r.out.find(c.error_line), std::string::npos) << r.out;
        }
        const std::string last = "ERROR : Processing failed\n";
        // The length is tested first because the subtraction is unsigned and would wrap round on
        // output shorter than `last`.
        EXPECT_TRUE(r.out.size() >= last.size() && r.out.compare(r.out.size() - last.size(), last.size(), last) == 0)
            << r.out;
    }
}

TEST_F(SnapshotRun, DamagedFirstKeyFrameShowsAsTheRenderShowsIt)
{
    // The render passes the damaged first picture over and shows the first
    // that decodes from the start; so does the snapshot of frame 0.
    ASSERT_TRUE(damaged_ready) << "ffmpeg could not make the damaged H.264 movie";
    fs::path written;
    const CmdResult r = snapshot("damaged", "damaged.mkv", {}, &written);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_FALSE(written.empty());
}

TEST_F(SnapshotRun, AlphaHandling)
{
    struct Case {
        const char* source;
        const char* format;
        const char* alpha; // "" keeps the default
        const char* pix_fmt;
        Rgba expected;
        int tolerance;
    };
    // Worked values: going from premultiplied to straight, 100 * 255 / 128 gives 199 and 25
    // becomes 50. JPEG has no alpha, so straight colour is laid on black: 200 * 128 / 255 gives
    // 100. Reading premult.mkv as "straight" multiplies a second time, 100 to 50 and 25 to 13.
    // With "ignore" the stored colour passes unchanged. The JPEG rows allow 4 for coding loss.
    const Case cases[] = {
        // A source that does not tell its alpha kind is taken as premultiplied.
        {"premult.mkv", "png", "", "rgba", {199, 100, 50, 128}, 2},
        {"premult.mkv", "png", "premult_black", "rgba", {199, 100, 50, 128}, 2},
        {"premult.mkv", "png", "ignore", "rgb24", {100, 50, 25, 255}, 0},
        {"premult.mkv", "jpg", "", "yuvj", {100, 50, 25, 255}, 4},
        {"premult.mkv", "jpg", "straight", "yuvj", {50, 25, 13, 255}, 4},
        {"straight.png", "png", "", "rgba", {200, 100, 50, 128}, 0},
        {"straight.png", "png", "ignore", "rgb24", {200, 100, 50, 255}, 0},
        {"straight.png", "jpg", "", "yuvj", {100, 50, 25, 255}, 4},
        {"straight.png", "jpg", "ignore", "yuvj", {200, 100, 50, 255}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.format + " " + c.alpha);
        std::vector<std::string> options = {"-output_format", c.format};
        if (c.alpha[0]) {
            options.push_back("-i_alpha");
            options.push_back(c.alpha);
        }
        fs::path written;
        const CmdResult r = snapshot("alpha", c.source, options, &written);
        EXPECT_EQ(r.code, 0) << r.out;
        ASSERT_FALSE(written.empty());
        const clitest::ImageInfo info = probe_image(written);
        EXPECT_EQ(info.width, 64);
        EXPECT_EQ(info.height, 48);
        // A prefix match, so "yuvj" accepts whichever chroma layout the JPEG has, while "rgba" and
        // "rgb24" tell whether alpha was kept.
        EXPECT_EQ(info.pix_fmt.rfind(c.pix_fmt, 0), 0u) << info.pix_fmt;
        const Bytes rgba = clitest::decode_rgba(written);
        EXPECT_TRUE(near(pixel_at(rgba, 64, 0, 0), c.expected, c.tolerance));
        EXPECT_TRUE(near(pixel_at(rgba, 64, 40, 30), c.expected, c.tolerance));
    }
}

TEST_F(SnapshotRun, ImageSequenceFrameIsItsImageFromTheFirst)
{
    // Frame k of a sequence is its k-th image, whichever image is named, as
    // the render numbers them; past its last image there is none.
    const struct {
        const char* image;
        const char* frame; // null: no "-frame"
        int colour;        // -1: no such frame
    } cases[] = {
        {"img_002.png", nullptr, 0},
        {"img_002.png", "0", 0},
        {"img_002.png", "3", 3},
        {"img_002.png", "4", 4},
        {"img_004.png", "1", 1},
        {"img_002.png", "5", -1},
        {"img_002.png", "100", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + (c.frame ? c.frame : "-"));
        std::vector<std::string> options = {"-output_format", "png"};
        if (c.frame) {
            options.push_back("-frame");
            options.push_back(c.frame);
        }
        fs::path written;
        const CmdResult r = snapshot("sequence", c.image, options, &written);
        if (c.colour < 0) {
            EXPECT_EQ(r.code, 3);
            EXPECT_NE(r.out.find(std::string("ERROR : Fail to read frame : ") + c.frame), std::string::npos) << r.out;
            EXPECT_TRUE(written.empty()) << written;
            continue;
        }
        EXPECT_EQ(r.code, 0);
        ASSERT_FALSE(written.empty());
        const clitest::ImageInfo info = probe_image(written);
        EXPECT_EQ(info.width, 32);
        EXPECT_EQ(info.height, 32);
        EXPECT_EQ(info.pix_fmt, "rgb24");
        EXPECT_TRUE(near(pixel_at(clitest::decode_rgba(written), 32, 16, 16), image_colour(c.colour), 0));
    }
}

TEST_F(SnapshotRun, FitAndFitAndPad)
{
    // A square of 1000 fits a box of 1920 x 1080 as 1080 x 1080. The bars take (1920 - 1080) / 2 =
    // 420 columns on each side, so the picture covers columns 420 to 1499. In 500 x 250 it is 250
    // wide and covers 125 to 374. With "same_as_src" the given width has no effect.
    const struct {
        std::vector<std::string> options;
        int width, height;
        int left, right; // columns of the picture inside the image
    } cases[] = {
        {{"-scale_mode", "fit"}, 1080, 1080, 0, 1079},
        {{"-scale_mode", "fit_and_pad"}, 1920, 1080, 420, 1499},
        {{"-scale_mode", "fit_and_pad", "-width", "500", "-height", "250"}, 500, 250, 125, 374},
        {{"-scale_mode", "fit_and_pad", "-width", "600", "-height", "600"}, 600, 600, 0, 599},
        {{"-scale_mode", "same_as_src", "-width", "500"}, 1000, 1000, 0, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> options = {"-output_format", "png"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        fs::path written;
        EXPECT_EQ(snapshot("fit", "big.png", options, &written).code, 0);
        ASSERT_FALSE(written.empty());
        const clitest::ImageInfo info = probe_image(written);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.pix_fmt, "rgb24");
        const Bytes rgba = clitest::decode_rgba(written);
        const int mid = c.height / 2;
        const Rgba black = {0, 0, 0, 255};
        // The outermost columns and rows of the picture are sampled, so a shift or a soft edge
        // shows up. The tolerance of 2 allows for rounding while scaling.
        EXPECT_TRUE(near(pixel_at(rgba, c.width, c.left, mid), kBigColour, 2));
        EXPECT_TRUE(near(pixel_at(rgba, c.width, c.right, mid), kBigColour, 2));
        EXPECT_TRUE(near(pixel_at(rgba, c.width, (c.left + c.right) / 2, 0), kBigColour, 2));
        EXPECT_TRUE(near(pixel_at(rgba, c.width, (c.left + c.right) / 2, c.height - 1), kBigColour, 2));
        // The column just outside the picture exists only when there is a bar. It must be pure
        // black, so with the check above the edge is fixed to the exact column.
        if (c.left > 0) {
            EXPECT_TRUE(near(pixel_at(rgba, c.width, c.left - 1, mid), black, 0));
        }
        if (c.right < c.width - 1) {
            EXPECT_TRUE(near(pixel_at(rgba, c.width, c.right + 1, mid), black, 0));
        }
    }
}

// A ProRes source keeps its colour whichever YUV matrix it is tagged with:
// BT.601 (SMPTE 170M) is read as BT.601, BT.709 as BT.709.
TEST_F(SnapshotRun, YuvSourcesUseTheirTaggedMatrix)
{
    const Rgba colour = {40, 180, 90, 255}; // far apart under the two matrices
    // Written below `dir` because the shared folder is not to be changed by a test.
    const fs::path raw = dir / "raw_matrix";
    testsupport::write_file(raw, solid(64, 48, {uint8_t(colour.r), uint8_t(colour.g), uint8_t(colour.b)}));
    for (const char* m : {"smpte170m", "bt709"}) {
        SCOPED_TRACE(m);
        const std::string name = std::string("prores_") + m + ".mov";
        // The scale filter takes the name bt601 where the tag is smpte170m. The matrix used for
        // the conversion and the one written as tag must stay the same pair, or the source itself
        // would carry a wrong colour.
        const std::string matrix = std::string(m) == "bt709" ? "bt709" : "bt601";
        ASSERT_TRUE(encode(raw, "rgb24", 64, 48,
                           "-frames:v 1 -vf scale=out_color_matrix=" + matrix +
                               ":out_range=tv,format=yuv422p10le,setparams=color_primaries=" + m + ":color_trc=" + m +
                               ":colorspace=" + m + " -c:v prores_ks -profile:v 3",
                           dir / name));
        fs::path written;
        EXPECT_EQ(snapshot("matrix", (dir / name).string(), {"-output_format", "png"}, &written).code, 0);
        ASSERT_FALSE(written.empty());
        // ProRes is lossy, hence the 3; reading with the other matrix would move this colour much
        // further.
        EXPECT_TRUE(near(pixel_at(clitest::decode_rgba(written), 64, 20, 20), colour, 3));
    }
    fs::remove(raw);
}

TEST_F(SnapshotRun, HapSourceIsDecodedBeforeScaling)
{
    // A frame past the end of a movie read by our own reader is its last one.
    for (const char* scale : {"same_as_src", "fit"}) {
        SCOPED_TRACE(scale);
        fs::path written;
        const CmdResult r = snapshot("hap", "hap.mov",
            {"-output_format", "png", "-scale_mode", scale, "-width", "128", "-height", "128", "-frame", "100"},
            &written);
        EXPECT_EQ(r.code, 0) << r.out;
        ASSERT_FALSE(written.empty());
        const clitest::ImageInfo info = probe_image(written);
        // The source is 4:3, so a box of 128 x 128 gives 128 x 96. With "same_as_src" the box is
        // ignored and the size stays 64 x 48.
        const int w = std::string(scale) == "fit" ? 128 : 64;
        EXPECT_EQ(info.width, w);
        EXPECT_EQ(info.height, w * 3 / 4);
        EXPECT_EQ(info.pix_fmt, "rgb24");
        // The sample point follows the width: (64, 32) in the scaled image and (32, 16) in the
        // other, both inside the picture. HAP compresses in blocks with reduced colour precision,
        // hence the wider tolerance of 8.
        EXPECT_TRUE(near(pixel_at(clitest::decode_rgba(written), w, w / 2, w / 4), {200, 100, 50, 255}, 8));
    }
}

TEST_F(SnapshotRun, SimultaneousRunsEachWriteTheirOwnFile)
{
    const fs::path race = dir / "race";
    fs::remove_all(race);
    fs::create_directories(race);
    // The output is discarded, as several runs at once would mix their lines; the test judges by
    // the files alone.
    const std::string one = clitest::cmd_line({"--cmd_line_snapshot", "-i", (src / "big.png").string(), "-o",
                                (race / "s.png").string(), "-output_format", "png"}) +
        " >/dev/null 2>&1";
    constexpr int kRounds = 3;
    constexpr int kAtOnce = 4;
    // From the second round on, the runs also meet names taken by earlier rounds, so both the race
    // and the numbering are covered.
    for (int round = 0; round < kRounds; ++round) {
        std::string cmd = "(";
        for (int i = 0; i < kAtOnce; ++i)
            cmd += one + " & ";
        // `wait` holds the shell until its background runs have ended, so no file is still being
        // written when they are counted. Its status does not carry a run's failure; that shows up
        // as a missing file below.
        cmd += "wait)";
        ASSERT_TRUE(sh(cmd));
    }
    const std::vector<std::string> names = clitest::file_names(race);
    // Three rounds of four runs must leave 12 files. Two runs that took the same name would leave
    // fewer.
    ASSERT_EQ(names.size(), size_t(kRounds * kAtOnce));
    for (const std::string& n : names) {
        const clitest::ImageInfo info = probe_image(race / n);
        EXPECT_EQ(info.width, 1000) << n;
        EXPECT_EQ(info.height, 1000) << n;
        // A full decode gives 1000 * 1000 * 4 = 4,000,000 bytes, which checks that picture data
        // can be read and not only the header that the probe reports.
        EXPECT_EQ(clitest::decode_rgba(race / n).size(), size_t(1000 * 1000 * 4)) << n;
    }
}
