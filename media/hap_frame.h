#pragma once
// HAP frames: the byte block stored as one video sample of a HAP movie.
//
// A frame is one texture section, or one multiple-texture section (type 0x0D)
// holding two texture sections (HAP Q Alpha). A texture section is raw
// (0xA0 | f), one snappy block (0xB0 | f, read only) or cut into chunks that
// are compressed one by one and decoded in parallel (0xC0 | f). Section
// headers are little-endian: 3 bytes of length and 1 byte of type, or, when
// those 3 bytes are zero, 4 more bytes holding a 32-bit length.
//
// The encode and decode functions never throw; they report a HapResult. The
// wrappers used by the nodes (encode_hap_frame, inspect_hap_frame,
// hap_encode_buffer_init) throw std::runtime_error with the result's text.
// Every length read from a frame is checked against the bytes that hold it;
// a frame that does not hold together gives HapResult_Bad_Frame.

#include <cstdint>
#include <cstdio>

#include "codec/texture_types.h"

// Codec of a HAP frame (also of a HAP movie).
using HapFrameCodec = uint32_t;
enum : HapFrameCodec {
    HapFrameCodec_Hap = 0,       // DXT1
    HapFrameCodec_HapAlpha = 1,  // DXT5
    HapFrameCodec_HapQ = 2,      // scaled YCoCg DXT5
    HapFrameCodec_HapQAlpha = 3, // scaled YCoCg DXT5, then RGTC1 alpha
    HapFrameCodec_HapAlphaOnly = 4, // RGTC1
    HapFrameCodec_HapR = 5,      // BPTC
    HapFrameCodec_Count,         // not a codec: the number of rows of media/hap_codec_table.cpp
};

using HapResult = uint32_t;
enum : HapResult {
    HapResult_No_Error = 0,
    HapResult_Bad_Arguments = 1,
    HapResult_Buffer_Too_Small = 2,
    HapResult_Bad_Frame = 3,
    HapResult_Internal_Error = 4,
};

enum : uint32_t {
    HapCompressor_None = 0,
    HapCompressor_Snappy = 1,
};

// Section types.
enum : uint32_t {
    HapSection_MultipleTextures = 0x0D,
    HapSection_DecodeInstructions = 0x01,
    HapSection_ChunkCompressorTable = 0x02,
    HapSection_ChunkSizeTable = 0x03,
    HapSection_ChunkOffsetTable = 0x04,
};

// Compressor bytes of a chunk.
enum : uint8_t {
    HapChunk_Stored = 0x0A,
    HapChunk_Snappy = 0x0B,
};

// Highest chunk count the writer uses for one texture.
constexpr uint32_t kHapMaxChunkRequest = 3355431;

struct HapEncodeBuffer {
    uint32_t width;
    uint32_t height;
    uint8_t* data;     // owned byte array, or the caller's frame after inspection
    uint64_t capacity; // bytes of data
    uint64_t used;     // bytes of the last encoded or inspected frame
    uint8_t texture_count;
    uint32_t chunk_count[2];
    HapFrameCodec codec;
};

// ---------------------------------------------------------------------------
// Writing

// Texture formats are the rows of codec/texture_types.h: a section's type
// holds its format's nibble. A value outside the rows is a bad argument.

// Writes one texture section. out_used receives the section's byte count.
HapResult HapEncodeTexture(const void* texture, uint64_t texture_size, TextureFormatId texture_format, uint32_t compressor,
                           uint32_t chunk_count, void* output, uint64_t output_capacity, uint64_t* out_used);

// Writes a whole frame of one or two textures.
HapResult HapEncodeFrame(uint32_t texture_count, const void* const* textures, const uint64_t* texture_sizes,
                         const TextureFormatId* texture_formats, const uint32_t* compressors,
                         const uint32_t* chunk_counts, void* output, uint64_t output_capacity, uint64_t* out_used);

// Upper bound of the size of a frame with these textures, whatever
// compressor is chosen later; 0 for bad arguments.
uint64_t HapMaxEncodedSize(uint32_t texture_count, const uint64_t* texture_sizes, const TextureFormatId* texture_formats,
                           const uint32_t* chunk_counts);

// header_size 4: 24-bit length; any other: zero 24 bits and a 32-bit length.
void write_hap_section_header(uint8_t* output, uint32_t header_size, uint32_t length, uint32_t type);

// Sizes the buffer for a codec and picture size and allocates `data`.
// Throws "Unknown codec", or a size error for pictures too large for a frame.
void hap_encode_buffer_init(HapEncodeBuffer* buffer, uint32_t width, uint32_t height, HapFrameCodec codec,
                            uint32_t chunk_count);
