/*
 * Builds the preview's graphics pipelines and decides which one draws a given frame. The two
 * tables pair shaders with a blend mode, and the image table adds a texture count and a shader
 * mode. create_graphics_pipeline turns shader entries and such settings into Vulkan objects held
 * by one VulkanPipeline, which release destroys. For a displayed frame, gpu_pvw_choose_pipeline
 * returns the name of an image table row and the frame planes to bind; when its yuv flag is set,
 * the coefficients of gpu_pvw_yuv_matrix are needed too.
 */
#include "ui/preview/vulkan_pipeline.h"

#include "codec/texture_types.h"
#include "filters/scale_filter.h"
#include "media/hap_codec_table.h"
#include "media/picture_colours.h"
#include "media/pix_fmt.h"
#include "media/video_frame.h"
#include "platform/log.h"
#include "ui/kit/debug_line.h"
#include "ui/preview/vulkan_function.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanInstance>

#include <cstdio>
#include <vector>

// Only the plain colour fill blends as straight alpha; the other three rows expect fragment
// colours already multiplied by their alpha.
const std::array<GpuPvwUiPipelineRow, 4> kGpuPvwUiPipelines = {{
    {"vert_basic_no_uv", "frag_fill_color", VulkanBlendMode_Straight},
    {"vert_basic_no_uv", "frag_fill_checkerboard", VulkanBlendMode_Premult},
    {"vert_basic_copy", "frag_uv_only", VulkanBlendMode_Premult},
    {"vert_basic_copy", "frag_fill_checkerboard_custom", VulkanBlendMode_Premult},
}};

// The names must match the strings gpu_pvw_choose_pipeline returns, including those it assembles
// from parts. A premult row and its droit twin share shader and mode and differ only in the last
// column, 2 (Premult) against 1 (Straight). The four-texture rows reuse modes 11 to 14 of the
// three-texture rows. A new row needs kGpuPvwImagePipelineCount raised with it.
const std::array<GpuPvwImagePipelineRow, kGpuPvwImagePipelineCount> kGpuPvwImagePipelines = {{
    {"fill_white", "frag_fill_white", 0, 0, 2},
    {"rgba_to_rgba_premult", "frag_conv_1_tex", 1, 0, 2},
    {"rgba_to_rgba_droit", "frag_conv_1_tex", 1, 0, 1},
    {"rgbx_to_rgb", "frag_conv_1_tex", 1, 1, 2},
    {"rgba_to_a", "frag_conv_1_tex", 1, 2, 2},
    {"grey_to_rgb", "frag_conv_1_tex", 1, 3, 2},
    {"hapq_to_rgb", "frag_conv_1_tex", 1, 7, 2},
    {"grey10le_to_rgb", "frag_conv_1_tex", 1, 15, 2},
    {"grey12le_to_rgb", "frag_conv_1_tex", 1, 16, 2},
    {"argb_to_rgba_premult", "frag_conv_1_tex", 1, 4, 2},
    {"argb_to_rgba_droit", "frag_conv_1_tex", 1, 4, 1},
    {"argb_to_rgb", "frag_conv_1_tex", 1, 5, 2},
    {"argb_to_a", "frag_conv_1_tex", 1, 6, 2},
    {"hapqa_to_rgba_premult", "frag_conv_2_tex", 2, 8, 2},
    {"hapqa_to_rgba_droit", "frag_conv_2_tex", 2, 8, 1},
    {"yuv444p_legal", "frag_conv_3_tex", 3, 9, 2},
    {"yuv444p_full", "frag_conv_3_tex", 3, 10, 2},
    {"yuv444p10le_legal", "frag_conv_3_tex", 3, 11, 2},
    {"yuv444p10le_full", "frag_conv_3_tex", 3, 12, 2},
    {"yuv444p12le_legal", "frag_conv_3_tex", 3, 13, 2},
    {"yuv444p12le_full", "frag_conv_3_tex", 3, 14, 2},
    {"yuva444p10le_legal_premult", "frag_conv_4_tex", 4, 11, 2},
    {"yuva444p10le_legal_droit", "frag_conv_4_tex", 4, 11, 1},
    {"yuva444p10le_full_premult", "frag_conv_4_tex", 4, 12, 2},
    {"yuva444p10le_full_droit", "frag_conv_4_tex", 4, 12, 1},
    {"yuva444p12le_legal_premult", "frag_conv_4_tex", 4, 13, 2},
    {"yuva444p12le_legal_droit", "frag_conv_4_tex", 4, 13, 1},
    {"yuva444p12le_full_premult", "frag_conv_4_tex", 4, 14, 2},
    {"yuva444p12le_full_droit", "frag_conv_4_tex", 4, 14, 1},
}};

