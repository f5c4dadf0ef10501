/*
 * Sets up, shares, copies and releases the memory behind one frame, which holds either pixel
 * planes, textures made of 4 x 4 blocks, or a run of encoded bytes. The pixel paths get their
 * strides and row counts from plane_layout, the texture paths from set_dxt_geometry, and sizes are
 * checked before they are narrowed to the frame's 32-bit fields. Ownership rests on is_view: the
 * alloc and reserve functions clear it, the wrap and view functions set it, and freeing skips a
 * frame that has it. Several set-up functions overwrite plane pointers without freeing them, so a
 * frame that owns memory must be released first.
 */
#include "media/video_frame.h"

#include "codec/texture_types.h"
#include "media/hap_codec_table.h"
#include "platform/log.h"
#include "platform/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Works for any non-zero m, not only powers of two: round_up(5, 4) is (5 + 3) / 4 * 4 = 8.
uint64_t round_up(uint64_t v, uint64_t m)
{
    return (v + m - 1) / m * m;
}

uint64_t ceil_div(uint64_t v, uint64_t d)
{
    return (v + d - 1) / d;
}

// Never returns null: a failed allocation throws, so callers store the result unchecked. The bytes
// are not cleared here.
uint8_t* alloc_plane(uint64_t bytes)
{
    // Zero-sized planes (an empty picture) still get a valid aligned pointer.
    void* p = platform::aligned_alloc64(bytes ? bytes : 1);
    if (!p)
        throw std::bad_alloc();
    return static_cast<uint8_t*>(p);
}

// Callers narrow the size to 32 bits afterwards, so this has to come first; a larger size would be
// cut silently.
void check_plane_bytes(uint64_t bytes)
{
    if (bytes > kVideoFrameMaxPlaneBytes)
        throw std::runtime_error("Invalid frame size : a plane of " + std::to_string(bytes) +
                                 " bytes exceeds the 4 GiB limit");
}

// Strides and row counts of up to four planes. row_bytes already includes alignment, so row_bytes
// * rows is the plane's size; entries from count on stay 0.
struct PlaneLayout {
    uint32_t count = 0;
    uint64_t row_bytes[4] = {};
    uint64_t rows[4] = {};
};

// Pure arithmetic with no limit check, so callers that allocate must check the products
// themselves.
PlaneLayout plane_layout(uint32_t width, uint32_t height, PixFmt fmt, bool align)
{
    PlaneLayout l;
    // Rows padded to 64 bytes keep every row start on a 64-byte boundary when the plane itself
    // starts on one.
    auto align_row = [&](uint64_t v) { return align ? round_up(v, 64) : v; };
    switch (fmt) {
    case PixFmt_PackedUYVY422:
        l.count = 1;
        // Two pixels share one 4-byte group, so an odd width takes a whole extra group: width 5
        // gives 2 * 6 = 12 bytes before alignment.
        l.row_bytes[0] = align_row(2 * round_up(width, 2));
        l.rows[0] = height;
        break;
    case PixFmt_PackedUYVYA422:
        l.count = 2;
        l.row_bytes[0] = align_row(2 * round_up(width, 2));
        // The second plane has one byte for each pixel at full width, without rounding to pairs.
        l.row_bytes[1] = align_row(width);
        l.rows[0] = l.rows[1] = height;
        break;
    case PixFmt_PackedV210:
        l.count = 1;
        // Six pixels take 16 bytes and the row is padded to 128 whether or not align is set. Width
        // 1280 gives 214 groups, 3424 bytes, padded to 3456.
        l.row_bytes[0] = round_up(ceil_div(width, 6) * 16, 128);
        l.rows[0] = height;
        break;
    default: {
        const pixel::PixFmtRow& d = get_pix_descriptor(fmt);
        l.count = d.planes;
        for (uint32_t i = 0; i < l.count && i < 4; ++i) {
            // Subsampled planes round up, so an odd width or height keeps a sample for its last
            // column or row: 5 pixels at hsub 2 give 3 samples.
            const uint64_t w = d.hsub[i] > 1 ? ceil_div(width, d.hsub[i]) : width;
            l.rows[i] = d.vsub[i] > 1 ? ceil_div(height, d.vsub[i]) : height;
            l.row_bytes[i] = align_row(w * d.bytes[i]);
        }
        break;
    }
    }
    return l;
}

