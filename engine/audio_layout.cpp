/*
 * Takes a layout as a raw 32-bit number and gives its channel count; 0 stands for an unknown
 * layout, so callers can test for it.
 */
#include "engine/audio_layout.h"

#include "platform/log.h"

uint32_t audio_layout_channel_count(uint32_t layout)
{
    switch (layout) {
    case AudioChannelLayout_Mono: return 1;
    case AudioChannelLayout_Stereo: return 2;
    case AudioChannelLayout_5_1: return 6;
    case AudioChannelLayout_DualStereo: return 4;
    case AudioChannelLayout_7_1: return 8;
    default:
        platform::log_error("ERR : Unknown audio channel layout : %u\n", layout);
        return 0;
    }
}
