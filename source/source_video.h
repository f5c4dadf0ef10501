#pragma once
// One opened source video: the demuxer of the source's kind and the choice of
// the decoder nodes behind it, made once from the source record for every
// reader of a source (the render, the analysis, the preview and the
// snapshots), and the one way those readers pull frames from it.
//
// A reader states the frames it reads, whether it keeps the alpha or the HAP
// textures, how FFmpeg's conversions scale and how many frames one read
// delivers; everything else (which demuxer, the movie reader's options and
// rate cap, the pixel format asked of FFmpeg, the decoder nodes and whether
// they split a frame over the parallel-for pool) follows from the record.

#include "container/src_media_info.h"
#include "media/filter_graph.h"
#include "source/source_decoders.h"
#include "source/video_demuxers.h"

#include <cstdint>
#include <string>
#include <vector>

// last_frame of a request: up to the last frame of the source.
inline constexpr uint32_t kSourceVideoToEnd = 0xFFFFFFFFu;
// `at` of source_video_read: the frames after the last ones read.
inline constexpr uint32_t kSourceVideoNext = 0xFFFFFFFFu;

struct SourceVideoRequest {
    const SrcMediaInfo* info; // not owned: must outlive the opened source
    // The frames read, numbered as the source numbers them: the image
    // numbers of a sequence (a sequence needs both ends), else from 0.
    uint32_t first_frame;
    uint32_t last_frame; // or kSourceVideoToEnd
    // Frames one read delivers, at least 1. A reader of one frame at a time
    // lets the decoders and conversions split it over the parallel-for pool;
    // a reader of batches runs one frame per processor already.
    uint32_t frames_per_read;
    // 1 when the caller keeps the source's alpha (see SourceDecoderRequest).
    uint8_t alpha_used;
    uint8_t hap_textures; // HapTextures
    // ScaleQuality of the conversions FFmpeg's demuxer makes (bilinear
    // unless told).
    uint32_t scale_quality;
    // SourceRange: the range the conversions take the source's YUV
    // pictures in (the task's interpretation), the tagged one unless told.
    uint8_t range = SourceRange_AsTagged;
    // 1 for the render's own reading: the frames of a source read by its
    // clock that come faster than the rate, and are left out, are named on
    // one warning line when the reading reaches the end of its range.
    uint8_t name_unshown = 0;
};

struct SourceVideo {
    VideoDemuxer* demuxer;       // owned
    SourceDecoderRequest decoding; // its info is the request's
    uint32_t pix_fmt;            // PixFmt the source's decoding is asked for
};

// What the source's pictures carry that the movie does not and that no
// conversion takes into account, one line each for the user: an HDR
// transfer (the values are written as they are, without tone mapping),
// BT.2020 primaries (the matrix is honoured, the primaries kept: no gamut
// conversion; said by the HDR line when there is one), interlaced fields
// (written together as frames), an EXIF orientation (the pictures are written
// as stored).
std::vector<std::string> source_video_warnings(const SrcMediaInfo* info);

// Opens the source: throws "Unset src info", "No video in src", the
// demuxer's own errors, or "Unsupported video type" for a source of no
// known container kind; std::bad_alloc.
SourceVideo* open_source_video(const SourceVideoRequest& request);
// The same choices without opening the source (no demuxer): for building
// the decoding graphs of a source that is not read.
SourceVideo* describe_source_video(const SourceVideoRequest& request);
void close_source_video(SourceVideo** video);

// The frames `*first`..`*last` counted from the source's first frame, in the
// numbers the opener reads: for an image sequence whose images are numbered
// `first_image`..`last_image`, moved by `first_image`, the last one held to
// `last_image` (a debug line) and a first one past it refused ("Invalid
// start/end range"); the frames of other sources are their numbers.
void number_source_frames(const SrcMediaInfo* info, uint32_t first_image, uint32_t last_image, uint32_t* first,
    uint32_t* last);

// What one frame slot holds of the source beside its graph: for FFmpeg's
// demuxer the decoded picture and its conversion, for our movie reader the
// picture of a sample, for a still image its file; 0 for a source of no
// known kind.
uint64_t source_video_slot_bytes(const SrcMediaInfo* info);

// Appends to `graph` the decoder nodes of the opened source (none when its
// demuxer delivers pixels) and fills `out` with what leaves them.
void source_video_add_decoders(const SourceVideo* video, FilterGraph* graph, DecoderOutputDesc* out);

// Reads frames of the opened source into frames[0..): with `at`
// kSourceVideoNext the next ones in order, at most `count` and the batch
// size, returning how many (0 at the end); else frame `at` alone into
// frames[0], returning 1. With `finish` the conversion a frame still needs
// may be left to finish[i] (see video_demuxer_read_unfinished); without it,
// every frame is finished when the call returns.
uint32_t source_video_read(SourceVideo* video, uint32_t at, VideoFrame** frames, uint32_t count,
    VideoFrameFinish* finish);
