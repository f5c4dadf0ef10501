#pragma once
// Phases of the Vulkan window's callbacks (resources, swap chain and their
// releases) as six atomic flags. The preview's own operations run only when
// both phases are complete and no release has started. Never blocks, never
// refuses: a phase started or ended out of order is only logged.

#include <QObject>

#include <atomic>
#include <cstdint>

class VulkanInitLocker : public QObject {
    Q_OBJECT
public:
    explicit VulkanInitLocker(QObject* parent = nullptr);

    bool start_init();
    bool end_init();
    bool start_init_swap();
    bool end_init_swap();
    bool start_release();
    bool end_release();
    bool start_release_swap();
    bool end_release_swap();

    bool is_ready() const;
    bool is_init_done() const;

private:
    std::atomic<uint8_t> m_init_done{0};
    std::atomic<uint8_t> m_init_running{0};
    std::atomic<uint8_t> m_release_running{0};
    std::atomic<uint8_t> m_swap_done{0};
    std::atomic<uint8_t> m_swap_running{0};
    std::atomic<uint8_t> m_swap_release_running{0};
};
