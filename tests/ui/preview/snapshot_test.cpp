// Snapshot names and the snapshot writer on a frame held in the state.

#include "preview_test_support.h"
#include "container/source_probe.h"
#include "tests/test_support.h"
#include "settings/global_settings.h"
#include "ui/preview/gpu_pvw_snapshot.h"
#include "ui/preview/gpu_pvw_view_state.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The frame number and rate become a text with underscores between its fields, as it ends up in a
// file name.
TEST(SnapshotNaming, TimeTexts)
{
    // Drop-frame counting skips the labels 00 and 01 at the start of a minute, except each tenth
    // one. Frames 0 to 1799 take the labels up to 00_00_59_29, so frame 1800 is 00_01_00_02.
    EXPECT_EQ(snapshot_timecode_text(1800, 30000, 1001, true), "00_01_00_02");
    // 90000 frames at 25 per second are 3600 seconds, exactly one hour.
    EXPECT_EQ(snapshot_time_frames_text(90000, 25.0f), "01_00_00_00");
    // 37 / 25 = 1.48 seconds, so the last field holds 480 milliseconds.
    EXPECT_EQ(snapshot_time_ms_text(37, 25.0f), "00_00_01_480");
    // A rate of zero gives the zero time instead of a division by it.
    EXPECT_EQ(snapshot_time_frames_text(37, 0.0f), "00_00_00_00");
}

// A path is built from the settings, the source's name and the frame; a taken name gets a counter,
// and bad settings give an empty path with the reason in the error text.
TEST(SnapshotNaming, PathsNeverReuseAName)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("clip.mov");
    GlobalSettings prefs;
    prefs.snapshot_output_folder_mode = OrvexSnapshot_OutputFolderMode_SameAsSource;
    prefs.snapshot_time_naming = OrvexSnapshot_TimeNaming_Frames;
    prefs.snapshot_format = OrvexSnapshot_Format_Jpeg;
    QString error;
    const QString first = build_snapshot_path(prefs, source, 12, 25, 1, 0, false, &error);
    EXPECT_EQ(first, dir.filePath("clip_12.jpg"));
    // Opening for writing creates the file, so the same request must now move on to clip_12_1.jpg.
    QFile(first).open(QIODevice::WriteOnly);
    EXPECT_EQ(build_snapshot_path(prefs, source, 12, 25, 1, 0, false, &error), dir.filePath("clip_12_1.jpg"));

    prefs.snapshot_time_naming = OrvexSnapshot_TimeNaming_Timecode;
    prefs.snapshot_format = OrvexSnapshot_Format_Png;
    EXPECT_EQ(build_snapshot_path(prefs, source, 1800, 30000, 1001, 0, true, &error),
              dir.filePath("clip_00_01_00_02.png"));

    // Each row breaks one setting and leaves the rest usable, so the error can only come from that
    // setting. The numbers 7 and 9 stand for modes the builder doesn't know.
    struct {
        uint32_t folder_mode;
        QString custom;
        uint32_t naming, format;
        QString error;
    } failures[] = {
        {OrvexSnapshot_OutputFolderMode_Custom, "", 0, 0, "Invalid snapshot target folder (Not set)"},
        {OrvexSnapshot_OutputFolderMode_Custom, dir.filePath("clip.mov/sub"), 0, 0, ""},
        {OrvexSnapshot_OutputFolderMode_SameAsSource, "", 7, 0, "Unknown snapshot time naming mode"},
        {OrvexSnapshot_OutputFolderMode_SameAsSource, "", 0, 9, "Unknown snapshot format"},
    };
    QFile(source).open(QIODevice::WriteOnly); // a file where a folder is asked for
    // The second row's text contains the temporary folder's path, so it is filled in here.
    failures[1].error = QString("Fail to create folder '%1'").arg(dir.filePath("clip.mov/sub"));
    for (const auto& f : failures) {
        prefs.snapshot_output_folder_mode = f.folder_mode;
        prefs.snapshot_custom_folder = f.custom;
        prefs.snapshot_time_naming = f.naming;
        prefs.snapshot_format = f.format;
        // Cleared for each row, so that a text left by the row before can't satisfy the
        // comparison.
        error.clear();
        EXPECT_TRUE(build_snapshot_path(prefs, source, 1, 25, 1, 0, false, &error).isEmpty());
        EXPECT_EQ(error, f.error);
    }
}

