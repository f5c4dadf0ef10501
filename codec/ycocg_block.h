#pragma once
// Records of the scaled YCoCg-DXT5 block encoder shared between the encoder's
// kernel slots (codec/dxtenc.h) and the YCoCg kernels.

#include <cstdint>

// Chroma part of a block: what the CoCg emitters and the chroma search read.
// Values are floats in 0..255.5/255, 128/255 being neutral chroma.
struct alignas(32) YcocgChroma {
    float co[16];
    float cg[16];
    float cocg_low[2];  // (Co, Cg): at first the smallest Co and the smallest Cg
    float cocg_high[2]; // (Co, Cg): at first the largest Co and the largest Cg
};

// One 4x4 block in YCoCg, filled by the block loaders. Pixel i is row i / 4,
// column i % 4. The planes and the chroma box start on 32-byte boundaries.
struct alignas(32) YcocgBlock {
    float y[16];
    float y_low;
    float y_high;
    YcocgChroma chroma;
};

// Quantised chroma endpoints of the quality-2/3 search: the high pair becomes
// colour 0 of the colour block, the low pair colour 1.
struct alignas(16) CocgEndpoints {
    int32_t co_lo; // 0..31
    int32_t cg_lo; // 0..63
    int32_t co_hi; // 0..31
    int32_t cg_hi; // 0..63
};

// Squared distances of the 16 pixels to the four palette points of the best
// candidate: row k (floats 16k .. 16k + 15) holds the distances to point k.
struct alignas(32) CocgDistTable {
    float d[64];
};

// Up to eight candidates of the quality-2 chroma search that share one low
// endpoint, one per lane: the decoded high endpoints and palette entries 2
// and 3 (entry k of lane j at [j]).
struct alignas(32) CocgLanePalettes {
    float h_co[8], h_cg[8];
    float p2_co[8], p2_cg[8];
    float p3_co[8], p3_cg[8];
};

// The first of eight lanes holding the smallest error: the candidate that a
// walk over the lanes in order keeps among equal errors. Static, so that the
// files of each kernel set compile their own copy with their own flags.
static inline int32_t first_smallest_lane(const float (&error)[8])
{
    int32_t lane = 0;
    for (int32_t j = 1; j < 8; ++j)
        if (error[j] < error[lane])
            lane = j;
    return lane;
}

// That lane when its error is below *best_error (which then becomes that
// error), or -1.
static inline int32_t take_best_lane(const float (&error)[8], float* best_error)
{
    const int32_t lane = first_smallest_lane(error);
    if (!(error[lane] < *best_error))
        return -1;
    *best_error = error[lane];
    return lane;
}

// Carried from the first chroma search call of a low endpoint to the calls
// that follow it: the 16 distances to the low point, the decoded low pair and
// the decoded high pair the first call was given (high[1] is written but
// read by no search step).
struct alignas(32) CocgSearchScratch {
    float d1[16];
    float low[2];  // (Co, Cg)
    float high[2]; // (Co, Cg)
    float reserved[4];
};
