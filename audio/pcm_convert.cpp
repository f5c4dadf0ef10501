/*
 * Converts between encoded PCM samples and float planes. Each codec struct reads and writes one
 * sample; the loop templates are instantiated for every codec struct and gathered in kKernels.
 * Set-up picks a driver from that table by codec, layout and, for readers, read mode, plus an
 * inner kernel for planar and stereo data. The read and write calls then only run the driver,
 * which finds its inner kernel in the struct passed to it. A reader goes through init, setup,
 * reads and free in that order, because setup relies on float_planes being null or valid.
 */
#include "audio/pcm_convert.h"

#include "platform/log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// ---- Sample encodings -------------------------------------------------------
// The host is little-endian (x86-64): LE codecs are plain loads and stores,
// BE codecs reverse the bytes of each sample around the same arithmetic.

template <typename T>
T load(const uint8_t* p)
{
    // Copying the bytes allows any address: a sample need not be aligned for T, and no pointer of
    // the wrong type is dereferenced.
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
void store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

// Overloaded by width, so each codec swaps its own unsigned type under one name.
inline uint16_t bswap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t bswap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t bswap(uint64_t v) { return __builtin_bswap64(v); }

inline float clamp_unit(float v)
{
    if (v > 1.0f)
        return 1.0f;
    if (v < -1.0f)
        return -1.0f;
    if (v != v)
        return 0.0f; // NaN reads as silence
    return v;
}

// Nearest integer of v, halves away from zero, saturated to [lo, hi]; NaN
// gives `nan_value`.
inline int32_t round_saturate(float v, int32_t lo, int32_t hi, int32_t nan_value)
{
    if (v != v)
        return nan_value;
    const float r = std::round(v);
    // The limits are tested before the cast, because converting a float outside the int32_t range
    // is undefined. In 16 bits, 1.0 arrives as 32768, reaches hi and gives 32767, while -1.0 gives
    // exactly -32768.
    if (r >= float(hi))
        return hi;
    if (r <= float(lo))
        return lo;
    return int32_t(r);
}


struct U8 {
    static constexpr size_t size = 1;
    // Unsigned bytes are centred on 128: 0 reads as -1.0, 128 as 0.0 and 255 as 0.9921875.
    static float read(const uint8_t* p) { return float(int(p[0]) - 128) * 0.0078125f; }
    static void write(uint8_t* p, float x)
    {
        p[0] = uint8_t(round_saturate(x * 127.0f + 127.0f, 0, 255, 127));
    }
};

template <bool BE>
struct S16 {
    static constexpr size_t size = 2;
    static float read(const uint8_t* p)
    {
        uint16_t u = load<uint16_t>(p);
        if (BE)
            u = bswap(u);
        // The cast to int16_t restores the sign after the swap: 0xC000 becomes -16384 and reads as
        // -0.5.
        return float(int16_t(u)) * 0x1p-15f;
    }
    static void write(uint8_t* p, float x)
    {
        // The reader's scale, so that a sample read and written back is the
        // same sample at every level (and 16 bits go to 24 exactly x 256);
        // full scale saturates to 32767.
        uint16_t u = uint16_t(int16_t(round_saturate(x * 32768.0f, -32768, 32767, 0)));
        store(p, BE ? bswap(u) : u);
    }
};

template <bool BE>
struct S24 {
    static constexpr size_t size = 3;
    static float read(const uint8_t* p)
    {
        // The three bytes go into the top of a 32-bit word, so the sample's sign bit becomes the
        // word's and no separate sign extension is needed. Little-endian bytes 00 00 80 give
        // 0x80000000, which the 2^-31 scale turns into -1.0. The low byte stays zero, so the value
        // fits a float exactly.
        const uint32_t lo = BE ? p[2] : p[0];
        const uint32_t mid = p[1];
        const uint32_t hi = BE ? p[0] : p[2];
        const int32_t v = int32_t((lo << 8) | (mid << 16) | (hi << 24));
        return float(v) * 0x1p-31f;
    }
    static void write(uint8_t* p, float x)
    {
        // 2^23, the reader's scale, as for 16 bits.
        const uint32_t v = uint32_t(round_saturate(x * 8388608.0f, -8388608, 8388607, 0));
        // The low three bytes of the two's complement value are the sample: -1.0 gives 0xFF800000,
        // stored as 00 00 80 in little-endian order.
        const uint8_t b0 = uint8_t(v), b1 = uint8_t(v >> 8), b2 = uint8_t(v >> 16);
        p[0] = BE ? b2 : b0;
        p[1] = b1;
        p[2] = BE ? b0 : b2;
    }
};

template <bool BE>
struct S32 {
    static constexpr size_t size = 4;
    static float read(const uint8_t* p)
    {
        uint32_t u = load<uint32_t>(p);
        if (BE)
            u = bswap(u);
        return float(int32_t(u)) * 0x1p-31f;
    }
    static void write(uint8_t* p, float x)
    {
        // Done in double because a float cannot hold 2147483647. After clamping, only the top
        // needs a limit: 1.0 scales to 2147483648, one past the range, while -1.0 lands on the
        // lowest int32_t. NaN has become 0 in clamp_unit.
        const double d = std::round(double(clamp_unit(x)) * 2147483648.0);
        const int32_t v = d >= 2147483647.0 ? 2147483647 : int32_t(d);
        const uint32_t u = uint32_t(v);
        store(p, BE ? bswap(u) : u);
    }
};

template <bool BE>
struct F32 {
    static constexpr size_t size = 4;
    static float read(const uint8_t* p)
    {
        uint32_t u = load<uint32_t>(p);
        if (BE)
            u = bswap(u);
        float f;
        std::memcpy(&f, &u, 4);
        // Float sources can go past full scale, so the range is enforced on reading: 1.5 becomes
        // 1.0 and NaN becomes 0.
        return clamp_unit(f);
    }
    static void write(uint8_t* p, float x)
    {
        // The bits are stored unclamped: unlike in the integer codecs, 1.5 stays 1.5. The swap
        // works on the integer copy, so no byte-reversed pattern is ever handled as a float.
        uint32_t u;
        std::memcpy(&u, &x, 4);
        store(p, BE ? bswap(u) : u);
    }
};

template <bool BE>
struct F64 {
    static constexpr size_t size = 8;
    static float read(const uint8_t* p)
    {
        uint64_t u = load<uint64_t>(p);
        if (BE)
            u = bswap(u);
        double d;
        std::memcpy(&d, &u, 8);
        return clamp_unit(float(d));
    }
    static void write(uint8_t* p, float x)
    {
        // Widening a float to double is exact, so nothing is lost, and as in F32 nothing is
        // clamped.
        const double d = x;
        uint64_t u;
        std::memcpy(&u, &d, 8);
        store(p, BE ? bswap(u) : u);
    }
};

// ---- Reading kernels ---------------------------------------------------------

template <class C>
void read_plane_m1(float* out, const uint8_t* src, size_t n)
{
    // Four samples per turn, then the remainder one by one: n = 6 takes one turn of four and two
    // single steps. The other unrolled loops here work the same way.
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        out[i] = C::read(src + i * C::size);
        out[i + 1] = C::read(src + (i + 1) * C::size);
        out[i + 2] = C::read(src + (i + 2) * C::size);
        out[i + 3] = C::read(src + (i + 3) * C::size);
    }
    for (; i < n; ++i)
        out[i] = C::read(src + i * C::size);
}

