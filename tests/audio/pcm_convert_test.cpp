/*
 * Checks conversion from PCM bytes to one float plane per channel and back. Single-sample helpers
 * are first compared with literal byte and float tables for the codecs; the layout test then uses
 * those same helpers as its reference for blocks with several channels. Whole-block round trips,
 * averaging of sample pairs, setup errors and scratch buffer growth are covered separately. A
 * reader goes through init, setup, read and free, while a writer needs only setup and write.
 * Output buffers are mostly preset to values such as -7 or 0xEE, so a sample that was never
 * written stands out.
 */
#include "audio/pcm_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Fills the fields directly instead of calling audio_format_set, which would throw on the bad
// codec, zero channels or zero frequency that the setup error tests need. The planar flag is
// stored as given, even for one channel.
AudioFormat format(PcmCodec codec, uint32_t channels, uint8_t planar, uint32_t frequency = 48000)
{
    AudioFormat f{};
    f.codec = codec;
    f.channels = channels;
    f.planar = planar;
    f.frequency = frequency;
    // The size lookup throws for PcmCodec_None, so that codec gets size 0 here.
    f.bytes_per_sample = codec < PcmCodec_None ? pcm_codec_bytes_per_sample(codec) : 0;
    f.bytes_per_second = f.bytes_per_sample * frequency;
    return f;
}

// Owns a configured reader with 48000 Hz on both sides, so no resampling is involved. Mode 1 reads
// samples one to one and mode 2 averages pairs. If setup throws, the constructor does not finish
// and the destructor never runs, which is why the error tests handle a bare PcmReader themselves.
struct Reader {
    PcmReader r;
    Reader(PcmCodec codec, uint32_t channels, uint8_t planar, int32_t mode = 1)
    {
        pcm_reader_init(&r);
        const AudioFormat f = format(codec, channels, planar);
        pcm_reader_setup(&r, &f, 0, 48000, mode, 1);
    }
    ~Reader() { pcm_reader_free(&r); }
};

// The writer is returned by value and has no matching free call in these tests.
PcmWriter make_writer(PcmCodec codec, uint32_t channels, uint8_t planar)
{
    PcmWriter w{};
    const AudioFormat f = format(codec, channels, planar);
    pcm_writer_setup(&w, &f);
    return w;
}

// Decodes one sample through the mono path. The preset -7 lies outside the range of decoded
// samples, so a read that writes nothing cannot pass.
float read_one(PcmCodec codec, const Bytes& bytes)
{
    Reader rd(codec, 1, 1);
    float out = -7.0f;
    float* outs[1] = {&out};
    const uint8_t* src[1] = {bytes.data()};
    pcm_reader_read(&rd.r, outs, src, 1);
    return out;
}

// Encodes one sample into a buffer of exactly one sample's size, which the tables and the layout
// test then compare byte for byte.
Bytes write_one(PcmCodec codec, float x)
{
    PcmWriter w = make_writer(codec, 1, 1);
    Bytes out(pcm_codec_bytes_per_sample(codec), 0xEE);
    uint8_t* dst[1] = {out.data()};
    const float* src[1] = {&x};
    pcm_writer_write(&w, dst, src, 1);
    return out;
}

// Gives the bytes of a value in host order, reversed for big endian, so the tables rely on a
// little-endian host. The argument type sets the width: 1.5f gives 4 bytes and 1.5 gives 8.
template <typename T>
Bytes bytes_of(T v, bool big_endian)
{
    Bytes b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    if (big_endian)
        std::reverse(b.begin(), b.end());
    return b;
}

