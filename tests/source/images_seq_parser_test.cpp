#include "source/images_seq_parser.h"
#include "tests/log_lines.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name)
{
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "images_seq_parser" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void touch(const fs::path& p)
{
    std::ofstream(p) << "x";
}

QString q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// shot_0001..0010 and shot_0013..0015.
fs::path make_gapped_sequence()
{
    const fs::path dir = fresh_dir("gapped");
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15}) {
        char name[32];
        std::snprintf(name, sizeof name, "shot_%04d.png", i);
        touch(dir / name);
    }
    touch(dir / "shot_7.png");    // other digit count: another sequence
    touch(dir / "SHOT_0011.PNG"); // other suffix case: not listed
    touch(dir / "shot_0012.jpg"); // other extension
    return dir;
}

TEST(ImagesSeqParser, RunAroundTheGivenFileAndItsGaps)
{
    const fs::path dir = make_gapped_sequence();
    struct Case {
        const char* file;
        uint32_t start, end;
        const char* name;
        bool missing_prev_logged;
    };
    const Case cases[] = {
        {"shot_0007.png", 1, 10, "shot_[1-10].png", false},
        {"shot_0014.png", 13, 15, "shot_[13-15].png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::LogLines capture;
        ImagesSeqParser p(nullptr, q(dir / c.file));
        ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
        p.scan_sequence();
        EXPECT_TRUE(p.error.isEmpty()) << p.error.toStdString();
        EXPECT_EQ(p.start_f, c.start);
        EXPECT_EQ(p.end_f, c.end);
        EXPECT_EQ(p.get_frame_count(), c.end - c.start + 1);
        EXPECT_EQ(p.get_sequence_name().toStdString(), c.name);
        EXPECT_EQ(p.missing_frames.toStdString(), "2 missing frames : [11-12]");
        EXPECT_EQ(capture.has("Missing prev frame"), c.missing_prev_logged);
    }
}

TEST(ImagesSeqParser, SingleMissingFrameAndGapsOnBothSides)
{
    const fs::path dir = fresh_dir("single_gap");
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 20, 21})
        touch(dir / ("take_" + std::to_string(100 + i).substr(1) + ".tif"));
    ImagesSeqParser p(nullptr, q(dir / "take_02.tif"));
    p.scan_sequence();
    EXPECT_EQ(p.start_f, 1u);
    EXPECT_EQ(p.end_f, 4u);
    // Frames 5 (below the next run) and 10-11, 13-19 (above it) are all
    // reported; only the run around the file is the sequence.
    EXPECT_EQ(p.missing_frames.toStdString(), "10 missing frames : [5], [10-11], [13-19]");

    ImagesSeqParser one(nullptr, q(dir / "take_07.tif"));
    one.scan_sequence();
    EXPECT_EQ(one.start_f, 6u);
    EXPECT_EQ(one.end_f, 9u);
    EXPECT_EQ(one.missing_frames.toStdString(), "10 missing frames : [5], [10-11], [13-19]");
}

TEST(ImagesSeqParser, OneMissingFrameText)
{
    const fs::path dir = fresh_dir("one_gap");
    for (int i : {3, 4, 6})
        touch(dir / ("f" + std::to_string(i) + ".png"));
    ImagesSeqParser p(nullptr, q(dir / "f4.png"));
    p.scan_sequence();
    EXPECT_EQ(p.start_f, 3u);
    EXPECT_EQ(p.end_f, 4u);
    EXPECT_EQ(p.missing_frames.toStdString(), "1 missing frame : [5]");
}

TEST(ImagesSeqParser, ParsesNames)
{
    struct Case {
        const char* file;
        const char* basename;
        int32_t digits;
        uint32_t frame;
        const char* ext;
        const char* error;
    };
    const Case cases[] = {
        {"shot_0042.png", "shot_", 4, 42, "png", ""},
        {"0042.tif", "", 4, 42, "tif", ""},
        {"take-12.png", "take-", 2, 12, "png", ""},
        {"logo.png", "logo", 0, 0, "png", ""},
        {"IMG_12345678901.png", "IMG_12", 9, 345678901, "png", ""},
        {"a00000000001.png", "a0", 10, 1, "png", ""},
        {"clip.v2.0005.exr", "clip.v2.", 4, 5, "exr", ""},
        {"take+12.png", "take+", 2, 12, "png", ""},
        {".png", "", 0, 0, "png", "File have no name"},
    };
    const fs::path dir = fresh_dir("names");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ImagesSeqParser p(nullptr, q(dir / c.file));
        EXPECT_EQ(p.error.toStdString(), c.error);
        if (*c.error)
            continue;
        EXPECT_EQ(p.basename.toStdString(), c.basename);
        EXPECT_EQ(p.digits, c.digits);
        EXPECT_EQ(p.in_f, c.frame);
        EXPECT_EQ(p.start_f, c.frame);
        EXPECT_EQ(p.end_f, c.frame);
        EXPECT_EQ(p.ext.toStdString(), c.ext);
        EXPECT_EQ(p.folder_path.toStdString(), dir.string());
    }
}

