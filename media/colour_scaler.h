#pragma once
// swscale contexts that convert a picture with its colours: the matrix and
// range of each YUV side and, along each subsampled direction, the place of
// its chroma samples. swscale left to itself reads every matrix as BT.601,
// the range from the format's name and subsampled chroma as sitting halfway
// between two luma columns, where H.264, HEVC, ProRes and DNxHR put it on the
// first of them. The scale filter, the FFmpeg demuxer and the intra decoder
// make their swscale contexts here, and nowhere else.

#include "media/picture_colours.h"

struct SwsContext;

// One side of a conversion: its size, FFmpeg pixel format (a JPEG variant,
// yuvj*, is taken as its plain layout, full range unless its colours say
// otherwise) and colours (an RGB or grey side has none).
struct ScalerSide {
    int width;
    int height;
    int av_fmt;
    ScaleColours colours;
};

// A context for `from` -> `to` with the resampling flags (SWS_BILINEAR ...),
// with what swscale needs besides to place YUV chroma right (see
// colour_scaler.cpp); null when swscale refuses the conversion. A packed RGB
// target resized from 4:2:0 should be avoided: its bilinear chroma rows are
// put half a row low (planar RGB targets are right).
SwsContext* make_colour_scaler(const ScalerSide& from, const ScalerSide& to, int flags);

// A context kept from picture to picture, made again only when a picture
// asks for another conversion.
struct ColourScaler {
    SwsContext* sws = nullptr;
    ScalerSide from{};
    ScalerSide to{};
    int flags = 0;
};
// The context of `s` for `from` -> `to`; null when swscale refuses it.
SwsContext* colour_scaler_for(ColourScaler* s, const ScalerSide& from, const ScalerSide& to, int flags);
void colour_scaler_free(ColourScaler* s);
