/*
 * Writes and reads HAP frames, in which a texture section holds its bytes stored, as one snappy
 * stream or as separately compressed chunks, and two textures share an outer section. Encoding
 * runs from encode_hap_frame through HapEncodeFrame to HapEncodeTexture, into a buffer that
 * hap_encode_buffer_init has sized beforehand. Decoding locates a section with find_hap_section
 * and passes its payload to HapDecodeTexture, which checks and lays out all chunks before it runs
 * them, possibly in parallel. The queries for count, format and size walk the same sections
 * without decompressing. The core reports a HapResult; the wrappers that inspect or encode for the
 * nodes turn failures into exceptions.
 */
#include "media/hap_frame.h"

#include "codec/texture_types.h"
#include "media/byte_cursor.h"
#include "media/file_access.h"
#include "media/hap_codec_table.h"
#include "media/video_frame.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/parallel_for.h"

#include <snappy-c.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// The largest payload a 4-byte header can describe, as its length field has 24 bits. A longer one
// needs the 8-byte header with its 32-bit length.
constexpr uint64_t kShortLengthLimit = 0xFFFFFF;
constexpr uint64_t kLongLengthLimit = 0xFFFFFFFF;

// Texture nibble of a section type for a texture format; 0 when unknown.
uint32_t texture_nibble(TextureFormatId format)
{
    const TextureFormatRow* row = texture_format_row(format);
    return row ? row->hap_nibble : 0;
}

// Texture format of a section type's low nibble; TextureFormatId::Count
// when unknown.
TextureFormatId format_of_nibble(uint32_t nibble)
{
    const TextureFormatRow* row = texture_format_of_nibble(nibble);
    return row ? row->id : TextureFormatId::Count;
}

// 16 for a format of no row.
uint64_t block_bytes_of_format(TextureFormatId format)
{
    // The fallback is not zero, so dividing by the result stays defined for an unknown format.
    const TextureFormatRow* row = texture_format_row(format);
    return row ? kTextureBlocks[row->block].block_bytes : 16;
}

// Chunk count actually used for a texture: the largest count not above the
// request that divides the number of blocks.
uint32_t effective_chunk_count(uint64_t texture_size, TextureFormatId format, uint32_t requested)
{
    // The request must not be 0, because callers divide by the result. The search ends at 1 at the
    // latest: with 100 blocks and a starting count of 8, the counts 8, 7 and 6 leave a remainder
    // and 5 is used.
    uint32_t n = requested < kHapMaxChunkRequest ? requested : kHapMaxChunkRequest;
    const uint64_t blocks = texture_size / block_bytes_of_format(format);
    while (n > 1 && blocks % n != 0)
        --n;
    return n;
}

// Upper bound for one written section. Each chunk costs one compressor byte and four size bytes,
// hence 5n; the 20 covers a section header of up to 8 bytes and the three 4-byte headers of the
// instructions and their two tables.
uint64_t max_section_size(uint64_t texture_size, uint32_t n, bool snappy)
{
    if (snappy)
        return uint64_t(n) * snappy_max_compressed_length(texture_size / n) + 5ull * n + 20;
    return texture_size + 5ull * n + 20;
}

struct Section {
    uint32_t type = 0;
    ByteCursor body; // the section's payload
};

// Reads the section at the cursor and moves past it. The section must lie
// entirely inside the cursor's bytes.
bool next_section(ByteCursor& c, Section* out)
{
    // The bytes are a 24-bit length, then the type. A 24-bit length of 0 means that the real
    // length follows the type as 32 bits, so an empty section is one where both are 0.
    uint64_t length = c.le24();
    const uint32_t type = c.u8();
    if (length == 0)
        length = c.le32();
    // The header reads are not checked one by one; this test covers them all before the length is
    // used. On failure *out is unchanged, though the cursor has moved.
    if (c.overrun() || length > c.left())
        return false;
    out->type = type;
    out->body = c.sub(length);
    return true;
}

// Tables of a chunked texture section.
struct DecodeInstructions {
    ByteCursor compressors; // one byte per chunk
    ByteCursor sizes;       // one 32-bit size per chunk
    ByteCursor offsets;     // one 32-bit offset per chunk, when present
    bool has_compressors = false, has_sizes = false, has_offsets = false;
    uint32_t count = 0;
    ByteCursor data;        // from the end of the decode instructions to the end of the payload
};

