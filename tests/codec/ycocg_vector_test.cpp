// Scaled YCoCg-DXT5 vector kernels: the block loaders against the portable
// loader, the emitters against scalar models of their builds (AVX: every
// step rounded on its own; AVX2+FMA: the fused steps), the chroma search
// steps against the portable steps, the known blocks, and whole frames
// against the portable encoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/dxtdec.h"
#include "codec/dxtenc.h"
#include "codec/simd/kernel_table.h"
#include "codec/ycocg.h"
#include "codec/ycocg_steps.h"
#include "tests/codec/kernel_check.h"
#include "tests/test_support.h"

namespace {

// --- Records ----------------------------------------------------------------------------

uint32_t bits_of(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Compares the fields a loader writes, bit for bit.
void expect_same_record(const YcocgBlock& got, const YcocgBlock& want, const std::string& what)
{
    auto same = [&](float a, float b, const char* name, int i) {
        EXPECT_EQ(bits_of(a), bits_of(b)) << what << ": " << name << "[" << i << "] " << a << " vs " << b;
    };
    for (int i = 0; i < 16; ++i) {
        same(got.y[i], want.y[i], "y", i);
        same(got.chroma.co[i], want.chroma.co[i], "co", i);
        same(got.chroma.cg[i], want.chroma.cg[i], "cg", i);
    }
    same(got.y_low, want.y_low, "y_min", 0);
    same(got.y_high, want.y_high, "y_max", 0);
    same(got.chroma.cocg_low[0], want.chroma.cocg_low[0], "co_min", 0);
    same(got.chroma.cocg_low[1], want.chroma.cocg_low[1], "cg_min", 0);
    same(got.chroma.cocg_high[0], want.chroma.cocg_high[0], "co_max", 0);
    same(got.chroma.cocg_high[1], want.chroma.cocg_high[1], "cg_max", 0);
}

bool deep_format(DxtEncPixelFormat f)
{
    return f == 4 || f == 5 || f == 6 || f == 14 || f == 15;
}

// A loader of either slot, called with a block's planes.
struct Loader {
    YcocgLoadPackedFn packed = nullptr;
    YcocgLoadPlanarFn planar = nullptr;
    void operator()(YcocgBlock* r, const uint8_t* const* p, const int64_t* s, uint64_t* black) const
    {
        if (packed)
            packed(r, p[0], s[0], black);
        else
            planar(r, p[0], p[1], p[2], s[0], s[1], s[2], black);
    }
};

Loader portable_loader(DxtEncPixelFormat f)
{
    return {ycocg_packed_reader(f), ycocg_planar_reader(f)};
}

// --- Blocks of chosen samples -------------------------------------------------------

// Raw samples (bytes, or 16-bit words) of 16 pixels in R, G, B, A order,
// stored in a format with the row layout given, each plane ending at a guard
// page.
class SampleBlock {
public:
    SampleBlock(DxtEncPixelFormat f, const uint32_t (&px)[16][4], kcheck::Rows rows)
    {
        const int bytes = dxtfmt::pixel_bytes(f);
        const int64_t stride = 4 * bytes + (rows == kcheck::Rows::Padded ? 2 * bytes : 0);
        const int planes = dxtfmt::plane_count(f);
        for (int j = 0; j < planes; ++j) {
            mem_[j] = std::make_unique<kcheck::TailGuarded>(static_cast<size_t>(3 * stride + 4 * bytes));
            std::memset(mem_[j]->data(), 0x5A, mem_[j]->size());
            uint8_t* row0 = rows == kcheck::Rows::Reversed ? mem_[j]->data() + 3 * stride : mem_[j]->data();
            const int64_t step = rows == kcheck::Rows::Reversed ? -stride : stride;
            for (int i = 0; i < 16; ++i)
                put(f, j, row0 + (i / 4) * step + (i % 4) * bytes, px[i]);
            planes_[j] = row0;
            strides_[j] = step;
        }
    }
    const uint8_t* const* planes() const { return planes_; }
    const int64_t* strides() const { return strides_; }

private:
    static void put(DxtEncPixelFormat f, int plane, uint8_t* p, const uint32_t* rgba)
    {
        auto w16 = [](uint8_t* q, uint32_t v) {
            q[0] = static_cast<uint8_t>(v);
            q[1] = static_cast<uint8_t>(v >> 8);
        };
        const uint32_t r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
        switch (f) {
        case 0: p[0] = a, p[1] = r, p[2] = g, p[3] = b; break;
        case 1: case 2: p[0] = b, p[1] = g, p[2] = r, p[3] = a; break;
        case 3: p[0] = r, p[1] = g, p[2] = b, p[3] = a; break;
        case 4: case 5: w16(p, a), w16(p + 2, r), w16(p + 4, g), w16(p + 6, b); break;
        case 6: w16(p, r), w16(p + 2, g), w16(p + 4, b), w16(p + 6, a); break;
        case 8: p[0] = r, p[1] = g, p[2] = b; break;
        case 9: p[0] = b, p[1] = g, p[2] = r; break;
        case 10: case 11: p[0] = static_cast<uint8_t>(rgba[plane]); break;
        default: w16(p, rgba[plane]); break;
        }
    }
    std::unique_ptr<kcheck::TailGuarded> mem_[4];
    const uint8_t* planes_[4] = {};
    int64_t strides_[4] = {};
};

// --- Loaders against the portable loader -------------------------------------------

void check_loader(const kcheck::Kernel& k, Loader vec)
{
    const DxtEncPixelFormat f = k.index;
    const Loader ref = portable_loader(f);
    ASSERT_TRUE(ref.packed || ref.planar);
    kcheck::Rng rng(kcheck::seed_of(k));
    for (const kcheck::BlockCase& c : kcheck::block_cases()) {
        const kcheck::Block b(f, c.fill, c.rows, rng);
        kcheck::Framed got(sizeof(YcocgBlock)), want(sizeof(YcocgBlock));
        kcheck::Framed black_got(8), black_want(8);
        vec(got.as<YcocgBlock>(), b.planes(), b.strides(), black_got.as<uint64_t>());
        ref(want.as<YcocgBlock>(), b.planes(), b.strides(), black_want.as<uint64_t>());
        kcheck::expect_same(black_got, black_want, c.describe() + " all_black");
        EXPECT_TRUE(got.guards_intact()) << c.describe();
        if (*black_want.as<uint64_t>() == 0)
            expect_same_record(*got.as<YcocgBlock>(), *want.as<YcocgBlock>(), c.describe());
    }
}

void check_load_packed(const kcheck::Kernel& k)
{
    check_loader(k, Loader{k.as<YcocgLoadPackedFn>(), nullptr});
}
void check_load_planar(const kcheck::Kernel& k)
{
    check_loader(k, Loader{nullptr, k.as<YcocgLoadPlanarFn>()});
}
KCHECK_FIELD(ycocg_load_packed, check_load_packed);
KCHECK_FIELD(ycocg_load_planar, check_load_planar);

// Every loader that can run here for a format: portable first.
std::vector<std::pair<std::string, Loader>> loaders_of(DxtEncPixelFormat f)
{
    std::vector<std::pair<std::string, Loader>> out = {{"portable", portable_loader(f)}};
    for (DxtEncIsa isa : {DxtEncIsa::Avx, DxtEncIsa::Avx2}) {
        const DxtEncKernelTable* t = kDxtEncVectorGroups.of(isa);
        if (!kcheck::isa_available(isa))
            continue;
        const Loader l{f <= 9 ? t->ycocg_load_packed[f] : nullptr, f >= 10 ? t->ycocg_load_planar[f] : nullptr};
        if (l.packed || l.planar)
            out.emplace_back(dxtenc_isa_name(isa), l);
    }
    return out;
}

constexpr DxtEncPixelFormat kVectorFormats[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15};

// Full scale of a format's samples as the tables below give them (255 for
// 8-bit levels); `level` scales an 8-bit level up to the format.
uint32_t sample_of(DxtEncPixelFormat f, uint32_t level)
{
    if (f == 5)
        return level * 32768 / 255;
    if (f == 12)
        return level << 2;
    if (f == 13)
        return level << 4;
    if (deep_format(f))
        return level * 257;
    return level;
}

TEST(YcocgVectorLoaders, KnownBlocksInEveryFormat)
{
    struct Case {
        const char* name;
        uint32_t rgb[3];
        float y, co, cg; // expected on the 8-bit scale before the division by 255
    };
    const Case cases[] = {
        {"white", {255, 255, 255}, 255.0f, 128.0f, 128.0f},
        {"red", {255, 0, 0}, 63.75f, 255.5f, 64.25f},
        {"green", {0, 255, 0}, 127.5f, 128.0f, 255.5f},
        {"blue", {0, 0, 255}, 63.75f, 0.5f, 64.25f},
        {"grey", {77, 77, 77}, 77.0f, 128.0f, 128.0f},
    };
    for (DxtEncPixelFormat f : kVectorFormats) {
        for (const Case& c : cases) {
            uint32_t px[16][4];
            for (auto& p : px)
                for (int k = 0; k < 4; ++k)
                    p[k] = k < 3 ? sample_of(f, c.rgb[k]) : 0;
            const SampleBlock b(f, px, kcheck::Rows::Padded);
            for (const auto& [name, load] : loaders_of(f)) {
                const std::string what = std::string(c.name) + " format " + std::to_string(f) + " " + name;
                YcocgBlock r;
                uint64_t black = 7;
                load(&r, b.planes(), b.strides(), &black);
                ASSERT_EQ(black, 0u) << what;
                // 16-bit levels v * 257 / 257 and v * 32768 / 255 * 255 / 32768
                // land within a rounding of the level.
                // Format 5 stores the level rounded down to 1/128 of a level.
                const float tol = f == 5 ? 4e-5f : deep_format(f) ? 2e-7f : 0.0f;
                EXPECT_NEAR(r.y[5], c.y / 255.0f, tol) << what;
                EXPECT_NEAR(r.chroma.co[9], c.co / 255.0f, tol) << what;
                EXPECT_NEAR(r.chroma.cg[15], c.cg / 255.0f, tol) << what;
                EXPECT_EQ(r.y_low, r.y_high) << what;
                EXPECT_EQ(r.chroma.cocg_low[0], r.chroma.cocg_high[0]) << what;
            }
        }
    }
}

TEST(YcocgVectorLoaders, BlackTestIgnoresAlphaAndSeesOneBlueLevel)
{
    for (DxtEncPixelFormat f : kVectorFormats) {
        uint32_t px[16][4] = {};
        for (int i = 0; i < 16; ++i)
            px[i][3] = sample_of(f, static_cast<uint32_t>(16 * i + 3)); // alpha only
        const SampleBlock black(f, px, kcheck::Rows::Tight);
        px[11][2] = f == 12 ? 4 : f == 13 ? 16 : 1; // one blue level
        const SampleBlock blue(f, px, kcheck::Rows::Tight);
        for (const auto& [name, load] : loaders_of(f)) {
            YcocgBlock r;
            uint64_t flag = 7;
            load(&r, black.planes(), black.strides(), &flag);
            EXPECT_EQ(flag, 1u) << name << " format " << f;
            load(&r, blue.planes(), blue.strides(), &flag);
            EXPECT_EQ(flag, 0u) << name << " format " << f;
        }
    }
}

TEST(YcocgVectorLoaders, SamplesAtTheEdgesOfTheirRange)
{
    struct Case {
        DxtEncPixelFormat format;
        uint32_t sample;
        float level; // on the 8-bit scale
    };
    const Case cases[] = {
        {4, 65535, 255.0f}, {6, 65535, 255.0f}, {14, 65535, 255.0f}, {5, 32768, 255.0f},
        {12, 0xFFFF, 255.0f}, {13, 0x0FF0, 255.0f}, {12, 0x0003, 0.0f}, {13, 0xF00F, 0.0f},
        {5, 65535, 255.0f}, // beyond full scale: clamped
    };
    for (const Case& c : cases) {
        uint32_t px[16][4];
        for (auto& p : px)
            p[0] = p[1] = p[2] = p[3] = c.sample;
        px[0][0] = px[0][1] = px[0][2] = 0; // keeps the block from being all one value
        const SampleBlock b(c.format, px, kcheck::Rows::Padded);
        for (const auto& [name, load] : loaders_of(c.format)) {
            YcocgBlock r;
            uint64_t black = 7;
            load(&r, b.planes(), b.strides(), &black);
            // Bits beyond a 10- or 12-bit depth alone leave the block black.
            ASSERT_EQ(black, c.level == 0.0f ? 1u : 0u) << name << " format " << c.format;
            if (black)
                continue;
            EXPECT_NEAR(r.y[1], c.level / 255.0f, 2e-7f) << name << " format " << c.format;
            EXPECT_FLOAT_EQ(r.chroma.co[1], 128.0f / 255.0f) << name << " format " << c.format;
        }
    }
}

// Format 5 samples above its full scale of 32768 saturate, as the DXT colour
// and alpha readers have them: every loader gives the record of the block
// with those samples at 32768.
TEST(YcocgVectorLoaders, HalfScaleSamplesAboveFullScaleSaturate)
{
    struct Case {
        const char* name;
        uint32_t over; // replaces 32768 in the block below
    };
    const Case cases[] = {{"32769", 32769}, {"40000", 40000}, {"65535", 65535}};
    // Red in pixels 0..7 and green in 8..15 at full scale, blue at full
    // scale in every third pixel, and an ordinary level in between.
    auto block = [](uint32_t full) {
        uint32_t px[16][4];
        for (int i = 0; i < 16; ++i) {
            px[i][0] = i < 8 ? full : 1000;
            px[i][1] = i < 8 ? 0 : full;
            px[i][2] = i % 3 == 0 ? full : 20000;
            px[i][3] = 32768;
        }
        return SampleBlock(5, px, kcheck::Rows::Padded);
    };
    const SampleBlock want_block = block(32768);
    for (const Case& c : cases) {
        const SampleBlock got_block = block(c.over);
        for (const auto& [name, load] : loaders_of(5)) {
            YcocgBlock got, want;
            uint64_t black_got = 7, black_want = 7;
            load(&got, got_block.planes(), got_block.strides(), &black_got);
            load(&want, want_block.planes(), want_block.strides(), &black_want);
            ASSERT_EQ(black_got, 0u) << c.name << " " << name;
            ASSERT_EQ(black_want, 0u) << c.name << " " << name;
            expect_same_record(got, want, std::string(c.name) + " " + name);
        }
    }
}

TEST(YcocgVectorLoaders, BottomUpRowsComeTopRowFirst)
{
    uint32_t px[16][4];
    for (int i = 0; i < 16; ++i) {
        px[i][0] = static_cast<uint32_t>(10 * i);
        px[i][1] = static_cast<uint32_t>(255 - 7 * i);
        px[i][2] = static_cast<uint32_t>(3 * i);
        px[i][3] = 255;
    }
    const SampleBlock down(1, px, kcheck::Rows::Tight);
    const SampleBlock up(2, px, kcheck::Rows::Reversed);
    YcocgBlock want;
    uint64_t black = 0;
    portable_loader(1)(&want, down.planes(), down.strides(), &black);
    const auto loaders = loaders_of(2);
    for (const auto& [name, load] : loaders) {
        YcocgBlock got;
        load(&got, up.planes(), up.strides(), &black);
        expect_same_record(got, want, name);
    }
    if (loaders.size() == 1)
        GTEST_SKIP() << "only the portable reader runs on this processor: no vector loader was checked";
}

// AVX and AVX2 loaders give the same record bit for bit, 16-bit input
// included.
TEST(YcocgVectorLoaders, AvxAndAvx2Agree)
{
    if (!kcheck::isa_available(DxtEncIsa::Avx2))
        GTEST_SKIP() << "no AVX2";
    const DxtEncKernelTable& a = *kDxtEncVectorGroups.of(DxtEncIsa::Avx);
    const DxtEncKernelTable& b = *kDxtEncVectorGroups.of(DxtEncIsa::Avx2);
    kcheck::Rng rng(77);
    for (DxtEncPixelFormat f : kVectorFormats) {
        const Loader la{f <= 9 ? a.ycocg_load_packed[f] : nullptr, f >= 10 ? a.ycocg_load_planar[f] : nullptr};
        const Loader lb{f <= 9 ? b.ycocg_load_packed[f] : nullptr, f >= 10 ? b.ycocg_load_planar[f] : nullptr};
        ASSERT_TRUE((la.packed || la.planar) && (lb.packed || lb.planar)) << f;
        for (const kcheck::BlockCase& c : kcheck::block_cases(16)) {
            const kcheck::Block blk(f, c.fill, c.rows, rng);
            YcocgBlock ra, rb;
            uint64_t fa = 0, fb = 0;
            la(&ra, blk.planes(), blk.strides(), &fa);
            lb(&rb, blk.planes(), blk.strides(), &fb);
            ASSERT_EQ(fa, fb) << f;
            if (!fa)
                expect_same_record(ra, rb, "format " + std::to_string(f) + " " + c.describe());
        }
    }
}

// --- The reference of every build ------------------------------------------------------

// Every vector build rounds as the portable steps do (codec/ycocg_steps.h),
// so the step templates with the portable rounding are the reference of all
// their kernels, bit for bit.
using Portable = ycocg_steps::YcocgPortableRounding;

constexpr float kCentre = ycocg_steps::kCentre;

template <class R>
uint64_t model_emit_y_q1(const YcocgBlock& b)
{
    float lo, hi;
    return ycocg_steps::emit_y<R>(b, &lo, &hi);
}

template <class R>
uint64_t model_emit_cocg(YcocgChroma c)
{
    return ycocg_steps::emit_cocg<R>(&c);
}

template <class R>
uint64_t model_emit_cocg_flat(YcocgChroma c)
{
    return ycocg_steps::emit_cocg_flat<R>(&c);
}

// --- Inputs of the emitters and search steps ----------------------------------------

// Records of 8-bit blocks through the portable loader: random pixels, a few
// levels (exact ties of thresholds and palette midpoints), two colours, one
// colour, and near-grey blocks (chroma scales 2 and 4).
std::vector<YcocgBlock> emitter_records(kcheck::Rng& rng, int count = 400)
{
    std::vector<YcocgBlock> out;
    const Loader load = portable_loader(3);
    for (int n = 0; n < count; ++n) {
        uint32_t px[16][4];
        const int kind = n % 5;
        uint32_t base[3] = {rng.byte(), rng.byte(), rng.byte()};
        uint32_t other[3] = {rng.byte(), rng.byte(), rng.byte()};
        const int spread = kind == 4 ? rng.range(1, 40) : 255;
        for (int i = 0; i < 16; ++i) {
            for (int c = 0; c < 3; ++c) {
                uint32_t v;
                switch (kind) {
                case 0: v = rng.byte(); break;
                case 1: v = base[c] + 8 * static_cast<uint32_t>(rng.range(0, 3)); break;
                case 2: v = (i & 1) ? base[c] : other[c]; break;
                case 3: v = base[c]; break;
                default: v = 128 + static_cast<uint32_t>(rng.range(0, spread)) - static_cast<uint32_t>(spread / 2); break;
                }
                px[i][c] = v > 255 ? 255 : v;
            }
            px[i][3] = 255;
        }
        const SampleBlock b(3, px, kcheck::Rows::Tight);
        YcocgBlock r;
        uint64_t black = 0;
        load(&r, b.planes(), b.strides(), &black);
        if (!black)
            out.push_back(r);
    }
    return out;
}

bool flat_chroma(const YcocgChroma& c)
{
    return c.cocg_low[0] == c.cocg_high[0] && c.cocg_low[1] == c.cocg_high[1];
}

// Runs an emitter on a guarded copy of the record and a framed output;
// checks that the record is left as it was.
template <class Fn, class Rec>
uint64_t run_emitter(Fn fn, const Rec& rec, const std::string& what)
{
    kcheck::Framed in(sizeof(Rec)), out(8);
    std::memcpy(in.data(), &rec, sizeof(Rec));
    fn(out.data(), in.as<Rec>());
    EXPECT_TRUE(out.guards_intact()) << what;
    EXPECT_EQ(std::memcmp(in.data(), &rec, sizeof(Rec)), 0) << what << ": record changed";
    uint64_t w;
    std::memcpy(&w, out.data(), 8);
    return w;
}

// Ties of the rounding: pixels put midway between two levels of the inset
// or the plain range (Y), where a build rounding the step otherwise takes the
// other level, or midway between palette entries R computes (Co, Cg), so
// that a build rounding those steps otherwise decides differently.
YcocgBlock y_on_ties(YcocgBlock r, kcheck::Rng& rng)
{
    float lo = r.y_low, hi = r.y_high;
    if (rng.range(0, 1))
        ycocg_steps::inset_y_range(r.y_low, r.y_high, &lo, &hi);
    for (int i = 0; i < 16; ++i) {
        if (r.y[i] == r.y_low || r.y[i] == r.y_high || rng.range(0, 2) == 0)
            continue;
        r.y[i] = lo + (static_cast<float>(rng.range(0, 6)) + 0.5f) * (hi - lo) / 7.0f;
    }
    return r;
}

template <class R>
YcocgChroma chroma_between_entries(YcocgChroma c, kcheck::Rng& rng)
{
    YcocgChroma p = c;
    ycocg_steps::choose_diagonal<R>(&p);
    ycocg_steps::quantize_cocg_endpoints<R>(&p, ycocg_steps::choose_scale(p.cocg_low, p.cocg_high));
    float e[4][2];
    for (int ch = 0; ch < 2; ++ch) {
        e[0][ch] = p.cocg_high[ch];
        e[1][ch] = p.cocg_low[ch];
        e[2][ch] = R::lerp(e[0][ch], e[1][ch] - e[0][ch], 0.33333334f);
        e[3][ch] = R::lerp(e[0][ch], e[1][ch] - e[0][ch], 0.6666667f);
    }
    static constexpr int kPairs[3][2] = {{2, 3}, {0, 2}, {3, 1}};
    for (int i = 0; i < 16; ++i) {
        if (rng.range(0, 2) == 0)
            continue;
        const int* pair = kPairs[rng.range(0, 2)];
        c.co[i] = (e[pair[0]][0] + e[pair[1]][0]) * 0.5f;
        c.cg[i] = (e[pair[0]][1] + e[pair[1]][1]) * 0.5f;
    }
    return c;
}

template <class R>
void check_emit_y_q1_with(YcocgEmitYFn fn, uint32_t seed)
{
    kcheck::Rng rng(seed);
    for (const YcocgBlock& r : emitter_records(rng)) {
        if (r.y_low == r.y_high)
            continue;
        for (const YcocgBlock& in : {r, y_on_ties(r, rng)})
            EXPECT_EQ(run_emitter(fn, in, "emit_y"), model_emit_y_q1<R>(in))
                << std::hex << "y range " << r.y_low << ".." << r.y_high;
    }
}

void check_emit_y_q1(const kcheck::Kernel& k)
{
    check_emit_y_q1_with<Portable>(k.as<YcocgEmitYFn>(), kcheck::seed_of(k));
}

template <class R>
void check_emit_cocg_with(YcocgEmitCocgFn fn, uint32_t seed)
{
    kcheck::Rng rng(seed);
    for (const YcocgBlock& r : emitter_records(rng)) {
        if (flat_chroma(r.chroma))
            continue;
        for (const YcocgChroma& in : {r.chroma, chroma_between_entries<R>(r.chroma, rng)})
            EXPECT_EQ(run_emitter(fn, in, "emit_cocg"), model_emit_cocg<R>(in)) << std::hex;
    }
}

void check_emit_cocg(const kcheck::Kernel& k)
{
    check_emit_cocg_with<Portable>(k.as<YcocgEmitCocgFn>(), kcheck::seed_of(k));
}

void check_emit_cocg_flat(const kcheck::Kernel& k)
{
    const auto fn = k.as<YcocgEmitCocgFn>();
    ASSERT_EQ(k.isa, DxtEncIsa::Avx2Fma);
    kcheck::Rng rng(kcheck::seed_of(k));
    for (const YcocgBlock& r : emitter_records(rng)) {
        YcocgChroma c = r.chroma;
        for (int i = 1; i < 16; ++i) {
            c.co[i] = c.co[0];
            c.cg[i] = c.cg[0];
        }
        c.cocg_low[0] = c.cocg_high[0] = c.co[0];
        c.cocg_low[1] = c.cocg_high[1] = c.cg[0];
        EXPECT_EQ(run_emitter(fn, c, "emit_cocg_flat"), model_emit_cocg_flat<Portable>(c)) << std::hex;
    }
}
KCHECK_FIELD(ycocg_emit_y_q1, check_emit_y_q1);
KCHECK_FIELD(ycocg_emit_cocg, check_emit_cocg);
KCHECK_FIELD(ycocg_emit_cocg_flat, check_emit_cocg_flat);

// --- Known blocks through every emitter -----------------------------------------------

struct Emitters {
    std::string name;
    YcocgEmitYFn y;
    YcocgEmitCocgFn cocg, flat;
};

// The quality-1 emitters each build installs (AVX keeps the portable one-value
// chroma emitter).
std::vector<Emitters> q1_emitters()
{
    std::vector<Emitters> out = {{"portable", ycocg_emit_y_block, ycocg_emit_cocg_block, ycocg_emit_cocg_flat_block}};
    for (DxtEncIsa isa : {DxtEncIsa::Avx, DxtEncIsa::Avx2Fma}) {
        const DxtEncKernelTable* t = kDxtEncVectorGroups.of(isa);
        if (!kcheck::isa_available(isa) || !t->ycocg_emit_y_q1)
            continue;
        out.push_back({dxtenc_isa_name(isa), t->ycocg_emit_y_q1, t->ycocg_emit_cocg,
                       t->ycocg_emit_cocg_flat ? t->ycocg_emit_cocg_flat : ycocg_emit_cocg_flat_block});
    }
    return out;
}

YcocgBlock record_of_rgb(const uint32_t (&rgb)[16][3])
{
    uint32_t px[16][4];
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c)
            px[i][c] = rgb[i][c];
        px[i][3] = 255;
    }
    const SampleBlock b(3, px, kcheck::Rows::Tight);
    YcocgBlock r;
    uint64_t black = 0;
    portable_loader(3)(&r, b.planes(), b.strides(), &black);
    return r;
}

