/*
 * The tests turn a Setting into XML and back and compare the two, then feed the reader documents
 * written by hand to pin how it treats bad values, older keys and broken structure. Data mostly
 * flows through the small helpers: to_xml writes, from_xml reads, round_trip joins them and
 * written_value looks up one stored text. Tests about refused values also check the messages, so a
 * LogCapture has to exist before the call that logs. The last tests cover preset names and real
 * files in a folder, where each step builds on the files left by the steps before it.
 */
#include "settings/setting.h"
#include "settings/setting_xml.h"

#include "every_field_setting.h"
#include "settings_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using settingstest::LogCapture;
using settingstest::printed;

namespace {

// The caller must supply the root element, because write_xml adds only the setting element to
// whatever is open. The result has the same shape that from_xml accepts.
QString to_xml(const Setting& s)
{
    QString text;
    QXmlStreamWriter writer(&text);
    // Indentation puts whitespace text between the elements, so each round trip also shows that
    // the reader skips such text.
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("root"));
    s.write_xml(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return text;
}

// The error text is copied out on success too, replacing whatever the caller's string held before.
// Callers that only need the verdict leave the pointer null.
bool from_xml(Setting& s, const QString& xml, QString* error = nullptr)
{
    QXmlStreamReader reader(xml);
    QString e;
    const bool ok = s.read_preset_xml(reader, e);
    if (error)
        *error = e;
    return ok;
}

// A failed read is reported with EXPECT, since gtest's ASSERT macros can't be used in a function
// that returns a value. The caller therefore still gets a set and goes on to compare it.
std::unique_ptr<Setting> round_trip(const Setting& s)
{
    auto back = std::make_unique<Setting>();
    EXPECT_TRUE(from_xml(*back, to_xml(s)));
    return back;
}

// A document of one `setting` element holding the given params.
QString params_doc(const std::vector<std::pair<QString, QString>>& params, const QString& extra = QString())
{
    // Keys and values go in without XML escaping, so callers must pass text free of quotes,
    // ampersands and angle brackets. The two-argument arg() fills both places in one pass, so a
    // value that contains %1 would not be expanded again.
    QString text = QStringLiteral("<root><setting>");
    for (const auto& [k, v] : params)
        text += QStringLiteral("<params k=\"%1\" v=\"%2\"/>").arg(k, v);
    return text + extra + QStringLiteral("</setting></root>");
}

// The value of the `params` element of `key` in a written document.
QString written_value(const Setting& s, const QString& key)
{
    // The set is written anew on each call, so a change made to it between two calls shows up, and
    // so do the messages that writing causes. The first matching key wins. The "<absent>" result
    // keeps a key that was not written apart from one stored with empty text.
    QXmlStreamReader reader(to_xml(s));
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("params")
            && reader.attributes().value(QStringLiteral("k")) == key)
            return reader.attributes().value(QStringLiteral("v")).toString();
    }
    return QStringLiteral("<absent>");
}

// One row of the enumeration table. The key only labels a failure, the setter stores a number into
// the field, and count is an exclusive limit: a count of 6 tests 0 to 5.
struct EnumField {
    const char* key;
    std::function<void(Setting&, uint32_t)> set;
    uint32_t count;
};

} // namespace

// Limits taken from the _Count constants grow by themselves when a value is added to an
// enumeration. The plain numbers, 6 for vid_transform_mode and 2 for folder_mode, have to be
// raised by hand.
TEST(SettingXml, EveryEnumerationValueRoundTrips)
{
    const std::vector<EnumField> fields = {
        {"vid_alpha_mode", [](Setting& s, uint32_t v) { s.vid_alpha_mode = v; }, VideoSetting_CodecAlphaMode_Count},
        {"vid_codec_hap", [](Setting& s, uint32_t v) { s.vid_codec_hap = v; }, HAPCodec_Count},
        {"vid_hap_quality", [](Setting& s, uint32_t v) { s.vid_hap_quality = v; }, VideoSetting_HapQuality_Count},
        {"vid_fps_mode", [](Setting& s, uint32_t v) { s.vid_fps_mode = v; }, VideoSetting_FpsMode_Count},
        {"vid_fps_custom", [](Setting& s, uint32_t v) { s.vid_fps_custom = v; }, VideoSetting_FpsCustom_Count},
        {"vid_alpha_conversion", [](Setting& s, uint32_t v) { s.vid_alpha_conversion = v; },
            VideoSetting_AlphaConversion_Count},
        {"vid_transform_mode", [](Setting& s, uint32_t v) { s.vid_transform_mode = v; }, 6},
        {"vid_scale_mode", [](Setting& s, uint32_t v) { s.vid_scale_mode = int32_t(v); }, ScaleMode_Count},
        {"vid_scale_quality", [](Setting& s, uint32_t v) { s.vid_scale_quality = v; },
            VideoSetting_ScaleQuality_Count},
        {"metadata_tc_mode", [](Setting& s, uint32_t v) { s.metadata_tc_mode = v; }, MetadataSetting_TcMode_Count},
        {"aud_frequency", [](Setting& s, uint32_t v) { s.aud_frequency = v; }, AudioSetting_Frequency_Count},
        {"aud_quantif", [](Setting& s, uint32_t v) { s.aud_quantif = v; }, AudioSetting_Quantif_Count},
        {"aud_gain_mode", [](Setting& s, uint32_t v) { s.aud_gain_mode = v; }, AudioSetting_GainMode_Count},
        {"aud_multi_mono_suffix", [](Setting& s, uint32_t v) { s.aud_multi_mono_suffix = v; },
            AudioSetting_MultiMonoSuffix_Count},
        {"folder_mode", [](Setting& s, uint32_t v) { s.naming_video_hap->folder_mode = v; }, 2},
        {"keep_folder_hierarchy_mode",
            [](Setting& s, uint32_t v) { s.naming_audio_wav->keep_folder_hierarchy_mode = v; },
            Orvex_KeepFolderHierarchyMode_Count},
        {"space_char_process", [](Setting& s, uint32_t v) { s.naming_video_hap->space_char_process = v; },
            Orvex_SpaceCharProcess_Count},
    };
    for (const EnumField& field : fields) {
        for (uint32_t v = 0; v < field.count; ++v) {
            SCOPED_TRACE(std::string(field.key) + " = " + std::to_string(v));
            // A new set for each value leaves the other fields at their defaults, so a failed
            // comparison points to the field named in the trace.
            Setting s;
            s.name = QStringLiteral("P");
            field.set(s, v);
            const auto back = round_trip(s);
            EXPECT_TRUE(s.is_equal(*back));
        }
    }
}

