#pragma once
// How many pictures of a video stream, at most, decode before one they show
// after, as its codec states it: read from the stream's sequence headers
// (its extradata), never from its pictures' times. A stream whose times go
// back is judged against this depth (JoinSteps::Back), so a step back
// inside a group of pictures is never taken for reordering.
//
// - a codec that never reorders (every picture shown as decoded: intra
//   codecs, VP8, VP9, AV1): 0;
// - H.264: the sequence parameter set's max_num_reorder_frames (its VUI's
//   bitstream restriction); without one, 0 where pictures are output in
//   decode order (picture order count type 2, or a Baseline profile);
// - HEVC: the highest sub-layer's sps_max_num_reorder_pics;
// - MPEG-4 Part 2: 0 for a low-delay video object layer, else 1;
// - MPEG-2: 0 for a low-delay sequence, else 1.
// -1 where the headers do not tell it (none in the extradata, a codec not
// listed): the caller then asks the decoder.

#include <cstddef>
#include <cstdint>

struct AVCodecParameters;

int codec_reorder_depth(const AVCodecParameters* par);

// The same from the codec's id and its extradata alone.
int codec_reorder_depth(int codec_id, const uint8_t* extradata, size_t size);
