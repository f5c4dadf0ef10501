// Installation of the scaled YCoCg-DXT5 codecs (4, and 5 whose RGTC1 alpha
// texture the common set-up adds): the block routine of the quality and the
// YCoCg kernel slots.

#include <cstdio>

#include "codec/dxtenc_internal.h"
#include "codec/flat_blocks.h"
#include "codec/ycocg.h"
#include "platform/log.h"

// Quality and format are both checked before the first write to ctx, so a refused request returns
// 1 with the context unchanged.
int dxtenc_setup_ycocg(DxtEncContext* ctx)
{
    const int quality = ctx->quality;
    const DxtEncPixelFormat format = ctx->pixel_format;
    if (quality < 1 || quality > 3) {
        platform::log_debug("DxtEnc DXT5 ycocg unknown quality : %d\n", quality);
        return 1;
    }
    // One non-null reader is enough to serve the format; if both exist, the packed one wins below.
    const YcocgLoadPackedFn packed = ycocg_packed_reader(format);
    const YcocgLoadPlanarFn planar = ycocg_planar_reader(format);
    if (!packed && !planar) {
        platform::log_debug("Unsupported pix fmt ycocg : %d\n", static_cast<int>(format));
        return 1;
    }
    // Row is quality - 1, which the range check keeps within 0 to 2; column is 0 for packed, 1 for
    // planar. Quality 2 with only a planar reader gives kRoutines[1][1], ycocg_block_q2_planar.
    static constexpr DxtBlockRoutine kRoutines[3][2] = {
        {ycocg_block_q1_packed, ycocg_block_q1_planar},
        {ycocg_block_q2_packed, ycocg_block_q2_planar},
        {ycocg_block_q3_packed, ycocg_block_q3_planar},
    };
    ctx->block_routine = kRoutines[quality - 1][packed ? 0 : 1];

    DxtEncKernelSlots& slots = ctx->slots;
    // Tests the same pointer as the routine's column, so the filled load slot matches the
    // routine's layout.
    if (packed)
        slots.ycocg_load_packed = packed;
    else
        slots.ycocg_load_planar = planar;
    slots.ycocg_emit_y = ycocg_emit_y_block;
    slots.ycocg_flat_every_reading = dxt_flat_colour_format(format);
    slots.ycocg_emit_cocg = ycocg_emit_cocg_block; // the better qualities weigh it too
    // Quality 1 returns here, leaving the search slots below untouched.
    if (quality == 1) {
        slots.ycocg_emit_cocg_flat = ycocg_emit_cocg_flat_block;
        return 0;
    }
    const bool medium = quality == 2;
    // Each scale has its own kernels; qualities 2 and 3 share the start kernels and differ in the
    // searches.
    for (int s = 0; s < kYcocgScales; ++s) {
        slots.ycocg_cocg_start[s] = ycocg_cocg_start_kernels[s];
        slots.ycocg_cocg_start_flat[s] = ycocg_cocg_start_flat_kernels[s];
        slots.ycocg_cocg_flat_search[s] =
            medium ? ycocg_cocg_flat_search_q2_kernels[s] : ycocg_cocg_flat_search_q3_kernels[s];
        slots.ycocg_cocg_search[s] = medium ? ycocg_cocg_search_q2_kernels[s] : ycocg_cocg_search_q3_kernels[s];
        slots.ycocg_cocg_search_more[s] =
            medium ? ycocg_cocg_search_more_q2_kernels[s] : ycocg_cocg_search_more_q3_kernels[s];
    }
    slots.ycocg_cocg_indices = ycocg_cocg_indices;
    slots.ycocg_cocg_lanes = ycocg_cocg_lanes; // quality 3 runs quality 2's search first
    if (!medium)
        slots.ycocg_cocg_q3_search = ycocg_cocg_q3_search;
    return 0;
}