template <class C>
inline float mean_pair(const uint8_t* p)
{
    return (C::read(p) + C::read(p + C::size)) * 0.5f;
}

// Consumes 2 * n source samples for n outputs, so the source block must hold twice the output
// count. Output i is the mean of samples 2i and 2i + 1; output 3 comes from 6 and 7.
template <class C>
void read_plane_m2(float* out, const uint8_t* src, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        out[i] = mean_pair<C>(src + 2 * i * C::size);
        out[i + 1] = mean_pair<C>(src + 2 * (i + 1) * C::size);
        out[i + 2] = mean_pair<C>(src + 2 * (i + 2) * C::size);
        out[i + 3] = mean_pair<C>(src + 2 * (i + 3) * C::size);
    }
    for (; i < n; ++i)
        out[i] = mean_pair<C>(src + 2 * i * C::size);
}

template <class C>
void read_stereo_m1(float* left, float* right, const uint8_t* src, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (size_t k = 0; k < 4; ++k) {
            left[i + k] = C::read(src + (2 * (i + k)) * C::size);
            right[i + k] = C::read(src + (2 * (i + k) + 1) * C::size);
        }
    }
    for (; i < n; ++i) {
        left[i] = C::read(src + (2 * i) * C::size);
        right[i] = C::read(src + (2 * i + 1) * C::size);
    }
}

