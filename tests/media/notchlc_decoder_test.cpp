/*
 * Runs the Notch LC decoder node on frames built by hand, so that expected samples can be worked
 * out on paper. A test fills an NlcContent, build_payload lays it out as a payload, wrap_frame
 * compresses that behind a 16-byte header, and Decoder copies the bytes into an input frame and
 * runs the node. Results are read from the output planes with sample, or as an exception's message
 * with error_of. Besides literal values, the references are BT.709 arithmetic in doubles and
 * FFmpeg's own decoder on the same bytes. The rejection test patches header words by number, so a
 * layout change in build_payload must be followed there.
 */
#include "media/notchlc_decoder.h"

#include "media/ffmpeg_intra_decoder.h"
#include "media/filter_graph.h"
#include "media/video_frame.h"
#include "pixel/yuv_to_rgb.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v low byte first at a byte position, whatever the host's byte order. A buffer too short
// for the four bytes grows, with zeros in the gap, so the same helper both patches and appends.
void put32(Bytes& b, size_t pos, uint32_t v)
{
    if (b.size() < pos + 4)
        b.resize(pos + 4);
    for (int i = 0; i < 4; ++i)
        b[pos + i] = static_cast<uint8_t>(v >> (8 * i));
}

void append32(Bytes& b, uint32_t v)
{
    put32(b, b.size(), v);
}

// Hand-made Notch LC content. Chroma and alpha block data are given per 16x16
// block in raster order; luma bit streams per band of 4 rows.
struct NlcContent {
    uint32_t width = 0, height = 0;
    // Bits 0-11 hold the base, bits 12-23 the top, and from bit 24 up two bits per row give the
    // mode, row 0 lowest.
    std::vector<uint32_t> luma_control;            // one per 4x4 block
    std::vector<std::vector<uint32_t>> luma_bands; // words of each band's bit stream
    std::vector<Bytes> chroma_blocks;              // loop, loop2, groups
    bool alpha = false;
    // Two bits per 4x4 sub-block, sub-block 0 in the lowest bits.
    std::vector<uint32_t> alpha_modes;             // one per 16x16 block
    std::vector<Bytes> alpha_blocks;               // 8-byte words of mode-2 sub-blocks
};

// Serialises the content as a 40-byte header, band offsets, luma control words, chroma table,
// optional alpha table, chroma data, alpha data and luma streams. Chroma, alpha and luma data are
// gathered in side buffers while the tables are written, because a table entry is the offset its
// data will have inside its own section.
Bytes build_payload(const NlcContent& c)
{
    // Rounded up, so a partial block at the right or bottom edge gets its own entries: 20x6 has 2
    // bands of 4 rows and 2 blocks of 16x16.
    const uint32_t bands4 = (c.height + 3) / 4, bands16 = (c.height + 15) / 16, blocks16 = bands16 * ((c.width + 15) / 16);
    // Room for the ten header words, which are filled in last because they hold positions known
    // only once the sections are laid out.
    Bytes p(40, 0);
    Bytes luma;
    std::vector<uint32_t> band_offsets;
    for (const auto& band : c.luma_bands) {
        // Band offsets count bytes from the start of the luma data, unlike the chroma and alpha
        // offsets below, which count 32-bit words.
        band_offsets.push_back(static_cast<uint32_t>(luma.size()));
        for (uint32_t w : band)
            append32(luma, w);
    }
    // One entry per band even if the content has fewer streams; a band without one gets offset 0,
    // which keeps the table's length right for the control words that follow it.
    for (uint32_t b = 0; b < bands4; ++b)
        append32(p, b < band_offsets.size() ? band_offsets[b] : 0);
    const uint32_t luma_control_pos = static_cast<uint32_t>(p.size());
    for (uint32_t w : c.luma_control)
        append32(p, w);
    const uint32_t chroma_table_pos = static_cast<uint32_t>(p.size());
    Bytes chroma;
    for (uint32_t i = 0; i < blocks16; ++i) {
        append32(p, static_cast<uint32_t>(chroma.size() / 4));
        // at() throws std::out_of_range if the content has fewer chroma blocks than the picture
        // size calls for.
        const Bytes& blk = c.chroma_blocks.at(i);
        chroma.insert(chroma.end(), blk.begin(), blk.end());
        // The table stores word offsets, so a block has to end on a 4-byte boundary or the next
        // entry would be cut down to a wrong place.
        while (chroma.size() % 4)
            chroma.push_back(0);
    }
    const uint32_t alpha_control_pos = static_cast<uint32_t>(p.size());
    Bytes alpha;
    if (c.alpha) {
        for (uint32_t i = 0; i < blocks16; ++i) {
            append32(p, c.alpha_modes.at(i));
            // The alpha table has two words per block, the sub-block modes and then the word
            // offset of its data. A block with no mode 2 sub-block may bring no data and then
            // shares its offset with the next one.
            append32(p, static_cast<uint32_t>(alpha.size() / 4));
            const Bytes& blk = c.alpha_blocks.at(i);
            alpha.insert(alpha.end(), blk.begin(), blk.end());
        }
        if (alpha.empty())
            alpha.resize(8, 0); // keeps every block's data start below the data end
    }
    const uint32_t chroma_pos = static_cast<uint32_t>(p.size());
    p.insert(p.end(), chroma.begin(), chroma.end());
    p.insert(p.end(), alpha.begin(), alpha.end());
    const uint32_t luma_start = static_cast<uint32_t>(p.size());
    p.insert(p.end(), luma.begin(), luma.end());
    // The alpha data's offset in words from the start of the chroma data. Without alpha it marks
    // the start of the luma data, and word 4 below then comes out equal to word 5, the chroma
    // position.
    const uint32_t alpha_word = static_cast<uint32_t>(chroma.size() / 4);
    // Units are mixed in the header: words 2 to 5 are positions in 32-bit words and word 7 is an
    // offset in words, while words 6 and 9 are sizes in bytes.
    put32(p, 0, c.width);
    put32(p, 4, c.height);
    put32(p, 8, chroma_table_pos / 4);
    put32(p, 12, luma_control_pos / 4);
    // Without alpha the alpha control position is what the no-alpha test expects.
    put32(p, 16, c.alpha ? alpha_control_pos / 4 : (luma_start - 4 * alpha_word) / 4);
    put32(p, 20, chroma_pos / 4);
    put32(p, 24, static_cast<uint32_t>(luma.size()));
    put32(p, 28, alpha_word);
    put32(p, 32, 0);
    put32(p, 36, static_cast<uint32_t>(p.size()));
    return p;
}