// Reads the instruction section at the front of a chunked payload and picks its tables by type, in
// whatever order they come. The fields of *out are filled along the way, so they count only when
// the result is HapResult_No_Error.
HapResult parse_decode_instructions(const uint8_t* payload, uint64_t length, DecodeInstructions* out)
{
    ByteCursor c(payload, length);
    Section outer;
    if (!next_section(c, &outer) || outer.type != HapSection_DecodeInstructions || outer.body.size() == 0)
        return HapResult_Bad_Frame;
    // Chunk positions count from here, whether they come from the offset table or from adding up
    // the sizes.
    out->data = c.sub(c.left());

    // Chunk counts given by each table; every table that is present must
    // give the same non-zero count.
    uint64_t compressor_count = 0, size_count = 0, offset_count = 0;
    ByteCursor& inner = outer.body;
    // Each pass consumes at least a 4-byte header or fails, so the loop ends even when the inner
    // sections are empty.
    while (inner.left() > 0) {
        Section s;
        if (!next_section(inner, &s))
            return HapResult_Bad_Frame;
        const uint64_t n = s.body.size();
        switch (s.type) {
        case HapSection_ChunkCompressorTable:
            out->compressors = s.body;
            out->has_compressors = true;
            compressor_count = n;
            break;
        case HapSection_ChunkSizeTable:
            if (n % 4 != 0)
                return HapResult_Bad_Frame;
            out->sizes = s.body;
            out->has_sizes = true;
            size_count = n / 4;
            break;
        case HapSection_ChunkOffsetTable:
            if (n % 4 != 0)
                return HapResult_Bad_Frame;
            out->offsets = s.body;
            out->has_offsets = true;
            offset_count = n / 4;
            break;
        // An unknown section is skipped, since next_section has already moved past it. If a table
        // appears twice, the later one replaces the earlier.
        default:
            break;
        }
    }
    // The compressor table has one byte per chunk, so its length is the count. Three chunks need 3
    // compressor bytes and 12 size bytes; a size table of 8 bytes would give 2 and be refused.
    // Only the offset table may be absent.
    const uint64_t count = compressor_count;
    if (!out->has_compressors || !out->has_sizes || count == 0 || count > 0xFFFFFFFFu || size_count != count ||
        (out->has_offsets && offset_count != count))
        return HapResult_Bad_Frame;
    out->count = uint32_t(count);
    return HapResult_No_Error;
}

// What decode_chunk needs for one chunk. decode_chunked fills in every entry before any chunk
// runs; from then on a call writes only its own result and its own output range, so chunks can run
// at the same time without a lock.
struct ChunkWork {
    const uint8_t* source;
    uint64_t source_size;
    uint8_t* output;
    uint64_t output_size;
    uint8_t compressor;
    HapResult result;
};

// What the callback's work pointer refers to. It does not own the array, which decode_chunked
// frees.
struct ChunkTable {
    ChunkWork* chunks;
};

// Decodes one chunk. The work function has no return value, so the outcome goes into the chunk's
// result, which decode_chunked reads once all chunks have run.
void decode_chunk(void* work_data, uint32_t index)
{
    ChunkWork& c = static_cast<ChunkTable*>(work_data)->chunks[index];
    if (c.compressor == HapChunk_Snappy) {
        // Goes in as the room at the output and comes back as the bytes written. It must match the
        // size announced by the stream, or the texture would have a gap.
        size_t produced = size_t(c.output_size);
        const snappy_status st = snappy_uncompress(reinterpret_cast<const char*>(c.source), size_t(c.source_size),
                                                   reinterpret_cast<char*>(c.output), &produced);
        if (st == SNAPPY_INVALID_INPUT)
            c.result = HapResult_Bad_Frame;
        else if (st != SNAPPY_OK)
            c.result = HapResult_Internal_Error;
        else if (produced != c.output_size)
            c.result = HapResult_Bad_Frame;
        else
            c.result = HapResult_No_Error;
    } else if (c.compressor == HapChunk_Stored) {
        // walk_chunks gave a stored chunk its source size as output size, so the copy fills its
        // range exactly.
        if (c.source_size)
            std::memcpy(c.output, c.source, size_t(c.source_size));
        c.result = HapResult_No_Error;
    } else {
        // walk_chunks lets an unknown compressor byte through with the source size as output size;
        // it becomes a bad frame here.
        c.result = HapResult_Bad_Frame;
    }
}

// Locates each chunk of a chunked texture and reads its decoded size from
// its header; calls each(index, compressor, source, source_size, output_size)
// in chunk order. Nothing is decompressed.
template <typename Each>
HapResult walk_chunks(DecodeInstructions di, Each&& each)
{
    // Without an offset table the chunks lie back to back: sizes 10, 20 and 5 start at 0, 10 and
    // 30. The instructions are taken by value, so reading the tables does not move the caller's
    // cursors.
    uint64_t running_source = 0;
    for (uint32_t i = 0; i < di.count; ++i) {
        const uint8_t compressor = di.compressors.u8();
        const uint64_t source_size = di.sizes.le32();
        const uint64_t position = di.has_offsets ? di.offsets.le32() : running_source;
        running_source += source_size;
        // The chunk's bytes must lie inside the section.
        const uint8_t* source = di.data.seek(position) ? di.data.take(source_size) : nullptr;
        if (!source)
            return HapResult_Bad_Frame;
        // A chunk that is not snappy keeps its source size. For snappy this is only the size its
        // stream announces, which decode_chunk later holds against what was really produced.
        uint64_t output_size = source_size;
        if (compressor == HapChunk_Snappy) {
            size_t size = 0;
            const snappy_status st =
                snappy_uncompressed_length(reinterpret_cast<const char*>(source), size_t(source_size), &size);
            if (st == SNAPPY_INVALID_INPUT)
                return HapResult_Bad_Frame;
            if (st != SNAPPY_OK)
                return HapResult_Internal_Error;
            output_size = size;
        }
        each(i, compressor, source, source_size, output_size);
    }
    return HapResult_No_Error;
}

