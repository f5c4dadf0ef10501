/*
 * Serialises size-prefixed, four-character-typed atoms into memory the caller provides. A plain
 * writer gathers its payload through the append calls, while a container sums and writes child
 * writers in the order they were added. Callers ask for size() first, allocate at least that many
 * bytes, then call write(), which does no bounds checking and returns the bytes written. Both
 * steps derive the header length from the same rule, so the content must not change between them.
 */
#include "container/atom_writer.h"

#include <cstring>
#include <stdexcept>

void store_u16_be(uint8_t* dst, uint16_t value)
{
    dst[0] = static_cast<uint8_t>(value >> 8);
    dst[1] = static_cast<uint8_t>(value);
}

void store_u32_be(uint8_t* dst, uint32_t value)
{
    dst[0] = static_cast<uint8_t>(value >> 24);
    dst[1] = static_cast<uint8_t>(value >> 16);
    dst[2] = static_cast<uint8_t>(value >> 8);
    dst[3] = static_cast<uint8_t>(value);
}

void store_u64_be(uint8_t* dst, uint64_t value)
{
    store_u32_be(dst, static_cast<uint32_t>(value >> 32));
    store_u32_be(dst + 4, static_cast<uint32_t>(value));
}

uint64_t atom_total_size(uint64_t content_length, bool* large_header)
{
    // The test assumes the short header: 100 content bytes give a total of 108, and only a total
    // reaching the limit switches to 16 header bytes.
    const bool large = content_length + 8 >= kAtomSize32Limit;
    if (large_header)
        *large_header = large;
    return content_length + (large ? 16 : 8);
}

uint64_t write_atom_header(uint8_t* dst, const char* type, uint64_t content_length)
{
    bool large = false;
    const uint64_t total = atom_total_size(content_length, &large);
    if (large) {
        // A 32-bit size of 1 tells readers that the real size follows the type as a 64-bit field.
        // That size counts the 16 header bytes too.
        store_u32_be(dst, 1);
        std::memcpy(dst + 4, type, 4);
        store_u64_be(dst + 8, total);
        return 16;
    }
    store_u32_be(dst, static_cast<uint32_t>(total));
    std::memcpy(dst + 4, type, 4);
    return 8;
}

Atom_Writer::Atom_Writer(std::string_view type)
{
    if (type.size() != 4)
        throw std::invalid_argument("Atom type must have four characters");
    std::memcpy(type_, type.data(), 4);
}

uint64_t Atom_Writer::content_size() const
{
    return payload_.size();
}

uint64_t Atom_Writer::size(bool* large_header) const
{
    return atom_total_size(content_size(), large_header);
}

uint64_t Atom_Writer::write(uint8_t* dst) const
{
    const uint64_t header = write_atom_header(dst, type_, payload_.size());
    // An empty vector may return a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!payload_.empty())
        std::memcpy(dst + header, payload_.data(), payload_.size());
    return header + payload_.size();
}

void Atom_Writer::append_u8(uint8_t value)
{
    payload_.push_back(value);
}

void Atom_Writer::append_u16_be(uint16_t value)
{
    uint8_t b[2];
    store_u16_be(b, value);
    payload_.insert(payload_.end(), b, b + 2);
}

void Atom_Writer::append_u32_be(uint32_t value)
{
    uint8_t b[4];
    store_u32_be(b, value);
    payload_.insert(payload_.end(), b, b + 4);
}

void Atom_Writer::append_u64_be(uint64_t value)
{
    uint8_t b[8];
    store_u64_be(b, value);
    payload_.insert(payload_.end(), b, b + 8);
}

void Atom_Writer::append_u16_le(uint16_t value)
{
    payload_.push_back(static_cast<uint8_t>(value));
    payload_.push_back(static_cast<uint8_t>(value >> 8));
}

// Lowest byte first, unlike the header fields: 0x01020304 is stored as 04 03 02 01.
void Atom_Writer::append_u32_le(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        payload_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The source must not lie inside this writer's own payload, since growing the vector can move it.
void Atom_Writer::append_bytes(const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    payload_.insert(payload_.end(), p, p + length);
}

void Atom_Writer::append_zeros(size_t length)
{
    payload_.insert(payload_.end(), length, 0);
}

void Atom_Writer::append_fourcc(std::string_view fourcc)
{
    if (fourcc.size() != 4)
        throw std::invalid_argument("FourCC must have four characters");
    append_bytes(fourcc.data(), 4);
}

// Stores a serialised snapshot, header included, so later changes to the argument do not show up
// here. The write pointer is taken after the resize because that may reallocate.
void Atom_Writer::append_atom(const Atom_Writer& atom)
{
    const size_t at = payload_.size();
    payload_.resize(at + atom.size());
    atom.write(payload_.data() + at);
}

Atom_Container_Writer::Atom_Container_Writer(std::string_view type)
    : Atom_Writer(type)
{
}

// Takes ownership. A null child is accepted and keeps its place in the list, but adds no bytes.
void Atom_Container_Writer::add_slot(std::unique_ptr<Atom_Writer> child)
{
    children_.push_back(std::move(child));
}

uint64_t Atom_Container_Writer::content_size() const
{
    uint64_t total = 0;
    for (const auto& c : children_)
        if (c)
            total += c->size();
    return total;
}

// Skips the same null slots as content_size(), which keeps the header's size equal to the bytes
// written. Bytes appended to the container's own payload are neither counted nor written.
uint64_t Atom_Container_Writer::write(uint8_t* dst) const
{
    uint64_t at = write_atom_header(dst, type_, content_size());
    for (const auto& c : children_)
        if (c)
            at += c->write(dst + at);
    return at;
}
