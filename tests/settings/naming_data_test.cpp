/*
 * Checks how expand_naming_mask turns the clip facts and clean-up settings held in a NamingData
 * into an output file name. The source name first goes through the space rule, the replacement
 * rules and upper-casing, and the cleaned name and the other values then fill the mask's tokens.
 * Further tests cover the steps around this: taking settings over from a SettingNaming, deep
 * copies, splitting off a version suffix and naming codecs. The tests share no data, and where a
 * log message is checked, the LogCapture is created before the call that logs it.
 */
#include "settings/naming_data.h"

#include "settings/crop_item.h"
#include "settings/naming_txt_replace.h"
#include "settings/setting_naming.h"
#include "settings_test_util.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using settingstest::LogCapture;

namespace {

// The rule is created as a child of `data`, so Qt deletes it together with `data` and a test must
// not free it.
void add_rule(NamingData& data, const char* find, const char* replace, bool match_case = true)
{
    auto* rule = new SettingNamingSrcNameTxtReplace(&data);
    rule->find = find;
    rule->replace = replace;
    rule->match_case = match_case;
    data.txt_replace.append(rule);
}

} // namespace

TEST(NamingData, Defaults)
{
    // The constructor stamps rq_date with the current time, so the exact value can't be known
    // here; it is held between one reading taken before and one taken after.
    const QDateTime before = QDateTime::currentDateTime();
    NamingData data;
    EXPECT_GE(data.rq_date, before);
    EXPECT_LE(data.rq_date, QDateTime::currentDateTime());
    ASSERT_NE(data.crop_item, nullptr);
    EXPECT_EQ(data.crop_item->parent(), &data);
    EXPECT_EQ(data.crop_item->name, "Untitled");
    EXPECT_EQ(data.codec, 0u);
    EXPECT_FALSE(data.is_multi_crop);
}

// `what` names the case in failure output. A null `setup` leaves the common values of the loop as
// they are.
struct ExpandCase {
    const char* what;
    const char* source;
    const char* mask;
    std::function<void(NamingData&)> setup;
    const char* result;
};

