#pragma once
// Differential checks of the texture encoder's vector kernels.
//
// Every non-null entry of the group tables (codec/simd/kernel_table.h) is
// run against a reference on identical random and edge inputs by the check
// registered for its table field:
//
//   void check_gather_alpha(const kcheck::Kernel& k)
//   {
//       const auto fn = k.as<DxtGatherAlphaFn>();
//       const DxtGatherAlphaFn ref = dxtenc_alpha_reader(k.index); // or a scalar model
//       kcheck::Rng rng(kcheck::seed_of(k));
//       for (const kcheck::BlockCase& c : kcheck::block_cases()) {
//           const kcheck::Block b(k.index, c.fill, c.rows, rng);   // guarded input planes
//           kcheck::Framed got(16), want(16);                       // guarded outputs
//           ... fn(got.data(), b.plane(0), ...); ref(want.data(), b.plane(0), ...);
//           kcheck::expect_same(got, want, c.describe());
//       }
//   }
//   KCHECK_FIELD(gather_alpha, check_gather_alpha);
//
// A check may live in any test file of codec_tests (a field may have several,
// all of which run). The test
// Isa/VectorKernelsOfIsa.MatchTheirReference walks the tables, a case per
// instruction set (each its own CTest entry): a kernel whose field
// has no check fails, a kernel the processor cannot run is skipped.
//
// Where a group rounds differently from the portable kernel (fused
// multiply-adds, reciprocals, another order of sums), the reference is a
// scalar model of that build: the portable template instantiated with a
// rounding policy (std::fma at the fused steps, the group's order of sums),
// chosen by k.isa.
//
// Memory: inputs end their allocation at an inaccessible page (TailGuarded),
// so a kernel reading one byte too far faults in every build, and
// AddressSanitizer sees the same; outputs sit between guard bytes (Framed),
// checked after each call.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/dxtenc.h"
#include "codec/dxtenc_format.h"
#include "codec/simd/kernel_table.h"

namespace kcheck {

// --- The kernel under test ----------------------------------------------------------

struct Kernel {
    DxtEncIsa isa;
    const char* field;
    int index; // format, scale or count - 2, as the field's array says
    DxtEncAnyKernel kernel;