// Works in passes: collect and check all chunks, give each its place in the output, run them, then
// gather the results. Nothing is written before the total is known to fit, but a chunk that fails
// later can leave the output partly filled. *out_written is set only on success.
HapResult decode_chunked(const uint8_t* payload, uint64_t length, HapDecodeCallback callback, void* info,
                         uint8_t* output, uint64_t capacity, uint64_t* out_written)
{
    DecodeInstructions di;
    HapResult r = parse_decode_instructions(payload, length, &di);
    if (r != HapResult_No_Error)
        return r;

    const uint32_t n = di.count;
    ChunkTable table{new (std::nothrow) ChunkWork[n]};
    if (!table.chunks)
        return HapResult_Internal_Error;
    // Frees the array on every return below, including the one in the catch block.
    struct Release {
        ChunkWork* p;
        ~Release() { delete[] p; }
    } release{table.chunks};

    uint64_t running_output = 0;
    r = walk_chunks(di, [&](uint32_t i, uint8_t compressor, const uint8_t* source, uint64_t source_size,
                            uint64_t output_size) {
        ChunkWork& c = table.chunks[i];
        c.compressor = compressor;
        c.source = source;
        c.source_size = source_size;
        c.output_size = output_size;
        c.result = HapResult_No_Error;
        // The place is set in a later pass, once the total fits; a pointer computed now could lie
        // beyond the output buffer.
        c.output = nullptr;
        // Each size is below 2^32 and there are fewer than 2^32 chunks, so
        // the sums cannot wrap.
        running_output += output_size;
    });
    if (r != HapResult_No_Error)
        return r;
    if (running_output > capacity)
        return HapResult_Buffer_Too_Small;
    uint64_t out_position = 0;
    // The ranges follow each other in chunk order and cannot overlap: decoded sizes 4096, 4096 and
    // 2048 start at 0, 4096 and 8192.
    for (uint32_t i = 0; i < n; ++i) {
        table.chunks[i].output = output + out_position;
        out_position += table.chunks[i].output_size;
    }

    if (n == 1 || !callback) {
        for (uint32_t i = 0; i < n; ++i)
            decode_chunk(&table, i);
    } else {
        // The callback must have run every index before it returns, because the results are read
        // and the array is freed right after. Results start as HapResult_No_Error, so an index
        // left out would not show up as a failure. An exception becomes a result code here.
        try {
            callback(decode_chunk, &table, n, info);
        } catch (...) {
            return HapResult_Internal_Error;
        }
    }
    // The lowest failing index decides the error, in whatever order the chunks ran.
    for (uint32_t i = 0; i < n; ++i)
        if (table.chunks[i].result != HapResult_No_Error)
            return table.chunks[i].result;
    *out_written = running_output;
    return HapResult_No_Error;
}

} // namespace

// ---------------------------------------------------------------------------
// Writing

void write_hap_section_header(uint8_t* output, uint32_t header_size, uint32_t length, uint32_t type)
{
    // A 24-bit field of 0 tells next_section to read the long length. The 4-byte form is valid
    // only for lengths up to 0xFFFFFF, which the caller must ensure. Length 20 with type 0xAB in 4
    // bytes becomes 14 00 00 AB.
    ByteWriter w(output, header_size);
    w.le24(header_size == 4 ? length : 0);
    w.u8(uint8_t(type));
    if (header_size != 4)
        w.le32(length);
}

