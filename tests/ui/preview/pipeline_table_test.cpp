/*
 * Checks the preview's pipeline and shader lookups without creating a Vulkan device. Names tie the
 * parts together: a frame and its view settings select a pipeline name, that name must be a row of
 * kGpuPvwImagePipelines, and the row gives the fragment shader and blend to use. Further tests
 * cover the registry of shader entries, the text for Vulkan results and the SPIR-V files embedded
 * as Qt resources.
 */
#include "preview_test_support.h"
#include "ui/preview/vulkan_function.h"
#include "ui/preview/vulkan_pipeline.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

TEST(ImagePipelineTable, TwentyNineNamedPipelinesWithTheirShaderAndBlend)
{
    QSet<QString> names;
    std::map<QString, const GpuPvwImagePipelineRow*> by_name;
    // The loop variable must stay a reference, because by_name keeps pointers to the rows
    // themselves. A copy would leave them dangling.
    for (const GpuPvwImagePipelineRow& row : kGpuPvwImagePipelines) {
        names.insert(row.name);
        by_name[row.name] = &row;
        // The shader name carries the number of textures it samples, so a row with 2 textures must
        // use frag_conv_2_tex. The white fill samples none.
        const QString frag(row.fragment);
        if (frag == "frag_fill_white")
            EXPECT_EQ(row.textures, 0u) << row.name;
        else
            EXPECT_EQ(frag, QString("frag_conv_%1_tex").arg(row.textures)) << row.name;
    }
    // A duplicate name would collapse in the set and make it smaller than the table.
    EXPECT_EQ(names.size(), kGpuPvwImagePipelineCount);
    EXPECT_EQ(QString(kGpuPvwImagePipelines[0].name), "fill_white");

    // Every straight ("droit") variant is its premultiplied twin with the
    // straight blend.
    int straight = 0;
    for (const GpuPvwImagePipelineRow& row : kGpuPvwImagePipelines) {
        QString name(row.name);
        if (!name.endsWith("_droit"))
            continue;
        ++straight;
        // Six is the length of "_droit": "hapqa_to_rgba_droit" becomes "hapqa_to_rgba_premult".
        const QString twin = name.left(name.size() - 6) + "_premult";
        // This has to stop the test, as by_name[twin] would insert a null pointer for a missing
        // twin and the next lines would dereference it.
        ASSERT_TRUE(by_name.count(twin)) << row.name;
        EXPECT_EQ(row.blend, VulkanBlendMode_Straight);
        EXPECT_EQ(by_name[twin]->blend, VulkanBlendMode_Premult);
        EXPECT_EQ(row.mode, by_name[twin]->mode);
        EXPECT_EQ(QString(row.fragment), QString(by_name[twin]->fragment));
    }
    // Without this count the loop would also pass if no row matched the suffix.
    EXPECT_EQ(straight, 7);
}

// One row of the choice test: the frame's format and the view settings, then the expected pipeline
// name and source planes.
struct ChoiceCase {
    uint32_t pix_fmt;   // PixFmt_Undefined for texture frames
    uint32_t data_kind;
    // 0 keeps alpha where the frame has it, 1 shows colour only, and 2 shows alpha as the picture.
    int channel_mode;
    bool has_alpha;
    // 0 selects the premultiplied variant and 1 the straight one. It matters only when the chosen
    // pipeline outputs alpha.
    int alpha_mode;
    // 0 selects the legal and 1 the full variant of the Y'CbCr pipelines; the other names don't
    // depend on it.
    int color_range;
    const char* name;
    // Frame planes to sample, in order. Empty for the white fill and for an unsupported format.
    std::vector<int> planes;
};

