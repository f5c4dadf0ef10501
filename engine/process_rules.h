#pragma once
// The rules that settle the engine's records once a task is copied into
// them: frame range, rates, codec, alpha modes, channel and chunk counts,
// the size left by a crop and the size swap of a transform.
// Failures throw std::runtime_error with fixed texts.

#include "engine/audio_layout.h"
#include "engine/hap_process.h"

#include <cstdint>

// HAPCodec of a parameter set -> HapFrameCodec (the codec choice table's
// frame codec); any other value prints "Unknown hap codec mode : %u" and
// gives HAP.
HapFrameCodec hap_codec_to_frame_codec(uint32_t hap_codec);

// The interpreted source rate.
SrcRational get_source_fps(const ProcessSources& sources);

// Alpha modes (AlphaMode values) of the source and of the output.
uint32_t get_src_alpha_mode(const ProcessSources& sources);
uint32_t get_target_alpha_mode(const HapProcess* process);
bool needs_alpha_conversion(const HapProcess* process);
// The source has alpha that is not ignored.
bool source_alpha_usable(const ProcessSources& sources);

// Range of the main process: fills start_frame and frames_to_process from the
// source and the first/last frames and in/out points.
void settle_frame_range(HapProcess* process);
// Start and end of the demuxer for first/last source frames and in/out points
// (the same rule as settle_frame_range's last step).
void clamp_frame_range(uint32_t* start, uint32_t* end, uint32_t first, uint32_t last, int32_t in_point,
    int32_t out_point);

// Chunk count for the snappy switch and the typed count: 0 when snappy is
// off, else the count within 1 .. 64.
uint32_t chunk_count_for(bool snappy, int64_t chunks);

// Throws when the crop leaves less than 4 pixels across or down.
void check_crop_size(const OutputCrop& crop, uint32_t width, uint32_t height);
// The transform turns the picture a quarter (width and height swap).
bool swaps_size(uint32_t transform);