// Puts a 16-byte header of magic, payload size, compressed size and compression kind before the
// LZ4 data. The body is LZ4 whatever kind is passed, so a kind other than 1 tests the header check
// alone.
Bytes wrap_frame(const Bytes& payload, uint32_t compression = 1)
{
    // With LZ4_compressBound bytes of room the compression cannot run out of space; the buffer is
    // cut to the real length afterwards.
    Bytes out(16 + LZ4_compressBound(static_cast<int>(payload.size())));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(payload.data()),
        reinterpret_cast<char*>(out.data() + 16), static_cast<int>(payload.size()),
        static_cast<int>(out.size() - 16));
    out.resize(16 + static_cast<size_t>(n));
    put32(out, 0, 0x4E4C4331u);
    put32(out, 4, static_cast<uint32_t>(payload.size()));
    put32(out, 8, static_cast<uint32_t>(n));
    put32(out, 12, compression);
    return out;
}

// Chroma block helpers.
Bytes chroma_block(uint16_t loop, uint16_t loop2, const std::vector<std::array<uint8_t, 4>>& endpoints,
    const std::vector<uint32_t>& selectors)
{
    // Both loop words go in low byte first. Each group after them takes 8 bytes: endpoints U0, V0,
    // U1, V1 and then 32 bits of selectors, two bits each.
    Bytes b{static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8), static_cast<uint8_t>(loop2),
        static_cast<uint8_t>(loop2 >> 8)};
    // Runs over endpoints and indexes selectors alongside, so selectors must be at least as long.
    for (size_t i = 0; i < endpoints.size(); ++i) {
        b.insert(b.end(), endpoints[i].begin(), endpoints[i].end());
        put32(b, b.size(), selectors[i]);
    }
    return b;
}

Bytes flat_chroma(uint8_t u, uint8_t v)
{
    // Both endpoints are equal, so whatever selector is read the interpolation gives the same
    // colour.
    return chroma_block(0, 0, {{u, v, u, v}}, {0});
}

// A frame whose luma is a constant (all rows mode 0, base = top = value).
NlcContent flat_content(uint32_t w, uint32_t h, uint16_t luma, uint8_t u, uint8_t v)
{
    // luma must fit in 12 bits: it is stored both as base and as top of each control word, and a
    // larger value would spill into the neighbouring field.
    NlcContent c;
    c.width = w;
    c.height = h;
    const uint32_t bx4 = (w + 3) / 4, bands4 = (h + 3) / 4;
    c.luma_control.assign(bx4 * bands4, luma | (static_cast<uint32_t>(luma) << 12));
    // Mode 0 takes one bit per pixel, 16 per 4x4 block, rounded up to whole words: at width 20
    // that is 5 blocks, 80 bits, 3 words. Tests that switch to wider row modes must supply longer
    // streams.
    for (uint32_t b = 0; b < bands4; ++b)
        c.luma_bands.push_back(std::vector<uint32_t>((bx4 * 16 + 31) / 32, 0));
    const uint32_t blocks16 = ((w + 15) / 16) * ((h + 15) / 16);
    for (uint32_t i = 0; i < blocks16; ++i)
        c.chroma_blocks.push_back(flat_chroma(u, v));
    return c;
}