// Writes one complete section, header included. With snappy it builds the chunked form first and
// falls back to a plain copy of the texture when that does not pay. The output is filled in place,
// so it must not overlap the texture.
HapResult HapEncodeTexture(const void* texture, uint64_t texture_size, TextureFormatId texture_format, uint32_t compressor,
                           uint32_t chunk_count, void* output, uint64_t output_capacity, uint64_t* out_used)
{
    const uint32_t nibble = texture_nibble(texture_format);
    if (!texture || texture_size == 0 || nibble == 0 || compressor > HapCompressor_Snappy || !output || !out_used ||
        chunk_count == 0)
        return HapResult_Bad_Arguments;
    // A section length is a 32-bit number.
    if (texture_size > kLongLengthLimit)
        return HapResult_Bad_Arguments;
    const bool snappy = compressor == HapCompressor_Snappy;
    // Chunks are whole blocks: a texture that is not a whole number of blocks
    // cannot be cut without losing its tail.
    if (snappy && texture_size % block_bytes_of_format(texture_format) != 0)
        return HapResult_Bad_Arguments;

    const uint32_t n = effective_chunk_count(texture_size, texture_format, chunk_count);
    // The test uses the worst case, so a buffer that would hold the actual result can still be
    // refused. Further down, snappy relies on this room for each chunk.
    if (output_capacity < max_section_size(texture_size, n, snappy))
        return HapResult_Buffer_Too_Small;

    const uint8_t* src = static_cast<const uint8_t*>(texture);
    uint8_t* out = static_cast<uint8_t*>(output);
    uint32_t h = texture_size <= kShortLengthLimit ? 4 : 8;
    uint64_t length = texture_size;
    uint32_t type = 0xA0 | nibble;

    if (snappy) {
        // The header size must be settled before compressing, as the payload starts right behind
        // it. Raw size plus tables bounds the payload, since no chunk takes more than its raw
        // size. A texture of 16777200 bytes in 3 chunks gives 16777227, above the limit of
        // 16777215, so it gets 8 bytes although the texture alone would fit the short header.
        if (texture_size + 5ull * n + 12 > kShortLengthLimit)
            h = 8;
        // The order is instruction header, compressor table header, n compressor bytes, size table
        // header, 4n size bytes, chunk data. With n = 4 the data starts 32 bytes after the section
        // header.
        uint8_t* instructions = out + h;
        uint8_t* compressors = instructions + 8;
        uint8_t* sizes = compressors + n + 4;
        uint8_t* data = sizes + 4ull * n;
        // This length covers both tables with their headers but not the instruction header itself:
        // 28 for n = 4.
        write_hap_section_header(instructions, 4, 5 * n + 8, HapSection_DecodeInstructions);
        write_hap_section_header(instructions + 4, 4, n, HapSection_ChunkCompressorTable);
        write_hap_section_header(compressors + n, 4, 4 * n, HapSection_ChunkSizeTable);

        // Divides without remainder: the texture is a whole number of blocks and n divides that
        // number.
        const uint64_t chunk_size = texture_size / n;
        ByteWriter size_table(sizes, 4ull * n);
        uint64_t written = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* chunk = src + uint64_t(i) * chunk_size;
            uint8_t* dst = data + written;
            // The room left is enough for snappy's worst case on every chunk: max_section_size
            // reserved that much for each, and the chunks before this one took at most their raw
            // size.
            size_t compressed = size_t(output_capacity - uint64_t(dst - out));
            if (snappy_compress(reinterpret_cast<const char*>(chunk), size_t(chunk_size), reinterpret_cast<char*>(dst),
                                &compressed) != SNAPPY_OK)
                return HapResult_Internal_Error;
            // Snappy can enlarge data that does not compress. The raw chunk then overwrites the
            // attempt, so a chunk never takes more than chunk_size; a tie is stored raw too.
            if (compressed >= chunk_size) {
                std::memcpy(dst, chunk, size_t(chunk_size));
                compressors[i] = HapChunk_Stored;
                compressed = size_t(chunk_size);
            } else {
                compressors[i] = HapChunk_Snappy;
            }
            size_table.le32(uint32_t(compressed));
            written += compressed;
        }
        const uint64_t chunked_length = 5ull * n + 12 + written;
        // The chunked form must beat the raw size plus the header size. For 4096 bytes in 4 chunks
        // with a 4-byte header the limit is 4100: chunks totalling 4000 bytes make 4032 and are
        // kept, while 4096 make 4128 and the raw copy wins.
        if (chunked_length < texture_size + h && chunked_length <= kLongLengthLimit) {
            length = chunked_length;
            type = 0xC0 | nibble;
        }
    }
    // Reached without snappy and when chunking did not pay; in the second case the copy overwrites
    // the tables and chunks written at the same place.
    if (type == (0xA0 | nibble))
        std::memcpy(out + h, src, size_t(texture_size));
    // Written last because length and type are known only now. The size must still be h, since the
    // payload already lies at that distance.
    write_hap_section_header(out, h, uint32_t(length), type);
    *out_used = h + length;
    return HapResult_No_Error;
}

// Writes a single texture as a bare section, and two textures one after the other inside an outer
// section. If the second texture fails, the first is already in the output, but no outer header
// has been written.
HapResult HapEncodeFrame(uint32_t texture_count, const void* const* textures, const uint64_t* texture_sizes,
                         const TextureFormatId* texture_formats, const uint32_t* compressors,
                         const uint32_t* chunk_counts, void* output, uint64_t output_capacity, uint64_t* out_used)
{
    if ((texture_count != 1 && texture_count != 2) || !textures || !texture_sizes || !texture_formats ||
        !compressors || !chunk_counts || !output || output_capacity == 0 || !out_used)
        return HapResult_Bad_Arguments;
    for (uint32_t i = 0; i < texture_count; ++i)
        if (chunk_counts[i] == 0)
            return HapResult_Bad_Arguments;

    if (texture_count == 1)
        return HapEncodeTexture(textures[0], texture_sizes[0], texture_formats[0], compressors[0], chunk_counts[0],
                                output, output_capacity, out_used);

    const auto is_pair_format = [](TextureFormatId f) {
        return f == TextureFormatId::YCoCg_DXT5 || f == TextureFormatId::A_RGTC1;
    };
    if (!is_pair_format(texture_formats[0]) && !is_pair_format(texture_formats[1]))
        return HapResult_Bad_Arguments;

    // The outer header's size has to be chosen before the sections behind it exist, so their total
    // is bounded from above. A raw section takes at most its texture size plus 8, and a chunked
    // one is kept only below the size plus 16, while each term here is at least the size plus 17.
    uint64_t estimate = 0;
    for (uint32_t i = 0; i < 2; ++i)
        estimate += 5ull * chunk_counts[i] + texture_sizes[i] + 12;
    const uint32_t outer = estimate > kShortLengthLimit ? 8 : 4;
    // Keeps the subtraction in the remaining capacity below from wrapping.
    if (output_capacity < outer)
        return HapResult_Buffer_Too_Small;

    uint8_t* out = static_cast<uint8_t*>(output);
    uint64_t total = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        uint64_t used = 0;
        const HapResult r = HapEncodeTexture(textures[i], texture_sizes[i], texture_formats[i], compressors[i],
                                             chunk_counts[i], out + outer + total, output_capacity - outer - total,
                                             &used);
        if (r != HapResult_No_Error)
            return r;
        // The second section starts right where the first one really ended, not at its estimated
        // end.
        total += used;
    }
    // Each section fits 32 bits on its own, but their sum may not.
    if (total > kLongLengthLimit)
        return HapResult_Bad_Arguments;
    write_hap_section_header(out, outer, uint32_t(total), HapSection_MultipleTextures);
    *out_used = outer + total;
    return HapResult_No_Error;
}

