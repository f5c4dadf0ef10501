#pragma once
// Video demuxers: deliver the frames of one source, in batches of the next N
// frames (conversion) or one frame by number (preview). Three kinds: numbered
// image files and movie samples read by our own movie reader (compressed
// payloads, decoded later by the decoder nodes), and anything FFmpeg opens
// (decoded here into pixel frames of a requested format).
//
// Frames are caller-owned VideoFrame records; each one read gets its frame
// number and FrameErrorFlag bits (0x20 unreadable, 0x02 corrupt).

#include "container/src_media_info.h"
#include "filters/scale_filter.h"
#include "media/video_frame.h"
#include "source/source_damage.h"

#include <cstdint>
#include <string>

struct VideoDemuxer;
using VideoDemuxerReadFrames = uint32_t (*)(void* context, uint32_t count, VideoFrame** frames);
using VideoDemuxerReadOne = void (*)(void* context, uint32_t frame_number, VideoFrame* frame);
using VideoDemuxerClose = void (*)(void* context);

// What a frame read may still need before its pixels can be used: the
// conversion of its decoded picture, left to the thread that goes on to use
// the frame so that it runs beside the reading of the next ones. `run` null:
// nothing is left.
struct VideoFrameFinish {
    void (*run)(void* data);
    void* data;
};
using VideoDemuxerReadUnfinished = uint32_t (*)(void* context, uint32_t count, VideoFrame** frames,
    VideoFrameFinish* finish);

struct VideoDemuxer {
    uint32_t mode;              // 1: movie-sample demuxer, 0: the others
    void* context;              // owned through close
    uint32_t frames_per_read;   // N, at least 1
    // 0 when every frame read holds its own bytes, whatever is read later.
    // Else the frames show pictures the demuxer keeps in a ring of this many
    // places, one per frame read in turn: a frame stays valid until a read
    // that could deliver the frame `ring_places` after it begins.
    uint32_t ring_places;
    char warning[256];          // notes about the source, empty when none
    // The packets the decoder refused, each shown as the picture before
    // (FFmpeg's demuxer only).
    SourceDamage damage;
    VideoDemuxerReadFrames read_frames;
    VideoDemuxerReadOne read_one;
    VideoDemuxerReadUnfinished read_unfinished; // null: every read finishes its frames
    VideoDemuxerClose close;
};

VideoDemuxer* video_demuxer_alloc(uint32_t mode, uint32_t frames_per_read);
void video_demuxer_free(VideoDemuxer* demuxer);
// Fills frames[0..N) with the next frames; returns how many (0 at the end).
uint32_t video_demuxer_read_frames(VideoDemuxer* demuxer, VideoFrame** frames);
// The same with at most `count` frames (at most N), where the conversion of
// frames[i] may be left to finish[i]: the frame may be read only after
// finish[i].run(finish[i].data) has returned, on whichever thread uses it,
// and that must happen while the frame is still valid. A conversion that
// fails prints its line and flags the frame corrupt. finish[i] is cleared
// for a frame that needs nothing more.
uint32_t video_demuxer_read_unfinished(VideoDemuxer* demuxer, VideoFrame** frames, uint32_t count,
    VideoFrameFinish* finish);
void video_demuxer_read_frame(VideoDemuxer* demuxer, uint32_t frame_number, VideoFrame* frame);

struct ImageSeqDemuxerParams {
    std::string prefix;    // UTF-8 path up to the frame number
    std::string extension; // without the dot
    uint32_t first_frame;
    uint32_t last_frame;
    uint32_t digit_count;  // 0: a single file prefix.extension
    uint32_t data_kind;    // VideoFrameDataKind: PNG, JPEG, TIFF or EXR
};

struct FfmpegVideoDemuxerParams {
    std::string path; // UTF-8
    uint32_t pix_fmt; // PixFmt delivered
    uint32_t decode_width, decode_height;
    uint32_t output_width, output_height;
    uint8_t scale_quality; // 2 bicubic, 3 Lanczos, else bilinear
    uint32_t alignment;    // bytes; 0: no check before wrapping decoded planes
    int32_t first_frame;   // below 1: from the start
    int32_t last_frame;    // negative: to the end
    // Frame n shows the last decoded frame whose time, give or take the
    // clock's wander, is at or before n / rate after the stream's start
    // (container/frame_grid.h), so frames repeat or drop where the source's
    // frames are held, dropped or come at another rate. The rate the probe
    // found (SrcMediaInfo's); 0/0: the stream's own rate.
    uint32_t rate_num = 0, rate_den = 0;
    // The output frames the file holds whole, from the first on
    // (SrcMediaInfo's whole_frames, at most its frame count): no read goes
    // past them.
    uint32_t whole_frames = kSrcAllFramesWhole;
    // A transport or program stream: the time of its first key frame when
    // the probe found it (SrcMediaInfo's first_key_time).
    uint8_t first_key_known = 0;
    int64_t first_key_time = 0;
    // There, the decoder reorders none (SrcMediaInfo's unreordered).
    uint8_t unreordered = 0;
    // Where the video begins, when FFmpeg states it begins earlier
    // (SrcMediaInfo's video_start).
    uint8_t video_start_known = 0;
    int64_t video_start = 0;
    // Another container whose times go back (SrcMediaInfo's times_go_back).
    uint8_t times_go_back = 0;
    // The colours of the source's pictures, for the conversions to another
    // pixel format.
    ScaleColours colours = kUntaggedColours;
    // FFmpeg's decoder of that name instead of the stream's own; null: the
    // stream's own.
    const char* decoder = nullptr;
    // Names the frames left out (SourceVideoRequest's name_unshown).
    uint8_t name_unshown = 0;
};

struct MovIntraDemuxerParams {
    std::string path; // UTF-8
    uint32_t first_frame;
    uint32_t last_frame; // 0xFFFFFFFF: to the end of the file
    uint32_t data_kind;
    uint64_t reader_flags;
    uint32_t cap_num, cap_den;
    // Names the frames left out (SourceVideoRequest's name_unshown).
    uint8_t name_unshown = 0;
};

VideoDemuxer* create_image_seq_demuxer(const ImageSeqDemuxerParams& params, uint32_t frames_per_read);
VideoDemuxer* create_ffmpeg_video_demuxer(const FfmpegVideoDemuxerParams& params, uint32_t frames_per_read);
// What every reader of an FFmpeg source starts from: the whole source at its
// own size delivered in `pix_fmt`, bilinear, 64-byte rows, slice-threaded
// conversion, at the rate and up to the frames the probe found, the source's own
// colours and the decoder its pictures need (libvpx's for a VP8 or VP9
// stream whose alpha is a stream of its own: FFmpeg's decoders leave it).
// Callers change the range, the scaling quality and the threading they need.
FfmpegVideoDemuxerParams ffmpeg_demuxer_params_of(const SrcMediaInfo* info, uint32_t pix_fmt);
VideoDemuxer* create_mov_intra_video_demuxer(const MovIntraDemuxerParams& params, uint32_t frames_per_read);

// Timestamp of frame n in the stream's time base, counted from the stream's
// start time, rounded to the nearest tick.
int64_t ffmpeg_frame_to_pts(int64_t n, int rate_num, int rate_den, int tb_num, int tb_den, int64_t start_time);