void hap_encode_buffer_clear(HapEncodeBuffer* buffer);
void hap_encode_buffer_free(HapEncodeBuffer* buffer);

// Encodes a frame of the buffer's codec into `data` (both textures with the
// same chunk count and compressor); `used` receives its size.
void encode_hap_frame(HapEncodeBuffer* buffer, const void* texture0, const void* texture1, uint64_t size0,
                      uint64_t size1, uint32_t chunk_count, uint32_t compressor);

// ---------------------------------------------------------------------------
// Reading

using HapDecodeWorkFunction = void (*)(void* work_data, uint32_t index);
// Must call function(work_data, i) once for every i in [0, count) and return
// when all calls have returned.
using HapDecodeCallback = void (*)(HapDecodeWorkFunction function, void* work_data, uint32_t count, void* info);

void HapDecodeCallback_SingleThread(HapDecodeWorkFunction function, void* work_data, uint32_t count, void* info);
void HapDecodeCallback_MultiThread(HapDecodeWorkFunction function, void* work_data, uint32_t count, void* info);

// Finds texture section `texture_index` of a frame.
HapResult find_hap_section(const void* frame, uint64_t frame_size, uint32_t texture_index, const void** out_payload,
                           uint64_t* out_length, uint32_t* out_type);

// Decodes one texture section's payload into output. A section type whose
// nibble is no format's gives HapResult_Bad_Frame and TextureFormatId::Count.
HapResult HapDecodeTexture(const void* payload, uint64_t payload_length, uint32_t section_type,
                           HapDecodeCallback callback, void* info, void* output, uint64_t output_capacity,
                           uint64_t* out_bytes_written, TextureFormatId* out_texture_format);

HapResult HapDecodeFrame(const void* frame, uint64_t frame_size, uint32_t texture_index, HapDecodeCallback callback,
                         void* info, void* output, uint64_t output_capacity, uint64_t* out_bytes_written,
                         TextureFormatId* out_texture_format);

HapResult HapFrameTextureCount(const void* frame, uint64_t frame_size, uint32_t* out_count);
HapResult HapFrameTextureFormat(const void* frame, uint64_t frame_size, uint32_t texture_index,
                                TextureFormatId* out_format);
HapResult HapFrameChunkCount(const void* frame, uint64_t frame_size, uint32_t texture_index, uint32_t* out_count);
// Bytes texture `texture_index` decodes to, as its section headers give them
// (the stored length, or the lengths snappy records); nothing is
// decompressed or allocated.
HapResult HapFrameTextureSize(const void* frame, uint64_t frame_size, uint32_t texture_index, uint64_t* out_size);

// Points the buffer at a frame held by the caller and derives its texture
// count, chunk counts and codec. The buffer does not own the frame: do not
// free it with hap_encode_buffer_free. Throws on a frame that is not HAP.
void inspect_hap_frame(HapEncodeBuffer* buffer, uint32_t width, uint32_t height, const void* frame,
                       uint64_t frame_size);

// True when the section headers of a frame give a texture of another byte
// count than a width x height picture of `codec` needs: the frame cannot
// fill that picture, whatever a sample description claims. A frame whose
// headers do not give the sizes is left to the decoder (false). The texture
// index and both sizes are given back when asked for.
bool hap_frame_contradicts_size(const void* frame, uint64_t frame_size, HapFrameCodec codec, uint32_t width,
                                uint32_t height, uint32_t* out_texture = nullptr, uint64_t* out_found = nullptr,
                                uint64_t* out_expected = nullptr);

// Reads `size` bytes at `offset` of an open file into a new `data` array and
// inspects them; free with hap_encode_buffer_free.
void inspect_hap_frame_in_file(HapEncodeBuffer* buffer, uint32_t width, uint32_t height, std::FILE* file,
                               uint64_t offset, uint32_t size);

const char* hap_result_text(HapResult result);

// Codec of a HAP sample-description FourCC (first character in the high
// byte; the FourCCs are listed in media/hap_codec_table.cpp). Throws
// "Mov dataformat not hap codec" for any other.
HapFrameCodec hap_codec_from_fourcc(uint32_t fourcc);
// The texture-frame kind (VideoFrameDxtData_*) of the codec of a HAP
// sample-description FourCC; VideoFrameUnknown for any other FourCC.
uint32_t hap_frame_kind_from_fourcc(uint32_t fourcc);