// Worst case for a whole frame: 8 bytes for an outer header, then for each texture the same bound
// as max_section_size with snappy. The chunk count is reduced just as in HapEncodeTexture, so both
// reckon with the same number of chunks. A result of 0 means bad arguments.
uint64_t HapMaxEncodedSize(uint32_t texture_count, const uint64_t* texture_sizes, const TextureFormatId* texture_formats,
                           const uint32_t* chunk_counts)
{
    if ((texture_count != 1 && texture_count != 2) || !texture_sizes || !texture_formats || !chunk_counts)
        return 0;
    uint64_t total = 8;
    for (uint32_t i = 0; i < texture_count; ++i) {
        if (chunk_counts[i] == 0)
            return 0;
        const uint32_t n = effective_chunk_count(texture_sizes[i], texture_formats[i], chunk_counts[i]);
        total += 20 + uint64_t(n) * (snappy_max_compressed_length(texture_sizes[i] / n) + 5);
    }
    return total;
}

// ---------------------------------------------------------------------------
// Reading

void HapDecodeCallback_SingleThread(HapDecodeWorkFunction function, void* work_data, uint32_t count, void*)
{
    for (uint32_t i = 0; i < count; ++i)
        function(work_data, i);
}

void HapDecodeCallback_MultiThread(HapDecodeWorkFunction function, void* work_data, uint32_t count, void*)
{
    if (count == 0)
        return;
    if (count == 1) {
        function(work_data, 0);
        return;
    }
    // decode_chunked reads the results as soon as this returns, so every index must be finished by
    // then.
    platform::parallel_for(count, [function, work_data](uint32_t i) { function(work_data, i); });
}

// Finds the payload of one texture; a frame without an outer section counts as texture 0 alone.
// The payload pointer leads into the frame, so it is good only as long as the frame's bytes. An
// index past the last texture is a bad argument, a damaged section a bad frame.
HapResult find_hap_section(const void* frame, uint64_t frame_size, uint32_t texture_index, const void** out_payload,
                           uint64_t* out_length, uint32_t* out_type)
{
    if (!frame || !out_payload || !out_length || !out_type)
        return HapResult_Bad_Arguments;
    ByteCursor c(frame, frame_size);
    Section top;
    if (!next_section(c, &top))
        return HapResult_Bad_Frame;

    if (top.type == HapSection_MultipleTextures) {
        // Sections carry no index, so the earlier ones are stepped over by their lengths. Those
        // behind the requested one are not looked at.
        for (uint32_t number = 0;; ++number) {
            if (top.body.left() == 0)
                return HapResult_Bad_Arguments;
            Section s;
            if (!next_section(top.body, &s))
                return HapResult_Bad_Frame;
            if (number == texture_index) {
                *out_payload = s.body.current();
                *out_length = s.body.size();
                *out_type = s.type;
                return HapResult_No_Error;
            }
        }
    }
    if (texture_index != 0) {
        *out_payload = nullptr;
        *out_length = 0;
        *out_type = 0;
        return HapResult_Bad_Arguments;
    }
    *out_payload = top.body.current();
    *out_length = top.body.size();
    *out_type = top.type;
    return HapResult_No_Error;
}

// Takes the texture format from the low nibble of the section type and the storage from the high
// one. *out_texture_format is set before decoding, to Count for an unknown nibble, while
// *out_bytes_written is set only on success. The callback matters only for chunked sections and
// may be null.
HapResult HapDecodeTexture(const void* payload, uint64_t payload_length, uint32_t section_type,
                           HapDecodeCallback callback, void* info, void* output, uint64_t output_capacity,
                           uint64_t* out_bytes_written, TextureFormatId* out_texture_format)
{
    if (!payload || !output || !out_bytes_written || !out_texture_format)
        return HapResult_Bad_Arguments;
    const TextureFormatId format = format_of_nibble(section_type & 0x0F);
    *out_texture_format = format;
    if (format == TextureFormatId::Count)
        return HapResult_Bad_Frame;

    const uint8_t* in = static_cast<const uint8_t*>(payload);
    uint8_t* out = static_cast<uint8_t*>(output);
    switch (section_type & 0xF0) {
    case 0xA0:
        if (output_capacity < payload_length)
            return HapResult_Buffer_Too_Small;
        if (payload_length)
            std::memcpy(out, in, size_t(payload_length));
        *out_bytes_written = payload_length;
        return HapResult_No_Error;
    // The whole texture as one snappy stream. HapEncodeTexture never writes this form; it is only
    // read.
    case 0xB0: {
        size_t size = 0;
        if (snappy_uncompressed_length(reinterpret_cast<const char*>(in), size_t(payload_length), &size) !=
            SNAPPY_OK)
            return HapResult_Bad_Frame;
        // The announced size is held against the capacity before a byte is decompressed.
        if (output_capacity < size)
            return HapResult_Buffer_Too_Small;
        size_t produced = size;
        const snappy_status st = snappy_uncompress(reinterpret_cast<const char*>(in), size_t(payload_length),
                                                   reinterpret_cast<char*>(out), &produced);
        if (st == SNAPPY_INVALID_INPUT || (st == SNAPPY_OK && produced != size))
            return HapResult_Bad_Frame;
        if (st != SNAPPY_OK)
            return HapResult_Internal_Error;
        *out_bytes_written = size;
        return HapResult_No_Error;
    }
    case 0xC0:
        return decode_chunked(in, payload_length, callback, info, out, output_capacity, out_bytes_written);
    default:
        return HapResult_Bad_Frame;
    }
}

