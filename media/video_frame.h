#pragma once
// The one record that carries a picture through the video pipeline: pixels of
// a PixFmt, DXT/BC textures of a HAP variant, or the compressed bytes of one
// source or output frame. A frame owns its planes (64-byte aligned) or is a
// view of memory that belongs to someone else.

#include "codec/texture_types.h"
#include "media/pix_fmt.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// Largest picture a source may have, checked on its header before anything
// is decoded: the sides one HAP frame can carry (the block codec works on
// 16-bit sizes) and at most 2^28 pixels, so that a small file can never ask
// for gigabytes of decoded pixels.
inline constexpr uint32_t kMaxPictureSide = 65535;
inline constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 28;

inline bool picture_size_allowed(uint64_t width, uint64_t height)
{
    return width <= kMaxPictureSide && height <= kMaxPictureSide && width * height <= kMaxPicturePixels;
}

// "Picture too large : <w> x <h> pixels (at most 268435456 pixels, 65535 per side)"
std::string picture_size_text(uint64_t width, uint64_t height);

enum FrameErrorFlag : uint32_t {
    FrameError_Corrupt = 0x02,
    FrameError_InvalidCodec = 0x04,
    FrameError_InvalidResolution = 0x08,
    FrameError_InvalidPixFmt = 0x10,
    FrameError_ReadFailed = 0x20,
};

// Text of the first error flag of a frame, in the order the flags are read
// ("Unknown error (flags unknown)" when none is known).
const char* frame_error_text(uint32_t flags);

// A picture of the source whose bytes its decoder refuses (damaged inside a
// file that otherwise reads): a conversion may show the picture before in
// its place.
struct DamagedPicture : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum VideoFrameDataKind : uint32_t {
    VideoFrameHapData = 0,
    VideoFramePngData = 1,
    VideoFrameJpegData = 2,
    VideoFrameTiffData = 3,
    VideoFrameProresData = 4,
    VideoFramePhotoJpegData = 5,
    VideoFrameNotchLcData = 6,
    VideoFrameDxv3Data = 7,
    VideoFrameExrData = 8,
    VideoFrameDnxHDData = 9,
    VideoFrameDnxHRData = 10,
    VideoFramePsdData = 11,
    VideoFrameHdrData = 12,
    VideoFrameDxtData_HAP = 13,
    VideoFrameDxtData_HAPA = 14,
    VideoFrameDxtData_HAPQ = 15,
    VideoFrameDxtData_HAPQA = 16,
    VideoFrameDxtData_HAPAlphaOnly = 17,
    VideoFrameDxtData_HAPR = 18,
    VideoFrameUnknown = 19,
};

// Visible rectangle of a frame.
enum VideoFrameRectFlag : uint32_t {
    VideoFrameRect_NoVisiblePixel = 0x02,
    VideoFrameRect_Valid = 0x04,
};

struct VideoFrameRect {
    uint32_t flags;
    uint32_t x, y, w, h;
};

struct VideoFrame {
    uint32_t flags;          // FrameErrorFlag bits; 0 = good
    uint8_t is_pixel_data;   // 1: planes hold pixels of pix_fmt
    uint32_t data_kind;      // VideoFrameDataKind
    uint32_t pix_fmt;        // PixFmt; PixFmt_Undefined when none
    uint32_t width, height;  // picture size
    uint32_t aligned_width, aligned_height; // size the planes were laid out for
    uint32_t plane_count;
    uint8_t* planes[4];
    int64_t linesize[4];
    uint32_t alloc_size[4];
    uint32_t data_size[4];
    uint32_t frame_number;
    uint8_t block_bytes[2];  // texture frames: bytes per 4x4 block of texture 0 and 1
    uint8_t is_view;         // 1: planes are not owned
    VideoFrameRect jrect;
};

// Largest byte size of one plane (sizes are kept in 32 bits).
constexpr uint64_t kVideoFrameMaxPlaneBytes = 0xFFFFFFFFull;

// Records.
VideoFrame* video_frame_alloc();
void video_frame_init(VideoFrame* frame);
void video_frame_free(VideoFrame** frame);
void video_frame_destroy(VideoFrame* frame);
void video_frame_free_planes(VideoFrame* frame);

// Pixel planes.
void video_frame_alloc_planes(VideoFrame* frame, uint32_t width, uint32_t height, PixFmt fmt, uint8_t align_rows);
void video_frame_alloc_planes_rounded(VideoFrame* frame, uint32_t width, uint32_t height, PixFmt fmt,
    uint8_t align_rows, uint32_t rounded_width, uint32_t rounded_height);
void video_frame_realloc_planes(VideoFrame* frame, uint32_t width, uint32_t height, PixFmt fmt, uint8_t align_rows);
void video_frame_wrap_planes(VideoFrame* frame, uint8_t* const planes[4], const int64_t linesizes[4], uint32_t width,
    uint32_t height, PixFmt fmt);
void video_frame_make_view(VideoFrame* dst, const VideoFrame* src);
// The bytes video_frame_alloc_planes would allocate for such a picture
// (rows 64-byte aligned), computed in 64 bits without allocating.
uint64_t video_frame_planes_bytes(uint32_t width, uint32_t height, PixFmt fmt);
void video_frame_copy(VideoFrame* dst, const VideoFrame* src);

// Zero bytes behind the compressed content of a frame made by
// video_frame_reserve_data: the padding FFmpeg's bitstream readers may read
// into, so that a decoder can take the frame's bytes as they are.
inline constexpr uint32_t kVideoFrameDataPadding = 64;

// Compressed content in plane 0: room for `length` bytes, then
// kVideoFrameDataPadding zero bytes.
void video_frame_reserve_data(VideoFrame* frame, uint32_t length, VideoFrameDataKind kind);
void video_frame_wrap_data(VideoFrame* frame, uint8_t* data, uint32_t length, VideoFrameDataKind kind);

// Texture frames: the frame kinds of the rows of media/hap_codec_table.h.
void video_frame_alloc_dxt(VideoFrame* frame, uint32_t width, uint32_t height, VideoFrameDataKind kind);
void video_frame_view_dxt_buffer(VideoFrame* frame, uint8_t* buffer, uint32_t width, uint32_t height,
    VideoFrameDataKind kind);

uint32_t dxt_block_count(uint32_t n);
uint32_t align_to_dxt_block(uint32_t n);
// Bytes of a 4x4 block of a block type (codec/texture_types.h); throws
// "Unknown dxt codec" for a value outside its rows.
uint32_t dxt_block_bytes(TextureBlock type);
// Bytes of a texture; throws when it would not fit in 32 bits.
uint32_t dxt_texture_size(uint32_t width, uint32_t height, TextureBlock type);

const char* video_frame_data_kind_name(uint32_t kind);
