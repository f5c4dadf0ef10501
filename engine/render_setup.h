#pragma once
// The engine's "build a render" entry: from a filled HapProcess (its
// sources, outputs, range, rates, codec, crops, timecode and audio
// settings; see engine/hap_process.h) to a render ready for the frame loop
// (engine/main_loop.h): the record settled (frame range, rate, codec,
// alpha), the frame slots fitted to memory, the source opened, the movie
// writers, one graph tree per slot and the audio chains. Whoever fills the
// record (the render queue from a task, a test from a probed source) calls
// it; it knows nothing of tasks.
//
// Throws std::runtime_error with fixed texts (std::bad_alloc when memory
// runs out); a record left half-built is freed by free_hap_process.

#include "engine/hap_process.h"

void create_video_process(HapProcess* process);
