#pragma once
// The 33-bit times of MPEG transport and program streams, read and written
// in place, for the tests that set a recording's clock back in its bytes: a
// PES header's PTS or DTS (the 5 bytes from `at`), a pack header's SCR base
// (the 6 bytes from `at`, MPEG-2's) and a transport packet's PCR base (the 6
// bytes from `at`); the extensions are kept. `clock_stamps` finds them all.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

inline uint64_t pcr_time(const std::string& bytes, size_t at)
{
    const auto b = [&](size_t i) { return uint64_t(uint8_t(bytes[at + i])); };
    return b(0) << 25 | b(1) << 17 | b(2) << 9 | b(3) << 1 | b(4) >> 7;
}

inline void put_pcr_time(std::string* bytes, size_t at, uint64_t t)
{
    t &= (uint64_t(1) << 33) - 1;
    std::string& b = *bytes;
    b[at] = char(t >> 25);
    b[at + 1] = char(t >> 17);
    b[at + 2] = char(t >> 9);
    b[at + 3] = char(t >> 1);
    b[at + 4] = char((t & 1) << 7 | (uint8_t(b[at + 4]) & 0x7F));
}

// Where a PES packet (or another packet with a length after its start code)
// that begins at `at` ends: past its start code, id, length and that many.
template <class Bytes> size_t pes_packet_end(const Bytes& bytes, size_t at)
{
    return at + 6 + (size_t(uint8_t(bytes[at + 4])) << 8 | uint8_t(bytes[at + 5]));
}

// A time in the bytes: a timed PES header's (`stream` its id, `at` where its
// PTS begins, a DTS after it where `dts`; `decoded` the DTS, else the PTS)
// or a clock reference's (`at` where it begins). `packet`: where the
// transport packet, or the pack or PES packet, holding it begins.
struct ClockStamp {
    enum Kind { Pes, Pcr, Scr } kind = Pes;
    size_t packet = 0, at = 0;
    uint8_t stream = 0;
    bool dts = false;
    uint64_t time = 0, decoded = 0;
};

// The times of a transport stream (188-byte packets) or, where not
// `transport`, a program stream (MPEG-2 packs), in the order of the file;
// none where the bytes are not one.
inline std::vector<ClockStamp> clock_stamps(const std::string& bytes, bool transport)
{
    std::vector<ClockStamp> stamps;
    // 00 00 01, the stream id (of a stream whose headers may carry times),
    // the packet's length, two flag bytes, the header's length.
    const auto pes_header = [&](size_t packet, size_t at, size_t end) {
        const uint8_t id = uint8_t(bytes[at + 3]);
        if (at + 14 > end || !(id == 0xBD || (id >= 0xC0 && id <= 0xEF)) || (uint8_t(bytes[at + 6]) & 0xC0) != 0x80)
            return;
        const int flags = uint8_t(bytes[at + 7]) >> 6;
        if (flags >= 2)
            stamps.push_back({ClockStamp::Pes, packet, at + 9, id, flags == 3, pes_time(bytes, at + 9),
                pes_time(bytes, at + (flags == 3 ? 14 : 9))});
    };
    if (transport) {
        for (size_t p = 0; p + 188 <= bytes.size(); p += 188) {
            const auto b = [&](size_t i) { return uint8_t(bytes[p + i]); };
            if (b(0) != 0x47)
                return {};
            size_t payload = p + 4;
            if (b(3) & 0x20) {
                if (b(4) >= 7 && (b(5) & 0x10))
                    stamps.push_back({ClockStamp::Pcr, p, p + 6, 0, false, pcr_time(bytes, p + 6), 0});
                payload += 1 + size_t(b(4));
            }
            if ((b(3) & 0x10) && (b(1) & 0x40) && payload + 4 <= p + 188 &&
                bytes.compare(payload, 3, "\0\0\1", 3) == 0)
                pes_header(p, payload, p + 188);
        }
        return stamps;
    }
    // 2048-byte packs (or 512): a pack header, a system header, PES packets,
    // each with its length.
    for (size_t at = 0; at + 4 <= bytes.size();) {
        if (bytes.compare(at, 3, "\0\0\1", 3) != 0)
            return {};
        const uint8_t code = uint8_t(bytes[at + 3]);
        if (code == 0xB9)
            break;
        if (code == 0xBA) {
            if (at + 14 > bytes.size() || (uint8_t(bytes[at + 4]) & 0xC0) != 0x40)
                return {};
            stamps.push_back({ClockStamp::Scr, at, at + 4, 0, false, scr_time(bytes, at + 4), 0});
            at += 14 + (uint8_t(bytes[at + 13]) & 7);
            continue;
        }
        if (at + 6 > bytes.size())
            return {};
        const size_t end = pes_packet_end(bytes, at);
        pes_header(at, at, std::min(end, bytes.size()));
        at = end;
    }
    return stamps;
}

// Moves a stamp's times (both of a PES header's) by `by` ticks.
inline void move_clock_stamp(std::string* bytes, const ClockStamp& s, int64_t by)
{
    const uint64_t d = uint64_t(by);
    if (s.kind == ClockStamp::Pcr)
        put_pcr_time(bytes, s.at, s.time + d);
    else if (s.kind == ClockStamp::Scr)
        put_scr_time(bytes, s.at, s.time + d);
    else
        put_pes_time(bytes, s.at, s.time + d);
    if (s.dts)
        put_pes_time(bytes, s.at + 5, s.decoded + d);
}

} // namespace testsupport
