#include "container/ogg_pages.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr size_t kHeaderBytes = 27;
constexpr size_t kReadBlock = 1 << 20;

// The checksum of a page: CRC-32 of polynomial 0x04c11db7, most significant
// bit first, from 0, over the page with its checksum field zeroed.
const std::array<uint32_t, 256>& crc_table()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

uint32_t page_crc(const uint8_t* page, size_t size)
{
    const std::array<uint32_t, 256>& table = crc_table();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = i >= 22 && i < 26 ? 0 : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
    }
    return crc;
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int64_t le64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return int64_t(v);
}

// The file's first bytes, read a block at a time as the pages need them.
struct Prefix {
    std::FILE* file;
    uint64_t most;
    std::vector<uint8_t> bytes;
    bool ended = false;

    // Whether the bytes [0, end) are read.
    bool have(uint64_t end)
    {
        while (bytes.size() < end && !ended && bytes.size() < most) {
            const size_t old = bytes.size();
            const size_t block = size_t(std::min<uint64_t>(kReadBlock, most - old));
            bytes.resize(old + block);
            const size_t got = std::fread(bytes.data() + old, 1, block, file);
            bytes.resize(old + got);
            if (got < block) {
                if (std::ferror(file))
                    throw std::runtime_error("Error file read");
                ended = true;
            }
        }
        return bytes.size() >= end;
    }
};

} // namespace

uint32_t ogg_pages_lost_before_data(const std::filesystem::path& path, std::string_view signature,
    uint32_t ordinal, uint64_t most_bytes)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw std::runtime_error("Can't open input file");
    Prefix prefix{file.get(), most_bytes, {}, false};
    uint32_t matching = 0;     // streams whose first packet matched so far
    bool found = false;        // the stream asked for is known
    uint32_t serial = 0;
    uint64_t pages_seen = 0;   // of its pages read whole
    uint64_t at = 0;
    while (prefix.have(at + kHeaderBytes)) {
        const uint8_t* h = prefix.bytes.data() + at;
        if (std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) {
            ++at; // lost sync: on to the next capture pattern
            continue;
        }
        const size_t segments = h[26];
        if (!prefix.have(at + kHeaderBytes + segments))
            break;
        h = prefix.bytes.data() + at;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += h[kHeaderBytes + i];
        const size_t size = kHeaderBytes + segments + body;
        if (!prefix.have(at + size))
            break;
        h = prefix.bytes.data() + at;
        if (page_crc(h, size) != le32(h + 22)) {
            ++at;
            continue;
        }
        const uint32_t page_serial = le32(h + 14);
        const uint32_t sequence = le32(h + 18);
        const int64_t granule = le64(h + 6);
        const bool first_page = (h[5] & 0x02) != 0;
        const uint8_t* packet = h + kHeaderBytes + segments;
        if (!found && first_page && body >= signature.size() &&
            std::memcmp(packet, signature.data(), signature.size()) == 0 && matching++ == ordinal) {
            found = true;
            serial = page_serial;
        }
        // Every stream's first page comes before the others' later ones.
        if (!found && !first_page)
            return 0;
        if (found && page_serial == serial) {
            if (granule > 0)
                return sequence > pages_seen ? uint32_t(std::min<uint64_t>(sequence - pages_seen, UINT32_MAX)) : 0;
            ++pages_seen;
        }
        at += size;
    }
    return 0;
}

namespace {

// Of the whole, checksummed pages in `bytes`, calls `page(header, size)`
// in order; a lost sync moves on to the next capture pattern.
template <typename F>
void each_page(const std::vector<uint8_t>& bytes, F page)
{
    size_t at = 0;
    while (at + kHeaderBytes <= bytes.size()) {
        const uint8_t* h = bytes.data() + at;
        if (std::memcmp(h, "OggS", 4) != 0 || h[4] != 0 || at + kHeaderBytes + h[26] > bytes.size()) {
            ++at;
            continue;
        }
        const size_t segments = h[26];
        size_t size = kHeaderBytes + segments;
        for (size_t i = 0; i < segments; ++i)
            size += h[kHeaderBytes + i];
        if (at + size > bytes.size() || page_crc(h, size) != le32(h + 22)) {
            ++at;
            continue;
        }
        if (!page(h, size))
            return;
        at += size;
    }
}

} // namespace

bool ogg_stream_end_lost(const std::filesystem::path& path, std::string_view signature, uint32_t ordinal,
    uint64_t head_bytes, uint64_t tail_bytes)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw std::runtime_error("Can't open input file");
    // The stream's serial number, from the first pages (every stream's
    // first page comes before the others' later ones).
    Prefix prefix{file.get(), head_bytes, {}, false};
    prefix.have(head_bytes);
    uint32_t matching = 0;
    bool found = false;
    uint32_t serial = 0;
    each_page(prefix.bytes, [&](const uint8_t* h, size_t) {
        if ((h[5] & 0x02) == 0)
            return false;
        const size_t body_at = kHeaderBytes + h[26];
        const size_t first_segment = h[26] > 0 ? h[kHeaderBytes] : 0;
        if (first_segment >= signature.size() && std::memcmp(h + body_at, signature.data(), signature.size()) == 0 &&
            matching++ == ordinal) {
            found = true;
            serial = le32(h + 14);
            return false;
        }
        return true;
    });
    if (!found)
        return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        throw std::runtime_error("Error file read");
    const long size = std::ftell(file.get());
    if (size < 0)
        throw std::runtime_error("Error file read");
    const uint64_t from = uint64_t(size) > tail_bytes ? uint64_t(size) - tail_bytes : 0;
    if (from > uint64_t(LONG_MAX) || std::fseek(file.get(), long(from), SEEK_SET) != 0)
        throw std::runtime_error("Error file read");
    std::vector<uint8_t> tail(size_t(uint64_t(size) - from));
    if (std::fread(tail.data(), 1, tail.size(), file.get()) != tail.size())
        throw std::runtime_error("Error file read");
    bool seen = false;
    uint8_t stream_flags = 0, last_flags = 0;
    uint32_t last_serial = 0;
    each_page(tail, [&](const uint8_t* h, size_t) {
        last_flags = h[5];
        last_serial = le32(h + 14);
        if (last_serial == serial) {
            seen = true;
            stream_flags = h[5];
        }
        return true;
    });
    return seen && (stream_flags & 0x04) == 0 && last_serial != serial && (last_flags & 0x04) != 0;
}