// Holds a decoder node and the input frame it reads for the length of a test. The same pair can
// run many frames, which lets a test check that a refused frame does not spoil the next one.
struct Decoder {
    FilterNode* node = nullptr;
    VideoFrame* input = video_frame_alloc();
    Decoder(uint32_t w, uint32_t h, PixFmt fmt, uint8_t slices = 1)
    {
        node = create_notchlc_decoder_node(NotchLcDecoderParams{static_cast<int32_t>(fmt), w, h, slices});
    }
    ~Decoder()
    {
        // The node goes first because its inputs[0] may still point at the input frame.
        filter_node_free(node);
        video_frame_free(&input);
    }
    // Sizes the input for this frame, copies the bytes in and processes it. The returned frame is
    // the node's output, which a later run on the same Decoder writes over, so read the samples
    // before running again.
    VideoFrame* run(const Bytes& frame, uint32_t number = 7)
    {
        video_frame_reserve_data(input, static_cast<uint32_t>(frame.size()), VideoFrameNotchLcData);
        std::memcpy(input->planes[0], frame.data(), frame.size());
        input->frame_number = number;
        node->inputs[0] = input;
        node->process(node);
        return node->output;
    }
};

// linesize counts bytes, so the row is found on the byte pointer before the cast, and x then
// counts 16-bit samples. Use it only for planes of 16-bit samples.
uint16_t sample(const VideoFrame* f, uint32_t plane, uint32_t x, uint32_t y)
{
    return reinterpret_cast<const uint16_t*>(f->planes[plane] + y * f->linesize[plane])[x];
}

// Turns a run into a string to compare: the message of a std::runtime_error, or a fixed text when
// nothing is thrown. Other exception types pass through and fail the test.
std::string error_of(Decoder& d, const Bytes& frame)
{
    try {
        d.run(frame);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(NotchLcBitReader, ReadsLsbFirstAcrossWordsAndStopsAtTheEnd)
{
    const uint8_t data[8] = {0x21, 0x43, 0x65, 0x87, 0xEF, 0xCD, 0xAB, 0x89};
    NotchLcBitReader r;
    // The size is given in 32-bit words, not bytes. Read low byte first, the two words are
    // 0x87654321 and 0x89ABCDEF.
    notchlc_bit_reader_init(&r, data, 2);
    EXPECT_EQ(notchlc_read_bits(&r, 4), 0x1u);
    EXPECT_EQ(notchlc_read_bits(&r, 8), 0x32u);
    EXPECT_EQ(notchlc_read_bits(&r, 12), 0x654u);
    // 8 bits left in the buffer, 8 more from the second word.
    EXPECT_EQ(notchlc_read_bits(&r, 16), 0xEF87u);
    // The reads so far took 4 + 8 + 12 + 16 = 40 bits, so these 24 finish the 64 and the next
    // single bit has nothing left to come from.
    EXPECT_EQ(notchlc_read_bits(&r, 24), 0x89ABCDu);
    EXPECT_THROW(notchlc_read_bits(&r, 1), std::runtime_error);
    NotchLcBitReader z;
    notchlc_bit_reader_init(&z, data, 2);
    EXPECT_EQ(notchlc_read_bits(&z, 32), 0x87654321u);
    // The second word is still unread here, so it is the bit count that gets refused; the two
    // messages tell the cases apart.
    for (uint32_t bad : {0u, 33u}) {
        try {
            notchlc_read_bits(&z, bad);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), bad == 0 ? "Invalid bit count zero" : "Invalid bit count > 32");
        }
    }
}

TEST(NotchLcDecoder, LumaRowModesAndUnsignedDelta)
{
    // Two 4x4 blocks in one band. Block 0: base 100, top 1000, rows in modes
    // 0, 1, 2, 3. Block 1: base 2000 above top 1000, every row mode 1.
    NlcContent c = flat_content(8, 4, 0, 0x80, 0x80);
    // The expected fractions round up: with a delta of 900, selector 4 of 7 gives 100 + 514.3,
    // expected as 615. In block 1 the delta 1000 - 2000 is taken as unsigned, so a non-zero
    // selector yields a huge value that is held at 4095, while selector 0 still gives the base.
    c.luma_control = {100u | (1000u << 12) | (0u << 24) | (1u << 26) | (2u << 28) | (3u << 30),
        2000u | (1000u << 12) | (0x55u << 24)};
    // Bit stream, LSB first: block 0 rows take 4, 8, 12 and 16 bits, block 1
    // rows 8 bits each.
    uint64_t bits = 0;
    uint32_t n = 0;
    // Adds count bits above those already waiting. Flushing has to keep n low enough for the next
    // push to fit in 64 bits.
    const auto push = [&](uint64_t v, uint32_t count) {
        bits |= v << n;
        n += count;
    };
    std::vector<uint32_t> words;
    const auto flush = [&]() {
        while (n >= 32) {
            words.push_back(static_cast<uint32_t>(bits));
            bits >>= 32;
            n -= 32;
        }
    };
    // The lowest bit belongs to the leftmost pixel, so 0b1010 reads as selectors 0, 1, 0, 1.
    push(0b1010, 4);                                  // 100, 1000, 100, 1000
    push(0 | (1 << 2) | (2 << 4) | (3 << 6), 8);      // 100, 400, 700, 1000
    push(7 | (1 << 3) | (0 << 6) | (4 << 9), 12);     // 1000, 229, 100, 615
    flush();
    push(15 | (1 << 4) | (8 << 8) | (0 << 12), 16);   // 1000, 160, 580, 100
    flush();
    for (int row = 0; row < 4; ++row) {
        push(0 | (1 << 2) | (2 << 4) | (3 << 6), 8);  // 2000, 4095, 4095, 4095
        flush();
    }
    // The stream has 40 + 32 = 72 bits, so 8 are left over and need a third word of their own.
    if (n)
        words.push_back(static_cast<uint32_t>(bits));
    // Replaces the single word flat_content made for this band, which holds just the 32 bits that
    // two mode 0 blocks need.
    c.luma_bands = {words};

    Decoder d(8, 4, PixFmt_PlanarYUV444_12LE);
    const VideoFrame* out = d.run(wrap_frame(build_payload(c)), 42);
    EXPECT_EQ(out->frame_number, 42u);
    EXPECT_EQ(out->flags, 0u);
    const uint16_t expected[4][8] = {
        {100, 1000, 100, 1000, 2000, 4095, 4095, 4095},
        {100, 400, 700, 1000, 2000, 4095, 4095, 4095},
        {1000, 229, 100, 615, 2000, 4095, 4095, 4095},
        {1000, 160, 580, 100, 2000, 4095, 4095, 4095},
    };
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(sample(out, 0, x, y), expected[y][x]) << x << "," << y;
}

