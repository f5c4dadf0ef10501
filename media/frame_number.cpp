/*
 * Splits a trailing decimal number off a name and writes numbers back with zero padding. The digit
 * count includes leading zeros, so formatting the value with that count restores the suffix.
 */
#include "media/frame_number.h"

FrameNumberSplit split_frame_number(std::string_view name)
{
    // Without a usable digit the whole name is the prefix.
    FrameNumberSplit split{name.size(), 0, 0};
    uint64_t value = 0;
    uint64_t scale = 1;
    uint32_t digits = 0;
    // Walk the digits backwards, accumulating the value of the suffix; stop at
    // the first character that is not a digit or would break a limit.
    for (size_t i = name.size(); i > 0 && digits < kMaxFrameNumberDigits; --i) {
        const char c = name[i - 1];
        if (c < '0' || c > '9')
            break;
        // For "a12" the 2 gives 2, then the 1 adds 1 * 10, making 12.
        const uint64_t next = value + static_cast<uint64_t>(c - '0') * scale;
        if (next > kMaxFrameNumber)
            break;
        value = next;
        scale *= 10;
        ++digits;
    }
    if (digits == 0)
        return split;
    split.prefix_length = name.size() - digits;
    split.digits = digits;
    split.value = static_cast<uint32_t>(value);
    return split;
}

size_t format_frame_number(char* out, size_t capacity, uint32_t value, uint32_t digits)
{
    if (out == nullptr || value > kMaxFrameNumber || digits > kMaxFrameNumberDigits)
        return 0;
    char tmp[kMaxFrameNumberDigits];
    uint32_t n = 0;
    // Runs at least once, so 0 yields one digit.
    do {
        tmp[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const uint32_t width = n > digits ? n : digits;
    // Value 7 with 3 digits becomes "007" and needs 4 bytes.
    if (capacity < static_cast<size_t>(width) + 1)
        return 0;
    uint32_t pos = 0;
    for (uint32_t pad = n; pad < width; ++pad)
        out[pos++] = '0';
    while (n > 0)
        out[pos++] = tmp[--n];
    out[pos] = '\0';
    return pos;
}
