// Feeds arbitrary bytes to the HAP frame reader: inspection, texture and
// chunk counts, texture sizes from the headers (which must be what a
// successful decode writes), and decoding of both texture indices into an
// output buffer of exactly the capacity the reader is told, so that any read
// past the frame or write past the output is caught by the sanitizers.

#include "media/hap_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The frame gets an allocation of its own so that its end is exact.
    std::unique_ptr<uint8_t[]> frame(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(frame.get(), data, size);

    uint32_t count = 0;
    HapFrameTextureCount(frame.get(), size, &count);
    for (uint32_t index = 0; index < 2; ++index) {
        uint32_t value = 0;
        HapFrameChunkCount(frame.get(), size, index, &value);
        TextureFormatId format = TextureFormatId::Count;
        HapFrameTextureFormat(frame.get(), size, index, &format);
    }
    HapEncodeBuffer info;
    hap_encode_buffer_clear(&info);
    try {
        inspect_hap_frame(&info, 64, 64, frame.get(), size);
    } catch (const std::runtime_error&) {
    }

    // Output capacity from the last two bytes: up to 64 KiB, in steps of 16.
    size_t capacity = 64;
    if (size >= 2)
        capacity = (size_t(data[size - 1]) | (size_t(data[size - 2] & 0x0F) << 8)) * 16;
    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity ? capacity : 1]);
    for (uint32_t index = 0; index < 2; ++index) {
        uint64_t written = 0;
        TextureFormatId format = TextureFormatId::Count;
        const HapResult r = HapDecodeFrame(frame.get(), size, index, HapDecodeCallback_SingleThread, nullptr,
                                           out.get(), capacity, &written, &format);
        if (r == HapResult_No_Error && written > capacity)
            __builtin_trap();
        // The size the headers give is what a successful decode writes.
        uint64_t declared = 0;
        const HapResult d = HapFrameTextureSize(frame.get(), size, index, &declared);
        if (r == HapResult_No_Error && (d != HapResult_No_Error || declared != written))
            __builtin_trap();
    }
    hap_frame_contradicts_size(frame.get(), size, HapFrameCodec_HapQAlpha, 64, 64);
    return 0;
}
