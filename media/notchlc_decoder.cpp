/*
 * Decodes LZ4-packed Notch LC frames into 12-bit planar YUV 4:4:4 and, when asked, converts that
 * to packed RGB with 8 or 16 bits per sample. Setup fixes the picture size, conversion kernel and
 * slice plans once. For each frame the process call unpacks the payload into a buffer the node
 * keeps, parse_layout turns its header into checked tables, and slice functions fill the planes
 * from them. The luma, alpha and chroma stages write separate planes of one target frame, so their
 * order is free, but the RGB conversion reads the finished planes and must run last. Input that
 * fails a check throws std::runtime_error.
 */
#include "media/notchlc_decoder.h"

#include "media/byte_cursor.h"
#include "media/slice_threading.h"
#include "media/video_frame.h"
#include "pixel/yuv_to_rgb.h"
#include "platform/log.h"

#include <lz4.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Compared with the frame's first word read little-endian, so an accepted frame begins with the
// bytes 31 43 4C 4E.
constexpr uint32_t kNotchLcMagic = 0x4E4C4331u;
constexpr uint32_t kHeaderBytes = 40;   // ten 32-bit words at the start of the payload
constexpr uint32_t kSpareBytes = 64;    // kept behind every payload
// Largest position accepted in units of 4 bytes: times 4 it is 0xFFFFFFF8, which still fits 32
// bits.
constexpr uint32_t kMaxX4Position = 0x3FFFFFFEu;

// State kept from frame to frame. The two video frames, the payload buffer and the record itself
// are owned here and released together by free_record.
struct NotchLcDecoderNode {
    // The same frame is handed out on each call, so a picture lasts only until the next one is
    // decoded.
    VideoFrame* output;
    VideoFrame* yuv; // 4:4:4 intermediate when converting to RGB
    uint32_t width, height;
    uint8_t alpha_wanted;
    uint8_t convert_to_rgb;
    uint8_t slice_threads;
    PixFmt yuv_pix_fmt;
    uint8_t* payload;
    uint32_t payload_size;
    // Allocated bytes of payload, spare bytes included. The buffer grows when a frame needs more
    // and does not shrink.
    uint32_t capacity;
    SliceThreadingInfo band_slices;  // bands of 4 rows
    SliceThreadingInfo block_slices; // bands of 16 rows
    SliceThreadingInfo row_slices;
    // Null when the output is YUV; setup derives convert_to_rgb from that.
    NotchLcConvertKernel kernel;
};

// The parsed payload header, all positions in bytes.
struct NotchLcLayout {
    // Borrowed from the node's payload buffer, so a layout serves one frame only: the next frame
    // overwrites or frees those bytes.
    const uint8_t* payload;
    uint64_t size;
    uint32_t tex_width, tex_height;
    uint64_t chroma_offsets; // table of one entry per 16x16 block
    uint64_t luma_control;   // one word per 4x4 block
    uint64_t alpha_control;  // two words per 16x16 block
    uint64_t chroma_data;
    // alpha_slice adds this to chroma_data before it applies a block's own offset.
    uint64_t alpha_data;
    uint64_t data_end;
    // Found by counting back from data_end; the band offsets in luma_offset_table are relative to
    // it.
    uint64_t luma_start;
    // Runs to the end of the payload, not to data_end, and bounds both the band offsets and the
    // bit reader.
    uint64_t luma_length;
    bool has_alpha;
    // The tables every stage indexes, checked against the payload once.
    ByteCursor luma_offset_table;    // one word per band of 4 rows
    ByteCursor luma_control_table;   // one word per 4x4 block
    ByteCursor chroma_offset_table;  // one word per 16x16 block
    ByteCursor alpha_control_table;  // two words per 16x16 block (with alpha only)
};

// What the slice functions of one frame share; they only read it. For YUV output target and output
// are the same frame. The job and its layout are locals of notchlc_decoder_process, so the slices
// must be over before that function returns.
struct StageJob {
    const NotchLcLayout* layout;
    VideoFrame* target;  // 4:4:4 frame receiving the decoded planes
    VideoFrame* output;  // RGB output (conversion stage)
    NotchLcConvertKernel kernel;
    uint32_t width, height;
};

// Rounds up without forming a + b - 1, which could wrap for a large a: 1080 rows in bands of 16
// give 67 + 1 = 68.
uint32_t ceil_div(uint32_t a, uint32_t b)
{
    return a / b + (a % b != 0 ? 1u : 0u);
}

// A cursor over the payload from `pos`; fails unless `length` bytes lie
// there.
ByteCursor payload_at(const NotchLcLayout& l, uint64_t pos, uint64_t length, const char* what)
{
    // The length is only tested, not imposed: the returned cursor may read on to the end of the
    // payload, so callers that read more must check again or cut it.
    ByteCursor c(l.payload, l.size);
    if (!c.seek(pos) || !c.has(length))
        throw std::runtime_error(what);
    return c;
}

// Cursor over table `t` from entry byte `pos`.
ByteCursor table_at(const ByteCursor& t, uint64_t pos)
{
    // Works on a copy, so slices on different threads can start from the same table. The result of
    // the seek is not looked at because parse_layout sized the tables for every band of the
    // picture and pos comes from a band number within it.
    ByteCursor c = t;
    c.seek(pos);
    return c;
}

