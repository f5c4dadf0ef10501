/*
 * Cuts a video frame into tiles the GPU can take, keeps one Vulkan texture per tile plane and
 * provides the descriptors to sample them. A tile layout is built first from frame size, format
 * and tile limit; GpuPvwTextureSet::rebuild makes textures for it, upload writes the frame's bytes
 * to staging buffers, and copy_to_images moves them into the images, after which shaders can read
 * them. The set's entry points share its state under one mutex. VulkanDescriptorPool is
 * independent of that mutex: it holds one descriptor set per frame slot and tile, which write_sets
 * fills with image infos such as those from descriptor_of.
 */
#include "ui/preview/gpu_pvw_textures.h"

#include "codec/texture_types.h"
#include "media/hap_codec_table.h"
#include "media/pix_fmt.h"
#include "platform/log.h"
#include "ui/kit/debug_line.h"
#include "ui/preview/vulkan_function.h"

#include <QMutexLocker>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanInstance>
#include <QVulkanWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

// Maps a plane kind to the Vulkan format of its texture. GpuPvwPlaneKind_None and unknown kinds
// give VK_FORMAT_UNDEFINED.
VkFormat gpu_pvw_plane_format(uint32_t kind)
{
    switch (kind) {
    case GpuPvwPlaneKind_RGBA8: return VK_FORMAT_R8G8B8A8_UNORM;
    case GpuPvwPlaneKind_RGBA32F: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case GpuPvwPlaneKind_R8: return VK_FORMAT_R8_UNORM;
    case GpuPvwPlaneKind_R16: return VK_FORMAT_R16_UNORM;
    default: break;
    }
    // Block-compressed kinds are numbered in the order of kTextureBlocks, so the distance from
    // GpuPvwPlaneKind_Texture is the row index. A kind added without a row at the same position
    // would pick another row's format, and GpuPvwPlaneKind_None must stay the end of the range.
    if (kind >= GpuPvwPlaneKind_Texture && kind < GpuPvwPlaneKind_None)
        return static_cast<VkFormat>(kTextureBlocks[kind - GpuPvwPlaneKind_Texture].vk_format);
    return VK_FORMAT_UNDEFINED;
}

namespace {

// Rounds up to whole 4x4 blocks: 1810 gives 1812, while 1812 stays as it is.
uint32_t round_up4(uint32_t n)
{
    return (n + 3u) & ~3u;
}

// The block row whose Vulkan format is `format`; null when none.
const TextureBlockRow* block_row_of_format(VkFormat format)
{
    for (const TextureBlockRow& row : kTextureBlocks)
        if (row.vk_format == static_cast<uint32_t>(format))
            return &row;
    return nullptr;
}

// Plane kinds of a frame format; returns the plane count.
uint32_t planes_of_format(uint32_t pix_fmt, uint32_t data_kind, uint32_t kinds[4])
{
    // Gives the first n planes the same kind and returns n, so a case below can fill the array and
    // return the plane count in one statement.
    auto set = [&](uint32_t n, uint32_t k) {
        for (uint32_t i = 0; i < n; ++i)
            kinds[i] = k;
        return n;
    };
    // An undefined pixel format means the frame holds compressed textures, and data_kind then
    // selects the codec. Its textures may differ in block format, so the kinds are looked up one
    // by one. The caller's array has four places, which bounds texture_count.
    if (pix_fmt == PixFmt_Undefined) {
        const HapCodecInfo* codec = hap_codec_info_by_frame_kind(data_kind);
        if (!codec)
            throw std::runtime_error("Unknown frame data");
        for (uint32_t i = 0; i < codec->texture_count; ++i)
            kinds[i] = gpu_pvw_texture_plane_kind(hap_texture_block(*codec, i));
        return codec->texture_count;
    }
    // The kind tells just the texel storage. ARGB and RGBA both land in RGBA8, and 10 and 12 bit
    // samples both land in R16, so whoever reads the texture must still go by pix_fmt for channel
    // order and bit depth.
    switch (pix_fmt) {
    case PixFmt_PackedARGB8:
    case PixFmt_PackedRGBA8:
    case PixFmt_PackedRGBX8: return set(1, GpuPvwPlaneKind_RGBA8);
    case PixFmt_PackedRGBA32fLE:
    case PixFmt_PackedRGBX32fLE: return set(1, GpuPvwPlaneKind_RGBA32F);
    case PixFmt_PlanarGrey8: return set(1, GpuPvwPlaneKind_R8);
    case PixFmt_PlanarGrey16LE: return set(1, GpuPvwPlaneKind_R16);
    case PixFmt_PlanarYUV420:
    case PixFmt_PlanarYUV422:
    case PixFmt_PlanarYUV444: return set(3, GpuPvwPlaneKind_R8);
    case PixFmt_PlanarYUVA420: return set(4, GpuPvwPlaneKind_R8);
    case PixFmt_PlanarYUV422_10LE:
    case PixFmt_PlanarYUV444_10LE:
    case PixFmt_PlanarYUV422_12LE:
    case PixFmt_PlanarYUV444_12LE: return set(3, GpuPvwPlaneKind_R16);
    case PixFmt_PlanarYUVA444_10LE:
    case PixFmt_PlanarYUVA444_12LE: return set(4, GpuPvwPlaneKind_R16);
    default: break;
    }
    const char* name = pix_fmt_name(static_cast<PixFmt>(pix_fmt));
    platform::log_debug("Unknown pixel data for texture : %s\n", name);
    kit::debug_line().noquote() << QString("Unknown pixel data for texture : ") + name;
    throw std::runtime_error("Unknown pixel data plane fmt");
}

// Tiles live in raw malloc memory, so they are cleared before use. Planes past plane_count keep
// GpuPvwPlaneKind_None. GpuPvwTile must stay a plain data type, since it is also copied with
// memcpy.
void reset_tile(GpuPvwTile* t)
{
    std::memset(t, 0, sizeof(*t));
    for (uint32_t& k : t->plane_kind)
        k = GpuPvwPlaneKind_None;
}

// Stores the six inputs a layout is derived from. They serve as its key: equal keys mean equal
// tiles, which lets gpu_pvw_build_tile_layout and gpu_pvw_same_layout skip comparing the tiles
// themselves.
void store_key(GpuPvwTileLayout* l, uint32_t w, uint32_t h, uint32_t mw, uint32_t mh, uint32_t f, uint32_t k)
{
    l->frame_width = w;
    l->frame_height = h;
    l->max_tile_width = mw;
    l->max_tile_height = mh;
    l->pix_fmt = f;
    l->data_kind = k;
}

} // namespace

