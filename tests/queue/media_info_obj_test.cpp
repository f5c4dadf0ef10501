/*
 * Checks how a media source is probed, interpreted and described, and how the user's choices about
 * it are stored. The first group of tests works on a bare MediaSrcInterpretation, going from field
 * values to effective rate, alpha and range, and through its XML form and back. The second group
 * builds MediaInfoObj objects from files, many of them generated with ffmpeg or sox, then queries
 * the probed record in info, edits it, reloads or copies it and queries again. Several tests write
 * straight into info, interpretation or probe_options, so later steps in a test depend on the
 * state left by earlier ones.
 */
#include "queue/media_info_obj.h"

#include "container/source_probe.h"
#include "engine/media_src_interpretation.h"
#include "media/alpha_mode.h"
#include "platform/qt_paths.h"
#include "queue/parse_audio_track.h"
#include "settings/global_settings.h"
#include "tests/qstring_print.h"
#include "tests/movie_sources.h"
#include "tests/test_support.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// Compares the two terms and not the value, so 50/2 and 25/1 count as different. Tests that use it
// therefore pin the exact numerator and denominator, not just the speed.
static bool operator==(SrcRational a, SrcRational b)
{
    return a.num == b.num && a.den == b.den;
}

namespace {

using namespace moviesources;

// Wraps the elements in a root "m" so the text is one well-formed document. With nothing written
// inside, the writer closes the root as "<m/>", which is how the tests recognise an interpretation
// that is all defaults.
QString interpretation_xml(const MediaSrcInterpretation& interpretation)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartElement("m");
    interpretation.write_xml(writer);
    writer.writeEndElement();
    return text;
}

// Applies the matching elements one after another onto the object passed in, so fields that the
// text does not mention keep the values they had. Malformed XML ends the loop without a report,
// because atEnd() also turns true on a parse error.
void read_interpretation_xml(MediaSrcInterpretation& interpretation, const QString& text)
{
    QXmlStreamReader reader(text);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("media_src_interpret"))
            interpretation.read_xml_element(reader.attributes());
}

// The key and value go in without escaping, so they must not contain quotes, ampersands or angle
// brackets. The two-argument arg() fills both places in one pass, so a percent sign in the key is
// not taken for a placeholder.
QString element(const char* key, const char* value)
{
    return QStringLiteral("<m><media_src_interpret k=\"%1\" v=\"%2\"/></m>").arg(key, value);
}

// Copies only the first channel_count masks, so that a comparison also checks the number of
// channels. Neither info nor the index is checked here: the probe must have succeeded and the
// track must exist before the call.
std::vector<uint64_t> masks_of(const MediaInfoObj& media, uint32_t track)
{
    const SrcAudioTrackInfo& t = media.info->audio_tracks[track];
    return std::vector<uint64_t>(t.channel_masks, t.channel_masks + t.channel_count);
}

} // namespace

// Choice 0 passes the probed rate through, 1 to 9 are fixed rates and 10 uses the custom one. A
// custom rate becomes a fraction over 10000, so 29.97 gives 299700/10000. It has to be above 1 and
// at most 1000; outside that, as with an unknown choice such as 11, the result is 25/1.
TEST(MediaSrcInterpretationTest, FrameRateChoices)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        uint32_t choice;
        double custom;
        SrcRational expected;
    };
    const Case cases[] = {
        {0, 25.0, {30000, 1001}}, // the probed rate
        {1, 25.0, {24000, 1001}},
        {2, 25.0, {24, 1}},
        {3, 25.0, {25, 1}},
        {4, 25.0, {30000, 1001}},
        {5, 25.0, {30, 1}},
        {6, 25.0, {48, 1}},
        {7, 25.0, {50, 1}},
        {8, 25.0, {60000, 1001}},
        {9, 25.0, {60, 1}},
        {10, 29.97, {299700, 10000}},
        {10, 1000.0, {10000000, 10000}},
        {10, 1.0, {25, 1}},
        {10, 0.5, {25, 1}},
        // Rates whose ten-thousandths overflow 32 bits, or no rate at all.
        {10, 1000.01, {25, 1}},
        {10, 1e12, {25, 1}},
        {10, inf, {25, 1}},
        {10, nan, {25, 1}},
        {11, 29.97, {25, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.choice << " " << c.custom);
        // A fresh object for each row keeps a choice or custom rate from leaking into the next
        // one.
        MediaSrcInterpretation interpretation;
        interpretation.interpret_fps = c.choice;
        interpretation.custom_fps = c.custom;
        // The argument stands for the probed rate. Rows with choices other than 0 must give their
        // result regardless of it.
        const SrcRational r = interpretation.get_interpreted_fps({30000, 1001});
        EXPECT_EQ(r.num, c.expected.num);
        EXPECT_EQ(r.den, c.expected.den);
    }
}

