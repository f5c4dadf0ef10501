#pragma once
// The pages of an Ogg file, read by their headers: which pages of a logical
// stream went missing before its first data page. FFmpeg's reader drops a
// page whose sync or checksum it lost without a word; where that page held
// a stream's first sound, the times alone tell it from a stream that starts
// late, but the page sequence numbers do not: each logical stream numbers
// its pages from 0 without a gap.

#include <cstdint>
#include <filesystem>
#include <string_view>

// The pages missing (absent, or of a wrong checksum) among those numbered
// before the first page that ends a data packet (granule position above 0)
// of the `ordinal`-th logical stream whose first packet begins with
// `signature` ("\x01vorbis", "OpusHead", ...). 0 when there is no such
// stream among the first pages of the file's streams, nothing is missing,
// or that page does not come within the first `most_bytes` of the file. Throws std::runtime_error when the file cannot
// be read.
uint32_t ogg_pages_lost_before_data(const std::filesystem::path& path, std::string_view signature,
    uint32_t ordinal, uint64_t most_bytes);

// Whether the last page of the `ordinal`-th logical stream whose first
// packet begins with `signature` went missing: among the file's last
// `tail_bytes`, that stream's last page lacks the end-of-stream flag while
// the file's last page, of another stream, carries it (the file ends
// whole). False where that is not seen (the stream not among the first
// pages within `head_bytes`, nor within the tail). Throws
// std::runtime_error when the file cannot be read.
bool ogg_stream_end_lost(const std::filesystem::path& path, std::string_view signature, uint32_t ordinal,
    uint64_t head_bytes, uint64_t tail_bytes);
