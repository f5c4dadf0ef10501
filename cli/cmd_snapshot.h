#pragma once
// The snapshot mode ("--cmd_line_snapshot"): one frame of a source written as
// a JPEG or PNG file that never replaces an existing file. Runs entirely on
// the calling thread.

#include "settings/preference_enums.h"

#include <QObject>
#include <QString>

#include <cstdint>

struct SnapshotRequest;

struct CmdOptionRow;

class OrvexCmdSnapshot : public QObject {
    Q_OBJECT

public:
    OrvexCmdSnapshot();
    ~OrvexCmdSnapshot() override;

    // Reads the options after the mode word. 0, or 1 when a value is missing
    // or there are fewer than three arguments.
    int parse_arguments(int argc, char** argv);
    // 0 when the file was written; 2 after the error line of an input that
    // cannot be read (no file, no picture), as the render says it; else 3
    // after an error line or a stop signal (a file written meanwhile is
    // removed).
    int run();
    // Creates the target folder and picks the first free name of the target;
    // throws "Fail to create target folder".
    void build_output_path();

    const SnapshotRequest* get_request() const { return request; }

    QString input_path;
    QString output_path;
    QString actual_output_path;

private:
    // One option and its value; false ends the parse (exit code 1).
    bool apply_option(const CmdOptionRow& row, const char* value);

    SnapshotRequest* request = nullptr;
    QString output_base;
    QString output_extension;
};