// Texture geometry shared by the owning and the view set-up.
void set_dxt_geometry(VideoFrame* f, uint32_t width, uint32_t height, VideoFrameDataKind kind, uint64_t sizes[2])
{
    const HapCodecInfo* codec = hap_codec_info_by_frame_kind(kind);
    if (!codec)
        throw std::runtime_error("DXT frame : invalid dxt codec");
    const uint8_t bb[2] = {static_cast<uint8_t>(hap_texture_block_bytes(*codec, 0)),
        static_cast<uint8_t>(hap_texture_block_bytes(*codec, 1))};
    const uint64_t aw = round_up(width, 4), ah = round_up(height, 4);
    // Rounding up can pass 32 bits: a width of 0xFFFFFFFD becomes 0x100000000, which would turn
    // into 0 in aligned_width.
    if (aw > 0xFFFFFFFFull || ah > 0xFFFFFFFFull)
        throw std::runtime_error("Invalid texture size");
    const uint32_t count = codec->texture_count;
    for (uint32_t i = 0; i < count; ++i) {
        // Blocks across times bytes per block times rows of blocks. 1921 x 1080 at 16 bytes per
        // block gives 481 * 16 * 270 = 2077920 bytes.
        sizes[i] = (aw / 4) * bb[i] * (ah / 4);
        if (sizes[i] > kVideoFrameMaxPlaneBytes)
            throw std::runtime_error("Invalid texture size : " + std::to_string(sizes[i]) +
                                     " bytes exceeds the 4 GiB limit");
    }
    f->is_pixel_data = 0;
    f->width = width;
    f->height = height;
    f->aligned_width = static_cast<uint32_t>(aw);
    f->aligned_height = static_cast<uint32_t>(ah);
    f->data_kind = kind;
    f->block_bytes[0] = bb[0];
    f->block_bytes[1] = bb[1];
    f->plane_count = count;
    // For textures the stride spans one row of blocks, that is four pixel rows, not one.
    for (uint32_t i = 0; i < count; ++i)
        f->linesize[i] = static_cast<int64_t>((aw / 4) * bb[i]);
}

} // namespace

// The frame has no planes yet. It comes from new, so it is released through video_frame_destroy or
// video_frame_free.
VideoFrame* video_frame_alloc()
{
    VideoFrame* f = new VideoFrame;
    video_frame_init(f);
    return f;
}

// Overwrites the plane pointers without freeing them, so it is meant for a new frame or one that
// owns nothing.
void video_frame_init(VideoFrame* f)
{
    std::memset(f, 0, sizeof(*f));
    f->is_pixel_data = 1;
    f->data_kind = VideoFrameUnknown;
    f->pix_fmt = PixFmt_Undefined;
}

// Clears the pointers but keeps size and format, which is why video_frame_realloc_planes also
// tests planes[0] before it reuses a frame. A view returns early with its borrowed pointers
// untouched.
void video_frame_free_planes(VideoFrame* f)
{
    if (!f || f->is_view)
        return;
    // The is_pixel_data test matters because texture set-up leaves pix_fmt alone: a texture frame
    // may still carry this format while its two planes are separate allocations.
    if (f->pix_fmt == PixFmt_PackedUYVYA422 && f->is_pixel_data) {
        // Both planes share one allocation that starts at plane 0.
        platform::aligned_free64(f->planes[0]);
        f->planes[0] = f->planes[1] = nullptr;
        return;
    }
    for (auto& p : f->planes) {
        if (p) {
            platform::aligned_free64(p);
            p = nullptr;
        }
    }
}

void video_frame_destroy(VideoFrame* f)
{
    if (!f)
        return;
    video_frame_free_planes(f);
    delete f;
}

// Also nulls the caller's pointer, so a second call with the same variable does nothing.
void video_frame_free(VideoFrame** f)
{
    if (!f || !*f)
        return;
    video_frame_destroy(*f);
    *f = nullptr;
}