TEST(NotchLcDecoder, ChromaBlockLayouts)
{
    // Three 16x16 blocks side by side.
    NlcContent c = flat_content(48, 16, 2048, 0, 0);
    // Block 0: one group, 4x4 sub-blocks; selectors 0,1,2,3 repeating. U runs
    // 0x00 -> 0xFF, V 0xFF -> 0x00 (truncation toward zero), U0 0xAB widens
    // to 0xABB.
    c.chroma_blocks[0] = chroma_block(0, 0, {{0x00, 0xFF, 0xFF, 0x00}}, {0xE4E4E4E4u});
    // Block 1: loop bit 0 only, loop2 0: quadrant 0 one group of 2x2
    // sub-blocks, the others stay 0.
    c.chroma_blocks[1] = chroma_block(1, 0, {{0xAB, 0x10, 0x00, 0x00}}, {0x00000004u});
    // Block 2: loop 0, loop2 non-zero: four groups per quadrant, per-row
    // selectors inside each 4x4 sub-block.
    std::vector<std::array<uint8_t, 4>> ep(16, std::array<uint8_t, 4>{0x00, 0x00, 0xFF, 0xFF});
    std::vector<uint32_t> sel(16, 0);
    // Here a group's 32 bits cover one 4x4 sub-block at two bits per pixel, so each byte is one
    // row, the lowest byte being row 0.
    sel[0] = 0x000000E4u; // quadrant 0, sub-block 0: row 0 gets selectors 0,1,2,3
    sel[15] = 0xFF000000u; // quadrant 3, sub-block 3: row 3 all selector 3
    c.chroma_blocks[2] = chroma_block(0, 1, ep, sel);

    Decoder d(48, 16, PixFmt_PlanarYUV444_12LE);
    const VideoFrame* out = d.run(wrap_frame(build_payload(c)));
    // Block 0: sub-block i uses selector i % 4 (0xE4 = 3,2,1,0 from the top bits).
    const uint16_t u_by_sel[4] = {0, 1365, 2730, 4095};
    // Worked as 4095 + (s * -4095 + 2) / 3. For s = 1 that is -4093 / 3 = -1364.33, cut to -1364,
    // hence 2731; rounding down instead would give 2730.
    const uint16_t v_by_sel[4] = {4095, 2731, 1366, 1}; // -4094.33 truncates toward zero
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t s = i % 4;
        // Samples a pixel inside the 4x4 sub-block rather than its corner, to show that the
        // selector covers more than the first pixel.
        const uint32_t x = (i % 4) * 4 + 3, y = (i / 4) * 4 + 2;
        EXPECT_EQ(sample(out, 1, x, y), u_by_sel[s]) << i;
        EXPECT_EQ(sample(out, 2, x, y), v_by_sel[s]) << i;
    }
    // Block 1: sub-block 1 of quadrant 0 (pixels 2..3, rows 0..1) has selector 1.
    EXPECT_EQ(sample(out, 1, 16, 0), 0xABB);
    EXPECT_EQ(sample(out, 2, 16, 0), 0x100);
    // 0xABB is 2747, so this is 2747 - 2745 / 3 = 1832.
    EXPECT_EQ(sample(out, 1, 16 + 3, 1), 0xABB + (1 * (0 - 0xABB) + 2) / 3);
    EXPECT_EQ(sample(out, 1, 16 + 8, 0), 0);  // quadrant 1 stays 0
    EXPECT_EQ(sample(out, 1, 16 + 15, 15), 0);
    // Block 2.
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(sample(out, 1, 32 + k, 0), u_by_sel[k]) << k;
    EXPECT_EQ(sample(out, 1, 32, 1), 0);
    EXPECT_EQ(sample(out, 2, 32 + 15, 15), 4095);
    EXPECT_EQ(sample(out, 2, 32 + 15, 14), 0);
}

