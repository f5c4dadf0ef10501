/*
 * Routes FFmpeg's log lines into the platform's debug log and remembers which packets a decoder
 * complained about. Once the callback is installed, a message passes first through the registry of
 * complaint records, then through the level filter and the per-thread line assembly. A record has
 * to be registered under the value its codec context carries in opaque before decoding, and is
 * asked by serial afterwards.
 */
#include "media/ffmpeg_log.h"

#include "platform/log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>

#include <cstdarg>
#include <mutex>
#include <string>

namespace media {
namespace {

// FFmpeg hands a line in pieces now and then (a list, a message and its
// end): each thread gathers its pieces until the line ends.
thread_local std::string t_pending;
thread_local int t_print_prefix = 1;

// The records decoders tell their complaints to.
std::mutex g_complaints_lock;
std::vector<DecoderComplaints*> g_complaints;

void note_complaint(void* context, int level)
{
    // Lower levels are more severe, so warnings stop here. A logging context begins with its
    // AVClass pointer, which must be checked before the cast to AVCodecContext.
    if (level > AV_LOG_ERROR || context == nullptr || *static_cast<const AVClass* const*>(context) != avcodec_get_class())
        return;
    const auto* codec = static_cast<const AVCodecContext*>(context);
    if (codec->opaque == nullptr || !av_codec_is_decoder(codec->codec))
        return;
    // The registry stays locked while the record is written, so unregistering waits until no
    // callback is using it. The order is registry first, then record.
    std::lock_guard<std::mutex> registry(g_complaints_lock);
    const auto found = std::find_if(g_complaints.begin(), g_complaints.end(),
        [codec](const DecoderComplaints* c) { return c->key == codec->opaque; });
    if (found == g_complaints.end())
        return;
    std::lock_guard<std::mutex> lock((*found)->lock);
    std::vector<int64_t>& serials = (*found)->serials;
    // A packet that draws several errors is listed once, so a single take clears it.
    if (std::find(serials.begin(), serials.end(), codec->reordered_opaque) == serials.end())
        serials.push_back(codec->reordered_opaque);
}

void to_sink(void* context, int level, const char* format, va_list args)
{
    // Noted before the filter, so complaints are recorded even when debug logging is off.
    note_complaint(context, level);
    if (level > av_log_get_level() || platform::lowest_log_level() > platform::LogLevel::Debug)
        return;
    char piece[1024];
    const int prefix = t_print_prefix;
    va_list again;
    // The first formatting uses up args; the second pass needs its own copy.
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
        // The first pass already changed the prefix state; without restoring it the repeated text
        // could lose its prefix.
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

void register_decoder_complaints(DecoderComplaints* complaints, const void* key)
{
    complaints->key = key ? key : complaints;
    std::lock_guard<std::mutex> registry(g_complaints_lock);
    g_complaints.push_back(complaints);
}

void unregister_decoder_complaints(DecoderComplaints* complaints)
{
    std::lock_guard<std::mutex> registry(g_complaints_lock);
    g_complaints.erase(std::remove(g_complaints.begin(), g_complaints.end(), complaints), g_complaints.end());
}

bool take_decoder_complaint(DecoderComplaints* complaints, int64_t serial)
{
    std::lock_guard<std::mutex> lock(complaints->lock);
    std::vector<int64_t>& serials = complaints->serials;
    const auto found = std::find(serials.begin(), serials.end(), serial);
    if (found == serials.end())
        return false;
    // Serial 5000, once found, also drops those below 3976; a miss prunes nothing.
    serials.erase(found);
    // Packets long decoded whose pictures never came out.
    serials.erase(std::remove_if(serials.begin(), serials.end(), [serial](int64_t s) { return s < serial - 1024; }),
        serials.end());
    return true;
}

void route_ffmpeg_log()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(&to_sink);
    });
}

} // namespace media
