/*
 * Checks a function that splits a trailing number off a name against one that writes such a number
 * as zero-padded text. Both tests walk tables of cases, and the second puts the formatted text
 * behind a prefix and splits it again, so the two functions are held to each other. The values
 * stop at 2147483647 and the width at 10 digits.
 */
#include "media/frame_number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FrameNumber, TrailingDigits)
{
    struct Case {
        const char* name;
        // Counted in bytes, not characters: the accented UTF-8 name has two letters of two bytes
        // each, one plain letter and the underscore, which makes 6.
        size_t prefix;
        uint32_t digits;
        uint32_t value;
    };
    const Case cases[] = {
        {"shot_0042", 5, 4, 42},
        {"shot", 4, 0, 0},
        {"", 0, 0, 0},
        {"0042", 0, 4, 42},
        {"take-12", 5, 2, 12},
        {"take+12", 5, 2, 12},
        {"take 12", 5, 2, 12},
        {"v2_final", 8, 0, 0},
        {"2147483647", 0, 10, 2147483647u},           // the largest number
        {"x2147483648", 2, 9, 147483648},             // one more does not fit
        {"IMG_12345678901", 6, 9, 345678901},         // 11 digits: the last ones that fit
        {"a00000000001", 2, 10, 1},                   // never more than 10 digits
        {"99999999999999999999", 11, 9, 999999999},
        {"\xc3\xa9t\xc3\xa9_007", 6, 3, 7},           // UTF-8 name
        {"\xd9\xa3", 2, 0, 0},                        // non-ASCII digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameNumberSplit s = split_frame_number(c.name);
        EXPECT_EQ(s.prefix_length, c.prefix);
        EXPECT_EQ(s.digits, c.digits);
        EXPECT_EQ(s.value, c.value);
    }
}

TEST(FrameNumber, FormatIsTheInverseOfSplit)
{
    char buf[16];
    struct Case {
        uint32_t value;
        uint32_t digits;
        const char* text;
    };
    const Case cases[] = {
        {7, 4, "0007"}, {12345, 4, "12345"}, {0, 0, "0"}, {0, 3, "000"}, {2147483647u, 10, "2147483647"},
        {42, 10, "0000000042"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(format_frame_number(buf, sizeof buf, c.value, c.digits), std::string(c.text).size());
        EXPECT_STREQ(buf, c.text);
        // Only the value is compared, because the digit count may exceed the width asked for:
        // 12345 at width 4 comes back with 5 digits.
        const std::string name = std::string("shot_") + buf;
        const FrameNumberSplit s = split_frame_number(name);
        EXPECT_EQ(s.value, c.value);
    }
    EXPECT_EQ(format_frame_number(buf, sizeof buf, 2147483648u, 4), 0u);
    EXPECT_EQ(format_frame_number(buf, sizeof buf, 1, 11), 0u);
    EXPECT_EQ(format_frame_number(buf, 4, 1, 4), 0u); // no room for the terminator
    EXPECT_EQ(format_frame_number(buf, 5, 1, 4), 4u);
}

} // namespace