// Does not free what the frame held; video_frame_realloc_planes does that. Only the value 1 for
// align_rows turns on row alignment. Sizes are checked before f is touched, so a size over the
// limit leaves it unchanged.
void video_frame_alloc_planes(VideoFrame* f, uint32_t width, uint32_t height, PixFmt fmt, uint8_t align_rows)
{
    const PlaneLayout l = plane_layout(width, height, fmt, align_rows == 1);
    uint64_t bytes[4] = {};
    for (uint32_t i = 0; i < l.count; ++i) {
        bytes[i] = l.row_bytes[i] * l.rows[i];
        check_plane_bytes(bytes[i]);
    }
    // This format's two planes share one block, so their sum must meet the limit too.
    if (fmt == PixFmt_PackedUYVYA422)
        check_plane_bytes(bytes[0] + bytes[1]);

    f->width = f->aligned_width = width;
    f->height = f->aligned_height = height;
    f->pix_fmt = fmt;
    f->plane_count = l.count;
    f->is_pixel_data = 1;
    f->is_view = 0;
    // Pointers are cleared before anything is allocated: if a later plane throws std::bad_alloc,
    // destroying the frame frees just the planes already made.
    for (uint32_t i = 0; i < 4; ++i) {
        f->planes[i] = nullptr;
        f->linesize[i] = 0;
        f->alloc_size[i] = f->data_size[i] = 0;
    }
    if (fmt == PixFmt_PackedUYVYA422) {
        uint8_t* block = alloc_plane(bytes[0] + bytes[1]);
        f->planes[0] = block;
        // Plane 1 points inside plane 0's block and must never be freed by itself. With aligned
        // rows bytes[0] is a multiple of 64, so plane 1 keeps the block's alignment.
        f->planes[1] = block + bytes[0];
    }
    for (uint32_t i = 0; i < l.count; ++i) {
        // Planes placed in the shared block are already set and only get their sizes here.
        if (!f->planes[i])
            f->planes[i] = alloc_plane(bytes[i]);
        f->linesize[i] = static_cast<int64_t>(l.row_bytes[i]);
        f->alloc_size[i] = f->data_size[i] = static_cast<uint32_t>(bytes[i]);
    }
}

// Sum over all planes with aligned rows, computed without allocating and without the per-plane
// limit.
uint64_t video_frame_planes_bytes(uint32_t width, uint32_t height, PixFmt fmt)
{
    const PlaneLayout l = plane_layout(width, height, fmt, true);
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < l.count; ++i)
        bytes += l.row_bytes[i] * l.rows[i];
    return bytes;
}

// Planes and aligned_width/aligned_height take the rounded size, while width and height go back to
// the visible picture. For 1920 x 1080 rounded to 1920 x 1088, the planes have 1088 rows and
// height says 1080.
void video_frame_alloc_planes_rounded(VideoFrame* f, uint32_t width, uint32_t height, PixFmt fmt, uint8_t align_rows,
    uint32_t rounded_width, uint32_t rounded_height)
{
    if (rounded_width < width || rounded_height < height)
        throw std::runtime_error("Invalid round resolution");
    video_frame_alloc_planes(f, rounded_width, rounded_height, fmt, align_rows);
    f->width = width;
    f->height = height;
}

// Reuses the planes, with their contents, when size and format match; otherwise frees and
// allocates anew. align_rows is not part of the comparison, so kept planes keep their strides.
void video_frame_realloc_planes(VideoFrame* f, uint32_t width, uint32_t height, PixFmt fmt, uint8_t align_rows)
{
    if (f->is_view) {
        // The old pointers belong to someone else.
        for (auto& p : f->planes)
            p = nullptr;
        video_frame_alloc_planes(f, width, height, fmt, align_rows);
        return;
    }
    // is_pixel_data rules out a texture or encoded frame whose old pix_fmt happens to match, and
    // planes[0] rules out a frame whose planes were freed.
    if (f->width == width && f->height == height && f->pix_fmt == fmt && f->is_pixel_data == 1 && f->planes[0])
        return;
    video_frame_free_planes(f);
    video_frame_alloc_planes(f, width, height, fmt, align_rows);
    f->data_kind = VideoFrameUnknown;
}