// Fills the layout with a row-by-row grid of tiles covering a w x h frame, none larger than mw x
// mh, and reuses the tile array when it is big enough. For a pixel format data_kind must be
// VideoFrameUnknown, otherwise gpu_pvw_frame_fits_layout accepts no frame. Invalid sizes leave an
// empty layout; unsupported formats or subsampling throw.
void gpu_pvw_build_tile_layout(GpuPvwTileLayout* layout, uint32_t w, uint32_t h, uint32_t mw, uint32_t mh,
                               uint32_t pix_fmt, uint32_t data_kind)
{
    if (w == 0 || h == 0) {
        platform::log_error("ERROR : Invalid dim image zero\n");
        layout->count = 0;
        return;
    }
    // The limits are rounded down to a multiple of 4 below, so a value under 4 would become 0 and
    // end as a division by zero.
    if (mw < 4 || mh < 4) {
        platform::log_error("ERROR : Invalid dim max gpu zero\n");
        layout->count = 0;
        return;
    }
    // The same key with tiles present means the work is already done. An emptied layout has count
    // 0 and is therefore built again even for equal inputs.
    if (layout->count > 0 && layout->frame_width == w && layout->frame_height == h && layout->max_tile_width == mw &&
        layout->max_tile_height == mh && layout->pix_fmt == pix_fmt && layout->data_kind == data_kind)
        return;

    // Tile sizes are multiples of 4, so every tile origin is too. gpu_pvw_tile_source needs this
    // to address whole blocks, and it keeps x / 2 exact for half-width chroma planes.
    const uint32_t tw = mw & ~3u, th = mh & ~3u;
    // Rounds the division up so that the last tile takes the remainder. With w = 10000 and mw =
    // 4098, tw is 4096 and cols is 14095 / 4096 = 3, giving widths of 4096, 4096 and 1808.
    const uint64_t cols = tw >= w ? 1 : (w + tw - 1) / tw;
    const uint64_t rows = th >= h ? 1 : (h + th - 1) / th;
    const uint64_t count = cols * rows;
    if (count == 0) {
        platform::log_error("ERROR : Invalid tiles count zero\n");
        layout->count = 0;
        return;
    }
    // The old array is freed after the new one exists, so a failed allocation throws with the
    // previous layout still intact.
    if (layout->capacity < count) {
        auto* tiles = static_cast<GpuPvwTile*>(std::malloc(sizeof(GpuPvwTile) * count));
        if (!tiles)
            throw std::bad_alloc();
        std::free(layout->tiles);
        layout->tiles = tiles;
        layout->capacity = static_cast<uint32_t>(count);
    }
    // The count stays 0 until the grid is complete. If a throw below interrupts the build, the
    // layout reads as empty instead of half filled, and the next call does not mistake it for a
    // match.
    layout->count = 0;
    for (uint64_t i = 0; i < count; ++i)
        reset_tile(&layout->tiles[i]);

    uint32_t kinds[4] = {GpuPvwPlaneKind_None, GpuPvwPlaneKind_None, GpuPvwPlaneKind_None, GpuPvwPlaneKind_None};
    const uint32_t plane_count = planes_of_format(pix_fmt, data_kind, kinds);
    // Block textures have no pixel descriptor, so desc stays zeroed for them and is read just in
    // the branch for pixel formats.
    const bool texture = pix_fmt == PixFmt_Undefined;
    pixel::PixFmtRow desc{};
    if (!texture)
        desc = get_pix_descriptor(static_cast<PixFmt>(pix_fmt));

    uint32_t index = 0;
    uint32_t y = 0;
    for (uint64_t r = 0; r < rows; ++r) {
        // The last row and column are cut to what is left of the frame. A single tile takes the
        // full size directly.
        const uint32_t tile_h = count == 1 ? h : std::min(th, h - y);
        uint32_t x = 0;
        for (uint64_t c = 0; c < cols; ++c) {
            const uint32_t tile_w = count == 1 ? w : std::min(tw, w - x);
            GpuPvwTile& t = layout->tiles[index++];
            t.plane_count = plane_count;
            if (count == 1) {
                t.rect[0] = 0.0f;
                t.rect[1] = 0.0f;
                t.rect[2] = 1.0f;
                t.rect[3] = 1.0f;
            } else {
                // The rectangle is origin and size as fractions of the frame. In the 10000 wide
                // example the third tile starts at 8192 / 10000 = 0.8192 and is 0.1808 wide. The
                // division is done in double so that precision is lost once, in the final cast.
                t.rect[0] = static_cast<float>(static_cast<double>(x) / w);
                t.rect[1] = static_cast<float>(static_cast<double>(y) / h);
                t.rect[2] = static_cast<float>(static_cast<double>(tile_w) / w);
                t.rect[3] = static_cast<float>(static_cast<double>(tile_h) / h);
            }
            for (uint32_t p = 0; p < plane_count; ++p) {
                t.plane_kind[p] = kinds[p];
                // The origin is kept in full-frame pixels for chroma planes as well;
                // gpu_pvw_tile_source does the halving. Halving here too would shift the chroma of
                // tiles to the right of the first.
                t.origin[p][0] = x;
                t.origin[p][1] = y;
                if (texture) {
                    t.tex_size[p][0] = tile_w;
                    t.tex_size[p][1] = tile_h;
                    // The image keeps the visible size while the data covers whole blocks: a tile
                    // 1810 wide has tex_size 1810 and data_size 1812.
                    t.data_size[p][0] = round_up4(tile_w);
                    t.data_size[p][1] = round_up4(tile_h);
                } else {
                    uint32_t pw = tile_w;
                    // Half-width chroma: a 4096 wide tile gets a 2048 wide plane. Horizontal
                    // factors other than 1 and 2, and vertical factors other than 1, are refused
                    // by an exception.
                    if (desc.hsub[p] == 2)
                        pw = tile_w / 2;
                    else if (desc.hsub[p] != 1)
                        throw std::runtime_error("Unsupport horizontal subsampling");
                    if (desc.vsub[p] != 1)
                        throw std::runtime_error("Unsupport vertical subsampling");
                    t.tex_size[p][0] = pw;
                    t.tex_size[p][1] = tile_h;
                    t.data_size[p][0] = pw;
                    t.data_size[p][1] = tile_h;
                }
            }
            x += tile_w;
        }
        y += tile_h;
    }
    // Count and key are written last, once all tiles are valid; from here on the early return
    // above can match this layout.
    layout->count = static_cast<uint32_t>(count);
    store_key(layout, w, h, mw, mh, pix_fmt, data_kind);
}