// Takes an unsigned result that may have wrapped below zero: a set bit 31 counts as negative and
// gives 0, other values above 4095 give 4095. So 0xFFFFFFFF becomes 0 and 5000 becomes 4095.
uint32_t clamp12(uint32_t v)
{
    if (v & ~0xFFFu)
        return (v & 0x80000000u) ? 0u : 4095u;
    return v;
}

// linesize counts bytes, so the row's address is formed on the byte pointer before the cast; the
// 64-bit product keeps tall or wide frames from overflowing.
uint16_t* row16(VideoFrame* f, uint32_t plane, uint32_t row)
{
    return reinterpret_cast<uint16_t*>(f->planes[plane] + static_cast<int64_t>(row) * f->linesize[plane]);
}

// Decodes bands of 4 rows. Each band has its own offset and starts a fresh bit reader, which lets
// bands be decoded in parallel. Within a band the blocks share one bit stream whose row lengths
// depend on the modes, so they must be read in order, none skipped.
void luma_slice(uint32_t first_band, uint32_t band_count, void* user)
{
    const StageJob& job = *static_cast<const StageJob*>(user);
    const NotchLcLayout& l = *job.layout;
    const uint32_t blocks_x = ceil_div(job.width, 4);
    ByteCursor offsets = table_at(l.luma_offset_table, 4ull * first_band);
    for (uint32_t b = first_band; b < first_band + band_count; ++b) {
        const uint32_t offset = offsets.le32();
        // An offset equal to luma_length passes, but leaves the reader with no words, so its first
        // read throws.
        if (offset > l.luma_length)
            throw std::runtime_error("Notch Lc invalid luma offset");
        NotchLcBitReader reader;
        const uint64_t remaining = l.luma_length - offset;
        // The byte count is rounded up to whole words: 5 bytes left give 2 words, the second
        // reaching 3 bytes into the zeroed spare area.
        notchlc_bit_reader_init(&reader, l.payload + l.luma_start + offset,
            static_cast<uint32_t>((remaining + 3) / 4));
        // Words past the payload end read as zero: keep the reader's last word
        // inside the payload by bounding it with the spare bytes (zeroed).
        ByteCursor control = table_at(l.luma_control_table, 4ull * blocks_x * b);
        for (uint32_t bx = 0; bx < blocks_x; ++bx) {
            // A control word holds two 12-bit end values and, in its top byte, a 2-bit mode for
            // each of the block's 4 rows.
            const uint32_t word = control.le32();
            const uint32_t base = word & 0xFFFu;
            const uint32_t top = (word >> 12) & 0xFFFu;
            // Unsigned on purpose of the arithmetic below: if top is less than base this wraps,
            // and in mode 0 adding it to base wraps back to exactly top.
            const uint32_t delta = top - base;
            for (uint32_t r = 0; r < 4; ++r) {
                const uint32_t mode = (word >> (24 + 2 * r)) & 3u;
                uint16_t* dst = row16(job.target, 0, 4 * b + r) + 4 * bx;
                // Four pixels of mode + 1 bits each, so a row takes 4, 8, 12 or 16 bits; the
                // leftmost pixel is in the lowest bits.
                const uint32_t v = notchlc_read_bits(&reader, 4u * (mode + 1));
                for (uint32_t k = 0; k < 4; ++k) {
                    uint32_t px;
                    // The modes cut the span from base to top into 1, 3, 7 or 15 steps, and the
                    // added 2, 6 or 14 makes the division round up. With base 100 and top 400 in
                    // mode 1, selector 1 gives 100 + 302 / 3 = 200 and selector 3 gives 100 + 902
                    // / 3 = 400.
                    switch (mode) {
                    case 0:
                        px = base + ((v >> k) & 1u) * delta;
                        break;
                    case 1:
                        px = base + (((v >> (2 * k)) & 3u) * delta + 2u) / 3u;
                        break;
                    case 2:
                        px = base + (((v >> (3 * k)) & 7u) * delta + 6u) / 7u;
                        break;
                    default:
                        px = base + (((v >> (4 * k)) & 15u) * delta + 14u) / 15u;
                        break;
                    }
                    dst[k] = static_cast<uint16_t>(clamp12(px));
                }
            }
        }
    }
}

// Widens to 12 bits by repeating the low four bits: 0x12 becomes 0x122. 0x80 becomes 2048, the
// neutral chroma code that rgb16_terms subtracts, and 0xFF becomes 4095.
int32_t widen8(uint8_t c)
{
    return (static_cast<int32_t>(c) << 4) | (c & 0x0F);
}

// Steps by thirds from c0 (s = 0) towards c1 (s = 3). It needs signed arithmetic because c1 may be
// the smaller: from 100 to 400, s = 1 gives 100 + 302 / 3 = 200; from 400 to 100 it gives 400 -
// 298 / 3 = 301. Results stay between the two ends, so chroma needs no clamp.
int32_t interp(int32_t c0, int32_t c1, uint32_t s)
{
    return c0 + (static_cast<int32_t>(s) * (c1 - c0) + 2) / 3;
}

// Two chroma end points and sixteen 2-bit selectors, 8 bytes in the payload. The caller decides
// how large an area one selector paints: 4x4, 2x2 or a single pixel.
struct ChromaGroup {
    int32_t u0, v0, u1, v1;
    uint32_t selectors;
};

