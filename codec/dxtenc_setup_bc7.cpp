/*
 * Prepares a context for BC7: the pixel format and no_alpha choose the block loader, the quality
 * chooses the block routine, and a refused format or quality returns 1.
 */
#include <cstdio>

#include "codec/bc7enc.h"
#include "codec/dxtenc_internal.h"
#include "platform/log.h"

int dxtenc_setup_bc7(DxtEncContext* ctx)
{
    const Bc7LoadBlockFn loader = bc7_loader_for_format(ctx->pixel_format, ctx->no_alpha == 1);
    if (!loader) {
        platform::log_debug("BC7 invalid pix fmt : %d\n", static_cast<int>(ctx->pixel_format));
        return 1;
    }
    ctx->slots.bc7_load_block = loader;
    switch (ctx->quality) {
    case 1:
        ctx->block_routine = bc7_block_routine_q1;
        break;
    case 2:
        ctx->block_routine = bc7_block_routine_q2;
        break;
    case 3:
        ctx->block_routine = bc7_block_routine_q3;
        break;
    default:
        platform::log_debug("BC7 invalid quality : %d\n", static_cast<int>(ctx->quality));
        return 1;
    }
    // Runs only after format and quality are both accepted.
    bc7_encode_init();
    return 0;
}