template <class C>
void read_stereo_m2(float* left, float* right, const uint8_t* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // One group is two stereo frames, L0 R0 L1 R1, and each side is averaged with its own next
        // sample. Samples 0.2, 0.4, 0.6, 0.8 give left 0.4 and right 0.6. The source must hold 2 *
        // n frames.
        const uint8_t* g = src + 4 * i * C::size;
        left[i] = (C::read(g) + C::read(g + 2 * C::size)) * 0.5f;
        right[i] = (C::read(g + C::size) + C::read(g + 3 * C::size)) * 0.5f;
    }
}

template <class C>
void read_multi_m1(const PcmReader*, float* const* out, const uint8_t* const* src, uint32_t channels,
                   size_t n)
{
    // Interleaved data comes through src[0] alone. The pointer advances one sample per channel, so
    // channel c of frame i is read from sample i * channels + c.
    const uint8_t* p = src[0];
    for (size_t i = 0; i < n; ++i)
        for (uint32_t c = 0; c < channels; ++c, p += C::size)
            out[c][i] = C::read(p);
}

template <class C>
void read_multi_m2(const PcmReader*, float* const* out, const uint8_t* const* src, uint32_t channels,
                   size_t n)
{
    const uint8_t* p = src[0];
    for (size_t i = 0; i < n; ++i)
        for (uint32_t c = 0; c < channels; ++c, p += 2 * C::size)
            out[c][i] = mean_pair<C>(p);
}

// Planar driver: runs the single-plane kernel once per channel, so src and out each need a pointer
// for every channel. Mono uses it too, with one pass.
void read_driver_planes(const PcmReader* k, float* const* out, const uint8_t* const* src,
                        uint32_t channels, size_t n)
{
    for (uint32_t c = 0; c < channels; ++c)
        k->plane_kernel(out[c], src[c], n);
}

void read_driver_stereo(const PcmReader* k, float* const* out, const uint8_t* const* src,
                        uint32_t, size_t n)
{
    // The channel count is ignored: this driver is chosen only for two interleaved channels, which
    // share src[0].
    k->stereo_kernel(out[0], out[1], src[0], n);
}

// ---- Writing kernels ---------------------------------------------------------

template <class C>
void write_plane(uint8_t* dst, const float* src, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        C::write(dst + i * C::size, src[i]);
        C::write(dst + (i + 1) * C::size, src[i + 1]);
        C::write(dst + (i + 2) * C::size, src[i + 2]);
        C::write(dst + (i + 3) * C::size, src[i + 3]);
    }
    for (; i < n; ++i)
        C::write(dst + i * C::size, src[i]);
}

template <class C>
void write_stereo(uint8_t* dst, const float* left, const float* right, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (size_t k = 0; k < 4; ++k) {
            C::write(dst + 2 * (i + k) * C::size, left[i + k]);
            C::write(dst + (2 * (i + k) + 1) * C::size, right[i + k]);
        }
    }
    for (; i < n; ++i) {
        C::write(dst + 2 * i * C::size, left[i]);
        C::write(dst + (2 * i + 1) * C::size, right[i]);
    }
}

template <class C>
void write_multi(const PcmWriter*, uint8_t* const* dst, const float* const* src, uint32_t channels,
                 size_t n)
{
    // Mirrors read_multi_m1: one pointer walks through dst[0] frame by frame while the samples are
    // picked from separate planes.
    uint8_t* p = dst[0];
    for (size_t i = 0; i < n; ++i)
        for (uint32_t c = 0; c < channels; ++c, p += C::size)
            C::write(p, src[c][i]);
}

void write_driver_planes(const PcmWriter* k, uint8_t* const* dst, const float* const* src,
                         uint32_t channels, size_t n)
{
    for (uint32_t c = 0; c < channels; ++c)
        k->plane_kernel(dst[c], src[c], n);
}

void write_driver_stereo(const PcmWriter* k, uint8_t* const* dst, const float* const* src, uint32_t,
                         size_t n)
{
    k->stereo_kernel(dst[0], src[0], src[1], n);
}

// ---- Kernel tables, indexed by PcmCodec ---------------------------------------

