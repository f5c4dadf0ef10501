#pragma once
// Shader tables of the GPU preview: each shader is registered under a name
// with the interface the pipelines need from it (descriptor bindings,
// push-constant ranges, vertex input), and its module is loaded from the
// resources on Qt's global thread pool so that set-up does not wait for the
// reads; a module is awaited only when a pipeline is made from it.
//
// Also: the descriptor set layout built from a fragment shader's bindings,
// and the names of VkResult values used in messages.

#include <QFuture>
#include <QHash>
#include <QString>

#include <vulkan/vulkan.h>

#include <vector>

class QVulkanInstance;

// Result of one asynchronous load: the module, null on failure.
struct VulkanDataShader {
    VkShaderModule module = VK_NULL_HANDLE;
};

struct VulkanFunctionEntry {
    std::vector<VkDescriptorSetLayoutBinding> descriptor_bindings;
    std::vector<VkPushConstantRange> push_constant_ranges;
    QVulkanInstance* instance = nullptr;
    VkDevice device = VK_NULL_HANDLE;
    QString path;
    bool loading = false;
    QFuture<VulkanDataShader> future;
    VkShaderModule module = VK_NULL_HANDLE;
    std::vector<VkVertexInputBindingDescription> vertex_bindings;
    std::vector<VkVertexInputAttributeDescription> vertex_attributes;

    void add_descriptor_binding(uint32_t binding, uint32_t count);
    void add_push_constant_range(uint32_t offset, uint32_t size);
    void add_vertex_binding(uint32_t binding, uint32_t stride, VkVertexInputRate rate);
    void add_vertex_attribute(uint32_t location, uint32_t binding, VkFormat format, uint32_t offset);

    // The module, waiting for a running load first; null when the load
    // failed or never started.
    VkShaderModule get_module();
    // Waits for a running load, then destroys the module.
    void release();
};

class VulkanFunction {
public:
    VulkanFunction() = default;
    ~VulkanFunction();
    VulkanFunction(const VulkanFunction&) = delete;
    VulkanFunction& operator=(const VulkanFunction&) = delete;

    // Registering a name again replaces its path (and its interface).
    VulkanFunctionEntry* register_vertex(const QString& name, const QString& path);
    VulkanFunctionEntry* register_fragment(const QString& name, const QString& path);

    // Starts the loads of every entry without a module.
    void load(QVulkanInstance* instance, VkDevice device);

    VulkanFunctionEntry* find_vertex(const QString& name) const;
    VulkanFunctionEntry* find_fragment(const QString& name) const;

    void release_all();

    int size() const { return static_cast<int>(m_entries.size()); }

private:
    VulkanFunctionEntry* register_entry(const QString& name, const QString& path);
    VulkanFunctionEntry* find(const QString& name, const char* missing_text) const;

    QHash<QString, QString> m_paths;
    QHash<QString, VulkanFunctionEntry*> m_entries;
};

// Runs on a pool thread: reads the file and creates the module.
VulkanDataShader load_shader_module(QVulkanInstance* instance, VkDevice device, const QString& path);

struct VulkanDescriptorLayout {
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    QVulkanInstance* instance = nullptr;
    VkDevice device = VK_NULL_HANDLE;

    // A fragment entry without bindings leaves the layout null (result 0).
    VkResult create(QVulkanInstance* inst, VkDevice dev, const VulkanFunctionEntry* fragment);
    void release();
};

const char* vk_result_name(VkResult result);

// Makes the ":/GPU_SHADERS/" resources of the static resource library
// available; safe to call more than once.
void init_gpu_shader_resources();