// An explicit alpha setting overrides the probed mode. Same-as-source returns the probed mode, and
// only when that is unknown does the unknown default decide. A setting outside the list, such as
// 7, behaves like same-as-source.
TEST(MediaSrcInterpretationTest, AlphaAndRange)
{
    struct AlphaCase {
        uint32_t mode;
        uint32_t probed;
        uint32_t unknown_default;
        uint32_t expected;
        // Expected answer for a source that does have alpha. Ignoring alpha changes this to false,
        // although the interpreted mode is still reported as premultiplied.
        bool has_alpha;
    };
    const AlphaCase alpha_cases[] = {
        {VideoSetting_SrcAlphaMode_SameAsSource, AlphaMode_Straight, AlphaMode_PremultBlack, AlphaMode_Straight, true},
        {VideoSetting_SrcAlphaMode_SameAsSource, AlphaMode_Unknown, AlphaMode_Straight, AlphaMode_Straight, true},
        {VideoSetting_SrcAlphaMode_SameAsSource, AlphaMode_Unknown, AlphaMode_PremultBlack, AlphaMode_PremultBlack, true},
        {VideoSetting_SrcAlphaMode_Premultiply, AlphaMode_Straight, AlphaMode_Straight, AlphaMode_PremultBlack, true},
        {VideoSetting_SrcAlphaMode_Straight, AlphaMode_PremultBlack, AlphaMode_PremultBlack, AlphaMode_Straight, true},
        {VideoSetting_SrcAlphaMode_IgnoreAlpha, AlphaMode_Straight, AlphaMode_Straight, AlphaMode_PremultBlack, false},
        {7, AlphaMode_Unknown, AlphaMode_Straight, AlphaMode_Straight, true},
    };
    for (const AlphaCase& c : alpha_cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.probed);
        MediaSrcInterpretation interpretation;
        interpretation.alpha_mode = c.mode;
        interpretation.unknown_alpha_default = c.unknown_default;
        EXPECT_EQ(interpretation.interpret_alpha_mode(c.probed), c.expected);
        EXPECT_EQ(interpretation.interpret_has_alpha(true), c.has_alpha);
        // No setting can give alpha to a source that lacks it.
        EXPECT_FALSE(interpretation.interpret_has_alpha(false));
    }
    // Each row holds the setting, the probed range and the expected range. Setting 0 returns the
    // probed value, even a 2; setting 1 forces 0 and setting 2 forces 1. The unknown setting 9
    // falls back to the probed value.
    const uint32_t ranges[][3] = {{0, 2, 2}, {0, 1, 1}, {1, 1, 0}, {2, 0, 1}, {2, 2, 1}, {9, 0, 0}};
    for (const auto& r : ranges) {
        MediaSrcInterpretation interpretation;
        interpretation.video_range = r[0];
        EXPECT_EQ(interpretation.interpret_video_range(r[1]), r[2]) << r[0] << " " << r[1];
    }
}