struct KernelSet {
    // The read arrays are indexed by read_mode - 1: slot 0 takes one source sample per output,
    // slot 1 averages two.
    PcmReadPlaneKernel read_plane[2];
    PcmReadStereoKernel read_stereo[2];
    PcmReadDriver read_multi[2];
    PcmWritePlaneKernel write_plane;
    PcmWriteStereoKernel write_stereo;
    PcmWriteDriver write_multi;
};

template <class C>
constexpr KernelSet kernel_set()
{
    return KernelSet{{read_plane_m1<C>, read_plane_m2<C>},
                     {read_stereo_m1<C>, read_stereo_m2<C>},
                     {read_multi_m1<C>, read_multi_m2<C>},
                     write_plane<C>,
                     write_stereo<C>,
                     write_multi<C>};
}

// The codec value is used directly as the index, so the entries must stay in the order of the
// PcmCodec values. A new codec needs its entry at the matching position.
constexpr KernelSet kKernels[] = {
    kernel_set<U8>(),          kernel_set<S16<false>>(), kernel_set<S16<true>>(),
    kernel_set<S24<false>>(),  kernel_set<S24<true>>(),  kernel_set<S32<false>>(),
    kernel_set<S32<true>>(),   kernel_set<F32<false>>(), kernel_set<F32<true>>(),
    kernel_set<F64<false>>(),  kernel_set<F64<true>>(),
};

// Set-up compares the codec with this count before indexing, so a value past the table throws
// instead of reading beyond it.
constexpr uint32_t kCodecCount = sizeof(kKernels) / sizeof(kKernels[0]);

} // namespace

// Null float_planes lets pcm_reader_free run on a reader that was never set up, and tells
// pcm_reader_reserve to allocate the pointer array.
void pcm_reader_init(PcmReader* reader)
{
    reader->skip_mask = 0;
    reader->codec = PcmCodec_S16LE;
    reader->channels = 0;
    reader->planar = 0;
    reader->in_frequency = 0;
    reader->out_frequency = 0;
    reader->ratio = 1.0;
    reader->resample = 0;
    reader->read_mode = 1;
    reader->float_planes = nullptr;
    reader->float_capacity = 0;
    reader->driver = nullptr;
    reader->plane_kernel = nullptr;
    reader->stereo_kernel = nullptr;
}

void pcm_reader_setup(PcmReader* reader, const AudioFormat* format, uint64_t skip_mask,
                      uint32_t out_frequency, int32_t read_mode, uint32_t initial_seconds)
{
    if (format->channels == 0 || format->frequency == 0 || out_frequency == 0 || read_mode == 0 ||
        initial_seconds == 0) {
        platform::log_error("ERR : Channels : %u ; Freq : %u ; Freq Out ; %u ; Coeff Read : %d, Initial sec "
                    "intern : %u\n",
                    format->channels, format->frequency, out_frequency, read_mode, initial_seconds);
        throw std::runtime_error("Zero value audio process p f");
    }
    reader->skip_mask = skip_mask;
    reader->codec = format->codec;
    reader->channels = format->channels;
    // With one channel, planar and interleaved data are the same bytes, so mono is marked planar
    // and takes the plane driver.
    reader->planar = format->channels == 1 ? 1 : format->planar;
    reader->in_frequency = format->frequency;
    reader->out_frequency = out_frequency;
    reader->resample = format->frequency != out_frequency;
    // Output samples per input sample: 48000 from 24000 gives 2.0. Equal rates get exactly 1.0 and
    // leave resample off.
    reader->ratio = reader->resample ? double(out_frequency) / double(format->frequency) : 1.0;
    pcm_reader_select_kernels(reader, read_mode);
    // The scratch planes are sized at the input rate: 2 seconds at 48000 Hz reserve 96000 samples
    // per channel. The cast makes the product 64-bit so that it cannot wrap.
    pcm_reader_reserve(reader, uint64_t(initial_seconds) * format->frequency);
}