// Takes the cursor by reference, so successive calls walk through consecutive groups. Each read
// has a statement of its own, which fixes the byte order u0, v0, u1, v1.
ChromaGroup read_group(ByteCursor& data)
{
    if (!data.has(8))
        throw std::runtime_error("Notch Lc invalid chroma data");
    ChromaGroup g;
    g.u0 = widen8(data.u8());
    g.v0 = widen8(data.u8());
    g.u1 = widen8(data.u8());
    g.v1 = widen8(data.u8());
    g.selectors = data.le32();
    return g;
}

// Decodes bands of 16 rows. The offset table gives each 16x16 block its own position, so blocks do
// not depend on each other; two 16-bit words at that position choose how finely the block is
// divided and how many groups follow.
void chroma_slice(uint32_t first_band, uint32_t band_count, void* user)
{
    const StageJob& job = *static_cast<const StageJob*>(user);
    const NotchLcLayout& l = *job.layout;
    const uint32_t blocks_x = ceil_div(job.width, 16);
    int32_t u[16][16];
    int32_t v[16][16];
    ByteCursor entries = table_at(l.chroma_offset_table, 4ull * first_band * blocks_x);
    for (uint32_t b = first_band; b < first_band + band_count; ++b) {
        for (uint32_t bx = 0; bx < blocks_x; ++bx) {
            const uint32_t entry = entries.le32();
            // The entry counts 4-byte steps from chroma_data. The sum is formed in 64 bits, so a
            // huge entry fails the check instead of wrapping to a valid position.
            ByteCursor pos = payload_at(l, l.chroma_data + 4ull * entry, 4, "Notch Lc invalid chroma data");
            const uint32_t loop = pos.le16();
            const uint32_t loop2 = pos.le16();
            // A quadrant whose bit in loop is clear while loop2 is 0 gets no group and keeps these
            // zeros.
            std::memset(u, 0, sizeof(u));
            std::memset(v, 0, sizeof(v));
            // Coarsest form: one group for the whole block, 12 bytes with the two leading words.
            // Each selector paints 4x4 pixels; selector 5, for example, covers rows 4 to 7 and
            // columns 4 to 7.
            if (loop == 0 && loop2 == 0) {
                const ChromaGroup g = read_group(pos);
                for (uint32_t i = 0; i < 16; ++i) {
                    const uint32_t s = (g.selectors >> (2 * i)) & 3u;
                    const int32_t uu = interp(g.u0, g.u1, s);
                    const int32_t vv = interp(g.v0, g.v1, s);
                    const uint32_t y0 = (i / 4) * 4, x0 = (i % 4) * 4;
                    for (uint32_t y = 0; y < 4; ++y)
                        for (uint32_t x = 0; x < 4; ++x) {
                            u[y0 + y][x0 + x] = uu;
                            v[y0 + y][x0 + x] = vv;
                        }
                }
            } else {
                for (uint32_t q = 0; q < 4; ++q) {
                    const uint32_t qy = (q / 2) * 8, qx = (q % 2) * 8;
                    // Bit q of loop selects one group for an 8x8 quadrant, each selector painting
                    // 2x2 pixels. Quadrants are read in order, left to right and then down. With
                    // loop 1 and loop2 1, quadrant 0 takes one group and the other three take four
                    // each: 13 groups, 104 bytes.
                    if (loop & (1u << q)) {
                        const ChromaGroup g = read_group(pos);
                        for (uint32_t i = 0; i < 16; ++i) {
                            const uint32_t s = (g.selectors >> (2 * i)) & 3u;
                            const int32_t uu = interp(g.u0, g.u1, s);
                            const int32_t vv = interp(g.v0, g.v1, s);
                            const uint32_t y0 = qy + (i / 4) * 2, x0 = qx + (i % 4) * 2;
                            for (uint32_t y = 0; y < 2; ++y)
                                for (uint32_t x = 0; x < 2; ++x) {
                                    u[y0 + y][x0 + x] = uu;
                                    v[y0 + y][x0 + x] = vv;
                                }
                        }
                    } else if (loop2 != 0) {
                        // Finest form: a group for each 4x4 part of the quadrant, with a selector
                        // of its own for every pixel. Row r starts at bit 8 * r of the selectors.
                        for (uint32_t sb = 0; sb < 4; ++sb) {
                            const ChromaGroup g = read_group(pos);
                            const uint32_t y0 = qy + (sb / 2) * 4, x0 = qx + (sb % 2) * 4;
                            for (uint32_t r = 0; r < 4; ++r)
                                for (uint32_t k = 0; k < 4; ++k) {
                                    const uint32_t s = (g.selectors >> (8 * r + 2 * k)) & 3u;
                                    u[y0 + r][x0 + k] = interp(g.u0, g.u1, s);
                                    v[y0 + r][x0 + k] = interp(g.v0, g.v1, s);
                                }
                        }
                    }
                }
            }
            // Whole blocks are copied even at the right and bottom edges of the picture, so the
            // target's planes must be rounded up to multiples of 16, as setup requests.
            for (uint32_t y = 0; y < 16; ++y) {
                uint16_t* du = row16(job.target, 1, 16 * b + y) + 16 * bx;
                uint16_t* dv = row16(job.target, 2, 16 * b + y) + 16 * bx;
                for (uint32_t x = 0; x < 16; ++x) {
                    du[x] = static_cast<uint16_t>(u[y][x]);
                    dv[x] = static_cast<uint16_t>(v[y][x]);
                }
            }
        }
    }
}

