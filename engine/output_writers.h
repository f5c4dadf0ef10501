#pragma once
// The movie writers of the main conversion's outputs: one QuickTime writer
// per HAP path, with the output's depth, FourCC, timecode start and metadata
// (alpha mode, crop box), each writing under its temporary name.

#include "engine/hap_process.h"

// Movie writers: depth and FourCC of the output, and the crop-box metadata.
uint8_t output_movie_depth(const HapProcess* process);
void output_movie_fourcc(HapFrameCodec codec, char out[4]);
void set_crop_box_metadata(TulvoMetadata* metadata, const HapProcess* process, uint32_t index,
    uint32_t output_width, uint32_t output_height);
// The metadata of movie writer `index`, as create_movie_writers stores it.
TulvoMetadata output_movie_metadata(const HapProcess* process, uint32_t index);
// One writer per HAP path, each writing under its temporary name
// (temporary_output_path of the path and this process's id).
void create_movie_writers(HapProcess* process);

// Finishes every movie writer, then every WAV writer (the files are closed).
void finish_output_writers(HapProcess* process);
