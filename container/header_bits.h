// The bits of a codec's header, read by the container layer's own readers
// of them (reorder depths, slice positions).
#pragma once

#include <cstddef>
#include <cstdint>

// Bits of a header, most significant first; reading past the end gives
// zeros and marks the reader spent.
class Bits {
public:
    Bits(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t read(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t bit = 0;
            if (at_ < size_ * 8)
                bit = (data_[at_ >> 3] >> (7 - (at_ & 7))) & 1u;
            else
                spent_ = true;
            ++at_;
            v = v << 1 | bit;
        }
        return v;
    }
    void skip(size_t n) { at_ += n; spent_ = spent_ || at_ > size_ * 8; }
    // An unsigned Exp-Golomb code.
    uint32_t ue()
    {
        int zeros = 0;
        while (read(1) == 0) {
            if (++zeros > 31 || spent_) {
                spent_ = true;
                return 0;
            }
        }
        return zeros == 0 ? 0 : (uint32_t(1) << zeros) - 1 + read(zeros);
    }
    void se() { ue(); }
    bool spent() const { return spent_ || at_ > size_ * 8; }
    // Whether every bit has been read.
    bool at_end() const { return at_ >= size_ * 8; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool spent_ = false;
};