// Frees the tile array and resets the key and capacity, so the layout can be built again or freed
// a second time.
void gpu_pvw_free_tile_layout(GpuPvwTileLayout* layout)
{
    std::free(layout->tiles);
    *layout = GpuPvwTileLayout{};
}

// Tells whether the frame can be read through this layout. Format or texture kind must match
// exactly, but the frame may be larger than the layout: tile origins and sizes then still lie
// inside it, and the surplus at the right and bottom is not read.
bool gpu_pvw_frame_fits_layout(const VideoFrame* frame, const GpuPvwTileLayout& layout)
{
    if (!frame || layout.count == 0)
        return false;
    const bool texture = video_frame_holds_textures(*frame);
    if (texture) {
        if (layout.pix_fmt != PixFmt_Undefined || layout.data_kind != frame->data_kind)
            return false;
    } else if (layout.pix_fmt != frame->pix_fmt || layout.data_kind != VideoFrameUnknown) {
        return false;
    }
    return frame->width >= layout.frame_width && frame->height >= layout.frame_height;
}

// Compares count and key without the tiles, which follow from the key.
bool gpu_pvw_same_layout(const GpuPvwTileLayout& a, const GpuPvwTileLayout& b)
{
    return a.count == b.count && a.frame_width == b.frame_width && a.frame_height == b.frame_height &&
           a.max_tile_width == b.max_tile_width && a.max_tile_height == b.max_tile_height &&
           a.pix_fmt == b.pix_fmt && a.data_kind == b.data_kind;
}

// Returns the address of the first byte of a tile in one plane, with x and y in full-frame pixels.
// It throws for a plane the format does not have, a missing plane pointer, a point outside the
// frame or, with textures, a point inside a block; upload catches this per tile.
const uint8_t* gpu_pvw_tile_source(const VideoFrame* frame, uint32_t plane, uint32_t x, uint32_t y)
{
    const bool texture = video_frame_holds_textures(*frame);
    if (texture) {
        if (x % 4 != 0 || y % 4 != 0)
            throw std::runtime_error("Invalid coordinate for dxt texture");
        if (plane > 1)
            throw std::runtime_error("Invalid plane index for dxt data");
    } else {
        const pixel::PixFmtRow& desc = get_pix_descriptor(static_cast<PixFmt>(frame->pix_fmt));
        if (plane >= desc.planes)
            throw std::runtime_error("Invalid plane index for pixel format");
    }
    if (x >= frame->width || y >= frame->height)
        throw std::runtime_error("Invalid coordinate");
    const uint8_t* start = frame->planes[plane];
    if (!start)
        throw std::runtime_error("Invalid plane data");
    // At the origin neither stride nor subsampling matters, so the plane start is returned before
    // those are looked at.
    if (x == 0 && y == 0)
        return start;
    // For textures linesize is the length of one row of blocks. For x = 8, y = 4 and 8-byte blocks
    // the offset is one linesize plus 2 * 8 = 16 bytes.
    if (texture)
        return start + frame->linesize[plane] * (y / 4) + static_cast<int64_t>(x / 4) * frame->block_bytes[plane];
    const pixel::PixFmtRow& desc = get_pix_descriptor(static_cast<PixFmt>(frame->pix_fmt));
    uint32_t xs = x;
    // Half-width planes need x in their own samples. At x = 1920 with 2 bytes per sample, xs is
    // 960 and the offset within the row is 1920 bytes.
    if (desc.hsub[plane] == 2 && desc.vsub[plane] == 1) {
        xs = x / 2;
    } else if (desc.hsub[plane] != 1 || desc.vsub[plane] != 1) {
        platform::log_debug("Unsupporte subsampling : H : %u ; V : %u\n", desc.hsub[plane],
                    desc.vsub[plane]);
        throw std::runtime_error("Unsupported subsampling");
    }
    return start + static_cast<int64_t>(desc.bytes[plane]) * xs + static_cast<int64_t>(y) * frame->linesize[plane];
}