// Many fields are set at once, so that a value stored under the wrong key or read into the wrong
// field shows up as a difference. Text, numbers at their limits, flags and both naming rules are
// all covered.
TEST(SettingXml, EveryValueOfAFullSetRoundTrips)
{
    Setting s;
    // The angle brackets, ampersand and quotes must be escaped in the attribute and come back
    // unchanged.
    s.name = QStringLiteral("Full <&> \"set\"");
    s.vid_enable_video = false;
    s.vid_enable_smart_render = false;
    s.vid_enable_snappy = false;
    // 64 is the highest chunk count the reader accepts; 65 is refused in BadStoredValues.
    s.vid_chunks = 64;
    s.vid_chunks_eval_str = QStringLiteral("8*8");
    s.vid_crop_to_multiple_4 = true;
    s.vid_crop_scale_to_screen_res = true;
    s.vid_auto_crop_top = false;
    s.vid_auto_crop_left = false;
    s.vid_auto_crop_right = false;
    s.vid_auto_crop_bottom = false;
    s.vid_enable_scale_link_ratio = false;
    s.vid_scale_width = 3840;
    s.vid_scale_height = 7;
    // This lies above 2147483647, the largest signed 32-bit number, so it only survives if the
    // reader parses the width as unsigned.
    s.vid_scale_screen_width = 4000000000u;
    s.vid_scale_screen_height = 1;
    s.vid_scale_conform_mult_4 = true;
    s.metadata_tc_force_drop_frame = false;
    s.metadata_start_tc_force = QStringLiteral("01:02:03:04");
    s.metadata_write_crop_box_metadata = false;
    s.aud_enable_audio = false;
    // Floats are stored with six significant digits. This value has exactly six, so "-12.3457"
    // reads back as the same float; a value with more digits could come back different and fail
    // is_equal.
    s.aud_set_gain_val = -12.3457f;
    s.aud_set_gain_val_eval_str = QStringLiteral("-12.3457");
    s.aud_true_peak_val = -0.5f;
    s.aud_target_loudness_val = -16.25f;
    s.aud_embed_in_hap = false;
    s.aud_write_wav_file = true;
    s.aud_write_multi_mono_file = true;
    s.aud_ignore_silent_track = true;
    s.nam_use_video_hap_for_wav = false;
    s.naming_video_hap->custom_folder = QStringLiteral("/out/hap");
    s.naming_video_hap->naming_mask = QStringLiteral("[src_name]_[crop_name]");
    s.naming_video_hap->enabled_txt_replace = true;
    s.naming_video_hap->force_upper_case = true;
    s.naming_video_hap->nb_src_folders_to_keep_ignore = 3;
    // Constructing the rule with its naming object does not put it in the list. It has to be
    // appended as well, which is why the sizes checked below are 1 and not 2.
    auto* rule = new SettingNamingSrcNameTxtReplace(s.naming_video_hap);
    rule->find = QStringLiteral("_v01");
    rule->match_case = false;
    s.naming_video_hap->txt_replace.append(rule);
    s.naming_audio_wav->keep_versioning_at_end = true;
    auto* wav_rule = new SettingNamingSrcNameTxtReplace(s.naming_audio_wav);
    // A find text made of one space checks that whitespace in an attribute is neither trimmed nor
    // dropped.
    wav_rule->find = QStringLiteral(" ");
    wav_rule->replace = QStringLiteral("-");
    s.naming_audio_wav->txt_replace.append(wav_rule);

    const auto back = round_trip(s);
    // This holds although the expression texts of s are filled and those of the copy are empty, so
    // is_equal does not compare them. They need the separate checks at the end.
    EXPECT_TRUE(s.is_equal(*back));
    // ASSERT stops the test here if a list came back empty, before the index further down would go
    // out of range.
    ASSERT_EQ(back->naming_video_hap->txt_replace.size(), 1);
    ASSERT_EQ(back->naming_audio_wav->txt_replace.size(), 1);
    EXPECT_EQ(back->naming_audio_wav->txt_replace[0]->replace, QStringLiteral("-"));
    // Expression texts of the set itself are not stored.
    EXPECT_TRUE(back->vid_chunks_eval_str.isEmpty());
    EXPECT_TRUE(back->aud_set_gain_val_eval_str.isEmpty());
}