// Borrows the caller's planes, which must outlive their use through this frame. The frame's own
// planes are freed first, so they are gone even when a size is refused.
void video_frame_wrap_planes(VideoFrame* f, uint8_t* const planes[4], const int64_t linesizes[4], uint32_t width,
    uint32_t height, PixFmt fmt)
{
    video_frame_free_planes(f);
    const pixel::PixFmtRow& d = get_pix_descriptor(fmt);
    uint32_t sizes[4] = {};
    for (uint32_t i = 0; i < d.planes && i < 4; ++i) {
        const uint64_t rows = d.vsub[i] > 1 ? ceil_div(height, d.vsub[i]) : height;
        const int64_t ls = linesizes[i];
        // A bottom-up plane has a negative stride, and only its magnitude counts towards the size:
        // -1920 over 1080 rows is 2073600 bytes. Subtracting as unsigned also handles the lowest
        // int64_t, which has no positive counterpart.
        const uint64_t mag = ls < 0 ? 0ull - static_cast<uint64_t>(ls) : static_cast<uint64_t>(ls);
        // Rows times a 63-bit stride can overflow 64 bits and slip under the limit, hence the
        // 128-bit product.
        const unsigned __int128 bytes = static_cast<unsigned __int128>(rows) * mag;
        if (bytes >= kVideoFrameMaxPlaneBytes)
            throw std::runtime_error("Invalid plane size");
        sizes[i] = static_cast<uint32_t>(bytes);
    }
    f->flags = 0;
    f->is_pixel_data = 1;
    f->is_view = 1;
    f->width = f->aligned_width = width;
    f->height = f->aligned_height = height;
    f->pix_fmt = fmt;
    f->plane_count = d.planes;
    for (uint32_t i = 0; i < 4; ++i) {
        const bool used = i < d.planes;
        f->planes[i] = used ? planes[i] : nullptr;
        f->linesize[i] = used ? linesizes[i] : 0;
        f->alloc_size[i] = f->data_size[i] = used ? sizes[i] : 0;
    }
}

// Copies pointers and description, not pixels, so src's memory must outlive the view. dst's former
// planes are not freed, so it must not own any.
void video_frame_make_view(VideoFrame* dst, const VideoFrame* src)
{
    dst->is_view = 1;
    dst->flags = src->flags;
    dst->is_pixel_data = src->is_pixel_data;
    dst->data_kind = src->data_kind;
    dst->pix_fmt = src->pix_fmt;
    dst->width = src->width;
    dst->height = src->height;
    dst->aligned_width = src->aligned_width;
    dst->aligned_height = src->aligned_height;
    dst->plane_count = src->plane_count;
    for (uint32_t i = 0; i < 4; ++i) {
        const bool used = i < src->plane_count;
        dst->planes[i] = used ? src->planes[i] : nullptr;
        dst->linesize[i] = used ? src->linesize[i] : 0;
        dst->alloc_size[i] = used ? src->alloc_size[i] : 0;
        dst->data_size[i] = used ? src->data_size[i] : 0;
    }
    dst->frame_number = src->frame_number;
    dst->block_bytes[0] = src->block_bytes[0];
    dst->block_bytes[1] = src->block_bytes[1];
    dst->jrect = src->jrect;
}

// Copies contents into planes dst already has, along with jrect and frame_number; dst's geometry
// and sizes stay as they are. Copying ends at the first plane missing on either side.
void video_frame_copy(VideoFrame* dst, const VideoFrame* src)
{
    if (!dst)
        throw std::runtime_error("Invalid dst video frame (copy)");
    if (!src)
        throw std::runtime_error("Invalid src video frame (copy)");
    const bool row_wise = src->is_pixel_data != 0 && src->pix_fmt != PixFmt_Undefined;
    pixel::PixFmtRow d{};
    if (row_wise)
        d = get_pix_descriptor(static_cast<PixFmt>(src->pix_fmt));
    dst->jrect = src->jrect;
    dst->frame_number = src->frame_number;

    for (int i = 0; i < 4; ++i) {
        if (!dst->planes[i] || !src->planes[i])
            break;
        const int64_t sls = src->linesize[i], dls = dst->linesize[i];
        if (sls != dls && row_wise) {
            if (sls <= 0 || dls <= 0) {
                platform::log_error("ERR : Src linesize : %td ; Dst linesize : %td\n", static_cast<ptrdiff_t>(sls),
                    static_cast<ptrdiff_t>(dls));
                throw std::runtime_error("Invalid linesize");
            }
            const uint32_t vsub = d.vsub[i];
            const uint64_t rows = vsub > 1 ? ceil_div(src->height, vsub) : src->height;
            // Differing strides usually mean different padding, so only the bytes both rows have
            // are copied. With 400-byte source rows and 448-byte destination rows, n is 400 and
            // the last 48 bytes of each destination row stay untouched.
            const size_t n = static_cast<size_t>(std::min(sls, dls));
            for (uint64_t r = 0; r < rows; ++r)
                std::memcpy(dst->planes[i] + r * static_cast<uint64_t>(dls),
                    src->planes[i] + r * static_cast<uint64_t>(sls), n);
        } else {
            // Equal strides, or data without pixel rows, go as one block, limited to the smaller
            // size so neither buffer is overrun.
            const uint32_t n = std::min(src->data_size[i], dst->data_size[i]);
            if (n == 0) {
                platform::log_warning("WARN : Can't copy data for plane : %d (size src : %u ; size dst : %u)\n", i,
                    src->data_size[i], dst->data_size[i]);
                break;
            }
            std::memcpy(dst->planes[i], src->planes[i], n);
        }
    }
}