// An RGBA8 frame: the left half fully transparent, the right half opaque red.
pvwtest::FramePtr half_transparent(uint32_t w, uint32_t h)
{
    // The transparent pixels are red too. A writer that ignored alpha would show red on the left,
    // which the tests can tell from any of their backgrounds.
    pvwtest::FramePtr f = pvwtest::make_frame(w, h, PixFmt_PackedRGBA8);
    for (uint32_t y = 0; y < h; ++y) {
        // Rows are stepped by the line size, which may be larger than 4 * w.
        uint8_t* row = f->planes[0] + size_t(y) * f->linesize[0];
        for (uint32_t x = 0; x < w; ++x) {
            const bool opaque = x >= w / 2;
            row[4 * x + 0] = 255;
            row[4 * x + 1] = 0;
            row[4 * x + 2] = 0;
            row[4 * x + 3] = opaque ? 255 : 0;
        }
    }
    return f;
}

// JPEG stores no alpha, so the writer has to blend the frame over the background the preview is
// set to. The same frame is written once per background mode, and both halves of each picture are
// checked.
TEST(SnapshotWriter, StraightAlphaJpegShowsThePreviewBackground)
{
    QTemporaryDir dir;
    pvwtest::FramePtr frame = half_transparent(64, 40);
    GpuPvwViewState s;
    // The state only borrows the frame; the smart pointer above keeps it alive through the loop.
    s.decoded_frame = frame.get();
    s.has_alpha = 1;
    s.alpha_mode = 1; // straight
    s.colours.range = ScaleRange_Full;
    struct {
        int background;
        std::array<float, 4> fill;
        bool expect_grey_and_white;
        QRgb expect_left;
    } cases[] = {
        {GpuPvwTaskRenderer_BackgroundMode_Checkerboard, {0, 0, 0, 1}, true, 0},
        {GpuPvwTaskRenderer_BackgroundMode_Black, {0, 0, 0, 1}, false, qRgb(0, 0, 0)},
        {GpuPvwTaskRenderer_BackgroundMode_CustomColor, {0, 0, 1, 1}, false, qRgb(0, 0, 255)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background);
        s.background_mode = c.background;
        s.fill_color = c.fill;
        SnapshotParams p;
        // A fresh name per case is needed, because the writer refuses a path that exists.
        p.path = dir.filePath(QString("shot_%1.jpg").arg(n++));
        p.format = OrvexSnapshot_Format_Jpeg;
        // The highest quality keeps compression errors within the tolerances below.
        p.jpeg_quality = 100;
        ASSERT_EQ(gpu_pvw_take_snapshot(s, p), QString());
        QImage img(p.path);
        ASSERT_EQ(img.size(), QSize(64, 40));
        // The opaque half stays red.
        EXPECT_GT(qRed(img.pixel(60, 20)), 240);
        EXPECT_LT(qGreen(img.pixel(60, 20)), 20);
        if (c.expect_grey_and_white) {
            int white = 0, grey = 0;
            // The area stays clear of the outer border and of the edge at column 32, where JPEG
            // can smear red into the left half. It holds 36 * 26 = 936 pixels, and each tone must
            // cover more than 100 of them.
            for (int y = 2; y < 38; ++y) {
                for (int x = 2; x < 28; ++x) {
                    const QRgb px = img.pixel(x, y);
                    // Equal red and blue mean a neutral tone; leftover red from the transparent
                    // pixels would fail here.
                    EXPECT_NEAR(qRed(px), qBlue(px), 12);
                    if (qRed(px) > 235)
                        ++white;
                    else if (qRed(px) > 160 && qRed(px) < 200)
                        ++grey;
                }
            }
            EXPECT_GT(white, 100);
            EXPECT_GT(grey, 100);
        } else {
            const QRgb px = img.pixel(10, 20);
            EXPECT_NEAR(qRed(px), qRed(c.expect_left), 8);
            EXPECT_NEAR(qGreen(px), qGreen(c.expect_left), 8);
            EXPECT_NEAR(qBlue(px), qBlue(c.expect_left), 8);
        }
        // The preview keeps drawing the decoded frame: it is never merged in place.
        EXPECT_EQ(frame->planes[0][3], 0);
        // Green is 0 in the source, so white or grey squares blended into the frame itself would
        // show up here.
        EXPECT_EQ(frame->planes[0][1], 0);
    }
}