// Stored numbers are one higher than the values in memory: the custom choice is 10 in the object
// and 11 in the XML. The comparison is on the whole text, so the order of the elements matters as
// well.
TEST(MediaSrcInterpretationTest, WritesOnlyWhatDiffersFromTheDefaults)
{
    MediaSrcInterpretation interpretation;
    EXPECT_EQ(interpretation_xml(interpretation), "<m/>");
    // The expression text is written by itself here, while the frame-rate choice is still at its
    // default.
    interpretation.custom_fps_eval_str = "30000/1001";
    EXPECT_EQ(interpretation_xml(interpretation),
              "<m><media_src_interpret k=\"custom_fps_eval_str\" v=\"30000/1001\"/></m>");
    // Has to be emptied again, or its element would show up in the next expected text.
    interpretation.custom_fps_eval_str.clear();
    interpretation.alpha_mode = VideoSetting_SrcAlphaMode_IgnoreAlpha;
    interpretation.video_range = VideoSetting_SrcVideoRange_Full;
    interpretation.interpret_fps = VideoSetting_SrcInterpretFps_Custom;
    interpretation.custom_fps = 29.97;
    EXPECT_EQ(interpretation_xml(interpretation),
              "<m><media_src_interpret k=\"alpha_mode\" v=\"4\"/>"
              "<media_src_interpret k=\"video_range\" v=\"3\"/>"
              "<media_src_interpret k=\"interpret_fps\" v=\"11\"/>"
              "<media_src_interpret k=\"custom_fps\" v=\"29.97\"/></m>");

    // The round trip is compared through the descriptions, so it covers what those print: alpha
    // mode, range and frame rate. The literal below then makes sure that the shared text is also
    // the right one.
    MediaSrcInterpretation back;
    read_interpretation_xml(back, interpretation_xml(interpretation));
    EXPECT_EQ(back.get_description(), interpretation.get_description());
    EXPECT_EQ(back.get_description(),
              "MediaSrcInterpretation :\n\tAlpha mode : IgnoreAlpha\n\tVideo Range : Full\n\tFps : Custom (29.97)");
}

TEST(MediaSrcInterpretationTest, StoredFrameRateCodesKeepTheirRates)
{
    // What each number of the render queue's files has always meant: a new
    // rate in the lists must leave every one of them (Custom's 11 included)
    // reading as before, and writing a choice must give its number back.
    struct Case {
        const char* stored;
        SrcRational rate; // the rate the source plays at once read
    };
    const Case cases[] = {
        {"1", {30000, 1001}}, // same as source: the probed rate
        {"2", {24000, 1001}},
        {"3", {24, 1}},
        {"4", {25, 1}},
        {"5", {30000, 1001}},
        {"6", {30, 1}},
        {"7", {48, 1}},
        {"8", {50, 1}},
        {"9", {60000, 1001}},
        {"10", {60, 1}},
        {"11", {123450, 10000}}, // custom: the file's custom rate
    };
    // Each row makes a full trip: stored number to rate, then back to the same text. For example,
    // "11" is read as choice 10, and 12.345 becomes 123450/10000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The custom rate is present in every row, and for "2" to "11" it must be written back
        // even where a fixed rate is chosen. With "1" it is dropped along with the default choice,
        // leaving an empty root.
        const QString file = QStringLiteral("<m><media_src_interpret k=\"interpret_fps\" v=\"%1\"/>"
                                            "<media_src_interpret k=\"custom_fps\" v=\"12.345\"/></m>")
                                 .arg(c.stored);
        MediaSrcInterpretation interpretation;
        read_interpretation_xml(interpretation, file);
        EXPECT_TRUE(interpretation.get_interpreted_fps({30000, 1001}) == c.rate);
        // "Same as source" is the default, which is never written.
        EXPECT_EQ(interpretation_xml(interpretation),
                  QString(c.stored) == "1" ? QStringLiteral("<m/>") : file);
    }
}

// Two kinds of bad input are told apart for the coded keys. A number outside the valid codes
// resets the field to 0, so alpha mode "5" gives 0, while text that is no number leaves the old
// value. A custom rate that is refused for either reason leaves the old 50, and an unknown key
// changes nothing.
TEST(MediaSrcInterpretationTest, ReadingRefusesWhatItCannotUse)
{
    struct Case {
        const char* key;
        const char* value;
        uint32_t alpha_mode;
        uint32_t interpret_fps;
        double custom_fps;
    };
    // Each element is read over alpha mode 2, frame-rate choice 4 and 50 fps.
    const Case cases[] = {
        {"alpha_mode", "0", 0, 4, 50.0},
        {"alpha_mode", "5", 0, 4, 50.0},
        {"alpha_mode", "3", 2, 4, 50.0},
        {"alpha_mode", "abc", 2, 4, 50.0},
        {"alpha_mode", "", 2, 4, 50.0},
        {"interpret_fps", "12", 2, 0, 50.0},
        {"interpret_fps", "1", 2, 0, 50.0},
        {"custom_fps", "29.97", 2, 4, 29.97},
        {"custom_fps", "1", 2, 4, 50.0},
        {"custom_fps", "abc", 2, 4, 50.0},
        {"custom_fps", "1e12", 2, 4, 50.0},
        {"custom_fps", "inf", 2, 4, 50.0},
        {"custom_fps", "nan", 2, 4, 50.0},
        {"custom_fps", "1000.5", 2, 4, 50.0},
        {"no_such_key", "1", 2, 4, 50.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << "=" << c.value);
        MediaSrcInterpretation interpretation;
        // These starting values differ from 0, so that a reset to the default can be distinguished
        // from a field left alone.
        interpretation.alpha_mode = 2;
        interpretation.interpret_fps = 4;
        interpretation.custom_fps = 50.0;
        read_interpretation_xml(interpretation, element(c.key, c.value));
        EXPECT_EQ(interpretation.alpha_mode, c.alpha_mode);
        EXPECT_EQ(interpretation.interpret_fps, c.interpret_fps);
        EXPECT_EQ(interpretation.custom_fps, c.custom_fps);
    }
}

