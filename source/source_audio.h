#pragma once
// One opener of a source's audio, beside the video's (source_video.h): the
// demuxer of the source's audio kind, one row per kind.

#include "container/src_media_info.h"
#include "source/audio_demuxers.h"

#include <cstdint>
#include <vector>

// The demuxer of the main source's audio tracks `tracks` (indices into its
// audio_tracks), one second per read. Throws "Unknown audio demuxer main
// file" for a source of no known audio kind, or the demuxer's own errors
// (logged); std::bad_alloc.
AudioDemuxer* open_source_audio(const SrcMediaInfo* src, const std::vector<uint32_t>& tracks);
