#pragma once
// BC7 (BPTC) block decoder: one 16-byte block to 16 pixels of 8-bit RGBA.
// Reads all eight modes of the format.

#include <cstdint>

// Decodes `block` into `out` (16 pixels R, G, B, A, row-major). Returns true
// for a decoded block and false for the reserved mode (byte 0 of 0); a
// reserved block decodes to transparent black (all 64 bytes 0).
bool bc7_decode_block(const uint8_t* block, uint8_t* out);

// Block decoder of texture kind 6: decodes `block` and writes its 4 rows of
// 16 bytes at `out`, `out + line_size`, ... Returns 16, the bytes consumed.
// A reserved block is written as transparent black.
int bc7_decode_block_rows(uint8_t* out, int64_t line_size, const uint8_t* block);

// As bc7_decode_block_rows, and sets *reserved to true when the block used
// the reserved mode (it is left alone otherwise), so a frame decoder can
// report damaged textures.
int bc7_decode_block_rows_checked(uint8_t* out, int64_t line_size, const uint8_t* block, bool* reserved);