// Finds and decodes in one step. Unlike HapDecodeTexture it insists on a callback, even when the
// texture turns out not to be chunked.
HapResult HapDecodeFrame(const void* frame, uint64_t frame_size, uint32_t texture_index, HapDecodeCallback callback,
                         void* info, void* output, uint64_t output_capacity, uint64_t* out_bytes_written,
                         TextureFormatId* out_texture_format)
{
    if (!frame || !callback || !output || !out_texture_format || !out_bytes_written || texture_index >= 2)
        return HapResult_Bad_Arguments;
    const void* payload = nullptr;
    uint64_t length = 0;
    uint32_t type = 0;
    const HapResult r = find_hap_section(frame, frame_size, texture_index, &payload, &length, &type);
    if (r != HapResult_No_Error)
        return r;
    return HapDecodeTexture(payload, length, type, callback, info, output, output_capacity, out_bytes_written,
                            out_texture_format);
}

HapResult HapFrameTextureCount(const void* frame, uint64_t frame_size, uint32_t* out_count)
{
    if (!frame || !out_count)
        return HapResult_Bad_Arguments;
    ByteCursor c(frame, frame_size);
    Section top;
    if (!next_section(c, &top))
        return HapResult_Bad_Frame;
    if (top.type != HapSection_MultipleTextures) {
        *out_count = 1;
        return HapResult_No_Error;
    }
    // Counts the sections without looking at their types. An empty outer section gives 0 and still
    // succeeds.
    uint32_t count = 0;
    while (top.body.left() > 0) {
        Section s;
        if (!next_section(top.body, &s))
            return HapResult_Bad_Frame;
        ++count;
    }
    *out_count = count;
    return HapResult_No_Error;
}

HapResult HapFrameTextureFormat(const void* frame, uint64_t frame_size, uint32_t texture_index,
                                TextureFormatId* out_format)
{
    if (!out_format)
        return HapResult_Bad_Arguments;
    const void* payload = nullptr;
    uint64_t length = 0;
    uint32_t type = 0;
    const HapResult r = find_hap_section(frame, frame_size, texture_index, &payload, &length, &type);
    if (r != HapResult_No_Error)
        return r;
    const TextureFormatId format = format_of_nibble(type & 0x0F);
    if (format == TextureFormatId::Count)
        return HapResult_Bad_Frame;
    *out_format = format;
    return HapResult_No_Error;
}

// Tells the decoded size from the headers alone. For snappy data it is the size the streams
// announce, so decoding can still fail afterwards. Once out_size is known to be non-null, every
// failure leaves 0 in it.
HapResult HapFrameTextureSize(const void* frame, uint64_t frame_size, uint32_t texture_index, uint64_t* out_size)
{
    if (!out_size)
        return HapResult_Bad_Arguments;
    *out_size = 0;
    if (!frame || texture_index > 1)
        return HapResult_Bad_Arguments;
    const void* payload = nullptr;
    uint64_t length = 0;
    uint32_t type = 0;
    const HapResult r = find_hap_section(frame, frame_size, texture_index, &payload, &length, &type);
    if (r != HapResult_No_Error)
        return r;
    const auto* in = static_cast<const uint8_t*>(payload);
    switch (type & 0xF0) {
    case 0xA0:
        *out_size = length;
        return HapResult_No_Error;
    case 0xB0: {
        size_t size = 0;
        if (snappy_uncompressed_length(reinterpret_cast<const char*>(in), size_t(length), &size) != SNAPPY_OK)
            return HapResult_Bad_Frame;
        *out_size = size;
        return HapResult_No_Error;
    }
    case 0xC0: {
        DecodeInstructions di;
        HapResult pr = parse_decode_instructions(in, length, &di);
        if (pr != HapResult_No_Error)
            return pr;
        uint64_t total = 0;
        // The same walk as in decoding, so a chunk lying outside the section fails here too; the
        // total is handed out only when the whole walk succeeds.
        pr = walk_chunks(di, [&](uint32_t, uint8_t, const uint8_t*, uint64_t, uint64_t output_size) {
            total += output_size;
        });
        if (pr != HapResult_No_Error)
            return pr;
        *out_size = total;
        return HapResult_No_Error;
    }
    default:
        return HapResult_Bad_Frame;
    }
}

HapResult HapFrameChunkCount(const void* frame, uint64_t frame_size, uint32_t texture_index, uint32_t* out_count)
{
    if (!out_count)
        return HapResult_Bad_Arguments;
    *out_count = 0;
    if (!frame || texture_index > 1)
        return HapResult_Bad_Arguments;
    const void* payload = nullptr;
    uint64_t length = 0;
    uint32_t type = 0;
    const HapResult r = find_hap_section(frame, frame_size, texture_index, &payload, &length, &type);
    if (r != HapResult_No_Error)
        return r;
    switch (type & 0xF0) {
    // A raw texture and a single snappy stream both count as one chunk.
    case 0xA0:
    case 0xB0:
        *out_count = 1;
        return HapResult_No_Error;
    case 0xC0: {
        DecodeInstructions di;
        const HapResult pr = parse_decode_instructions(static_cast<const uint8_t*>(payload), length, &di);
        if (pr != HapResult_No_Error)
            return pr;
        *out_count = di.count;
        return HapResult_No_Error;
    }
    default:
        return HapResult_Bad_Frame;
    }
}

