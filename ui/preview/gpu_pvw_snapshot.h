#pragma once
// Snapshots of the preview: the name of the file (from the snapshot
// preferences, never an existing file) and the writing of the shown frame
// as JPEG or PNG through a small processing graph (texture decoding,
// conversion and scaling, laying a picture with alpha on the preview's
// background for JPEG, padding, encoding).

#include <QString>

#include <cstdint>

class GlobalSettings;
struct FilterGraph;
struct GpuPvwViewState;

struct SnapshotParams {
    QString path;              // target file, already made unique
    uint32_t format = 0;       // OrvexSnapshot_Format
    uint32_t scale_mode = 0;   // OrvexSnapshot_ScalingMode
    uint32_t width = 1920;     // box of the fit modes
    uint32_t height = 1080;
    uint32_t jpeg_quality = 90; // 1 to 100
};

// The target path of a snapshot of frame `frame_index`, or an empty text
// with `error` set. The folder is created when missing.
QString build_snapshot_path(const GlobalSettings& settings, const QString& source_path, uint32_t frame_index,
                            uint32_t rate_num, uint32_t rate_den, int32_t start_frame, bool drop, QString* error);

// The time parts of a snapshot name: four fields joined by "_", each at
// least two digits (milliseconds at least three).
QString snapshot_timecode_text(uint32_t position, uint32_t rate_num, uint32_t rate_den, bool drop);
QString snapshot_time_frames_text(uint64_t frame_index, float rate);
QString snapshot_time_ms_text(uint64_t frame_index, float rate);

// A new graph turning the state's decoded frame into the encoded file
// bytes; owned by the caller. Throws, freeing what it had built.
FilterGraph* build_snapshot_graph(const GpuPvwViewState& state, const SnapshotParams& params);
// Renders the decoded frame and writes the file. Throws.
void write_snapshot_file(const GpuPvwViewState& state, const SnapshotParams& params);
// write_snapshot_file with its failures turned into the error text ("" on success).
QString gpu_pvw_take_snapshot(const GpuPvwViewState& state, const SnapshotParams& params);
