#pragma once
// Blocks of one colour. The block searches judge a block under one reading
// of its codes; readers differ (codec/dxt_readings.h), and a flat colour
// chosen for one reading can land two or three levels off under another
// once the YCoCg scale multiplies it. A block whose 16 pixels share one
// 8-bit colour is therefore written from a choice made for every reading at
// once: the codes whose worst level error over the exact, replicated and
// truncated readings is the least, ties going to the smaller worst level of
// the exact reading, then to its smaller squared error.

#include <cstdint>

// The DXT1 block (8 bytes) of the colour r, g, b. Each channel is its own
// choice of two codes read at the palette entry two thirds from one of them
// (made once per 8-bit value); the block orders its endpoints so that they
// read in four-colour mode, or is one endpoint when both are the same.
void dxt1_flat_block(uint8_t r, uint8_t g, uint8_t b, uint8_t* out);

// The same choice as a lookup for the encoder's walk: each channel's two
// codes already in their place of a 5:6:5 colour, built once per process.
struct Dxt1FlatCodes {
    uint16_t heavy[3][256]; // the endpoint weighed two thirds
    uint16_t light[3][256];
};
const Dxt1FlatCodes& dxt1_flat_codes();

inline void dxt1_flat_block(const Dxt1FlatCodes& codes, uint8_t r, uint8_t g, uint8_t b, uint8_t* out)
{
    uint32_t heavy = uint32_t{codes.heavy[0][r]} | codes.heavy[1][g] | codes.heavy[2][b];
    uint32_t light = uint32_t{codes.light[0][r]} | codes.light[1][g] | codes.light[2][b];
    uint32_t word = 0xAAAAAAAAu; // entry 2: two thirds of colour 0
    if (heavy < light) {
        const uint32_t t = heavy;
        heavy = light;
        light = t;
        word = 0xFFFFFFFFu; // entry 3: two thirds of colour 1
    } else if (heavy == light) {
        word = 0; // one colour: entry 0 in three-colour mode
    }
    out[0] = static_cast<uint8_t>(heavy);
    out[1] = static_cast<uint8_t>(heavy >> 8);
    out[2] = static_cast<uint8_t>(light);
    out[3] = static_cast<uint8_t>(light >> 8);
    out[4] = out[5] = out[6] = out[7] = static_cast<uint8_t>(word);
}

// The scaled YCoCg-DXT5 block (16 bytes) of the colour r, g, b: a Y half of
// one value or of one entry between two neighbouring levels and a colour half of the scale, Co and Cg codes found by a search
// around the colour's own Y, Co and Cg at each scale. Searches are kept in
// a table shared by every encoder, so a colour is searched about once per
// process.
void ycocg_flat_block(uint8_t r, uint8_t g, uint8_t b, uint8_t* out);

// The same choice as codes: Y in sevenths of a level (y7 / 7 everywhere) and
// the two endpoints of the colour half, every pixel on entry 2.
struct YcocgFlatCodes {
    uint16_t y7;
    uint16_t colour0, colour1;
};
YcocgFlatCodes ycocg_flat_codes(uint8_t r, uint8_t g, uint8_t b);

// Whether the encoders write blocks of one colour of this input format (a
// DxtEncPixelFormat) from the choice above: the 8-bit formats. Deeper
// samples keep the single-colour paths of their encoders.
bool dxt_flat_colour_format(int32_t format);

// The worst level error of a flat block over the three readings, for tests
// and benches: the largest |level - wanted| of any pixel and channel.
int dxt1_flat_block_error(const uint8_t* block, uint8_t r, uint8_t g, uint8_t b);
int ycocg_flat_block_error(const uint8_t* block, uint8_t r, uint8_t g, uint8_t b);
