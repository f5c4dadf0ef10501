#pragma once
// One frame of a source to one JPEG or PNG file: probe, read the frame,
// decode it when it is compressed, convert it to 8-bit RGB(A) at the asked
// size, lay it on black when JPEG cannot keep its alpha, pad it for the
// fit-and-pad mode, encode and write it.

#include "container/source_probe.h"

#include <cstdint>
#include <exception>
#include <stdexcept>

struct FilterGraph;
struct SourceVideo;
struct SrcMediaInfo;
struct VideoFrame;

// How the source's alpha is taken.
enum SnapshotAlphaInterpretation : uint32_t {
    SnapshotAlpha_SameAsSource = 0, // premultiplied when the source does not tell
    SnapshotAlpha_PremultBlack = 1,
    SnapshotAlpha_Straight = 2,
    SnapshotAlpha_Ignore = 3,
};

// A plain malloc'ed record; free_snapshot_request releases it and all it
// holds. Paths are UTF-8.
struct SnapshotRequest {
    char* input_path;       // owned
    char* output_path;      // owned: the file to write, updated to the one written
    char* output_base;      // owned: folder and name without extension; when set,
                            // the file goes to the first free name of this base
    char* output_extension; // owned: "jpg" or "png", with output_base
    uint32_t alpha_interpretation; // SnapshotAlphaInterpretation
    uint32_t frame_number;
    uint32_t format;        // OrvexSnapshot_Format
    uint32_t jpeg_quality;  // 1..100
    uint32_t scale_mode;    // OrvexSnapshot_ScalingMode
    uint32_t width;         // box of the fit modes, 4..65535
    uint32_t height;
    // Working objects of write_snapshot, stored as soon as they exist.
    SrcMediaInfo* media_info;
    SourceVideo* video;
    FilterGraph* graph;
    VideoFrame* frame;
};

// A new request with the defaults: JPEG, quality 90, same size, box
// 1920 x 1080, frame 0, alpha as the source says. Throws std::bad_alloc.
SnapshotRequest* alloc_snapshot_request();
// Frees everything the request holds and the request; nulls the pointer.
void free_snapshot_request(SnapshotRequest** request);
// Throws "Invalid snapshot object", "Unset input file" or "Unset output file".
void check_snapshot_request(const SnapshotRequest* request);

// Thrown by write_snapshot when the calling thread's stop check
// (platform::stop_asked) answers true between two of its steps; nothing was
// written then.
class SnapshotStopped : public std::exception {
public:
    const char* what() const noexcept override { return "Stopped"; }
};

// Thrown by write_snapshot when the source cannot be read: it cannot be
// probed, or it holds no picture. The text is the reason.
class SnapshotSourceUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the snapshot the request describes. Every working object goes into
// the request as soon as it exists (free_snapshot_request releases them).
// When the request names an output base, the file takes the first free name
// of that base at the moment it is created, and request->output_path is
// updated to it. The source is probed with `probe` (the render's options, so
// frame k is the render's frame k). Throws SnapshotSourceUnreadable,
// std::runtime_error, std::bad_alloc or SnapshotStopped; no file is left
// behind then.
void write_snapshot(SnapshotRequest* request, const ProbeOptions& probe);

// The name part of an image path without its trailing frame number and
// extension (malloc'ed, the caller frees it), the number of digits of that
// frame number and its value (left as it was when there is no extension).
// Null path: prints "No src path to parse", digit count 0, returns null.
char* split_image_sequence_path(const char* path, uint32_t* digit_count, uint32_t* frame_number);

// Throws when the frame read from the source is damaged or unreadable: the
// read failure ("Fail to read frame : <n>") or the flag's text ("Corrupt
// frame", "Invalid codec", "Invalid resolution", "Invalid pixel format").
void check_source_frame(const VideoFrame* frame);

// After a run: throws the graph's error text, or the error text (else the
// flag's text) of a node whose output frame is marked damaged. Notes of nodes
// whose output is sound are printed as warnings and let through.
void check_graph_result(const FilterGraph* graph);