// Tokens are replaced one after another in the same string, so inserted text is searched for later
// tokens too: source "clip[codec]" with mask "[src_name]" first becomes "clip[codec]" and then
// "clipHAP". Unknown tokens stay as written, and an empty mask yields the cleaned source name.
TEST(NamingData, Expansion)
{
    // With keep_versioning_at_end the suffix is taken off the source name and put after the whole
    // expanded mask: "Clip_v03" splits into "Clip" and "_v03", the mask gives "Clip_HAP", and the
    // result is "Clip_HAP_v03". Digits alone are all suffix, so "0042" leaves an empty stem and
    // gives "_HAP0042", without the "NoName" that stands in for an empty source name.
    const std::vector<ExpandCase> cases = {
        {"empty mask", "clip", "", nullptr, "clip"},
        {"date stamp", "clip", "[YYYY]-[MM]-[DD]_[hh][mm]", nullptr, "2024-03-05_0907"},
        {"lower-case year is no token", "clip", "[yyyy]_[MM]_[mm]", nullptr, "[yyyy]_03_07"},
        {"every number", "clip", "[width]x[height]_[chunks]_[ch_count]", nullptr, "1920x1080_8_2"},
        {"default video mask", "clip", "[src_name]_[codec]", nullptr, "clip_HAP"},
        {"alpha-only from luma", "clip", "[codec]", [](NamingData& d) { d.codec = 4; }, "HAPAlphaOnly"},
        {"alpha-only from alpha", "clip", "[codec]", [](NamingData& d) { d.codec = 5; }, "HAPAlphaOnly"},
        {"HAP R", "clip", "[codec]", [](NamingData& d) { d.codec = 6; }, "HAPR"},
        {"unknown codec", "clip", "[codec]", [](NamingData& d) { d.codec = 9; }, "Unknown"},
        {"spaces to underscores and upper case", "my clip", "",
            [](NamingData& d) {
                d.space_char_process = 2;
                d.force_upper_case = true;
            },
            "MY_CLIP"},
        {"spaces removed", "my clip", "", [](NamingData& d) { d.space_char_process = 1; }, "myclip"},
        {"replacements in order after the space rule", "my clip v2", "",
            [](NamingData& d) {
                // The space rule must run first for the "_" rule to find anything: "my clip v2"
                // becomes "my_clip_v2", then "my-clip-v2", then "my-shot-v2".
                d.space_char_process = 2;
                add_rule(d, "_", "-");
                add_rule(d, "CLIP", "shot", false);
            },
            "my-shot-v2"},
        {"no source name", "", "[src_name]_[codec]", nullptr, "NoName_HAP"},
        {"replacement empties the name", "abc", "", [](NamingData& d) { add_rule(d, "abc", ""); }, "NoName"},
        {"keep versioning at end", "Clip_v03", "[src_name]_[codec]", [](NamingData& d) { d.keep_versioning_at_end = true; },
            "Clip_HAP_v03"},
        {"versioning of a name that does not split", "clip12", "[src_name]_[codec]",
            [](NamingData& d) { d.keep_versioning_at_end = true; }, "clip12_HAP"},
        {"versioning of digits only", "0042", "[src_name]_[codec]", [](NamingData& d) { d.keep_versioning_at_end = true; },
            "_HAP0042"},
        {"crop tokens outside multi-crop", "clip", "[src_name][crop_name]_[crop_x]_[crop_y][crop_index]", nullptr,
            "clip_0_0"},
        {"crop tokens of a multi-crop output", "clip", "[src_name]_[crop_name]_[crop_x]_[crop_y]_[crop_index]",
            [](NamingData& d) {
                // crop_index counts from 0 but is printed from 1, so 2 gives "3". Outside
                // multi-crop the crop name and index expand to nothing while the coordinates still
                // print as 0; a mask that ends up empty this way gives "Untitled".
                d.is_multi_crop = true;
                d.crop_index = 2;
                d.crop_item->name = "Left";
                d.crop_item->crop_1 = 100;
                d.crop_item->crop_2 = 50;
            },
            "clip_Left_100_50_3"},
        {"a lone crop name outside multi-crop", "clip", "[crop_name]", nullptr, "Untitled"},
        {"a value holding a later token", "clip[codec]", "[src_name]", nullptr, "clipHAP"},
        {"an unknown token stays", "clip", "[src_name]_[fps]", nullptr, "clip_[fps]"},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.what);
        NamingData data;
        data.basename_src = c.source;
        // Month 03 and minute 07 differ, so a mix-up of [MM] and [mm] would show in the result.
        data.rq_date = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 41));
        data.width = 1920;
        data.height = 1080;
        data.chunks = 8;
        data.ch_count = 2;
        // Calling an empty std::function throws, hence the check. The setup runs after the common
        // values, so what it sets wins.
        if (c.setup)
            c.setup(data);
        EXPECT_EQ(expand_naming_mask(data, c.mask), c.result);
    }
}

TEST(NamingData, UnknownCodecIsLogged)
{
    NamingData data;
    // Codec names end at 6, so 12 takes the fallback: the expansion still returns a name and
    // reports the problem in the log only.
    data.codec = 12;
    LogCapture log;
    EXPECT_EQ(expand_naming_mask(data, "[codec]"), "Unknown");
    EXPECT_TRUE(log.contains("Unknown hap codec"));
}