// Fills the alpha plane in bands of 16 rows and is run only when the output format carries alpha.
// Each 16x16 block has a 2-bit mode for each of its sixteen 4x4 parts and an offset to the data
// that the parts in mode 2 consume one after another.
void alpha_slice(uint32_t first_band, uint32_t band_count, void* user)
{
    const StageJob& job = *static_cast<const StageJob*>(user);
    const NotchLcLayout& l = *job.layout;
    if (!l.has_alpha) {
        // This path writes visible pixels only, so the last band is cut at the picture's height:
        // with 1080 rows, band 67 ends at row 1080 instead of 1088.
        const uint32_t row_end = std::min(job.height, (first_band + band_count) * 16);
        for (uint32_t y = first_band * 16; y < row_end; ++y) {
            uint16_t* dst = row16(job.target, 3, y);
            for (uint32_t x = 0; x < job.width; ++x)
                dst[x] = 4095;
        }
        return;
    }
    const uint32_t blocks_x = ceil_div(job.width, 16);
    ByteCursor control = table_at(l.alpha_control_table, 8ull * first_band * blocks_x);
    for (uint32_t b = first_band; b < first_band + band_count; ++b) {
        for (uint32_t bx = 0; bx < blocks_x; ++bx) {
            const uint32_t modes = control.le32();
            const uint32_t offset = control.le32();
            if (offset > kMaxX4Position)
                throw std::runtime_error("Invalid alpha offset (1)");
            const uint64_t start = l.chroma_data + l.alpha_data + 4ull * offset;
            // The offset has to lie before data_end even for a block whose parts are all solid and
            // read nothing.
            if (start >= l.data_end)
                throw std::runtime_error("Invalid alpha offset (2)");
            ByteCursor data = payload_at(l, start, 0, "Invalid alpha offset (2)");
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t mode = (modes >> (2 * i)) & 3u;
                const uint32_t y0 = 16 * b + (i / 4) * 4, x0 = 16 * bx + (i % 4) * 4;
                if (mode == 3)
                    throw std::runtime_error("Invalid alpha control");
                // Solid parts, 0 or 4095 throughout, take no bytes, so the cursor stays at the
                // data of the next part in mode 2.
                if (mode < 2) {
                    const uint16_t value = mode == 0 ? 0 : 4095;
                    for (uint32_t r = 0; r < 4; ++r) {
                        uint16_t* dst = row16(job.target, 3, y0 + r) + x0;
                        for (uint32_t k = 0; k < 4; ++k)
                            dst[k] = value;
                    }
                    continue;
                }
                if (!data.has(8))
                    throw std::runtime_error("Notch Lc invalid alpha data");
                const uint32_t a0 = data.u8(), a1 = data.u8();
                // The low 32 bits are read in a statement of their own: the operands of | may be
                // evaluated in either order, and both reads move the cursor.
                const uint64_t indices_low = data.le32();
                const uint64_t indices = indices_low | (static_cast<uint64_t>(data.le16()) << 32);
                uint16_t palette[8];
                // Eight levels run evenly from a0 (index 0) to a1 (index 7), rounded down in 8
                // bits and then widened to 12. With a0 = 0 and a1 = 255, index 1 gives 255 / 7 =
                // 36 and (36 << 4) | (36 >> 4) = 578; index 7 gives 4095.
                for (uint32_t j = 0; j < 8; ++j) {
                    const uint32_t e = ((7 - j) * a0 + j * a1) / 7;
                    palette[j] = static_cast<uint16_t>((e << 4) | (e >> 4));
                }
                for (uint32_t r = 0; r < 4; ++r) {
                    uint16_t* dst = row16(job.target, 3, y0 + r) + x0;
                    // Indices take 3 bits per pixel and 12 per row: row 1, column 2 uses bits 18
                    // to 20.
                    for (uint32_t k = 0; k < 4; ++k)
                        dst[k] = palette[(indices >> (12 * r + 3 * k)) & 7u];
                }
            }
        }
    }
}

// Hands a run of picture rows to the chosen kernel. It works on single rows rather than blocks
// because the planes are complete by then.
void convert_slice(uint32_t first_row, uint32_t row_count, void* user)
{
    const StageJob& job = *static_cast<const StageJob*>(user);
    uint8_t* dst[4];
    const uint8_t* src[4];
    for (uint32_t p = 0; p < 4; ++p) {
        const VideoFrame* o = job.output;
        const VideoFrame* s = job.target;
        // Kernels count rows from 0, so the pointers are moved to the slice's first row here. A
        // plane without memory or without a positive linesize is passed as null.
        dst[p] = (o->planes[p] && o->linesize[p] > 0) ? o->planes[p] + static_cast<int64_t>(first_row) * o->linesize[p]
                                                     : nullptr;
        src[p] = (s->planes[p] && s->linesize[p] > 0) ? s->planes[p] + static_cast<int64_t>(first_row) * s->linesize[p]
                                                     : nullptr;
    }
    job.kernel(dst, src, job.output->linesize, job.target->linesize, job.width, row_count);
}