TEST(NotchLcDecoder, AlphaModesAndMissingAlpha)
{
    NlcContent c = flat_content(16, 16, 2048, 0x80, 0x80);
    c.alpha = true;
    // Sub-block 0 mode 0, 1 mode 1, 2 mode 2, the rest mode 1.
    c.alpha_modes = {0u | (1u << 2) | (2u << 4) | (0x15555555u << 6 & 0xFFFFFFC0u)};
    // a0 = 0, a1 = 0xFF; row 0 indices 0, 7, 1, 6.
    const uint64_t idx = 0 | (7 << 3) | (1 << 6) | (6 << 9);
    // An 8-byte mode 2 word: a0 in byte 0, a1 in byte 1, then sixteen 3-bit indices in 48 bits.
    // Index 0 gives a0, index 7 gives a1, and those between step evenly from one to the other.
    const uint64_t word = 0x00 | (0xFFull << 8) | (idx << 16);
    Bytes blk(8);
    for (int i = 0; i < 8; ++i)
        blk[i] = static_cast<uint8_t>(word >> (8 * i));
    c.alpha_blocks = {blk};
    Decoder d(16, 16, PixFmt_PlanarYUVA444_12LE);
    const VideoFrame* out = d.run(wrap_frame(build_payload(c)));
    EXPECT_EQ(sample(out, 3, 0, 0), 0);
    EXPECT_EQ(sample(out, 3, 4, 3), 4095);
    EXPECT_EQ(sample(out, 3, 8, 0), 0);
    EXPECT_EQ(sample(out, 3, 9, 0), 0xFFF);
    // Alpha widens to 12 bits by repeating its high nibble, where chroma repeats its low one: 36
    // is 0x24 and becomes 0x242.
    EXPECT_EQ(sample(out, 3, 10, 0), (36u << 4) | (36u >> 4)); // entry 1 = 255 / 7 = 36
    EXPECT_EQ(sample(out, 3, 11, 0), (218u << 4) | (218u >> 4));
    EXPECT_EQ(sample(out, 3, 15, 15), 4095);

    // Sub-block 15 was mode 1, and setting both bits makes it 3, the one value of the two-bit
    // field that has no meaning.
    c.alpha_modes[0] |= 3u << 30; // sub-block 15 mode 3
    EXPECT_EQ(error_of(d, wrap_frame(build_payload(c))), "Invalid alpha control");

    // No alpha in the payload: opaque everywhere.
    const NlcContent plain = flat_content(16, 16, 2048, 0x80, 0x80);
    const VideoFrame* o2 = d.run(wrap_frame(build_payload(plain)));
    for (uint32_t y = 0; y < 16; y += 5)
        for (uint32_t x = 0; x < 16; x += 3)
            EXPECT_EQ(sample(o2, 3, x, y), 4095);
}

TEST(NotchLcDecoder, RgbOutputs)
{
    // 20x6: partial blocks on both axes. Grey (Y 2048, chroma neutral 0x80 ->
    // 0x800) becomes 128 / 32896; a red-ish chroma checks the coefficients.
    const NlcContent grey = flat_content(20, 6, 2048, 0x80, 0x80);
    struct Case {
        PixFmt fmt;
        uint32_t bytes;
        bool writes_fourth;
    };
    for (const Case k : {Case{PixFmt_PackedRGBA8, 1, true}, Case{PixFmt_PackedRGBX8, 1, false},
             Case{PixFmt_PackedRGBA16LE, 2, true}, Case{PixFmt_PackedRGBX16LE, 2, false}}) {
        SCOPED_TRACE(pix_fmt_name(k.fmt));
        Decoder d(20, 6, k.fmt, 0);
        // The output frame is there before the first run and the same one is written by it, so it
        // can be filled beforehand to show which bytes the decoder leaves alone.
        VideoFrame* out = d.node->output;
        for (uint32_t y = 0; y < 6; ++y)
            std::memset(out->planes[0] + y * out->linesize[0], 0x5A, 20 * 4 * k.bytes);
        d.run(wrap_frame(build_payload(grey)));
        EXPECT_EQ(out->width, 20u);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 20; ++x) {
                const uint8_t* p = out->planes[0] + y * out->linesize[0] + x * 4 * k.bytes;
                if (k.bytes == 1) {
                    ASSERT_EQ(p[0], 128);
                    ASSERT_EQ(p[1], 128);
                    ASSERT_EQ(p[2], 128);
                    // The X formats must leave the fourth channel as it was, so the 0x5A fill has
                    // to survive there.
                    ASSERT_EQ(p[3], k.writes_fourth ? 255 : 0x5A);
                } else {
                    const auto* q = reinterpret_cast<const uint16_t*>(p);
                    // 2048 x 65535 / 4095 = 32775.5: neutral chroma leaves
                    // the grey grey.
                    ASSERT_EQ(q[0], 32776);
                    ASSERT_EQ(q[1], 32776);
                    ASSERT_EQ(q[2], 32776);
                    ASSERT_EQ(q[3], k.writes_fourth ? 65535 : 0x5A5A);
                }
            }
    }
}