TEST(PipelineChoice, FrameAndViewPickPipelineAndPlanes)
{
    const uint32_t U = VideoFrameUnknown, X = PixFmt_Undefined;
    // Alpha alone is read from the plane that holds it: plane 1 for HAPQA, plane 3 for planar
    // YUVA, both through a grey pipeline. When has_alpha is false or the format carries no alpha,
    // channel mode 2 falls back to fill_white.
    const std::vector<ChoiceCase> cases = {
        {PixFmt_PackedRGBA8, U, 0, true, 0, 1, "rgba_to_rgba_premult", {0}},
        {PixFmt_PackedRGBA8, U, 0, true, 1, 1, "rgba_to_rgba_droit", {0}},
        {PixFmt_PackedRGBA8, U, 0, false, 0, 1, "rgbx_to_rgb", {0}},
        {PixFmt_PackedRGBA8, U, 2, true, 0, 1, "rgba_to_a", {0}},
        {PixFmt_PackedRGBA8, U, 2, false, 0, 1, "fill_white", {}},
        {X, VideoFrameDxtData_HAPR, 1, true, 0, 1, "rgbx_to_rgb", {0}},
        {X, VideoFrameDxtData_HAPA, 2, false, 0, 1, "fill_white", {}},
        {PixFmt_PackedARGB8, U, 0, true, 1, 1, "argb_to_rgba_droit", {0}},
        {PixFmt_PackedARGB8, U, 1, true, 0, 1, "argb_to_rgb", {0}},
        {PixFmt_PackedARGB8, U, 2, true, 0, 1, "argb_to_a", {0}},
        {PixFmt_PackedRGBX8, U, 0, true, 0, 1, "rgbx_to_rgb", {0}},
        {X, VideoFrameDxtData_HAP, 2, true, 0, 1, "fill_white", {}},
        {X, VideoFrameDxtData_HAPQ, 0, false, 0, 1, "hapq_to_rgb", {0}},
        {X, VideoFrameDxtData_HAPQA, 0, true, 0, 1, "hapqa_to_rgba_premult", {0, 1}},
        {X, VideoFrameDxtData_HAPQA, 0, true, 1, 1, "hapqa_to_rgba_droit", {0, 1}},
        {X, VideoFrameDxtData_HAPQA, 1, true, 0, 1, "hapq_to_rgb", {0}},
        {X, VideoFrameDxtData_HAPQA, 2, true, 0, 1, "grey_to_rgb", {1}},
        {X, VideoFrameDxtData_HAPAlphaOnly, 0, false, 0, 1, "grey_to_rgb", {0}},
        {PixFmt_PlanarYUV444, U, 0, false, 0, 0, "yuv444p_legal", {0, 1, 2}},
        {PixFmt_PlanarYUV444, U, 1, false, 0, 1, "yuv444p_full", {0, 1, 2}},
        {PixFmt_PlanarYUV444_10LE, U, 0, false, 0, 0, "yuv444p10le_legal", {0, 1, 2}},
        {PixFmt_PlanarYUV444_12LE, U, 0, false, 0, 1, "yuv444p12le_full", {0, 1, 2}},
        {PixFmt_PlanarYUVA444_10LE, U, 0, true, 0, 0, "yuva444p10le_legal_premult", {0, 1, 2, 3}},
        {PixFmt_PlanarYUVA444_12LE, U, 0, true, 1, 1, "yuva444p12le_full_droit", {0, 1, 2, 3}},
        {PixFmt_PlanarYUVA444_10LE, U, 1, true, 0, 1, "yuv444p10le_full", {0, 1, 2}},
        {PixFmt_PlanarYUVA444_10LE, U, 2, true, 0, 1, "grey10le_to_rgb", {3}},
        {PixFmt_PlanarYUVA444_12LE, U, 2, true, 0, 1, "grey12le_to_rgb", {3}},
        {PixFmt_PlanarYUVA444_12LE, U, 2, false, 0, 1, "fill_white", {}},
        {PixFmt_PlanarYUV444, U, 2, false, 0, 1, "fill_white", {}},
        {PixFmt_PlanarYUV420, U, 0, false, 0, 1, "unknown_pipeline", {}},
    };
    QSet<QString> table;
    for (const GpuPvwImagePipelineRow& row : kGpuPvwImagePipelines)
        table.insert(row.name);
    for (const ChoiceCase& c : cases) {
        pvwtest::FramePtr f(video_frame_alloc());
        // PixFmt_Undefined in a case marks a texture frame, which is then told apart by data_kind.
        f->is_pixel_data = c.pix_fmt != X;
        f->pix_fmt = c.pix_fmt;
        f->data_kind = c.data_kind;
        const GpuPvwPipelineChoice got =
            gpu_pvw_choose_pipeline(f.get(), c.channel_mode, c.has_alpha, c.alpha_mode, c.color_range);
        SCOPED_TRACE(testing::Message() << c.name << " fmt " << c.pix_fmt << " kind " << c.data_kind << " channel "
                                        << c.channel_mode);
        EXPECT_EQ(got.name.toStdString(), c.name);
        std::vector<int> planes;
        // Negative entries are unused slots. For grey10le_to_rgb only plane 3 remains, and
        // plane_count() must give 1.
        for (int p : got.planes)
            if (p >= 0)
                planes.push_back(p);
        EXPECT_EQ(planes, c.planes);
        EXPECT_EQ(got.plane_count(), static_cast<int>(c.planes.size()));
        // The Y'CbCr pipelines, and only they, take the matrix.
        EXPECT_EQ(got.yuv, got.name.startsWith("yuv"));
        // The fallback name for unsupported input is exempt from the table check, so code that
        // looks up a row has to handle it.
        if (got.name != "unknown_pipeline") {
            EXPECT_TRUE(table.contains(got.name));
        }
    }
    // A null frame gets the same fallback name.
    EXPECT_EQ(gpu_pvw_choose_pipeline(nullptr, 0, true, 0, 1).name, "unknown_pipeline");
}

