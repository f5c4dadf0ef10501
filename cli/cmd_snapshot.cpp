#include "cli/cmd_snapshot.h"

#include "cli/console.h"
#include "cli/snapshot_writer.h"
#include "cli/stop_signal.h"
#include "container/src_media_info.h"
#include "engine/output_files.h"
#include "media/filter_graph.h"
#include "media/video_frame.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "queue/media_info_obj.h"
#include "settings/command_line_help.h"
#include "settings/global_settings.h"
#include "settings/preference_enums.h"
#include "source/source_video.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace {

constexpr int64_t kMaxFrameNumberOption = 4294967294LL;

// A decimal integer the way the options read it: leading digits after
// optional blanks and sign, 0 when there are none; values past the 64-bit
// range saturate (and so fall outside every accepted range).
int64_t read_decimal(const char* text)
{
    return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
}

static_assert(uint32_t(SnapshotAlpha_SameAsSource) == VideoSetting_SrcAlphaMode_SameAsSource &&
        uint32_t(SnapshotAlpha_PremultBlack) == VideoSetting_SrcAlphaMode_Premultiply &&
        uint32_t(SnapshotAlpha_Straight) == VideoSetting_SrcAlphaMode_Straight &&
        uint32_t(SnapshotAlpha_Ignore) == VideoSetting_SrcAlphaMode_IgnoreAlpha,
    "-i_alpha's words stand for the same numbers in both modes");

// Sets *field from the option's value words; reports a value that is none.
void set_word(uint32_t* field, const CmdOptionRow& row, const char* value)
{
    if (!cmd_word_value(row, value, field))
        print_unknown_value(value, row.word);
}

// Sets *field from a decimal value inside [low, high]; reports it otherwise.
void set_ranged(uint32_t* field, const char* value, const char* option, int64_t low, int64_t high)
{
    const int64_t n = read_decimal(value);
    if (n >= low && n <= high)
        *field = static_cast<uint32_t>(n);
    else
        print_unknown_value(value, option);
}

} // namespace

OrvexCmdSnapshot::OrvexCmdSnapshot() : QObject(nullptr), request(alloc_snapshot_request())
{
}

OrvexCmdSnapshot::~OrvexCmdSnapshot()
{
    free_snapshot_request(&request);
}

int OrvexCmdSnapshot::parse_arguments(int argc, char** argv)
{
    if (argc < 3) {
        print_error_line(QStringLiteral("Not enough input arguments"));
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        const CmdOptionRow* row = cmd_option_by_word(arg, CmdUse_Snapshot);
        if (!row) {
            std::printf("WARNING : Unknown argument (will be ignore) : '%s'\n", arg);
            continue;
        }
        if (i + 1 >= argc) {
            std::printf("ERROR : Not enough arguments. %s expect value.\n", row->word);
            return 1;
        }
        const char* value = argv[++i] ? argv[i] : "";
        if (!apply_option(*row, value))
            return 1;
    }
    return 0;
}

bool OrvexCmdSnapshot::apply_option(const CmdOptionRow& row, const char* value)
{
    switch (row.id) {
    case CmdOption_Input: input_path = QString::fromUtf8(value); break;
    case CmdOption_Output:
        output_path = QString::fromUtf8(value);
        if (output_path_names_folder(output_path)) {
            print_output_folder_error(output_path);
            return false;
        }
        break;
    case CmdOption_InputAlpha: set_word(&request->alpha_interpretation, row, value); break;
    case CmdOption_Frame: set_ranged(&request->frame_number, value, row.word, 0, kMaxFrameNumberOption); break;
    case CmdOption_OutputFormat: set_word(&request->format, row, value); break;
    case CmdOption_JpgQuality: set_ranged(&request->jpeg_quality, value, row.word, 1, 100); break;
    case CmdOption_ScaleMode: set_word(&request->scale_mode, row, value); break;
    case CmdOption_Width: set_ranged(&request->width, value, row.word, 4, 65535); break;
    case CmdOption_Height: set_ranged(&request->height, value, row.word, 4, 65535); break;
    default: break;
    }
    return true;
}

void OrvexCmdSnapshot::build_output_path()
{
    const QFileInfo target(output_path);
    const QString folder = target.absolutePath();
    const QFileInfo folder_info(folder);
    if (!folder_info.exists())
        QDir().mkpath(folder);
    const QFileInfo created(folder);
    if (!created.exists() || !created.isDir())
        throw std::runtime_error("Fail to create target folder");
    output_base = QDir(folder).filePath(target.completeBaseName());
    output_extension = request && request->format == OrvexSnapshot_Format_Png ? QStringLiteral("png")
                                                                               : QStringLiteral("jpg");
    actual_output_path = make_unique_file_path(output_base, output_extension, QStringList());
}

int OrvexCmdSnapshot::run()
{
    if (!request) {
        print_error_line(QStringLiteral("Invalid processing"));
        return 3;
    }
    if (input_path.isEmpty()) {
        print_error_line(QStringLiteral("Unset input file"));
        return 3;
    }
    if (output_path.isEmpty()) {
        print_error_line(QStringLiteral("Unset output file"));
        return 3;
    }
    // An input that is no file to read is refused as the render refuses it.
    if (const QString refusal = input_file_refusal(input_path); !refusal.isEmpty()) {
        print_invalid_input_line(input_path, refusal);
        return 2;
    }
    try {
        build_output_path();
        std::free(request->input_path);
        request->input_path = copy_qstring_to_utf8(input_path);
        std::free(request->output_path);
        request->output_path = copy_qstring_to_utf8(actual_output_path);
        std::free(request->output_base);
        request->output_base = copy_qstring_to_utf8(output_base);
        std::free(request->output_extension);
        request->output_extension = copy_qstring_to_utf8(output_extension);
        check_snapshot_request(request);
    } catch (const std::runtime_error& e) {
        std::printf("ERROR : Invalid parameters : %s\n", e.what());
        return 3;
    } catch (const std::bad_alloc&) {
        std::printf("ERROR : OOM\n");
        return 3;
    }
    // The snapshot's steps ask between them whether a stop came.
    const platform::ScopedStopCheck stop_check([](void*) { return stop_was_requested(); }, nullptr);
    try {
        // The source read as the render reads it: the preferences' rate
        // rules (the cap of a variable rate) number its frames alike, and a
        // transport stream is timed through as the render times it (its
        // rate may change past its first seconds).
        const GlobalSettings settings;
        write_snapshot(request, probe_options_for(&settings));
        actual_output_path = QString::fromUtf8(request->output_path);
        // A stop heard while the file was written takes it back: the job
        // said nothing of it yet.
        if (stop_was_requested()) {
            std::error_code ignored;
            std::filesystem::remove(platform::utf8_to_path(request->output_path), ignored);
            throw SnapshotStopped();
        }
    } catch (const SnapshotStopped&) {
        print_info_line(QStringLiteral("Received stop signal"));
        return 3;
    } catch (const SnapshotSourceUnreadable& e) {
        print_invalid_input_line(input_path, QString::fromUtf8(e.what()));
        return 2;
    } catch (const std::runtime_error& e) {
        std::printf("ERROR : %s\n", e.what());
        return 3;
    } catch (const std::bad_alloc&) {
        std::printf("ERROR : OOM\n");
        return 3;
    } catch (...) {
        std::printf("ERROR : Unknown\n");
        return 3;
    }
    return 0;
}
