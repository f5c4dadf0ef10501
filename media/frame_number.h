#pragma once
// The trailing frame number of an image file name: one rule for the source
// probe, the image-sequence parser and the image-sequence demuxer, so that all
// three agree on which files form a sequence and how their names are printed.
//
// The frame number is the longest run of ASCII decimal digits that ends the
// name, at most kMaxFrameNumberDigits characters long, whose value fits a
// signed 32-bit integer. Longer runs keep only their last digits that fit
// (IMG_12345678901 gives 345678901, 9 digits, prefix IMG_12). Signs, spaces
// and non-ASCII digits never belong to the number.

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint32_t kMaxFrameNumberDigits = 10;
inline constexpr uint32_t kMaxFrameNumber = 2147483647u;

struct FrameNumberSplit {
    size_t prefix_length; // characters before the number
    uint32_t digits;      // characters of the number; 0 when there is none
    uint32_t value;       // 0 when there is none
};

// Splits `name` (without extension). Works on bytes, so UTF-8 names split
// correctly: the digits are ASCII and never part of a multi-byte character.
FrameNumberSplit split_frame_number(std::string_view name);

// Writes `value` with at least `digits` characters (zero-padded) into `out`,
// which holds `capacity` bytes, and zero-terminates it. Returns the characters
// written, or 0 when the value is above kMaxFrameNumber, the digit count above
// kMaxFrameNumberDigits or the buffer too small.
size_t format_frame_number(char* out, size_t capacity, uint32_t value, uint32_t digits);
