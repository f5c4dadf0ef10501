#pragma once
// What is known of the colours of a YUV picture: its range, where its chroma
// samples sit and its matrix. The codes are the source record's
// (SrcColorRange_*, SrcChroma_*, SrcColorMatrix_* of
// container/src_media_info.h), so a source's tags pass through as they are;
// every conversion of a source's pictures (the scale filter, the FFmpeg
// demuxer's and the intra decoder's own conversions, the preview's shaders)
// reads them from one ScaleColours.

#include "pixel/pixel_layout.h"
#include "pixel/yuv_to_rgb.h"

#include <cstdint>

enum ScaleRange : uint32_t {
    ScaleRange_Limited = 0,
    ScaleRange_Full = 1,
    ScaleRange_Unknown = 2, // read as limited; what an RGB or grey side gets
};

// Where the chroma samples of a subsampled picture sit against its luma
// samples (pixel::siting, which the row kernels read).
enum ScaleChroma : uint32_t {
    ScaleChroma_Left = 0,
    ScaleChroma_Center = 1,
    ScaleChroma_TopLeft = 2,
    ScaleChroma_Top = 3,
    ScaleChroma_BottomLeft = 4,
    ScaleChroma_Bottom = 5,
    ScaleChroma_Unknown = 6, // read as left
};

enum ScaleMatrix : uint32_t {
    ScaleMatrix_Bt709 = 0,
    ScaleMatrix_Bt601 = 1,
    ScaleMatrix_Unknown = 2, // a tag only: converted as BT.709
    ScaleMatrix_Bt2020 = 3,  // BT.2020 non-constant luminance
};

struct ScaleColours {
    uint32_t range;  // ScaleRange
    uint32_t chroma; // ScaleChroma
    uint32_t matrix; // ScaleMatrix
};
inline constexpr ScaleColours kUntaggedColours{ScaleRange_Unknown, ScaleChroma_Unknown, ScaleMatrix_Unknown};

static_assert(ScaleChroma_Left == pixel::siting::kLeft && ScaleChroma_Center == pixel::siting::kCenter &&
        ScaleChroma_TopLeft == pixel::siting::kTopLeft && ScaleChroma_Top == pixel::siting::kTop &&
        ScaleChroma_BottomLeft == pixel::siting::kBottomLeft && ScaleChroma_Bottom == pixel::siting::kBottom,
    "the conversions number chroma sitings as the row kernels do");
// The matrix a conversion uses: BT.601 and BT.2020 as tagged, anything else
// BT.709.
inline constexpr uint32_t matrix_converted_as(uint32_t matrix)
{
    return matrix == ScaleMatrix_Bt601 || matrix == ScaleMatrix_Bt2020 ? matrix : uint32_t(ScaleMatrix_Bt709);
}

// The matrix a conversion uses, as the pixel kernels name it.
inline constexpr pixel::YuvMatrix yuv_matrix_converted_as(uint32_t matrix)
{
    switch (matrix_converted_as(matrix)) {
    case ScaleMatrix_Bt601: return pixel::YuvMatrix::Bt601;
    case ScaleMatrix_Bt2020: return pixel::YuvMatrix::Bt2020;
    default: return pixel::YuvMatrix::Bt709;
    }
}