// Can be called again after set-up to change the read mode. Each branch checks the codec before it
// assigns anything, and read_mode is stored last, so a call that throws leaves the previous
// selection intact.
void pcm_reader_select_kernels(PcmReader* reader, int32_t read_mode)
{
    if (read_mode != 1 && read_mode != 2)
        throw std::runtime_error("Coeff read not supported");
    const uint32_t codec = reader->codec;
    const int m = read_mode - 1;
    if (reader->planar || reader->channels < 2) {
        if (codec >= kCodecCount)
            throw std::runtime_error("Unsupported pcm codec mono");
        reader->plane_kernel = kKernels[codec].read_plane[m];
        reader->stereo_kernel = nullptr;
        reader->driver = read_driver_planes;
    } else if (reader->channels == 2) {
        if (codec >= kCodecCount)
            throw std::runtime_error("Unsupported pcm codec stereo");
        reader->plane_kernel = nullptr;
        reader->stereo_kernel = kKernels[codec].read_stereo[m];
        reader->driver = read_driver_stereo;
    } else {
        if (codec >= kCodecCount)
            throw std::runtime_error("Unsupported pcm codec multi channels");
        reader->plane_kernel = nullptr;
        reader->stereo_kernel = nullptr;
        reader->driver = kKernels[codec].read_multi[m];
    }
    reader->read_mode = read_mode;
}

// Makes each scratch plane hold at least `samples` floats. It only grows, and growing discards the
// old contents, since the planes are freed and allocated anew rather than resized. The pointer
// array keeps its first length, so the channel count must not change while the reader holds
// planes.
void pcm_reader_reserve(PcmReader* reader, uint64_t samples)
{
    if (!reader->float_planes) {
        reader->float_planes = static_cast<float**>(std::calloc(reader->channels ? reader->channels : 1,
                                                                sizeof(float*)));
        if (!reader->float_planes)
            throw std::bad_alloc();
        reader->float_capacity = 0;
    }
    if (reader->float_capacity >= samples)
        return;
    if (samples > SIZE_MAX / sizeof(float))
        throw std::bad_alloc();
    // Capacity stays 0 until every plane is in place. If an allocation fails midway, the next call
    // starts over instead of trusting planes of mixed sizes, and the failed slot is null, which
    // free accepts.
    reader->float_capacity = 0;
    for (uint32_t c = 0; c < reader->channels; ++c) {
        std::free(reader->float_planes[c]);
        reader->float_planes[c] = static_cast<float*>(std::malloc(samples * sizeof(float)));
        if (!reader->float_planes[c])
            throw std::bad_alloc();
    }
    reader->float_capacity = samples;
}

// Uses channels as the length of the array, so it must run before that field is changed. Clearing
// the pointer makes a second call harmless and lets pcm_reader_reserve allocate afresh.
void pcm_reader_free(PcmReader* reader)
{
    if (reader->float_planes) {
        for (uint32_t c = 0; c < reader->channels; ++c)
            std::free(reader->float_planes[c]);
        std::free(reader->float_planes);
    }
    reader->float_planes = nullptr;
    reader->float_capacity = 0;
}

void pcm_reader_read(const PcmReader* reader, float* const* out, const uint8_t* const* src,
                     size_t samples)
{
    // The driver is null until kernels have been selected, so set-up must have succeeded first.
    reader->driver(reader, out, src, reader->channels, samples);
}

// Unlike the reader, the writer owns no memory, so it needs neither init nor free and can be set
// up again at will. If set-up throws, the driver has not been updated and the writer must not be
// used.
void pcm_writer_setup(PcmWriter* writer, const AudioFormat* format)
{
    if (format->channels == 0 || format->frequency == 0)
        throw std::runtime_error("invalid dest audio params");
    writer->channels = format->channels;
    writer->frequency = format->frequency;
    writer->codec = format->codec;
    writer->planar = format->channels == 1 ? 1 : format->planar;
    const uint32_t codec = writer->codec;
    // Cleared first, so that only the slot the chosen driver uses is filled; the multi-channel
    // driver uses neither.
    writer->plane_kernel = nullptr;
    writer->stereo_kernel = nullptr;
    if (writer->planar) {
        if (codec >= kCodecCount)
            throw std::runtime_error("Unsupported pcm codec p");
        writer->plane_kernel = kKernels[codec].write_plane;
        writer->driver = write_driver_planes;
    } else if (writer->channels == 2) {
        if (codec >= kCodecCount)
            throw std::runtime_error("Unsupported pcm codec p");
        writer->stereo_kernel = kKernels[codec].write_stereo;
        writer->driver = write_driver_stereo;
    } else {
        if (codec >= kCodecCount)
            throw std::runtime_error("Unsupported pcm codec gen");
        writer->driver = kKernels[codec].write_multi;
    }
}

void pcm_writer_write(const PcmWriter* writer, uint8_t* const* dst, const float* const* src,
                      size_t samples)
{
    writer->driver(writer, dst, src, writer->channels, samples);
}
