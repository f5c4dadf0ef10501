#pragma once
// One frame of a source to one JPEG or PNG file: probe, read the frame,
// decode it when it is compressed, convert it to 8-bit RGB(A) at the asked
// size, lay it on black when JPEG cannot keep its alpha, pad it for the
// fit-and-pad mode, encode and write it.

#include <cstdint>

struct SnapshotRequest;
struct FilterGraph;
struct VideoFrame;

// Writes the snapshot the request describes. Every working object goes into
// the request as soon as it exists (free_snapshot_request releases them).
// When the request names an output base, the file takes the first free name
// of that base at the moment it is created, and request->output_path is
// updated to it. Throws std::runtime_error or std::bad_alloc; no file is left
// behind then.
void write_snapshot(SnapshotRequest* request);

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
