#pragma once
// Helpers for the movie tests: building atoms, reading atoms back out of
// serialised bytes or files, making small HAP frames, running the FFmpeg
// tools.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/atom_writer.h"
#include "tests/test_support.h"

namespace movtest {

using Bytes = std::vector<uint8_t>;

inline uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline uint64_t be64(const uint8_t* p)
{
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}

inline uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Serialises an atom into a fresh buffer; checks the byte count agrees.
inline Bytes serialise(const Atom_Writer& a)
{
    Bytes out(a.size());
    const uint64_t n = a.write(out.data());
    if (n != out.size())
        out.clear();
    return out;
}

// Builds expected bytes from big-endian numbers, text and raw bytes.
struct B {
    Bytes v;
    B& u8(uint8_t x) { v.push_back(x); return *this; }
    B& u16(uint16_t x) { v.push_back(uint8_t(x >> 8)); v.push_back(uint8_t(x)); return *this; }
    B& u32(uint32_t x) { for (int i = 3; i >= 0; --i) v.push_back(uint8_t(x >> (8 * i))); return *this; }
    B& u64(uint64_t x) { u32(uint32_t(x >> 32)); return u32(uint32_t(x)); }
    B& le16(uint16_t x) { u8(uint8_t(x)); return u8(uint8_t(x >> 8)); }
    B& le32(uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i))); return *this; }
    B& s(std::string_view t) { v.insert(v.end(), t.begin(), t.end()); return *this; }
    B& zeros(size_t n) { v.insert(v.end(), n, 0); return *this; }
    B& raw(const Bytes& b) { v.insert(v.end(), b.begin(), b.end()); return *this; }
};

// An atom of `type` around `payload`.
inline Bytes atom(std::string_view type, const Bytes& payload)
{
    return B().u32(uint32_t(payload.size() + 8)).s(type).raw(payload).v;
}

// The parts laid end to end.
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct AtomRef {
    uint64_t offset = 0;  // of the header, within the searched range
    uint64_t header = 0;  // 8 or 16
    uint64_t size = 0;    // total
    std::string type;
};

// Lists the atoms laid end to end in [begin, end) of `data`.
inline std::vector<AtomRef> list_atoms(const uint8_t* data, uint64_t begin, uint64_t end)
{
    std::vector<AtomRef> out;
    uint64_t at = begin;
    while (at + 8 <= end) {
        AtomRef r;
        r.offset = at;
        r.size = be32(data + at);
        r.type.assign(reinterpret_cast<const char*>(data + at + 4), 4);
        r.header = 8;
        if (r.size == 1) {
            r.size = be64(data + at + 8);
            r.header = 16;
        }
        if (r.size < r.header || at + r.size > end)
            break;
        out.push_back(r);
        at += r.size;
    }
    return out;
}

// Finds an atom by a path of types ("moov/trak/mdia"); `index` picks among
// siblings of the last type. Returns the payload range [first, second).
inline std::optional<std::pair<uint64_t, uint64_t>> find_atom(const Bytes& data, std::string_view path,
                                                             size_t index = 0, uint64_t begin = 0,
                                                             std::optional<uint64_t> end = std::nullopt)
{
    uint64_t b = begin;
    uint64_t e = end.value_or(data.size());
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        bool found = false;
        size_t seen = 0;
        for (const AtomRef& r : list_atoms(data.data(), b, e)) {
            if (r.type != name)
                continue;
            if (last && seen++ != index)
                continue;
            b = r.offset + r.header;
            e = r.offset + r.size;
            found = true;
            break;
        }
        if (!found)
            return std::nullopt;
        path = last ? std::string_view() : path.substr(slash + 1);
    }
    return std::make_pair(b, e);
}

inline Bytes payload_of(const Bytes& data, std::string_view path, size_t index = 0)
{
    const auto r = find_atom(data, path, index);
    if (!r)
        return {};
    return Bytes(data.begin() + r->first, data.begin() + r->second);
}

using testsupport::read_file;

// Reads `length` bytes at `offset` of a file.
inline Bytes read_range(const std::filesystem::path& p, uint64_t offset, uint64_t length)
{
    Bytes out(length);
    std::ifstream f(p, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
    out.resize(static_cast<size_t>(f.gcount()));
    return out;
}

using testsupport::capture;

inline std::filesystem::path temp_dir()
{
    std::filesystem::path d = std::filesystem::path(VANTOREL_TEST_TMP) / "container";
    std::filesystem::create_directories(d);
    return d;
}

// A HAP texture section: 24-bit little-endian length, then the type byte.
inline Bytes hap_section(uint8_t type, const Bytes& body)
{
    Bytes out;
    const uint32_t n = static_cast<uint32_t>(body.size());
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n >> 16));
    out.push_back(type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A valid, uncompressed HAP frame of the given FourCC for a picture of
// w x h (multiples of 4), the texture bytes filled with `fill`.
inline Bytes synthetic_hap_frame(std::string_view fourcc, uint32_t w, uint32_t h, uint8_t fill = 0)
{
    const uint32_t blocks = (w / 4) * (h / 4);
    auto tex = [&](uint32_t block_bytes) { return Bytes(size_t(blocks) * block_bytes, fill); };
    if (fourcc == "Hap1")
        return hap_section(0xAB, tex(8));
    if (fourcc == "Hap5")
        return hap_section(0xAE, tex(16));
    if (fourcc == "HapY")
        return hap_section(0xAF, tex(16));
    if (fourcc == "HapA")
        return hap_section(0xA1, tex(8));
    if (fourcc == "Hap7")
        return hap_section(0xAC, tex(16));
    if (fourcc == "HapM") {
        Bytes inner = hap_section(0xAF, tex(16));
        const Bytes alpha = hap_section(0xA1, tex(8));
        inner.insert(inner.end(), alpha.begin(), alpha.end());
        return hap_section(0x0D, inner);
    }
    return {};
}

} // namespace movtest
