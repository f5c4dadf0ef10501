#pragma once
// The render mode ("--cmd_line_render"): the options become one task and one
// parameter set, then the conversion engine runs the task on a pool thread
// while the main thread watches it and the console's stop signals.
//
// Exit codes of the two steps: parse 0 (ready), 1 (unusable arguments) or 2
// (the input file cannot be taken); run 0 (the movie is written) or 3 (no
// task, the engine could not be built, ended in error or was stopped).

#include "settings/command_line_help.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>

class BaseProcessTask;
class GlobalSettings;
class RqTask;
class Setting;

// The decimal number at the start of `text`, after blanks and an optional
// sign, the way C's atof reads it but whatever the locale; "inf" and "nan"
// read as such. False when the text starts with no number (*value is then
// 0); a number past the double range reads as an infinity.
bool read_leading_decimal(const char* text, double* value);

class OrvexCmdRendering : public QObject {
    Q_OBJECT

public:
    // The preferences keep their built-in defaults; the parameter set starts
    // as the factory preset "HAP(A) Fast".
    OrvexCmdRendering();
    ~OrvexCmdRendering() override;

    int parse_arguments(int argc, char** argv);
    int run();

    RqTask* get_task() const { return task; }
    Setting* get_setting() const { return setting; }

private:

    // One option with its value (null for a flag); false ends the parse with
    // *code.
    bool apply_option(CmdOption option, const char* name, const char* value, int* code);
    bool take_input(const char* path, int* code);
    void apply_input_option(CmdOption option, const char* name, const char* value);
    void load_preset(const char* path);
    // True when the option changed the parameter set.
    bool apply_setting_option(CmdOption option, const char* name, const char* value);
    void finish_task();

    struct EngineEnd;
    // Waits for the engine's end; a stop signal stops it. True when stopped.
    // An engine that has not ended within a moment of the stop request is
    // not waited for: the process ends at once (exit code 3).
    bool wait_for_engine(BaseProcessTask& engine, EngineEnd& end);
    using Clock = std::chrono::steady_clock;
    // Waits for the engine to end until `deadline` or, when `watch_stop`, a
    // stop signal; true when it ended.
    bool wait_for_end(BaseProcessTask& engine, EngineEnd& end, Clock::time_point deadline, bool watch_stop);

    GlobalSettings* global_settings = nullptr; // child
    RqTask* task = nullptr;                    // child
    Setting* setting = nullptr;                // child; earlier sets stay children too

    // The first "-i" as it was given.
    QString input_arg;
    // Working lists of one parse.
    QStringList wav_paths;
    QStringList out_paths;
    // Options that changed the current parameter set, in order, each once.
    QStringList setting_options;
};

int run_render_mode(int argc, char** argv);