// Reads the payload header and checks every table against the payload size.
NotchLcLayout parse_layout(const uint8_t* payload, uint32_t size, uint32_t width, uint32_t height, bool alpha_wanted)
{
    ByteCursor header(payload, size);
    uint32_t w[kHeaderBytes / 4];
    // Reads beyond the payload are noticed once, by the overrun test after the loop; no word may
    // be used before that test.
    for (uint32_t& word : w)
        word = header.le32();
    if (header.overrun())
        throw std::runtime_error("Invalid notch ld data (3)");
    NotchLcLayout l{};
    l.payload = payload;
    l.size = size;
    // Turns a header word that counts 4-byte units into a byte position: 10 gives 40, the first
    // byte after the header. A position equal to size passes here, since the lengths of the tables
    // are checked separately below.
    const auto position = [&](uint32_t word, const char* message) {
        if (w[word] > kMaxX4Position || 4ull * w[word] > size)
            throw std::runtime_error(message);
        return 4ull * w[word];
    };
    l.chroma_offsets = position(2, "Notch Lc invalid data (4)");
    l.luma_control = position(3, "Notch Lc invalid data (5)");
    l.alpha_control = position(4, "Notch Lc invalid data (6)");
    l.chroma_data = position(5, "Notch Lc invalid data (7)");
    l.alpha_data = position(7, "Notch Lc invalid data (9)");
    position(8, "Notch Lc invalid data (10)");
    if (w[9] > size)
        throw std::runtime_error("Notch Lc invalid data (11)");
    l.data_end = w[9];
    // Words 6 and 9 count bytes, not 4-byte units. This test keeps the next subtraction from
    // wrapping: data_end 1000 and w[6] 300 put luma_start at 700.
    if (l.data_end <= w[6])
        throw std::runtime_error("Notch Lc invalid data (12)");
    l.luma_start = l.data_end - w[6];
    if (l.luma_start <= l.alpha_data)
        throw std::runtime_error("Notch Lc invalid data (13)");
    // Cannot wrap, since luma_start is at most data_end and data_end at most size.
    l.luma_length = l.size - l.luma_start;
    l.tex_width = w[0];
    l.tex_height = w[1];
    // The frames were allocated for the node's fixed size and the stages take their block counts
    // from it, so a payload of another size is refused.
    if (l.tex_width != width)
        throw std::runtime_error("Texture width != width unsupported");
    if (l.tex_height != height)
        throw std::runtime_error("Texture height != height unsupported");
    l.has_alpha = (l.luma_start - l.alpha_data) != l.alpha_control;

    // The tables every stage indexes without further checks.
    const uint64_t bands4 = ceil_div(height, 4), bands16 = ceil_div(height, 16);
    // Cuts the cursor to the table's own bytes. The lengths are products in 64 bits because bands4
    // and bands16 are uint64_t; a 1920x1080 picture needs 4 * 270 * 480 = 518400 bytes of luma
    // control.
    const auto table = [&](uint64_t pos, uint64_t length, const char* message) {
        return payload_at(l, pos, length, message).sub(length);
    };
    // This table has no position word: it starts directly behind the header.
    l.luma_offset_table = table(kHeaderBytes, 4 * bands4, "Notch Lc invalid luma offsets");
    l.luma_control_table = table(l.luma_control, 4 * bands4 * ceil_div(width, 4), "Notch Lc invalid luma control");
    l.chroma_offset_table =
        table(l.chroma_offsets, 4 * bands16 * ceil_div(width, 16), "Notch Lc invalid chroma offsets");
    // In the other cases the table stays empty, and alpha_slice either is not run or returns
    // before it would use it.
    if (alpha_wanted && l.has_alpha)
        l.alpha_control_table =
            table(l.alpha_control, 8 * bands16 * ceil_div(width, 16), "Notch Lc invalid alpha control");
    return l;
}

// Accepts null. The payload goes through std::free because it came from malloc, the record through
// delete.
void free_record(NotchLcDecoderNode* ctx)
{
    if (!ctx)
        return;
    video_frame_free(&ctx->output);
    video_frame_free(&ctx->yuv);
    std::free(ctx->payload);
    delete ctx;
}

} // namespace

// Starts with no bits held, so nothing is fetched until the first read. word_count is the reader's
// only bound; the caller must own that many words at data.
void notchlc_bit_reader_init(NotchLcBitReader* reader, const uint8_t* data, uint32_t word_count)
{
    reader->bits = 0;
    reader->bit_count = 0;
    reader->next = data;
    reader->words_left = word_count;
}

// Returns the next count bits, lowest first, from little-endian 32-bit words. One call fetches at
// most one word, which is enough because count is limited to 32.
uint32_t notchlc_read_bits(NotchLcBitReader* reader, uint32_t count)
{
    if (count == 0)
        throw std::runtime_error("Invalid bit count zero");
    if (count > 32)
        throw std::runtime_error("Invalid bit count > 32");
    // Built in 64 bits so that a count of 32 is a defined shift and gives a full mask.
    const uint64_t mask = (1ull << count) - 1;
    if (reader->bit_count >= count) {
        const uint32_t value = static_cast<uint32_t>(reader->bits & mask);
        reader->bits = count == 32 ? 0 : reader->bits >> count;
        reader->bit_count -= count;
        return value;
    }
    if (reader->words_left == 0)
        throw std::runtime_error("Fail to read bit, out of data");
    const uint64_t word = ByteCursor(reader->next, 4).le32();
    reader->next += 4;
    --reader->words_left;
    const uint32_t have = reader->bit_count;
    // The new word goes above the bits still held. With 4 bits held and count 12, the value takes
    // those 4 as its low bits and 8 from the new word, leaving 24 for the next call.
    const uint64_t combined = static_cast<uint64_t>(reader->bits) | (word << have);
    const uint32_t value = static_cast<uint32_t>(combined & mask);
    const uint32_t taken = count - have; // bits used from the new word
    // have is below count here, so at least one bit of the new word is used and at most 31 are
    // kept.
    reader->bits = static_cast<uint32_t>(word >> taken);
    reader->bit_count = 32 - taken;
    return value;
}