// BT.709 full range worked in doubles from 12-bit samples: the ground truth
// the conversion is held to, to the nearest code of a target whose largest
// code is out_max.
double bt709_full(int channel, double y, double u, double v, double out_max)
{
    // Derives the weights from the BT.709 luma coefficients: red gets 1.5748 of Cr and blue 1.8556
    // of Cb. The result is not clamped, so callers have to limit it to 0..out_max themselves.
    const double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
    const double cb = u - 2048.0, cr = v - 2048.0;
    double rgb = y + 2.0 * (1.0 - kr) * cr;
    if (channel == 1)
        rgb = y - 2.0 * (1.0 - kb) * kb / kg * cb - 2.0 * (1.0 - kr) * kr / kg * cr;
    else if (channel == 2)
        rgb = y + 2.0 * (1.0 - kb) * cb;
    return rgb * out_max / 4095.0;
}

long nearest_code(double v, double out_max)
{
    // Clamped first, so an out-of-range colour lands on the end code; lround then takes halves
    // upwards, as nothing negative is left.
    return std::lround(std::clamp(v, 0.0, out_max));
}

// Flat pictures whose codes the conversion once got wrong: light greys a
// level too bright in 8 bits (luma taken as Y / 16, cut), greys with a red
// cast in 16 bits (chroma widened before its middle was taken off), and
// the green of a strong U dozens of codes low in 16 bits (its U weight
// 386/2048 where BT.709 gives 383.6/2048).
TEST(NotchLcDecoder, FlatColoursAreBt709FullRange)
{
    // The first row catches the luma error: 4080 / 16 is 255, but 4080 * 255 / 4095 is 254.07, so
    // 254 is right. With U at 0xFF, blue passes the top and must stop at the largest code.
    const struct {
        uint16_t y;
        uint8_t u, v;
        PixFmt fmt;
        int rgb[3];
    } cases[] = {
        {4080, 0x80, 0x80, PixFmt_PackedRGBA8, {254, 254, 254}},
        {4095, 0x80, 0x80, PixFmt_PackedRGBX8, {255, 255, 255}},
        {0, 0x80, 0x80, PixFmt_PackedRGBA8, {0, 0, 0}},
        {2048, 0x80, 0x80, PixFmt_PackedRGBX16LE, {32776, 32776, 32776}},
        {4095, 0x80, 0xFF, PixFmt_PackedRGBA8, {255, 195, 255}},
        {1000, 0xFF, 0x80, PixFmt_PackedRGBA8, {62, 38, 255}},
        {1000, 0xFF, 0x80, PixFmt_PackedRGBA16LE, {16004, 9867, 65535}},
        {3000, 0x00, 0x00, PixFmt_PackedRGBA8, {0, 255, 0}},
    };
    for (const auto& c : cases) {
        // The casts to int matter: a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << c.y << " " << int(c.u) << " " << int(c.v) << " " << pix_fmt_name(c.fmt));
        const bool wide = c.fmt == PixFmt_PackedRGBA16LE || c.fmt == PixFmt_PackedRGBX16LE;
        const double out_max = wide ? 65535.0 : 255.0;
        // Widens the chroma bytes as the decoder does. 0x80 becomes exactly 0x800, the 2048 that
        // bt709_full subtracts, so neutral chroma adds nothing.
        const double u = (c.u << 4) | (c.u & 0x0F), v = (c.v << 4) | (c.v & 0x0F);
        Decoder d(4, 4, c.fmt);
        const VideoFrame* out = d.run(wrap_frame(build_payload(flat_content(4, 4, c.y, c.u, c.v))));
        for (int ch = 0; ch < 3; ++ch) {
            const int got = wide ? reinterpret_cast<const uint16_t*>(out->planes[0])[ch] : out->planes[0][ch];
            // Checked against both the literal and the formula, so a slip in either one shows up.
            EXPECT_EQ(got, c.rgb[ch]) << "channel " << ch;
            EXPECT_EQ(got, nearest_code(bt709_full(ch, c.y, u, v, out_max), out_max)) << "channel " << ch;
        }
    }
}