TEST(ShaderTable, NamesInterfacesAndDescriptorLayouts)
{
    VulkanFunction table;
    VulkanFunctionEntry* e =
        table.register_fragment("frag_fill_checkerboard_custom", ":/GPU_SHADERS/frag_fill_custom_checkerboard.spv");
    e->add_push_constant_range(0, 32);
    VulkanFunctionEntry* conv = table.register_fragment("frag_conv_2_tex", ":/GPU_SHADERS/frag_conv_2_tex.spv");
    conv->add_descriptor_binding(0, 1);
    conv->add_descriptor_binding(1, 1);
    pvwtest::clear_messages();
    // Lookup goes by the registered name, not by the file name. The two differ here in word order,
    // so searching for the file's name returns null and logs it.
    EXPECT_EQ(table.find_fragment("frag_fill_custom_checkerboard"), nullptr);
    EXPECT_TRUE(pvwtest::logged("Fail to find fragment func : frag_fill_custom_checkerboard"));
    EXPECT_EQ(table.find_fragment("frag_fill_checkerboard_custom"), e);
    // An entry registered as a fragment shader is also found through find_vertex(), so names must
    // be unique across both stages.
    EXPECT_EQ(table.find_vertex("frag_conv_2_tex"), conv);
    ASSERT_EQ(conv->descriptor_bindings.size(), 2u);
    EXPECT_EQ(conv->descriptor_bindings[1].binding, 1u);
    // The caller gives no type or stage: add_descriptor_binding() itself sets a combined image
    // sampler for the fragment stage.
    EXPECT_EQ(conv->descriptor_bindings[1].descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    EXPECT_EQ(conv->descriptor_bindings[1].stageFlags, VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT));

    // Registering again replaces the entry.
    VulkanFunctionEntry* again = table.register_fragment("frag_conv_2_tex", ":/GPU_SHADERS/other.spv");
    // The count stays at 2 and the new entry starts without the old bindings, so they have to be
    // added again after a replacement.
    EXPECT_EQ(table.size(), 2);
    EXPECT_TRUE(again->descriptor_bindings.empty());

    // Without bindings there is no layout to make (and no device is touched).
    VulkanDescriptorLayout layout;
    pvwtest::clear_messages();
    // The entry has a push constant range but no bindings. VK_SUCCESS therefore doesn't guarantee
    // a layout handle, and callers must accept a null one.
    EXPECT_EQ(layout.create(nullptr, VK_NULL_HANDLE, e), VK_SUCCESS);
    EXPECT_EQ(layout.layout, VK_NULL_HANDLE);
    EXPECT_TRUE(pvwtest::logged("Warning, no descriptor in frag func"));

    // A module never loaded is null, without waiting.
    EXPECT_EQ(e->get_module(), VK_NULL_HANDLE);
}

TEST(ShaderTable, ResultNames)
{
    EXPECT_STREQ(vk_result_name(VK_NOT_READY), "VK_NOT_READY");
    EXPECT_STREQ(vk_result_name(VK_INCOMPLETE), "VK_INCOMPLETE");
    EXPECT_STREQ(vk_result_name(VK_ERROR_OUT_OF_HOST_MEMORY), "VK_ERROR_OUT_OF_HOST_MEMORY");
    EXPECT_STREQ(vk_result_name(VK_ERROR_FRAGMENTED_POOL), "VK_ERROR_FRAGMENTED_POOL");
    EXPECT_STREQ(vk_result_name(VK_ERROR_UNKNOWN), "VK_ERROR_UNKNOWN");
    // VK_SUCCESS and results outside the known names share this text, which is distinct from the
    // name of VK_ERROR_UNKNOWN.
    EXPECT_STREQ(vk_result_name(VK_SUCCESS), "Unknown error");
    EXPECT_STREQ(vk_result_name(VK_ERROR_OUT_OF_POOL_MEMORY), "Unknown error");
}

TEST(ShaderResources, ElevenShadersAreEmbedded)
{
    // The resources have to be registered before any ":/GPU_SHADERS" path is opened.
    init_gpu_shader_resources();
    for (const char* f : {"vert_basic_copy", "vert_basic_no_uv", "frag_uv_only", "frag_fill_color",
                          "frag_fill_checkerboard", "frag_fill_custom_checkerboard", "frag_fill_white",
                          "frag_conv_1_tex", "frag_conv_2_tex", "frag_conv_3_tex", "frag_conv_4_tex"}) {
        QFile file(QString(":/GPU_SHADERS/%1.spv").arg(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f;
        const QByteArray bytes = file.readAll();
        // A SPIR-V header is five 32-bit words, 20 bytes. Stopping here also keeps the read of the
        // first word within the data.
        ASSERT_GE(bytes.size(), 20) << f;
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(bytes.constData()), 0x07230203u) << f; // SPIR-V magic
    }
}

} // namespace