const char* hap_result_text(HapResult result)
{
    switch (result) {
    case HapResult_No_Error:
        return "HapResult_No_Error";
    case HapResult_Bad_Arguments:
        return "HapResult_Bad_Arguments";
    case HapResult_Buffer_Too_Small:
        return "HapResult_Buffer_Too_Small";
    case HapResult_Bad_Frame:
        return "HapResult_Bad_Frame";
    case HapResult_Internal_Error:
        return "HapResult_Internal_Error";
    default:
        return "HapResult : Error unknown";
    }
}

// ---------------------------------------------------------------------------
// Node-facing wrappers

namespace {

void throw_on(HapResult r)
{
    if (r != HapResult_No_Error)
        throw std::runtime_error(hap_result_text(r));
}

// Meant for frames with one texture: YCoCg_DXT5 alone is HAP Q, and only together with an A_RGTC1
// texture is it HAP Q Alpha, which inspect_hap_frame settles itself.
HapFrameCodec codec_of_format(TextureFormatId format)
{
    const HapCodecInfo* info = hap_codec_info_by_texture_format(format);
    if (!info)
        throw std::runtime_error("Hap Frame format unknown");
    return info->codec;
}

} // namespace

// Describes an existing frame without copying it: buffer->data points at the caller's bytes, so
// they must outlive the buffer's use and are not the buffer's to free. Fields are filled step by
// step, so after an exception only some of them are valid.
void inspect_hap_frame(HapEncodeBuffer* buffer, uint32_t width, uint32_t height, const void* frame,
                       uint64_t frame_size)
{
    buffer->width = width;
    buffer->height = height;
    buffer->data = static_cast<uint8_t*>(const_cast<void*>(frame));
    buffer->capacity = frame_size;
    buffer->used = frame_size;
    buffer->chunk_count[0] = 0;
    buffer->chunk_count[1] = 0;

    uint32_t textures = 0;
    throw_on(HapFrameTextureCount(frame, frame_size, &textures));
    // An empty outer section already fails here with a bad argument, so the "Invalid texture
    // count" below is met with three or more textures.
    throw_on(HapFrameChunkCount(frame, frame_size, 0, &buffer->chunk_count[0]));
    // The field has 8 bits, so 300 textures are recorded as 255 instead of wrapping to 44. The
    // tests below use the full count.
    buffer->texture_count = uint8_t(textures > 255 ? 255 : textures);
    if (textures == 1) {
        TextureFormatId format = TextureFormatId::Count;
        throw_on(HapFrameTextureFormat(frame, frame_size, 0, &format));
        buffer->codec = codec_of_format(format);
    } else if (textures == 2) {
        TextureFormatId format0 = TextureFormatId::Count;
        TextureFormatId format1 = TextureFormatId::Count;
        throw_on(HapFrameTextureFormat(frame, frame_size, 0, &format0));
        if (format0 != TextureFormatId::YCoCg_DXT5)
            throw std::runtime_error("First tex (of two) not YcoCg DXT5");
        throw_on(HapFrameTextureFormat(frame, frame_size, 1, &format1));
        if (format1 != TextureFormatId::A_RGTC1)
            throw std::runtime_error("Second tex (of two) not RGTC1");
        throw_on(HapFrameChunkCount(frame, frame_size, 1, &buffer->chunk_count[1]));
        buffer->codec = HapFrameCodec_HapQAlpha;
    } else {
        throw std::runtime_error("Invalid texture count");
    }
}

// Returns true only for a proven mismatch. An unknown codec, a null frame or a section that cannot
// be read gives false, so false does not confirm the size. The outputs are written only with true
// and describe the first texture that differs.
bool hap_frame_contradicts_size(const void* frame, uint64_t frame_size, HapFrameCodec codec, uint32_t width,
                                uint32_t height, uint32_t* out_texture, uint64_t* out_found, uint64_t* out_expected)
{
    const HapCodecInfo* info = hap_codec_info(codec);
    if (!info || !frame)
        return false;
    for (uint32_t i = 0; i < info->texture_count; ++i) {
        uint64_t found = 0;
        if (HapFrameTextureSize(frame, frame_size, i, &found) != HapResult_No_Error)
            return false;
        // Widened to 64 bits before multiplying, so large pictures do not overflow. A 1920x1080
        // HAP picture has 480 x 270 blocks of 8 bytes, so 1036800 bytes are expected.
        const uint64_t expected = uint64_t(dxt_block_count(width)) * dxt_block_count(height) *
                                  dxt_block_bytes(hap_texture_block(*info, i));
        if (found != expected) {
            if (out_texture)
                *out_texture = i;
            if (out_found)
                *out_found = found;
            if (out_expected)
                *out_expected = expected;
            return true;
        }
    }
    return false;
}

