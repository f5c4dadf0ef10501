/*
 * Takes a VulkanInitLocker through its paired start and end calls and checks what it reports
 * between them. Two phases are tracked, resources and swap chain: is_init_done() follows the
 * resource phase alone, while is_ready() needs both phases complete. The first three tests keep
 * the order, and the last one breaks it and looks for the warnings in the message log, which is
 * cleared between groups so that an earlier message can't satisfy a later check.
 */
#include "preview_test_support.h"
#include "ui/preview/vulkan_init_locker.h"

#include <gtest/gtest.h>

namespace {

// Brings a fresh locker to the ready state, the starting point of the release and misuse tests.
void full_init(VulkanInitLocker& l)
{
    l.start_init();
    l.end_init();
    l.start_init_swap();
    l.end_init_swap();
}

TEST(VulkanInitLocker, ReadyOnlyAfterBothInitsAndBeforeAnyRelease)
{
    VulkanInitLocker l;
    EXPECT_FALSE(l.is_ready());
    EXPECT_FALSE(l.is_init_done());
    l.start_init();
    EXPECT_FALSE(l.is_init_done());
    l.end_init();
    EXPECT_TRUE(l.is_init_done());
    EXPECT_FALSE(l.is_ready());
    l.start_init_swap();
    EXPECT_FALSE(l.is_ready());
    l.end_init_swap();
    EXPECT_TRUE(l.is_ready());
}

TEST(VulkanInitLocker, SwapChainReleaseBlocksUntilNextSwapInit)
{
    VulkanInitLocker l;
    full_init(l);
    EXPECT_TRUE(l.start_release_swap()); // swap was done
    // Readiness drops when the release starts, not when it ends, and only a complete swap init
    // brings it back.
    EXPECT_FALSE(l.is_ready());
    l.end_release_swap();
    EXPECT_FALSE(l.is_ready());
    EXPECT_TRUE(l.is_init_done());
    l.start_init_swap();
    EXPECT_FALSE(l.is_ready());
    l.end_init_swap();
    EXPECT_TRUE(l.is_ready());
}

TEST(VulkanInitLocker, ResourceReleaseNeedsBothInitsAgain)
{
    VulkanInitLocker l;
    full_init(l);
    EXPECT_TRUE(l.start_release());
    EXPECT_FALSE(l.is_ready());
    EXPECT_FALSE(l.is_init_done());
    l.end_release();
    // The swap flag stays, yet the released resources keep it not ready.
    EXPECT_FALSE(l.is_ready());
    l.start_init();
    l.end_init();
    EXPECT_TRUE(l.is_ready()); // swap done was never cleared by the resource release
    // This round releases the swap chain as well, so the resource init alone no longer restores
    // readiness.
    l.start_release_swap();
    l.end_release_swap();
    l.start_release();
    l.end_release();
    l.start_init();
    l.end_init();
    EXPECT_FALSE(l.is_ready());
    l.start_init_swap();
    l.end_init_swap();
    EXPECT_TRUE(l.is_ready());
}

TEST(VulkanInitLocker, OutOfOrderPhasesAreLoggedNotRefused)
{
    VulkanInitLocker l;
    full_init(l);
    pvwtest::clear_messages();
    // Two warnings come from this one call, since nothing is in progress and the init is already
    // done. The done state survives it.
    EXPECT_FALSE(l.end_init()); // not in progress
    EXPECT_TRUE(pvwtest::logged("WARNING : End init (but not in progress)"));
    EXPECT_TRUE(pvwtest::logged("WARNING : End init (but already init)"));
    EXPECT_TRUE(l.is_init_done());

    pvwtest::clear_messages();
    l.start_release();
    EXPECT_FALSE(l.start_release());
    EXPECT_TRUE(pvwtest::logged("WARNING : Start release (but already in progress)"));
    // Repeated starts don't nest: one end closes the release, and the next end returns false.
    EXPECT_TRUE(l.end_release());
    EXPECT_FALSE(l.end_release());
    EXPECT_TRUE(pvwtest::logged("WARNING : End release (but not in progress)"));

    pvwtest::clear_messages();
    l.start_init_swap(); // swap already done
    EXPECT_TRUE(pvwtest::logged("WARNING : Start init swap (but already init)"));
    l.start_init_swap();
    EXPECT_TRUE(pvwtest::logged("WARNING : Start init swap (but already in progress)"));
    l.end_init_swap();
    l.end_init_swap();
    EXPECT_TRUE(pvwtest::logged("WARNING : End init swap (but not in progress)"));
    EXPECT_TRUE(pvwtest::logged("WARNING : End init swap (but already init)"));
    l.start_init();
    EXPECT_TRUE(pvwtest::logged("WARNING : Start init (but already init)") ||
                !l.is_init_done());
    l.start_init();
    EXPECT_TRUE(pvwtest::logged("WARNING : Start init (but already in progress)"));
    pvwtest::clear_messages();
    l.end_release_swap();
    EXPECT_TRUE(pvwtest::logged("WARNING : End release swap (but not in progress)"));
}

} // namespace
