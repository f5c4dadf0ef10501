#pragma once
// Decoder node for the intra-frame codecs of movie tracks read by our own
// movie reader but decoded by FFmpeg: ProRes, Photo JPEG, Notch LC, DXV and
// DNxHD/DNxHR. Delivers the decoded picture as a view when its layout allows,
// copies it otherwise, and converts with swscale when size or format differ
// from the request.

#include "media/filter_graph.h"
#include "media/picture_colours.h"

#include <cstdint>

struct AVFrame;

struct FfmpegDecoderParams {
    int32_t kind;              // VideoFrameDataKind of the source frames
    uint32_t width;            // expected and requested picture size
    uint32_t height;
    uint32_t codec_tag;        // sample-description FourCC, first character in the high byte
    uint32_t texture_tag;      // DXV texture format FourCC (DXT1, DXT5, YCG6, YG10)
    int32_t out_pix_fmt;       // PixFmt requested
    uint8_t force_prores_hq_tag;
    uint8_t slice_threads;
    uint8_t report_changes;    // 1: per-frame notes go to the node's error text
    // The source's colours, for a picture that must be converted.
    ScaleColours colours;
};

FilterNode* create_ffmpeg_intra_decoder_node(const FfmpegDecoderParams& params);
void ffmpeg_decoder_process(FilterNode* node);
void ffmpeg_decoder_close(FilterNode* node);

// Copies a decoded picture into the target's own planes, (re)allocated for the
// size and format with 64-byte aligned lines; flags 0x02 when FFmpeg reported
// decode errors on the picture. Planar RGB planes are reordered.
void av_frame_to_video_frame(const AVFrame* frame, VideoFrame* target, PixFmt fmt, uint32_t width, uint32_t height);

// Prints "<message> : <code>, <FFmpeg's text>".
void log_av_error(const char* message, int code);

// The FFmpeg pixel format of the same layout without the full range that
// the JPEG variants (yuvj*) imply: the range is a tag of the picture, the
// format only says how its samples lie.
int av_pix_fmt_without_jpeg_range(int av_fmt);
// Natural PixFmt of an FFmpeg pixel format (the yuvj* ones as their
// layouts); PixFmt_Undefined when none.
PixFmt av_pix_fmt_to_pix_fmt(int av_fmt);
// Whether an FFmpeg pixel format is one of the planar GBR(A) formats.
bool av_pix_fmt_is_planar_gbr(int av_fmt);
// 1 when FFmpeg flagged the picture as damaged.
bool av_frame_has_decode_errors(const AVFrame* frame);