// A portrait frame is padded out to a landscape size, then the same parameters are changed step by
// step to reach each failure.
TEST(SnapshotWriter, FitAndPadPngAndFailures)
{
    QTemporaryDir dir;
    pvwtest::FramePtr frame = half_transparent(40, 80); // portrait
    GpuPvwViewState s;
    s.decoded_frame = frame.get();
    s.has_alpha = 1;
    s.alpha_mode = 1;
    SnapshotParams p;
    p.path = dir.filePath("pad.png");
    p.format = OrvexSnapshot_Format_Png;
    p.scale_mode = OrvexSnapshot_ScalingMode_FitAndPad;
    // Fitting 40x80 into 192x108 scales by 108 / 80 = 1.35 to 54x108; padding has to supply the
    // other 138 columns.
    p.width = 192;
    p.height = 108;
    ASSERT_EQ(gpu_pvw_take_snapshot(s, p), QString());
    QImage img(p.path);
    EXPECT_EQ(img.size(), QSize(192, 108));
    EXPECT_TRUE(img.hasAlphaChannel());

    // An existing file is never replaced.
    EXPECT_TRUE(gpu_pvw_take_snapshot(s, p).startsWith("ERROR : Fail to create snapshot : Can't open target file"));
    p.scale_mode = 7;
    // A new path is needed, or the existing pad.png could be reported instead of the scaling mode.
    p.path = dir.filePath("other.png");
    EXPECT_EQ(gpu_pvw_take_snapshot(s, p), "ERROR : Fail to create snapshot : Unknown snapshot scaling mode");
    // The scaling mode is still the unknown one, so this also fixes the order of the checks: a
    // missing frame is reported first.
    s.decoded_frame = nullptr;
    EXPECT_EQ(gpu_pvw_take_snapshot(s, p), "ERROR : Fail to create snapshot : Invalid video frame");
    // Neither failed call may leave a file behind.
    EXPECT_FALSE(QFile::exists(p.path));
}

// One frame of a clip written by the console's snapshot job and by the
// preview's snapshot button (from the frame the preview reads and the
// colours it draws it with) is one picture: a BT.601 clip is converted with
// its own matrix on both roads (the preview's snapshot once took it as
// BT.709, its green bar (0,215,0) instead of (1,255,2)), an untagged one as
// limited range (the preview's snapshot once took it as full).
TEST(SnapshotWriter, ConsoleAndPreviewSnapshotsOfAClipAgree)
{
    REQUIRE_TOOLS("ffmpeg");
    const std::filesystem::path dir = std::filesystem::path(VANTOREL_TEST_TMP) / "pvw_console_snapshots";
    std::filesystem::create_directories(dir);
    // The name is also the file name, and its extension picks the container.
    struct Clip {
        const char* name;
        const char* codec;
        const char* tags;
    };
    const char* bt601 = "-colorspace bt470bg -color_primaries bt470bg -color_trc gamma28 -color_range tv";
    const char* bt709 = "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv";
    const Clip clips[] = {
        {"untagged.mov", "-c:v libx264 -pix_fmt yuv420p", ""},
        {"full.mp4", "-c:v libx264 -pix_fmt yuv420p", "-colorspace bt709 -color_range pc"},
        {"bt601.mp4", "-c:v libx264 -pix_fmt yuv420p", bt601},
        {"bt709.mp4", "-c:v libx264 -pix_fmt yuv420p", bt709},
        {"bt601.mov", "-c:v prores_ks -profile:v 2", bt601},
        {"bt709.mov", "-c:v prores_ks -profile:v 2", bt709},
    };
    for (const Clip& c : clips) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path clip = dir / c.name;
        const std::string quiet = " > /dev/null 2>&1";
        ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i smptebars=size=160x120:rate=25 "
                                  "-frames:v 4 " + std::string(c.codec) + " " + c.tags + " '" + clip.string() + "'" +
                                  quiet).c_str()),
            0);
        const std::filesystem::path console = dir / (std::string(c.name) + "_console.png");
        // The folder outlives a run, so an old picture could otherwise pass for this one's result.
        std::filesystem::remove(console);
        ASSERT_EQ(std::system((std::string("'") + VANTOREL_CMD_PATH + "' --cmd_line_snapshot -i '" + clip.string() +
                                  "' -frame 2 -output_format png -o '" + console.string() + "'" + quiet).c_str()),
            0);

        const std::filesystem::path preview = dir / (std::string(c.name) + "_preview.png");
        ASSERT_EQ(pvwtest::write_preview_snapshot(clip, 2, preview), QString());

        // Both pictures go to one pixel format, so that only their colours are compared.
        const QImage a = QImage(QString::fromStdString(console.string())).convertToFormat(QImage::Format_RGB32);
        const QImage b = QImage(QString::fromStdString(preview.string())).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(a.size(), QSize(160, 120));
        ASSERT_EQ(b.size(), a.size());
        // The largest difference in any channel of any pixel; an average would hide a small area
        // of wrong colour.
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                    std::abs(qBlue(pa) - qBlue(pb))});
            }
        // One level leaves room for rounding, far less than a wrong matrix or range would cause.
        EXPECT_LE(worst, 1);
    }
}

} // namespace
