#pragma once
// How colour relates to alpha in a frame: shared by the source information,
// the scale filter, the background merge and the source frame reader.

#include <cstdint>

enum AlphaMode : uint32_t {
    AlphaMode_PremultBlack = 0, // colour premultiplied by alpha, over black
    AlphaMode_Straight = 1,     // colour independent of alpha
    AlphaMode_Unknown = 2,      // no alpha conversion is made from or to it
};

// Display name: "Premult Black", "Straight", "Unknown"; any other value gives
// "Unknown alpha mode".
inline const char* alpha_mode_name(uint32_t mode)
{
    switch (mode) {
    case AlphaMode_PremultBlack: return "Premult Black";
    case AlphaMode_Straight: return "Straight";
    case AlphaMode_Unknown: return "Unknown";
    default: return "Unknown alpha mode";
    }
}