// Computes the tightly packed size of an image's data: bytes per row and number of rows, where a
// row is a row of blocks for compressed formats. A 10 x 6 image with 8-byte blocks gives 12 / 4 *
// 8 = 24 bytes and 8 / 4 = 2 rows. For an unknown format it returns false and leaves the outputs
// untouched.
bool gpu_pvw_texture_rows(VkFormat format, uint32_t w, uint32_t h, uint32_t* row_bytes, uint32_t* rows)
{
    if (const TextureBlockRow* block = block_row_of_format(format)) {
        *row_bytes = round_up4(w) / 4 * block->block_bytes;
        *rows = round_up4(h) / 4;
        return true;
    }
    switch (format) {
    case VK_FORMAT_R8_UNORM: *row_bytes = w; break;
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_UNORM: *row_bytes = w * 4; break;
    case VK_FORMAT_R16_UNORM: *row_bytes = w * 2; break;
    case VK_FORMAT_R16G16B16A16_UNORM: *row_bytes = w * 8; break;
    case VK_FORMAT_R32G32B32A32_SFLOAT: *row_bytes = w * 16; break;
    // These formats store two pixels in four bytes, so an odd width is padded to a full pair: w =
    // 5 gives 6 * 2 = 12 bytes.
    case VK_FORMAT_G8B8G8R8_422_UNORM:
    case VK_FORMAT_B8G8R8G8_422_UNORM: *row_bytes = ((w + 1) & ~1u) * 2; break;
    default: return false;
    }
    *rows = h;
    return true;
}

// ---------------------------------------------------------------------------

GpuPvwTextureSet::GpuPvwTextureSet(QVulkanInstance* instance, QVulkanWindow* window, QVulkanDeviceFunctions* functions,
                                   VkDevice device)
    : m_instance(instance), m_window(window), m_dev(functions), m_device(device)
{
}

// Destroys the Vulkan objects through m_dev, so the device must still exist and must no longer be
// using the textures.
GpuPvwTextureSet::~GpuPvwTextureSet()
{
    QMutexLocker lock(&m_mutex);
    release_locked();
    gpu_pvw_free_tile_layout(&m_layout);
}

// Keeps the pointer, not the sampler. It is read when rebuild fills the descriptors, so it must be
// set before that and stay valid; a later change does not reach textures already made.
void GpuPvwTextureSet::set_sampler(const VkSampler* sampler)
{
    QMutexLocker lock(&m_mutex);
    m_sampler = sampler;
}

// Tells whether the uploaded content is something other than this frame, by number, size and
// format; pixels are not compared. With a null frame it is true when a frame has been uploaded
// since the last release.
bool GpuPvwTextureSet::differs_from(const VideoFrame* frame)
{
    QMutexLocker lock(&m_mutex);
    if (!frame)
        return m_frame_number != -1;
    if (m_frame_number != static_cast<int64_t>(frame->frame_number) || m_width != frame->width ||
        m_height != frame->height)
        return true;
    const bool texture = video_frame_holds_textures(*frame);
    if (texture)
        return m_data_kind != frame->data_kind || m_pix_fmt != PixFmt_Undefined;
    return m_pix_fmt != frame->pix_fmt || m_data_kind != VideoFrameUnknown;
}

// Makes the textures for a layout, or keeps the present ones when it is the same. New textures
// have no content until upload and copy_to_images have run. A failed creation releases everything,
// leaving m_textures null so that the next call tries again.
void GpuPvwTextureSet::rebuild(const GpuPvwTileLayout& layout)
{
    QMutexLocker lock(&m_mutex);
    if (m_textures && gpu_pvw_same_layout(layout, m_layout))
        return;
    // Must come before the new values are set, since it also resets m_planes_per_tile and the
    // texture count. The GPU must be done with the old textures by now.
    release_locked();
    if (layout.count == 0) {
        gpu_pvw_free_tile_layout(&m_layout);
        kit::debug_line() << "WARNING : No tiles";
        return;
    }
    if (m_layout.capacity < layout.count) {
        auto* tiles = static_cast<GpuPvwTile*>(std::malloc(sizeof(GpuPvwTile) * layout.count));
        if (!tiles)
            throw std::bad_alloc();
        std::free(m_layout.tiles);
        m_layout.tiles = tiles;
        m_layout.capacity = layout.count;
    }
    // The tiles are copied because the layout belongs to the caller, who may rebuild or free it
    // while these textures live on.
    std::memcpy(m_layout.tiles, layout.tiles, sizeof(GpuPvwTile) * layout.count);
    m_layout.count = layout.count;
    store_key(&m_layout, layout.frame_width, layout.frame_height, layout.max_tile_width, layout.max_tile_height,
              layout.pix_fmt, layout.data_kind);

    // The first tile speaks for the rest: a layout gives all its tiles the same plane count.
    m_planes_per_tile = m_layout.tiles[0].plane_count;
    const uint32_t count = m_planes_per_tile * m_layout.count;
    if (count == 0) {
        kit::debug_line() << "No textures";
        return;
    }
    m_textures = new (std::nothrow) GpuPvwTexture[count];
    if (!m_textures) {
        kit::debug_line() << "Fail to alloc array";
        m_texture_count = 0;
        return;
    }
    // Set before the loop so that release_locked also reaches the textures of an attempt that
    // failed halfway; destroy_texture skips handles that are null.
    m_texture_count = count;
    for (uint32_t i = 0; i < m_layout.count; ++i) {
        const GpuPvwTile& t = m_layout.tiles[i];
        for (uint32_t p = 0; p < m_planes_per_tile; ++p) {
            // Planes of one tile lie side by side: with 3 planes, plane 1 of tile 2 is at 1 + 2 *
            // 3 = 7. upload and descriptor_of compute the same index.
            GpuPvwTexture& tex = m_textures[p + i * m_planes_per_tile];
            if (create_texture(&tex, t.tex_size[p][0], t.tex_size[p][1], gpu_pvw_plane_format(t.plane_kind[p])) != 0) {
                kit::debug_line() << "Fail to allocate texture";
                release_locked();
                return;
            }
            if (!m_sampler)
                kit::debug_line() << "Unset sampler";
            // Every descriptor entry gets the same values. The layout named here must be the one
            // copy_to_images leaves the image in, as sampling in another layout is invalid in
            // Vulkan.
            for (VkDescriptorImageInfo& d : tex.descriptor) {
                d.sampler = m_sampler ? *m_sampler : VK_NULL_HANDLE;
                d.imageView = tex.view;
                d.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            }
        }
    }
}

