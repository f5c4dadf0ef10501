/*
 * Walks OptionalBool and OptionalDouble through their states: unset at first, set by set_value,
 * copied by the cloning constructor, and unset again after reset, when get_value gives false or
 * 0.0.
 */
#include "settings/optional_values.h"

#include "settings_test_util.h"

#include <gtest/gtest.h>

using settingstest::LogCapture;

TEST(OptionalValues, Bool)
{
    OptionalBool value;
    EXPECT_FALSE(value.is_set());
    EXPECT_FALSE(value.is_true());
    // A stored false still counts as set, so is_set and is_true answer different questions.
    value.set_value(false);
    EXPECT_TRUE(value.is_set());
    EXPECT_FALSE(value.is_true());
    value.set_value(true);
    EXPECT_TRUE(value.is_true());

    OptionalBool clone(nullptr, &value);
    EXPECT_TRUE(clone.is_set());
    EXPECT_TRUE(clone.get_value());

    value.reset();
    EXPECT_FALSE(value.is_set());
    EXPECT_FALSE(value.get_value());

    // Capturing starts before the clone from a null source, so the message it logs is seen.
    LogCapture log;
    OptionalBool orphan(nullptr, nullptr);
    EXPECT_FALSE(orphan.is_set());
    EXPECT_TRUE(log.contains("Invalid clone objet Optional bool"));
}

TEST(OptionalValues, Double)
{
    OptionalDouble value;
    EXPECT_FALSE(value.is_set());
    EXPECT_EQ(value.get_value(), 0.0);
    value.set_value(-4.5);
    EXPECT_TRUE(value.is_set());
    EXPECT_EQ(value.get_value(), -4.5);

    QObject parent;
    // The parent owns this clone and deletes it when the test ends.
    auto* clone = new OptionalDouble(&parent, &value);
    EXPECT_EQ(clone->parent(), &parent);
    EXPECT_TRUE(clone->is_set());
    EXPECT_EQ(clone->get_value(), -4.5);

    value.reset();
    EXPECT_FALSE(value.is_set());
    EXPECT_EQ(value.get_value(), 0.0);

    LogCapture log;
    OptionalDouble orphan(nullptr, nullptr);
    EXPECT_FALSE(orphan.is_set());
    EXPECT_TRUE(log.contains("Invalid clone objet"));
}
