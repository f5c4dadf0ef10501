/*
 * Exercises writing, reading and inspecting HAP frames, and the buffers that frames are encoded
 * into. Small helpers at the top build textures, raw sections and tables, so a test can compare
 * the encoder's output byte by byte or hand the decoder a frame the encoder would not write. Most
 * data goes from a texture through encode_one or encode_two into a frame and back through decode,
 * which also guards against reads and writes out of bounds. The later tests read codec, chunk
 * counts and texture sizes from the section headers, then take a HapEncodeBuffer through clear,
 * init, encode and free.
 */
#include "media/hap_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Stands for data that snappy cannot shrink. The generator is seeded by the caller, so the same
// seed gives the same bytes in each run and a failure can be repeated.
Bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b)
        v = uint8_t(rng());
    return b;
}

// A texture that compresses well but is not trivially constant.
Bytes patterned_bytes(size_t n)
{
    Bytes b(n);
    // Each run of 64 bytes has its own base value, on which a pattern of period 3 is laid: byte
    // 130 is 2 * 7 + 1 = 15. The cast wraps the value once the base outgrows a byte.
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t((i / 64) * 7 + (i % 3));
    return b;
}

// Puts a 4-byte header before the payload: a 24-bit length and the type byte. The payload has to
// stay below 2^24 bytes, and an empty one gives a length of zero, which a reader takes as the sign
// of a long header.
Bytes short_section(uint32_t type, const Bytes& payload)
{
    Bytes s(4);
    write_hap_section_header(s.data(), 4, uint32_t(payload.size()), type);
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// Joins parts in the given order without padding. Containers are built from the inside out: tables
// first, then the section whose payload they are.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes the values byte by byte, lowest byte first, so the table does not depend on the byte
// order of the machine: 128 becomes 80 00 00 00.
Bytes u32_table(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t v : values)
        for (int k = 0; k < 4; ++k)
            out.push_back(uint8_t(v >> (8 * k)));
    return out;
}

// Reads the length field of a short section header. The shifts happen in int, which is wide enough
// because the largest result is 0xFFFFFF.
uint32_t le24(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

// The casts come before the shifts: a byte of 0x80 or more shifted left by 24 as an int would
// reach the sign bit.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Encodes a frame of one texture. The output starts at the worst-case size from HapMaxEncodedSize
// and is cut to the bytes used, so the size of the result is the size of the frame. The check is
// an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
Bytes encode_one(const Bytes& texture, TextureFormatId format, uint32_t compressor, uint32_t chunks)
{
    const void* t[1] = {texture.data()};
    const uint64_t sizes[1] = {texture.size()};
    const TextureFormatId formats[1] = {format};
    const uint32_t comps[1] = {compressor};
    const uint32_t counts[1] = {chunks};
    Bytes out(HapMaxEncodedSize(1, sizes, formats, counts));
    uint64_t used = 0;
    EXPECT_EQ(HapEncodeFrame(1, t, sizes, formats, comps, counts, out.data(), out.size(), &used), HapResult_No_Error);
    out.resize(used);
    return out;
}

// Encodes a frame of two textures, t0 before t1. Both get the same compressor and the same
// requested chunk count, but their formats have to be a pair the encoder knows, or the EXPECT
// reports a failure.
Bytes encode_two(const Bytes& t0, TextureFormatId f0, const Bytes& t1, TextureFormatId f1, uint32_t compressor, uint32_t chunks)
{
    const void* t[2] = {t0.data(), t1.data()};
    const uint64_t sizes[2] = {t0.size(), t1.size()};
    const TextureFormatId formats[2] = {f0, f1};
    const uint32_t comps[2] = {compressor, compressor};
    const uint32_t counts[2] = {chunks, chunks};
    Bytes out(HapMaxEncodedSize(2, sizes, formats, counts));
    uint64_t used = 0;
    EXPECT_EQ(HapEncodeFrame(2, t, sizes, formats, comps, counts, out.data(), out.size(), &used), HapResult_No_Error);
    out.resize(used);
    return out;
}

// Decodes one texture and checks the memory limits on both sides. On success out holds just the
// bytes written; on failure it holds capacity bytes of whatever the decoder left, so a caller
// should look at the result first. The format is handed back only if asked for.
HapResult decode(const Bytes& frame, uint32_t index, Bytes* out, size_t capacity,
                 HapDecodeCallback cb = HapDecodeCallback_SingleThread, TextureFormatId* format = nullptr)
{
    out->assign(capacity + 1, 0xEE); // one guard byte behind the capacity
    // The frame gets an allocation of its exact size, so that the sanitizers
    // see any read past its end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size()]);
    // An empty vector may return a null pointer from data(), which memcpy must not be given even
    // for zero bytes. The array itself is non-null even at size 0.
    if (!frame.empty())
        std::memcpy(exact.get(), frame.data(), frame.size());
    uint64_t written = 0;
    TextureFormatId f = TextureFormatId::Count;
    const HapResult r = HapDecodeFrame(exact.get(), frame.size(), index, cb, nullptr, out->data(), capacity, &written, &f);
    EXPECT_EQ((*out)[capacity], 0xEE) << "decoder wrote past its capacity";
    // Both branches also drop the guard byte, so it does not end up in comparisons with the
    // expected texture.
    out->resize(r == HapResult_No_Error ? size_t(written) : capacity);
    if (format)
        *format = f;
    return r;
}

} // namespace

// ---------------------------------------------------------------------------
// Frames as written