// Picks a memory type from the bit mask the driver allows: the preferred one if its bit is set,
// else the highest one allowed. With allowed = 0b0110 and preferred = 0 the result is 2.
uint32_t GpuPvwTextureSet::memory_type(uint32_t allowed, uint32_t preferred) const
{
    if (allowed & (1u << preferred))
        return preferred;
    for (int i = 31; i >= 0; --i) {
        if (allowed & (1u << i))
            return static_cast<uint32_t>(i);
    }
    return preferred;
}

// Creates the staging buffer, the image and the view of one plane. It returns 0 or an error code
// and does not clean up: handles made before a failure stay in tex, and rebuild destroys them
// through release_locked.
int GpuPvwTextureSet::create_texture(GpuPvwTexture* tex, uint32_t w, uint32_t h, VkFormat format)
{
    if (m_device == VK_NULL_HANDLE || !m_dev) {
        kit::debug_line() << "No device NULL";
        return VK_ERROR_UNKNOWN;
    }
    uint32_t row_bytes = 0, rows = 0;
    if (!gpu_pvw_texture_rows(format, w, h, &row_bytes, &rows)) {
        platform::log_debug("Unknown tex format (7) : %d\n", format);
        return VK_ERROR_UNKNOWN;
    }
    tex->device = m_device;
    tex->format = format;
    tex->width = w;
    tex->height = h;
    tex->row_bytes = row_bytes;
    tex->rows = rows;
    const bool even = format == VK_FORMAT_G8B8G8R8_422_UNORM || format == VK_FORMAT_B8G8R8G8_422_UNORM;
    tex->aligned_width = even ? (w + 1) & ~1u : round_up4(w);
    tex->aligned_height = even ? h : round_up4(h);
    // Exactly the packed data of the tile, the same product upload checks before it writes.
    tex->staging_size = static_cast<uint64_t>(row_bytes) * rows;

    auto fail = [&](const char* text) {
        kit::debug_line() << text;
        kit::debug_line() << "Fail to create buffer";
        return static_cast<int>(VK_ERROR_UNKNOWN);
    };

    VkBufferCreateInfo binfo{};
    binfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    binfo.size = tex->staging_size;
    binfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    binfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (m_dev->vkCreateBuffer(m_device, &binfo, nullptr, &tex->staging) != VK_SUCCESS)
        return fail("Buffer creation failed (1)");
    VkMemoryRequirements req{};
    m_dev->vkGetBufferMemoryRequirements(m_device, tex->staging, &req);
    VkMemoryAllocateInfo ainfo{};
    ainfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ainfo.allocationSize = req.size;
    // The staging memory has to be mappable, because upload writes to it from the CPU; the image
    // memory further down is never mapped and prefers device-local memory.
    ainfo.memoryTypeIndex = memory_type(req.memoryTypeBits, m_window->hostVisibleMemoryIndex());
    if (m_dev->vkAllocateMemory(m_device, &ainfo, nullptr, &tex->staging_memory) != VK_SUCCESS)
        return fail("Buffer alloc failed (2)");
    m_dev->vkBindBufferMemory(m_device, tex->staging, tex->staging_memory, 0);

    VkImageCreateInfo iinfo{};
    iinfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    iinfo.imageType = VK_IMAGE_TYPE_2D;
    iinfo.format = format;
    // The real size, not rounded to blocks. Vulkan lets the blocks at the right and bottom edge
    // reach past the extent, and the staging buffer holds them in full.
    iinfo.extent = {w, h, 1};
    iinfo.mipLevels = 1;
    iinfo.arrayLayers = 1;
    iinfo.samples = VK_SAMPLE_COUNT_1_BIT;
    iinfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    iinfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    iinfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The image starts without defined content; copy_to_images makes the first transition out of
    // this layout.
    iinfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (m_dev->vkCreateImage(m_device, &iinfo, nullptr, &tex->image) != VK_SUCCESS)
        return fail("Image creation failed (3)");
    m_dev->vkGetImageMemoryRequirements(m_device, tex->image, &req);
    ainfo.allocationSize = req.size;
    ainfo.memoryTypeIndex = memory_type(req.memoryTypeBits, m_window->deviceLocalMemoryIndex());
    const VkResult ar = m_dev->vkAllocateMemory(m_device, &ainfo, nullptr, &tex->image_memory);
    if (ar != VK_SUCCESS)
        return fail((QByteArray("Image alloc failed (4) : ") + vk_result_name(ar)).constData());
    // Memory must be bound before the view is created from the image.
    m_dev->vkBindImageMemory(m_device, tex->image, tex->image_memory, 0);

    VkImageViewCreateInfo vinfo{};
    vinfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vinfo.image = tex->image;
    vinfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vinfo.format = format;
    vinfo.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B,
                        VK_COMPONENT_SWIZZLE_A};
    vinfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (m_dev->vkCreateImageView(m_device, &vinfo, nullptr, &tex->view) != VK_SUCCESS)
        return fail("Image view creation failed (8)");
    if (tex->view == VK_NULL_HANDLE)
        return fail("NULL tex view (8)");
    return 0;
}

