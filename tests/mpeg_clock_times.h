#pragma once
// The 33-bit times of MPEG transport and program streams, read and written
// in place, for the tests that set a recording's clock back in its bytes: a
// PES header's PTS or DTS (the 5 bytes from `at`) and a pack header's SCR
// base (the 6 bytes from `at`, MPEG-2's; the extension is kept).

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

inline uint64_t pes_time(const std::string& bytes, size_t at)
{
    const auto b = [&](size_t i) { return uint64_t(uint8_t(bytes[at + i])); };
    return (b(0) >> 1 & 7) << 30 | b(1) << 22 | (b(2) >> 1) << 15 | b(3) << 7 | b(4) >> 1;
}

inline void put_pes_time(std::string* bytes, size_t at, uint64_t t)
{
    t &= (uint64_t(1) << 33) - 1;
    std::string& b = *bytes;
    b[at] = char((uint8_t(b[at]) & 0xF0) | (t >> 29 & 0x0E) | 1);
    b[at + 1] = char(t >> 22);
    b[at + 2] = char((t >> 14 & 0xFE) | 1);
    b[at + 3] = char(t >> 7);
    b[at + 4] = char((t << 1 & 0xFE) | 1);
}

inline uint64_t scr_time(const std::string& bytes, size_t at)
{
    const auto b = [&](size_t i) { return uint64_t(uint8_t(bytes[at + i])); };
    return (b(0) >> 3 & 7) << 30 | (b(0) & 3) << 28 | b(1) << 20 | (b(2) >> 3) << 15 | (b(2) & 3) << 13 |
        b(3) << 5 | b(4) >> 3;
}

inline void put_scr_time(std::string* bytes, size_t at, uint64_t t)
{
    t &= (uint64_t(1) << 33) - 1;
    std::string& b = *bytes;
    b[at] = char((uint8_t(b[at]) & 0xC0) | (t >> 27 & 0x38) | 4 | (t >> 28 & 3));
    b[at + 1] = char(t >> 20);
    b[at + 2] = char((t >> 12 & 0xF8) | 4 | (t >> 13 & 3));
    b[at + 3] = char(t >> 5);
    b[at + 4] = char((t << 3 & 0xF8) | 4 | (uint8_t(b[at + 4]) & 3));
}

} // namespace testsupport
