#pragma once
// Bounds-checked reading and writing of bytes in memory.
//
// ByteCursor walks a buffer of known size. Every read checks the bytes left:
// a read that does not fit returns 0, moves nothing and sets the overrun
// flag, which stays set. A parser can read a whole record and test the flag
// once, or ask has(n) first where a short record has a message of its own.
// ByteWriter is the twin for writing into a buffer of known capacity: a
// write that does not fit writes nothing and sets its overrun flag.

#include <cstdint>
#include <cstring>

class ByteCursor {
public:
    ByteCursor() = default;
    ByteCursor(const void* data, uint64_t size) : begin_(static_cast<const uint8_t*>(data)), size_(size) {}

    uint64_t size() const { return size_; }
    uint64_t position() const { return pos_; }
    uint64_t left() const { return size_ - pos_; }
    bool overrun() const { return overrun_; }
    // The byte at the current position (one past the last at the end).
    const uint8_t* current() const { return begin_ + pos_; }

    // True when `n` bytes are left; otherwise sets the overrun flag.
    bool has(uint64_t n)
    {
        if (n <= left())
            return true;
        overrun_ = true;
        return false;
    }

    // Moves to `position` bytes from the start; a position past the end sets
    // the overrun flag and moves nothing.
    bool seek(uint64_t position)
    {
        if (position > size_) {
            overrun_ = true;
            return false;
        }
        pos_ = position;
        return true;
    }

    bool skip(uint64_t n)
    {
        if (!has(n))
            return false;
        pos_ += n;
        return true;
    }

    // The next `n` bytes, moving past them; null when they do not fit.
    const uint8_t* take(uint64_t n)
    {
        if (!has(n))
            return nullptr;
        const uint8_t* p = begin_ + pos_;
        pos_ += n;
        return p;
    }

    // A cursor over the next `n` bytes, moving past them. When they do not
    // fit, both this cursor and the returned empty one are overrun.
    ByteCursor sub(uint64_t n)
    {
        if (!has(n))
            return overrun_cursor();
        const ByteCursor inner(begin_ + pos_, n);
        pos_ += n;
        return inner;
    }

    // A cursor over bytes [offset, offset + length) of this one, whatever
    // its position; empty and overrun when they are not all inside.
    ByteCursor window(uint64_t offset, uint64_t length) const
    {
        if (offset > size_ || length > size_ - offset)
            return overrun_cursor();
        return ByteCursor(begin_ + offset, length);
    }

    uint8_t u8() { return uint8_t(read<1, false>()); }
    uint16_t le16() { return uint16_t(read<2, false>()); }
    uint32_t le24() { return uint32_t(read<3, false>()); }
    uint32_t le32() { return uint32_t(read<4, false>()); }
    uint64_t le64() { return read<8, false>(); }
    uint16_t be16() { return uint16_t(read<2, true>()); }
    uint32_t be32() { return uint32_t(read<4, true>()); }
    uint64_t be64() { return read<8, true>(); }

private:
    static ByteCursor overrun_cursor()
    {
        ByteCursor c;
        c.overrun_ = true;
        return c;
    }

    template <int N, bool BigEndian>
    uint64_t read()
    {
        if (!has(N))
            return 0;
        const uint8_t* p = begin_ + pos_;
        pos_ += N;
        uint64_t v = 0;
        for (int i = 0; i < N; ++i)
            v |= uint64_t(p[i]) << (8 * (BigEndian ? N - 1 - i : i));
        return v;
    }

    const uint8_t* begin_ = nullptr;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
    bool overrun_ = false;
};

class ByteWriter {
public:
    ByteWriter(void* data, uint64_t capacity) : begin_(static_cast<uint8_t*>(data)), capacity_(capacity) {}

    uint64_t capacity() const { return capacity_; }
    uint64_t position() const { return pos_; }
    uint64_t left() const { return capacity_ - pos_; }
    bool overrun() const { return overrun_; }
    uint8_t* current() const { return begin_ + pos_; }

    // True when `n` bytes of room are left; otherwise sets the overrun flag.
    bool has(uint64_t n)
    {
        if (n <= left())
            return true;
        overrun_ = true;
        return false;
    }

    bool skip(uint64_t n)
    {
        if (!has(n))
            return false;
        pos_ += n;
        return true;
    }

    void bytes(const void* data, uint64_t n)
    {
        if (!has(n))
            return;
        if (n)
            std::memcpy(begin_ + pos_, data, size_t(n));
        pos_ += n;
    }

    void u8(uint8_t v) { write<1, false>(v); }
    void le16(uint16_t v) { write<2, false>(v); }
    void le24(uint32_t v) { write<3, false>(v); }
    void le32(uint32_t v) { write<4, false>(v); }
    void le64(uint64_t v) { write<8, false>(v); }
    void be16(uint16_t v) { write<2, true>(v); }
    void be32(uint32_t v) { write<4, true>(v); }
    void be64(uint64_t v) { write<8, true>(v); }

private:
    template <int N, bool BigEndian>
    void write(uint64_t v)
    {
        if (!has(N))
            return;
        uint8_t* p = begin_ + pos_;
        pos_ += N;
        for (int i = 0; i < N; ++i)
            p[i] = uint8_t(v >> (8 * (BigEndian ? N - 1 - i : i)));
    }

    uint8_t* begin_;
    uint64_t capacity_;
    uint64_t pos_ = 0;
    bool overrun_ = false;
};
