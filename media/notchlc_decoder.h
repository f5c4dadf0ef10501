#pragma once
// Notch LC decoder node: LZ4-compressed frames holding a 12-bit luma plane in
// 4x4 blocks, two full-resolution 12-bit chroma planes in 16x16 blocks and an
// optional 12-bit alpha plane in 16x16 blocks. Delivers Planar YUV(A) 444 12
// bits or packed RGB; every stage runs slice-parallel.

#include "media/filter_graph.h"

#include <cstdint>

struct NotchLcDecoderParams {
    int32_t out_pix_fmt;   // PixFmt: 32, 33, 1, 4, 5 or 6
    uint32_t width;
    uint32_t height;
    uint8_t slice_threads; // 1: split every stage over the processors
};

FilterNode* create_notchlc_decoder_node(const NotchLcDecoderParams& params);
void notchlc_decoder_process(FilterNode* node);
void notchlc_decoder_close(FilterNode* node);

// Bit reader over little-endian 32-bit words, least significant bit first.
struct NotchLcBitReader {
    uint32_t bits;       // buffered bits, next bit lowest
    uint32_t bit_count;  // bits in the buffer
    const uint8_t* next; // next word to fetch
    uint32_t words_left;
};

void notchlc_bit_reader_init(NotchLcBitReader* reader, const uint8_t* data, uint32_t word_count);
// Reads 1 to 32 bits; throws when asked for 0 or more than 32 bits, or when the
// words run out.
uint32_t notchlc_read_bits(NotchLcBitReader* reader, uint32_t count);

// 12-bit YUV(A) 4:4:4 to packed RGB, BT.709 full range in fixed point. Planes
// Y, U, V (, A) in; rows advance by the line sizes.
using NotchLcConvertKernel = void (*)(uint8_t* const dst[4], const uint8_t* const src[4], const int64_t dst_linesize[4],
    const int64_t src_linesize[4], uint32_t width, uint32_t rows);
void yuva444p12_to_rgba8(uint8_t* const dst[4], const uint8_t* const src[4], const int64_t dst_linesize[4],
    const int64_t src_linesize[4], uint32_t width, uint32_t rows);
void yuv444p12_to_rgbx8(uint8_t* const dst[4], const uint8_t* const src[4], const int64_t dst_linesize[4],
    const int64_t src_linesize[4], uint32_t width, uint32_t rows);
void yuva444p12_to_rgba16(uint8_t* const dst[4], const uint8_t* const src[4], const int64_t dst_linesize[4],
    const int64_t src_linesize[4], uint32_t width, uint32_t rows);
void yuv444p12_to_rgbx16(uint8_t* const dst[4], const uint8_t* const src[4], const int64_t dst_linesize[4],
    const int64_t src_linesize[4], uint32_t width, uint32_t rows);
