/*
 * Keeps a registry of shader modules by name, loads them on pool threads and builds a descriptor
 * set layout from a shader's bindings. An entry is registered with a path, then given its bindings
 * and ranges; load() starts a background job for it, and get_module() waits for that job and hands
 * out the module. The registry owns its entries and the entries own their Vulkan modules, so
 * release_all() or the destructor must run while the device still exists.
 */
#include "platform/log.h"
#include "ui/kit/debug_line.h"
#include "ui/preview/vulkan_function.h"

#include <QFile>
#include <QThreadPool>
#include <QVulkanDeviceFunctions>
#include <QVulkanInstance>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

// Stands at file scope because Q_INIT_RESOURCE can't be used inside a namespace.
static void init_shader_resource_once()
{
    Q_INIT_RESOURCE(vantorel_shaders);
}

// Must run before load() if shader paths point into this resource; otherwise the files fail to
// open and the modules stay null. Concurrent callers wait until the first one has finished.
void init_gpu_shader_resources()
{
    static std::once_flag once;
    std::call_once(once, init_shader_resource_once);
}

// Must be called before VulkanDescriptorLayout::create(), which reads the list once. Vulkan allows
// each binding number once per layout; count is the array size within that binding.
void VulkanFunctionEntry::add_descriptor_binding(uint32_t binding, uint32_t count)
{
    VkDescriptorSetLayoutBinding b{};
    b.binding = binding;
    b.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    b.descriptorCount = count;
    b.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    b.pImmutableSamplers = nullptr;
    descriptor_bindings.push_back(b);
}

void VulkanFunctionEntry::add_push_constant_range(uint32_t offset, uint32_t size)
{
    push_constant_ranges.push_back(VkPushConstantRange{VK_SHADER_STAGE_FRAGMENT_BIT, offset, size});
}

void VulkanFunctionEntry::add_vertex_binding(uint32_t binding, uint32_t stride, VkVertexInputRate rate)
{
    vertex_bindings.push_back(VkVertexInputBindingDescription{binding, stride, rate});
}

// The binding must match one given to add_vertex_binding(), and the offset is in bytes within its
// stride: two floats of position followed by two of texture coordinates give stride 16 and offsets
// 0 and 8.
void VulkanFunctionEntry::add_vertex_attribute(uint32_t location, uint32_t binding, VkFormat format, uint32_t offset)
{
    vertex_attributes.push_back(VkVertexInputAttributeDescription{location, binding, format, offset});
}

// Blocks on the first call while the job runs, then keeps the handle for later calls. Returns null
// if nothing was loaded or the load failed. There is no lock, so use an entry from one thread at a
// time.
VkShaderModule VulkanFunctionEntry::get_module()
{
    if (loading && module == VK_NULL_HANDLE) {
        future.waitForFinished();
        if (future.resultCount() > 0)
            module = future.result().module;
        loading = false;
    }
    return module;
}

void VulkanFunctionEntry::release()
{
    // A running job may still create a module that nobody has collected, so wait and take it over;
    // otherwise it would leak.
    if (loading) {
        future.waitForFinished();
        if (module == VK_NULL_HANDLE && future.resultCount() > 0)
            module = future.result().module;
    }
    loading = false;
    // Drops the stored result, which still holds the handle about to be destroyed.
    future = QFuture<VulkanDataShader>();
    if (instance && device && module != VK_NULL_HANDLE)
        instance->deviceFunctions(device)->vkDestroyShaderModule(device, module, nullptr);
    module = VK_NULL_HANDLE;
}

VulkanFunction::~VulkanFunction()
{
    for (VulkanFunctionEntry* e : std::as_const(m_entries)) {
        e->release();
        delete e;
    }
}

// Registering a name again deletes its old entry: pointers to it dangle, and its bindings and
// ranges must be added again.
VulkanFunctionEntry* VulkanFunction::register_entry(const QString& name, const QString& path)
{
    m_paths.insert(name, path);
    VulkanFunctionEntry* old = m_entries.value(name, nullptr);
    if (old) {
        old->release();
        delete old;
    }
    auto* entry = new VulkanFunctionEntry;
    entry->path = path;
    m_entries.insert(name, entry);
    return entry;
}

// Vertex and fragment shaders share one map, so a fragment shader registered under a vertex
// shader's name replaces it.
VulkanFunctionEntry* VulkanFunction::register_vertex(const QString& name, const QString& path)
{
    return register_entry(name, path);
}

VulkanFunctionEntry* VulkanFunction::register_fragment(const QString& name, const QString& path)
{
    return register_entry(name, path);
}

