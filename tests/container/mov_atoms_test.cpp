/*
 * Checks the atoms that the MOV writers produce by building the expected bytes by hand and
 * comparing them with a payload or a serialised atom. The tests climb from single sample
 * descriptions, through the sample tables that hold them, to a whole movie tree and its user data.
 * Table-driven tests loop over local Case structs and name the current row with SCOPED_TRACE.
 * Rejected input is checked twice where the writer also prints: the exception text comes through
 * error_of, and the console text through gtest's stdout capture. A capture must start before the
 * writer is constructed, because constructors already print and throw.
 */
#include "container/mov_atom_tree.h"
#include "container/mov_metadata_atoms.h"
#include "container/mov_sample_description.h"
#include "container/mov_sample_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/container/mov_test_util.h"

using movtest::B;
using movtest::be32;
using movtest::Bytes;
using movtest::payload_of;
using movtest::serialise;

namespace {

// Turns the outcome of a call into a string, so that one EXPECT_EQ covers both a wrong message and
// a missing throw. Only std::runtime_error and its subclasses are caught; another exception type
// escapes to gtest and fails the test there.
template <class F>
std::string error_of(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

// Fixed fields of a HAP video description up to the colour table ID.
Bytes hap_video_fields(uint16_t w, uint16_t h, const char* name, uint16_t depth)
{
    // The compressor name is a Pascal string in a fixed 32-byte field: one length byte, then the
    // text, then zero padding. The name can therefore hold at most 31 characters, and the copy has
    // no check of its own. "Hap Alpha" gives a first byte of 9.
    Bytes name_field(32, 0);
    name_field[0] = static_cast<uint8_t>(std::strlen(name));
    std::memcpy(name_field.data() + 1, name, std::strlen(name));
    // These fields add up to 78 bytes: 24 up to the spatial quality, 18 up to the frame count, 32
    // of name, then depth and the colour table ID 0xFFFF, which means no table. Later size sums
    // use this 78.
    return B()
        .u32(0).u32(1).u16(1).u16(1).s("VDVX").u32(0).u32(1024)
        .u16(w).u16(h).u32(0x480000).u32(0x480000).u32(0).u16(1)
        .raw(name_field).u16(depth).u16(0xFFFF)
        .v;
}

} // namespace

// ---------------------------------------------------------------------------
// Sample descriptions

TEST(MovSampleDescription, Hap5StsdWithGammaAndPixelAspect)
{
    // The list must be a named, non-const vector, because the writer adds to it. 13107 is 0x3333,
    // the value that appears in the expected gama atom.
    std::vector<Atom_Writer> extra{GAMA_Writer(2, 13107)};
    const STBL_Video_Writer stbl(1920, 1080, 24, "Hap5", 1, MovRate{25, 1}, {48}, {100}, 1920, extra);
    ASSERT_EQ(extra.size(), 2u); // the pasp atom was appended to the caller's list
    const Bytes stbl_bytes = serialise(stbl);
    const Bytes stsd = payload_of(stbl_bytes, "stbl/stsd");

    // The size 118 is the 8-byte header, 78 fixed bytes, 12 for gama, 16 for pasp and a closing
    // 32-bit zero that ends the extension list. Caller-supplied atoms come before the appended
    // pasp. The depth passed in is 24, yet 32 is expected, since Hap5 carries alpha.
    const Bytes description = B()
                                  .u32(118).s("Hap5")
                                  .raw(hap_video_fields(1920, 1080, "Hap Alpha", 32))
                                  .u32(12).s("gama").u16(2).u16(0x3333)
                                  .u32(16).s("pasp").u32(1920).u32(1920)
                                  .u32(0)
                                  .v;
    EXPECT_EQ(stsd, B().u32(0).u32(1).raw(description).v);
    // 126 is 4 bytes of version and flags, 4 of entry count and the 118-byte description.
    EXPECT_EQ(stsd.size(), 126u);
}

TEST(MovSampleDescription, VideoNameAndDepthByFourcc)
{
    // given_depth is what the caller passes and depth is what must be written. They differ where
    // the codec fixes the depth itself: Hap1 turns 32 into 24 and HapM turns 24 into 32, whereas
    // the two Hap7 rows keep what was given.
    struct Case {
        const char* fourcc;
        uint8_t given_depth;
        uint16_t depth;
        const char* name; // null: 32 zero bytes
        const char* vendor;
        uint16_t version, revision;
        uint32_t temporal, spatial;
    };
    const Case cases[] = {
        {"Hap1", 32, 24, "Hap", "VDVX", 1, 1, 0, 1024},
        {"HapY", 32, 24, "Hap Q", "VDVX", 1, 1, 0, 1024},
        {"HapM", 24, 32, "Hap Q Alpha", "VDVX", 1, 1, 0, 1024},
        {"HapA", 32, 24, "Hap Alpha-Only", "VDVX", 1, 1, 0, 1024},
        {"Hap7", 32, 32, "Hap R", "VDVX", 1, 1, 0, 1024},
        {"Hap7", 24, 24, "Hap R", "VDVX", 1, 1, 0, 1024},
        {"apch", 32, 24, "Apple ProRes 422 HQ", "appl", 0, 0, 0, 1023},
        {"ap4x", 32, 32, "Apple ProRes 4444 XQ", "appl", 0, 0, 0, 1023},
        {"v210", 32, 24, "Uncompressed YUV 10 bit 4:2:2", "appl", 1, 0, 0, 1024},
        {"jpeg", 32, 24, "Photo - JPEG", "appl", 1, 1, 0, 1003},
        {"nclc", 32, 32, "NotchLC", "FFMP", 0, 0, 512, 512},
        {"DXD3", 24, 24, nullptr, "FFMP", 0, 0, 512, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        // With no extensions the payload is 78 fixed bytes plus the 4-byte zero terminator, hence
        // 82. The ASSERT stops the test before the fixed offsets below could read past a shorter
        // buffer.
        const Bytes p = SampleDescription_Video(640, 480, c.given_depth, c.fourcc, {}).payload();
        ASSERT_EQ(p.size(), 82u);
        // Offsets count from the start of the payload, after size and type. The first 8 bytes are
        // the reserved field and the data reference index, so version starts at 8, vendor at 12,
        // the name at 42 and the depth at 74.
        EXPECT_EQ(movtest::be16(p.data() + 8), c.version);
        EXPECT_EQ(movtest::be16(p.data() + 10), c.revision);
        EXPECT_EQ(std::string(p.begin() + 12, p.begin() + 16), c.vendor);
        EXPECT_EQ(be32(p.data() + 16), c.temporal);
        EXPECT_EQ(be32(p.data() + 20), c.spatial);
        Bytes name(32, 0);
        if (c.name) {
            name[0] = static_cast<uint8_t>(std::strlen(c.name));
            std::memcpy(name.data() + 1, c.name, std::strlen(c.name));
        }
        EXPECT_EQ(Bytes(p.begin() + 42, p.begin() + 74), name);
        EXPECT_EQ(movtest::be16(p.data() + 74), c.depth);
        EXPECT_EQ(Bytes(p.begin() + 76, p.end()), B().u16(0xFFFF).u32(0).v);
    }
}

TEST(MovSampleDescription, UnsupportedVideoFourcc)
{
    // One capture spans both calls, so the order of the two printed lines is checked as well. avc1
    // already stops at the vendor choice, while ap4n gets past it and stops at the compressor
    // name.
    testing::internal::CaptureStdout();
    EXPECT_EQ(error_of([] { SampleDescription_Video(8, 8, 24, "avc1", {}); }), "Sample description, codec unsupported");
    // Passes the ProRes-family test but has no name.
    EXPECT_EQ(error_of([] { SampleDescription_Video(8, 8, 24, "ap4n", {}); }), "codec video unsupported");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sample Description Video Codec unsupported for vendor : avc1\n"
              "Codec unsupported for compressor name : ap4n\n");
}

TEST(MovSampleDescription, AudioVersion1Forms)
{
    // Builds the 44-byte version 1 sound description: 28 bytes of basic fields and four 32-bit
    // sizes. The rate is 16.16 fixed point, written as an integer half and a zero half. The sizes
    // are samples per packet, bytes per packet for one channel, bytes per frame for all channels
    // and bytes per sample. For 24-bit stereo they are 1, 3, 6 and 2.
    auto v1 = [](uint16_t channels, uint16_t sample_size, uint16_t rate, uint32_t bytes, uint32_t bps_field) {
        const uint32_t sample_bytes = bytes;
        return B()
            .u32(0).u32(1).u16(1).u16(0).u32(0)
            .u16(channels).u16(sample_size).u16(0xFFFF).u16(0).u16(rate).u16(0)
            .u32(1).u32(sample_bytes).u32(channels * sample_bytes).u32(bps_field);
    };
    // The 0x26 bytes are the wave header (8), frma (12), enda (10) and an empty terminator atom
    // (8). An enda value of 1 marks the samples as little-endian, which a type such as in24
    // doesn't say by itself.
    auto wave = [](const char* type) {
        return B().u32(0x26).s("wave").u32(12).s("frma").s(type).u32(10).s("enda").u16(1).u32(8).u32(0).v;
    };
    struct Case {
        uint16_t bits;
        uint8_t is_float;
        uint16_t channels;
        uint32_t rate;
        const char* type;
        Bytes payload;
    };
    // Mono and stereo at up to 48000 Hz give version 1 here. The sample size field stays at 16 for
    // wider samples, whose real width shows in the bytes per packet. Only types wider than 16 bits
    // carry a wave atom. The 16-bit row with the float flag set still comes out as sowt, so the
    // flag has no effect at that width.
    const Case cases[] = {
        {16, 0, 2, 48000, "sowt", v1(2, 16, 48000, 2, 2).v},
        {16, 1, 1, 44100, "sowt", v1(1, 16, 44100, 2, 2).v},
        {8, 0, 1, 44100, "raw ", v1(1, 8, 44100, 1, 1).v},
        {24, 0, 2, 48000, "in24", v1(2, 16, 48000, 3, 2).raw(wave("in24")).v},
        {32, 0, 2, 48000, "in32", v1(2, 16, 48000, 4, 2).raw(wave("in32")).v},
        {32, 1, 2, 32000, "fl32", v1(2, 16, 32000, 4, 2).raw(wave("fl32")).v},
        {64, 1, 1, 48000, "fl64", v1(1, 16, 48000, 8, 2).raw(wave("fl64")).v},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const SampleDescription_Audio d(c.bits, c.rate, c.channels, c.is_float, 0);
        // type() is read as exactly four characters, so the comparison doesn't depend on a
        // terminating zero.
        EXPECT_EQ(std::string(d.type(), 4), c.type);
        EXPECT_EQ(d.payload(), c.payload);
    }
    // 82 is the 44-byte description plus the 38-byte wave atom; 16-bit audio has the 44 bytes
    // alone.
    EXPECT_EQ(SampleDescription_Audio(24, 48000, 2, 0, 0).payload().size(), 82u);
    EXPECT_EQ(SampleDescription_Audio(16, 48000, 2, 0, 0).payload().size(), 44u);
}

TEST(MovSampleDescription, AudioVersion2WithChannelLayout)
{
    // Builds the version 2 form, used here for more than two channels or a rate above 48000 Hz.
    // Its fixed 16-bit fields hold set values (3, 16, 0xFFFE), and the real rate, channel count
    // and width follow as wider fields. The size field of 72 counts the 8-byte header plus the 64
    // bytes before chan. Flags combine 1 for float, 4 for signed and 8 for packed: 12 is packed
    // signed integer, 9 is packed float.
    auto v2 = [](double rate, uint32_t channels, uint32_t bits, uint32_t flags) {
        uint64_t rate_bits;
        // The rate is stored as a 64-bit double. Copying its bits into an integer lets the builder
        // write them as a number without an aliasing violation.
        std::memcpy(&rate_bits, &rate, 8);
        return B()
            .u32(0).u32(1).u16(2).u16(0).u32(0)
            .u16(3).u16(16).u16(0xFFFE).u16(0).u32(0x10000).u32(72)
            .u64(rate_bits).u32(channels).u32(0x7F000000).u32(bits).u32(flags)
            .u32(bits / 8 * channels).u32(1)
            .u32(24 + 20 * channels).s("chan").u32(0).u32(0).u32(0).u32(channels);
    };
    // Each channel description takes 20 bytes: the label and 16 zero bytes for its flags and
    // coordinates. That is the 20 in the chan size above.
    auto labels = [](B b, std::initializer_list<uint32_t> ls) {
        for (uint32_t l : ls)
            b.u32(l).zeros(16);
        return b.v;
    };
    struct Case {
        const char* what;
        uint16_t bits;
        uint8_t is_float;
        uint16_t channels;
        uint32_t rate;
        uint32_t layout;
        Bytes payload;
    };
    // All bits set is the Core Audio label for an unknown channel. The 3-channel row expects it
    // for each channel.
    const uint32_t none = 4294967295u;
    // For six channels the layout code changes only the order of the labels. In Core Audio
    // numbering 1, 2, 3 are left, right and centre, 4 is LFE, and 5 and 6 are the surrounds. Code
    // 2 thus puts the surrounds before the centre, and code 3 puts the centre second. Mono uses
    // the separate label 42.
    const Case cases[] = {
        {"stereo 96k", 16, 0, 2, 96000, 0, labels(v2(96000.0, 2, 16, 12), {1, 2})},
        {"mono 96k float", 32, 1, 1, 96000, 0, labels(v2(96000.0, 1, 32, 9), {42})},
        {"5.1 code 2", 24, 0, 6, 48000, 2, labels(v2(48000.0, 6, 24, 12), {1, 2, 5, 6, 3, 4})},
        {"5.1 code 3", 24, 0, 6, 48000, 3, labels(v2(48000.0, 6, 24, 12), {1, 3, 2, 5, 6, 4})},
        {"5.1 other code", 24, 0, 6, 48000, 0, labels(v2(48000.0, 6, 24, 12), {1, 2, 3, 4, 5, 6})},
        {"7.1", 64, 1, 8, 48000, 0, labels(v2(48000.0, 8, 64, 9), {1, 2, 3, 4, 5, 6, 33, 34})},
        {"3 channels", 16, 0, 3, 44100, 0, labels(v2(44100.0, 3, 16, 12), {none, none, none})},
        // 8-bit samples are unsigned: packed without the signed flag.
        {"8-bit 5.1", 8, 0, 6, 48000, 0, labels(v2(48000.0, 6, 8, 8), {1, 2, 3, 4, 5, 6})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SampleDescription_Audio d(c.bits, c.rate, c.channels, c.is_float, c.layout);
        EXPECT_EQ(std::string(d.type(), 4), "lpcm");
        EXPECT_EQ(d.payload(), c.payload);
    }
    // The first 64 is the fixed part, the second is a chan atom for two channels: 24 + 2 * 20.
    EXPECT_EQ(SampleDescription_Audio(16, 96000, 2, 0, 0).payload().size(), 64u + 64u);
}

TEST(MovSampleDescription, Errors)
{
    struct Case {
        std::function<void()> build;
        const char* error;
    };
    // The same bad width gives a different message by description version: 64-bit integer fails as
    // version 1 at 48000 Hz and as version 2 at 96000 Hz. 16-bit float is refused with six
    // channels although the stereo-or-less form accepts it. The timecode rates fail because 25/2
    // is not a whole number of frames per second and 256 doesn't fit the one-byte frame count.
    const Case cases[] = {
        {[] { SampleDescription_Audio(16, 48000, 0, 0, 0); }, "nb channnel audio 0 invalid"},
        {[] { SampleDescription_Audio(16, 0, 2, 0, 0); }, "frequency audio 0 invalid"},
        {[] { SampleDescription_Audio(12, 48000, 2, 0, 0); }, "Quantif audio inconnue STSD"},
        {[] { SampleDescription_Audio(64, 48000, 2, 0, 0); }, "Quantif audio inconnue STSD"},
        {[] { SampleDescription_Audio(64, 96000, 2, 0, 0); }, "Quantif audio inconnue STSD Integer"},
        {[] { SampleDescription_Audio(16, 48000, 6, 1, 0); }, "Quantif audio inconnue STSD Float"},
        {[] { SampleDescription_Timecode(MovRate{25, 2}, 0); }, "FPS not supported for TC sample description"},
        {[] { SampleDescription_Timecode(MovRate{256, 1}, 0); }, "FPS not supported for TC sample description"},
        {[] { FIEL_Writer(3); }, "Field atom interlace type invalide"},
        {[] { COLR_NCLC_Writer(2); }, "Colr atom colorspace type invalide"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.build), c.error);
}

TEST(MovSampleDescription, TimecodeByRate)
{
    struct Case {
        MovRate rate;
        uint8_t drop;
        uint32_t flags, scale, duration;
        uint8_t fps;
    };
    // Whole rates are written as they are, up to 255. The 1001 rates become hundredths, so
    // 30000/1001 is 2997/100, or 29.97, and the frame count is rounded up to 30. The drop flag is
    // kept only for 30000/1001 and 60000/1001; asking for it at 25/1 or 24000/1001 still writes 0.
    const Case cases[] = {
        {{25, 1}, 1, 0, 25, 1, 25},
        {{255, 1}, 0, 0, 255, 1, 255},
        {{24000, 1001}, 1, 0, 2997, 125, 24},
        {{30000, 1001}, 1, 1, 2997, 100, 30},
        {{30000, 1001}, 0, 0, 2997, 100, 30},
        {{60000, 1001}, 1, 1, 2997, 50, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den));
        EXPECT_EQ(SampleDescription_Timecode(c.rate, c.drop).payload(),
                  B().u32(0).u32(1).u32(0).u32(c.flags).u32(c.scale).u32(c.duration).u8(c.fps).u8(0).v);
    }
}

TEST(MovSampleDescription, ExtensionAtoms)
{
    // The first fiel byte is the number of fields, 1 for progressive and 2 for interlaced. The
    // second gives the field order and is 0 when there is only one field.
    EXPECT_EQ(serialise(FIEL_Writer(0)), B().u32(10).s("fiel").u8(1).u8(0).v);
    EXPECT_EQ(serialise(FIEL_Writer(1)), B().u32(10).s("fiel").u8(2).u8(9).v);
    EXPECT_EQ(serialise(FIEL_Writer(2)), B().u32(10).s("fiel").u8(2).u8(14).v);
    // The three 16-bit codes are primaries, transfer function and matrix. 1, 1, 1 is BT.709; the
    // other variant uses matrix 6, that of BT.601.
    EXPECT_EQ(serialise(COLR_NCLC_Writer(0)), B().u32(18).s("colr").s("nclc").u16(1).u16(1).u16(1).v);
    EXPECT_EQ(serialise(COLR_NCLC_Writer(1)), B().u32(18).s("colr").s("nclc").u16(5).u16(1).u16(6).v);
}

// ---------------------------------------------------------------------------
// Sample tables

TEST(MovSampleTable, VideoTableOf100Frames)
{
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> sizes;
    // Sizes differ from frame to frame, so an entry that is lost, repeated or out of place changes
    // the table. Offsets start at 48 and move on by 1000.
    for (uint32_t i = 0; i < 100; ++i) {
        offsets.push_back(48 + 1000ull * i);
        sizes.push_back(1000 + i);
    }
    std::vector<Atom_Writer> extra;
    const Bytes stbl = serialise(STBL_Video_Writer(64, 32, 24, "Hap1", 100, {25, 1}, offsets, sizes, 64, extra));

    std::vector<std::string> order;
    // Listing starts at byte 8 to skip the stbl header and walk its children.
    for (const auto& a : movtest::list_atoms(stbl.data(), 8, stbl.size()))
        order.push_back(a.type);
    EXPECT_EQ(order, (std::vector<std::string>{"stsd", "stts", "sdtp", "stsc", "stsz", "stco"}));

    // One run covers all 100 frames. Each lasts 1 unit, the denominator of 25/1, because the time
    // scale is the numerator.
    EXPECT_EQ(payload_of(stbl, "stbl/stts"), B().u32(0).u32(1).u32(100).u32(1).v);
    // 0x28 says that a frame depends on no other and that no other depends on it, as fits codecs
    // made of key frames only. There is one byte per frame after version and flags.
    EXPECT_EQ(payload_of(stbl, "stbl/sdtp"), B().u32(0).raw(Bytes(100, 0x28)).v);
    // A single run of one sample per chunk puts each frame in its own chunk, which is why stco
    // below has 100 entries.
    EXPECT_EQ(payload_of(stbl, "stbl/stsc"), B().u32(0).u32(1).u32(1).u32(1).u32(1).v);
    // The first zero after version and flags is the uniform sample size. Zero means that a table
    // with one size per frame follows.
    B stsz = B().u32(0).u32(0).u32(100);
    B stco = B().u32(0).u32(100);
    for (uint32_t i = 0; i < 100; ++i) {
        stsz.u32(sizes[i]);
        stco.u32(static_cast<uint32_t>(offsets[i]));
    }
    EXPECT_EQ(payload_of(stbl, "stbl/stsz"), stsz.v);
    EXPECT_EQ(payload_of(stbl, "stbl/stco"), stco.v);
}

TEST(MovSampleTable, ChunkOffsetsSwitchTo64BitWhenTheLastReaches4GiB)
{
    // The switch comes one value before 32 bits run out: 4294967294 still gives stco, and
    // 4294967295 gives co64 although it would fit. With co64 all entries widen, including the
    // small first one. An empty list is valid and gives stco with no entries.
    EXPECT_EQ(serialise(CO_Writer({48, 4294967294ull})), B().u32(24).s("stco").u32(0).u32(2).u32(48).u32(4294967294u).v);
    EXPECT_EQ(serialise(CO_Writer({48, 4294967295ull})),
              B().u32(32).s("co64").u32(0).u32(2).u64(48).u64(4294967295ull).v);
    EXPECT_EQ(serialise(CO_Writer({})), B().u32(16).s("stco").u32(0).u32(0).v);
}

TEST(MovSampleTable, AudioChunkRuns)
{
    struct Case {
        uint32_t frames, rate;
        Bytes payload;
    };
    // A chunk holds one second of audio, so samples per chunk equals the rate. 100000 samples at
    // 48000 make two full chunks and a rest of 4000, which needs a second run starting at chunk 3.
    // An exact multiple has no second run, and less than a second is one short chunk.
    const Case cases[] = {
        {96000, 48000, B().u32(0).u32(1).u32(1).u32(48000).u32(1).v},
        {100000, 48000, B().u32(0).u32(2).u32(1).u32(48000).u32(1).u32(3).u32(4000).u32(1).v},
        {30000, 48000, B().u32(0).u32(1).u32(1).u32(30000).u32(1).v},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(STSC_Audio_Writer(c.frames, c.rate).payload(), c.payload);
    }
    EXPECT_EQ(error_of([] { STSC_Audio_Writer(10, 0); }), "STSC zero frequency");
}

TEST(MovSampleTable, AudioTable)
{
    // The three offsets match the three chunks that 100000 samples at 48000 Hz fill: two full ones
    // and one of 4000.
    const Bytes stbl = serialise(STBL_Audio_Writer(24, 48000, 100000, 6, {100, 200, 300}, 0, 0));
    std::vector<std::string> order;
    for (const auto& a : movtest::list_atoms(stbl.data(), 8, stbl.size()))
        order.push_back(a.type);
    EXPECT_EQ(order, (std::vector<std::string>{"stsd", "stts", "stsc", "stsz", "stco"}));
    EXPECT_EQ(payload_of(stbl, "stbl/stts"), B().u32(0).u32(1).u32(100000).u32(1).v);
    // A sample here is one frame across all channels, so 24-bit audio with six channels takes 6 *
    // 3 = 18 bytes. As the size is constant, it stands in the uniform field and no table follows.
    EXPECT_EQ(payload_of(stbl, "stbl/stsz"), B().u32(0).u32(18).u32(100000).v);
    EXPECT_EQ(STSZ_Audio_Writer(16, 2, 5).payload(), B().u32(0).u32(4).u32(5).v);
}

TEST(MovSampleTable, TimecodeTable)
{
    const Bytes stbl = serialise(STBL_TC_Writer(1000, {30000, 1001}, 123456789012ull, 1));
    // The track has one sample that lasts the whole movie: 1000 frames * 1001 = 1001000 units.
    EXPECT_EQ(payload_of(stbl, "stbl/stts"), B().u32(0).u32(1).u32(1).u32(1001000).v);
    EXPECT_EQ(payload_of(stbl, "stbl/stsc"), B().u32(0).u32(1).u32(1).u32(1).u32(1).v);
    EXPECT_EQ(payload_of(stbl, "stbl/stsz"), B().u32(0).u32(0).u32(1).u32(4).v);
    EXPECT_EQ(payload_of(stbl, "stbl/co64"), B().u32(0).u32(1).u64(123456789012ull).v);
    // The sum is version, flags and entry count (8), the description header (8) and the 26-byte
    // timecode payload.
    EXPECT_EQ(payload_of(stbl, "stbl/stsd").size(), 8u + 8 + 26);
}

TEST(MovSampleTable, Errors)
{
    std::vector<Atom_Writer> extra;
    // The four failing calls share one capture, so their order must match the expected text below.
    // Results are kept in strings and compared only after the capture ends, which keeps failure
    // reports out of the captured text.
    testing::internal::CaptureStdout();
    const std::string video =
        error_of([&] { STBL_Video_Writer(64, 32, 24, "Hap1", 0, {25, 1}, {}, {}, 64, extra); });
    const std::string audio = error_of([] { STBL_Audio_Writer(16, 48000, 0, 2, {}, 0, 0); });
    const std::string tc = error_of([] { STBL_TC_Writer(0, {25, 1}, 0, 0); });
    const std::string kind = error_of([] { STTS_Writer(10, {25, 1}, 2); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "STBL : Duration 0 invalid\nSTBL : Nb samples 0 invalid\nSTBL TC : Duration 0 invalid\n"
              "Type track unknown STTS : 2\n");
    EXPECT_EQ(video, "STBL : Duration 0 for the file");
    EXPECT_EQ(audio, "STBL : Duration 0 samples for the file");
    EXPECT_EQ(tc, "STBL TC : Duration 0 for the file");
    EXPECT_EQ(kind, "Type trak unknown STTS");
    // 4294967 * 1001 is 4299261967, just above the 32-bit limit of 4294967295. The call comes
    // after the capture has ended, so only the exception is checked.
    EXPECT_EQ(error_of([] { STTS_Writer(4294967u, {30000, 1001}, 1); }), "STTS TC duration overflow");
}

// ---------------------------------------------------------------------------
// Movie atom tree

namespace {

// Defaults describe a small valid movie without audio or timecode, so a test sets only the fields
// it is about. audio_tracks is a promise: that many add_audio_track calls must follow before the
// movie can be sized.
struct MoovParams {
    uint32_t num = 25, den = 1;
    uint32_t frames = 100;
    uint16_t width = 64, height = 32;
    uint8_t depth = 24;
    float par = 1.0f;
    uint8_t tc = 0;
    uint32_t audio_tracks = 0;
};

// Builds the tree around equal 10-byte frames laid end to end from offset 48. The fixed 1000 is
// the file offset of the timecode sample, which shows up later in the stco of the timecode track.
std::unique_ptr<Moov_Video_Writer> make_moov(const MoovParams& p)
{
    std::vector<uint64_t> offsets(p.frames);
    std::vector<uint32_t> sizes(p.frames, 10);
    for (uint32_t i = 0; i < p.frames; ++i)
        offsets[i] = 48 + 10ull * i;
    std::vector<Atom_Writer> extra{GAMA_Writer(2, 13107)};
    return std::make_unique<Moov_Video_Writer>(p.num, p.den, 0, p.width, p.height, p.depth, "Hap1", p.frames,
                                               offsets, sizes, p.par, p.tc, 0, 0, 1000, p.audio_tracks, extra);
}

// Looks up a path inside the trak with the given zero-based index, relative to that trak. An
// absent trak, an absent atom and an empty payload all give an empty result, so a test can use
// empty() to show that an atom was left out.
Bytes trak_payload(const Bytes& moov, size_t trak, const std::string& path)
{
    const auto t = movtest::find_atom(moov, "moov/trak", trak);
    if (!t)
        return {};
    const auto a = movtest::find_atom(moov, path, 0, t->first, t->second);
    if (!a)
        return {};
    return Bytes(moov.begin() + a->first, moov.begin() + a->second);
}

// The identity matrix. The first two diagonal values are 1.0 in 16.16 fixed point, but the last is
// 2.30, so its 1.0 is 0x40000000.
Bytes matrix()
{
    return B().u32(0x10000).u32(0).u32(0).u32(0).u32(0x10000).u32(0).u32(0).u32(0).u32(0x40000000).v;
}

} // namespace

TEST(MovAtomTree, HeadersAndDurationsInTheMovieTimeScale)
{
    struct Case {
        uint32_t num, den, frames;
        uint32_t scale, duration;
    };
    // The time scale is the rate's numerator and a frame lasts the denominator, so the duration is
    // frames * den: 1000 * 1001 = 1001000 at scale 30000. This keeps 1001 rates exact.
    for (const Case& c : {Case{25, 1, 100, 25, 100}, Case{30000, 1001, 1000, 30000, 1001000}}) {
        SCOPED_TRACE(c.num);
        MoovParams p;
        p.num = c.num;
        p.den = c.den;
        p.frames = c.frames;
        p.width = 1920;
        p.height = 1080;
        const Bytes moov = serialise(*make_moov(p));
        // 0x10000 and 0x100 are a playback rate and volume of 1.0. The closing 2 is the next free
        // track ID, as the video track has ID 1.
        EXPECT_EQ(payload_of(moov, "moov/mvhd"),
                  B().u32(0).u32(0).u32(0).u32(c.scale).u32(c.duration).u32(0x10000).u16(0x100).zeros(10)
                      .raw(matrix()).zeros(24).u32(2).v);
        // Flags 15 set all four track header bits: enabled, in movie, in preview and in poster.
        // Width and height are 16.16, so the pixels sit in the upper half.
        EXPECT_EQ(trak_payload(moov, 0, "tkhd"),
                  B().u32(15).u32(0).u32(0).u32(1).u32(0).u32(c.duration).zeros(8).u16(0).u16(0).u16(0).u16(0)
                      .raw(matrix()).u16(1920).u16(0).u16(1080).u16(0).v);
        // A single edit plays the whole track from media time 0 at rate 1.0.
        EXPECT_EQ(trak_payload(moov, 0, "edts"),
                  B().u32(28).s("elst").u32(0).u32(1).u32(c.duration).u32(0).u32(0x10000).v);
        EXPECT_EQ(trak_payload(moov, 0, "mdia/mdhd"), B().u32(0).u32(0).u32(0).u32(c.scale).u32(c.duration).u32(0).v);
        EXPECT_EQ(trak_payload(moov, 0, "mdia/minf/stbl/stts"), B().u32(0).u32(1).u32(c.frames).u32(c.den).v);
    }
}

TEST(MovAtomTree, VideoTrackLayout)
{
    const Bytes moov = serialise(*make_moov(MoovParams{}));
    // The lookup result is used unchecked, so the path must exist.
    auto children = [&](const std::string& path) {
        const auto r = movtest::find_atom(moov, path);
        std::vector<std::string> out;
        for (const auto& a : movtest::list_atoms(moov.data(), r->first, r->second))
            out.push_back(a.type);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(children("moov"), (V{"mvhd", "trak"})); // no timecode, empty udta left out
    EXPECT_EQ(children("moov/trak"), (V{"tkhd", "tapt", "load", "edts", "mdia"}));
    EXPECT_EQ(children("moov/trak/mdia"), (V{"mdhd", "hdlr", "minf"}));
    EXPECT_EQ(children("moov/trak/mdia/minf"), (V{"vmhd", "hdlr", "dinf", "stbl"}));
    EXPECT_EQ(trak_payload(moov, 0, "load"), B().u32(0).u32(0).u32(0).u32(0x100).v);
    // The one data reference has flag 1, meaning that the media is in the same file, so no path
    // follows.
    EXPECT_EQ(trak_payload(moov, 0, "mdia/minf/dinf"),
              B().u32(28).s("dref").u32(0).u32(1).u32(12).s("alis").u32(1).v);
}

TEST(MovAtomTree, HandlerAtoms)
{
    // Handler text is a Pascal string, so the name's byte count goes into one byte. The fields
    // before it take 24 bytes, which gives 24 + 1 + 23 = 48 for the video handler.
    auto handler = [](const char* type, const char* sub, uint32_t flags, uint32_t mask, std::string_view name) {
        return B().u32(0).s(type).s(sub).s("appl").u32(flags).u32(mask).u8(uint8_t(name.size())).s(name).v;
    };
    EXPECT_EQ(HDLR_Video_Writer().payload(), handler("mhlr", "vide", 0, 0x10023, "Module de gestion video"));
    EXPECT_EQ(HDLR_Audio_Writer().payload(),
              handler("mhlr", "soun", 0x10000000, 0x10255, "Module de gestion sonore"));
    EXPECT_EQ(HDLR_TC_Writer().payload(), handler("mhlr", "tmcd", 1, 0x10128, "Gestionnaire code temporel"));
    // The literal is split after \x92 because a hex escape takes in all hex digits that follow,
    // and the a of "alias" would become part of it.
    EXPECT_EQ(HDLR_Media_Writer().payload(),
              handler("dhlr", "alis", 1, 0x1002E, "Gestionnaire d\x92" "alias Apple"));
    EXPECT_EQ(HDLR_Video_Writer().payload().size(), 48u);
    EXPECT_EQ(HDLR_Audio_Writer().payload().size(), 49u);
    EXPECT_EQ(HDLR_Media_Writer().payload().size(), 51u);
}

TEST(MovAtomTree, TimecodeMediaHeader)
{
    // Sizes nest: gmin is 0x18 = 24 bytes, and tmcd is 0x2F = 47, its 8-byte header around a tcmi
    // of 0x27 = 39. 24 + 47 gives the 71 checked below.
    const Bytes expected = B()
                               .u32(0x18).s("gmin").u32(0).u16(0x40).u16(0x8000).u16(0x8000).u16(0x8000)
                               .u16(0).u16(0)
                               .u32(0x2F).s("tmcd").u32(0x27).s("tcmi").u32(0)
                               .u16(0).u16(0).u16(12).u16(0).zeros(6).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF)
                               .u8(6).s("System")
                               .v;
    EXPECT_EQ(GMHD_Writer().payload(), expected);
    EXPECT_EQ(expected.size(), 71u);
}

TEST(MovAtomTree, FixInvalidFps)
{
    struct Case {
        MovRate in;
        uint32_t frames;
        MovRate out;
        const char* message;
    };
    // A rate is valid when both parts are non-zero and frames * den fits in 32 bits. 50/2 is
    // reduced without a message. 5000000 * 1001 overflows, so the rate is rounded to hundredths:
    // 2997/100. With 4294967295 frames even a denominator of 100 overflows, which leaves 30/1.
    const Case cases[] = {
        {{50, 2}, 100, {25, 1}, ""},
        {{30000, 1001}, 1000, {30000, 1001}, ""},
        {{0, 0}, 100, {25, 1}, "WARNING src fps invalid : 0/0. Fps overwrite by 25/1\n"},
        {{25, 0}, 100, {25, 1}, "WARNING src fps invalid : 25/0. Fps overwrite by 25/1\n"},
        {{30000, 1001}, 5000000, {2997, 100}, "WARNING src fps invalid : 30000/1001. Fps round 100 : 2997/100 \n"},
        {{30000, 1001}, 4294967295u, {30, 1}, "WARNING src fps invalid : 30000/1001. Fps round 1 : 30/1 \n"},
        // Every rounding is 0 or overflows: back to 25/1.
        {{1, 2001}, 4294967295u, {25, 1}, "WARNING src fps invalid : 1/2001. Fps overwrite by 25/1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in.num) + "/" + std::to_string(c.in.den) + " x" + std::to_string(c.frames));
        // The rate is corrected in place, so each row works on a copy and the trace keeps the
        // input.
        MovRate r = c.in;
        testing::internal::CaptureStdout();
        fix_invalid_fps(r, c.frames);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(r.num, c.out.num);
        EXPECT_EQ(r.den, c.out.den);
    }
}

TEST(MovAtomTree, TimecodeTrackAcceptedOnlyForTimecodeRates)
{
    struct Case {
        uint32_t num, den;
        bool accepted;
    };
    for (const Case& c : {Case{25, 1, true}, Case{50, 1, true}, Case{24000, 1001, true}, Case{60000, 1001, true},
                          Case{25, 2, false}, Case{300, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        MoovParams p;
        p.num = c.num;
        p.den = c.den;
        p.tc = 1;
        // The warning is printed while the tree is built, so the capture surrounds make_moov.
        testing::internal::CaptureStdout();
        const auto moov = make_moov(p);
        const std::string out = testing::internal::GetCapturedStdout();
        const Bytes bytes = serialise(*moov);
        // The timecode track takes ID 2, after the video; -1 stands for no such track. A refused
        // rate isn't an error: the movie is still built, without the second trak and without the
        // tref in the first.
        EXPECT_EQ(moov->tc_track_id(), c.accepted ? 2 : -1);
        EXPECT_EQ(movtest::find_atom(bytes, "moov/trak", 1).has_value(), c.accepted);
        EXPECT_EQ(movtest::find_atom(bytes, "moov/trak/tref").has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(out, "Warning unsupported fps (" + std::to_string(c.num) + "/" + std::to_string(c.den) +
                               "), for tc\n");
            EXPECT_EQ(moov->rate().num, c.num); // the rate itself is kept
        }
    }
}

TEST(MovAtomTree, TrackIdsWithTwoAudioTracksAndTimecode)
{
    MoovParams p;
    p.tc = 1;
    p.audio_tracks = 2;
    auto moov = make_moov(p);
    // The ID is already known before audio is added, because IDs are reserved from the declared
    // count: video 1, audio 2 and 3, timecode 4.
    EXPECT_EQ(moov->tc_track_id(), 4);
    // 192000 samples at 48000 Hz last 4 seconds, the same as 100 frames at 25 fps. They fill four
    // one-second chunks, hence the four offsets.
    moov->add_audio_track(16, 48000, 192000, 2, {100, 200, 300, 400}, 0, 0);
    moov->add_audio_track(16, 48000, 192000, 2, {100, 200, 300, 400}, 0, 0);
    const Bytes bytes = serialise(*moov);

    // Next track ID is the last field of mvhd, after 96 bytes. It is one above the timecode
    // track's ID.
    EXPECT_EQ(be32(payload_of(bytes, "moov/mvhd").data() + 96), 5u);
    for (size_t trak = 0; trak < 4; ++trak) {
        SCOPED_TRACE(trak);
        const Bytes tkhd = trak_payload(bytes, trak, "tkhd");
        // In tkhd the track ID is at offset 12, the duration at 20 and the volume at 36.
        EXPECT_EQ(be32(tkhd.data() + 12), trak + 1);
        EXPECT_EQ(be32(tkhd.data() + 20), 100u); // every track spans the video
        const Bytes tref = trak_payload(bytes, trak, "tref");
        // Video and both audio tracks refer to timecode track 4, which has no reference of its
        // own.
        if (trak < 3)
            EXPECT_EQ(tref, B().u32(12).s("tmcd").u32(4).v);
        else
            EXPECT_TRUE(tref.empty());
    }
    // Audio track: volume 1.0, media in the sample rate's time scale.
    const Bytes tkhd = trak_payload(bytes, 1, "tkhd");
    EXPECT_EQ(movtest::be16(tkhd.data() + 36), 0x100);
    EXPECT_EQ(trak_payload(bytes, 1, "mdia/mdhd"), B().u32(0).u32(0).u32(0).u32(48000).u32(192000).u32(0).v);
    EXPECT_EQ(trak_payload(bytes, 1, "mdia/minf/smhd"), Bytes(8, 0));
    // Timecode track: one 4-byte sample at the offset given.
    EXPECT_EQ(trak_payload(bytes, 3, "mdia/minf/stbl/stco"), B().u32(0).u32(1).u32(1000).v);
    EXPECT_EQ(trak_payload(bytes, 3, "mdia/minf/stbl/stts"), B().u32(0).u32(1).u32(1).u32(100).v);
}

TEST(MovAtomTree, AudioTrackCountMustMatchTheDeclaration)
{
    MoovParams p;
    p.audio_tracks = 2;
    auto moov = make_moov(p);
    moov->add_audio_track(16, 48000, 1000, 2, {100}, 0, 0);
    // size() refuses to work while declared tracks are missing. The tree stays usable after this
    // throw, and also after the refused third track, as the last check shows.
    EXPECT_EQ(error_of([&] { moov->size(); }), "Not enough audio track created");
    moov->add_audio_track(16, 48000, 1000, 2, {100}, 0, 0);
    EXPECT_EQ(error_of([&] { moov->add_audio_track(16, 48000, 1000, 2, {100}, 0, 0); }),
              "Not enough audio track set at start");
    EXPECT_GT(moov->size(), 0u);
}

TEST(MovAtomTree, DisplayWidthFromPixelAspectRatio)
{
    struct Case {
        float par;
        uint16_t display;
        const char* message;
    };
    // Display width is width * ratio, raised to an even number: 100 * 1.25 = 125 becomes 126. A
    // ratio of 0 would give no width, so the stored width of 100 is used and a warning printed.
    const Case cases[] = {
        {1.0f, 100, ""},
        {1.25f, 126, ""}, // 125 raised to even
        {0.5f, 50, ""},
        {0.0f, 100, "WARNING : Video Track width_display <= 0 pour le pixel ratio : 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.par);
        MoovParams p;
        p.width = 100;
        p.height = 40;
        p.par = c.par;
        testing::internal::CaptureStdout();
        const Bytes moov = serialise(*make_moov(p));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        // Each tapt child holds version and flags, then width and height in 16.16. clef and prof
        // carry the display width, while enof keeps the encoded one.
        auto dims = [](uint16_t w, uint16_t h) { return B().u32(0).u16(w).u16(0).u16(h).u16(0).v; };
        EXPECT_EQ(trak_payload(moov, 0, "tapt/clef"), dims(c.display, 40));
        EXPECT_EQ(trak_payload(moov, 0, "tapt/prof"), dims(c.display, 40));
        EXPECT_EQ(trak_payload(moov, 0, "tapt/enof"), dims(100, 40));
        // pasp: horizontal spacing = display width, vertical = width.
        const Bytes stsd = trak_payload(moov, 0, "mdia/minf/stbl/stsd");
        // The search starts past the entry count (8), the description header (8), the 78 fixed
        // bytes and the 12-byte gama that make_moov supplies. A change to that extra list moves
        // this offset.
        const auto pasp = movtest::find_atom(stsd, "pasp", 0, 8 + 8 + 78 + 12);
        ASSERT_TRUE(pasp.has_value());
        EXPECT_EQ(Bytes(stsd.begin() + pasp->first, stsd.begin() + pasp->second), B().u32(c.display).u32(100).v);
    }
}

TEST(MovAtomTree, HeaderOverflowErrors)
{
    // 5000000 * 1001 = 5005000000 exceeds 32 bits, so each header that stores a duration must
    // throw. The track count row uses 10 frames, which leaves the count as the only thing that can
    // fail. TREF_Writer gets -1, the value tc_track_id() returns without a timecode track.
    const MovRate ntsc{30000, 1001};
    EXPECT_EQ(error_of([&] { MVHD_Writer(0, 5000000, ntsc, 1); }), "mvhd duration overflow");
    EXPECT_EQ(error_of([&] { MVHD_Writer(0, 10, ntsc, 4294967294u); }), "mvhd track count overflow");
    EXPECT_EQ(error_of([&] { TKHD_Writer(0, 5000000, ntsc, 1, 0, 0, 0); }), "tkhd duration overflow");
    EXPECT_EQ(error_of([&] { EDTS_Writer(5000000, ntsc); }), "edts duration overflow");
    EXPECT_EQ(error_of([&] { MDHD_Writer(0, 5000000, ntsc); }), "MDHD duration overflow");
    EXPECT_EQ(error_of([] { TREF_Writer(-1); }), "TREF without valid value");
    // 4290000 frames at 30000/1001 still fit: no message, no change.
    MovRate r = ntsc;
    // 4290000 * 1001 = 4294290000, just below 4294967295.
    fix_invalid_fps(r, 4290000);
    EXPECT_EQ(r.den, 1001u);
}

TEST(MovAtomTree, TimecodeSampleMdat)
{
    // 12 bytes are the header and the single 4-byte sample that the timecode stsz announces.
    EXPECT_EQ(serialise(MDAT_TC_Writer(107892)), B().u32(12).s("mdat").u32(107892).v);
}

// ---------------------------------------------------------------------------
// Maker metadata atoms

TEST(MovMetadataAtoms, UserDataByAlphaModeCropAndDepth)
{
    struct Case {
        const char* what;
        TulvoMetadata md;
        uint8_t depth;
        uint16_t width, height;
        Bytes udta; // empty: no udta atom at all
        const char* message;
    };
    // Expected TULV atom: header, four single bytes and four 32-bit values, 28 bytes in all. The
    // values are little-endian, unlike the atom size, so they are split by hand: 3840 is 0x0F00
    // and becomes 00 0F 00 00.
    auto tulv = [](uint8_t alpha, uint8_t crop, uint32_t dw, uint32_t dh, uint32_t x, uint32_t y) {
        B b;
        b.u8(1).u8(0).u8(alpha).u8(crop);
        for (uint32_t v : {dw, dh, x, y})
            b.u8(uint8_t(v)).u8(uint8_t(v >> 8)).u8(uint8_t(v >> 16)).u8(uint8_t(v >> 24));
        return B().u32(28).s("TULV").raw(b.v).v;
    };
    // Both ALFA forms have a 10-byte payload; premultiplied sets two more bytes to 1. TULA holds
    // the mode as zero-terminated text, so "straight" gives 8 + 8 + 1 = 17.
    const Bytes alfa_straight = B().u32(18).s("ALFA").u8(0).u8(1).zeros(3).zeros(5).v;
    const Bytes alfa_premul = B().u32(18).s("ALFA").u8(0).u8(1).zeros(3).u8(1).zeros(3).u8(1).v;
    const Bytes tula_straight = B().u32(17).s("TULA").s("straight").u8(0).v;
    const Bytes tula_premul = B().u32(26).s("TULA").s("premultiply_black").u8(0).v;
    auto udta = [](std::initializer_list<Bytes> atoms) {
        B b;
        for (const Bytes& a : atoms)
            b.raw(a);
        return B().u32(uint32_t(8 + b.v.size())).s("udta").raw(b.v).v;
    };
    const char* invalid = "Can't write ALFA and TULV metadata (invalid values)\n";
    // ALFA and TULA are written only for 32-bit video with an alpha mode; at 24 bits TULV stands
    // alone. The picture must fit in the display at its crop position: 100 + 1920 fits in 3840,
    // but 2000 + 1920 = 3920 doesn't. One bad field drops the whole udta, whereas disabled
    // metadata writes nothing and prints nothing.
    const Case cases[] = {
        {"disabled", {0, 1, 2, 0, 0, 0, 0, 0}, 32, 64, 32, {}, ""},
        {"no alpha 24-bit", {1, 1, 0, 0, 0, 0, 0, 0}, 24, 64, 32, udta({tulv(0, 0, 0, 0, 0, 0)}), ""},
        {"straight 32-bit", {1, 1, 2, 0, 0, 0, 0, 0}, 32, 64, 32,
         udta({tulv(2, 0, 0, 0, 0, 0), alfa_straight, tula_straight}), ""},
        {"premultiplied 32-bit", {1, 1, 1, 0, 0, 0, 0, 0}, 32, 64, 32,
         udta({tulv(1, 0, 0, 0, 0, 0), alfa_premul, tula_premul}), ""},
        {"premultiplied 24-bit", {1, 1, 1, 0, 0, 0, 0, 0}, 24, 64, 32, udta({tulv(1, 0, 0, 0, 0, 0)}), ""},
        {"crop", {1, 1, 0, 1, 3840, 2160, 100, 50}, 24, 1920, 1080, udta({tulv(0, 1, 3840, 2160, 100, 50)}), ""},
        {"crop box too wide", {1, 1, 0, 1, 3840, 2160, 2000, 50}, 24, 1920, 1080, {},
         "Invalid crop box\n"},
        {"crop without display", {1, 1, 0, 1, 0, 2160, 0, 0}, 24, 1920, 1080, {}, "Invalid crop box\n"},
        {"version 2", {1, 2, 0, 0, 0, 0, 0, 0}, 24, 64, 32, {}, "Invalid version\n"},
        {"alpha mode 3", {1, 1, 3, 0, 0, 0, 0, 0}, 32, 64, 32, {}, "Invalid alpha mode\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MoovParams p;
        p.depth = c.depth;
        p.width = c.width;
        p.height = c.height;
        auto moov = make_moov(p);
        testing::internal::CaptureStdout();
        moov->add_udta_metadata(c.md, 1);
        const std::string out = testing::internal::GetCapturedStdout();
        // A rejected row prints its specific reason first and then the general line.
        EXPECT_EQ(out, *c.message ? std::string(c.message) + invalid : std::string());
        const Bytes bytes = serialise(*moov);
        const auto at = movtest::find_atom(bytes, "moov/udta");
        if (c.udta.empty()) {
            EXPECT_FALSE(at.has_value());
        } else {
            ASSERT_TRUE(at.has_value());
            // The found range starts at the payload, so stepping back 8 bytes brings the udta size
            // and type into the comparison.
            EXPECT_EQ(Bytes(bytes.begin() + at->first - 8, bytes.begin() + at->second), c.udta);
        }
    }
}

TEST(MovMetadataAtoms, AtomConstructorsCheckTheirArguments)
{
    TulvoMetadata md;
    md.enabled = 1;
    md.version = 2;
    testing::internal::CaptureStdout();
    // The object needs a name: TulvoUDTA_Writer(md); on its own would declare a new variable md
    // instead of passing this one.
    EXPECT_EQ(error_of([&] { TulvoUDTA_Writer w(md); }), "Invalid metadata version");
    md.version = 1;
    md.alpha_mode = 3;
    EXPECT_EQ(error_of([&] { TulvoUDTA_Writer w(md); }), "Invalid alpha mode");
    EXPECT_EQ(error_of([&] { AdobeAlfaUDTA_Writer w(md); }), "Invalid ALFA arguments");
    // A crop flag without a display size writes a crop byte of 0 but keeps
    // the values.
    md.alpha_mode = 0;
    md.crop_flag = 1;
    md.display_width = 0;
    md.display_height = 1080;
    md.crop_x = 7;
    const TulvoUDTA_Writer tulv(md);
    // 1080 is 0x438, so its little-endian bytes start with 0x38 and 4. The constructor only warns
    // about the missing width, whereas add_udta_metadata refuses a crop without a full display
    // size.
    EXPECT_EQ(tulv.payload(), B().u8(1).u8(0).u8(0).u8(0).zeros(4).u8(0x38).u8(4).zeros(2).u8(7).zeros(3).zeros(4).v);
    md.enabled = 0;
    const TulvoAlphaUDTA_Writer tula(md);
    EXPECT_EQ(tula.payload(), B().s("unknown").u8(0).v);
    // Four lines are expected from five constructions, because TulvoUDTA_Writer throws on alpha
    // mode 3 without printing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING : Invalid Tul metadata version : 2\nInvalid ALFA mode\n"
              "WARNING crop box set, but invalid display : 0 x 1080\n"
              "Unset/unknown alpha mode for TULA metadata\n");
}
