#pragma once
// FFmpeg's own lines (a decoder's complaint about a damaged packet, a
// demuxer's note on a cut file) go to the log sink as debug lines, with
// FFmpeg's texts, instead of to standard error beside the program's log.

#include <cstdint>
#include <mutex>
#include <vector>

namespace media {

// The packets a decoder complained of: an error line FFmpeg's decoder wrote
// while decoding a packet, by the serial its context carried then
// (`reordered_opaque`, which FFmpeg gives each picture too). A decoder
// decoding several pictures on threads of its own may hand a picture out
// before the thread still decoding it has flagged its errors; its error
// lines name the packet all the same. A decoder context whose `opaque`
// points at a registered record (and the copies its threads decode with)
// tells it, from whichever thread.
struct DecoderComplaints {
    std::mutex lock;
    std::vector<int64_t> serials;
    // What the decoder context's `opaque` points at: the record itself
    // unless registered with another.
    const void* key = nullptr;
};

// `key`: the decoder context's `opaque` (null: the record itself).
void register_decoder_complaints(DecoderComplaints* complaints, const void* key = nullptr);
void unregister_decoder_complaints(DecoderComplaints* complaints);
// Whether the decoder complained of the packet of `serial` (told once).
bool take_decoder_complaint(DecoderComplaints* complaints, int64_t serial);

// Installs the route once for the process; every library entry that makes
// an FFmpeg context calls it first. FFmpeg's lines up to its warnings are
// kept.
void route_ffmpeg_log();

} // namespace media