    template <class Fn>
    Fn as() const
    {
        return reinterpret_cast<Fn>(kernel);
    }
    std::string name() const
    {
        return std::string(dxtenc_isa_name(isa)) + " " + field + "[" + std::to_string(index) + "]";
    }
};

using Check = void (*)(const Kernel&);

struct FieldCheck {
    const char* field;
    Check check;
};

inline std::vector<FieldCheck>& field_checks()
{
    static std::vector<FieldCheck> checks;
    return checks;
}

struct RegisterCheck {
    RegisterCheck(const char* field, Check check) { field_checks().push_back({field, check}); }
};

#define KCHECK_FIELD(field, check) \
    static const ::kcheck::RegisterCheck kcheck_register_##field{#field, check}

// Whether the running processor and system can run a group's kernels.
inline bool isa_available(DxtEncIsa isa)
{
    const SimdMask need = dxtenc_isa_condition(isa);
    return (dxtenc_cpu_features(need) & need) == need;
}

// The kernel sets that can run here, each with the mask that asks for it
// (a group's mask also installs the groups it builds on): the portable
// kernels first, last what the product asks for, every set the processor
// has.
struct KernelSet {
    std::string name;
    SimdMask mask;
};
inline std::vector<KernelSet> kernel_sets()
{
    std::vector<KernelSet> out = {{"portable", 0}};
    for (DxtEncIsa isa : {DxtEncIsa::Avx, DxtEncIsa::AvxFma, DxtEncIsa::Avx2, DxtEncIsa::Avx2Fma})
        if (isa_available(isa))
            out.push_back({dxtenc_isa_name(isa), dxtenc_isa_condition(isa)});
    out.push_back({"all", 0xF8});
    return out;
}

// --- Numbers ------------------------------------------------------------------------

// A small deterministic generator (xorshift32), seeded per kernel.
class Rng {
public:
    explicit Rng(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Uniform in [lo, hi].
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }
    // Uniform float in [0, 1].
    float unit() { return static_cast<float>(next() >> 8) * (1.0f / 16777215.0f); }

private:
    uint32_t state_;
};

// --- Memory -------------------------------------------------------------------------

// `size` bytes that end exactly where an inaccessible page begins.
class TailGuarded {
public:
    explicit TailGuarded(size_t size) : size_(size)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t data_pages = (size + page - 1) / page;
        map_bytes_ = (data_pages + 1) * page;
        void* m = mmap(nullptr, map_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            throw std::bad_alloc();
        map_ = static_cast<uint8_t*>(m);
        mprotect(map_ + data_pages * page, page, PROT_NONE);
        data_ = map_ + data_pages * page - size;
    }
    ~TailGuarded() { munmap(map_, map_bytes_); }
    TailGuarded(const TailGuarded&) = delete;
    TailGuarded& operator=(const TailGuarded&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // The bytes as a record or an array (aligned as the size allows: a size
    // that is a multiple of 32 starts on a 32-byte boundary).
    template <class T>
    T* as()
    {
        return reinterpret_cast<T*>(data_);
    }

private:
    uint8_t* map_ = nullptr;
    size_t map_bytes_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// `size` bytes, 32-byte aligned, between 32 guard bytes on each side.
class Framed {
public:
    static constexpr size_t kGuard = 32;
    static constexpr uint8_t kGuardByte = 0xA7;

    explicit Framed(size_t size, uint8_t fill = 0xC3) : size_(size), bytes_(size + 2 * kGuard + 32)
    {
        const auto base = reinterpret_cast<uintptr_t>(bytes_.data());
        offset_ = ((base + 31) & ~uintptr_t{31}) - base;
        std::memset(bytes_.data(), kGuardByte, bytes_.size());
        std::memset(data(), fill, size_);
    }
    uint8_t* data() { return bytes_.data() + offset_ + kGuard; }
    const uint8_t* data() const { return bytes_.data() + offset_ + kGuard; }
    template <class T>
    T* as()
    {
        return reinterpret_cast<T*>(data());
    }
    size_t size() const { return size_; }
    std::vector<uint8_t> payload() const { return {data(), data() + size_}; }

    // True when nothing was written outside the payload.
    bool guards_intact() const
    {
        for (size_t i = offset_; i < offset_ + kGuard; ++i)
            if (bytes_[i] != kGuardByte)
                return false;
        for (size_t i = offset_ + kGuard + size_; i < offset_ + 2 * kGuard + size_; ++i)
            if (bytes_[i] != kGuardByte)
                return false;
        return true;
    }

private:
    size_t size_;
    std::vector<uint8_t> bytes_;
    size_t offset_ = 0;
};

// Expects two outputs to hold the same bytes and their guards to be intact.
inline void expect_same(const Framed& got, const Framed& want, const std::string& what)
{
    EXPECT_TRUE(got.guards_intact()) << what << ": kernel wrote outside its output";
    EXPECT_TRUE(want.guards_intact()) << what << ": reference wrote outside its output";
    const std::vector<uint8_t> a = got.payload(), b = want.payload();
    if (a == b)
        return;
    std::string diff;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            diff += " [" + std::to_string(i) + "] " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
            if (diff.size() > 200)
                break;
        }
    ADD_FAILURE() << what << ": outputs differ (kernel vs reference):" << diff;
}

// --- 4x4 blocks of the encoder's input formats ------------------------------------

// How the bytes of a block are chosen.
enum class Fill {
    Random,   // every byte random (16-bit samples within the format's range)
    Zero,     // all samples 0
    Full,     // all samples at full scale
    Extremes, // samples 0 or full scale, at random
    Uniform,  // one random pixel repeated
    FewColours, // every pixel one of four random pixels
    OverRange,  // as Random, but 16-bit samples anywhere in 0..65535 (format 5
                // goes past its full scale of 32768)
};
inline const char* fill_name(Fill f)
{
    switch (f) {
    case Fill::Random: return "random";
    case Fill::Zero: return "zero";
    case Fill::Full: return "full";
    case Fill::Extremes: return "extremes";
    case Fill::Uniform: return "uniform";
    case Fill::FewColours: return "few colours";
    case Fill::OverRange: return "over range";
    }
    return "?";
}

// Row layouts a block is read with.
enum class Rows {
    Tight,    // stride = 4 pixels
    Padded,   // stride = 4 pixels + some bytes (a whole number of samples)
    Reversed, // negative stride: row 0 is the last row in memory
};
inline const char* rows_name(Rows r)
{
    switch (r) {
    case Rows::Tight: return "tight";
    case Rows::Padded: return "padded";
    case Rows::Reversed: return "reversed";
    }
    return "?";
}

// The planes of one 4x4 block of a format. Each plane is an allocation of its
// own whose last byte is the last byte of the block's last row in memory.
class Block {
public:
    Block(DxtEncPixelFormat format, Fill fill, Rows rows, Rng& rng) : format_(format)
    {
        const int bytes = pixel_bytes(format);
        const int row_bytes = 4 * bytes;
        const int sample = dxtfmt::is_deep(format) ? 2 : format == 7 ? 4 : 1;
        const int64_t stride = rows == Rows::Tight ? row_bytes : row_bytes + sample * rng.range(1, 8);
        uint8_t pixel[4][16];
        for (auto& plane_pixel : pixel)
            random_pixel(plane_pixel, bytes, fill, rng);
        // FewColours: pixel k is palette entry pick[k] in every plane.
        uint8_t palette[4][4][16];
        int pick[16] = {};
        if (fill == Fill::FewColours) {
            for (auto& plane_palette : palette)
                for (auto& entry : plane_palette)
                    random_pixel(entry, bytes, Fill::Random, rng);
            for (int& p : pick)
                p = rng.range(0, 3);
        }
        for (int j = 0; j < 4; ++j) {
            strides_[j] = 0;
            planes_[j] = nullptr;
            if (j >= dxtfmt::plane_count(format))
                continue;
            const size_t size = static_cast<size_t>(3 * stride + row_bytes);
            memory_[j] = std::make_unique<TailGuarded>(size);
            uint8_t* m = memory_[j]->data();
            for (size_t i = 0; i < size; ++i)
                m[i] = rng.byte(); // bytes between rows: never read
            uint8_t* row0 = rows == Rows::Reversed ? m + 3 * stride : m;
            const int64_t step = rows == Rows::Reversed ? -stride : stride;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    uint8_t* px = row0 + y * step + x * bytes;
                    if (fill == Fill::Uniform)
                        std::memcpy(px, pixel[j], bytes);
                    else if (fill == Fill::FewColours)
                        std::memcpy(px, palette[j][pick[4 * y + x]], bytes);
                    else
                        random_pixel(px, bytes, fill, rng);
                }
            planes_[j] = row0;
            strides_[j] = step;
        }
    }

