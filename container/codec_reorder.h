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

struct AVCodecContext;
struct AVCodecParserContext;
struct AVPacket;

// The place of each picture of a stream, read in decode order, in the order
// its decoder shows them, from the codec's own headers (FFmpeg's parser of
// the codec), never from the pictures' times: H.264's and HEVC's picture
// order counts (which start again at an IDR picture, shown after every
// picture before it), and for MPEG-1/2, MPEG-4 Part 2 and VC-1 the picture
// types (a B-picture shows as decoded, a reference one once the next
// reference one is decoded). Pictures are shown in the order of their places;
// AV_NOPTS_VALUE where the codec or the packet does not tell.
class PictureOrder {
public:
    PictureOrder() = default;
    explicit PictureOrder(const AVCodecParameters* par);
    ~PictureOrder();
    PictureOrder(PictureOrder&& other) noexcept;
    PictureOrder& operator=(PictureOrder&& other) noexcept;
    PictureOrder(const PictureOrder&) = delete;
    PictureOrder& operator=(const PictureOrder&) = delete;

    // The place of the packet's picture; packets are given in decode order.
    int64_t place(const AVPacket* packet);
    // Whether the codec tells the places at all (one of those above, its
    // parser at hand).
    bool tells() const { return parser_ != nullptr; }

private:
    void release();

    AVCodecParserContext* parser_ = nullptr;
    AVCodecContext* context_ = nullptr;
    bool counted_ = false; // the codec counts its pictures' order (H.264, HEVC)
    int64_t epoch_ = 0;    // IDR pictures so far, each restarting the count
    int64_t highest_ = INT64_MIN; // of the counts since the last restart
    int64_t references_ = 0;      // reference pictures so far (picture types)
    int64_t since_reference_ = 0; // B-pictures since the last one
};