TEST(HapFrameWriter, TinyTextureWithSnappyFallsBackToARawSection)
{
    // One DXT1 block: the 8 requested chunks drop to 1 and the chunked form
    // (at least 5 + 12 + 8 bytes) is not smaller than the raw one.
    const Bytes tex = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes frame = encode_one(tex, TextureFormatId::RGB_DXT1, HapCompressor_Snappy, 8);
    // The header gives a length of 8 and the type 0xAB: the high nibble A marks a raw section, the
    // low nibble B is RGB DXT1. The frame is 12 bytes, against at least 25 for the chunked form.
    const Bytes expected = {0x08, 0x00, 0x00, 0xAB, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(frame, expected);
}

TEST(HapFrameWriter, FullHdDxt1In64Chunks)
{
    // 1920 x 1080 DXT1: 129 600 blocks, 64 chunks of 16 200 bytes.
    const size_t size = 1036800;
    Bytes tex(size);
    // Even chunks compress, odd chunks do not and are stored.
    const Bytes noise = random_bytes(size, 7);
    for (size_t c = 0; c < 64; ++c)
        for (size_t i = 0; i < 16200; ++i)
            tex[c * 16200 + i] = (c % 2) ? noise[c * 16200 + i] : uint8_t(i / 100);
    const Bytes frame = encode_one(tex, TextureFormatId::RGB_DXT1, HapCompressor_Snappy, 64);

    // The overhead in front of the data is 4 bytes of section header, 12 bytes for the headers of
    // the instruction container and its two tables, and 5 bytes per chunk: one for the compressor
    // and four for the stored size.
    ASSERT_GT(frame.size(), 4u + 12 + 5 * 64);
    EXPECT_EQ(frame[3], 0xCB);
    EXPECT_EQ(le24(frame.data()), frame.size() - 4);
    // The container's length is 0x148 = 328: a compressor table of 4 + 64 bytes and a size table
    // of 4 + 256 bytes. The second header announces the 64 compressor bytes (0x40) under type
    // 0x02.
    const uint8_t instructions[] = {0x48, 0x01, 0x00, 0x01, 0x40, 0x00, 0x00, 0x02};
    EXPECT_EQ(0, std::memcmp(frame.data() + 4, instructions, 8));
    const uint8_t* compressors = frame.data() + 12;
    // The size table follows the 64 compressor bytes directly. Its length 0x100 is 64 entries of 4
    // bytes.
    const uint8_t* size_header = compressors + 64;
    const uint8_t size_table_header[] = {0x00, 0x01, 0x00, 0x03};
    EXPECT_EQ(0, std::memcmp(size_header, size_table_header, 4));
    uint64_t data_total = 0;
    for (int c = 0; c < 64; ++c) {
        const uint32_t stored = le32(size_header + 4 + 4 * c);
        // Odd chunks hold noise and are marked 0x0A, stored as they are at the full 16200 bytes.
        // Even chunks hold runs of 100 equal bytes and are marked 0x0B for snappy, so one frame
        // can mix both kinds.
        if (c % 2) {
            EXPECT_EQ(compressors[c], 0x0A) << c;
            EXPECT_EQ(stored, 16200u) << c;
        } else {
            EXPECT_EQ(compressors[c], 0x0B) << c;
            EXPECT_LT(stored, 16200u) << c;
        }
        data_total += stored;
    }
    // The stored sizes plus the overhead make up the whole frame: no padding between chunks and
    // nothing after the last one.
    EXPECT_EQ(frame.size(), 4 + 12 + 5 * 64 + data_total);

    uint32_t chunks = 0;
    EXPECT_EQ(HapFrameChunkCount(frame.data(), frame.size(), 0, &chunks), HapResult_No_Error);
    EXPECT_EQ(chunks, 64u);
    // The chunks may be decoded in turn or in parallel; the callback decides only that, so both
    // have to give the same texture.
    for (HapDecodeCallback cb : {HapDecodeCallback_SingleThread, HapDecodeCallback_MultiThread}) {
        Bytes out;
        TextureFormatId format = TextureFormatId::Count;
        ASSERT_EQ(decode(frame, 0, &out, size, cb, &format), HapResult_No_Error);
        EXPECT_EQ(format, TextureFormatId::RGB_DXT1);
        EXPECT_TRUE(out == tex);
    }
}

TEST(HapFrameWriter, IncompressibleTextureGetsARawSectionHeader)
{
    const Bytes tex = random_bytes(1036800, 3);
    // With nothing gained in any chunk, the chunked form would cost 12 + 5 * 64 = 332 bytes more
    // than the raw one. The encoder then drops the chunks and writes 4 + 1036800 bytes.
    const Bytes frame = encode_one(tex, TextureFormatId::RGB_DXT1, HapCompressor_Snappy, 64);
    ASSERT_EQ(frame.size(), 1036804u);
    const uint8_t header[] = {0x00, 0xD2, 0x0F, 0xAB}; // 1 036 800 = 0x0FD200
    EXPECT_EQ(0, std::memcmp(frame.data(), header, 4));
    EXPECT_EQ(0, std::memcmp(frame.data() + 4, tex.data(), tex.size()));
}

TEST(HapFrameWriter, LongHeaders)
{
    // 0xFFFFFF - 15 bytes: the chunked estimate never fits 24 bits, so the
    // snappy path always writes the long header, even for a tiny result.
    const Bytes zeros(16777200, 0);
    // The texture has 1048575 blocks of 16 bytes, which 16 does not divide. By the rule that
    // ChunkCountDividesTheBlockCount checks, 15 chunks of 69905 blocks are written instead.
    Bytes frame = encode_one(zeros, TextureFormatId::RGBA_DXT5, HapCompressor_Snappy, 16);
    ASSERT_GT(frame.size(), 8u);
    EXPECT_LT(frame.size(), 0xFFFFFFu / 8); // would fit the short header
    // A zero in the 24-bit length is the mark of the long header. The real length stands in the
    // next four bytes and does not count the 8 bytes of the header.
    EXPECT_EQ(le24(frame.data()), 0u);
    EXPECT_EQ(frame[3], 0xCE);
    EXPECT_EQ(le32(frame.data() + 4), frame.size() - 8);
    Bytes out;
    ASSERT_EQ(decode(frame, 0, &out, zeros.size()), HapResult_No_Error);
    EXPECT_TRUE(out == zeros);

    // Without snappy the same texture still fits the short header ...
    frame = encode_one(zeros, TextureFormatId::RGBA_DXT5, HapCompressor_None, 16);
    // Without snappy the 16 requested chunks have no effect: the result is one raw section of
    // 16777200 + 4 bytes, and its length is still below 0xFFFFFF.
    EXPECT_EQ(frame.size(), 16777204u);
    EXPECT_EQ(le24(frame.data()), 16777200u);
    EXPECT_EQ(frame[3], 0xAE);

    // ... and one of 2^24 bytes does not.
    const Bytes big(16777216, 0x55);
    frame = encode_one(big, TextureFormatId::RGBA_DXT5, HapCompressor_None, 1);
    // The long form in bytes: three zeros, the type, then 2^24 with its lowest byte first, which
    // leaves only the last byte set.
    const uint8_t header[] = {0, 0, 0, 0xAE, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(0, std::memcmp(frame.data(), header, 8));
    ASSERT_EQ(decode(frame, 0, &out, big.size()), HapResult_No_Error);
    EXPECT_TRUE(out == big);
}

TEST(HapFrameWriter, HapQAlphaNestsTwoSections)
{
    // 8 x 8: four blocks, 64 bytes of YCoCg DXT5 and 32 bytes of RGTC1.
    const Bytes colour = random_bytes(64, 1);
    const Bytes alpha = random_bytes(32, 2);
    const Bytes frame = encode_two(colour, TextureFormatId::YCoCg_DXT5, alpha, TextureFormatId::A_RGTC1,
                                   HapCompressor_None, 1);
    // The outer section of type 0x0D is only a container. Its length 104 is (4 + 64) + (4 + 32),
    // so the headers of the inner sections are counted.
    const Bytes expected =
        concat({Bytes{104, 0, 0, 0x0D}, short_section(0xAF, colour), short_section(0xA1, alpha)});
    EXPECT_EQ(frame, expected);

    uint32_t count = 0;
    EXPECT_EQ(HapFrameTextureCount(frame.data(), frame.size(), &count), HapResult_No_Error);
    EXPECT_EQ(count, 2u);
    Bytes out;
    TextureFormatId format = TextureFormatId::Count;
    // The second texture is decoded first: an index finds its section directly and needs no
    // earlier decode of index 0. The capacities are exact, 32 and 64 bytes.
    ASSERT_EQ(decode(frame, 1, &out, 32, HapDecodeCallback_SingleThread, &format), HapResult_No_Error);
    EXPECT_EQ(out, alpha);
    EXPECT_EQ(format, TextureFormatId::A_RGTC1);
    ASSERT_EQ(decode(frame, 0, &out, 64, HapDecodeCallback_SingleThread, &format), HapResult_No_Error);
    EXPECT_EQ(out, colour);
    EXPECT_EQ(format, TextureFormatId::YCoCg_DXT5);
}

TEST(HapFrameWriter, RefusesBadArguments)
{
    const Bytes tex(64, 0);
    const void* two[2] = {tex.data(), tex.data()};
    const uint64_t sizes[2] = {64, 64};
    const TextureFormatId dxt1[2] = {TextureFormatId::RGB_DXT1, TextureFormatId::RGB_DXT1};
    const uint32_t comps[2] = {1, 1};
    const uint32_t counts[2] = {1, 1};
    const uint32_t zero_counts[2] = {0, 0};
    Bytes out(4096);
    uint64_t used = 0;
    // Two DXT1 textures are no known pair.
    EXPECT_EQ(HapEncodeFrame(2, two, sizes, dxt1, comps, counts, out.data(), out.size(), &used),
              HapResult_Bad_Arguments);
    // The arrays hold two entries, so a count of 3 has to be refused before a third entry is read.
    EXPECT_EQ(HapEncodeFrame(3, two, sizes, dxt1, comps, counts, out.data(), out.size(), &used),
              HapResult_Bad_Arguments);
    EXPECT_EQ(HapEncodeFrame(1, two, sizes, dxt1, comps, zero_counts, out.data(), out.size(), &used),
              HapResult_Bad_Arguments);
    // The bound has no result code of its own; 0 stands for arguments no frame can be made from. A
    // caller has to test for it before allocating.
    EXPECT_EQ(HapMaxEncodedSize(1, sizes, dxt1, zero_counts), 0u);
    EXPECT_EQ(HapMaxEncodedSize(0, sizes, dxt1, counts), 0u);

    // The single-texture call checks its own arguments: in turn a format outside the table, a
    // compressor number that is neither 0 nor 1, and an empty texture.
    EXPECT_EQ(HapEncodeTexture(tex.data(), 64, TextureFormatId::Count, 0, 1, out.data(), out.size(), &used), HapResult_Bad_Arguments);
    EXPECT_EQ(HapEncodeTexture(tex.data(), 64, TextureFormatId::RGB_DXT1, 2, 1, out.data(), out.size(), &used),
              HapResult_Bad_Arguments);
    EXPECT_EQ(HapEncodeTexture(tex.data(), 0, TextureFormatId::RGB_DXT1, 0, 1, out.data(), out.size(), &used),
              HapResult_Bad_Arguments);
    // Snappy chunks are whole blocks: a partial block cannot be chunked.
    EXPECT_EQ(HapEncodeTexture(tex.data(), 60, TextureFormatId::RGB_DXT1, 1, 1, out.data(), out.size(), &used),
              HapResult_Bad_Arguments);

    // One byte less than the bound is too small.
    const uint64_t bound = HapMaxEncodedSize(1, sizes, dxt1, counts) - 8;
    // HapEncodeTexture writes one section without an outer container, so it manages with 8 bytes
    // less than the bound for a whole frame. That reduced bound is exact: it is accepted, and one
    // byte less is refused.
    EXPECT_EQ(HapEncodeTexture(tex.data(), 64, TextureFormatId::RGB_DXT1, 1, 1, out.data(), bound - 1, &used),
              HapResult_Buffer_Too_Small);
    EXPECT_EQ(HapEncodeTexture(tex.data(), 64, TextureFormatId::RGB_DXT1, 1, 1, out.data(), bound, &used),
              HapResult_No_Error);
}

TEST(HapFrameWriter, ChunkCountDividesTheBlockCount)
{
    struct Case {
        uint64_t size;
        TextureFormatId format;
        uint32_t requested;
        uint32_t expected;
    };
    // The count becomes the largest divisor of the block count that is not above the request, so
    // the chunks are equal in size. Of 12 blocks with 8 requested, 8 and 7 leave a remainder and 6
    // fits; 7 blocks with 6 requested fall to 1, because 7 is prime. The number of blocks comes
    // from the format: 8 bytes for DXT1 and RGTC1, 16 for the others here.
    const Case cases[] = {
        {1036800, TextureFormatId::RGB_DXT1, 64, 64}, // 129 600 blocks
        {1036800, TextureFormatId::RGB_DXT1, 200, 200},
        {8 * 7, TextureFormatId::RGB_DXT1, 64, 7},
        {16 * 7, TextureFormatId::RGBA_DXT5, 6, 1},
        {16 * 12, TextureFormatId::RGBA_BPTC, 8, 6},
        {8 * 12, TextureFormatId::A_RGTC1, 8, 6},
        {16 * 12, TextureFormatId::YCoCg_DXT5, 5, 4},
    };
    for (const Case& c : cases) {
        const Bytes tex = patterned_bytes(size_t(c.size));
        const Bytes frame = encode_one(tex, c.format, HapCompressor_Snappy, c.requested);
        uint32_t count = 0;
        EXPECT_EQ(HapFrameChunkCount(frame.data(), frame.size(), 0, &count), HapResult_No_Error);
        // A frame too small to gain from chunks is written raw (1 chunk).
        if (frame[3] >> 4 == 0xC)
            EXPECT_EQ(count, c.expected) << c.size << " " << c.requested;
        else
            EXPECT_EQ(count, 1u);
        Bytes out;
        // The round trip has to work whichever form was written, so it is checked outside the
        // branch on the section type.
        ASSERT_EQ(decode(frame, 0, &out, tex.size()), HapResult_No_Error);
        EXPECT_TRUE(out == tex);
    }
}

// ---------------------------------------------------------------------------
// Reading

TEST(HapFrameReader, SingleSnappyBlockAndOffsetTables)
{
    const Bytes tex = patterned_bytes(256);
    // 0xB0 | f: the whole texture as one snappy block, built from a chunked
    // frame's first chunk.
    const Bytes chunked = encode_one(tex, TextureFormatId::RGBA_DXT5, HapCompressor_Snappy, 1);
    ASSERT_EQ(chunked[3], 0xCE);
    // Steps to the first entry of the size table: the section header (4), the headers of the
    // instruction container and the compressor table (8), one compressor byte and the size table's
    // header (4).
    const uint32_t stored = le32(chunked.data() + 4 + 8 + 1 + 4);
    // With a single chunk its compressed data is the tail of the frame, so counting back by the
    // stored size cuts it out without the instructions.
    const Bytes compressed(chunked.end() - stored, chunked.end());
    Bytes out;
    ASSERT_EQ(decode(short_section(0xBE, compressed), 0, &out, 256), HapResult_No_Error);
    EXPECT_EQ(out, tex);

    // Chunks stored out of order and found through the offset table.
    const Bytes first(tex.begin(), tex.begin() + 128), second(tex.begin() + 128, tex.end());
    // Section 0x04 gives where each chunk starts, counted from the end of the instructions. Chunk
    // 0 is at 128 and chunk 1 at 0, which matches the data being stored as second, first.
    const Bytes instr = short_section(0x01, concat({short_section(0x02, {0x0A, 0x0A}), short_section(0x03, u32_table({128, 128})),
                                                    short_section(0x04, u32_table({128, 0}))}));
    const Bytes frame = short_section(0xCE, concat({instr, second, first}));
    uint32_t count = 0;
    EXPECT_EQ(HapFrameChunkCount(frame.data(), frame.size(), 0, &count), HapResult_No_Error);
    EXPECT_EQ(count, 2u);
    // The output follows the order of the table entries, not the order in the frame, so the halves
    // come back in their right places.
    ASSERT_EQ(decode(frame, 0, &out, 256), HapResult_No_Error);
    EXPECT_EQ(out, tex);
}

TEST(HapFrameReader, TextureIndexAndArguments)
{
    const Bytes tex = random_bytes(16, 5);
    const Bytes single = encode_one(tex, TextureFormatId::RGBA_DXT5, HapCompressor_None, 1);
    // The output has 64 bytes for a texture of 16, so the refusals below cannot come from a lack
    // of space.
    Bytes out(64);
    uint64_t written = 0;
    TextureFormatId format = TextureFormatId::Count;
    // A frame without a container has only index 0. Index 1 is refused here although it would be
    // valid in a frame of two textures.
    EXPECT_EQ(HapDecodeFrame(single.data(), single.size(), 1, HapDecodeCallback_SingleThread, nullptr, out.data(), 64,
                             &written, &format),
              HapResult_Bad_Arguments);
    EXPECT_EQ(HapDecodeFrame(single.data(), single.size(), 2, HapDecodeCallback_SingleThread, nullptr, out.data(), 64,
                             &written, &format),
              HapResult_Bad_Arguments);
    // The callback is required even for a raw section, which has no chunks to hand out.
    EXPECT_EQ(HapDecodeFrame(single.data(), single.size(), 0, nullptr, nullptr, out.data(), 64, &written, &format),
              HapResult_Bad_Arguments);
    EXPECT_EQ(HapDecodeFrame(nullptr, single.size(), 0, HapDecodeCallback_SingleThread, nullptr, out.data(), 64,
                             &written, &format),
              HapResult_Bad_Arguments);
    // Starts at a value no call here would give, so that the check below shows the count is reset
    // to 0 when the call is refused.
    uint32_t chunks = 99;
    EXPECT_EQ(HapFrameChunkCount(single.data(), single.size(), 2, &chunks), HapResult_Bad_Arguments);
    EXPECT_EQ(chunks, 0u);

    // An index past the textures of a multiple-texture frame.
    const Bytes two = encode_two(tex, TextureFormatId::YCoCg_DXT5, Bytes(8, 1), TextureFormatId::A_RGTC1, 0, 1);
    const void* payload = nullptr;
    uint64_t length = 0;
    uint32_t type = 0;
    // Here the container is intact and has sections 0 and 1. Index 2 is therefore the caller's
    // mistake and not a bad frame, and the result code keeps the two apart.
    EXPECT_EQ(find_hap_section(two.data(), two.size(), 2, &payload, &length, &type), HapResult_Bad_Arguments);
}

TEST(HapFrameReader, ResultTexts)
{
    // Plain numbers are passed instead of the enumerators, so the test also fixes which number
    // each text belongs to. A number outside the list gets a general text rather than a null
    // pointer.
    EXPECT_STREQ(hap_result_text(0), "HapResult_No_Error");
    EXPECT_STREQ(hap_result_text(1), "HapResult_Bad_Arguments");
    EXPECT_STREQ(hap_result_text(2), "HapResult_Buffer_Too_Small");
    EXPECT_STREQ(hap_result_text(3), "HapResult_Bad_Frame");
    EXPECT_STREQ(hap_result_text(4), "HapResult_Internal_Error");
    EXPECT_STREQ(hap_result_text(7), "HapResult : Error unknown");
}

TEST(HapFrameReader, RefusesFramesThatDoNotHoldTogether)
{
    const Bytes a = patterned_bytes(64), b = random_bytes(64, 9);
    // Instructions for two stored chunks of 64 bytes each. Cases that damage only the data or the
    // capacity share them, so the instructions cannot be the cause of their failure.
    const Bytes good_instr = short_section(
        0x01, concat({short_section(0x02, {0x0A, 0x0A}), short_section(0x03, u32_table({64, 64}))}));
    struct Case {
        const char* name;
        Bytes frame;
        // Bytes the decoder may write. Most cases allow 128, enough for two chunks of 64, so that
        // only the frame itself can be at fault.
        size_t capacity;
        HapResult expected;
    };
    // Some cases turn on a single number. An offset of 0xFFFFFFF0 plus 64 would wrap in 32 bits to
    // 48 and look as if it lay inside the section. A snappy block starts with its decoded length:
    // 80 01 is 128, which fits, so its broken data makes a bad frame, while 81 01 is 129 and gives
    // a buffer that is too small. The last case is valid and shows that the helpers build frames
    // the decoder accepts.
    const Case cases[] = {
        {"three bytes", {1, 0, 0}, 128, HapResult_Bad_Frame},
        {"long header cut short", {0, 0, 0, 0xAB, 1, 0}, 128, HapResult_Bad_Frame},
        {"length beyond the frame", {9, 0, 0, 0xAB, 1, 2, 3, 4, 5, 6, 7, 8}, 128, HapResult_Bad_Frame},
        {"unknown texture nibble", short_section(0xA7, a), 128, HapResult_Bad_Frame},
        {"unknown compressor nibble", short_section(0x9B, a), 128, HapResult_Bad_Frame},
        {"4 compressors, 3 sizes",
         short_section(0xCB, concat({short_section(0x01, concat({short_section(0x02, {0x0A, 0x0A, 0x0A, 0x0A}),
                                                                 short_section(0x03, u32_table({1, 1, 1}))})),
                                     Bytes(3, 0)})),
         128, HapResult_Bad_Frame},
        {"no size table",
         short_section(0xCB, concat({short_section(0x01, short_section(0x02, {0x0A})), a})), 128,
         HapResult_Bad_Frame},
        {"empty tables",
         short_section(0xCB, concat({short_section(0x01, concat({short_section(0x02, {}), short_section(0x03, {})}))})),
         128, HapResult_Bad_Frame},
        {"size table of no entries beside two compressors",
         short_section(0xCB, concat({short_section(0x01, concat({short_section(0x02, {0x0A, 0x0A}),
                                                                 Bytes{0, 0, 0, 0x03, 0, 0, 0, 0}}))})),
         128, HapResult_Bad_Frame},
        {"offset table of no entries",
         short_section(0xCB, concat({short_section(0x01, concat({short_section(0x02, {0x0A}),
                                                                 short_section(0x03, u32_table({64})),
                                                                 Bytes{0, 0, 0, 0x04, 0, 0, 0, 0}})),
                                     a})),
         128, HapResult_Bad_Frame},
        {"instructions not first", short_section(0xCB, concat({short_section(0x02, {0x0A}), a})), 128,
         HapResult_Bad_Frame},
        {"chunk past the section", short_section(0xCB, concat({good_instr, a, Bytes(b.begin(), b.end() - 1)})), 128,
         HapResult_Bad_Frame},
        {"offset past the section",
         short_section(0xCB, concat({short_section(0x01, concat({short_section(0x02, {0x0A}),
                                                                 short_section(0x03, u32_table({64})),
                                                                 short_section(0x04, u32_table({0xFFFFFFF0u}))})),
                                     a})),
         128, HapResult_Bad_Frame},
        {"unknown chunk compressor",
         short_section(0xCB, concat({short_section(0x01, concat({short_section(0x02, {0x0A, 0x0C}),
                                                                 short_section(0x03, u32_table({64, 64}))})),
                                     a, b})),
         128, HapResult_Bad_Frame},
        {"snappy chunk of noise",
         short_section(0xCB, concat({short_section(0x01, concat({short_section(0x02, {0x0B}),
                                                                 short_section(0x03, u32_table({64}))})),
                                     Bytes{0x40, 0xFF, 0xFF, 0xFF}, Bytes(60, 0xFF)})),
         128, HapResult_Bad_Frame},
        {"snappy block of noise", short_section(0xBB, Bytes{0x80, 0x01, 0xFF, 0xFF}), 128, HapResult_Bad_Frame},
        {"snappy block longer than output", short_section(0xBB, Bytes{0x81, 0x01, 0x00}), 128,
         HapResult_Buffer_Too_Small},
        {"output one byte short", short_section(0xCB, concat({good_instr, a, b})), 127, HapResult_Buffer_Too_Small},
        {"raw output one byte short", short_section(0xAB, a), 63, HapResult_Buffer_Too_Small},
        {"inner section past the container", concat({Bytes{8, 0, 0, 0x0D}, Bytes{9, 0, 0, 0xAB}, Bytes(4, 0)}), 128,
         HapResult_Bad_Frame},
        {"good", short_section(0xCB, concat({good_instr, a, b})), 128, HapResult_No_Error},
    };
    for (const Case& c : cases) {
        Bytes out;
        // The decode helper also checks its guard byte here, so a refused frame must not have
        // written past the capacity either.
        EXPECT_EQ(decode(c.frame, 0, &out, c.capacity), c.expected) << c.name;
    }
}

TEST(HapFrameReader, EveryTruncationIsRefused)
{
    // Every prefix of a chunked and of a two-texture frame must be refused
    // without reading past it (the sanitizers watch the reads).
    const Bytes tex = patterned_bytes(16 * 64);
    // The textures have 64 blocks each: 1024 bytes at 16 per block and 512 bytes at 8 per block.
    // Both 8 and 4 divide that, so the requested chunk counts stay.
    const Bytes frames[] = {
        encode_one(tex, TextureFormatId::RGBA_DXT5, HapCompressor_Snappy, 8),
        encode_two(tex, TextureFormatId::YCoCg_DXT5, Bytes(tex.begin(), tex.begin() + 512), TextureFormatId::A_RGTC1,
                   HapCompressor_Snappy, 4),
    };
    for (const Bytes& frame : frames) {
        // The cuts start with the empty frame and end one byte short of the whole one.
        for (size_t cut = 0; cut < frame.size(); ++cut) {
            Bytes prefix(frame.begin(), frame.begin() + cut);
            // HapFrameTextureCount below reads this vector and not the exact copy that decode
            // makes. Spare capacity behind the bytes could hide a read past the end.
            prefix.shrink_to_fit();
            Bytes out;
            // Index 1 does not exist in the chunked frame and would fail uncut as well; it is the
            // two-texture frame that makes this index worth trying.
            for (uint32_t index : {0u, 1u}) {
                const HapResult r = decode(prefix, index, &out, tex.size());
                EXPECT_NE(r, HapResult_No_Error) << "cut " << cut << " index " << index;
            }
            uint32_t count = 0;
            // Counting textures needs no chunk data, yet it has to fail too: the length in the
            // outer header reaches past the cut.
            EXPECT_NE(HapFrameTextureCount(prefix.data(), prefix.size(), &count), HapResult_No_Error) << cut;
        }
    }
}

// ---------------------------------------------------------------------------
// Inspection

TEST(HapFrameInspect, CodecTextureAndChunkCounts)
{
    struct Case {
        TextureFormatId format;
        HapFrameCodec codec;
    };
    const Case cases[] = {
        {TextureFormatId::RGB_DXT1, HapFrameCodec_Hap},
        {TextureFormatId::RGBA_DXT5, HapFrameCodec_HapAlpha},
        {TextureFormatId::YCoCg_DXT5, HapFrameCodec_HapQ},
        {TextureFormatId::A_RGTC1, HapFrameCodec_HapAlphaOnly},
        {TextureFormatId::RGBA_BPTC, HapFrameCodec_HapR},
    };
    // 16384 bytes are 2048 blocks of 8 or 1024 of 16. Both divide by 16, so the requested chunk
    // count stays the same for each format.
    const Bytes tex = patterned_bytes(16 * 1024);
    for (const Case& c : cases) {
        const Bytes frame = encode_one(tex, c.format, HapCompressor_Snappy, 16);
        HapEncodeBuffer buffer;
        hap_encode_buffer_clear(&buffer);
        // A 64 x 32 picture has only 128 blocks, far fewer than this texture. The inspection
        // records the picture size as given and does not compare it with the headers;
        // hap_frame_contradicts_size is there for that.
        inspect_hap_frame(&buffer, 64, 32, frame.data(), frame.size());
        EXPECT_EQ(buffer.codec, c.codec);
        EXPECT_EQ(buffer.texture_count, 1);
        EXPECT_EQ(buffer.chunk_count[0], 16u);
        // The buffer only points at the caller's frame. It must not outlive that frame, and it
        // must not be passed to hap_encode_buffer_free, since the memory belongs to the vector.
        EXPECT_EQ(buffer.data, frame.data());
        EXPECT_EQ(buffer.used, frame.size());
        EXPECT_EQ(buffer.capacity, frame.size());
        EXPECT_EQ(buffer.width, 64u);
    }

    const Bytes two = encode_two(tex, TextureFormatId::YCoCg_DXT5, Bytes(tex.begin(), tex.begin() + 8192),
                                 TextureFormatId::A_RGTC1, HapCompressor_Snappy, 8);
    HapEncodeBuffer buffer;
    hap_encode_buffer_clear(&buffer);
    inspect_hap_frame(&buffer, 64, 64, two.data(), two.size());
    EXPECT_EQ(buffer.codec, HapFrameCodec_HapQAlpha);
    EXPECT_EQ(buffer.texture_count, 2);
    // Both textures have 1024 blocks, 16384 / 16 and 8192 / 8, so 8 chunks fit each of them. The
    // counts are kept per texture.
    EXPECT_EQ(buffer.chunk_count[0], 8u);
    EXPECT_EQ(buffer.chunk_count[1], 8u);
}

// The decoded size of each texture as its headers give it, in every section
// layout, and the check of a frame against the picture size a movie claims:
// 320 x 240 textures never fill a 16384 x 16384 picture.
TEST(HapFrameInspect, TextureSizesFromHeadersAgainstTheClaimedPicture)
{
    // 320 x 240 is 80 x 60 = 4800 blocks: 38400 bytes at 8 per block, and 76800 at 16 for the
    // texture below.
    const Bytes dxt1 = patterned_bytes(320 * 240 / 2);
    const Bytes dxt5 = patterned_bytes(320 * 240);
    const Bytes half(dxt5.begin(), dxt5.begin() + 128);
    // Builds the layout without instructions: the only chunk of a chunked frame is cut from its
    // end and put behind a 0xBB header. Its decoded size then has to come from the length at the
    // start of the snappy data.
    const Bytes single_snappy = [&] {
        const Bytes chunked = encode_one(half, TextureFormatId::RGB_DXT1, HapCompressor_Snappy, 1);
        const uint32_t stored = le32(chunked.data() + 4 + 8 + 1 + 4);
        return short_section(0xBB, Bytes(chunked.end() - stored, chunked.end()));
    }();
    struct Case {
        const char* name;
        Bytes frame;
        HapFrameCodec codec;
        uint64_t sizes[2];
    };
    const Case cases[] = {
        {"raw", encode_one(dxt1, TextureFormatId::RGB_DXT1, HapCompressor_None, 1), HapFrameCodec_Hap, {38400, 0}},
        {"snappy chunks", encode_one(dxt1, TextureFormatId::RGB_DXT1, HapCompressor_Snappy, 8), HapFrameCodec_Hap,
         {38400, 0}},
        {"one snappy block", single_snappy, HapFrameCodec_Hap, {128, 0}},
        {"two textures", encode_two(dxt5, TextureFormatId::YCoCg_DXT5, dxt1, TextureFormatId::A_RGTC1,
                                    HapCompressor_Snappy, 4),
         HapFrameCodec_HapQAlpha, {76800, 38400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A second size of 0 in the case means that the frame has one texture.
        const uint32_t textures = c.sizes[1] ? 2 : 1;
        for (uint32_t i = 0; i < textures; ++i) {
            uint64_t size = 0;
            EXPECT_EQ(HapFrameTextureSize(c.frame.data(), c.frame.size(), i, &size), HapResult_No_Error);
            EXPECT_EQ(size, c.sizes[i]);
        }
        // This texture of 128 bytes is only 16 blocks and was never meant to fill 320 x 240, so
        // the comparisons with a picture do not apply to it.
        if (c.sizes[0] == 128)
            continue;
        EXPECT_FALSE(hap_frame_contradicts_size(c.frame.data(), c.frame.size(), c.codec, 320, 240));
        // Starts at 9, which is no texture index, so that the 0 expected below must have been
        // written by the call.
        uint32_t texture = 9;
        uint64_t found = 0, expected = 0;
        EXPECT_TRUE(hap_frame_contradicts_size(c.frame.data(), c.frame.size(), c.codec, 16384, 16384, &texture,
                                               &found, &expected));
        EXPECT_EQ(texture, 0u);
        EXPECT_EQ(found, c.sizes[0]);
        // 16384 x 16384 pixels take half a byte each in DXT1, 134217728 bytes, and one byte each
        // in the first texture of HAP Q Alpha, 268435456 bytes.
        EXPECT_EQ(expected, uint64_t(16384) * 16384 * (c.codec == HapFrameCodec_Hap ? 1 : 2) / 2);
        // A picture a block smaller is refused as well: only the exact size fits.
        EXPECT_TRUE(hap_frame_contradicts_size(c.frame.data(), c.frame.size(), c.codec, 320, 236));
    }
    // A second texture that does not fit is found too.
    const Bytes short_alpha = encode_two(dxt5, TextureFormatId::YCoCg_DXT5, half, TextureFormatId::A_RGTC1,
                                         HapCompressor_None, 1);
    uint32_t texture = 9;
    // The first texture fits with 76800 bytes. The second has 128 where 38400 are needed, so the
    // index reported is 1. The two size outputs may be left out.
    EXPECT_TRUE(hap_frame_contradicts_size(short_alpha.data(), short_alpha.size(), HapFrameCodec_HapQAlpha, 320, 240,
                                           &texture));
    EXPECT_EQ(texture, 1u);
    // Headers that give no size are left to the decoder.
    const Bytes garbage = random_bytes(64, 3);
    uint64_t size = 0;
    EXPECT_NE(HapFrameTextureSize(garbage.data(), garbage.size(), 0, &size), HapResult_No_Error);
    // False means only that the headers do not contradict the picture size. It does not say that
    // the frame can be decoded.
    EXPECT_FALSE(hap_frame_contradicts_size(garbage.data(), garbage.size(), HapFrameCodec_Hap, 16384, 16384));
    // The 20 bytes are the section header (4), the two instruction headers (8) and 8 compressor
    // bytes. The cut falls just before the size table.
    const Bytes cut(cases[1].frame.begin(), cases[1].frame.begin() + 20);
    EXPECT_FALSE(hap_frame_contradicts_size(cut.data(), cut.size(), HapFrameCodec_Hap, 16384, 16384));
}

TEST(HapFrameInspect, RefusesFramesOfNoCodec)
{
    const Bytes t16 = random_bytes(16, 1), t8 = random_bytes(8, 2);
    struct Case {
        const char* name;
        Bytes frame;
        const char* message;
    };
    // The container lengths are right, for example 40 = (4 + 16) + (4 + 16), so these frames fail
    // for their content. Two textures have to be YCoCg DXT5 first and RGTC1 second; the reverse
    // order is no codec. The empty container uses the long header, because a short length of 0
    // would be read as one.
    const Case cases[] = {
        {"YCoCg then DXT5",
         concat({Bytes{40, 0, 0, 0x0D}, short_section(0xAF, t16), short_section(0xAE, t16)}),
         "Second tex (of two) not RGTC1"},
        {"RGTC1 then YCoCg", concat({Bytes{32, 0, 0, 0x0D}, short_section(0xA1, t8), short_section(0xAF, t16)}),
         "First tex (of two) not YcoCg DXT5"},
        {"three textures",
         concat({Bytes{36, 0, 0, 0x0D}, short_section(0xA1, t8), short_section(0xA1, t8), short_section(0xA1, t8)}),
         "Invalid texture count"},
        {"empty container", Bytes{0, 0, 0, 0x0D, 0, 0, 0, 0}, "HapResult_Bad_Arguments"},
        {"truncated", Bytes{20, 0, 0, 0xAB, 1}, "HapResult_Bad_Frame"},
        {"unknown texture", short_section(0xA5, t8), "HapResult_Bad_Frame"},
    };
    for (const Case& c : cases) {
        HapEncodeBuffer buffer;
        hap_encode_buffer_clear(&buffer);
        try {
            inspect_hap_frame(&buffer, 4, 4, c.frame.data(), c.frame.size());
            // Reached only if nothing was thrown. Without it a frame that is wrongly accepted
            // would let the test pass.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
}

TEST(HapFrameInspect, CodecFromFourcc)
{
    // Puts the first character into the highest byte: "Hap1" becomes 0x48617031. The casts to
    // uint8_t keep a negative char from spreading into the higher bytes.
    const auto fourcc = [](const char* s) {
        return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
               uint32_t(uint8_t(s[3]));
    };
    // Plain numbers again, to hold the codec values themselves in place and not just their names.
    EXPECT_EQ(hap_codec_from_fourcc(fourcc("Hap1")), 0u);
    EXPECT_EQ(hap_codec_from_fourcc(fourcc("Hap5")), 1u);
    EXPECT_EQ(hap_codec_from_fourcc(fourcc("HapY")), 2u);
    EXPECT_EQ(hap_codec_from_fourcc(fourcc("HapM")), 3u);
    EXPECT_EQ(hap_codec_from_fourcc(fourcc("HapA")), 4u);
    EXPECT_EQ(hap_codec_from_fourcc(fourcc("Hap7")), 5u);
    // The first of these is "Hap1" with its bytes reversed, which is refused and not swapped. An
    // unknown code throws here, whereas hap_codec_info_by_fourcc returns null.
    for (const char* other : {"1paH", "avc1", "hap1"}) {
        try {
            hap_codec_from_fourcc(fourcc(other));
            ADD_FAILURE() << other;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Mov dataformat not hap codec");
        }
    }
}

// ---------------------------------------------------------------------------
// Encode buffers

TEST(HapEncodeBuffer, SizedPerCodec)
{
    struct Case {
        HapFrameCodec codec;
        uint8_t textures;
        uint64_t sizes[2];
        TextureFormatId formats[2];
    };
    // 10 x 10 pictures: 3 x 3 blocks.
    const Case cases[] = {
        {HapFrameCodec_Hap, 1, {72, 0}, {TextureFormatId::RGB_DXT1}},
        {HapFrameCodec_HapAlpha, 1, {144, 0}, {TextureFormatId::RGBA_DXT5}},
        {HapFrameCodec_HapQ, 1, {144, 0}, {TextureFormatId::YCoCg_DXT5}},
        {HapFrameCodec_HapQAlpha, 2, {144, 72}, {TextureFormatId::YCoCg_DXT5, TextureFormatId::A_RGTC1}},
        {HapFrameCodec_HapAlphaOnly, 1, {72, 0}, {TextureFormatId::A_RGTC1}},
        {HapFrameCodec_HapR, 1, {144, 0}, {TextureFormatId::RGBA_BPTC}},
    };
    for (const Case& c : cases) {
        HapEncodeBuffer buffer;
        hap_encode_buffer_clear(&buffer);
        hap_encode_buffer_init(&buffer, 10, 10, c.codec, 3);
        EXPECT_EQ(buffer.texture_count, c.textures);
        // Both entries are filled even when the codec has one texture, so the second count says
        // nothing about whether a second texture exists; texture_count does.
        EXPECT_EQ(buffer.chunk_count[0], 3u);
        EXPECT_EQ(buffer.chunk_count[1], 3u);
        const uint32_t counts[2] = {3, 3};
        EXPECT_EQ(buffer.capacity, HapMaxEncodedSize(c.textures, c.sizes, c.formats, counts)) << c.codec;
        ASSERT_NE(buffer.data, nullptr);

        // Worst case input: incompressible textures of the full size.
        const Bytes t0 = random_bytes(size_t(c.sizes[0]), 1), t1 = random_bytes(size_t(c.sizes[1]) + 1, 2);
        // Random textures test the capacity at its tightest. The one extra byte in t1 gives it a
        // real pointer when the second size is 0, as an empty vector may return null.
        encode_hap_frame(&buffer, t0.data(), t1.data(), c.sizes[0], c.sizes[1], 3, HapCompressor_Snappy);
        HapEncodeBuffer seen;
        hap_encode_buffer_clear(&seen);
        // Only the used bytes are a frame; the rest of the capacity is not part of it. The second
        // buffer borrows the memory of the first, so only the first is freed.
        inspect_hap_frame(&seen, 10, 10, buffer.data, buffer.used);
        EXPECT_EQ(seen.codec, c.codec);
        hap_encode_buffer_free(&buffer);
        EXPECT_EQ(buffer.data, nullptr);
        // A second free has to do nothing, which works because the first one set the pointer to
        // null.
        hap_encode_buffer_free(&buffer);
    }
}

TEST(HapEncodeBuffer, Refusals)
{
    HapEncodeBuffer buffer;
    hap_encode_buffer_clear(&buffer);
    try {
        // The codecs run from 0 to 5, so 6 is the first value past the end.
        hap_encode_buffer_init(&buffer, 16, 16, 6, 1);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown codec");
    }
    // Both textures of a 60000 x 60000 HAP Q Alpha frame fit 32 bits one by
    // one, but not together in one frame.
    try {
        // 15000 x 15000 blocks take 3600000000 bytes at 16 and 1800000000 at 8. The further 24
        // bytes in the message equal three long headers of 8.
        hap_encode_buffer_init(&buffer, 60000, 60000, HapFrameCodec_HapQAlpha, 1);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid hap frame size : 5400000024 bytes exceeds the 4 GiB limit");
    }
    // Neither failed init left memory behind, so the same buffer can be used for the next init
    // without a free.
    EXPECT_EQ(buffer.data, nullptr);

    hap_encode_buffer_init(&buffer, 8, 8, HapFrameCodec_HapQAlpha, 1);
    const Bytes t(64, 1);
    try {
        // An 8 x 8 picture has 4 blocks, hence 64 and 32 bytes. The sizes are right and only the
        // second pointer is missing, which a codec with two textures must refuse.
        encode_hap_frame(&buffer, t.data(), nullptr, 64, 32, 1, 0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "HAPQA : Dxt Buffer 2 == NULL");
    }
    // A texture larger than the buffer was sized for.
    const Bytes big(4096, 1);
    // The failure is printed to stdout as well as thrown. The capture has to start before the call
    // so that the exact line can be compared.
    testing::internal::CaptureStdout();
    try {
        encode_hap_frame(&buffer, big.data(), t.data(), big.size(), 32, 1, 0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "HapResult_Buffer_Too_Small");
    }
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR : HapResult_Buffer_Too_Small\n");
    // Overwrites the codec in a buffer that is otherwise in order: encoding looks at the codec
    // again and does not rely on the check made by init.
    buffer.codec = 9;
    try {
        encode_hap_frame(&buffer, t.data(), t.data(), 64, 32, 1, 0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown codec");
    }
    // Freeing comes after the failed encodes and with the invalid codec still set; the memory from
    // init is still owned by the buffer.
    hap_encode_buffer_free(&buffer);
}

TEST(HapEncodeBuffer, InspectsAFrameInAFile)
{
    const Bytes colour = patterned_bytes(256), alpha = patterned_bytes(128);
    const Bytes frame =
        encode_two(colour, TextureFormatId::YCoCg_DXT5, alpha, TextureFormatId::A_RGTC1, HapCompressor_Snappy, 2);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Other bytes before and after the frame make sure that both the offset and the length are
    // used: a read from the start of the file would find 0x5A instead of a header.
    const Bytes before(100, 0x5A);
    std::fwrite(before.data(), 1, before.size(), f);
    std::fwrite(frame.data(), 1, frame.size(), f);
    std::fwrite(before.data(), 1, 10, f);

    HapEncodeBuffer buffer;
    hap_encode_buffer_clear(&buffer);
    inspect_hap_frame_in_file(&buffer, 16, 16, f, 100, uint32_t(frame.size()));
    EXPECT_EQ(buffer.codec, HapFrameCodec_HapQAlpha);
    EXPECT_EQ(buffer.used, frame.size());
    // Unlike inspect_hap_frame, this call leaves the buffer with its own copy of the bytes read
    // from the file, so it has to be freed.
    EXPECT_EQ(0, std::memcmp(buffer.data, frame.data(), frame.size()));
    hap_encode_buffer_free(&buffer);

    // Past the end of the file: the read fails and the buffer can be freed.
    testing::internal::CaptureStdout();
    // Only 10 bytes follow the frame but 20 more are asked for, so the read ends 10 bytes short
    // and throws.
    EXPECT_THROW(inspect_hap_frame_in_file(&buffer, 16, 16, f, 100, uint32_t(frame.size()) + 20),
                 std::runtime_error);
    std::fflush(stdout);
    // Ends the capture and drops its text. googletest allows only one capture of stdout at a time,
    // so one left open would break a later test.
    testing::internal::GetCapturedStdout();
    hap_encode_buffer_free(&buffer);
    // Closing also deletes the file, since tmpfile creates it that way.
    std::fclose(f);
}
