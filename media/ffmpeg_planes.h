#pragma once
// Our frames' planes in FFmpeg's order. FFmpeg's planar RGB formats (gbrp,
// gbrap and their deeper kin) hold their planes G, B, R (, A), where ours
// hold R, G, B (, A); every other format has the same order on both sides.

#include "media/video_frame.h"

#include <cstdint>

// FFmpeg's index of our plane `plane` (0 to 3) of a format that is, or is
// not, planar RGB.
constexpr int ffmpeg_plane_index(int plane, bool planar_rgb)
{
    constexpr int kGbr[4] = {2, 0, 1, 3};
    return planar_rgb ? kGbr[plane] : plane;
}

// A frame's planes and line sizes at FFmpeg's indices, as swscale takes them.
inline void ffmpeg_planes_of(const VideoFrame* frame, bool planar_rgb, uint8_t* planes[4], int linesizes[4])
{
    for (int k = 0; k < 4; ++k) {
        const int ff = ffmpeg_plane_index(k, planar_rgb);
        planes[ff] = frame->planes[k];
        linesizes[ff] = static_cast<int>(frame->linesize[k]);
    }
}