namespace {

// The conversion's fixed-point terms: BT.709 full range from the weights of
// the YUV to RGB kernels (pixel/yuv_to_rgb.h), rounded to nearest as they
// round. out = (ky Y + rv (16 V - mid16) + bias) >> shift and likewise for
// G and B, clamped to the target's range.
struct RgbTerms {
    // 64 bits are needed for the 16-bit targets: their luma product alone reaches 4195264 * 4095 =
    // 17179606080.
    int64_t ky, rv, gu, gv, bu, bias;
    uint32_t shift;
    int32_t chroma_mid16;
    int64_t max_out;
};

// 8-bit targets: the kernels' own set-up of a 12-bit 4:4:4 source.
RgbTerms rgb8_terms()
{
    pixel::YuvToRgbSetup s{};
    pixel::yuv_to_rgb_setup(PixFmt_PlanarYUVA444_12LE, pixel::YuvMatrix::Bt709, true, pixel::siting::kLeft, &s);
    return {s.ky, s.rv, s.gu, s.gv, s.bu, s.bias, s.shift, s.chroma_mid16, 255};
}

// 16-bit targets: the same terms for 65535 / 4095 per code.
RgbTerms rgb16_terms()
{
    const auto [kr, kb] = pixel::yuv_matrix_weights(pixel::YuvMatrix::Bt709);
    const double kg = 1.0 - kr - kb;
    const uint32_t shift = 18;
    const double one = static_cast<double>(1u << shift);
    // Maps code 4095 to 65535, about 16.0037 per code. Luma 4095 with neutral chroma 2048 gives
    // (4195264 * 4095 + 131072) >> 18 = 65535.
    const double per_code = 65535.0 / 4095.0;
    const double c = per_code / 16.0 * one; // the chroma terms take 16 x a code
    return {std::llround(per_code * one),
        std::llround(2.0 * (1.0 - kr) * c),
        std::llround(-2.0 * (1.0 - kb) * kb / kg * c),
        std::llround(-2.0 * (1.0 - kr) * kr / kg * c),
        std::llround(2.0 * (1.0 - kb) * c),
        int64_t{1} << (shift - 1),
        shift,
        16 * 2048,
        65535};
}

// The planes store 12-bit codes in 16-bit words; larger values are held to 4095, the range the
// terms are scaled for.
int64_t sample12(const uint16_t* row, uint32_t x)
{
    return std::min<int64_t>(row[x], 4095);
}

// Repeats the top four bits below the code so that the full range is reached: 0xFFF becomes 0xFFFF
// and 0x800 becomes 0x8008. x must not exceed 4095.
int32_t widen12(uint32_t x)
{
    return static_cast<int32_t>((x << 4) | (x >> 8));
}

// Alpha: the 12-bit sample's top 8 bits, or widened to 16 bits; an X target
// keeps its fourth sample as it is.
template <class T, bool Alpha>
void to_rgb(const RgbTerms& t, uint8_t* const dst[4], const uint8_t* const src[4], const int64_t dst_linesize[4],
    const int64_t src_linesize[4], uint32_t width, uint32_t rows)
{
    // Saturated colours can leave the target's range on either side, and a plain cast would wrap
    // them, so the value is clamped before it is narrowed.
    const auto out_of = [&](int64_t sum) {
        const int64_t v = sum >> t.shift;
        return static_cast<T>(v < 0 ? 0 : v > t.max_out ? t.max_out : v);
    };
    for (uint32_t y = 0; y < rows; ++y) {
        const auto* py = reinterpret_cast<const uint16_t*>(src[0] + y * src_linesize[0]);
        const auto* pu = reinterpret_cast<const uint16_t*>(src[1] + y * src_linesize[1]);
        const auto* pv = reinterpret_cast<const uint16_t*>(src[2] + y * src_linesize[2]);
        const uint16_t* pa = Alpha ? reinterpret_cast<const uint16_t*>(src[3] + y * src_linesize[3]) : nullptr;
        auto* out = reinterpret_cast<T*>(dst[0] + y * dst_linesize[0]);
        for (uint32_t x = 0; x < width; ++x) {
            // The bias is added once here and thereby rounds all three channels, which are each
            // built on Y.
            const int64_t Y = t.ky * sample12(py, x) + t.bias;
            const int64_t U = 16 * sample12(pu, x) - t.chroma_mid16, V = 16 * sample12(pv, x) - t.chroma_mid16;
            out[4 * x + 0] = out_of(Y + t.rv * V);
            out[4 * x + 1] = out_of(Y + t.gu * U + t.gv * V);
            out[4 * x + 2] = out_of(Y + t.bu * U);
            if constexpr (Alpha) {
                if constexpr (sizeof(T) == 1)
                    out[4 * x + 3] = static_cast<T>(pa[x] >> 4);
                else
                    out[4 * x + 3] = static_cast<T>(widen12(pa[x]));
            }
        }
    }
}

// The terms are a local static: computed at the first call and then shared. C++ guarantees that
// this happens once even when several slices arrive together.
template <bool Alpha>
void to_rgb8(uint8_t* const dst[4], const uint8_t* const src[4], const int64_t dst_linesize[4],
    const int64_t src_linesize[4], uint32_t width, uint32_t rows)
{
    static const RgbTerms terms = rgb8_terms();
    to_rgb<uint8_t, Alpha>(terms, dst, src, dst_linesize, src_linesize, width, rows);
}

template <bool Alpha>
void to_rgb16(uint8_t* const dst[4], const uint8_t* const src[4], const int64_t dst_linesize[4],
    const int64_t src_linesize[4], uint32_t width, uint32_t rows)
{
    static const RgbTerms terms = rgb16_terms();
    to_rgb<uint16_t, Alpha>(terms, dst, src, dst_linesize, src_linesize, width, rows);
}

} // namespace

