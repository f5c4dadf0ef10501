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

// The bytes from the file's position on, at most `most` of them, read a
// block at a time as the pages need them.
struct FileBytes {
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

// Of the whole, checksummed pages among the bytes `bytes` reads, calls
// `page(header, size)` in order until it returns false. A lost sync, or a
// page that runs past what can be read, moves on to the next capture
// pattern.
template <typename F>
void each_page(FileBytes& bytes, F page)
{
    uint64_t at = 0;
    while (bytes.have(at + kHeaderBytes)) {
        const uint8_t* h = bytes.bytes.data() + at;
        const size_t segments = h[26];
        if (std::memcmp(h, "OggS", 4) != 0 || h[4] != 0 || !bytes.have(at + kHeaderBytes + segments)) {
            ++at;
            continue;
        }
        h = bytes.bytes.data() + at;
        size_t size = kHeaderBytes + segments;
        for (size_t i = 0; i < segments; ++i)
            size += h[kHeaderBytes + i];
        if (!bytes.have(at + size)) {
            ++at;
            continue;
        }
        h = bytes.bytes.data() + at;
        if (page_crc(h, size) != le32(h + 22)) {
            ++at;
            continue;
        }
        if (!page(h, size))
            return;
        at += size;
    }
}

// Finds the serial number of the `ordinal`-th logical stream whose first
// packet begins with `signature`, among the first pages (every stream's
// first page comes before the others' later ones), and then calls
// `page(header, size)` for it and each page after, in order, until it
// returns false.
template <typename F>
void pages_from_stream(FileBytes& bytes, std::string_view signature, uint32_t ordinal, uint32_t& serial, F page)
{
    uint32_t matching = 0;
    bool found = false;
    each_page(bytes, [&](const uint8_t* h, size_t size) {
        const bool first_page = (h[5] & 0x02) != 0;
        if (!found) {
            if (!first_page)
                return false;
            const size_t body_at = kHeaderBytes + h[26];
            if (size - body_at < signature.size() ||
                std::memcmp(h + body_at, signature.data(), signature.size()) != 0 || matching++ != ordinal)
                return true;
            found = true;
            serial = le32(h + 14);
        }
        return page(h, size);
    });
}

std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_file(const std::filesystem::path& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw std::runtime_error("Can't open input file");
    return file;
}

} // namespace

uint32_t ogg_pages_lost_before_data(const std::filesystem::path& path, std::string_view signature,
    uint32_t ordinal, uint64_t most_bytes)
{
    auto file = open_file(path);
    FileBytes prefix{file.get(), most_bytes, {}, false};
    uint32_t serial = 0;
    uint64_t pages_seen = 0; // of the stream's pages read whole
    uint32_t lost = 0;
    pages_from_stream(prefix, signature, ordinal, serial, [&](const uint8_t* h, size_t) {
        if (le32(h + 14) != serial)
            return true;
        const uint32_t sequence = le32(h + 18);
        if (le64(h + 6) > 0) {
            if (sequence > pages_seen)
                lost = uint32_t(std::min<uint64_t>(sequence - pages_seen, UINT32_MAX));
            return false;
        }
        ++pages_seen;
        return true;
    });
    return lost;
}

bool ogg_stream_end_lost(const std::filesystem::path& path, std::string_view signature, uint32_t ordinal,
    uint64_t head_bytes, uint64_t tail_bytes)
{
    auto file = open_file(path);
    FileBytes head{file.get(), head_bytes, {}, false};
    bool found = false;
    uint32_t serial = 0;
    pages_from_stream(head, signature, ordinal, serial, [&](const uint8_t*, size_t) {
        found = true;
        return false;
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
    FileBytes tail{file.get(), uint64_t(size) - from, {}, false};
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