// With is_multi_crop left off, a single item still has to keep its mode, numbers, transform,
// colour and expression text.
TEST(SettingXml, EveryCropModeRoundTripsWithOneItemOutsideMulticrop)
{
    const int32_t modes[] = {OrvexCropMode_OriginAndSize, OrvexCropMode_EdgesCrop, OrvexCropMode_ScreenRatio};
    for (const int32_t mode : modes) {
        SCOPED_TRACE(mode);
        Setting s;
        CropItem* item = settingstest::add_crop_item(s, mode, 0, 10, 20, 640, 360, QStringLiteral("Zone"));
        item->transform = 4;
        // The text works out to 640, one of the numbers passed above. Unlike vid_chunks_eval_str,
        // the expression text of a crop item is stored, which the last check of this loop
        // confirms.
        item->crop_3_eval_str = QStringLiteral("1280/2");
        item->color = {1, 2, 3, 255};
        s.vid_transform_mode = 2;
        const auto back = round_trip(s);
        EXPECT_TRUE(s.is_equal(*back));
        ASSERT_EQ(back->crop_items.size(), 1);
        EXPECT_EQ(back->crop_items[0]->crop_3_eval_str, QStringLiteral("1280/2"));
    }
    // Auto crop is tested with no crop item at all, so the flag has to survive without one.
    Setting autocrop;
    autocrop.is_auto_crop = true;
    EXPECT_TRUE(autocrop.is_equal(*round_trip(autocrop)));
}

// The same three items are written twice and only is_multi_crop changes in between. While it is
// off, B and C stay in the set but are left out of the XML.
TEST(SettingXml, SingleCropWritesOnlyItsFirstItemAndMulticropEveryItem)
{
    Setting s;
    settingstest::add_crop_item(s, OrvexCropMode_OriginAndSize, 0, 0, 0, 100, 100, QStringLiteral("A"));
    settingstest::add_crop_item(s, OrvexCropMode_EdgesCrop, 0, 1, 2, 3, 4, QStringLiteral("B"));
    settingstest::add_crop_item(s, OrvexCropMode_OriginAndSize, 0, 8, 8, 64, 64, QStringLiteral("C"));
    const auto single = round_trip(s);
    // The sets are not compared with is_equal here, because the source holds three items and the
    // copy one. Name "A" shows that the item kept is the first.
    ASSERT_EQ(single->crop_items.size(), 1);
    EXPECT_EQ(single->crop_items[0]->name, QStringLiteral("A"));

    s.is_multi_crop = true;
    const auto multi = round_trip(s);
    EXPECT_TRUE(s.is_equal(*multi));
    ASSERT_EQ(multi->crop_items.size(), 3);
    EXPECT_EQ(multi->crop_items[2]->name, QStringLiteral("C"));
}

// The document is flattened into one list, with the key standing in for a params element and the
// tag name for the others. Order and number of entries can then be checked on plain strings.
TEST(SettingXml, WriterLayout)
{
    Setting s;
    s.name = QStringLiteral("Layout");
    settingstest::add_crop_item(s, OrvexCropMode_EdgesCrop, 0, 0, 0, 0, 0, QStringLiteral("A"));
    const QString xml = to_xml(s);
    QStringList order;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        if (reader.name() == QLatin1String("params")) {
            // Exactly two attributes are allowed, k before v. The ASSERT also guards the two index
            // accesses that follow.
            ASSERT_EQ(a.size(), 2);
            EXPECT_EQ(a[0].name(), QLatin1String("k"));
            EXPECT_EQ(a[1].name(), QLatin1String("v"));
            order.append(a[0].value().toString());
        } else {
            order.append(reader.name().toString());
        }
    }
    // The naming rules are elements of their own, not params, and the params for
    // nam_use_video_hap_for_wav sits between them.
    const QStringList expected_tail = {QStringLiteral("aud_multi_mono_suffix"), QStringLiteral("naming_video_hap"),
        QStringLiteral("nam_use_video_hap_for_wav"), QStringLiteral("naming_audio_wav")};
    ASSERT_GE(order.size(), 6);
    EXPECT_EQ(order.mid(0, 4), (QStringList{QStringLiteral("root"), QStringLiteral("setting"),
                                   QStringLiteral("name"), QStringLiteral("vid_enable_video")}));
    EXPECT_EQ(order.mid(order.size() - 4), expected_tail);
    // The crop item belongs right after is_auto_crop. If that key were missing, indexOf would give
    // -1 and value(0) would return "root", so the check fails cleanly; value() also returns an
    // empty string past the end instead of crashing.
    const qsizetype auto_crop = order.indexOf(QStringLiteral("is_auto_crop"));
    EXPECT_EQ(order.value(auto_crop + 1), QStringLiteral("CropItem"));
    EXPECT_EQ(order.value(auto_crop + 2), QStringLiteral("vid_crop_to_multiple_4"));
    EXPECT_EQ(order.count(QStringLiteral("params")), 0);
    // The sum is 50: root and setting, 45 params, one CropItem and two naming elements. Storing a
    // further value means raising the 45.
    EXPECT_EQ(order.size(), 2 + 45 + 1 + 2);

    // Floats in six significant digits, booleans as YES and NO.
    EXPECT_EQ(written_value(s, QStringLiteral("aud_target_loudness_val")), QStringLiteral("-23"));
    // One third has no exact float form, so it shows the rounding to six digits, while the default
    // loudness above is written as "-23" without decimals.
    s.aud_set_gain_val = 1.0f / 3.0f;
    EXPECT_EQ(written_value(s, QStringLiteral("aud_set_gain_val")), QStringLiteral("0.333333"));
    EXPECT_EQ(written_value(s, QStringLiteral("vid_enable_video")), QStringLiteral("YES"));
    EXPECT_EQ(written_value(s, QStringLiteral("aud_write_wav_file")), QStringLiteral("NO"));
    EXPECT_EQ(written_value(s, QStringLiteral("vid_chunks_eval_str")), QStringLiteral("<absent>"));
}

