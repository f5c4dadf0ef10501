#pragma once
// What the program decides by the kind of a source's video (the record's
// container_kind): each kind is one row of the table in source_video.cpp,
// its quirks as columns, and every reader of a source asks these instead of
// comparing kinds. A source of no known kind answers false. (The audio's
// kinds are the rows of source_audio.cpp's opener; which file extension
// makes which kind is the probe's table, container/source_probe.cpp.)

#include "container/src_media_info.h"

// Whether the source's video is of a kind the program reads.
bool source_kind_known(const SrcMediaInfo* info);
// Whether its frames are numbered by their images (a still image or a
// numbered image sequence): a range needs both ends, the images' numbers.
bool source_numbered_images(const SrcMediaInfo* info);
// Whether smart rendering can rewrap its HAP textures without decoding
// them (a movie read by the program's own reader).
bool source_smart_renderable(const SrcMediaInfo* info);
// Whether its demuxer decodes and converts the pictures itself (FFmpeg), so
// that no decoder node follows it.
bool source_demuxer_decodes(const SrcMediaInfo* info);