TEST(NotchLcDecoder, RejectsBrokenFramesAndPayloads)
{
    const NlcContent good = flat_content(16, 8, 2048, 0x80, 0x80);
    const Bytes payload = build_payload(good);
    Decoder d(16, 8, PixFmt_PlanarYUV444_12LE);
    ASSERT_EQ(error_of(d, wrap_frame(payload)), "(no exception)");

    // Changes one 32-bit payload word and compresses again, so the frame header and the LZ4 data
    // stay valid and the refusal has to come from the payload checks.
    const auto patched = [&](size_t word, uint32_t value) {
        Bytes p = payload;
        put32(p, 4 * word, value);
        return wrap_frame(p);
    };
    Bytes truncated_lz4 = wrap_frame(payload);
    truncated_lz4.resize(truncated_lz4.size() - 3);
    // The header is told the shorter length, so the size check passes and the damage shows up only
    // in decompression.
    put32(truncated_lz4, 8, static_cast<uint32_t>(truncated_lz4.size() - 16));
    Bytes oversized_claim = wrap_frame(payload);
    // Claims the whole frame's length, which is 16 more than the bytes that follow the header.
    put32(oversized_claim, 8, static_cast<uint32_t>(oversized_claim.size()));
    Bytes bad_magic = wrap_frame(payload);
    bad_magic[0] ^= 1;

    struct Case {
        const char* name;
        Bytes frame;
        const char* message;
    };
    // The payload is 112 bytes, or 28 words. The control table needs 8 words, so a start at word
    // 29 is already outside, while word 26 is inside but runs on to word 34; the two cases reach
    // different messages.
    const std::vector<Case> cases = {
        {"tiny", Bytes(15, 0), "Too small Notch LC frame"},
        {"magic", bad_magic, "Invalid Notch LC frame (1)"},
        {"lzf", wrap_frame(payload, 0), "LZF Notch LC frame unsupported\n"},
        {"format", wrap_frame(payload, 2), "Unsupported Notch LC frame format\n"},
        {"compressed size past input", oversized_claim, "Invalid Notch LC frame (2)"},
        {"lz4 damaged", truncated_lz4, "Fail to uncompress Notch LC (2)"},
        {"short payload", wrap_frame(Bytes(20, 0)), "Invalid notch ld data (3)"},
        {"chroma table", patched(2, 0x3FFFFFFF), "Notch Lc invalid data (4)"},
        {"luma control", patched(3, static_cast<uint32_t>(payload.size() / 4 + 1)), "Notch Lc invalid data (5)"},
        {"alpha control", patched(4, 0xFFFFFFFF), "Notch Lc invalid data (6)"},
        {"chroma data", patched(5, static_cast<uint32_t>(payload.size())), "Notch Lc invalid data (7)"},
        {"alpha data", patched(7, 0x40000000), "Notch Lc invalid data (9)"},
        {"alpha count", patched(8, 0x40000000), "Notch Lc invalid data (10)"},
        {"data end", patched(9, static_cast<uint32_t>(payload.size() + 1)), "Notch Lc invalid data (11)"},
        {"luma size", patched(6, static_cast<uint32_t>(payload.size())), "Notch Lc invalid data (12)"},
        {"luma start", patched(7, static_cast<uint32_t>(payload.size() / 4 - 1)), "Notch Lc invalid data (13)"},
        {"width", patched(0, 32), "Texture width != width unsupported"},
        {"height", patched(1, 4), "Texture height != height unsupported"},
        // A luma control table that would run past the payload end.
        {"luma control tail", patched(3, static_cast<uint32_t>(payload.size() / 4 - 2)),
            "Notch Lc invalid luma control"},
        {"band offset", [&] {
             Bytes p = payload;
             // Byte 40 is the first band's offset, right after the header; 0x10000 is far past
             // this picture's 16 bytes of luma.
             put32(p, 40, 0x10000);
             return wrap_frame(p);
         }(),
            "Notch Lc invalid luma offset"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(error_of(d, k.frame), k.message) << k.name;
    // The decoder still works after every refusal.
    EXPECT_EQ(error_of(d, wrap_frame(payload)), "(no exception)");

    // Sets the input by hand, since run would mark the frame as Notch LC data and the check on the
    // kind of data would not be reached.
    VideoFrame* wrong_kind = video_frame_alloc();
    video_frame_reserve_data(wrong_kind, 16, VideoFrameProresData);
    d.node->inputs[0] = wrong_kind;
    try {
        d.node->process(d.node);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid data descriptor");
    }
    video_frame_free(&wrong_kind);
}

TEST(NotchLcDecoder, ConstructionChecks)
{
    // Returns the message of a failed creation; a node that does get made is freed at once.
    const auto fails = [](NotchLcDecoderParams p) {
        try {
            FilterNode* n = create_notchlc_decoder_node(p);
            filter_node_free(n);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("(no exception)");
    };
    EXPECT_EQ(fails({PixFmt_PlanarYUV444_12LE, 0, 16, 1}), "Invalid decoding resolution");
    EXPECT_EQ(fails({PixFmt_PlanarYUV444_12LE, 16, 0, 1}), "Invalid decoding resolution");
    EXPECT_EQ(fails({PixFmt_PlanarYUV444, 16, 16, 1}), "Unsupported dst fmt");
    EXPECT_EQ(fails({PixFmt_PackedRGBX16LE, 16, 16, 1}), "(no exception)");
}

// FFmpeg's own Notch LC decoder reads the same hand-made frame.
// A 32x16 frame with every luma row mode, ramps and a chroma block of
// mixed endpoints.
NlcContent varied_content()
{
    NlcContent c = flat_content(32, 16, 0, 0x40, 0xC0);
    // The base climbs by 64 and the top falls by 40, so the top drops below the base from i = 29
    // (1856 against 1840), which brings in the unsigned delta too. 0xE4 gives rows 0 to 3 the
    // modes 0 to 3.
    for (size_t i = 0; i < c.luma_control.size(); ++i)
        c.luma_control[i] = static_cast<uint32_t>(64 * i) | (static_cast<uint32_t>(3000 - 40 * i) << 12) |
            (0xE4u << 24);
    for (auto& band : c.luma_bands)
        for (size_t i = 0; i < band.size(); ++i)
            band[i] = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
    // Enough stream words for the wider rows (modes 0..3 need 40 bits per block).
    for (auto& band : c.luma_bands)
        band.resize(12, 0x5A5AA5A5u);
    // Loop bits 0 and 2 give quadrants 0 and 2 one group each, and the non-zero second word gives
    // quadrants 1 and 3 four each. That makes the 1 + 4 + 1 + 4 = 10 groups, in quadrant order.
    c.chroma_blocks[1] = chroma_block(0x5, 0x1,
        std::vector<std::array<uint8_t, 4>>(1 + 4 + 1 + 4, std::array<uint8_t, 4>{0x12, 0xF0, 0xE1, 0x0F}),
        std::vector<uint32_t>(10, 0x6C93B41Eu));
    return c;
}

// Every pixel of a varied frame, in each RGB target, is the BT.709 full
// range colour of the decoder's own 4:4:4 picture to the nearest code, but
// for the fixed point's slack of a few hundredths of a code; the 8-bit
// targets are, to the byte, what the YUV to RGB kernels make of that picture.
TEST(NotchLcDecoder, RgbTargetsAreBt709FullRangeOfTheYuvPicture)
{
    const Bytes frame = wrap_frame(build_payload(varied_content()));
    Decoder yuv_decoder(32, 16, PixFmt_PlanarYUV444_12LE);
    const VideoFrame* yuv = yuv_decoder.run(frame);
    for (const PixFmt fmt : {PixFmt_PackedRGBA8, PixFmt_PackedRGBX8, PixFmt_PackedRGBA16LE, PixFmt_PackedRGBX16LE}) {
        SCOPED_TRACE(pix_fmt_name(fmt));
        const bool wide = fmt == PixFmt_PackedRGBA16LE || fmt == PixFmt_PackedRGBX16LE;
        const double out_max = wide ? 65535.0 : 255.0;
        Decoder d(32, 16, fmt);
        const VideoFrame* out = d.run(frame);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const double exact = std::clamp(bt709_full(ch, sample(yuv, 0, x, y), sample(yuv, 1, x, y),
                                                               sample(yuv, 2, x, y), out_max),
                                                    0.0, out_max);
                    const uint8_t* row = out->planes[0] + y * out->linesize[0];
                    const double got = wide ? reinterpret_cast<const uint16_t*>(row)[4 * x + ch] : row[4 * x + ch];
                    // Rounding to the nearest code may be off by 0.5; the other 0.05 is the
                    // allowance for fixed-point weights.
                    ASSERT_LE(std::fabs(got - exact), 0.55) << "at " << x << "," << y << " channel " << ch;
                }
        if (wide)
            continue;
        pixel::YuvToRgbSetup setup{};
        ASSERT_TRUE(pixel::yuv_to_rgb_setup(PixFmt_PlanarYUV444_12LE, pixel::YuvMatrix::Bt709, true, 0, &setup));
        // The RGBA8 kernel serves as reference for RGBX8 as well, because the comparison below
        // leaves out the fourth channel.
        const pixel::YuvToRgbKernel kernel =
            pixel::select_yuv_to_rgb_kernel(PixFmt_PlanarYUV444_12LE, PixFmt_PackedRGBA8, false);
        ASSERT_NE(kernel, nullptr);
        std::vector<uint8_t> shared(32 * 16 * 4);
        uint8_t* dst[4] = {shared.data(), nullptr, nullptr, nullptr};
        const int64_t dst_linesize[4] = {32 * 4, 0, 0, 0};
        kernel(dst, yuv->planes, dst_linesize, yuv->linesize, 32, 16, 0, 16, setup);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(out->planes[0][y * out->linesize[0] + 4 * x + ch], shared[(y * 32 + x) * 4 + ch])
                        << "at " << x << "," << y << " channel " << ch;
    }
}

TEST(NotchLcDecoder, AgreesWithFfmpegOnAHandMadeFrame)
{
    const NlcContent c = varied_content();
    const Bytes frame = wrap_frame(build_payload(c));

    Decoder ours(32, 16, PixFmt_PlanarYUV444_12LE);
    const VideoFrame* a = ours.run(frame);

    FilterNode* ff = nullptr;
    try {
        ff = create_ffmpeg_intra_decoder_node(
            FfmpegDecoderParams{VideoFrameNotchLcData, 32, 16, 0x6E636C63u, 0, PixFmt_PlanarYUV444_12LE, 0, 0, 0, kUntaggedColours});
    } catch (const std::exception& e) {
        // FAIL returns from the test, so the code below can rely on ff being set.
        FAIL() << "FFmpeg's Notch LC decoder refused: " << e.what();
    }
    // FFmpeg's node gets its own input frame with the same bytes, as Decoder creates only the
    // Notch LC node. Both nodes stay alive through the comparison because a and b are their output
    // frames.
    VideoFrame* in = video_frame_alloc();
    video_frame_reserve_data(in, static_cast<uint32_t>(frame.size()), VideoFrameNotchLcData);
    std::memcpy(in->planes[0], frame.data(), frame.size());
    ff->inputs[0] = in;
    ff->process(ff);
    const VideoFrame* b = ff->output;
    for (uint32_t p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                ASSERT_EQ(sample(a, p, x, y), sample(b, p, x, y)) << "plane " << p << " at " << x << "," << y;
    filter_node_free(ff);
    video_frame_free(&in);
}

} // namespace