// For these two fields the number in the file differs from the number in memory, so neither side
// may be changed alone without breaking stored presets.
TEST(SettingXml, StoredCodesOfRemappedValues)
{
    Setting s;
    // VideoSetting_FpsCustom_48 is 5 in memory but is stored as 15, as the reader case "15" giving
    // 5 in BadStoredValues also shows. A stored 5 means VideoSetting_FpsCustom_59_94 instead.
    s.vid_fps_custom = VideoSetting_FpsCustom_48;
    EXPECT_EQ(written_value(s, QStringLiteral("vid_fps_custom")), QStringLiteral("15"));
    EXPECT_EQ(round_trip(s)->vid_fps_custom, uint32_t(VideoSetting_FpsCustom_48));
    s.vid_fps_custom = VideoSetting_FpsCustom_59_94;
    EXPECT_EQ(written_value(s, QStringLiteral("vid_fps_custom")), QStringLiteral("5"));

    s.vid_alpha_conversion = VideoSetting_AlphaConversion_SameAsSource;
    EXPECT_EQ(written_value(s, QStringLiteral("vid_alpha_conversion")), QStringLiteral("1"));
    // Straight is 2 in memory and 3 in the file; the reader case "3" giving 2 is the same step
    // backwards.
    s.vid_alpha_conversion = VideoSetting_AlphaConversion_Straight;
    EXPECT_EQ(written_value(s, QStringLiteral("vid_alpha_conversion")), QStringLiteral("3"));
    s.vid_alpha_conversion = 9; // not a value: written as the first
    EXPECT_EQ(written_value(s, QStringLiteral("vid_alpha_conversion")), QStringLiteral("1"));
}

