#include "media/ffmpeg_log.h"

#include "platform/log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>
#include <string>

namespace media {
namespace {

// FFmpeg hands a line in pieces now and then (a list, a message and its
// end): each thread gathers its pieces until the line ends.
thread_local std::string t_pending;
thread_local int t_print_prefix = 1;

void to_sink(void* context, int level, const char* format, va_list args)
{
    if (level > av_log_get_level() || platform::lowest_log_level() > platform::LogLevel::Debug)
        return;
    char piece[1024];
    const int prefix = t_print_prefix;
    va_list again;
    va_copy(again, args);
    const int length = av_log_format_line2(context, level, format, args, piece, sizeof piece, &t_print_prefix);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (size_t(length) < sizeof piece) {
        t_pending += piece;
    } else {
        // A long text (the list of a whitelist) is formatted again whole.
        std::string whole(size_t(length) + 1, '\0');
        t_print_prefix = prefix;
        av_log_format_line2(context, level, format, again, whole.data(), length + 1, &t_print_prefix);
        whole.resize(size_t(length));
        t_pending += whole;
    }
    va_end(again);
    if (t_pending.empty() || t_pending.back() != '\n')
        return;
    platform::log_debug("%s", t_pending.c_str());
    t_pending.clear();
}

} // namespace

void route_ffmpeg_log()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(&to_sink);
    });
}

} // namespace media