// Can be called again: loaded entries are kept and failed ones retried. Entries loaded for another
// device are kept too, so call release_all() before changing device.
void VulkanFunction::load(QVulkanInstance* instance, VkDevice device)
{
    for (auto it = m_paths.cbegin(); it != m_paths.cend(); ++it) {
        VulkanFunctionEntry* entry = m_entries.value(it.key(), nullptr);
        if (!entry)
            continue;
        // Also waits for a job still running from an earlier call, so no entry has two jobs at
        // once.
        if (entry->get_module() != VK_NULL_HANDLE)
            continue;
        entry->release();
        entry->instance = instance;
        entry->device = device;
        entry->path = it.value();
        entry->loading = true;
        // The job gets its own copies of the arguments and answers only through the future, never
        // touching the entry. The device must outlive the job.
        entry->future = QtConcurrent::run(QThreadPool::globalInstance(), load_shader_module, instance, device,
                                          it.value());
    }
}

// Returns null for an unknown name, after logging it, so callers must check.
VulkanFunctionEntry* VulkanFunction::find(const QString& name, const char* missing_text) const
{
    VulkanFunctionEntry* e = m_entries.value(name, nullptr);
    if (!e)
        kit::debug_line().noquote() << missing_text + name;
    return e;
}

VulkanFunctionEntry* VulkanFunction::find_vertex(const QString& name) const
{
    return find(name, "Fail to find vertex func : ");
}

VulkanFunctionEntry* VulkanFunction::find_fragment(const QString& name) const
{
    return find(name, "Fail to find fragment func : ");
}

// Entries keep their paths and bindings, so load() can fill them again.
void VulkanFunction::release_all()
{
    for (VulkanFunctionEntry* e : std::as_const(m_entries))
        e->release();
}

VulkanDataShader load_shader_module(QVulkanInstance* instance, VkDevice device, const QString& path)
{
    VulkanDataShader out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::log_warning("Failed to open %s\n", qPrintable(path));
        return out;
    }
    const QByteArray blob = file.readAll();
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan wants the size in bytes, though the code is read as 32-bit words: 1024 bytes are 256
    // words.
    info.codeSize = static_cast<size_t>(blob.size());
    info.pCode = reinterpret_cast<const uint32_t*>(blob.constData());
    VkShaderModule module = VK_NULL_HANDLE;
    const VkResult r = instance->deviceFunctions(device)->vkCreateShaderModule(device, &info, nullptr, &module);
    if (r != VK_SUCCESS) {
        platform::log_warning("Failed to create shader module: %d\n", r);
        module = VK_NULL_HANDLE;
    }
    out.module = module;
    return out;
}

VkResult VulkanDescriptorLayout::create(QVulkanInstance* inst, VkDevice dev, const VulkanFunctionEntry* fragment)
{
    release();
    instance = inst;
    device = dev;
    // Success is returned here with a null layout, so callers must test the layout as well as the
    // result.
    if (!fragment || fragment->descriptor_bindings.empty()) {
        kit::debug_line() << "Warning, no descriptor in frag func";
        return VK_SUCCESS;
    }
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<uint32_t>(fragment->descriptor_bindings.size());
    info.pBindings = fragment->descriptor_bindings.data();
    const VkResult r = instance->deviceFunctions(device)->vkCreateDescriptorSetLayout(device, &info, nullptr, &layout);
    if (r != VK_SUCCESS) {
        kit::debug_line() << "Descriptor creation failed (18)";
        layout = VK_NULL_HANDLE;
    }
    return r;
}

void VulkanDescriptorLayout::release()
{
    if (instance && device && layout != VK_NULL_HANDLE)
        instance->deviceFunctions(device)->vkDestroyDescriptorSetLayout(device, layout, nullptr);
    layout = VK_NULL_HANDLE;
    instance = nullptr;
    device = VK_NULL_HANDLE;
}

// Zero (VK_SUCCESS) and extension codes fall through to "Unknown error", so call this only for a
// result already known not to be success.
const char* vk_result_name(VkResult result)
{
    switch (static_cast<int>(result)) {
    case 1: return "VK_NOT_READY";
    case 2: return "VK_TIMEOUT";
    case 3: return "VK_EVENT_SET";
    case 4: return "VK_EVENT_RESET";
    case 5: return "VK_INCOMPLETE";
    case -1: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case -2: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case -3: return "VK_ERROR_INITIALIZATION_FAILED";
    case -4: return "VK_ERROR_DEVICE_LOST";
    case -5: return "VK_ERROR_MEMORY_MAP_FAILED";
    case -6: return "VK_ERROR_LAYER_NOT_PRESENT";
    case -7: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case -8: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case -9: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case -10: return "VK_ERROR_TOO_MANY_OBJECTS";
    case -11: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case -12: return "VK_ERROR_FRAGMENTED_POOL";
    case -13: return "VK_ERROR_UNKNOWN";
    default: return "Unknown error";
    }
}
