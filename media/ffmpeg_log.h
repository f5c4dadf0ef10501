#pragma once
// FFmpeg's own lines (a decoder's complaint about a damaged packet, a
// demuxer's note on a cut file) go to the log sink as debug lines, with
// FFmpeg's texts, instead of to standard error beside the program's log.

namespace media {

// Installs the route once for the process; every library entry that makes
// an FFmpeg context calls it first. FFmpeg's lines up to its warnings are
// kept.
void route_ffmpeg_log();

} // namespace media
