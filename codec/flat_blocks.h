#pragma once
// Blocks of one colour. The block searches judge a block under one reading
// of its codes; readers differ (codec/dxt_readings.h), and a flat colour
// chosen for one reading can land two or three levels off under another
// once the YCoCg scale multiplies it. A block whose 16 pixels share one
// 8-bit colour is therefore written from a choice made for every reading at
// once: the codes whose worst level error over the exact, replicated and
// truncated readings is the least, ties going to the smaller squared error
// of the exact reading.

#include <cstdint>

// The DXT1 block (8 bytes) of the colour r, g, b. Each channel is its own
// choice of two codes read at the palette entry two thirds from one of them
// (made once per 8-bit value); the block orders its endpoints so that they
// read in four-colour mode, or is one endpoint when both are the same.
void dxt1_flat_block(uint8_t r, uint8_t g, uint8_t b, uint8_t* out);

// The scaled YCoCg-DXT5 block (16 bytes) of the colour r, g, b: a Y half of
// one value or of one entry between two neighbouring levels and a colour half of the scale, Co and Cg codes found by a search
// around the colour's own Y, Co and Cg at each scale. Searches are kept in
// a table shared by every encoder, so a colour is searched about once per
// process.
void ycocg_flat_block(uint8_t r, uint8_t g, uint8_t b, uint8_t* out);

// The colour of a 4x4 block of an 8-bit input format whose 16 pixels have
// the same red, green and blue (alpha is not looked at): true and `rgb`
// filled, else false. Planes and line sizes as the block routines get them.
// The formats of deeper samples are never flat here.
using DxtFlatColourFn = bool (*)(const uint8_t* const* planes, const int64_t* line_sizes, uint8_t* rgb);
DxtFlatColourFn dxt_flat_colour_reader(int32_t format); // a DxtEncPixelFormat

// The worst level error of a flat block over the three readings, for tests
// and benches: the largest |level - wanted| of any pixel and channel.
int dxt1_flat_block_error(const uint8_t* block, uint8_t r, uint8_t g, uint8_t b);
int ycocg_flat_block_error(const uint8_t* block, uint8_t r, uint8_t g, uint8_t b);