VkResult VulkanPipeline::create_graphics_pipeline(QVulkanInstance* inst, VkDevice dev, VkRenderPass render_pass,
                                                  VulkanFunctionEntry* vertex, VulkanFunctionEntry* fragment,
                                                  VkDescriptorSetLayout descriptor_layout, const void* spec_data,
                                                  uint32_t spec_size, VkPrimitiveTopology topology, int blend_mode)
{
    // Destroys what an earlier call made, so the record can be built again. On an unused record
    // this does nothing.
    release();
    // Stored before anything is created: when a later step fails, release still has what it needs
    // to destroy the objects made so far.
    instance = inst;
    device = dev;
    QVulkanDeviceFunctions* f = instance->deviceFunctions(device);

    VkPipelineCacheCreateInfo cache_info{};
    cache_info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    VkResult r = f->vkCreatePipelineCache(device, &cache_info, nullptr, &cache);
    if (r != VK_SUCCESS) {
        kit::debug_line() << "Can't create pipeline cache";
        cache = VK_NULL_HANDLE;
        return r;
    }

    // One layout serves both stages, so the vertex ranges come first and the fragment ranges
    // follow. Vulkan forbids two ranges of a layout to name the same stage, so each entry should
    // hold at most one range per stage.
    std::vector<VkPushConstantRange> ranges = vertex->push_constant_ranges;
    ranges.insert(ranges.end(), fragment->push_constant_ranges.begin(), fragment->push_constant_ranges.end());
    VkPipelineLayoutCreateInfo layout_info{};
    layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    // Without a descriptor layout the pipeline has no sets at all, which suits shaders that read
    // no texture.
    layout_info.setLayoutCount = descriptor_layout != VK_NULL_HANDLE ? 1 : 0;
    layout_info.pSetLayouts = descriptor_layout != VK_NULL_HANDLE ? &descriptor_layout : nullptr;
    layout_info.pushConstantRangeCount = static_cast<uint32_t>(ranges.size());
    layout_info.pPushConstantRanges = ranges.empty() ? nullptr : ranges.data();
    r = f->vkCreatePipelineLayout(device, &layout_info, nullptr, &layout);
    if (r != VK_SUCCESS) {
        kit::debug_line() << "Can't create pipeline layout";
        layout = VK_NULL_HANDLE;
        return r;
    }

    std::vector<VkSpecializationMapEntry> map;
    // Cuts the data into 32-bit constants whose id is their position. With spec_size 12 the
    // entries are id 0 at byte 0, id 1 at byte 4 and id 2 at byte 8. Trailing bytes that don't
    // fill a constant are dropped: size 10 gives two entries and a dataSize of 8.
    for (uint32_t i = 0; i + 4 <= spec_size; i += 4)
        map.push_back(VkSpecializationMapEntry{i / 4, i, 4});
    VkSpecializationInfo constants{};
    constants.mapEntryCount = static_cast<uint32_t>(map.size());
    constants.pMapEntries = map.data();
    constants.dataSize = map.size() * 4;
    constants.pData = spec_data;

    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    // get_module waits for a load still running on the thread pool, so this call can block until
    // both shaders have been read.
    stages[0].module = vertex->get_module();
    stages[0].pName = "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment->get_module();
    stages[1].pName = "main";
    // Only the fragment stage is specialised; the vertex shader keeps its built-in constant
    // values.
    stages[1].pSpecializationInfo = spec_data && spec_size >= 4 ? &constants : nullptr;
    // A null module means its load failed or was never started. The cache and layout made above
    // stay in the record until release.
    if (stages[0].module == VK_NULL_HANDLE || stages[1].module == VK_NULL_HANDLE) {
        kit::debug_line() << "Failed to create graphic pipeline";
        return VK_ERROR_INITIALIZATION_FAILED;
    }

    VkPipelineVertexInputStateCreateInfo vertex_input{};
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertex_input.vertexBindingDescriptionCount = static_cast<uint32_t>(vertex->vertex_bindings.size());
    vertex_input.pVertexBindingDescriptions = vertex->vertex_bindings.data();
    vertex_input.vertexAttributeDescriptionCount = static_cast<uint32_t>(vertex->vertex_attributes.size());
    vertex_input.pVertexAttributeDescriptions = vertex->vertex_attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = topology;

    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are fixed here. The rectangles are dynamic state, so the command buffer must
    // set one viewport and one scissor before it draws with this pipeline.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // Triangles wound counter-clockwise in framebuffer space are dropped, so vertex data must list
    // its corners clockwise.
    raster.cullMode = VK_CULL_MODE_BACK_BIT;
    raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = VK_TRUE;
    // Equal depth passes, so a later draw at the same depth still lands on top of an earlier one.
    depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;

    VkPipelineColorBlendAttachmentState attachment{};
    attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    // Both modes keep 1 - alpha of the target and differ in the source factor. Over a target of
    // 0.2, a straight colour of 0.8 with alpha 0.5 gives 0.8 * 0.5 + 0.2 * 0.5 = 0.5; the same
    // colour premultiplied is 0.4 and gives 0.4 + 0.1 = 0.5. With any other mode blending stays
    // off and the source replaces the target.
    if (blend_mode == VulkanBlendMode_Straight || blend_mode == VulkanBlendMode_Premult) {
        const VkBlendFactor src =
            blend_mode == VulkanBlendMode_Straight ? VK_BLEND_FACTOR_SRC_ALPHA : VK_BLEND_FACTOR_ONE;
        attachment.blendEnable = VK_TRUE;
        attachment.srcColorBlendFactor = src;
        attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        attachment.colorBlendOp = VK_BLEND_OP_ADD;
        attachment.srcAlphaBlendFactor = src;
        attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &attachment;

    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = render_pass;
    info.subpass = 0;
    r = f->vkCreateGraphicsPipelines(device, cache, 1, &info, nullptr, &pipeline);
    if (r != VK_SUCCESS) {
        kit::debug_line() << "Failed to create graphic pipeline";
        pipeline = VK_NULL_HANDLE;
    }
    return r;
}

// Vulkan requires that no submitted command buffer still uses the pipeline when it is destroyed.
// The handles are tested one by one because a failed creation can leave only some of them set.
void VulkanPipeline::release()
{
    if (instance && !device)
        kit::debug_line() << "Fail to release pipeline : No device (Mais instance ok)";
    else if (!instance && device)
        kit::debug_line() << "Fail to release pipeline : No instance (Mais device ok)";
    if (instance && device) {
        QVulkanDeviceFunctions* f = instance->deviceFunctions(device);
        if (pipeline)
            f->vkDestroyPipeline(device, pipeline, nullptr);
        if (layout)
            f->vkDestroyPipelineLayout(device, layout, nullptr);
        if (cache)
            f->vkDestroyPipelineCache(device, cache, nullptr);
    }
    // Clearing everything makes a second release harmless and leaves the record ready for another
    // create.
    pipeline = VK_NULL_HANDLE;
    layout = VK_NULL_HANDLE;
    cache = VK_NULL_HANDLE;
    instance = nullptr;
    device = VK_NULL_HANDLE;
}

std::array<float, 4> gpu_pvw_yuv_matrix(uint32_t matrix)
{
    // The weights belong to the matrix the colours are converted as, which can differ from the
    // frame's own tag.
    const auto [kr, kb] = pixel::yuv_matrix_weights(yuv_matrix_converted_as(matrix));
    const double kg = 1.0 - kr - kb;
    // With BT.709's kr 0.2126 and kb 0.0722, kg is 0.7152 and the result is about 1.5748, 0.1873,
    // 0.4681 and 1.8556. The two green terms are returned as positive amounts, though in the
    // conversion they are subtracted.
    return {float(2.0 * (1.0 - kr)), float(2.0 * kb * (1.0 - kb) / kg), float(2.0 * kr * (1.0 - kr) / kg),
        float(2.0 * (1.0 - kb))};
}

// Counts the planes to bind, not the highest index: a choice of only plane 3 gives 1, and the
// white fill gives 0.
int GpuPvwPipelineChoice::plane_count() const
{
    int n = 0;
    for (int p : planes)
        n += p >= 0 ? 1 : 0;
    return n;
}

namespace {

enum class PvwView { Rgba, Rgb, Alpha };

// The position in planes is the texture slot and the value is the frame's plane, so {3} puts plane
// 3 in slot 0 and leaves the others at -1. The list may hold at most four planes, the size of the
// array.
GpuPvwPipelineChoice pick(const char* name, std::initializer_list<int> planes)
{
    GpuPvwPipelineChoice c;
    c.name = QString::fromLatin1(name);
    int i = 0;
    for (int p : planes)
        c.planes[i++] = p;
    return c;
}

GpuPvwPipelineChoice unknown_pipeline()
{
    platform::log_debug("Can't find drawing pipeline\n");
    // No row of kGpuPvwImagePipelines has this name, so a lookup by name finds nothing to draw
    // with.
    return pick("unknown_pipeline", {});
}

} // namespace

GpuPvwPipelineChoice gpu_pvw_choose_pipeline(const VideoFrame* frame, int channel_mode, bool has_alpha,
                                             int alpha_mode, int color_range)
{
    // Any channel mode other than RGBA and RGB shows the alpha. RGBA without alpha becomes Rgb, so
    // below, the Rgba view implies has_alpha.
    PvwView view = PvwView::Alpha;
    if (channel_mode == GpuPvwTaskRenderer_ChannelMode_RGBA)
        view = has_alpha ? PvwView::Rgba : PvwView::Rgb;
    else if (channel_mode == GpuPvwTaskRenderer_ChannelMode_RGB)
        view = PvwView::Rgb;
    // Must come before the frame's fields are read below.
    if (!frame)
        return unknown_pipeline();
    const bool premult = alpha_mode == 0;
    const bool full = color_range != 0;
    // A null codec sends the frame on to the switch over pix_fmt.
    const HapCodecInfo* codec = frame->is_pixel_data ? nullptr : hap_codec_info_by_frame_kind(frame->data_kind);
    // The white fill reads no texture: no plane to bind.
    const GpuPvwPipelineChoice white = pick("fill_white", {});

    auto rgba_like = [&]() {
        if (view == PvwView::Rgba)
            return pick(premult ? "rgba_to_rgba_premult" : "rgba_to_rgba_droit", {0});
        if (view == PvwView::Rgb)
            return pick("rgbx_to_rgb", {0});
        // A source without alpha counts as opaque, so its alpha view is plain white.
        return has_alpha ? pick("rgba_to_a", {0}) : white;
    };

    // Textures are drawn by what their first texture holds; a second one is
    // the alpha of scaled YCoCg colours. Every texture format's row has its
    // case (no default: a new row is a warning here).
    if (codec) {
        switch (codec->texture_formats[0]) {
        case TextureFormatId::RGBA_DXT5:
        case TextureFormatId::RGBA_BPTC: return rgba_like();
        case TextureFormatId::RGB_DXT1: return view == PvwView::Alpha ? white : pick("rgbx_to_rgb", {0});
        case TextureFormatId::A_RGTC1: return view == PvwView::Alpha ? white : pick("grey_to_rgb", {0});
        case TextureFormatId::YCoCg_DXT5:
            // One texture carries no alpha, and the Rgb view has no use for it: both draw texture
            // 0 alone, or white for the alpha view of a single texture.
            if (codec->texture_count == 1 || view == PvwView::Rgb)
                return view == PvwView::Alpha ? white : pick("hapq_to_rgb", {0});
            if (view == PvwView::Rgba)
                return pick(premult ? "hapqa_to_rgba_premult" : "hapqa_to_rgba_droit", {0, 1});
            // The second texture is a single channel, so the grey pipeline shows it directly,
            // bound in slot 0.
            return has_alpha ? pick("grey_to_rgb", {1}) : white;
        case TextureFormatId::Count: break;
        }
        return unknown_pipeline();
    }

    const char* yuv_full = nullptr;
    const char* yuv_legal = nullptr;
    switch (frame->pix_fmt) {
    case PixFmt_PackedRGBA8: return rgba_like();
    case PixFmt_PackedARGB8:
        if (view == PvwView::Rgba)
            return pick(premult ? "argb_to_rgba_premult" : "argb_to_rgba_droit", {0});
        if (view == PvwView::Rgb)
            return pick("argb_to_rgb", {0});
        return has_alpha ? pick("argb_to_a", {0}) : white;
    case PixFmt_PackedRGBX8: return view == PvwView::Alpha ? white : pick("rgbx_to_rgb", {0});
    // These three formats only note their two names here; the view and the colour range are
    // applied after the switch.
    case PixFmt_PlanarYUV444: yuv_full = "yuv444p_full"; yuv_legal = "yuv444p_legal"; break;
    case PixFmt_PlanarYUV444_10LE: yuv_full = "yuv444p10le_full"; yuv_legal = "yuv444p10le_legal"; break;
    case PixFmt_PlanarYUV444_12LE: yuv_full = "yuv444p12le_full"; yuv_legal = "yuv444p12le_legal"; break;
    case PixFmt_PlanarYUVA444_10LE:
    case PixFmt_PlanarYUVA444_12LE: {
        const bool ten = frame->pix_fmt == PixFmt_PlanarYUVA444_10LE;
        if (view == PvwView::Rgba) {
            // A 10-bit frame of legal range with straight alpha gives "yuva444p10le_legal_droit".
            const QString name = QString("yuva444p%1le_%2_%3")
                                     .arg(ten ? "10" : "12", full ? "full" : "legal", premult ? "premult" : "droit");
            GpuPvwPipelineChoice c = pick("", {0, 1, 2, 3});
            c.name = name;
            c.yuv = true;
            return c;
        }
        if (view == PvwView::Rgb) {
            // Uses the pipeline of the format without alpha: plane 3 is not bound and the picture
            // is drawn opaque.
            const QString name = QString("yuv444p%1le_%2").arg(ten ? "10" : "12", full ? "full" : "legal");
            GpuPvwPipelineChoice c = pick("", {0, 1, 2});
            c.name = name;
            c.yuv = true;
            return c;
        }
        if (!has_alpha)
            return white;
        // Alpha is plane 3 and needs no colour matrix, so yuv stays false; the colour range plays
        // no part either.
        return pick(ten ? "grey10le_to_rgb" : "grey12le_to_rgb", {3});
    }
    default: return unknown_pipeline();
    }
    // Only the planar formats without an alpha plane get here, so their alpha view is white
    // whatever has_alpha says.
    if (view == PvwView::Alpha)
        return white;
    // For example, a 12-bit frame of full range gives "yuv444p12le_full" with planes 0, 1 and 2 in
    // slots 0 to 2.
    GpuPvwPipelineChoice c = pick(full ? yuv_full : yuv_legal, {0, 1, 2});
    c.yuv = true;
    return c;
}
