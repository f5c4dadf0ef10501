/*
 * Turns failures raised inside a probe into errors that name the probed file, and holds the
 * warnings, size check and small conversions the probes share. A failure caught by rethrow_as
 * passes through rethrow_current_as, gets its path from with_file, and leaves as a LimitRefusal or
 * a plain std::runtime_error. The two types matter to callers, since open_media_info tries FFmpeg
 * after some failures but not after a LimitRefusal from the movie reader.
 */
#include "container/probe_support.h"

#include "media/file_access.h"
#include "media/video_frame.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <new>

namespace probe {

std::string with_file(const std::string& text, const char* path)
{
    // The substring test lets a failure pass through nested rethrows and still carry its path
    // once.
    if (path == nullptr || path[0] == '\0' || text.find(path) != std::string::npos)
        return text;
    return text + ". File : " + path;
}

void rethrow_current_as(const char* prefix, const char* oom_prefix, const SrcMediaInfo* info)
{
    const auto text = [](const char* what) { return what != nullptr ? std::string(what) : std::string(); };
    try {
        // The bare throw raises the exception being handled again, so this must run inside a catch
        // block; with none active the program terminates. LimitRefusal is a std::runtime_error and
        // has to be caught before std::exception, or it would come out without its own type.
        throw;
    } catch (const LimitRefusal& e) {
        throw LimitRefusal(with_file(std::string(prefix) + text(e.what()), info->path));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(with_file(std::string(oom_prefix) + "OOM", info->path));
    } catch (const std::exception& e) {
        throw std::runtime_error(with_file(std::string(prefix) + text(e.what()), info->path));
    } catch (...) {
        throw std::runtime_error(with_file(std::string(oom_prefix) + "Unknown error", info->path));
    }
}

void log_mended_frames(uint64_t frames, double seconds)
{
    if (frames > 0)
        platform::log_warning("WARNING : Video file : %llu frame%s lasting %.0f s, past any real clock (a damaged or "
                              "joined sample table) : the frames after follow the one before\n",
            static_cast<unsigned long long>(frames), frames > 1 ? "s" : "", seconds);
}

void log_joined_parts(const std::vector<double>& seconds, const std::vector<uint64_t>& left_out)
{
    if (seconds.empty())
        return;
    std::string at;
    char text[32];
    for (size_t i = 0; i < seconds.size(); ++i) {
        std::snprintf(text, sizeof text, "%.3f s", seconds[i]);
        at += (at.empty() ? "" : ", ") + std::string(text);
        // The two lists pair by index, and a part past the end of left_out counts as 0. Seconds
        // {12.5, 30} with left_out {0, 3} give "12.500 s, 30.000 s (its first 3 frames, before its
        // first key frame, left out)".
        const uint64_t n = i < left_out.size() ? left_out[i] : 0;
        if (n > 0)
            at += " (its first " + std::to_string(n) + (n > 1 ? " frames" : " frame") +
                  ", before its first key frame, left out)";
    }
    platform::log_warning("WARNING : Video file : recordings joined end to end (times jump) at %s : each part "
                          "follows the one before\n", at.c_str());
}

void check_picture_size(uint64_t width, uint64_t height)
{
    if (!picture_size_allowed(width, height))
        throw LimitRefusal(picture_size_text(width, height));
}

std::vector<uint8_t> read_whole_file(FILE* file, uint64_t size)
{
    std::vector<uint8_t> data(static_cast<size_t>(size));
    file_read_at(file, data.data(), 0, static_cast<uint32_t>(size));
    return data;
}

std::filesystem::path info_path(const SrcMediaInfo* info)
{
    if (info->path == nullptr)
        throw std::runtime_error("Invalid filepath");
    return platform::utf8_to_path(info->path);
}

uint32_t color_matrix_from_code(int code)
{
    switch (code) {
    case 1: return SrcColorMatrix_Bt709;
    case 5: // BT.470 BG
    case 6: // SMPTE 170M
        return SrcColorMatrix_Bt601;
    case 9: return SrcColorMatrix_Bt2020; // non-constant luminance
    default: return SrcColorMatrix_Unknown;
    }
}

} // namespace probe
