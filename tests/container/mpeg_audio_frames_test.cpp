#include "container/mpeg_audio_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The four bytes of a header: version bits (3: MPEG-1, 2: MPEG-2, 0: 2.5),
// layer bits (3: I, 2: II, 1: III), bit rate and sample rate indexes.
std::vector<uint8_t> header(int version, int layer, int rate, int sample, int padding = 0)
{
    return {0xFF, uint8_t(0xE0 | version << 3 | layer << 1 | 1), uint8_t(rate << 4 | sample << 2 | padding << 1),
        0xC0};
}

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
    MpegAudioKind kind;
    int length, samples;
};

TEST(MpegAudioFrames, ReadsTheKindAndLengthOfAHeader)
{
    const HeaderCase cases[] = {
        {"MPEG-1 layer II, 48 kHz, 384 kbit/s", header(3, 2, 14, 1), true, {1, 2, 48000}, 1152, 1152},
        {"MPEG-1 layer II, 44.1 kHz, 128 kbit/s, padded", header(3, 2, 8, 0, 1), true, {1, 2, 44100}, 418, 1152},
        {"MPEG-1 layer I, 48 kHz, 384 kbit/s", header(3, 3, 12, 1), true, {1, 1, 48000}, 384, 384},
        {"MPEG-1 layer III, 32 kHz, 320 kbit/s", header(3, 1, 14, 2), true, {1, 3, 32000}, 1440, 1152},
        {"MPEG-2 layer III, 24 kHz, 64 kbit/s", header(2, 1, 8, 1), true, {2, 3, 24000}, 192, 576},
        {"MPEG-2.5 layer III, 8 kHz, 8 kbit/s", header(0, 1, 1, 2), true, {25, 3, 8000}, 72, 576},
        {"free bit rate", header(3, 2, 0, 1), false, {}, 0, 0},
        {"bad bit rate", header(3, 2, 15, 1), false, {}, 0, 0},
        {"reserved sample rate", header(3, 2, 14, 3), false, {}, 0, 0},
        {"reserved version", header(1, 2, 14, 1), false, {}, 0, 0},
        {"reserved layer", header(3, 0, 14, 1), false, {}, 0, 0},
        {"no sync", {0xFF, 0x0D, 0xE4, 0xC0}, false, {}, 0, 0},
    };
    for (const HeaderCase& c : cases) {
        MpegAudioHeader h;
        ASSERT_EQ(mpeg_audio_header(c.bytes.data(), &h), c.valid) << c.name;
        if (!c.valid)
            continue;
        EXPECT_EQ(h.kind, c.kind) << c.name;
        EXPECT_EQ(h.bytes, c.length) << c.name;
        EXPECT_EQ(h.samples, c.samples) << c.name;
    }
    MpegAudioKind kind;
    ASSERT_TRUE(mpeg_audio_kind(2, 48000, &kind));
    EXPECT_EQ(kind, (MpegAudioKind{1, 2, 48000}));
    ASSERT_TRUE(mpeg_audio_kind(3, 22050, &kind));
    EXPECT_EQ(kind, (MpegAudioKind{2, 3, 22050}));
    ASSERT_TRUE(mpeg_audio_kind(3, 11025, &kind));
    EXPECT_EQ(kind, (MpegAudioKind{25, 3, 11025}));
    EXPECT_FALSE(mpeg_audio_kind(2, 96000, &kind));
    EXPECT_FALSE(mpeg_audio_kind(4, 48000, &kind));
}

// A frame of `length` bytes that begins with `head`, zeros after it.
void append_frame(std::vector<uint8_t>* bytes, const std::vector<uint8_t>& head, size_t length)
{
    bytes->insert(bytes->end(), head.begin(), head.end());
    bytes->resize(bytes->size() + length - head.size(), 0);
}

std::vector<size_t> offsets(const std::vector<MpegAudioFrame>& frames)
{
    std::vector<size_t> out;
    for (const MpegAudioFrame& f : frames)
        out.push_back(f.offset);
    return out;
}

const MpegAudioKind kMp2{1, 2, 48000};

// The tail of a cut frame holding what reads as a 44.1 kHz header, then
// three frames of the track's kind: the tail is passed over, the false
// header with it, and the frames come out where they begin.
TEST(MpegAudioFrames, SplitsByHeadersOfTheKindFollowedByAnotherAFrameOn)
{
    std::vector<uint8_t> bytes(288, 0x55);
    const std::vector<uint8_t> other = header(3, 2, 13, 0);
    std::copy(other.begin(), other.end(), bytes.begin() + 134);
    for (int i = 0; i < 3; ++i)
        append_frame(&bytes, header(3, 2, 14, 1), 1152);
    std::vector<MpegAudioFrame> frames;
    // The last frame waits for the header after it.
    size_t at = split_mpeg_audio(bytes.data(), bytes.size(), 0, kMp2, false, &frames);
    EXPECT_EQ(offsets(frames), (std::vector<size_t>{288, 1440}));
    EXPECT_EQ(at, 2592u);
    // Where no bytes follow, a frame ending at the end is whole.
    at = split_mpeg_audio(bytes.data(), bytes.size(), at, kMp2, true, &frames);
    EXPECT_EQ(offsets(frames), (std::vector<size_t>{288, 1440, 2592}));
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(frames[0].bytes, 1152);
    EXPECT_EQ(frames[0].samples, 1152);
}

TEST(MpegAudioFrames, PassesOverHeadersOfTheKindNotFollowedByAnother)
{
    // In a cut frame's tail, a header of the kind whose end falls inside
    // the first whole frame: a false one. And bytes of another rate only
    // give no frame, splitting going on near their end.
    std::vector<uint8_t> bytes(400, 0);
    const std::vector<uint8_t> inside = header(3, 2, 10, 1); // 576 bytes long
    std::copy(inside.begin(), inside.end(), bytes.begin() + 100);
    for (int i = 0; i < 3; ++i)
        append_frame(&bytes, header(3, 2, 14, 1), 1152);
    std::vector<MpegAudioFrame> frames;
    split_mpeg_audio(bytes.data(), bytes.size(), 0, kMp2, false, &frames);
    EXPECT_EQ(offsets(frames), (std::vector<size_t>{400, 1552}));

    std::vector<uint8_t> other;
    for (int i = 0; i < 4; ++i)
        append_frame(&other, header(3, 2, 14, 0), 1253);
    frames.clear();
    const size_t at = split_mpeg_audio(other.data(), other.size(), 0, kMp2, false, &frames);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(at, other.size() - 3);
}

} // namespace
