#pragma once
// Graphics pipelines of the preview: the record that holds one pipeline,
// its fixed state, the four UI pipelines, the 29 image pipelines that turn a
// frame tile's textures into RGBA, and the rule that picks the image
// pipeline and its texture planes for the displayed frame.

#include "settings/preference_enums.h"

#include <QString>

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

class QVulkanInstance;
struct VulkanFunctionEntry;
struct VideoFrame;

enum VulkanBlendMode : int {
    VulkanBlendMode_None = 0,
    VulkanBlendMode_Straight = 1,
    VulkanBlendMode_Premult = 2,
};

struct VulkanPipeline {
    VkPipelineCache cache = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    QVulkanInstance* instance = nullptr;
    VkDevice device = VK_NULL_HANDLE;

    // Specialisation data: one 32-bit constant per 4 bytes (ids 0, 1, ...).
    VkResult create_graphics_pipeline(QVulkanInstance* inst, VkDevice dev, VkRenderPass render_pass,
                                      VulkanFunctionEntry* vertex, VulkanFunctionEntry* fragment,
                                      VkDescriptorSetLayout descriptor_layout, const void* spec_data,
                                      uint32_t spec_size, VkPrimitiveTopology topology, int blend_mode);
    void release();
};

// The UI pipelines, by index.
struct GpuPvwUiPipelineRow {
    const char* vertex;
    const char* fragment;
    int blend;
};
extern const std::array<GpuPvwUiPipelineRow, 4> kGpuPvwUiPipelines;

// The image pipelines, in creation order.
struct GpuPvwImagePipelineRow {
    const char* name;
    const char* fragment;
    uint32_t textures;
    uint32_t mode; // k_color_rendering_mode
    int blend;
};
constexpr int kGpuPvwImagePipelineCount = 29;
extern const std::array<GpuPvwImagePipelineRow, kGpuPvwImagePipelineCount> kGpuPvwImagePipelines;

struct GpuPvwPipelineChoice {
    QString name;
    std::array<int, 4> planes{-1, -1, -1, -1}; // -1 when absent
    // The pipeline converts Y'CbCr: its fragment shader reads the matrix
    // (gpu_pvw_yuv_matrix) as push constants.
    bool yuv = false;
    int plane_count() const;
};

// Bytes of the Y'CbCr shaders' push constants: the four coefficients of
// gpu_pvw_yuv_matrix.
constexpr uint32_t kGpuPvwYuvMatrixBytes = 16;
// The coefficients the Y'CbCr shaders take the colours with, for a
// ScaleMatrix: Cr to R, Cb to G, Cr to G and Cb to B, BT.601's or BT.2020's
// for a source tagged so and BT.709's for every other one, as the render's
// conversions take them.
std::array<float, 4> gpu_pvw_yuv_matrix(uint32_t matrix);

// The image pipeline for a displayed frame (null: none) under the view's
// channel mode, the source's alpha and its colour range.
GpuPvwPipelineChoice gpu_pvw_choose_pipeline(const VideoFrame* displayed, int channel_mode, bool has_alpha,
                                             int alpha_mode, int color_range);