// Destroys the view before its image, and each resource before the memory bound to it. The reset
// at the end clears the handles, so a second call finds nothing left to destroy.
void GpuPvwTextureSet::destroy_texture(GpuPvwTexture* tex)
{
    if (!m_dev || m_device == VK_NULL_HANDLE)
        return;
    if (tex->view)
        m_dev->vkDestroyImageView(m_device, tex->view, nullptr);
    if (tex->image)
        m_dev->vkDestroyImage(m_device, tex->image, nullptr);
    if (tex->image_memory)
        m_dev->vkFreeMemory(m_device, tex->image_memory, nullptr);
    if (tex->staging)
        m_dev->vkDestroyBuffer(m_device, tex->staging, nullptr);
    if (tex->staging_memory)
        m_dev->vkFreeMemory(m_device, tex->staging_memory, nullptr);
    *tex = GpuPvwTexture{};
}

// Destroys the textures and forgets which frame they held. The caller must already hold m_mutex;
// taking it here would deadlock in rebuild and the destructor if it is not recursive.
void GpuPvwTextureSet::release_locked()
{
    for (uint32_t i = 0; i < m_texture_count; ++i)
        destroy_texture(&m_textures[i]);
    delete[] m_textures;
    m_textures = nullptr;
    m_texture_count = 0;
    m_planes_per_tile = 0;
    // -1 stands for no frame: differs_from then returns false for a null frame and true for a real
    // one.
    m_frame_number = -1;
    m_pix_fmt = PixFmt_Undefined;
    m_data_kind = VideoFrameUnknown;
    m_width = m_height = 0;
    m_images_up_to_date = false;
    // The tile copy stays: a later rebuild for the same layout must still
    // make the textures again, which the null texture array ensures.
}

void GpuPvwTextureSet::release()
{
    QMutexLocker lock(&m_mutex);
    release_locked();
}

// Copies the frame's planes into the staging buffers, on the CPU side alone; the images change at
// the next copy_to_images. The frame must fit the layout given to rebuild, which is not checked
// here. A plane or tile that can't be read is logged and skipped, and the others are still copied.
void GpuPvwTextureSet::upload(const VideoFrame* frame)
{
    QMutexLocker lock(&m_mutex);
    if (!frame) {
        kit::debug_line() << "ERROR : can't copy from null frame";
        return;
    }
    // Cleared before the first byte is written, so the next copy_to_images does not skip the new
    // data.
    m_images_up_to_date = false;
    for (uint32_t p = 0; p < m_planes_per_tile; ++p) {
        if (p >= 4 || !frame->planes[p] || frame->linesize[p] == 0) {
            platform::log_debug("ERROR : can't copy from null plane : %d\n", p);
            continue;
        }
        for (uint32_t i = 0; i < m_layout.count; ++i) {
            const GpuPvwTile& t = m_layout.tiles[i];
            const uint8_t* src = nullptr;
            try {
                src = gpu_pvw_tile_source(frame, p, t.origin[p][0], t.origin[p][1]);
            } catch (...) {
                platform::log_debug("Fail to get tile data for plane : %u\n", p);
                continue;
            }
            if (!src) {
                platform::log_debug("Fail to get tile data for plane (Invalid) : %u\n", p);
                continue;
            }
            const uint64_t index = p + static_cast<uint64_t>(i) * m_planes_per_tile;
            if (index >= m_texture_count) {
                platform::log_debug("Invalid tex index : %lu (Max : %lu)\n", static_cast<unsigned long>(index),
                       static_cast<unsigned long>(m_texture_count));
                continue;
            }
            GpuPvwTexture& tex = m_textures[index];
            const uint64_t needed = static_cast<uint64_t>(tex.row_bytes) * tex.rows;
            if (tex.staging_size < needed) {
                platform::log_debug("Invalid plane dim (size x : %d ; Height : %d  (sizexh : %d): staging buffer size : %d)\n",
                       tex.row_bytes, tex.rows, static_cast<int>(needed), static_cast<int>(tex.staging_size));
                continue;
            }
            void* mapped = nullptr;
            if (m_dev->vkMapMemory(m_device, tex.staging_memory, 0, tex.staging_size, 0, &mapped) != VK_SUCCESS) {
                kit::debug_line() << "Memory map failed (40)";
                continue;
            }
            auto* dst = static_cast<uint8_t*>(mapped);
            // Equal strides allow a single copy. Otherwise, with a padded frame or several columns
            // of tiles, the rows are packed one by one: for a linesize of 1984 and row_bytes of
            // 1920 the source moves by 1984 and the target by 1920 per row.
            if (frame->linesize[p] == static_cast<int64_t>(tex.row_bytes)) {
                std::memcpy(dst, src, needed);
            } else {
                for (uint32_t r = 0; r < tex.rows; ++r)
                    std::memcpy(dst + static_cast<uint64_t>(r) * tex.row_bytes, src + frame->linesize[p] * r,
                                tex.row_bytes);
            }
            m_dev->vkUnmapMemory(m_device, tex.staging_memory);
        }
    }
    // Records what was uploaded in the form differs_from compares: textures are stored with an
    // undefined pixel format, pixel frames with an unknown data kind.
    m_frame_number = frame->frame_number;
    m_width = frame->width;
    m_height = frame->height;
    const bool texture = video_frame_holds_textures(*frame);
    m_pix_fmt = texture ? static_cast<uint32_t>(PixFmt_Undefined) : frame->pix_fmt;
    m_data_kind = texture ? frame->data_kind : static_cast<uint32_t>(VideoFrameUnknown);
}