// A number outside an enumeration does not stop the writer: it stores a 0 in its place and reports
// the number it found.
TEST(SettingXml, UnknownValuesAreWrittenAsZeroWithTheirMessage)
{
    struct Case {
        std::function<void(Setting&)> set;
        const char* key;
        const char* written;
        const char* log;   // debug log, or ""
        const char* print; // standard output, or ""
    };
    // Message texts are compared as they are emitted, spelling included, so rewording one means
    // changing it here too. A vid_scale_mode of -1 is reported as 4294967295, since the signed
    // value is shown as unsigned: 2 to the power 32, minus 1.
    const std::vector<Case> cases = {
        {[](Setting& s) { s.vid_alpha_mode = 3; }, "vid_alpha_mode", "0", "Unknown alpha mode : 3", ""},
        {[](Setting& s) { s.vid_codec_hap = 7; }, "vid_codec_hap", "0", "Unknown codec hap : 7", ""},
        {[](Setting& s) { s.vid_fps_custom = 9; }, "vid_fps_custom", "0", "Unknown fps custom : 9", ""},
        {[](Setting& s) { s.vid_transform_mode = 6; }, "vid_transform_mode", "0", "",
            "Unknown rotate flip mode, default to no transform\n"},
        {[](Setting& s) { s.vid_scale_mode = -1; }, "vid_scale_mode", "0", "", "Unknown scale mode : 4294967295"},
        {[](Setting& s) { s.vid_scale_quality = 3; }, "vid_scale_quality", "0", "", "Unknown scale quality : 3"},
        {[](Setting& s) { s.metadata_tc_mode = 4; }, "metadata_tc_mode", "0", "", "Unknown TC Mode : 4\n"},
        {[](Setting& s) { s.aud_quantif = 3; }, "aud_quantif", "0", "Unknown auqd quantif : 3", ""},
        {[](Setting& s) { s.aud_gain_mode = 4; }, "aud_gain_mode", "0", "", "Unknown Audio gain Mode : 4\n"},
        {[](Setting& s) { s.vid_chunks = 0; }, "vid_chunks", "0", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Setting s;
        c.set(s);
        // The capture has to be in place before written_value runs the writer. Creating it inside
        // the loop keeps one case's message from satisfying the next case.
        LogCapture log;
        const QString value = written_value(s, QLatin1String(c.key));
        EXPECT_EQ(value, QLatin1String(c.written));
        // Printed or logged, each message is a line of the log sink.
        for (const char* message : {c.print, c.log}) {
            // An empty text means that nothing is looked up for it; this test does not then
            // require the log to be empty, as BadStoredValues does. Trimming drops the trailing
            // newline that some messages carry.
            if (*message) {
                EXPECT_TRUE(log.contains(QString::fromUtf8(message).trimmed())) << log.joined().toStdString();
            }
        }
    }
}

// Each case feeds one stored text to the reader and ends in one of three ways: the value is taken,
// the current value is kept, or the field falls to zero. For vid_alpha_conversion starting at 1,
// "3" gives 2, "two" keeps 1 and "0" gives 0.
TEST(SettingXml, BadStoredValues)
{
    struct Case {
        const char* key;
        const char* text;
        std::function<QString(const Setting&)> get;
        const char* expected; // value after reading, as text
        const char* log;      // debug line expected, or ""
        const char* print;    // standard output expected
    };
    // Builds a getter from a pointer to a member. The pointer is captured by value, so the
    // returned function stays valid after this call ends. The number becomes text so that
    // integers, floats and strings share one expected column.
    auto u = [](uint32_t Setting::*m) { return [m](const Setting& s) { return QString::number(s.*m); }; };
    auto f = [](float Setting::*m) { return [m](const Setting& s) { return QString::number(double(s.*m)); }; };
    // This field is signed, so a pointer to it does not match the unsigned member type that u
    // takes.
    auto scale_mode = [](const Setting& s) { return QString::number(s.vid_scale_mode); };
    auto tc = [](const Setting& s) { return s.metadata_start_tc_force; };
    // Defaults differ from zero where a refusal must keep the value.
    const std::vector<Case> cases = {
        {"vid_alpha_mode", "x", u(&Setting::vid_alpha_mode), "0", "Invalid Alpha mode value : x", ""},
        {"vid_alpha_mode", "3", u(&Setting::vid_alpha_mode), "0", "Invalid alpha mode value : 3", ""},
        {"vid_codec_hap", "7", u(&Setting::vid_codec_hap), "0", "Invalid codec hap mode value : 7", ""},
        {"vid_codec_hap", "-1", u(&Setting::vid_codec_hap), "0", "Invalid codec hap : -1", ""},
        {"vid_hap_quality", "3", u(&Setting::vid_hap_quality), "1", "Invalid codec hap quality value : 3", ""},
        {"vid_chunks", "0", u(&Setting::vid_chunks), "8", "Invalid video chunks : 0", ""},
        {"vid_chunks", "65", u(&Setting::vid_chunks), "8", "Invalid video chunks : 65", ""},
        {"vid_chunks", "64", u(&Setting::vid_chunks), "64", "", ""},
        {"vid_chunks", "1", u(&Setting::vid_chunks), "1", "", ""},
        {"vid_chunks", "", u(&Setting::vid_chunks), "8", "Invalid video chunks : ", ""},
        {"vid_fps_mode", "2", u(&Setting::vid_fps_mode), "0", "Invalid fps mode value : 2", ""},
        {"vid_fps_custom", "15", u(&Setting::vid_fps_custom), "5", "", ""},
        {"vid_fps_custom", "16", u(&Setting::vid_fps_custom), "6", "", ""},
        {"vid_fps_custom", "7", u(&Setting::vid_fps_custom), "2", "Invalid fps custom value : 7", ""},
        {"vid_fps_custom", "fast", u(&Setting::vid_fps_custom), "2", "Invalid fps custom : fast", ""},
        {"vid_alpha_conversion", "0", u(&Setting::vid_alpha_conversion), "0", "",
            "Unknown VideoSetting_AlphaConversion val : 0"},
        {"vid_alpha_conversion", "3", u(&Setting::vid_alpha_conversion), "2", "", ""},
        {"vid_alpha_conversion", "two", u(&Setting::vid_alpha_conversion), "1",
            "Fail to read vid_alpha_conversion two", ""},
        {"vid_transform_mode", "6", u(&Setting::vid_transform_mode), "0", "",
            "Invalid Transform Rotate Flip : 6, default to no transform\n"},
        {"vid_transform_mode", "5", u(&Setting::vid_transform_mode), "5", "", ""},
        {"vid_transform_mode", "x", u(&Setting::vid_transform_mode), "0", "", ""},
        {"vid_scale_mode", "8", scale_mode, "2", "Invalid scale mode : 8", "Unknown Scale Mode : 8\n"},
        {"vid_scale_mode", "7", scale_mode, "7", "", ""},
        {"vid_scale_mode", "half", scale_mode, "2", "Invalid scale mode : half", ""},
        {"vid_scale_width", "0", u(&Setting::vid_scale_width), "1920", "Invalid scale width : 0", ""},
        {"vid_scale_screen_height", "4294967296", u(&Setting::vid_scale_screen_height), "720",
            "Invalid scale screen height : 4294967296", ""},
        {"vid_scale_quality", "3", u(&Setting::vid_scale_quality), "1", "Invalid scale quality : 3",
            "Unknown Scale quality : 3\n"},
        {"metadata_tc_mode", "4", u(&Setting::metadata_tc_mode), "2", "", "Unknown TC Mode : 4\n"},
        {"metadata_tc_mode", "?", u(&Setting::metadata_tc_mode), "2", "Invalid timecode mode : ?", ""},
        {"metadata_start_tc_force", "01;00;00;02", tc, "01;00;00;02", "", ""},
        {"metadata_start_tc_force", "10:2a:00:00", tc, "00:00:00:00", "Invalid timecode start : 10:2a:00:00", ""},
        {"metadata_start_tc_force", "", tc, "00:00:00:00", "Invalid timecode start : ", ""},
        {"aud_frequency", "2", u(&Setting::aud_frequency), "1", "Invalid aud frequency value : 2", ""},
        {"aud_quantif", "3", u(&Setting::aud_quantif), "0", "Invalid aud quantif value : 3", ""},
        {"aud_gain_mode", "4", u(&Setting::aud_gain_mode), "0", "", "Unknown Audio Gain Mode : 4\n"},
        {"aud_gain_mode", "loud", u(&Setting::aud_gain_mode), "0", "", ""},
        {"audio_gain_mode", "2", u(&Setting::aud_gain_mode), "2", "", ""},
        {"audio_gain_mode", "9", u(&Setting::aud_gain_mode), "0", "", "Unknown Audio Gain Mode : 9\n"},
        {"aud_multi_mono_suffix", "2", u(&Setting::aud_multi_mono_suffix), "0",
            "Invalid aud multi mono suffix value : 2", ""},
        {"aud_set_gain_val", "-6.5", f(&Setting::aud_set_gain_val), "-6.5", "", ""},
        {"aud_true_peak_val", "1e3", f(&Setting::aud_true_peak_val), "1000", "", ""},
        {"aud_target_loudness_val", "loud", f(&Setting::aud_target_loudness_val), "-23", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = '" + c.text + "'");
        // The set starts from its defaults apart from the fields assigned below. An expected 8 for
        // vid_chunks, 1920 for vid_scale_width or 720 for vid_scale_screen_height is therefore the
        // untouched default. The height given, 4294967296, is one more than 32 unsigned bits can
        // hold.
        Setting s;
        s.aud_gain_mode = 1; // so that the zero fallbacks show
        s.vid_alpha_conversion = 1;
        s.vid_transform_mode = 3;
        s.vid_scale_mode = 2;
        s.vid_scale_quality = 1;
        // With 2 as the starting value, both the unknown number 4 and the text "?" must leave the
        // mode as it was; a fall to zero would show.
        s.metadata_tc_mode = 2;
        LogCapture log;
        // Reading still succeeds when a value is refused: one bad entry costs only that entry, not
        // the whole preset.
        EXPECT_TRUE(from_xml(s, params_doc({{QLatin1String(c.key), QLatin1String(c.text)}})));
        EXPECT_EQ(c.get(s), QLatin1String(c.expected));
        // Printed or logged, each message is a line of the log sink.
        for (const char* message : {c.print, c.log}) {
            if (*message) {
                EXPECT_TRUE(log.contains(QString::fromUtf8(message).trimmed())) << log.joined().toStdString();
            }
        }
        // Cases that expect no message require silence, including a vid_transform_mode of "x",
        // which falls to zero without a word.
        if (!*c.print && !*c.log) {
            EXPECT_TRUE(log.messages().isEmpty()) << log.joined().toStdString();
        }
    }
}

// Text that parses to infinity or to no number must not reach the gain fields, whether spelled out
// or caused by overflow.
TEST(SettingXml, NonFiniteGainsCountAsNotANumber)
{
    // 1e39 fits in a double but exceeds the largest float, about 3.4e38, so it becomes infinite
    // only when narrowed. A check made on the double alone would let it through.
    const char* texts[] = {"nan", "NaN", "inf", "-inf", "infinity", "1e39", "-1e39"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Setting s;
        // Starting from 4 shows that a bad gain is set to 0 and not simply left as it was.
        s.aud_set_gain_val = 4.0f;
        ASSERT_TRUE(from_xml(s, params_doc({{QStringLiteral("aud_set_gain_val"), QLatin1String(text)},
                                    {QStringLiteral("aud_true_peak_val"), QLatin1String(text)},
                                    {QStringLiteral("aud_target_loudness_val"), QLatin1String(text)},
                                    {QStringLiteral("aud_global_gain"), QLatin1String(text)}})));
        EXPECT_EQ(s.aud_set_gain_val, 0.0f);
        EXPECT_EQ(s.aud_true_peak_val, -2.0f);
        EXPECT_EQ(s.aud_target_loudness_val, -23.0f);
        // A finite aud_global_gain other than zero would switch the mode to SetGain, as OlderKeys
        // shows. None means the bad text was not taken as a gain.
        EXPECT_EQ(s.aud_gain_mode, uint32_t(AudioSetting_GainMode_None));
    }
}

// Keys that the writer no longer produces must still be understood, and each is translated into
// the fields used now.
TEST(SettingXml, OlderKeys)
{
    {
        Setting s;
        // One key sets two fields: a gain other than zero selects the SetGain mode and supplies
        // its value.
        ASSERT_TRUE(from_xml(s, params_doc({{QStringLiteral("aud_global_gain"), QStringLiteral("-3.5")}})));
        EXPECT_EQ(s.aud_gain_mode, uint32_t(AudioSetting_GainMode_SetGain));
        EXPECT_EQ(s.aud_set_gain_val, -3.5f);
    }
    {
        Setting s;
        s.aud_gain_mode = AudioSetting_GainMode_Loudness;
        s.aud_set_gain_val = 2.0f;
        // A gain of zero only switches the mode to None. The 2.0 already in aud_set_gain_val
        // stays, so the value is not overwritten with 0.
        ASSERT_TRUE(from_xml(s, params_doc({{QStringLiteral("aud_global_gain"), QStringLiteral("0")}})));
        EXPECT_EQ(s.aud_gain_mode, uint32_t(AudioSetting_GainMode_None));
        EXPECT_EQ(s.aud_set_gain_val, 2.0f);
    }
    {
        Setting s;
        s.is_auto_crop = true;
        // The separate edge keys collect into a single crop item in edges mode, left going to
        // crop_1 and bottom to crop_4, and the auto crop flag is cleared. The expression text for
        // the chunks is read here although the writer leaves it out.
        ASSERT_TRUE(from_xml(s, params_doc({{QStringLiteral("vid_crop_left"), QStringLiteral("16")},
                                    {QStringLiteral("vid_crop_bottom"), QStringLiteral("8")},
                                    {QStringLiteral("vid_chunks_eval_str"), QStringLiteral("4+4")}})));
        ASSERT_EQ(s.crop_items.size(), 1);
        EXPECT_EQ(s.crop_items[0]->mode, OrvexCropMode_EdgesCrop);
        EXPECT_EQ(s.crop_items[0]->crop_1, 16u);
        EXPECT_EQ(s.crop_items[0]->crop_4, 8u);
        EXPECT_FALSE(s.is_multi_crop);
        EXPECT_FALSE(s.is_auto_crop);
        EXPECT_EQ(s.vid_chunks_eval_str, QStringLiteral("4+4"));
    }
    {
        Setting s;
        LogCapture log;
        // A negative edge is refused before an item is created, so no empty crop item is left
        // behind.
        ASSERT_TRUE(from_xml(s, params_doc({{QStringLiteral("vid_crop_top"), QStringLiteral("-2")}})));
        EXPECT_TRUE(s.crop_items.isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("Invalid crop top : -2")));
    }
}

// Each block uses its own set, so the structural rules are tested independently of one another.
TEST(SettingXml, ReaderStructure)
{
    // A later duplicate wins; a params element without v is refused; unknown
    // keys pass silently.
    {
        Setting s;
        LogCapture log;
        ASSERT_TRUE(from_xml(s,
            QStringLiteral("<root><setting><params k=\"vid_chunks\" v=\"3\"/><params k=\"vid_chunks\" v=\"5\"/>"
                           "<params k=\"vid_codec_hap\"/><params k=\"no_such_key\" v=\"1\"/></setting></root>")));
        EXPECT_EQ(s.vid_chunks, 5u);
        EXPECT_EQ(s.vid_codec_hap, 0u);
        // Comparing the whole list, and not just looking for the line, also proves that the
        // duplicate and the unknown key caused no message.
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Missing params keys")});
    }
    // Text replacements go to the naming rule around them; outside both they are dropped.
    {
        Setting s;
        LogCapture log;
        // The stray "b" sits between the two naming elements, so the reader has to forget the
        // video rule at its closing tag. Otherwise "b" would join "a" and the size below would be
        // 2.
        ASSERT_TRUE(from_xml(s, QStringLiteral("<root><setting>"
                                               "<naming_video_hap naming_mask=\"V\"><naming_txt_replace find=\"a\"/>"
                                               "</naming_video_hap><naming_txt_replace find=\"b\"/>"
                                               "<naming_audio_wav naming_mask=\"W\"><naming_txt_replace find=\"c\"/>"
                                               "</naming_audio_wav></setting></root>")));
        EXPECT_EQ(s.naming_video_hap->naming_mask, QStringLiteral("V"));
        EXPECT_EQ(s.naming_audio_wav->naming_mask, QStringLiteral("W"));
        ASSERT_EQ(s.naming_video_hap->txt_replace.size(), 1);
        EXPECT_EQ(s.naming_video_hap->txt_replace[0]->find, QStringLiteral("a"));
        ASSERT_EQ(s.naming_audio_wav->txt_replace.size(), 1);
        EXPECT_EQ(s.naming_audio_wav->txt_replace[0]->find, QStringLiteral("c"));
        EXPECT_TRUE(log.contains(QStringLiteral("Node txt replace invalide")));
    }
    // Crop items of a bad size are dropped with their attributes in the log;
    // items add to those the set already has.
    {
        Setting s;
        settingstest::add_crop_item(s, OrvexCropMode_EdgesCrop, 0, 0, 0, 0, 0, QStringLiteral("Kept"));
        LogCapture log;
        // Apart from their names, the two items differ only in crop_3: 3 is refused and 4 is
        // accepted. With "Kept" already in the set, the total is 2 and "Good" lands at index 1.
        ASSERT_TRUE(from_xml(s, QStringLiteral("<root><setting>"
                                               "<CropItem r=\"1\" g=\"2\" b=\"3\" name=\"Bad\" mode=\"1\" crop_1=\"0\""
                                               " crop_2=\"0\" crop_3=\"3\" crop_4=\"100\"/>"
                                               "<CropItem r=\"1\" g=\"2\" b=\"3\" name=\"Good\" mode=\"1\" crop_1=\"0\""
                                               " crop_2=\"0\" crop_3=\"4\" crop_4=\"100\"/></setting></root>")));
        ASSERT_EQ(s.crop_items.size(), 2);
        EXPECT_EQ(s.crop_items[1]->name, QStringLiteral("Good"));
        EXPECT_TRUE(log.contains(QStringLiteral("Invalid crop item : r=\"1\" g=\"2\" b=\"3\" name=\"Bad\"")))
            << log.joined().toStdString();
    }
    // An XML error stops the reader; what came before stays.
    {
        Setting s;
        QString error;
        // The document breaks off inside a tag. Values are applied as they are read and not rolled
        // back, so vid_chunks is already 9 when the read fails. A caller that wants all or nothing
        // should read into a fresh set.
        EXPECT_FALSE(from_xml(s, QStringLiteral("<root><setting><params k=\"vid_chunks\" v=\"9\"/><params"), &error));
        EXPECT_EQ(s.vid_chunks, 9u);
        EXPECT_FALSE(error.isEmpty());
    }
    // A presets export file is not one preset.
    {
        Setting s;
        QString error;
        // The second setting element makes the read fail, but the first has been applied by then
        // and is not overwritten, so the name is "A" and not "B".
        EXPECT_FALSE(from_xml(s,
            QStringLiteral("<root><setting><params k=\"name\" v=\"A\"/></setting>"
                           "<setting><params k=\"name\" v=\"B\"/></setting></root>"),
            &error));
        EXPECT_EQ(s.name, QStringLiteral("A"));
        EXPECT_FALSE(error.isEmpty());
    }
}

// read_xml has to work inside a larger document and leave the rest of it to its caller.
TEST(SettingXml, ReadXmlStopsAtTheEndOfItsElement)
{
    const QString xml = QStringLiteral("<queue><task><setting><params k=\"vid_chunks\" v=\"2\"/>"
                                       "<naming_video_hap naming_mask=\"M\"/></setting>"
                                       "<params k=\"vid_chunks\" v=\"7\"/></task></queue>");
    QXmlStreamReader reader(xml);
    // Moves the reader onto the opening setting tag, which is where read_xml expects to start.
    while (!reader.atEnd() && !(reader.readNext() == QXmlStreamReader::StartElement
                                  && reader.name() == QLatin1String("setting"))) {
    }
    Setting s;
    ASSERT_TRUE(s.read_xml(reader));
    // The reader is left on the closing setting tag. The end of the nested naming_video_hap must
    // not be mistaken for it, and the params after it, with the value 7, must stay unread, so
    // vid_chunks is 2.
    EXPECT_TRUE(reader.isEndElement());
    EXPECT_EQ(reader.name(), QLatin1String("setting"));
    EXPECT_EQ(s.vid_chunks, 2u);
    EXPECT_EQ(s.naming_video_hap->naming_mask, QStringLiteral("M"));
}

// The rule for names is tested directly and through get_preset_filepath, which has to return an
// empty path for exactly the names that are refused.
TEST(SettingXml, PresetNames)
{
    const std::string long_ascii(200, 'a');
    const std::string too_long(201, 'a');
    // The limit is 200 bytes of UTF-8, not 200 characters. A hundred two-byte letters reach it
    // exactly, and one more "a" makes 201 bytes and is refused.
    std::string long_utf8;
    for (int i = 0; i < 100; ++i)
        long_utf8 += "\xC3\xA9"; // 200 bytes
    struct Case {
        QString name;
        bool valid;
    };
    // Dots are refused at the start but allowed inside and at the end. Both kinds of slash and a
    // null character are refused wherever they stand.
    const std::vector<Case> cases = {
        {QStringLiteral("HAP Q 4K"), true},
        {QStringLiteral("a.b"), true},
        {QStringLiteral("x.."), true},
        {QString::fromStdString(long_ascii), true},
        {QString::fromStdString(long_utf8), true},
        {QString::fromStdString(long_utf8) + QLatin1Char('a'), false},
        {QString::fromStdString(too_long), false},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral(".hidden"), false},
        {QStringLiteral("../vantorel_prefs"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), false},
    };
    const QString folder = QStringLiteral("/presets");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(is_valid_preset_name(c.name), c.valid);
        Setting s;
        s.name = c.name;
        EXPECT_EQ(s.get_preset_filepath(folder),
            c.valid ? QStringLiteral("/presets/") + c.name + QStringLiteral(".xml") : QString());
    }
    Setting s;
    s.name = QStringLiteral("P");
    // An empty folder gives an empty path, not "/P.xml" at the root of the disk.
    EXPECT_EQ(s.get_preset_filepath(QString()), QString());
    // The folder is normalised before the name is added: the double slash collapses, "b/.."
    // cancels out and the last slash goes, leaving "/a/c".
    EXPECT_EQ(s.get_preset_filepath(QStringLiteral("/a//b/../c/")), QStringLiteral("/a/c/P.xml"));
}

