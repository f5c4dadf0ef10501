#pragma once
// MPEG audio frames (layers I, II and III) found by their own headers in the
// bytes of a stream: FFmpeg's parser takes any header it meets, of whatever
// layer, version or rate, and a recording cut inside a frame may begin with
// bytes that read as one; from such a false frame it goes on to the next at
// its end, over the real headers. These split the bytes again by the headers
// of one kind only, each followed by another a frame on.

#include <cstddef>
#include <cstdint>
#include <vector>

// A kind of MPEG audio: its version (1, 2, or 25 for 2.5), layer (1 to 3)
// and sample rate.
struct MpegAudioKind {
    int version = 0;
    int layer = 0;
    int sample_rate = 0;
    bool operator==(const MpegAudioKind&) const = default;
};

// The kind of MPEG audio of layer `layer` at `sample_rate` Hz (its version
// follows from the rate); false where no such kind exists.
bool mpeg_audio_kind(int layer, int sample_rate, MpegAudioKind* kind);

struct MpegAudioHeader {
    MpegAudioKind kind;
    int bytes = 0;   // the frame's length, its header included
    int samples = 0; // per channel
};

// Reads the header at `p` (4 bytes); false where they are no valid header
// (a free bit rate, whose frames have no length of their own, included).
bool mpeg_audio_header(const uint8_t* p, MpegAudioHeader* header);

struct MpegAudioFrame {
    size_t offset = 0;
    int bytes = 0;
    int samples = 0;
};

// Splits bytes[from, size) into frames of `kind`: a frame begins at a header
// of that kind that is followed by another of it right at its end; the bytes
// between such frames are passed over. Returns where splitting stopped: at a
// header whose frame (and the header after it) the bytes do not hold yet, or
// near the end. `last`: no bytes follow, a header of the kind whose frame ends
// exactly at `size` is a frame too.
size_t split_mpeg_audio(const uint8_t* bytes, size_t size, size_t from, const MpegAudioKind& kind, bool last,
    std::vector<MpegAudioFrame>* frames);