// Crop names and replacement texts can bring in path separators. Each slash in the result becomes
// an underscore, so "/../.." turns into the plain name "_.._..", while a result that is just "."
// or ".." is replaced by "Untitled".
TEST(NamingData, ExpandedNamesStayInsideTheOutputFolder)
{
    struct Case {
        const char* what;
        const char* source;
        const char* crop_name;
        const char* mask;
        const char* replace_with; // replaces "x" in the source name when set
        const char* result;
    };
    const std::vector<Case> cases = {
        {"crop named ../x", "clip", "../x", "[src_name]_[crop_name]", nullptr, "clip_.._x"},
        {"crop named a/b", "clip", "a/b", "[src_name]_[crop_name]", nullptr, "clip_a_b"},
        {"crop name alone ..", "clip", "..", "[crop_name]", nullptr, "Untitled"},
        {"crop name alone .", "clip", ".", "[crop_name]", nullptr, "Untitled"},
        {"crop name of slashes", "clip", "/../..", "[crop_name]", nullptr, "_.._.."},
        {"replacement text with a slash", "a x b", "C", "[src_name]", "/../", "a _.._ b"},
        {"replacement to dot-dot", "x", "C", "[src_name]", "..", "Untitled"},
    };
    const QString folder = "/Out/Show";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NamingData data;
        data.basename_src = c.source;
        data.is_multi_crop = true;
        data.crop_item->name = c.crop_name;
        if (c.replace_with)
            add_rule(data, "x", c.replace_with);
        const QString name = expand_naming_mask(data, c.mask);
        EXPECT_EQ(name, QString::fromUtf8(c.result));
        EXPECT_FALSE(name.contains('/'));
        // cleanPath resolves "..", so a name that climbed out would change the folder: "../x" left
        // as it is would give "/Out/x.mov", whose folder is "/Out".
        const QString path = QDir::cleanPath(folder + "/" + name + ".mov");
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << path.toStdString();
    }

    // A NUL character can't be part of a file name either and is replaced in the same way as a
    // slash. QChar is needed because a C string literal would end at the NUL.
    NamingData nul;
    nul.basename_src = QString("a") + QChar(u'\0') + QString("b");
    EXPECT_EQ(expand_naming_mask(nul, ""), "a_b");
}

TEST(NamingData, CleanUpValuesFromTheNamingRule)
{
    SettingNaming rule;
    rule.force_upper_case = true;
    rule.space_char_process = 2;
    rule.keep_versioning_at_end = true;
    SettingNamingSrcNameTxtReplace r;
    r.find = "a";
    rule.set_txt_replace_items({&r});

    NamingData data;
    data.space_char_process = 1;
    add_rule(data, "z", "");
    // Despite its name, this switch covers upper case and the space rule as well as the
    // replacement list: when it is off, `data` keeps its own three values. keep_versioning_at_end
    // is taken over regardless.
    rule.enabled_txt_replace = false;
    data.set_from_setting_naming(rule);
    EXPECT_FALSE(data.force_upper_case);
    EXPECT_EQ(data.space_char_process, 1u);
    ASSERT_EQ(data.txt_replace.size(), 1);
    EXPECT_EQ(data.txt_replace.first()->find, "z");
    EXPECT_TRUE(data.keep_versioning_at_end);

    rule.enabled_txt_replace = true;
    rule.keep_versioning_at_end = false;
    data.set_from_setting_naming(rule);
    EXPECT_TRUE(data.force_upper_case);
    EXPECT_EQ(data.space_char_process, 2u);
    // The list is replaced, not extended: the earlier "z" rule is gone. The remaining entry is a
    // copy, so `data` doesn't share rule objects with the setting.
    ASSERT_EQ(data.txt_replace.size(), 1);
    EXPECT_EQ(data.txt_replace.first()->find, "a");
    EXPECT_NE(data.txt_replace.first(), rule.txt_replace.first());
    EXPECT_FALSE(data.keep_versioning_at_end);
}