// Returns the text of a std::runtime_error, or a marker that equals no expected message if the
// call returns normally.
std::string message_of(auto&& fn)
{
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PcmReader, ScalingOfEveryCodec)
{
    // U8 decodes as (b - 128) / 128, so 255 gives 127 / 128 = 0.9921875. S16 divides by 32768. The
    // largest S32 value reads as exactly 1.0, because a float cannot hold 2147483647 / 2147483648.
    // Float codecs are limited to -1..1, and NaN becomes 0.
    struct Case {
        PcmCodec codec;
        Bytes bytes;
        float expected;
    } cases[] = {
        {PcmCodec_U8, {0}, -1.0f},
        {PcmCodec_U8, {128}, 0.0f},
        {PcmCodec_U8, {255}, 0.9921875f},
        {PcmCodec_U8, {127}, -0.0078125f},
        {PcmCodec_S16LE, {0xFF, 0x7F}, 0.99996948f},
        {PcmCodec_S16LE, {0x00, 0x80}, -1.0f},
        {PcmCodec_S16BE, {0x7F, 0xFF}, 0.99996948f},
        {PcmCodec_S16BE, {0xC0, 0x00}, -0.5f},
        // 24-bit scale is one ulp above 2^-31, and integers are not clamped.
        {PcmCodec_S24LE, {0x00, 0x00, 0x40}, 0.5f},
        {PcmCodec_S24LE, {0x00, 0x00, 0x80}, -1.0f},
        {PcmCodec_S24LE, {0x01, 0x00, 0x00}, 0x1p-23f},
        {PcmCodec_S24BE, {0x40, 0x00, 0x00}, 0.5f},
        {PcmCodec_S24BE, {0xC0, 0x00, 0x00}, -0.5f},
        {PcmCodec_S32LE, {0xFF, 0xFF, 0xFF, 0x7F}, 1.0f},
        {PcmCodec_S32LE, {0x00, 0x00, 0x00, 0x80}, -1.0f},
        {PcmCodec_S32LE, {0x00, 0x00, 0x00, 0x40}, 0.5f},
        {PcmCodec_S32BE, {0x40, 0x00, 0x00, 0x00}, 0.5f},
        {PcmCodec_F32LE, bytes_of(1.5f, false), 1.0f},
        {PcmCodec_F32LE, bytes_of(-3.0f, false), -1.0f},
        {PcmCodec_F32LE, bytes_of(0.25f, false), 0.25f},
        {PcmCodec_F32LE, bytes_of(kNaN, false), 0.0f},
        {PcmCodec_F32BE, bytes_of(-0.75f, true), -0.75f},
        {PcmCodec_F32BE, bytes_of(9.0f, true), 1.0f},
        {PcmCodec_F64LE, bytes_of(0.1, false), 0.1f},
        {PcmCodec_F64LE, bytes_of(-2.0, false), -1.0f},
        {PcmCodec_F64BE, bytes_of(0.3, true), 0.3f},
        {PcmCodec_F64BE, bytes_of(1e300, true), 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_one(c.codec, c.bytes), c.expected) << "codec " << c.codec;
}

TEST(PcmWriter, RoundingSaturationAndByteOrder)
{
    // U8 encodes as 127 + 127x, so 0 gives 127 and 1 gives 254; only larger input reaches 255. S16
    // and S24 scale by 32768 and 8388608 and then saturate: 0.5 becomes 0x4000, while 1.0 would be
    // 32768 and is held at 32767. NaN becomes the code for 0. Float codecs keep values beyond 1,
    // and F64 stores the widened float, hence double(0.1f) rather than 0.1.
    struct Case {
        PcmCodec codec;
        float x;
        Bytes expected;
    } cases[] = {
        {PcmCodec_U8, 0.0f, {127}},
        {PcmCodec_U8, -1.0f, {0}},
        {PcmCodec_U8, 1.0f, {254}},
        {PcmCodec_U8, 3.0f, {255}},
        {PcmCodec_U8, -3.0f, {0}},
        {PcmCodec_U8, kNaN, {127}},
        {PcmCodec_S16LE, 1.0f, {0xFF, 0x7F}},
        {PcmCodec_S16LE, -1.0f, {0x00, 0x80}},
        {PcmCodec_S16LE, 0.5f, {0x00, 0x40}},
        {PcmCodec_S16LE, -0.5f, {0x00, 0xC0}},
        {PcmCodec_S16LE, -2.0f, {0x00, 0x80}},
        {PcmCodec_S16LE, kNaN, {0x00, 0x00}},
        {PcmCodec_S16BE, 2.0f, {0x7F, 0xFF}},
        {PcmCodec_S16BE, -0.5f, {0xC0, 0x00}},
        {PcmCodec_S24LE, 0.5f, {0x00, 0x00, 0x40}},
        {PcmCodec_S24LE, -1.0f, {0x00, 0x00, 0x80}},
        {PcmCodec_S24LE, 2.0f, {0xFF, 0xFF, 0x7F}},
        {PcmCodec_S24LE, -2.0f, {0x00, 0x00, 0x80}},
        {PcmCodec_S24LE, kNaN, {0x00, 0x00, 0x00}},
        {PcmCodec_S24BE, 0.5f, {0x40, 0x00, 0x00}},
        {PcmCodec_S32LE, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
        {PcmCodec_S32LE, -1.0f, {0x00, 0x00, 0x00, 0x80}},
        {PcmCodec_S32LE, 0.5f, {0x00, 0x00, 0x00, 0x40}},
        {PcmCodec_S32LE, 5.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
        {PcmCodec_S32LE, kNaN, {0x00, 0x00, 0x00, 0x00}},
        {PcmCodec_S32BE, 1.0f, {0x7F, 0xFF, 0xFF, 0xFF}},
        {PcmCodec_F32LE, 1.5f, bytes_of(1.5f, false)},
        {PcmCodec_F32BE, -2.5f, bytes_of(-2.5f, true)},
        {PcmCodec_F64LE, 1.5f, bytes_of(1.5, false)},
        {PcmCodec_F64BE, 0.1f, bytes_of(double(0.1f), true)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(write_one(c.codec, c.x), c.expected) << "codec " << c.codec << " x " << c.x;
}

// The little-endian bytes of each value, `width` bytes a sample.
Bytes le_samples(const std::vector<int32_t>& values, size_t width)
{
    Bytes out;
    out.reserve(values.size() * width);
    // The unsigned cast makes the shifts pick two's complement bytes from the lowest up: -2 at
    // width 3 gives FE FF FF.
    for (int32_t v : values)
        for (size_t b = 0; b < width; ++b)
            out.push_back(uint8_t(uint32_t(v) >> (8 * b)));
    return out;
}

// One mono block of `codec` samples read to floats and written back in
// `out_codec`, in one call each.
Bytes convert(PcmCodec codec, PcmCodec out_codec, const Bytes& in)
{
    // `in` has to hold whole samples, because a partial one at the end would be dropped by the
    // division.
    const size_t count = in.size() / pcm_codec_bytes_per_sample(codec);
    Reader rd(codec, 1, 1);
    std::vector<float> floats(count, -7.0f);
    float* outs[1] = {floats.data()};
    const uint8_t* src[1] = {in.data()};
    pcm_reader_read(&rd.r, outs, src, count);
    // The writer takes its own codec, so the same float block can be stored at another width, such
    // as 16-bit input as 24-bit output.
    PcmWriter w = make_writer(out_codec, 1, 1);
    Bytes out(count * pcm_codec_bytes_per_sample(out_codec), 0xEE);
    uint8_t* dst[1] = {out.data()};
    const float* from[1] = {floats.data()};
    pcm_writer_write(&w, dst, from, count);
    return out;
}

// The first value whose `width` bytes differ in the two blocks, or "none".
std::string first_difference(const std::vector<int32_t>& values, const Bytes& got, const Bytes& expected,
                             size_t width)
{
    // Sizes are compared first because the loop below reads both blocks at the same offsets and
    // would run past a shorter one.
    if (got.size() != expected.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size());
    // Index i serves both the value and its bytes, so `values` has to be in the same order as the
    // samples in the blocks.
    for (size_t i = 0; i < values.size(); ++i)
        if (std::memcmp(got.data() + i * width, expected.data() + i * width, width) != 0)
            return "value " + std::to_string(values[i]);
    return "none";
}

// A sample read and written back in its own codec is the same sample, at every
// level: 16-bit and 24-bit audio passes through a conversion untouched, and
// 16-bit samples become 24-bit ones exactly x 256.
TEST(PcmReaderWriter, IntegerSamplesSurviveARoundTrip)
{
    std::vector<int32_t> s16, s16_as_s24;
    // A 32-bit counter can pass 32767 and end the loop, which a 16-bit one could not. The product
    // also fits: -32768 x 256 = -8388608, the lowest 24-bit value.
    for (int32_t v = -32768; v <= 32767; ++v) {
        s16.push_back(v);
        s16_as_s24.push_back(v * 256);
    }
    const Bytes in16 = le_samples(s16, 2);
    EXPECT_EQ(first_difference(s16, convert(PcmCodec_S16LE, PcmCodec_S16LE, in16), in16, 2), "none");
    EXPECT_EQ(first_difference(s16, convert(PcmCodec_S16LE, PcmCodec_S24LE, in16), le_samples(s16_as_s24, 3), 3),
              "none");

    // Every 24-bit value near both ends and a spread of the ones between.
    std::vector<int32_t> s24;
    for (int32_t v = -8388608; v < -8388608 + 4096; ++v)
        s24.push_back(v);
    for (int32_t v = 8388607 - 4096; v <= 8388607; ++v)
        s24.push_back(v);
    // An odd step keeps changing the low byte, whereas a step of 256 would test the same low byte
    // each time.
    for (int32_t v = -8388608; v <= 8388607; v += 251)
        s24.push_back(v);
    const Bytes in24 = le_samples(s24, 3);
    EXPECT_EQ(first_difference(s24, convert(PcmCodec_S24LE, PcmCodec_S24LE, in24), in24, 3), "none");
    // One sample alone takes the path of a block's last samples.
    for (int32_t v : {-8388608, -1, 0, 1, 8388607}) {
        const Bytes one = le_samples({v}, 3);
        EXPECT_EQ(write_one(PcmCodec_S24LE, read_one(PcmCodec_S24LE, one)), one) << v;
    }

    // S32 1.0 is the largest value, and 0.0 through U8 reads back below zero.
    EXPECT_EQ(read_one(PcmCodec_U8, write_one(PcmCodec_U8, 0.0f)), -0.0078125f);
}

// Every layout (planar, interleaved stereo, interleaved 3 and 5 channels)
// must place each sample where a one-channel conversion puts it, for every
// codec, including counts that leave a tail after the unrolled loop.
TEST(PcmReaderWriter, LayoutsAgreeWithSingleSamples)
{
    // Seven samples are one group of four plus three left over.
    const uint32_t samples = 7;
    for (uint32_t ci = 0; ci < 11; ++ci) {
        const PcmCodec codec = PcmCodec(ci);
        const uint32_t bps = pcm_codec_bytes_per_sample(codec);
        for (uint32_t channels : {1u, 2u, 3u, 5u}) {
            for (uint8_t planar : {uint8_t(0), uint8_t(1)}) {
                SCOPED_TRACE("codec " + std::to_string(ci) + " channels " + std::to_string(channels) +
                             " planar " + std::to_string(planar));
                // Values run from -0.9 to about 0.88, so no sample saturates. No two of them are
                // closer than about 0.03, nearly four U8 steps, so a sample stored in the wrong
                // place gives different bytes even in the coarsest codec.
                std::vector<std::vector<float>> in(channels, std::vector<float>(samples));
                for (uint32_t c = 0; c < channels; ++c)
                    for (uint32_t i = 0; i < samples; ++i)
                        in[c][i] = -0.9f + 0.13f * float(c) + 0.21f * float(i);
                // One channel counts as planar whatever the flag says, matching the rule the
                // reader applies.
                const bool is_planar = planar || channels == 1;
                Bytes buffer(size_t(samples) * channels * bps, 0xEE);
                std::vector<uint8_t*> dst(channels);
                // Planar channels start samples x bps bytes apart. For interleaved data each entry
                // is the buffer start, and the position of the channel is worked out inside the
                // writer.
                for (uint32_t c = 0; c < channels; ++c)
                    dst[c] = buffer.data() + (is_planar ? size_t(c) * samples * bps : 0);
                std::vector<const float*> src(channels);
                for (uint32_t c = 0; c < channels; ++c)
                    src[c] = in[c].data();

                PcmWriter w = make_writer(codec, channels, planar);
                pcm_writer_write(&w, dst.data(), src.data(), samples);

                for (uint32_t c = 0; c < channels; ++c) {
                    for (uint32_t i = 0; i < samples; ++i) {
                        // With 2-byte samples and 3 channels, channel 1 at sample 2 lies at (7 +
                        // 2) x 2 = 18 when planar and at (2 x 3 + 1) x 2 = 14 when interleaved.
                        const size_t pos = is_planar ? (size_t(c) * samples + i) * bps
                                                     : (size_t(i) * channels + c) * bps;
                        const Bytes got(buffer.begin() + long(pos), buffer.begin() + long(pos + bps));
                        ASSERT_EQ(got, write_one(codec, in[c][i])) << c << " " << i;
                    }
                }

                Reader rd(codec, channels, planar);
                std::vector<std::vector<float>> back(channels, std::vector<float>(samples, -9.0f));
                std::vector<float*> outs(channels);
                for (uint32_t c = 0; c < channels; ++c)
                    outs[c] = back[c].data();
                // A new vector is needed because an array of uint8_t* does not convert to an array
                // of const uint8_t*.
                std::vector<const uint8_t*> planes(dst.begin(), dst.end());
                pcm_reader_read(&rd.r, outs.data(), planes.data(), samples);
                // The reference is the encoded and decoded sample, not the original float, since
                // the integer codecs round it.
                for (uint32_t c = 0; c < channels; ++c)
                    for (uint32_t i = 0; i < samples; ++i)
                        ASSERT_EQ(back[c][i], read_one(codec, write_one(codec, in[c][i]))) << c << " " << i;
            }
        }
    }
}

TEST(PcmReader, PairAveragingMode)
{
    // Packs 16-bit values low byte first, as S16LE expects.
    auto s16 = [](std::initializer_list<int16_t> v) {
        Bytes b;
        for (int16_t x : v) {
            b.push_back(uint8_t(x));
            b.push_back(uint8_t(uint16_t(x) >> 8));
        }
        return b;
    };
    // One plane: output i is the mean of samples 2i and 2i + 1.
    {
        // The count passed to the reader is in output samples, so 3 outputs consume 6 inputs. The
        // first is (0.5 + 0) / 2 = 0.25 and the second (-1 - 0.5) / 2 = -0.75.
        Reader rd(PcmCodec_S16LE, 1, 1, 2);
        const Bytes b = s16({16384, 0, -32768, -16384, 8192, 8192});
        float out[3];
        float* outs[1] = {out};
        const uint8_t* src[1] = {b.data()};
        pcm_reader_read(&rd.r, outs, src, 3);
        EXPECT_EQ(out[0], 0.25f);
        EXPECT_EQ(out[1], -0.75f);
        EXPECT_EQ(out[2], 0.25f);
    }
    // Stereo: groups of two stereo pairs.
    {
        // Left and right are averaged separately over two successive pairs: the first right output
        // is the mean of two -16384 samples, -0.5, and the second is the mean of 0 and 16384,
        // 0.25.
        Reader rd(PcmCodec_S16LE, 2, 0, 2);
        const Bytes b = s16({16384, -16384, 0, -16384, 8192, 0, 8192, 16384});
        float l[2], r[2];
        float* outs[2] = {l, r};
        const uint8_t* src[1] = {b.data()};
        pcm_reader_read(&rd.r, outs, src, 2);
        EXPECT_EQ(l[0], 0.25f);
        EXPECT_EQ(r[0], -0.5f);
        EXPECT_EQ(l[1], 0.25f);
        EXPECT_EQ(r[1], 0.25f);
    }
    // Three outputs from six interleaved source channels: c = mean(2c, 2c + 1).
    {
        // With three channels the averaging runs across neighbouring channels instead of over
        // time. The reader's channel count is that of the outputs, so one output sample consumes
        // six values. The last output is (8192 + 24576) / 2 / 32768 = 0.5.
        Reader rd(PcmCodec_S16LE, 3, 0, 2);
        const Bytes b = s16({16384, 0, -16384, -16384, 8192, 24576});
        float o[3][1];
        float* outs[3] = {o[0], o[1], o[2]};
        const uint8_t* src[1] = {b.data()};
        pcm_reader_read(&rd.r, outs, src, 1);
        EXPECT_EQ(o[0][0], 0.25f);
        EXPECT_EQ(o[1][0], -0.5f);
        EXPECT_EQ(o[2][0], 0.5f);
    }
}

TEST(PcmReaderWriter, SetupErrors)
{
    PcmReader r;
    pcm_reader_init(&r);
    const AudioFormat stereo = format(PcmCodec_S16LE, 2, 0);
    EXPECT_EQ(message_of([&] { pcm_reader_setup(&r, &stereo, 0, 48000, 3, 1); }), "Coeff read not supported");
    // A reader whose setup threw still goes through free.
    pcm_reader_free(&r);

    // Each row zeroes one argument: channels, input rate, output rate, mode, seconds. Mode 0 is
    // reported as a zero value, not as the unsupported coefficient that mode 3 gives.
    struct ZeroCase {
        uint32_t channels, in_freq, out_freq;
        int32_t mode;
        uint32_t seconds;
    } zeros[] = {{0, 48000, 48000, 1, 1}, {2, 0, 48000, 1, 1}, {2, 48000, 0, 1, 1},
                 {2, 48000, 48000, 0, 1}, {2, 48000, 48000, 1, 0}};
    for (const ZeroCase& z : zeros) {
        pcm_reader_init(&r);
        const AudioFormat f = format(PcmCodec_S16LE, z.channels, 0, z.in_freq);
        EXPECT_EQ(message_of([&] { pcm_reader_setup(&r, &f, 0, z.out_freq, z.mode, z.seconds); }),
                  "Zero value audio process p f");
        pcm_reader_free(&r);
    }

    // The message reveals which routine the layout selects. One channel and planar data share the
    // reader's mono path. Interleaved stereo has its own reader path but shares the writer's "p"
    // path, and three interleaved channels take the general path in both.
    struct CodecCase {
        uint32_t channels;
        uint8_t planar;
        const char* reader_error;
        const char* writer_error;
    } codecs[] = {
        {1, 0, "Unsupported pcm codec mono", "Unsupported pcm codec p"},
        {4, 1, "Unsupported pcm codec mono", "Unsupported pcm codec p"},
        {2, 0, "Unsupported pcm codec stereo", "Unsupported pcm codec p"},
        {3, 0, "Unsupported pcm codec multi channels", "Unsupported pcm codec gen"},
    };
    for (const CodecCase& c : codecs) {
        const AudioFormat f = format(PcmCodec_None, c.channels, c.planar);
        pcm_reader_init(&r);
        EXPECT_EQ(message_of([&] { pcm_reader_setup(&r, &f, 0, 48000, 1, 1); }), c.reader_error);
        pcm_reader_free(&r);
        PcmWriter w{};
        EXPECT_EQ(message_of([&] { pcm_writer_setup(&w, &f); }), c.writer_error);
    }

    PcmWriter w{};
    // The codec is valid here, so the zero channel count alone causes the error.
    const AudioFormat none = format(PcmCodec_S16LE, 0, 0);
    EXPECT_EQ(message_of([&] { pcm_writer_setup(&w, &none); }), "invalid dest audio params");
}

TEST(PcmReader, SetupFieldsAndScratchPlanes)
{
    PcmReader r;
    pcm_reader_init(&r);
    // Input is mono with the planar flag off, so setup has to turn the flag on. The ratio is
    // output rate over input rate, and the scratch capacity counts input samples: 2 seconds x
    // 44100 = 88200.
    const AudioFormat f = format(PcmCodec_S24BE, 1, 0, 44100);
    pcm_reader_setup(&r, &f, 0, 48000, 1, 2);
    EXPECT_EQ(r.planar, 1);
    EXPECT_EQ(r.resample, 1);
    EXPECT_DOUBLE_EQ(r.ratio, 48000.0 / 44100.0);
    EXPECT_EQ(r.float_capacity, 88200u);
    float* before = r.float_planes[0];
    pcm_reader_reserve(&r, 1000);
    EXPECT_EQ(r.float_planes[0], before) << "a large enough plane is kept";
    // Going beyond 88200 may move the plane, so `before` must not be used from here on.
    pcm_reader_reserve(&r, 100000);
    EXPECT_EQ(r.float_capacity, 100000u);
    r.float_planes[0][99999] = 1.0f; // the grown plane is writable to its end
    pcm_reader_free(&r);
    // Free also clears the pointer, so the struct can be initialised and set up again below.
    EXPECT_EQ(r.float_planes, nullptr);

    pcm_reader_init(&r);
    const AudioFormat same = format(PcmCodec_S16LE, 2, 0, 48000);
    // Equal rates switch resampling off and give a ratio of exactly 1.
    pcm_reader_setup(&r, &same, 0, 48000, 1, 1);
    EXPECT_EQ(r.resample, 0);
    EXPECT_EQ(r.ratio, 1.0);
    pcm_reader_free(&r);
}

} // namespace