TEST(MediaInfoObjTest, StartTimecodeTexts)
{
    struct Case {
        uint32_t frame;
        SrcRational rate;
        bool drop;
        const char* expected;
    };
    // Drop-frame counting skips labels 00 and 01 each minute except every tenth. Frame 1800 is
    // therefore labelled 00;01;00;02, and ten minutes take 18000 - 9 * 2 = 17982 frames. Without
    // drop, 30000/1001 counts 30 labels a second, so 1800 is exactly one minute. At 25 fps a day
    // has 2160000 frames, and five more wrap round to 00:00:00:05.
    const Case cases[] = {
        {1800, {30000, 1001}, true, "00;01;00;02"},
        {17982, {30000, 1001}, true, "00;10;00;00"},
        {0, {30000, 1001}, true, "00;00;00;00"},
        {90000, {25, 1}, false, "01:00:00:00"},
        {90000 * 24 + 5, {25, 1}, false, "00:00:00:05"}, // within a day
        {1800, {30000, 1001}, false, "00:01:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(source_start_timecode_text(c.frame, c.rate, c.drop), c.expected) << c.frame;
}

// A refused path leaves info null, yet the object must stay usable: its queries return empty or
// false, and the rate falls back to 25/1. An empty path is reported in the same way as a missing
// file.
TEST(MediaInfoObjTest, MissingFileOrFolderIsRefused)
{
    QTemporaryDir dir;
    const std::pair<QString, QString> cases[] = {
        {dir.path(), "ERROR : Not a regular file (folder)"},
        {dir.filePath("none.mov"), "ERROR : File not found"},
        {QString(), "ERROR : File not found"},
    };
    for (const auto& [path, error] : cases) {
        MediaInfoObj media(nullptr, path, nullptr);
        EXPECT_EQ(media.get_error(), error) << path.toStdString();
        EXPECT_EQ(media.info, nullptr);
        EXPECT_TRUE(media.get_info_lines(false).isEmpty());
        EXPECT_FALSE(media.has_video());
        EXPECT_EQ(media.get_fps(), (SrcRational{25, 1}));
    }
}

TEST(MediaInfoObjTest, MoviesWithPcm)
{
    REQUIRE_TOOLS("ffmpeg");
    struct Case {
        QString path;
        // Matched against the end of the line only, so a row may leave out the duration and frame
        // count.
        QString rate_line;
        bool yuv;
    };
    const Case cases[] = {
        {prores_pcm(), "00:00:01:00 (25 frames) ; 25 fps", true},
        {h264_pcm(), " ; 23.98 fps", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        MediaInfoObj media(nullptr, c.path, nullptr);
        ASSERT_FALSE(media.has_error()) << media.get_error().toStdString();
        EXPECT_TRUE(media.has_video());
        EXPECT_TRUE(media.has_size(64, 48));
        EXPECT_FALSE(media.is_img_seq());
        EXPECT_FALSE(media.is_hap_source());
        EXPECT_EQ(media.get_hap_data_kind(), 19u);
        EXPECT_EQ(media.is_yuv_source(), c.yuv);
        EXPECT_EQ(media.get_start_frame_number(), 0u);
        // The masks of both channels combined: bit 1 for the first and bit 2 for the second give
        // 3.
        EXPECT_EQ(media.get_used_channel_mask(), 3u);
        EXPECT_TRUE(media.has_audio_for_layout(AudioChannelLayout_Stereo));
        const QStringList lines = media.get_info_lines(false);
        // An ASSERT, because the lines are indexed below and a shorter list would be read out of
        // bounds.
        ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
        EXPECT_TRUE(lines[0].startsWith("64x48 px ; ")) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].endsWith(c.rate_line)) << lines[1].toStdString();
        EXPECT_EQ(lines[2], "1 track : 2 channels ; 48000 Hz ; PCM S16bits LE");
        // With true as argument only the audio line is left; the picture and rate lines are gone.
        EXPECT_EQ(media.get_info_lines(true), QStringList{lines[2]});
        // A YUV source follows the range interpretation.
        media.interpretation->video_range = VideoSetting_SrcVideoRange_Full;
        EXPECT_EQ(media.get_color_range(), 1u);
        media.interpretation->video_range = VideoSetting_SrcVideoRange_Legal;
        EXPECT_EQ(media.get_color_range(), 0u);
    }
}

TEST(MediaInfoObjTest, PngSequenceWithAlphaAndAGap)
{
    REQUIRE_TOOLS("ffmpeg");
    // The sequence starts at frame 10 and frame 12 is absent, so the run around the first file
    // ends at 11.
    const QString first = png_sequence("shot", 10, 5, 12);
    MediaInfoObj media(nullptr, first, nullptr);
    ASSERT_FALSE(media.has_error()) << media.get_error().toStdString();
    EXPECT_TRUE(media.is_img_seq());
    // The sequence is the unbroken run of frames around the file; the gap
    // is reported.
    EXPECT_EQ(media.get_img_seq_first_frame(), 10);
    EXPECT_EQ(media.get_img_seq_last_frame(), 11);
    // An image sequence takes its start frame from the number in the file name, not from a
    // timecode.
    EXPECT_EQ(media.get_start_frame_number(), 10u);
    EXPECT_EQ(media.get_frame_count(), media.seq_parser->get_frame_count());
    EXPECT_TRUE(media.get_img_seq_missing_frames().contains("12")) << media.get_img_seq_missing_frames().toStdString();
    EXPECT_EQ(media.get_img_seq_name(), "shot_[10-11].png");
    EXPECT_TRUE(media.has_alpha_channel());
    EXPECT_TRUE(media.has_alpha());
    // RGB is full range whatever the interpretation says.
    for (uint32_t range : {0u, 1u, 2u}) {
        media.interpretation->video_range = range;
        EXPECT_EQ(media.get_color_range(), 1u);
    }
    EXPECT_FALSE(media.is_yuv_source());
    // Ignoring alpha affects the interpreted answers but not the probed fact: the channel is still
    // reported, while has_alpha() turns false and the mode becomes unknown.
    media.interpretation->alpha_mode = VideoSetting_SrcAlphaMode_IgnoreAlpha;
    EXPECT_TRUE(media.has_alpha_channel());
    EXPECT_FALSE(media.has_alpha());
    EXPECT_EQ(media.get_alpha_mode(), uint32_t(AlphaMode_Unknown));
    // Back to same-as-source, since an explicit alpha setting would hide the unknown default
    // tested further down.
    media.interpretation->alpha_mode = 0;

    // A sequence's rate is set, and stays through a reload.
    EXPECT_TRUE(media.set_img_seq_fps(24, 1));
    EXPECT_FALSE(media.set_img_seq_fps(24, 1));
    media.reload();
    EXPECT_FALSE(media.has_error());
    EXPECT_EQ(media.get_fps(), (SrcRational{24, 1}));

    // Only a source whose alpha kind is unknown changes with the default.
    const uint32_t probed = media.info->alpha_mode;
    EXPECT_TRUE(media.set_unknown_alpha_default(AlphaMode_Straight) == (probed == AlphaMode_Unknown));
    EXPECT_FALSE(media.set_unknown_alpha_default(AlphaMode_Straight));
    // Forces the unknown case whatever the probe found, so that the new default must count as a
    // change and must decide the reported mode.
    media.info->alpha_mode = AlphaMode_Unknown;
    EXPECT_TRUE(media.set_unknown_alpha_default(AlphaMode_PremultBlack));
    EXPECT_EQ(media.get_alpha_mode(), uint32_t(AlphaMode_PremultBlack));
    // The alpha note in the text follows the interpreted mode, here the default that was just set,
    // and not the probed one.
    EXPECT_EQ(media.get_info_lines(false)[0], "32x32 px ; " + QString::fromUtf8(media.info->codec_name) +
                                                  " (Alpha premultiply)");
}

// Stereo tracks start in pairs of output channels of their own, in track
// order: two make dual stereo, a third takes the next pair.
TEST(MediaInfoObjTest, StereoTracksFeedPairsOfTheirOwn)
{
    REQUIRE_TOOLS("ffmpeg");
    MediaInfoObj two(nullptr, movie("two_stereo.mov", "25", "-c:v prores_ks", stereo_tracks(2)), nullptr);
    ASSERT_FALSE(two.has_error());
    ASSERT_EQ(two.get_audio_track_count(), 2u);
    // Each output channel is one bit, so track n of stereo tracks gets bits 2n and 2n + 1. The
    // second track has 4 and 8, and the third 16 and 32.
    EXPECT_EQ(masks_of(two, 0), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(masks_of(two, 1), (std::vector<uint64_t>{4, 8}));

    const QString three_path = movie("three_stereo.mov", "25", "-c:v prores_ks", stereo_tracks(3));
    MediaInfoObj three(nullptr, three_path, nullptr);
    ASSERT_EQ(three.get_audio_track_count(), 3u);
    EXPECT_EQ(masks_of(three, 0), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(masks_of(three, 1), (std::vector<uint64_t>{4, 8}));
    EXPECT_EQ(masks_of(three, 2), (std::vector<uint64_t>{16, 32}));
    // Tracks of the same format share one line that starts with their count.
    EXPECT_EQ(three.get_info_lines(true), QStringList{"3 tracks : 2 channels ; 48000 Hz ; PCM S16bits LE"});
}

TEST(MediaInfoObjTest, MonoWavChannelFromItsName)
{
    REQUIRE_TOOLS("sox");
    struct Case {
        const char* name;
        uint64_t mask;
    };
    // The suffix is the text between the last underscore and the last dot, compared without regard
    // to case, and it must match as a whole. So "take.v2_L.wav" gives L and mask 1, while
    // "voice_L2.wav" and "voice_l.final.wav" give "L2" and "l.final", which match nothing and
    // leave the mask at 3, left and right together.
    const Case cases[] = {
        {"clip_L.wav", 1},     {"clip_r.wav", 2},       {"clip_C.wav", 4},     {"Voice_LFE.wav", 8},
        {"voice.wav", 3},      {"voice_ls.wav", 16},    {"voice_lss.wav", 16}, {"voice_Rs.wav", 32},
        {"voice_rss.wav", 32}, {"voice_Lrs.wav", 64},   {"voice_rrs.wav", 128}, {"voice_L2.wav", 3},
        {"take.v2_L.wav", 1},  {"voice_l.final.wav", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaInfoObj media(nullptr, mono_wav(c.name), nullptr);
        ASSERT_FALSE(media.has_error());
        EXPECT_TRUE(media.is_wav_audio());
        // Must run before the mask is read, as it is the step that applies the name.
        media.set_channel_mask_from_file_suffix();
        EXPECT_EQ(media.get_used_channel_mask(), c.mask);
    }
    // Only single-channel files take a mask from their name.
    MediaInfoObj stereo(nullptr, wav("stereo_L.wav", 2), nullptr);
    const uint64_t before = stereo.get_used_channel_mask();
    stereo.set_channel_mask_from_file_suffix();
    EXPECT_EQ(stereo.get_used_channel_mask(), before);
    const QStringList lines = stereo.get_info_lines(false);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "No video");
    EXPECT_EQ(lines[1], "1 track : 2 channels ; 48000 Hz ; PCM S16bits LE");
}

// The start frame counts real frames, so dropped labels are subtracted: 00:01:00;02 is 60 * 30 + 2
// - 2 = 1800, and 00:10:00;00 is 18000 - 18 = 17982. One hour at 25 fps is 90000.
TEST(MediaInfoObjTest, TimecodesOfMovies)
{
    REQUIRE_TOOLS("ffmpeg");
    struct Case {
        const char* name;
        const char* rate;
        const char* timecode;
        uint32_t start;
        bool drop;
    };
    const Case cases[] = {
        {"tc_df_1m.mov", "30000/1001", "00:01:00;02", 1800, true},
        {"tc_df_10m.mov", "30000/1001", "00:10:00;00", 17982, true},
        {"tc_25.mov", "25", "01:00:00:00", 90000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = movie(c.name, c.rate, std::string("-c:v prores_ks -timecode '") + c.timecode + "'", "", 0.2);
        MediaInfoObj media(nullptr, path, nullptr);
        ASSERT_FALSE(media.has_error());
        EXPECT_EQ(media.get_start_frame_number(), c.start);
        EXPECT_EQ(media.is_drop_frame_timecode(), c.drop);
        // The table uses a semicolon only before the frames, while the info line uses it between
        // all fields of a drop-frame timecode, so the colons are replaced for the comparison.
        QString expected = QString::fromLatin1(c.timecode);
        if (c.drop)
            expected.replace(':', ';');
        // value() returns an empty string if the line is absent, so a missing timecode fails the
        // comparison instead of reading past the list.
        EXPECT_EQ(media.get_info_lines(false).value(2), "Timecode : " + expected);
    }
}

TEST(MediaInfoObjTest, UserMappingSurvivesReloadAndCopy)
{
    REQUIRE_TOOLS("ffmpeg");
    MediaInfoObj media(nullptr, movie("two_stereo.mov", "25", "-c:v prores_ks", stereo_tracks(2)), nullptr);
    ASSERT_EQ(media.get_audio_track_count(), 2u);
    ParseAudioTrack parsed;
    // itr is the zero-based track index, ch the channel within that track and map its output mask.
    // This sends the first channel of the second track to 32 and switches that track off.
    parsed.itr = 1;
    parsed.enable = false;
    ParseAudioChannel channel;
    channel.ch = 0;
    channel.map = 32;
    parsed.add_channel(channel);
    // A bad channel must not spoil the rest of the mapping: channel 0 of the same track still
    // takes its 32.
    channel.ch = 7; // no such channel: skipped
    channel.map = 64;
    parsed.add_channel(channel);
    media.apply_audio_track_mapping(parsed);
    parsed.itr = 2; // no such track: nothing
    media.apply_audio_track_mapping(parsed);
    // The arguments are track, channel and mask. A stereo track has channels 0 and 1, so the call
    // with channel 2 is refused and returns false.
    EXPECT_TRUE(media.set_channel_mask(0, 1, 16));
    EXPECT_FALSE(media.set_channel_mask(0, 2, 16));

    media.reload();
    ASSERT_FALSE(media.has_error());
    const MediaInfoObj copy(nullptr, media);
    // The reloaded object and its copy must agree. Starting from {1, 2} and {4, 8}, the edits
    // leave {1, 16} and {32, 8}: channels that were not mapped keep the masks from the probe.
    for (const MediaInfoObj* m : {static_cast<const MediaInfoObj*>(&media), &copy}) {
        EXPECT_EQ(masks_of(*m, 0), (std::vector<uint64_t>{1, 16}));
        EXPECT_EQ(masks_of(*m, 1), (std::vector<uint64_t>{32, 8}));
        EXPECT_TRUE(m->info->audio_tracks[0].selected);
        EXPECT_FALSE(m->info->audio_tracks[1].selected);
        // A disabled track does not feed the layout.
        EXPECT_FALSE(m->has_audio_for_layout(AudioChannelLayout_5_1) &&
                     !m->has_audio_for_layout(AudioChannelLayout_Mono));
    }
    // The bits of the disabled second track are included too, since this mask gathers the channels
    // whether or not their track is selected.
    EXPECT_EQ(copy.get_used_channel_mask(), 1u | 16u | 32u | 8u);

    QString text;
    QXmlStreamWriter writer(&text);
    media.write_audio_tracks_xml(writer);
    // The enable attribute is written only for a track that is switched off; its channel masks are
    // still stored, so the mapping is not lost.
    EXPECT_EQ(text, "<audio_track itr=\"0\"><audio_ch ch=\"0\" map=\"1\"/><audio_ch ch=\"1\" map=\"16\"/></audio_track>"
                    "<audio_track itr=\"1\" enable=\"false\"><audio_ch ch=\"0\" map=\"32\"/>"
                    "<audio_ch ch=\"1\" map=\"8\"/></audio_track>");
}

// A reload probes again only when the file or the probe options changed
// since the last probe; otherwise it keeps the record it has. A value the
// probe would overwrite (the frame count) tells which happened.
TEST(MediaInfoObjTest, ReloadProbesAgainOnlyWhatChanged)
{
    REQUIRE_TOOLS("ffmpeg");
    const QString one_second = movie("reload_1s.mov", "25", "-c:v prores_ks");
    const QString two_seconds = movie("reload_2s.mov", "25", "-c:v prores_ks", "", 2.0);
    const QString path = folder().filePath("reload_target.mov");
    // QFile::copy does not overwrite, so a file left from an earlier run would make the copy fail.
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(one_second, path));
    MediaInfoObj media(nullptr, path, nullptr);
    ASSERT_FALSE(media.has_error()) << media.get_error().toStdString();
    ASSERT_EQ(media.get_frame_count(), 25u);
    // Differs from the 25 and 50 frames that the probes here can find, so seeing it means that the
    // record was kept.
    constexpr uint32_t kMark = 12345;

    media.info->frame_count = kMark;
    media.reload();
    EXPECT_FALSE(media.has_error());
    EXPECT_EQ(media.get_frame_count(), kMark) << "an unchanged file is not probed again";

    media.probe_options.force_ffmpeg = 1;
    media.reload();
    EXPECT_EQ(media.get_frame_count(), 25u) << "other probe options probe again";
    // Marks the record again to show that the changed options have become the new basis: a second
    // reload with the same options must not probe.
    media.info->frame_count = kMark;
    media.reload();
    EXPECT_EQ(media.get_frame_count(), kMark);

    // The same bytes with a new modification time.
    QFile touched(path);
    // ReadWrite leaves the contents in place, and setFileTime needs an open file. The time is
    // moved an hour back, so an older date has to trigger a probe just as a newer one would.
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    touched.close();
    media.reload();
    EXPECT_EQ(media.get_frame_count(), 25u) << "a touched file is probed again";

    // Another file under the same name.
    media.info->frame_count = kMark;
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(two_seconds, path));
    media.reload();
    EXPECT_FALSE(media.has_error());
    EXPECT_EQ(media.get_frame_count(), 50u) << "a replaced file is probed again";

    // A copy keeps what its record was probed from.
    media.info->frame_count = kMark;
    // If the copy did not take over the basis of the last probe, its reload would probe the file
    // and return 50 instead of the mark.
    MediaInfoObj copy(nullptr, media);
    copy.reload();
    EXPECT_EQ(copy.get_frame_count(), kMark);
    QFile::remove(path);
}

TEST(MediaInfoObjTest, ProbeOptionsFollowThePreferences)
{
    REQUIRE_TOOLS("ffmpeg");
    QTemporaryDir config;
    // A null array means that the variable was not set, as opposed to set but empty; the end of
    // the test relies on this difference.
    const QByteArray old_config = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    {
        // The settings are created after the variable points to the temporary folder, and the
        // inner block destroys them before it is restored. Use EXPECT and not ASSERT in this
        // block: a failed ASSERT returns from the test at once and would leave the changed
        // variable to the tests that follow.
        GlobalSettings prefs;
        prefs.force_ff_decoding = true;
        prefs.vfr_limit_max_fps = true;
        prefs.max_vfr_to_cfr_fps_num = 30000;
        prefs.max_vfr_to_cfr_fps_den = 1001;
        MediaInfoObj media(nullptr, prores_pcm(), &prefs);
        EXPECT_FALSE(media.has_error());
        EXPECT_EQ(media.probe_options.force_ffmpeg, 1);
        EXPECT_EQ(media.probe_options.mov_reader_flags, kProbeFlagLimitVfr);
        EXPECT_EQ(media.probe_options.frame_rate_cap_num, 30000u);
        EXPECT_EQ(media.probe_options.frame_rate_cap_den, 1001u);

        // Turning the limit off keeps the rate and the FFmpeg choice.
        prefs.vfr_limit_max_fps = false;
        // Clears the limiting flag but leaves the cap values in place, so a cap of 30000/1001 has
        // no flag set beside it afterwards.
        media.set_vfr_limit_from_prefs(prefs);
        EXPECT_EQ(media.probe_options.mov_reader_flags, 0u);
        EXPECT_EQ(media.probe_options.frame_rate_cap_num, 30000u);
        EXPECT_EQ(media.probe_options.force_ffmpeg, 1);
        // The copy takes its options from the other object and not from the preferences, which are
        // not passed to it.
        const MediaInfoObj copy(nullptr, media);
        EXPECT_EQ(copy.probe_options.frame_rate_cap_den, 1001u);
        EXPECT_EQ(copy.probe_options.force_ffmpeg, 1);
    }
    if (old_config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old_config);
}
