#pragma once
// The output channel layouts of a render.

#include <cstdint>

// Output channel layout of a task; output channels in the order L, R, C,
// LFE, Ls, Rs, Lrs, Rrs (Dual Stereo: L, R, L, R).
enum AudioChannelLayout : uint32_t {
    AudioChannelLayout_Mono = 0,
    AudioChannelLayout_Stereo = 1,
    AudioChannelLayout_5_1 = 2,
    AudioChannelLayout_DualStereo = 3,
    AudioChannelLayout_7_1 = 4,
};
// 1, 2, 6, 4, 8; another value prints
// "ERR : Unknown audio channel layout : <value>" and gives 0.
uint32_t audio_layout_channel_count(uint32_t layout);
