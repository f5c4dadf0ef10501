#pragma once
// The snapshot mode ("--cmd_line_snapshot"): one frame of a source written as
// a JPEG or PNG file that never replaces an existing file. Runs entirely on
// the calling thread.

#include "settings/preference_enums.h"

#include <QObject>
#include <QString>

#include <cstdint>

struct SrcMediaInfo;
struct SourceVideo;
struct FilterGraph;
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

class OrvexCmdSnapshot : public QObject {
    Q_OBJECT

public:
    OrvexCmdSnapshot();
    ~OrvexCmdSnapshot() override;

    // Reads the options after the mode word. 0, or 1 when a value is missing
    // or there are fewer than three arguments.
    int parse_arguments(int argc, char** argv);
    // 0 when the file was written, else 3 after an error line.
    int run();
    // Creates the target folder and picks the first free name of the target;
    // throws "Fail to create target folder".
    void build_output_path();

    const SnapshotRequest* get_request() const { return request; }

    QString input_path;
    QString output_path;
    QString actual_output_path;

private:
    SnapshotRequest* request = nullptr;
    QString output_base;
    QString output_extension;
};