// This and the next three functions are the kernels setup picks from. They write one packed plane
// through dst[0]; the rgba forms also read the fourth source plane, so they need a source with
// alpha, while the rgbx forms never touch it.
void yuva444p12_to_rgba8(uint8_t* const dst[4], const uint8_t* const src[4], const int64_t dst_linesize[4],
    const int64_t src_linesize[4], uint32_t width, uint32_t rows)
{
    to_rgb8<true>(dst, src, dst_linesize, src_linesize, width, rows);
}

void yuv444p12_to_rgbx8(uint8_t* const dst[4], const uint8_t* const src[4], const int64_t dst_linesize[4],
    const int64_t src_linesize[4], uint32_t width, uint32_t rows)
{
    to_rgb8<false>(dst, src, dst_linesize, src_linesize, width, rows);
}

void yuva444p12_to_rgba16(uint8_t* const dst[4], const uint8_t* const src[4], const int64_t dst_linesize[4],
    const int64_t src_linesize[4], uint32_t width, uint32_t rows)
{
    to_rgb16<true>(dst, src, dst_linesize, src_linesize, width, rows);
}

void yuv444p12_to_rgbx16(uint8_t* const dst[4], const uint8_t* const src[4], const int64_t dst_linesize[4],
    const int64_t src_linesize[4], uint32_t width, uint32_t rows)
{
    to_rgb16<false>(dst, src, dst_linesize, src_linesize, width, rows);
}

// All allocation that depends on the picture size is done in setup; only the payload buffer grows
// later. The node therefore decodes a single resolution and output format for its whole life.
FilterNode* create_notchlc_decoder_node(const NotchLcDecoderParams& params)
{
    auto setup = [&](NotchLcDecoderNode* ctx) -> VideoFrame* {
        if (params.width == 0 || params.height == 0)
            throw std::runtime_error("Invalid decoding resolution");
        ctx->width = params.width;
        ctx->height = params.height;
        ctx->slice_threads = params.slice_threads;
        const bool split = params.slice_threads == 1;
        // Luma, block and conversion stages are divided in units of 4 rows, 16 rows and 1 row, so
        // a slice boundary cannot cut through a block and no two slices write the same row. For
        // 1080 rows that is 270, 68 and 1080 units.
        const uint32_t bands4 = ceil_div(params.height, 4), bands16 = ceil_div(params.height, 16);
        compute_slice_threading(&ctx->band_slices, bands4, split ? 1 : bands4, 0);
        compute_slice_threading(&ctx->block_slices, bands16, split ? 1 : bands16, 0);
        compute_slice_threading(&ctx->row_slices, params.height, split ? 1 : params.height, 0);

        const PixFmt out = static_cast<PixFmt>(params.out_pix_fmt);
        switch (params.out_pix_fmt) {
        case PixFmt_PlanarYUV444_12LE:
        case PixFmt_PlanarYUVA444_12LE:
            ctx->convert_to_rgb = 0;
            break;
        case PixFmt_PackedRGBA8:
            ctx->kernel = yuva444p12_to_rgba8;
            break;
        case PixFmt_PackedRGBX8:
            ctx->kernel = yuv444p12_to_rgbx8;
            break;
        case PixFmt_PackedRGBA16LE:
            ctx->kernel = yuva444p12_to_rgba16;
            break;
        case PixFmt_PackedRGBX16LE:
            ctx->kernel = yuv444p12_to_rgbx16;
            break;
        default:
            throw std::runtime_error("Unsupported dst fmt");
        }
        // The four RGB formats set a kernel and the two YUV formats leave it null, so this covers
        // both.
        ctx->convert_to_rgb = ctx->kernel != nullptr;
        ctx->alpha_wanted = (out == PixFmt_PackedRGBX8 || out == PixFmt_PackedRGBX16LE ||
                                out == PixFmt_PlanarYUV444_12LE)
            ? 0
            : 1;
        ctx->yuv_pix_fmt = ctx->alpha_wanted ? PixFmt_PlanarYUVA444_12LE : PixFmt_PlanarYUV444_12LE;

        // The stages write whole 4x4 and 16x16 blocks past the visible edge: 1920x1080 asks for
        // planes of 1920x1088.
        const uint32_t w16 = ceil_div(params.width, 16) * 16, h16 = ceil_div(params.height, 16) * 16;
        ctx->output = video_frame_alloc();
        if (ctx->convert_to_rgb) {
            ctx->yuv = video_frame_alloc();
            video_frame_alloc_planes_rounded(ctx->yuv, params.width, params.height, ctx->yuv_pix_fmt, 1, w16, h16);
            // The kernels write only width x height pixels, so the RGB output needs no rounding;
            // the intermediate frame takes the block overhang.
            video_frame_alloc_planes(ctx->output, params.width, params.height, out, 1);
        } else {
            // YUV output is decoded in place, without an intermediate, and so needs the rounded
            // planes itself.
            video_frame_alloc_planes_rounded(ctx->output, params.width, params.height, out, 1, w16, h16);
        }
        return ctx->output;
    };
    return create_filter_node<NotchLcDecoderNode>(FilterKind_NotchLcDecoder, decode_picture<notchlc_decoder_process>,
                                                  notchlc_decoder_close, setup);
}

