#pragma once
// Textures of the preview frame. A frame larger than the GPU's largest
// texture is cut into tiles; each tile has one texture per plane, in a
// format chosen from the frame's pixel format or texture kind, filled from
// host-visible staging buffers. Descriptor pools hold the sets that bind a
// tile's textures, one per tile and per swap-chain frame.

#include "media/video_frame.h"

#include <QMutex>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <vector>

class QVulkanInstance;
class QVulkanWindow;
class QVulkanDeviceFunctions;

enum GpuPvwPlaneKind : uint32_t {
    GpuPvwPlaneKind_RGBA8 = 0,
    GpuPvwPlaneKind_RGBA32F = 1,
    GpuPvwPlaneKind_R8 = 2,
    GpuPvwPlaneKind_R16 = 3,
    // A texture plane: this plus its block type (codec/texture_types.h),
    // whose row gives the Vulkan format and the block bytes.
    GpuPvwPlaneKind_Texture = 4,
    GpuPvwPlaneKind_None = GpuPvwPlaneKind_Texture + TextureBlock_Count, // end of a tile's plane list
};

// The plane kind of a texture of a block type.
constexpr uint32_t gpu_pvw_texture_plane_kind(TextureBlock block)
{
    return uint32_t(GpuPvwPlaneKind_Texture) + block;
}

VkFormat gpu_pvw_plane_format(uint32_t kind);

struct GpuPvwTile {
    uint32_t plane_count;
    uint32_t tex_size[4][2];  // per plane, texels
    uint32_t data_size[4][2]; // per plane: texture planes rounded up to 4
    uint32_t origin[4][2];    // top-left pixel of the tile in the frame
    uint32_t plane_kind[4];   // GpuPvwPlaneKind
    float rect[4];            // x, y, width, height as fractions of the frame
};

struct GpuPvwTileLayout {
    GpuPvwTile* tiles = nullptr; // malloc, reused while large enough
    uint32_t count = 0;
    uint32_t capacity = 0;
    // Key the layout was built for.
    uint32_t frame_width = 0, frame_height = 0;
    uint32_t max_tile_width = 0, max_tile_height = 0;
    uint32_t pix_fmt = 39;   // PixFmt
    uint32_t data_kind = 19; // VideoFrameDataKind
};

// Builds (or keeps) the tiles of a frame. Throws std::runtime_error for a
// frame format without planes to show, std::bad_alloc when the tile array
// cannot be allocated.
void gpu_pvw_build_tile_layout(GpuPvwTileLayout* layout, uint32_t width, uint32_t height, uint32_t max_tile_width,
                               uint32_t max_tile_height, uint32_t pix_fmt, uint32_t data_kind);
void gpu_pvw_free_tile_layout(GpuPvwTileLayout* layout);
// Whether a frame can fill a layout: same pixel format (raw frames) or
// texture kind, and at least the layout's size. A frame that does not fit
// would be read past its planes.
bool gpu_pvw_frame_fits_layout(const VideoFrame* frame, const GpuPvwTileLayout& layout);
bool gpu_pvw_same_layout(const GpuPvwTileLayout& a, const GpuPvwTileLayout& b);

// Address of a tile's first pixel (or block) in plane p of a frame; throws
// std::runtime_error for coordinates or planes the frame does not have.
const uint8_t* gpu_pvw_tile_source(const VideoFrame* frame, uint32_t plane, uint32_t x, uint32_t y);

// Staging layout of a texture: row bytes and rows; false for an unknown
// format.
bool gpu_pvw_texture_rows(VkFormat format, uint32_t width, uint32_t height, uint32_t* row_bytes, uint32_t* rows);

struct GpuPvwTexture {
    VkBuffer staging = VK_NULL_HANDLE;
    VkDeviceMemory staging_memory = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory image_memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorImageInfo descriptor[2] = {};
    uint64_t staging_size = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t aligned_width = 0, aligned_height = 0;
    uint32_t row_bytes = 0, rows = 0;
    uint32_t width = 0, height = 0;
    VkDevice device = VK_NULL_HANDLE;
};

class GpuPvwTextureSet {
public:
    GpuPvwTextureSet(QVulkanInstance* instance, QVulkanWindow* window, QVulkanDeviceFunctions* functions,
                     VkDevice device);
    ~GpuPvwTextureSet();
    GpuPvwTextureSet(const GpuPvwTextureSet&) = delete;
    GpuPvwTextureSet& operator=(const GpuPvwTextureSet&) = delete;

    void set_sampler(const VkSampler* sampler);
    bool differs_from(const VideoFrame* frame);
    void rebuild(const GpuPvwTileLayout& layout);
    void upload(const VideoFrame* frame);
    void copy_to_images();
    uint32_t tile_count();
    bool has_textures();
    const VkDescriptorImageInfo* descriptor_of(uint32_t tile, uint32_t plane);
    void release();

private:
    void release_locked();
    int create_texture(GpuPvwTexture* tex, uint32_t width, uint32_t height, VkFormat format);
    void destroy_texture(GpuPvwTexture* tex);
    uint32_t memory_type(uint32_t allowed, uint32_t preferred) const;
    bool one_time_commands(const std::function<void(VkCommandBuffer)>& record);
    void transition(VkImage image, VkImageLayout from, VkImageLayout to);

    QVulkanInstance* m_instance;
    QVulkanWindow* m_window;
    QVulkanDeviceFunctions* m_dev;
    VkDevice m_device;
    GpuPvwTexture* m_textures = nullptr;
    uint32_t m_texture_count = 0;
    uint32_t m_planes_per_tile = 0;
    GpuPvwTileLayout m_layout;
    int64_t m_frame_number = -1;
    uint32_t m_pix_fmt = 39;
    uint32_t m_data_kind = 19;
    uint32_t m_width = 0, m_height = 0;
    bool m_images_up_to_date = false;
    const VkSampler* m_sampler = nullptr;
    QMutex m_mutex;
};

struct VulkanDescriptorPool {
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> sets;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    uint32_t plane_count = 0;
    uint32_t tile_count = 1;
    uint32_t frame_count = 0;
    uint32_t sets_allocated = 0;
    QVulkanInstance* instance = nullptr;
    VkDevice device = VK_NULL_HANDLE;

    VkResult rebuild(QVulkanInstance* inst, VkDevice dev, VkDescriptorSetLayout set_layout, uint32_t frames,
                     uint32_t planes, uint32_t tiles);
    // Throws "Invalid size for descriptor update" when the infos do not
    // match the pool's plane count.
    void write_sets(uint32_t tile, uint32_t frame, const std::vector<const VkDescriptorImageInfo*>& infos);
    VkDescriptorSet set_of(uint32_t tile, uint32_t frame) const;
    void release();
};