TEST(NamingData, CopyIsDeep)
{
    NamingData source;
    source.folder_src = "/Shows";
    source.basename_src = "clip";
    source.width = 10;
    source.height = 20;
    source.codec = 3;
    source.chunks = 4;
    source.ch_count = 6;
    source.crop_index = 1;
    source.is_multi_crop = true;
    source.space_char_process = 2;
    source.force_upper_case = true;
    source.keep_versioning_at_end = true;
    source.crop_item->name = "Right";
    add_rule(source, "c", "k");

    NamingData copy(nullptr, source);
    EXPECT_NE(copy.crop_item, source.crop_item);
    EXPECT_EQ(copy.crop_item->parent(), &copy);
    EXPECT_NE(copy.txt_replace.first(), source.txt_replace.first());
    EXPECT_EQ(copy.rq_date, source.rq_date);
    const QString mask = "[src_name]_[width]x[height]_[codec]_[chunks]_[ch_count]_[crop_name]_[crop_index]";
    EXPECT_EQ(expand_naming_mask(copy, mask), expand_naming_mask(source, mask));
    // The fixed text is needed because two equal but wrong expansions would pass the line above.
    // It also shows the order of the clean-up: the case-sensitive "c" to "k" rule still matches
    // "clip", giving "klip", and only then comes "KLIP". The crop name "Right" is not upper-cased.
    EXPECT_EQ(expand_naming_mask(copy, mask), "KLIP_10x20_HAPQA_4_6_Right_2");
}

// Stem and suffix joined always give the text back in these cases. A suffix needs a separator
// before its digits or its "v", and a space counts only before a "v". The tail must also parse as
// a number: 1234567890 fits in 32 bits, 99999999999 does not and is left in the stem. A leading
// plus or space is accepted by the parse, a trailing space is not.
TEST(NamingData, VersionSuffix)
{
    struct Case {
        const char* text;
        const char* stem;
        const char* suffix;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"clip_v012", "clip", "_v012"},
        {"clip-12", "clip", "-12"},
        {"clip_V3", "clip", "_V3"},
        {"clip v12", "clip", " v12"},
        {"clip 12", "clip 12", ""},
        {"clipv12", "clipv12", ""},
        {"clip12", "clip12", ""},
        {"clip", "clip", ""},
        {"0042", "", "0042"},
        {"_12", "", "_12"},
        {"_v12", "", "_v12"},
        {"v12", "v12", ""},
        {"a_b_v2", "a_b", "_v2"},
        {"clip_12 ", "clip_12 ", ""},
        {"clip+12", "clip+12", ""},
        {"clip_+12", "clip", "_+12"},
        {"clip_ 12", "clip", "_ 12"},
        {"clip_99999999999", "clip_99999999999", ""},
        {"clip_1234567890", "clip", "_1234567890"},
    };
    for (const Case& c : cases) {
        const VersionSplit split = split_version_suffix(c.text);
        EXPECT_EQ(split.stem, c.stem) << "'" << c.text << "'";
        EXPECT_EQ(split.suffix, c.suffix) << "'" << c.text << "'";
    }
}

// Once the tail includes the minus it reads as a negative number, and the search ends there: the
// underscore stays in the stem, whereas "clip_+12" gives it to the suffix.
TEST(NamingData, NegativeTailStopsTheSearch)
{
    LogCapture log;
    const VersionSplit split = split_version_suffix("clip_-12");
    EXPECT_TRUE(log.contains("Negative str"));
    EXPECT_EQ(split.stem, "clip_");
    EXPECT_EQ(split.suffix, "-12");
}

// These are the full names, which tell 4 and 5 apart; the [codec] token shortens both to
// "HAPAlphaOnly". The text for an unknown value also differs from the token's "Unknown".
TEST(NamingData, CodecNames)
{
    const char* const names[] = {"HAP", "HAPA", "HAPQ", "HAPQA", "HAPAlphaOnlyFromLuma", "HAPAlphaOnlyFromAlpha",
        "HAPR"};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(hap_codec_name(i), names[i]);
    EXPECT_EQ(hap_codec_name(7), "Unknown HAPCodec mode");
}