// A relative path "D/NAME": its folder is the current one joined with D,
// whatever the lengths. Names as long as the current folder's absolute path
// (and one byte either side) were once taken for a path without a name; a
// path that ends with a separator has none.
TEST(ImagesSeqParser, RelativePathsKeepTheirName)
{
    const fs::path dir = fresh_dir("relative");
    fs::create_directories(dir / "D");
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const fs::path here = fs::current_path();
    const size_t folder = here.string().size();
    for (const size_t length : {folder - 1, folder, folder + 1}) {
        const std::string name = std::string(length - 9, 'n') + "_0007.png";
        SCOPED_TRACE(name.size());
        touch(here / "D" / name);
        ImagesSeqParser p(nullptr, q(fs::path("D") / name));
        EXPECT_EQ(p.error.toStdString(), "");
        EXPECT_EQ(p.folder_path.toStdString(), (here / "D").string());
        EXPECT_EQ(p.basename.toStdString(), std::string(length - 9, 'n') + "_");
        EXPECT_EQ(p.in_f, 7u);
    }
    EXPECT_EQ(ImagesSeqParser(nullptr, QStringLiteral("D/")).error.toStdString(), "No filename");
    fs::current_path(before);
}

TEST(ImagesSeqParser, NegativeLookingNumberIsLogged)
{
    testsupport::LogLines capture;
    ImagesSeqParser p(nullptr, QStringLiteral("/tmp/take-12.png"));
    EXPECT_TRUE(capture.has("Negative str"));
}

TEST(ImagesSeqParser, SameSequenceNeedsSameDigitCount)
{
    const fs::path dir = make_gapped_sequence();
    ImagesSeqParser p(nullptr, q(dir / "shot_0007.png"));
    EXPECT_TRUE(p.is_same_sequence(q(dir / "shot_0013.png")));
    EXPECT_FALSE(p.is_same_sequence(q(dir / "shot_7.png")));
    EXPECT_FALSE(p.is_same_sequence(q(dir / "shot_0012.jpg")));
    EXPECT_FALSE(p.is_same_sequence(q(dir / "other_0007.png")));
}

TEST(ImagesSeqParser, SingleImagesAndLoneFrames)
{
    const fs::path dir = fresh_dir("single");
    touch(dir / "logo.png");
    touch(dir / "alone_0005.png");
    touch(dir / "SHOT_0002.PNG");

    ImagesSeqParser logo(nullptr, q(dir / "logo.png"));
    logo.scan_sequence();
    EXPECT_TRUE(logo.error.isEmpty());
    EXPECT_EQ(logo.get_frame_count(), 1u);
    EXPECT_EQ(logo.get_sequence_name().toStdString(), "logo.png");

    ImagesSeqParser alone(nullptr, q(dir / "alone_0005.png"));
    alone.scan_sequence();
    EXPECT_EQ(alone.start_f, 5u);
    EXPECT_EQ(alone.end_f, 5u);
    EXPECT_EQ(alone.get_sequence_name().toStdString(), "alone_0005.png");
    EXPECT_TRUE(alone.missing_frames.isEmpty());

    // The suffix comparison is case-sensitive.
    const QStringList listed = list_files_with_suffixes(q(dir), {QStringLiteral("png")});
    EXPECT_EQ(listed, (QStringList{QStringLiteral("alone_0005.png"), QStringLiteral("logo.png")}));

    ImagesSeqParser missing(nullptr, q(dir / "gone_0001.png"));
    missing.scan_sequence();
    EXPECT_EQ(missing.error.toStdString(), "File not found");
}

TEST(ImagesSeqParser, CopyAndDebugText)
{
    const fs::path dir = make_gapped_sequence();
    ImagesSeqParser p(nullptr, q(dir / "shot_0014.png"));
    p.scan_sequence();
    const ImagesSeqParser copy(p);
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_EQ(copy.get_sequence_name(), p.get_sequence_name());
    EXPECT_EQ(copy.missing_frames, p.missing_frames);

    QString text;
    QDebug(&text) << copy;
    const std::string expected = "ImagesSeqParser : Error : '', FolderPath : '" + dir.string() +
                                 "', Digits : 4, Basename : 'shot_', Ext : 'png', Start F : 13 ; End F : 15 ; in_f : 14 "
                                 "; In file : " +
                                 (dir / "shot_0014.png").string() + " ; Missing Frames : 2 missing frames : [11-12]";
    EXPECT_EQ(text.trimmed().toStdString(), expected);
}

TEST(ImagesSeqParser, RangeHelpers)
{
    EXPECT_EQ(range_text(5, 0).toStdString(), "");
    EXPECT_EQ(range_text(5, 1).toStdString(), "[5]");
    EXPECT_EQ(range_text(5, 3).toStdString(), "[5-7]");
    EXPECT_TRUE(missing_ranges({7}).isEmpty());
    const auto gaps = missing_ranges({1, 2, 5, 9});
    ASSERT_EQ(gaps.size(), 2);
    EXPECT_EQ(gaps[0], qMakePair(3u, 2u));
    EXPECT_EQ(gaps[1], qMakePair(6u, 3u));
}

} // namespace
