/*
 * Tracks how far the Vulkan window has got in creating and releasing its resources and its swap
 * chain. Each start call raises a running flag that the matching end call lowers. Ending an init
 * also raises its done flag, which the next init or release of the same kind clears, and the two
 * queries at the end combine these flags.
 */
#include "ui/kit/debug_line.h"
#include "ui/preview/vulkan_init_locker.h"


VulkanInitLocker::VulkanInitLocker(QObject* parent) : QObject(parent) {}

bool VulkanInitLocker::start_init()
{
    if (m_init_running.load())
        kit::debug_line() << "WARNING : Start init (but already in progress)";
    if (m_init_done.load())
        kit::debug_line() << "WARNING : Start init (but already init)";
    // Between these two stores is_ready is already false, because it needs the done flag as well.
    const uint8_t previous = m_init_done.exchange(0);
    m_init_running.exchange(1);
    return previous != 0;
}

bool VulkanInitLocker::end_init()
{
    if (!m_init_running.load())
        kit::debug_line() << "WARNING : End init (but not in progress)";
    if (m_init_done.load())
        kit::debug_line() << "WARNING : End init (but already init)";
    const uint8_t previous = m_init_running.exchange(0);
    m_init_done.exchange(1);
    return previous != 0;
}

bool VulkanInitLocker::start_init_swap()
{
    if (m_swap_running.load())
        kit::debug_line() << "WARNING : Start init swap (but already in progress)";
    if (m_swap_done.load())
        kit::debug_line() << "WARNING : Start init swap (but already init)";
    const uint8_t previous = m_swap_running.exchange(1);
    m_swap_done.exchange(0);
    return previous != 0;
}

bool VulkanInitLocker::end_init_swap()
{
    if (!m_swap_running.load())
        kit::debug_line() << "WARNING : End init swap (but not in progress)";
    if (m_swap_done.load())
        kit::debug_line() << "WARNING : End init swap (but already init)";
    const uint8_t previous = m_swap_running.exchange(0);
    m_swap_done.exchange(1);
    return previous != 0;
}

bool VulkanInitLocker::start_release()
{
    if (m_release_running.load())
        kit::debug_line() << "WARNING : Start release (but already in progress)";
    // Raised before the done flag is cleared, so is_ready turns false at this first store.
    m_release_running.exchange(1);
    return m_init_done.exchange(0) != 0;
}

bool VulkanInitLocker::end_release()
{
    if (!m_release_running.load())
        kit::debug_line() << "WARNING : End release (but not in progress)";
    // The done flag stays 0 after a release; only end_init raises it again.
    return m_release_running.exchange(0) != 0;
}

bool VulkanInitLocker::start_release_swap()
{
    if (m_swap_release_running.load())
        kit::debug_line() << "WARNING : Start release swap (but already in progress)";
    m_swap_release_running.exchange(1);
    // True when a completed swap chain init is being undone, false when there was none.
    return m_swap_done.exchange(0) != 0;
}

bool VulkanInitLocker::end_release_swap()
{
    if (!m_swap_release_running.load())
        kit::debug_line() << "WARNING : End release swap (but not in progress)";
    return m_swap_release_running.exchange(0) != 0;
}

bool VulkanInitLocker::is_ready() const
{
    // Six separate loads, not one snapshot: the answer can be outdated as soon as a callback
    // starts another phase.
    return m_init_done.load() == 1 && m_swap_done.load() == 1 && m_init_running.load() == 0 &&
           m_release_running.load() == 0 && m_swap_running.load() == 0 && m_swap_release_running.load() == 0;
}

bool VulkanInitLocker::is_init_done() const
{
    // Ignores the swap chain flags, so this is already true between end_init and end_init_swap.
    return m_init_done.load() == 1 && m_init_running.load() == 0 && m_release_running.load() == 0;
}