TEST(YcocgVectorEmitters, KnownColourBlocks)
{
    struct Case {
        const char* name;
        uint32_t a[3], b[3]; // pixels alternate a, b
        uint16_t colour0, colour1;
        uint32_t index_a, index_b;
    };
    const Case cases[] = {
        {"grey", {90, 90, 90}, {90, 90, 90}, 0x8403, 0x8403, 0, 0},
        {"red/green", {255, 0, 0}, {0, 255, 0}, 0xFA00, 0x87E0, 0, 1}, // the plain box fits closer
        {"flat Cg", {200, 100, 50}, {50, 100, 200}, 0xCBA0, 0x33A0, 0, 1},
        {"red", {255, 0, 0}, {255, 0, 0}, 0xFA00, 0xFA00, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t rgb[16][3];
        for (int i = 0; i < 16; ++i)
            std::memcpy(rgb[i], (i & 1) ? c.b : c.a, sizeof rgb[i]);
        YcocgBlock r = record_of_rgb(rgb);
        for (const Emitters& e : q1_emitters()) {
            YcocgChroma chroma = r.chroma;
            uint8_t out[8];
            (flat_chroma(chroma) ? e.flat : e.cocg)(out, &chroma);
            uint16_t c0, c1;
            uint32_t idx;
            std::memcpy(&c0, out, 2);
            std::memcpy(&c1, out + 2, 2);
            std::memcpy(&idx, out + 4, 4);
            EXPECT_EQ(c0, c.colour0) << c.name << " " << e.name;
            EXPECT_EQ(c1, c.colour1) << c.name << " " << e.name;
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ((idx >> (2 * i)) & 3, (i & 1) ? c.index_b : c.index_a) << c.name << " " << e.name << " " << i;
        }
    }
}

TEST(YcocgVectorEmitters, KnownLumaBlocks)
{
    struct Case {
        const char* name;
        float lo, hi; // the pixels alternate lo, hi
        uint8_t alpha0, alpha1;
        uint64_t index_lo, index_hi;
    };
    const Case cases[] = {
        // Two values: the plain range holds both exactly.
        {"full range", 0.0f, 1.0f, 255, 0, 1, 0},
        {"one level", 100.0f / 255.0f, 101.0f / 255.0f, 101, 100, 1, 0},
    };
    for (const Case& c : cases) {
        YcocgBlock r{};
        for (int i = 0; i < 16; ++i)
            r.y[i] = (i & 1) ? c.hi : c.lo;
        r.y_low = c.lo;
        r.y_high = c.hi;
        for (const Emitters& e : q1_emitters()) {
            YcocgBlock copy = r;
            uint8_t out[8];
            e.y(out, &copy);
            uint64_t w;
            std::memcpy(&w, out, 8);
            EXPECT_EQ(w & 0xFF, c.alpha0) << c.name << " " << e.name;
            EXPECT_EQ((w >> 8) & 0xFF, c.alpha1) << c.name << " " << e.name;
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ((w >> (16 + 3 * i)) & 7, (i & 1) ? c.index_hi : c.index_lo) << c.name << " " << e.name;
        }
    }
}

// Chroma scale thresholds: the first box value whose distance from neutral
// reaches 32/255 (64/255) takes the next smaller scale, the value just below
// it keeps the larger one.
TEST(YcocgVectorEmitters, ScaleThresholdsAreStrict)
{
    struct Case {
        float threshold;
        uint32_t below, at; // scale - 1
    };
    const Case cases[] = {{0.1254902f, 3, 1}, {0.2509804f, 1, 0}};
    for (const Case& c : cases) {
        float at = kCentre + c.threshold - 4e-7f;
        while (at - kCentre < c.threshold)
            at = std::nextafter(at, 2.0f);
        for (const float v : {std::nextafter(at, 0.0f), at}) {
            YcocgChroma chroma{};
            for (int i = 0; i < 16; ++i) {
                chroma.co[i] = (i & 1) ? v : kCentre;
                chroma.cg[i] = kCentre;
            }
            chroma.cocg_low[0] = kCentre;
            chroma.cocg_high[0] = v;
            chroma.cocg_low[1] = chroma.cocg_high[1] = kCentre;
            const uint32_t want = v == at ? c.at : c.below;
            for (const Emitters& e : q1_emitters()) {
                YcocgChroma copy = chroma;
                uint8_t out[8];
                e.cocg(out, &copy);
                EXPECT_EQ(out[0] & 0x1Fu, want) << v << " " << e.name;
                EXPECT_EQ(out[2] & 0x1Fu, want) << v << " " << e.name;
            }
        }
    }
}

// --- Chroma search steps of qualities 2 and 3 ---------------------------------------

// The chroma search steps of the AVX2+FMA build round as the portable ones
// do, so that both builds pick the same candidates: their reference is the
// step templates with the portable rounding, one instance per scale and
// quality.
using SearchRounding = ycocg_steps::YcocgPortableRounding;

template <int S>
CocgEndpoints model_start_s(const float* box, bool flat)
{
    CocgEndpoints e;
    if (flat)
        ycocg_steps::cocg_start_flat<SearchRounding, S>(box, &e);
    else
        ycocg_steps::cocg_start<SearchRounding, S>(box, &e);
    return e;
}
CocgEndpoints model_start(int s, const float* box, bool flat = false)
{
    return s == 0 ? model_start_s<0>(box, flat) : s == 1 ? model_start_s<1>(box, flat) : model_start_s<2>(box, flat);
}
CocgEndpoints model_start_flat(int s, const float* box)
{
    return model_start(s, box, true);
}

void model_flat_search(int s, const YcocgChroma& c, float* best_error, const CocgEndpoints& cand, float* dist,
                       CocgEndpoints* best)
{
    constexpr YcocgCocgFlatSearchFn kFns[3] = {ycocg_steps::cocg_flat_search<SearchRounding, 0, 2>,
                                               ycocg_steps::cocg_flat_search<SearchRounding, 1, 2>,
                                               ycocg_steps::cocg_flat_search<SearchRounding, 2, 2>};
    kFns[s](&c, best_error, &cand, dist, best);
}

// One pair step: the first pair of a low endpoint (filling the scratch) or
// the next pair (reading it).
void model_pair(int s, int q, bool first, const YcocgChroma& c, float* best_error, CocgEndpoints* cand,
                CocgDistTable* table, CocgEndpoints* best, CocgSearchScratch* scratch)
{
    using namespace ycocg_steps;
    constexpr YcocgCocgSearchFn kFns[2][2][3] = {
        {{cocg_search<SearchRounding, 0, 2>, cocg_search<SearchRounding, 1, 2>, cocg_search<SearchRounding, 2, 2>},
         {cocg_search_more<SearchRounding, 0, 2>, cocg_search_more<SearchRounding, 1, 2>,
          cocg_search_more<SearchRounding, 2, 2>}},
        {{cocg_search<SearchRounding, 0, 3>, cocg_search<SearchRounding, 1, 3>, cocg_search<SearchRounding, 2, 3>},
         {cocg_search_more<SearchRounding, 0, 3>, cocg_search_more<SearchRounding, 1, 3>,
          cocg_search_more<SearchRounding, 2, 3>}},
    };
    kFns[q - 2][first ? 0 : 1][s](&c, best_error, cand, table, best, scratch);
}

uint64_t model_emit_y_q23(const YcocgBlock& b)
{
    float lo, hi;
    return ycocg_steps::emit_y<Portable>(b, &lo, &hi);
}

void check_emit_y_q23(const kcheck::Kernel& k)
{
    const auto fn = k.as<YcocgEmitYFn>();
    kcheck::Rng rng(kcheck::seed_of(k));
    for (const YcocgBlock& r : emitter_records(rng)) {
        if (r.y_low == r.y_high)
            continue;
        for (const YcocgBlock& in : {r, y_on_ties(r, rng)})
            EXPECT_EQ(run_emitter(fn, in, "emit_y_q23"), model_emit_y_q23(in)) << std::hex;
    }
}
KCHECK_FIELD(ycocg_emit_y_q23, check_emit_y_q23);

// Chroma boxes: those of block records (both diagonals), random ones and
// values at the ends of the range.
std::vector<std::array<float, 4>> chroma_boxes(kcheck::Rng& rng)
{
    std::vector<std::array<float, 4>> out;
    for (const YcocgBlock& r : emitter_records(rng, 200)) {
        const YcocgChroma& c = r.chroma;
        out.push_back({c.cocg_low[0], c.cocg_low[1], c.cocg_high[0], c.cocg_high[1]});
        out.push_back({c.cocg_low[0], c.cocg_high[1], c.cocg_high[0], c.cocg_low[1]});
    }
    for (int n = 0; n < 200; ++n)
        out.push_back({rng.unit(), rng.unit(), rng.unit(), rng.unit()});
    for (float a : {0.0f, 1.0f, kCentre, 0.5f / 255.0f, 254.5f / 255.0f})
        for (float b : {0.0f, 1.0f, kCentre + 0.1f})
            out.push_back({a, b, b, a});
    return out;
}

void check_start(const kcheck::Kernel& k, bool flat)
{
    const auto fn = k.as<YcocgCocgStartFn>();
    kcheck::Rng rng(kcheck::seed_of(k));
    for (const auto& box : chroma_boxes(rng)) {
        kcheck::Framed in(16), got(16);
        std::memcpy(in.data(), box.data(), 16);
        fn(in.as<float>(), got.as<CocgEndpoints>());
        const CocgEndpoints want = flat ? model_start_flat(k.index, box.data()) : model_start(k.index, box.data());
        EXPECT_TRUE(got.guards_intact());
        EXPECT_EQ(std::memcmp(got.data(), &want, 16), 0)
            << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
    }
}
void check_start_box(const kcheck::Kernel& k)
{
    check_start(k, false);
}
void check_start_flat(const kcheck::Kernel& k)
{
    check_start(k, true);
}
KCHECK_FIELD(ycocg_cocg_start, check_start_box);
KCHECK_FIELD(ycocg_cocg_start_flat, check_start_flat);

// Records whose 16 pixels carry pixel 0's chroma.
YcocgChroma flat_copy(const YcocgChroma& from)
{
    YcocgChroma c = from;
    for (int i = 1; i < 16; ++i) {
        c.co[i] = c.co[0];
        c.cg[i] = c.cg[0];
    }
    c.cocg_low[0] = c.cocg_high[0] = c.co[0];
    c.cocg_low[1] = c.cocg_high[1] = c.cg[0];
    return c;
}

void check_flat_search(const kcheck::Kernel& k)
{
    const auto fn = k.as<YcocgCocgFlatSearchFn>();
    const int s = k.index;
    kcheck::Rng rng(kcheck::seed_of(k));
    for (const YcocgBlock& r : emitter_records(rng, 300)) {
        const YcocgChroma c = flat_copy(r.chroma);
        const float box[4] = {c.cocg_low[0], c.cocg_low[1], c.cocg_high[0], c.cocg_high[1]};
        const CocgEndpoints seed = model_start_flat(s, box);
        kcheck::Framed err(4), dist(16), best(16), cand(16);
        float want_err = rng.range(0, 3) == 0 ? 1e-9f : FLT_MAX;
        std::memcpy(err.data(), &want_err, 4);
        float want_dist[4];
        std::memcpy(want_dist, dist.data(), 16);
        CocgEndpoints want_best;
        std::memcpy(&want_best, best.data(), 16);
        // Low codes moved down, high codes moved up to the top at times.
        for (int i = 0; i < 3; ++i) {
            const int up = rng.range(0, 1) ? 0 : rng.range(0, 40);
            const CocgEndpoints e = {std::max(seed.co_lo - i, 0), std::max(seed.cg_lo - i, 0),
                                     std::min(seed.co_hi + up, 31), std::min(seed.cg_hi + up, 63)};
            std::memcpy(cand.data(), &e, 16);
            fn(&c, err.as<float>(), cand.as<CocgEndpoints>(), dist.as<float>(), best.as<CocgEndpoints>());
            model_flat_search(s, c, &want_err, e, want_dist, &want_best);
            EXPECT_EQ(bits_of(*err.as<float>()), bits_of(want_err));
            EXPECT_EQ(std::memcmp(dist.data(), want_dist, 16), 0);
            EXPECT_EQ(std::memcmp(best.data(), &want_best, 16), 0);
            EXPECT_EQ(std::memcmp(cand.data(), &e, 16), 0) << "candidate changed";
            EXPECT_TRUE(err.guards_intact() && dist.guards_intact() && best.guards_intact());
        }
    }
}
KCHECK_FIELD(ycocg_cocg_flat_search_q2, check_flat_search);

void check_indices(const kcheck::Kernel& k)
{
    const auto fn = k.as<YcocgCocgIndicesFn>();
    kcheck::Rng rng(kcheck::seed_of(k));
    for (int n = 0; n < 500; ++n) {
        kcheck::Framed table(sizeof(CocgDistTable)), got(4);
        // Few distinct values, so that equal distances are common.
        const int levels = n % 2 ? 3 : 1000;
        for (int i = 0; i < 64; ++i)
            table.as<float>()[i] = static_cast<float>(rng.range(0, levels)) * 0.25f;
        uint32_t want = 0;
        ycocg_cocg_indices(table.as<CocgDistTable>(), &want);
        fn(table.as<CocgDistTable>(), got.as<uint32_t>());
        EXPECT_EQ(*got.as<uint32_t>(), want);
        EXPECT_TRUE(got.guards_intact());
    }
}
KCHECK_FIELD(ycocg_cocg_indices, check_indices);

// A chroma code decoded at scale 1 << s, written out here apart from the
// kernels' own steps.
float decode(int32_t q, float step, int s)
{
    return (static_cast<float>(q) * step - kYcocgCentre) * (1.0f / static_cast<float>(1 << s)) + kYcocgCentre;
}

// Quality 2, eight candidates of one low endpoint: the lane and the best
// error of the portable kernel, with the best error so far unset, above,
// equal to or below the lanes' errors (so that the kernels stop early, tie
// or find nothing), on pixels spread out or on few values and palette points.
void check_lanes(const kcheck::Kernel& k)
{
    const auto fn = k.as<YcocgCocgLanesFn>();
    kcheck::Rng rng(kcheck::seed_of(k));
    for (int n = 0; n < 2000; ++n) {
        kcheck::Framed chroma(sizeof(YcocgChroma)), d1(16 * 4), d0(16 * 8 * 4), pal(sizeof(CocgLanePalettes));
        YcocgChroma& c = *chroma.as<YcocgChroma>();
        CocgLanePalettes& p = *pal.as<CocgLanePalettes>();
        const int s = rng.range(0, 2);
        const int32_t co_lo = rng.range(0, 31), cg_lo = rng.range(0, 63);
        const int32_t co_hi = rng.range(co_lo, 31), cg_hi = rng.range(cg_lo, 63);
        const float l_co = decode(co_lo, 1.0f / 31.0f, s), l_cg = decode(cg_lo, 1.0f / 63.0f, s);
        for (int j = 0; j < 8; ++j) {
            const int32_t up = std::min(j, 5);
            p.h_co[j] = decode(std::min(co_hi + up, 31), 1.0f / 31.0f, s);
            p.h_cg[j] = decode(std::min(cg_hi + up, 63), 1.0f / 63.0f, s);
            p.p2_co[j] = p.h_co[j] + (l_co - p.h_co[j]) * 0.33333334f;
            p.p2_cg[j] = p.h_cg[j] + (l_cg - p.h_cg[j]) * 0.33333334f;
            p.p3_co[j] = p.h_co[j] + (l_co - p.h_co[j]) * 0.6666667f;
            p.p3_cg[j] = p.h_cg[j] + (l_cg - p.h_cg[j]) * 0.6666667f;
        }
        for (int i = 0; i < 16; ++i) {
            const int kind = n % 3;
            if (kind == 0) {
                c.co[i] = rng.unit();
                c.cg[i] = rng.unit();
            } else if (kind == 1) { // on the low point or a lane's palette points
                const int j = rng.range(0, 7), e = rng.range(0, 3);
                c.co[i] = e == 0 ? l_co : e == 1 ? p.h_co[j] : e == 2 ? p.p2_co[j] : p.p3_co[j];
                c.cg[i] = e == 0 ? l_cg : e == 1 ? p.h_cg[j] : e == 2 ? p.p2_cg[j] : p.p3_cg[j];
            } else { // two values
                c.co[i] = i % 3 ? 0.25f : 0.75f;
                c.cg[i] = i % 3 ? 0.5f : 0.125f;
            }
        }
        for (int i = 0; i < 16; ++i) {
            const auto dist = [&](float pco, float pcg) {
                const float a = c.cg[i] - pcg, b = c.co[i] - pco;
                return a * a + b * b;
            };
            d1.as<float>()[i] = dist(l_co, l_cg);
            for (int j = 0; j < 8; ++j)
                d0.as<float>()[8 * i + j] = dist(p.h_co[j], p.h_cg[j]);
        }
        const auto* rows = reinterpret_cast<const float (*)[8]>(d0.as<float>());
        // The best error so far: unset, or the portable kernel's best error
        // scaled by 0.5, 1 (ties) or 2.
        float want_error = FLT_MAX;
        const int32_t first = ycocg_cocg_lanes(&c, d1.as<float>(), rows, &p, &want_error);
        const float scales[4] = {0.0f, 0.5f, 1.0f, 2.0f};
        const float scale = scales[rng.range(0, 3)];
        const float start = scale == 0.0f || first < 0 ? FLT_MAX : want_error * scale;
        want_error = start;
        const int32_t want = ycocg_cocg_lanes(&c, d1.as<float>(), rows, &p, &want_error);
        float got_error = start;
        const int32_t got = fn(&c, d1.as<float>(), rows, &p, &got_error);
        EXPECT_EQ(got, want) << "case " << n;
        EXPECT_EQ(bits_of(got_error), bits_of(want_error)) << "case " << n;
        EXPECT_TRUE(chroma.guards_intact() && d1.guards_intact() && d0.guards_intact() && pal.guards_intact());
    }
}
KCHECK_FIELD(ycocg_cocg_lanes, check_lanes);

// Quality 3, the search of a block of more than one chroma value: the best
// candidate and error of the portable search, from start codes anywhere in
// their ranges (also at their ends, where the walks repeat codes) at every
// scale entry, with the best error so far unset or the portable search's
// best scaled by 0.5, 1 (ties: the earlier candidate stays) or 2, on pixels
// spread out, on the palette points of a candidate (errors of zero, ties
// between candidates) or on two values.
void check_q3_search(const kcheck::Kernel& k)
{
    const auto fn = k.as<YcocgCocgQ3SearchFn>();
    kcheck::Rng rng(kcheck::seed_of(k));
    const auto code = [&](int32_t top) {
        const int32_t pick = rng.range(0, 5);
        return pick == 0 ? 0 : pick == 1 ? top : pick == 2 ? rng.range(0, 4) : pick == 3 ? top - rng.range(0, 4)
                                                                                          : rng.range(0, top);
    };
    for (int n = 0; n < 600; ++n) {
        kcheck::Framed chroma(sizeof(YcocgChroma)), best(sizeof(CocgEndpoints)), error(4);
        YcocgChroma& c = *chroma.as<YcocgChroma>();
        const int32_t entry = rng.range(0, 2);
        const CocgEndpoints start = {code(31), code(63), code(31), code(63)};
        const int kind = n % 3;
        // A candidate near the start whose palette points the pixels may sit on.
        const float h[2] = {decode(std::min(start.co_hi + rng.range(0, 5), 31), 1.0f / 31.0f, entry),
                            decode(std::min(start.cg_hi + rng.range(0, 5), 63), 1.0f / 63.0f, entry)};
        const float l[2] = {decode(std::max(start.co_lo - rng.range(0, 5), 0), 1.0f / 31.0f, entry),
                            decode(std::max(start.cg_lo - rng.range(0, 5), 0), 1.0f / 63.0f, entry)};
        for (int i = 0; i < 16; ++i) {
            if (kind == 0) {
                c.co[i] = rng.unit();
                c.cg[i] = rng.unit();
            } else if (kind == 1) {
                const float t = std::array<float, 4>{0.0f, 1.0f, 0.33333334f, 0.6666667f}[rng.range(0, 3)];
                c.co[i] = std::clamp(h[0] + (l[0] - h[0]) * t, 0.0f, 1.0f);
                c.cg[i] = std::clamp(h[1] + (l[1] - h[1]) * t, 0.0f, 1.0f);
            } else {
                c.co[i] = i % 3 ? 0.25f : 0.75f;
                c.cg[i] = i % 3 ? 0.5f : 0.125f;
            }
        }
        float first = FLT_MAX;
        CocgEndpoints first_best{};
        ycocg_cocg_q3_search(&c, entry, &start, &first, &first_best);
        const float scales[4] = {0.0f, 0.5f, 1.0f, 2.0f};
        const float scale = scales[rng.range(0, 3)];
        const float preset = scale == 0.0f ? FLT_MAX : first * scale;
        const CocgEndpoints none = {-1, -1, -1, -1};
        float want_error = preset;
        CocgEndpoints want = none;
        ycocg_cocg_q3_search(&c, entry, &start, &want_error, &want);
        *error.as<float>() = preset;
        *best.as<CocgEndpoints>() = none;
        fn(&c, entry, &start, error.as<float>(), best.as<CocgEndpoints>());
        const CocgEndpoints& got = *best.as<CocgEndpoints>();
        EXPECT_EQ(bits_of(*error.as<float>()), bits_of(want_error)) << "case " << n;
        EXPECT_TRUE(got.co_lo == want.co_lo && got.cg_lo == want.cg_lo && got.co_hi == want.co_hi &&
                    got.cg_hi == want.cg_hi)
            << "case " << n;
        EXPECT_TRUE(chroma.guards_intact() && best.guards_intact() && error.guards_intact());
    }
}
KCHECK_FIELD(ycocg_cocg_q3_search, check_q3_search);

// The state the search hands the pair steps, in guarded buffers.
struct SearchState {
    kcheck::Framed err{4}, cand{16}, table{sizeof(CocgDistTable)}, best{16}, scratch{sizeof(CocgSearchScratch)};
    void expect_same(SearchState& o, const std::string& what)
    {
        kcheck::expect_same(err, o.err, what + " best error");
        kcheck::expect_same(cand, o.cand, what + " candidate");
        kcheck::expect_same(table, o.table, what + " table");
        kcheck::expect_same(best, o.best, what + " best");
        kcheck::expect_same(scratch, o.scratch, what + " scratch");
    }
};

void check_pair_steps(const kcheck::Kernel& k, int quality, bool first_kernel)
{
    const int s = k.index;
    // The table holds both kernels of a quality: pair the kernel under test
    // with its partner of the same group.
    const DxtEncKernelTable& t = *kDxtEncVectorGroups.of(k.isa);
    const YcocgCocgSearchFn first = first_kernel ? k.as<YcocgCocgSearchFn>()
                                                 : (quality == 2 ? t.ycocg_cocg_search_q2[s] : t.ycocg_cocg_search_q3[s]);
    const YcocgCocgSearchFn next = !first_kernel ? k.as<YcocgCocgSearchFn>()
                                                 : (quality == 2 ? t.ycocg_cocg_search_more_q2[s]
                                                                 : t.ycocg_cocg_search_more_q3[s]);
    ASSERT_TRUE(first && next);
    kcheck::Rng rng(kcheck::seed_of(k));
    for (const YcocgBlock& r : emitter_records(rng, 250)) {
        YcocgChroma c = r.chroma;
        if (flat_chroma(c))
            continue;
        ycocg_choose_diagonal(&c);
        const float box[4] = {c.cocg_low[0], c.cocg_low[1], c.cocg_high[0], c.cocg_high[1]};
        const CocgEndpoints seed = model_start(s, box);
        SearchState got, want;
        float start_err = FLT_MAX;
        std::memcpy(got.err.data(), &start_err, 4);
        std::memcpy(want.err.data(), &start_err, 4);
        // Two low endpoints, the second run repeating the first (equal
        // errors change nothing), high codes now and then at the top.
        for (int run = 0; run < 3; ++run) {
            const int down = run == 2 ? 1 : 0;
            const int up = rng.range(0, 2) == 0 ? 63 : rng.range(0, 3);
            const CocgEndpoints e = {std::max(seed.co_lo - down, 0), std::max(seed.cg_lo - down, 0),
                                     std::min(seed.co_hi + up, 31), std::min(seed.cg_hi + up, 63)};
            std::memcpy(got.cand.data(), &e, 16);
            std::memcpy(want.cand.data(), &e, 16);
            for (int call = 0; call < 3; ++call) {
                const std::string what = "run " + std::to_string(run) + " call " + std::to_string(call);
                (call == 0 ? first : next)(&c, got.err.as<float>(), got.cand.as<CocgEndpoints>(),
                                          got.table.as<CocgDistTable>(), got.best.as<CocgEndpoints>(),
                                          got.scratch.as<CocgSearchScratch>());
                model_pair(s, quality, call == 0, c, want.err.as<float>(), want.cand.as<CocgEndpoints>(),
                           want.table.as<CocgDistTable>(), want.best.as<CocgEndpoints>(),
                           want.scratch.as<CocgSearchScratch>());
                got.expect_same(want, what);
            }
        }
    }
}
void check_search_q2(const kcheck::Kernel& k)
{
    check_pair_steps(k, 2, true);
}
void check_search_q3(const kcheck::Kernel& k)
{
    check_pair_steps(k, 3, true);
}
void check_search_more_q2(const kcheck::Kernel& k)
{
    check_pair_steps(k, 2, false);
}
void check_search_more_q3(const kcheck::Kernel& k)
{
    check_pair_steps(k, 3, false);
}
KCHECK_FIELD(ycocg_cocg_search_q2, check_search_q2);
KCHECK_FIELD(ycocg_cocg_search_q3, check_search_q3);
KCHECK_FIELD(ycocg_cocg_search_more_q2, check_search_more_q2);
KCHECK_FIELD(ycocg_cocg_search_more_q3, check_search_more_q3);

// --- Known values of the quality-2/3 steps --------------------------------------------

// The start, index and luma kernels of qualities 2 and 3 that can run here,
// portable first.
struct SearchKernels {
    std::string name;
    const YcocgCocgStartFn* start;
    const YcocgCocgStartFn* start_flat;
    YcocgCocgIndicesFn indices;
    YcocgEmitYFn emit_y;
};
std::vector<SearchKernels> search_kernels()
{
    std::vector<SearchKernels> out = {{"portable", ycocg_cocg_start_kernels, ycocg_cocg_start_flat_kernels,
                                       ycocg_cocg_indices, ycocg_emit_y_block}};
    const DxtEncKernelTable* t = kDxtEncVectorGroups.of(DxtEncIsa::Avx2Fma);
    if (kcheck::isa_available(DxtEncIsa::Avx2Fma) && t->ycocg_emit_y_q23)
        out.push_back({"avx2_fma", t->ycocg_cocg_start, t->ycocg_cocg_start_flat, t->ycocg_cocg_indices,
                       t->ycocg_emit_y_q23});
    return out;
}

TEST(YcocgVectorSearch, StartCodesOfOneChromaValue)
{
    struct Case {
        const char* name;
        float co, cg;
        int scale;
        CocgEndpoints want;
    };
    const Case cases[] = {
        {"grey", 128.5f / 255.0f, 128.5f / 255.0f, 4, {16, 32, 16, 32}},
        {"red", 1.0f, 64.75f / 255.0f, 1, {31, 16, 31, 16}},
        {"zero", 0.0f, 0.0f, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        alignas(16) const float box[4] = {c.co, c.cg, c.co, c.cg};
        for (const SearchKernels& k : search_kernels()) {
            for (const YcocgCocgStartFn fn : {k.start[c.scale >> 1], k.start_flat[c.scale >> 1]}) {
                CocgEndpoints e{-1, -1, -1, -1};
                fn(box, &e);
                EXPECT_EQ(e.co_lo, c.want.co_lo) << c.name << " " << k.name;
                EXPECT_EQ(e.cg_lo, c.want.cg_lo) << c.name << " " << k.name;
                EXPECT_EQ(e.co_hi, c.want.co_hi) << c.name << " " << k.name;
                EXPECT_EQ(e.cg_hi, c.want.cg_hi) << c.name << " " << k.name;
            }
        }
    }
}

TEST(YcocgVectorSearch, IndexRuleOnKnownDistances)
{
    struct Case {
        float d[4];
        uint32_t index;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, 0}, {{1, 1, 0, 0}, 2}, {{4, 0, 1, 0.25f}, 1}, {{4, 1, 1, 0}, 3}, {{0, 1, 1, 1}, 0},
    };
    CocgDistTable table{};
    uint32_t want = 0;
    for (int i = 0; i < 16; ++i) {
        const Case& c = cases[i % 5];
        for (int k = 0; k < 4; ++k)
            table.d[16 * k + i] = c.d[k];
        want |= c.index << (2 * i);
    }
    for (const SearchKernels& k : search_kernels()) {
        uint32_t word = 0;
        k.indices(&table, &word);
        EXPECT_EQ(word, want) << k.name;
    }
}

TEST(YcocgVectorSearch, KnownLumaBlocks)
{
    struct Case {
        const char* name;
        float y[16];
        uint8_t alpha0, alpha1;
        uint8_t index[16];
    };
    const float b = 0.5f / 255.0f, d = 10.0f / 255.0f, e = 20.0f / 255.0f, g = 100.0f / 255.0f;
    Case ramp{"ramp", {}, 248, 7, {1, 1, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 0, 0}};
    for (int i = 0; i < 16; ++i)
        ramp.y[i] = static_cast<float>(i) / 15.0f;
    const Case cases[] = {
        {"black and white", {b, b, b, b, b, b, b, b, 1, 1, 1, 1, 1, 1, 1, 1}, 255, 1,
         {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"two levels", {d, e, d, e, d, e, d, e, d, e, d, e, d, e, d, e}, 20, 10,
         {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
        {"one brighter", {g, g, g, g, g, g, g, g, g, g, g, g, g, g, g, 101.0f / 255.0f}, 101, 100,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        ramp,
    };
    for (const Case& c : cases) {
        YcocgBlock r{};
        std::memcpy(r.y, c.y, sizeof r.y);
        r.y_low = *std::min_element(c.y, c.y + 16);
        r.y_high = *std::max_element(c.y, c.y + 16);
        for (const SearchKernels& k : search_kernels()) {
            YcocgBlock copy = r;
            uint8_t out[8];
            k.emit_y(out, &copy);
            EXPECT_EQ(out[0], c.alpha0) << c.name << " " << k.name;
            EXPECT_EQ(out[1], c.alpha1) << c.name << " " << k.name;
            uint64_t w;
            std::memcpy(&w, out, 8);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ((w >> (16 + 3 * i)) & 7, c.index[i]) << c.name << " " << k.name << " pixel " << i;
        }
    }
    // The bytes of the black-and-white block in memory order.
    for (const SearchKernels& k : search_kernels()) {
        YcocgBlock r{};
        std::memcpy(r.y, cases[0].y, sizeof r.y);
        r.y_low = b;
        r.y_high = 1.0f;
        uint8_t out[8];
        k.emit_y(out, &r);
        const uint8_t want[8] = {255, 1, 73, 146, 36, 0, 0, 0};
        EXPECT_EQ(std::memcmp(out, want, 8), 0) << k.name;
    }
}

// The pair steps at the top of the code range: both high endpoints are the
// same, the candidate keeps it, and the first of them is the one kept.
TEST(YcocgVectorSearch, PairStepsAtTheTopCodes)
{
    if (!kcheck::isa_available(DxtEncIsa::Avx2Fma))
        GTEST_SKIP() << "no AVX2 and FMA";
    const DxtEncKernelTable& t = *kDxtEncVectorGroups.of(DxtEncIsa::Avx2Fma);
    kcheck::Rng rng(5);
    YcocgChroma c{};
    for (int i = 0; i < 16; ++i) {
        c.co[i] = 0.3f + 0.5f * rng.unit();
        c.cg[i] = 0.2f + 0.7f * rng.unit();
    }
    struct Case {
        const char* name;
        YcocgCocgSearchFn fn;
        CocgEndpoints start, after;
    };
    const Case cases[] = {
        {"q2 first at (31, 63)", t.ycocg_cocg_search_q2[0], {20, 30, 31, 63}, {20, 30, 31, 63}},
        {"q2 first, Co at 31", t.ycocg_cocg_search_q2[0], {20, 30, 31, 40}, {20, 30, 31, 41}},
        {"q3 first at Cg 63", t.ycocg_cocg_search_q3[0], {20, 30, 25, 63}, {20, 30, 25, 63}},
        {"q3 first at Cg 61", t.ycocg_cocg_search_q3[0], {20, 30, 25, 61}, {20, 30, 25, 62}},
    };
    for (const Case& k : cases) {
        float best_error = FLT_MAX;
        CocgEndpoints cand = k.start, best{};
        CocgDistTable table;
        CocgSearchScratch scratch;
        k.fn(&c, &best_error, &cand, &table, &best, &scratch);
        EXPECT_EQ(std::memcmp(&cand, &k.after, 16), 0) << k.name;
        // The first high endpoint tried is the candidate's own.
        EXPECT_EQ(best.co_hi, k.start.co_hi) << k.name;
        EXPECT_LT(best_error, FLT_MAX) << k.name;
        if (k.start.cg_hi == 61) {
            // One further call evaluates Cg 63 twice and keeps the first.
            t.ycocg_cocg_search_more_q3[0](&c, &best_error, &cand, &table, &best, &scratch);
            EXPECT_EQ(cand.cg_hi, 63) << k.name;
        }
        // An equal best error is not beaten: nothing but the candidate moves.
        const CocgEndpoints kept = best;
        const float kept_error = best_error;
        CocgEndpoints again = k.start;
        k.fn(&c, &best_error, &again, &table, &best, &scratch);
        EXPECT_EQ(best_error, kept_error) << k.name;
        EXPECT_EQ(std::memcmp(&best, &kept, 16), 0) << k.name;
    }
}

// --- Whole frames ----------------------------------------------------------------------

using kcheck::kernel_sets;
using kcheck::KernelSet;

// A HAP Q texture of a frame, encoded on one thread.
std::vector<uint8_t> encode_ycocg(const uint8_t* pixels, int64_t line, int width, int height,
                                  DxtEncPixelFormat format, int quality, SimdMask mask)
{
    auto ctx = std::make_unique<DxtEncContext>();
    ctx->no_alpha = 0;
    EXPECT_EQ(dxtenc_init(ctx.get(), static_cast<uint16_t>(width), static_cast<uint16_t>(height), kDxtEncYcocg,
                          static_cast<DxtEncQuality>(quality), format, 0, 1, mask),
              0);
    std::vector<uint8_t> tex(dxtenc_output_size(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                                kDxtEncYcocg, 0));
    const uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
    const int64_t lines[4] = {line, 0, 0, 0};
    dxtenc_encode_frame(ctx.get(), tex.data(), planes, lines);
    return tex;
}

std::string hex_of(const uint8_t* p, size_t n)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X ", p[i]);
        s += buf;
    }
    return s;
}

// Format 5: a block of 8 red and 8 green pixels at 40000 is encoded as the
// same block at the full scale of 32768, by every kernel set at every
// quality, and decodes to red and green rather than to a pink shifted by
// the excess.
TEST(YcocgVectorFrames, HalfScaleBlockAboveFullScaleEncodesAsFullScale)
{
    auto block = [](uint16_t level) {
        std::vector<uint8_t> px(16 * 8);
        for (int i = 0; i < 16; ++i) {
            const uint16_t words[4] = {32768, static_cast<uint16_t>(i < 8 ? level : 0),
                                       static_cast<uint16_t>(i < 8 ? 0 : level), 0}; // A R G B
            std::memcpy(&px[8 * static_cast<size_t>(i)], words, 8);
        }
        return px;
    };
    const std::vector<uint8_t> over = block(40000), full = block(32768);
    for (int quality = 1; quality <= 3; ++quality) {
        for (const KernelSet& set : kernel_sets()) {
            const std::string what = set.name + " quality " + std::to_string(quality);
            const std::vector<uint8_t> got = encode_ycocg(over.data(), 32, 4, 4, 5, quality, set.mask);
            const std::vector<uint8_t> want = encode_ycocg(full.data(), 32, 4, 4, 5, quality, set.mask);
            ASSERT_EQ(got.size(), 16u);
            EXPECT_EQ(got, want) << what << ": " << hex_of(got.data(), 16) << "vs " << hex_of(want.data(), 16);
            uint8_t rgba[64];
            ycocg_decode_block(rgba, 16, got.data());
            // The red pixels come back near pure red; the unclipped samples
            // gave (255, 17, 24).
            const uint8_t red[3] = {255, 0, 0};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(rgba[c], red[c], 8) << what << " channel " << c;
        }
    }
}

// A near-flat red block (two colours a level apart) whose quality-2 walk
// meets two candidates with the palette point every pixel takes in common:
// entry 3 of (26, 20)-(29, 23) and, later in the walk, entry 2 of
// (25, 19)-(28, 22), both the code point (27, 21). Their errors are equal,
// so the search of every kernel set keeps the first, as the portable one
// does. The shared point and the tie are checked on the palettes as the
// search computes them, so the block cannot silently stop showing them.
TEST(YcocgVectorSearch, SharedPalettePointKeepsThePortableCandidate)
{
    std::vector<uint8_t> px;
    auto put = [&](int count, uint8_t r, uint8_t g, uint8_t b) {
        for (int k = 0; k < count; ++k)
            px.insert(px.end(), {r, g, b, 255});
    };
    put(8, 246, 67, 59);
    put(8, 245, 67, 59);

    using R = ycocg_steps::YcocgPortableRounding;
    struct Palette {
        float co[4], cg[4];
    };
    // Scale 1: the codes decode unscaled.
    const auto palette = [](int co_lo, int cg_lo, int co_hi, int cg_hi) {
        Palette p{};
        p.co[0] = R::decode(0, co_hi, ycocg_steps::kCoStep);
        p.cg[0] = R::decode(0, cg_hi, ycocg_steps::kCgStep);
        p.co[1] = R::decode(0, co_lo, ycocg_steps::kCoStep);
        p.cg[1] = R::decode(0, cg_lo, ycocg_steps::kCgStep);
        for (int j = 2; j < 4; ++j) {
            const float t = j == 2 ? 0.33333334f : 0.6666667f;
            p.co[j] = R::lerp(p.co[0], p.co[1] - p.co[0], t);
            p.cg[j] = R::lerp(p.cg[0], p.cg[1] - p.cg[0], t);
        }
        return p;
    };
    const Palette first = palette(26, 20, 29, 23), later = palette(25, 19, 28, 22);
    ASSERT_EQ(first.co[3], later.co[2]);
    ASSERT_EQ(first.cg[3], later.cg[2]);
    alignas(32) YcocgBlock block;
    uint64_t black = 0;
    ycocg_packed_reader(3)(&block, px.data(), 16, &black);
    for (int i = 0; i < 16; ++i) {
        const auto nearest = [&](const Palette& p) {
            float m = FLT_MAX;
            for (int j = 0; j < 4; ++j)
                m = std::fmin(m, ycocg_steps::sq(block.chroma.cg[i] - p.cg[j]) +
                                     ycocg_steps::sq(block.chroma.co[i] - p.co[j]));
            return m;
        };
        const float shared = ycocg_steps::sq(block.chroma.cg[i] - first.cg[3]) +
                             ycocg_steps::sq(block.chroma.co[i] - first.co[3]);
        EXPECT_EQ(nearest(first), shared) << "pixel " << i;
        EXPECT_EQ(nearest(later), shared) << "pixel " << i;
    }

    // Colour 0 (29, 23), colour 1 (26, 20) at scale 1, every index 3.
    const uint8_t chroma[8] = {0xE0, 0xEA, 0x80, 0xD2, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<uint8_t> portable = encode_ycocg(px.data(), 16, 4, 4, 3, 2, 0);
    ASSERT_EQ(portable.size(), 16u);
    EXPECT_EQ(std::memcmp(portable.data() + 8, chroma, 8), 0) << hex_of(portable.data(), 16);
    for (const KernelSet& set : kernel_sets()) {
        const std::vector<uint8_t> got = encode_ycocg(px.data(), 16, 4, 4, 3, 2, set.mask);
        EXPECT_EQ(got, portable) << set.name << ": " << hex_of(got.data(), 16);
    }
}

// Pictures of 4x4 blocks of several kinds: random pixels, near-flat blocks
// (one colour with a level or two of noise, where candidates tie most
// often), narrow ranges, two colours, near grey (chroma scales 2 and 4) and
// near-flat blocks at the ends of the range (codes that clamp).
std::vector<uint8_t> search_picture(int width, int height, uint32_t seed)
{
    kcheck::Rng rng(seed);
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    for (int by = 0; by < height / 4; ++by) {
        for (int bx = 0; bx < width / 4; ++bx) {
            const int kind = rng.range(0, 5);
            int base[3], other[3];
            for (int c = 0; c < 3; ++c) {
                base[c] = kind == 4 ? rng.range(100, 156) : kind == 5 ? (rng.range(0, 1) ? rng.range(0, 6) : rng.range(249, 255))
                                                          : rng.byte();
                other[c] = rng.byte();
            }
            const int spread = kind == 1 || kind == 5 ? 1 : kind == 2 ? 6 : 20;
            for (int i = 0; i < 16; ++i) {
                uint8_t* p = &px[(static_cast<size_t>(by * 4 + i / 4) * width + bx * 4 + i % 4) * 4];
                for (int c = 0; c < 3; ++c) {
                    int v = kind == 0 ? rng.byte() : kind == 3 ? (i & 1 ? base[c] : other[c])
                                                               : base[c] + rng.range(-spread, spread);
                    p[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
                }
                p[3] = 255;
            }
        }
    }
    return px;
}

// The first blocks of `got` that differ from `want`, for a failure message.
std::string differing_blocks(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    std::string out;
    size_t differ = 0;
    for (size_t b = 0; b + 16 <= std::min(got.size(), want.size()); b += 16) {
        if (std::memcmp(got.data() + b, want.data() + b, 16) == 0)
            continue;
        if (++differ <= 3)
            out += "\n  block " + std::to_string(b / 16) + ": " + hex_of(got.data() + b, 16) + "vs " +
                   hex_of(want.data() + b, 16);
    }
    return std::to_string(differ) + " of " + std::to_string(want.size() / 16) + " blocks differ" + out;
}

// Every block at every quality with every kernel set, byte for byte against
// the portable encoder, on pictures of blocks chosen to tie candidates.
TEST(YcocgVectorFrames, EveryKernelSetWritesThePortableBytes)
{
    for (int quality = 1; quality <= 3; ++quality) {
        const int w = quality == 3 ? 128 : 256, h = quality == 3 ? 64 : 128;
        const std::vector<uint8_t> px = search_picture(w, h, 2024u + static_cast<uint32_t>(quality));
        const std::vector<uint8_t> want = encode_ycocg(px.data(), 4 * w, w, h, 3, quality, 0);
        for (const KernelSet& set : kernel_sets()) {
            if (set.mask == 0)
                continue;
            const std::vector<uint8_t> got = encode_ycocg(px.data(), 4 * w, w, h, 3, quality, set.mask);
            EXPECT_TRUE(got == want) << set.name << " quality " << quality << ": " << differing_blocks(got, want);
        }
    }
}

// Frames as the pipeline hands them to the encoder, made by ffmpeg from
// pictures with saturated sharp edges, gradients and noise: 8-bit packed
// RGBA (what 4:2:0 8-bit sources become), 16-bit packed RGBA (4:2:2 10-bit
// sources), planar 8-bit and 10-bit RGB (4:4:4 and RGB sources), 16-bit
// planar RGB and packed BGR, one of them an odd width. Every kernel set this
// processor has, at every quality, writes the portable encoder's bytes, for
// HAP Q and HAP Q Alpha.
TEST(YcocgVectorFrames, SourcesGiveTheSameBytesOnEveryKernelSet)
{
    REQUIRE_TOOLS("ffmpeg");
    struct Source {
        const char* name;
        const char* pix_fmt;
        DxtEncPixelFormat format;
        int width;
    };
    const Source sources[] = {
        {"8-bit packed RGBA", "rgba", kDxtEncRgba8, 96},
        {"16-bit packed RGBA", "rgba64le", kDxtEncRgba16, 96},
        {"planar 8-bit RGB", "gbrp", kDxtEncPlanarRgb8, 96},
        {"planar 10-bit RGB", "gbrp10le", kDxtEncPlanarRgb10, 96},
        {"planar 16-bit RGB", "gbrp16le", kDxtEncPlanarRgb16, 96},
        {"packed BGR, odd width", "bgr24", kDxtEncBgr8, 93},
    };
    constexpr int kH = 48;
    for (const Source& src : sources) {
        int status = 0;
        const std::string raw = testsupport::capture(
            "ffmpeg -v error -f lavfi -i testsrc2=size=96x" + std::to_string(kH) + ",format=gbrp,crop=" +
                std::to_string(src.width) + ":" + std::to_string(kH) +
                ":0:0,drawgrid=w=7:h=5:t=2:c=red,noise=alls=6:allf=t -frames:v 1 -pix_fmt " + src.pix_fmt +
                " -f rawvideo -",
            &status);
        ASSERT_EQ(status, 0) << src.name;
        const int bytes = dxtfmt::pixel_bytes(src.format);
        const int planes = dxtfmt::plane_count(src.format);
        const int64_t line = static_cast<int64_t>(src.width) * bytes;
        ASSERT_EQ(raw.size(), static_cast<size_t>(line) * kH * planes) << src.name;
        // ffmpeg's planar RGB comes G, B, R; the encoder reads R, G, B.
        const uint8_t* base = reinterpret_cast<const uint8_t*>(raw.data());
        const size_t plane_size = static_cast<size_t>(line) * kH;
        const uint8_t* p[4] = {base, nullptr, nullptr, nullptr};
        if (planes > 1) {
            p[0] = base + 2 * plane_size;
            p[1] = base;
            p[2] = base + plane_size;
        }
        const int64_t lines[4] = {line, planes > 1 ? line : 0, planes > 1 ? line : 0, 0};
        for (DxtEncCodec codec : {kDxtEncYcocg, kDxtEncYcocgAlpha}) {
            for (int quality = 1; quality <= 3; ++quality) {
                auto encode = [&](SimdMask mask) {
                    auto ctx = std::make_unique<DxtEncContext>();
                    ctx->no_alpha = 0;
                    EXPECT_EQ(dxtenc_init(ctx.get(), static_cast<uint16_t>(src.width), kH, codec,
                                          static_cast<DxtEncQuality>(quality), src.format, 0, 1, mask),
                              0);
                    std::vector<uint8_t> tex(dxtenc_output_size(static_cast<uint16_t>(src.width), kH, codec, 0));
                    dxtenc_encode_frame(ctx.get(), tex.data(), p, lines);
                    return tex;
                };
                const std::vector<uint8_t> want = encode(0);
                for (const KernelSet& set : kernel_sets()) {
                    if (set.mask == 0)
                        continue;
                    const std::vector<uint8_t> got = encode(set.mask);
                    EXPECT_TRUE(got == want) << src.name << ", codec " << codec << ", quality " << quality << ", "
                                             << set.name << ": " << differing_blocks(got, want);
                }
            }
        }
    }
}

} // namespace
