/*
 * Runs each factory method of Setting through a table that pairs it with its preset name and the
 * values it is meant to write. One test applies a factory to a fresh Setting, the other to one
 * changed beforehand; both build the expected set by hand from the same start, the name and the
 * row, and compare the two with is_equal(). A value that a factory writes beyond its row shows
 * wherever it departs from that start.
 */
#include "settings/setting.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct FactoryRow {
    void (Setting::*factory)();
    const char* name;
    std::function<void(Setting&)> row; // the values of the row, set by hand
};

const FactoryRow kRows[] = {
    {&Setting::set_factory_hap_fast, "HAP(A) Fast", [](Setting& s) { s.vid_hap_quality = 0; }},
    {&Setting::set_factory_hap_normal, "HAP(A) Normal", [](Setting& s) { s.vid_hap_quality = 1; }},
    {&Setting::set_factory_hap_slow, "HAP(A) Slow", [](Setting& s) { s.vid_hap_quality = 2; }},
    {&Setting::set_factory_hapq_fast, "HAPQ(A) Fast",
     [](Setting& s) {
         s.vid_codec_hap = 2;
         s.vid_hap_quality = 0;
     }},
    {&Setting::set_factory_hapq_normal, "HAPQ(A) Normal",
     [](Setting& s) {
         s.vid_codec_hap = 2;
         s.vid_hap_quality = 1;
     }},
    {&Setting::set_factory_hapq_slow, "HAPQ(A) Slow",
     [](Setting& s) {
         s.vid_codec_hap = 2;
         s.vid_hap_quality = 2;
     }},
    {&Setting::set_factory_hap_alpha_only_from_luma, "HAP Alpha Only From Luma",
     [](Setting& s) {
         s.vid_codec_hap = 4;
         s.vid_hap_quality = 1;
     }},
    {&Setting::set_factory_hap_alpha_only_from_alpha, "HAP Alpha Only From Alpha",
     [](Setting& s) {
         s.vid_codec_hap = 5;
         s.vid_hap_quality = 1;
     }},
    {&Setting::set_factory_hapr_fast, "HAPR Fast",
     [](Setting& s) {
         s.vid_codec_hap = 6;
         s.vid_hap_quality = 0;
     }},
    {&Setting::set_factory_wav_16b_48khz, "Wav 16b 48Khz",
     [](Setting& s) {
         s.vid_enable_video = false;
         s.aud_enable_audio = true;
         s.aud_embed_in_hap = false;
         s.aud_write_wav_file = true;
         s.nam_use_video_hap_for_wav = false;
     }},
};

// A set far from the factory defaults, but with the row's values left alone
// where they are not part of every row.
void change_many_values(Setting& s)
{
    // vid_codec_hap is not changed here: the first three rows name only vid_hap_quality, so a
    // changed codec would have to survive those factories. Audio is turned off so that the Wav row
    // passes only if its factory turns it on again.
    s.vid_chunks = 3;
    s.vid_alpha_mode = 2;
    s.vid_scale_width = 640;
    s.aud_quantif = 2;
    s.aud_enable_audio = false;
    s.metadata_tc_mode = 3;
    s.naming_video_hap->naming_mask = QStringLiteral("[src_name]_x");
}

} // namespace

TEST(FactoryPresets, EachDiffersFromAFreshSetExactlyInItsRow)
{
    for (const FactoryRow& r : kRows) {
        Setting preset;
        (preset.*r.factory)();
        // Compared on its own, so that a wrong name shows up with both strings, whatever
        // is_equal() covers.
        EXPECT_EQ(preset.name, QString::fromLatin1(r.name));

        Setting expected;
        expected.name = QString::fromLatin1(r.name);
        r.row(expected);
        EXPECT_TRUE(preset.is_equal(expected)) << r.name;
    }
}

TEST(FactoryPresets, OnAChangedSetOnlyTheRowChanges)
{
    for (const FactoryRow& r : kRows) {
        Setting preset;
        change_many_values(preset);
        (preset.*r.factory)();

        Setting expected;
        change_many_values(expected);
        expected.name = QString::fromLatin1(r.name);
        r.row(expected);
        EXPECT_TRUE(preset.is_equal(expected)) << r.name;
    }
}