// Makes room for length encoded bytes that the caller then writes. A large enough buffer is kept,
// so a frame reused for many files settles at the largest size.
void video_frame_reserve_data(VideoFrame* f, uint32_t length, VideoFrameDataKind kind)
{
    // The buffer keeps its zero padding behind the data; the sum must still
    // fit the 32-bit size fields.
    const uint64_t wanted = static_cast<uint64_t>(length) + kVideoFrameDataPadding;
    if (wanted > kVideoFrameMaxPlaneBytes)
        throw std::runtime_error("Invalid data size : " + std::to_string(length) + " bytes is too large for a frame");
    f->flags = 0;
    f->is_pixel_data = 0;
    f->data_kind = kind;
    if (f->alloc_size[0] < wanted || !f->planes[0]) {
        if (f->planes[0] && !f->is_view)
            platform::aligned_free64(f->planes[0]);
        // Cleared before allocating, so a throw leaves neither a freed pointer nor a stale
        // capacity behind.
        f->planes[0] = nullptr;
        f->alloc_size[0] = 0;
        f->planes[0] = alloc_plane(wanted);
        f->alloc_size[0] = static_cast<uint32_t>(wanted);
    }
    // Needed on each call, since a kept buffer may hold bytes of a longer earlier file right
    // behind the new end.
    std::memset(f->planes[0] + length, 0, kVideoFrameDataPadding);
    f->data_size[0] = length;
    f->plane_count = 1;
    f->frame_number = 0;
    f->is_view = 0;
}

// Borrows data without copying it. Planes the frame owned before are not freed here, so it must
// not own any.
void video_frame_wrap_data(VideoFrame* f, uint8_t* data, uint32_t length, VideoFrameDataKind kind)
{
    f->plane_count = 1;
    f->is_view = 1;
    f->is_pixel_data = 0;
    f->data_kind = kind;
    f->planes[0] = data;
    f->data_size[0] = length;
}

// Gives each texture its own allocation, unlike the single buffer of video_frame_view_dxt_buffer.
// Earlier planes are not freed.
void video_frame_alloc_dxt(VideoFrame* f, uint32_t width, uint32_t height, VideoFrameDataKind kind)
{
    uint64_t sizes[2] = {0, 0};
    set_dxt_geometry(f, width, height, kind, sizes);
    f->is_view = 0;
    for (uint32_t i = 0; i < f->plane_count; ++i) {
        f->planes[i] = nullptr;
        f->alloc_size[i] = f->data_size[i] = 0;
    }
    for (uint32_t i = 0; i < f->plane_count; ++i) {
        f->planes[i] = alloc_plane(sizes[i]);
        f->alloc_size[i] = f->data_size[i] = static_cast<uint32_t>(sizes[i]);
    }
}

// The textures lie back to back, so buffer must hold the sum of their sizes. At 1920 x 1080 with
// 16-byte blocks in the first, the second starts at 480 * 16 * 270 = 2073600.
void video_frame_view_dxt_buffer(VideoFrame* f, uint8_t* buffer, uint32_t width, uint32_t height,
    VideoFrameDataKind kind)
{
    uint64_t sizes[2] = {0, 0};
    set_dxt_geometry(f, width, height, kind, sizes);
    f->is_view = 1;
    uint8_t* p = buffer;
    for (uint32_t i = 0; i < f->plane_count; ++i) {
        f->planes[i] = p;
        f->alloc_size[i] = f->data_size[i] = static_cast<uint32_t>(sizes[i]);
        p += sizes[i];
    }
}