TEST(SettingXml, PresetFiles)
{
    // The count of files further down relies on this folder having started out empty.
    const QString folder = settingstest::fresh_dir("preset_files");
    Setting s;
    s.name = QStringLiteral("Fast Q");
    s.vid_codec_hap = HAPCodec_HAPQ;
    QString error;
    ASSERT_TRUE(s.save_preset_file(folder, &error)) << error.toStdString();
    EXPECT_TRUE(s.preset_file_exists(folder));
    const QString path = folder + QStringLiteral("/Fast Q.xml");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The file is opened without text translation, so these bytes are compared exactly: the
        // declaration, a line feed and an indentation of four spaces.
        EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n    <setting>")) << text.data();
    }
    Setting loaded;
    ASSERT_TRUE(loaded.load_preset_file(path));
    EXPECT_TRUE(s.is_equal(loaded));

    // The name inside the file wins over the file name.
    ASSERT_TRUE(QFile::copy(path, folder + QStringLiteral("/Renamed.xml")));
    Setting renamed;
    ASSERT_TRUE(renamed.load_preset_file(folder + QStringLiteral("/Renamed.xml")));
    EXPECT_EQ(renamed.name, QStringLiteral("Fast Q"));

    // Without a name params the file's base name stays.
    {
        // The inner block closes the file, which flushes it to disk before load_preset_file opens
        // it.
        QFile file(folder + QStringLiteral("/Bare.v2.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<root><setting><params k=\"vid_chunks\" v=\"4\"/></setting></root>");
    }
    Setting bare;
    ASSERT_TRUE(bare.load_preset_file(folder + QStringLiteral("/Bare.v2.xml")));
    // Only the last suffix is removed, so the dot inside "Bare.v2" stays part of the name.
    EXPECT_EQ(bare.name, QStringLiteral("Bare.v2"));

    // A presets export file and a broken file do not load as one preset.
    {
        QFile file(folder + QStringLiteral("/Export.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<root><setting><params k=\"name\" v=\"A\"/></setting>"
                   "<setting><params k=\"name\" v=\"B\"/></setting></root>");
    }
    {
        Setting e;
        LogCapture log;
        EXPECT_FALSE(e.load_preset_file(folder + QStringLiteral("/Export.xml")));
        EXPECT_TRUE(log.contains(QStringLiteral("Error reading xml : ")));
    }
    {
        Setting missing;
        LogCapture log;
        EXPECT_FALSE(missing.load_preset_file(folder + QStringLiteral("/none.xml")));
        EXPECT_TRUE(log.contains(QStringLiteral("Can't open file")));
    }

    // Unnamed sets write nothing; names that leave the folder give no path.
    Setting unnamed;
    EXPECT_FALSE(unnamed.save_preset_file(folder, &error));
    EXPECT_FALSE(error.isEmpty());
    Setting escaping;
    escaping.name = QStringLiteral("../escaped");
    {
        // The refused name gives an empty path, and saving turns that into a fixed message that is
        // both returned and logged. The check after this block looks in the parent folder to
        // confirm that nothing was written there.
        LogCapture log;
        EXPECT_FALSE(escaping.save_preset_file(folder, &error));
        EXPECT_EQ(error, QStringLiteral("Can't save preset file (invalid path)"));
        EXPECT_TRUE(log.contains(error));
    }
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/../escaped.xml")));
    // The four files are Fast Q, Renamed, Bare.v2 and Export. Neither failed save may add one, and
    // a step that leaves another file here has to raise the number.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);

    // A folder that cannot take the file: false with the path and the reason.
    EXPECT_FALSE(s.save_preset_file(folder + QStringLiteral("/no/such/folder"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no/such/folder/Fast Q.xml"))) << error.toStdString();

    // Deleting.
    EXPECT_TRUE(s.delete_preset_file(folder));
    EXPECT_FALSE(s.preset_file_exists(folder));
    {
        LogCapture log;
        // Deleting a second time fails because the file is already gone, and two messages are
        // logged for it.
        EXPECT_FALSE(s.delete_preset_file(folder));
        EXPECT_TRUE(log.contains(QStringLiteral("Fail to delete file : ")));
        EXPECT_TRUE(log.contains(QStringLiteral("Fail to delete preset file")));
    }
    {
        LogCapture log;
        EXPECT_FALSE(escaping.delete_preset_file(folder));
        EXPECT_TRUE(log.contains(QStringLiteral("Empty filepath")));
    }
    // A set without a name has nothing to delete, which counts as success, whereas saving the same
    // set returned false.
    EXPECT_TRUE(unnamed.delete_preset_file(folder));
}
