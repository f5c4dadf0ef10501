#pragma once
// A Vulkan instance with Khronos' validation layer on, counting the errors
// the layer reports (they are still printed through Qt): the drawing tests
// and preview_grab check the preview with it.

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QVulkanInstance>

#include <atomic>

namespace vkcheck {

namespace detail {
inline std::atomic<int> error_count{0};
inline QMutex lock;
inline QStringList texts;

inline bool debug_filter(VkDebugReportFlagsEXT flags, VkDebugReportObjectTypeEXT, uint64_t, size_t, int32_t,
                         const char* prefix, const char* message)
{
    if (flags & VK_DEBUG_REPORT_ERROR_BIT_EXT) {
        ++error_count;
        QMutexLocker locker(&lock);
        texts.append(QString("%1: %2").arg(prefix, message));
    }
    return false; // still printed by Qt
}
} // namespace detail

enum class Created { Ok, NoLayer, Failed };

// Creates `instance` with the validation layer when the system has it.
inline Created create_validated(QVulkanInstance& instance)
{
    const bool have_layer = instance.supportedLayers().contains("VK_LAYER_KHRONOS_validation");
    if (have_layer)
        instance.setLayers({"VK_LAYER_KHRONOS_validation"});
    instance.installDebugOutputFilter(detail::debug_filter);
    if (!instance.create())
        return Created::Failed;
    return have_layer ? Created::Ok : Created::NoLayer;
}

inline int errors()
{
    return detail::error_count.load();
}

// The errors reported since the last call, and their first text.
inline int take_errors(QString* first)
{
    const int n = detail::error_count.exchange(0);
    QMutexLocker locker(&detail::lock);
    if (first != nullptr)
        *first = detail::texts.value(0);
    detail::texts.clear();
    return n;
}

} // namespace vkcheck