// Records commands through the callback, submits them and blocks until the graphics queue is idle.
// The callback runs before this returns, so it may capture locals by reference. False means that
// no command buffer was allocated and the callback was not called. Pool and queue belong to the
// window, and Vulkan requires that no other thread uses them meanwhile.
bool GpuPvwTextureSet::one_time_commands(const std::function<void(VkCommandBuffer)>& record)
{
    VkCommandBufferAllocateInfo ainfo{};
    ainfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ainfo.commandPool = m_window->graphicsCommandPool();
    ainfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ainfo.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (m_dev->vkAllocateCommandBuffers(m_device, &ainfo, &cb) != VK_SUCCESS)
        return false;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    m_dev->vkBeginCommandBuffer(cb, &begin);
    record(cb);
    m_dev->vkEndCommandBuffer(cb);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    m_dev->vkQueueSubmit(m_window->graphicsQueue(), 1, &submit, VK_NULL_HANDLE);
    // A command buffer may be freed only after the GPU has finished with it, so the wait has to
    // come before the free.
    m_dev->vkQueueWaitIdle(m_window->graphicsQueue());
    m_dev->vkFreeCommandBuffers(m_device, m_window->graphicsCommandPool(), 1, &cb);
    return true;
}

// Changes the image layout with a barrier submitted on its own. It knows the two steps
// copy_to_images needs, before and after the copy; another pair is logged and leaves the image as
// it is.
void GpuPvwTextureSet::transition(VkImage image, VkImageLayout from, VkImageLayout to)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkPipelineStageFlags src_stage, dst_stage;
    if (from == VK_IMAGE_LAYOUT_UNDEFINED && to == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) {
        // Nothing earlier has to be waited for, since the old content is discarded. The barrier
        // just keeps the copy from starting before the layout change.
        barrier.srcAccessMask = 0;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        src_stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
        dst_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    } else if (from == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL && to == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        // Makes the copied texels visible to the fragment shader before it samples them. A shader
        // stage other than the fragment shader would need its own stage bit here.
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        src_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
        dst_stage = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    } else {
        kit::debug_line() << "Layout transition unknown (5)";
        return;
    }
    one_time_commands([&](VkCommandBuffer cb) {
        m_dev->vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    });
}