    DxtEncPixelFormat format() const { return format_; }
    const uint8_t* plane(int j) const { return planes_[j]; }
    int64_t stride(int j) const { return strides_[j]; }
    const uint8_t* const* planes() const { return planes_; }
    const int64_t* strides() const { return strides_; }

    static int pixel_bytes(DxtEncPixelFormat f) { return dxtfmt::pixel_bytes(f); }

private:
    // One pixel's bytes (one plane's sample for planar formats).
    void random_pixel(uint8_t* px, int bytes, Fill fill, Rng& rng) const
    {
        if (format_ == 7) {
            for (int c = 0; c < bytes / 4; ++c) {
                float v = fill == Fill::Zero ? 0.0f : fill == Fill::Full ? 1.0f
                          : fill == Fill::Extremes ? static_cast<float>(rng.range(0, 1))
                                                   : rng.unit() * 1.25f - 0.125f;
                std::memcpy(px + 4 * c, &v, 4);
            }
            return;
        }
        if (!dxtfmt::is_deep(format_)) {
            for (int i = 0; i < bytes; ++i)
                px[i] = fill == Fill::Zero ? 0 : fill == Fill::Full ? 255
                        : fill == Fill::Extremes ? (rng.range(0, 1) ? 255 : 0)
                                                 : rng.byte();
            return;
        }
        // 16-bit samples: format 5's full scale is 32768, the others 65535.
        // Formats 12 and 13 keep garbage in their unused high bits.
        const int full = format_ == 5 && fill != Fill::OverRange ? 32768 : 65535;
        for (int i = 0; i < bytes / 2; ++i) {
            int v = fill == Fill::Zero ? 0 : fill == Fill::Full ? full
                    : fill == Fill::Extremes ? (rng.range(0, 1) ? full : 0)
                                             : rng.range(0, full);
            if (fill == Fill::Zero && (format_ == 12 || format_ == 13))
                v = rng.range(0, 65535) & (format_ == 12 ? 0xFC00 : 0xF000);
            px[2 * i] = static_cast<uint8_t>(v);
            px[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    }

    DxtEncPixelFormat format_;
    std::unique_ptr<TailGuarded> memory_[4];
    const uint8_t* planes_[4] = {};
    int64_t strides_[4] = {};
};

// The block inputs every block kernel is run on: each fill with each row
// layout, the random fill several times.
struct BlockCase {
    Fill fill;
    Rows rows;
    std::string describe() const { return std::string(fill_name(fill)) + "/" + rows_name(rows); }
};
inline std::vector<BlockCase> block_cases(int random_repeats = 64)
{
    std::vector<BlockCase> cases;
    for (Rows r : {Rows::Tight, Rows::Padded, Rows::Reversed}) {
        for (Fill f : {Fill::Zero, Fill::Full, Fill::Extremes, Fill::Uniform})
            cases.push_back({f, r});
        for (int i = 0; i < random_repeats; ++i)
            cases.push_back({Fill::Random, r});
    }
    return cases;
}

// Further cases for readers that must also agree on blocks of few colours
// and on samples past a format's full scale.
inline std::vector<BlockCase> extra_block_cases(int repeats = 16)
{
    std::vector<BlockCase> cases;
    for (Rows r : {Rows::Tight, Rows::Padded, Rows::Reversed})
        for (int i = 0; i < repeats; ++i) {
            cases.push_back({Fill::FewColours, r});
            cases.push_back({Fill::OverRange, r});
        }
    return cases;
}

// Every case a block reader is checked on.
inline std::vector<BlockCase> reader_cases()
{
    std::vector<BlockCase> cases = block_cases();
    for (const BlockCase& c : extra_block_cases())
        cases.push_back(c);
    return cases;
}

// Seed of a kernel's random inputs: the same for every group, so a failure
// reproduces across builds.
inline uint32_t seed_of(const Kernel& k)
{
    uint32_t h = 2166136261u;
    for (const char* p = k.field; *p; ++p)
        h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    return h ^ static_cast<uint32_t>(k.index * 7919);
}

// --- The walk over the tables -------------------------------------------------------

// Runs the check of every kernel in `groups` (in the group of `only` when
// given) that this processor can run. Returns the number of kernels
// checked; kernels without a check fail.
inline int check_tables(const DxtEncVectorGroups& groups, std::vector<std::string>* skipped = nullptr,
                        std::optional<DxtEncIsa> only = std::nullopt)
{
    int checked = 0;
    for (int g = 0; g < kDxtEncIsaCount; ++g) {
        const auto isa = static_cast<DxtEncIsa>(g);
        if (only && *only != isa)
            continue;
        const bool runnable = isa_available(isa);
        dxtenc_table_for_each(*groups.table[g], [&](const DxtEncTableEntry& e) {
            if (!e.kernel)
                return;
            const Kernel k{isa, e.field, e.index, e.kernel};
            std::vector<Check> found;
            for (const FieldCheck& c : field_checks())
                if (std::string(c.field) == e.field)
                    found.push_back(c.check);
            if (found.empty()) {
                ADD_FAILURE() << k.name() << ": no check registered for this field";
                return;
            }
            if (!runnable) {
                if (skipped)
                    skipped->push_back(k.name());
                return;
            }
            // The first few failures of a kernel tell what is wrong; the
            // rest are counted.
            testing::TestPartResultArray results;
            {
                testing::ScopedFakeTestPartResultReporter reporter(
                    testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
                for (Check check : found)
                    check(k);
            }
            constexpr int kShown = 5;
            for (int i = 0; i < results.size() && i < kShown; ++i) {
                const testing::TestPartResult& r = results.GetTestPartResult(i);
                ADD_FAILURE_AT(r.file_name() ? r.file_name() : "?", r.line_number()) << k.name() << ": " << r.message();
            }
            if (results.size() > kShown)
                ADD_FAILURE() << k.name() << ": " << results.size() - kShown << " further failures";
            ++checked;
        });
    }
    return checked;
}

} // namespace kcheck