namespace {

uint8_t* alloc_buffer(uint64_t size)
{
    // A size of 0 still asks for one byte, so null can only mean that the allocation failed. The
    // memory goes back through platform::aligned_free64.
    void* p = platform::aligned_alloc64(size_t(size ? size : 1));
    if (!p)
        throw std::bad_alloc();
    return static_cast<uint8_t*>(p);
}

} // namespace

// Here the buffer owns its bytes, and the caller releases them with hap_encode_buffer_free. data
// is set before reading and inspecting, so it can be released after an exception as well. An
// earlier data pointer is overwritten, not freed.
void inspect_hap_frame_in_file(HapEncodeBuffer* buffer, uint32_t width, uint32_t height, std::FILE* file,
                               uint64_t offset, uint32_t size)
{
    buffer->data = alloc_buffer(size);
    buffer->capacity = size;
    file_read_at(file, buffer->data, offset, size);
    inspect_hap_frame(buffer, width, height, buffer->data, size);
}

// Prepares a buffer for encode_hap_frame and allocates its worst-case output. Any earlier data
// pointer is overwritten without being freed, so the buffer must not own memory on entry.
void hap_encode_buffer_init(HapEncodeBuffer* buffer, uint32_t width, uint32_t height, HapFrameCodec codec,
                            uint32_t chunk_count)
{
    const HapCodecInfo* info = hap_codec_info(codec);
    if (!info)
        throw std::runtime_error("Unknown codec");
    const uint8_t count = info->texture_count;
    buffer->width = width;
    buffer->height = height;
    buffer->codec = codec;
    buffer->texture_count = count;
    buffer->chunk_count[0] = chunk_count;
    buffer->chunk_count[1] = chunk_count;
    buffer->used = 0;

    uint64_t sizes[2] = {0, 0};
    // Starts with the largest outer header and adds the largest section header for each texture,
    // giving the size of a frame stored without compression.
    uint64_t raw_frame = 8;
    for (uint32_t i = 0; i < count; ++i) {
        sizes[i] = dxt_texture_size(width, height, hap_texture_block(*info, i));
        raw_frame += sizes[i] + 8;
    }
    // A frame is stored as one sample whose size, like every section
    // length, is a 32-bit number.
    if (raw_frame > kLongLengthLimit)
        throw std::runtime_error("Invalid hap frame size : " + std::to_string(raw_frame) +
                                 " bytes exceeds the 4 GiB limit");
    const uint32_t counts[2] = {chunk_count, chunk_count};
    // Includes snappy's worst case, so it is larger than raw_frame; the size limit above applies
    // to the raw frame, not to this allocation.
    const uint64_t capacity = HapMaxEncodedSize(count, sizes, info->texture_formats, counts);
    if (capacity == 0)
        throw std::runtime_error(hap_result_text(HapResult_Bad_Arguments));
    buffer->data = alloc_buffer(capacity);
    buffer->capacity = capacity;
}

// Resets every field without freeing. Memory the buffer owns must be released first, or its
// pointer is lost.
void hap_encode_buffer_clear(HapEncodeBuffer* buffer)
{
    *buffer = HapEncodeBuffer{};
}

// Only for data allocated in this file, not for a buffer that inspect_hap_frame pointed at foreign
// bytes. Capacity and used keep their old values.
void hap_encode_buffer_free(HapEncodeBuffer* buffer)
{
    platform::aligned_free64(buffer->data);
    buffer->data = nullptr;
}

// Encodes into a buffer prepared by hap_encode_buffer_init, which also fixes the codec. A larger
// chunk_count than the one given there can fail for lack of room. One-texture codecs ignore
// texture1 and size1. On failure buffer->used keeps its previous value.
void encode_hap_frame(HapEncodeBuffer* buffer, const void* texture0, const void* texture1, uint64_t size0,
                      uint64_t size1, uint32_t chunk_count, uint32_t compressor)
{
    const HapCodecInfo* info = hap_codec_info(buffer->codec);
    if (!info)
        throw std::runtime_error("Unknown codec");
    if (info->texture_count == 2 && !texture1)
        throw std::runtime_error("HAPQA : Dxt Buffer 2 == NULL");
    const void* textures[2] = {texture0, texture1};
    const uint64_t sizes[2] = {size0, size1};
    const uint32_t compressors[2] = {compressor, compressor};
    const uint32_t chunks[2] = {chunk_count, chunk_count};
    uint64_t used = 0;
    const HapResult r = HapEncodeFrame(info->texture_count, textures, sizes, info->texture_formats, compressors,
                                       chunks, buffer->data, buffer->capacity, &used);
    if (r != HapResult_No_Error) {
        platform::log_error("ERROR : %s\n", hap_result_text(r));
        throw std::runtime_error(hap_result_text(r));
    }
    buffer->used = used;
}

// Throws for a FourCC that is not HAP, where hap_frame_kind_from_fourcc answers VideoFrameUnknown;
// the latter suits callers that still have to find out whether a track is HAP.
HapFrameCodec hap_codec_from_fourcc(uint32_t fourcc)
{
    const HapCodecInfo* info = hap_codec_info_by_fourcc(fourcc);
    if (!info)
        throw std::runtime_error("Mov dataformat not hap codec");
    return info->codec;
}

uint32_t hap_frame_kind_from_fourcc(uint32_t fourcc)
{
    const HapCodecInfo* info = hap_codec_info_by_fourcc(fourcc);
    return info ? uint32_t(info->frame_kind) : uint32_t(VideoFrameUnknown);
}