// Moves the staging data into the images, and returns at once if nothing was uploaded since the
// last time. Each texture takes three submissions with a wait for the queue, so 2 tiles of 3
// planes make 18.
void GpuPvwTextureSet::copy_to_images()
{
    QMutexLocker lock(&m_mutex);
    if (m_images_up_to_date)
        return;
    for (uint32_t i = 0; i < m_texture_count; ++i) {
        GpuPvwTexture& tex = m_textures[i];
        if (!tex.image || !tex.staging)
            continue;
        // Starting from the undefined layout works for new and for already sampled images alike.
        // It drops the old texels, which is fine because the copy below overwrites the whole
        // image.
        transition(tex.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        one_time_commands([&](VkCommandBuffer cb) {
            VkBufferImageCopy region{};
            region.bufferOffset = 0;
            // Zero for row length and image height means tightly packed by the image extent, which
            // is how upload lays out the rows.
            region.bufferRowLength = 0;
            region.bufferImageHeight = 0;
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageOffset = {0, 0, 0};
            region.imageExtent = {tex.width, tex.height, 1};
            m_dev->vkCmdCopyBufferToImage(cb, tex.staging, tex.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                          &region);
        });
        transition(tex.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    m_images_up_to_date = true;
}

// Goes by the texture array, because the copied layout keeps its tile count after a release.
uint32_t GpuPvwTextureSet::tile_count()
{
    QMutexLocker lock(&m_mutex);
    return m_textures ? m_layout.count : 0;
}

bool GpuPvwTextureSet::has_textures()
{
    QMutexLocker lock(&m_mutex);
    return m_texture_count != 0;
}

// Returns the image info of one tile plane, or null if the index is out of range or the texture is
// incomplete. The pointer leads into m_textures and outlives the lock, so it must not be used
// after the next release or after a rebuild that replaces the textures.
const VkDescriptorImageInfo* GpuPvwTextureSet::descriptor_of(uint32_t tile, uint32_t plane)
{
    QMutexLocker lock(&m_mutex);
    if (plane >= m_planes_per_tile) {
        platform::log_debug("Invalid index plane : %d ; Planes count : %lu\n", plane, static_cast<unsigned long>(m_planes_per_tile));
        return nullptr;
    }
    const uint64_t index = plane + static_cast<uint64_t>(tile) * m_planes_per_tile;
    if (index >= m_texture_count) {
        platform::log_debug("Invalid index tex : %u (tile : %u ; Plane : %u)\n", static_cast<unsigned>(index), tile, plane);
        return nullptr;
    }
    const GpuPvwTexture& tex = m_textures[index];
    if (!tex.staging || !tex.staging_memory || !tex.image || !tex.image_memory || !tex.view || tex.width == 0 ||
        tex.height == 0) {
        platform::log_debug("Invalid texture : %u (tile : %u ; Plane : %u)\n", static_cast<unsigned>(index), tile, plane);
        return nullptr;
    }
    return &tex.descriptor[1];
}

// ---------------------------------------------------------------------------

VkResult VulkanDescriptorPool::rebuild(QVulkanInstance* inst, VkDevice dev, VkDescriptorSetLayout set_layout,
                                       uint32_t frames, uint32_t planes, uint32_t tiles)
{
    // Vulkan does not accept a pool with room for zero sets, so without tiles there is still one
    // set per frame.
    if (tiles == 0)
        tiles = 1;
    instance = inst;
    device = dev;
    const bool same_layout = layout == set_layout;
    layout = set_layout;
    // A pool with at least as many sets is kept and its sets are dealt out anew. The 12 sets made
    // for 3 frames of 4 tiles also serve 3 frames of 2 tiles, with set_of then using indices 0 to
    // 5. The sets keep their old contents until write_sets is called.
    if (same_layout && pool != VK_NULL_HANDLE && planes == plane_count && sets_allocated >= frames * tiles) {
        frame_count = frames;
        tile_count = tiles;
        return VK_SUCCESS;
    }
    QVulkanDeviceFunctions* f = instance->deviceFunctions(device);
    if (pool != VK_NULL_HANDLE) {
        f->vkResetDescriptorPool(device, pool, 0);
        f->vkDestroyDescriptorPool(device, pool, nullptr);
        pool = VK_NULL_HANDLE;
    }
    // Destroying the pool frees its sets, so the old handles are dropped with it.
    sets.clear();
    sets_allocated = 0;
    plane_count = planes;
    tile_count = tiles;
    frame_count = frames;
    // One combined image sampler per plane in every set: 3 frames, 4 tiles and 3 planes need 36
    // descriptors in 12 sets.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, frames * tiles * planes};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.maxSets = frames * tiles;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    const VkResult r = f->vkCreateDescriptorPool(device, &info, nullptr, &pool);
    if (r != VK_SUCCESS) {
        kit::debug_line() << "Descriptor pool creation failed (19)";
        pool = VK_NULL_HANDLE;
        return r;
    }
    for (uint32_t i = 0; i < frames * tiles; ++i) {
        VkDescriptorSetAllocateInfo ainfo{};
        ainfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        ainfo.descriptorPool = pool;
        ainfo.descriptorSetCount = 1;
        ainfo.pSetLayouts = &layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        const VkResult sr = f->vkAllocateDescriptorSets(device, &ainfo, &set);
        if (sr != VK_SUCCESS) {
            kit::debug_line() << "Descriptor set creation failed (1)";
            // sets_allocated is still 0 here, so the next rebuild does not reuse this partly
            // filled pool but destroys it and starts over.
            return sr;
        }
        sets.push_back(set);
    }
    sets_allocated = frames * tiles;
    return VK_SUCCESS;
}

// Points the set of one tile and frame slot at its plane images, with the position in infos as the
// binding number. The size must equal the plane count of the last rebuild, else it throws; a set
// that does not exist is skipped. The entries must be valid pointers until the update call
// returns.
void VulkanDescriptorPool::write_sets(uint32_t tile, uint32_t frame,
                                      const std::vector<const VkDescriptorImageInfo*>& infos)
{
    if (plane_count != infos.size()) {
        platform::log_debug("Invalid array size. Expected : %d ; Binding : %d ; ImgInfo : %d\n", plane_count, plane_count,
               static_cast<int>(infos.size()));
        throw std::runtime_error("Invalid size for descriptor update");
    }
    const VkDescriptorSet set = set_of(tile, frame);
    if (set == VK_NULL_HANDLE)
        return;
    std::vector<VkWriteDescriptorSet> writes(infos.size());
    for (uint32_t b = 0; b < infos.size(); ++b) {
        VkWriteDescriptorSet& w = writes[b];
        w = VkWriteDescriptorSet{};
        w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w.dstSet = set;
        w.dstBinding = b;
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w.pImageInfo = infos[b];
    }
    instance->deviceFunctions(device)->vkUpdateDescriptorSets(device, static_cast<uint32_t>(writes.size()),
                                                              writes.data(), 0, nullptr);
}

// Sets are ordered by frame, then tile: with 4 tiles, tile 1 of frame 2 is at 1 + 2 * 4 = 9. An
// index past the end gives a null handle, which is also the case after release or a failed
// rebuild.
VkDescriptorSet VulkanDescriptorPool::set_of(uint32_t tile, uint32_t frame) const
{
    const uint64_t index = tile + static_cast<uint64_t>(frame) * tile_count;
    return index < sets.size() ? sets[index] : VK_NULL_HANDLE;
}

// Destroys the pool and with it the sets, and may be called again without effect. The device must
// still exist and must not be using the sets.
void VulkanDescriptorPool::release()
{
    if (instance && device && pool != VK_NULL_HANDLE) {
        QVulkanDeviceFunctions* f = instance->deviceFunctions(device);
        f->vkResetDescriptorPool(device, pool, 0);
        f->vkDestroyDescriptorPool(device, pool, nullptr);
    }
    pool = VK_NULL_HANDLE;
    sets.clear();
    sets_allocated = 0;
    plane_count = 0;
}