void notchlc_decoder_close(FilterNode* node)
{
    close_node_context<NotchLcDecoderNode, free_record>(node);
}

// Decodes one input frame: checks its 16-byte header, unpacks the LZ4 data, then runs the stages
// over the payload. node->output is set before the checks, so it points at the node's frame even
// when a check throws.
void notchlc_decoder_process(FilterNode* node)
{
    auto* ctx = node_context<NotchLcDecoderNode>(node);
    const VideoFrame* in = node_input(node);
    if (in->data_kind != VideoFrameNotchLcData)
        throw std::runtime_error("Invalid data descriptor");
    ctx->output->flags = 0;
    ctx->output->frame_number = in->frame_number;
    node->output = ctx->output;

    const uint32_t length = in->data_size[0];
    const uint8_t* data = in->planes[0];
    // Sixteen bytes are the four header words read below: magic, unpacked size, compressed size
    // and compression kind.
    if (length < 16 || !data)
        throw std::runtime_error("Too small Notch LC frame");
    ByteCursor frame(data, length);
    if (frame.le32() != kNotchLcMagic)
        throw std::runtime_error("Invalid Notch LC frame (1)");
    const uint32_t payload_size = frame.le32();
    const uint32_t compressed_size = frame.le32();
    const uint32_t compression = frame.le32();
    if (compression == 0)
        throw std::runtime_error("LZF Notch LC frame unsupported\n");
    if (compression != 1)
        throw std::runtime_error("Unsupported Notch LC frame format\n");
    // left() now counts the bytes behind the header. Bytes beyond compressed_size are accepted and
    // ignored.
    if (compressed_size > frame.left())
        throw std::runtime_error("Invalid Notch LC frame (2)");
    // LZ4 takes its sizes as int, and the margin of kSpareBytes keeps the allocation size below
    // from exceeding that range.
    if (payload_size > INT_MAX - kSpareBytes || compressed_size > INT_MAX)
        throw std::runtime_error("Invalid Notch LC frame (3)");

    // The old contents are not needed, so the buffer is freed before the new one is requested.
    // Pointer and capacity are cleared first: if malloc fails, the node is left with no buffer
    // rather than with a freed one.
    if (payload_size + kSpareBytes > ctx->capacity) {
        std::free(ctx->payload);
        ctx->payload = nullptr;
        ctx->capacity = 0;
        ctx->payload = static_cast<uint8_t*>(std::malloc(payload_size + kSpareBytes));
        if (!ctx->payload)
            throw std::bad_alloc();
        ctx->capacity = payload_size + kSpareBytes;
    }
    ctx->payload_size = payload_size;
    // LZ4 returns the number of bytes written, or a negative value on bad data. A smaller count
    // than the header promised is refused as well, since the rest of the buffer would hold bytes
    // of an earlier frame.
    const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(frame.current()),
        reinterpret_cast<char*>(ctx->payload), static_cast<int>(compressed_size), static_cast<int>(payload_size));
    if (got < 0 || static_cast<uint32_t>(got) != payload_size)
        throw std::runtime_error("Fail to uncompress Notch LC (2)");
    // The luma bit reader may fetch a last partial word: let it read zeros.
    std::memset(ctx->payload + payload_size, 0, kSpareBytes);

    VideoFrame* target = ctx->output;
    if (ctx->convert_to_rgb) {
        platform::log_debug("Use YUV frame as output\n");
        target = ctx->yuv;
    }
    // The layout is parsed after the spare bytes are zeroed and before any stage starts, because
    // the stages index its tables without further checks.
    const NotchLcLayout layout =
        parse_layout(ctx->payload, payload_size, ctx->width, ctx->height, ctx->alpha_wanted != 0);
    StageJob job{&layout, target, ctx->output, ctx->kernel, ctx->width, ctx->height};
    process_slice_threading(&ctx->band_slices, luma_slice, &job);
    // Without this stage the target has no alpha plane to fill: setup chose a three-plane format
    // for it.
    if (ctx->alpha_wanted)
        process_slice_threading(&ctx->block_slices, alpha_slice, &job);
    process_slice_threading(&ctx->block_slices, chroma_slice, &job);
    if (ctx->convert_to_rgb)
        process_slice_threading(&ctx->row_slices, convert_slice, &job);
    ctx->output->flags = 0;
    ctx->output->frame_number = in->frame_number;
}
