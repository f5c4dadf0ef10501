#pragma once
// In-memory QuickTime atoms. Every atom of a movie's "moov" tree is one class
// derived from Atom_Writer, named after the atom type in capitals
// (MVHD_Writer, STSD_Writer, ...). Leaf atoms build their payload in their
// constructor; containers hold their children in fixed slots and serialise
// them in slot order. Sizes are computed on demand: ask the root for size(),
// allocate that many bytes and call write() once.
//
// Every number inside an atom is big-endian unless an atom says otherwise.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// Largest total size that still fits the 32-bit size field; at or above it an
// atom takes the 16-byte header with a 64-bit size.
inline constexpr uint64_t kAtomSize32Limit = 4294967295u;

class Atom_Writer {
public:
    // `type` holds exactly four characters, written as stored.
    explicit Atom_Writer(std::string_view type);
    Atom_Writer(const Atom_Writer&) = default;
    Atom_Writer& operator=(const Atom_Writer&) = default;
    Atom_Writer(Atom_Writer&&) = default;
    Atom_Writer& operator=(Atom_Writer&&) = default;
    virtual ~Atom_Writer() = default;

    // Total atom size in bytes, header included. Sets *large_header when the
    // 16-byte header is needed.
    virtual uint64_t size(bool* large_header = nullptr) const;
    // Writes the whole atom at `dst` and returns the bytes written (== size()).
    virtual uint64_t write(uint8_t* dst) const;

    // Bytes of the content after the header (payload, or children for
    // containers).
    virtual uint64_t content_size() const;

    const char* type() const { return type_; }
    const std::vector<uint8_t>& payload() const { return payload_; }

    void append_u8(uint8_t value);
    void append_u16_be(uint16_t value);
    void append_u32_be(uint32_t value);
    void append_u64_be(uint64_t value);
    void append_u16_le(uint16_t value);
    void append_u32_le(uint32_t value);
    void append_bytes(const void* data, size_t length);
    void append_zeros(size_t length);
    void append_fourcc(std::string_view fourcc);
    // Appends the atom `atom`, complete with its header.
    void append_atom(const Atom_Writer& atom);

protected:
    char type_[4];
    std::vector<uint8_t> payload_;
};

// Total size of an atom with `content_length` bytes after the header.
uint64_t atom_total_size(uint64_t content_length, bool* large_header = nullptr);

// Writes the 8-byte header (u32 size, type) or, when the total reaches
// kAtomSize32Limit, the 16-byte one (00 00 00 01, type, u64 size). Returns the
// header length, 8 or 16.
uint64_t write_atom_header(uint8_t* dst, const char* type, uint64_t content_length);

// Container atom: owned children in fixed slots. An empty slot (null) is an
// absent optional child, skipped by size() and write(). The payload is unused.
class Atom_Container_Writer : public Atom_Writer {
public:
    explicit Atom_Container_Writer(std::string_view type);

    uint64_t write(uint8_t* dst) const override;
    uint64_t content_size() const override;

    size_t slot_count() const { return children_.size(); }
    const Atom_Writer* child(size_t slot) const { return children_[slot].get(); }

protected:
    // Appends one slot; `child` may be null for an absent optional atom.
    void add_slot(std::unique_ptr<Atom_Writer> child);

    std::vector<std::unique_ptr<Atom_Writer>> children_;
};

// Big-endian and little-endian stores used by the writers.
void store_u16_be(uint8_t* dst, uint16_t value);
void store_u32_be(uint8_t* dst, uint32_t value);
void store_u64_be(uint8_t* dst, uint64_t value);