// Blocks needed along one side, counting a partial block as whole: 1921 pixels need 481.
uint32_t dxt_block_count(uint32_t n)
{
    return static_cast<uint32_t>(ceil_div(n, 4));
}

uint32_t align_to_dxt_block(uint32_t n)
{
    return static_cast<uint32_t>(round_up(n, 4));
}

uint32_t dxt_block_bytes(TextureBlock type)
{
    if (const TextureBlockRow* row = texture_block_row(type))
        return row->block_bytes;
    throw std::runtime_error("Unknown dxt codec");
}

// Partial blocks at the edges are stored whole: 5 x 5 pixels at 8 bytes per block take 2 * 2 * 8 =
// 32 bytes.
uint32_t dxt_texture_size(uint32_t width, uint32_t height, TextureBlock type)
{
    const uint64_t size = ceil_div(width, 4) * ceil_div(height, 4) * dxt_block_bytes(type);
    if (size > kVideoFrameMaxPlaneBytes)
        throw std::runtime_error("Invalid texture size : " + std::to_string(size) + " bytes exceeds the 4 GiB limit");
    return static_cast<uint32_t>(size);
}

// Reports one reason even when several flags are set, in the order of the tests: corrupt together
// with a failed read gives "Corrupt frame".
const char* frame_error_text(uint32_t flags)
{
    if (flags & FrameError_Corrupt)
        return "Corrupt frame";
    if (flags & FrameError_InvalidCodec)
        return "Invalid codec";
    if (flags & FrameError_InvalidResolution)
        return "Invalid resolution";
    if (flags & FrameError_InvalidPixFmt)
        return "Invalid pixel format";
    if (flags & FrameError_ReadFailed)
        return "Fail to read frame";
    return "Unknown error (flags unknown)";
}

const char* video_frame_data_kind_name(uint32_t kind)
{
    // Every kind has its case (no default: a new kind is a warning here).
    switch (static_cast<VideoFrameDataKind>(kind)) {
    case VideoFrameHapData: return "VideoFrameHapData";
    case VideoFramePngData: return "VideoFramePngData";
    case VideoFrameJpegData: return "VideoFrameJpegData";
    case VideoFrameTiffData: return "VideoFrameTiffData";
    case VideoFrameProresData: return "VideoFrameProresData";
    case VideoFramePhotoJpegData: return "VideoFramePhotoJpegData";
    case VideoFrameNotchLcData: return "VideoFrameNotchLcData";
    case VideoFrameDxv3Data: return "VideoFrameDxv3Data";
    case VideoFrameExrData: return "VideoFrameExrData";
    case VideoFrameDnxHDData: return "VideoFrameDnxHDData";
    case VideoFrameDnxHRData: return "VideoFrameDnxHRData";
    case VideoFramePsdData: return "VideoFramePsdData";
    case VideoFrameHdrData: return "VideoFrameHdrData";
    case VideoFrameDxtData_HAP: return "VideoFrameDxtData_HAP";
    case VideoFrameDxtData_HAPA: return "VideoFrameDxtData_HAPA";
    case VideoFrameDxtData_HAPQ: return "VideoFrameDxtData_HAPQ";
    case VideoFrameDxtData_HAPQA: return "VideoFrameDxtData_HAPQA";
    case VideoFrameDxtData_HAPAlphaOnly: return "VideoFrameDxtData_HAPAlphaOnly";
    case VideoFrameDxtData_HAPR: return "VideoFrameDxtData_HAPR";
    case VideoFrameUnknown: return "VideoFrameUnknown";
    }
    // Reached when the number matches no enumerator, which the cast from uint32_t allows.
    return "Unknown data descriptor";
}

// Only builds the message; comparing against the limits and throwing are left to the caller.
std::string picture_size_text(uint64_t width, uint64_t height)
{
    return "Picture too large : " + std::to_string(width) + " x " + std::to_string(height) + " pixels (at most " +
           std::to_string(kMaxPicturePixels) + " pixels, " + std::to_string(kMaxPictureSide) + " per side)";
}
