#include "container/stream_rate.h"

#include "container/mov_reader.h"
#include "platform/log.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// The presentation times of a stream's frames, in order: from the index when
// it lists every sample (MP4, MOV, AVI), else from its packets, read through
// the file (Matroska keeps only its cue points, a transport stream none).
std::vector<int64_t> ffmpeg_frame_times(AVFormatContext* fmt, AVStream* st)
{
    std::vector<int64_t> times;
    const int entries = avformat_index_get_entries_count(st);
    if (st->nb_frames >= 2 && entries == st->nb_frames) {
        times.reserve(size_t(entries));
        for (int i = 0; i < entries; ++i)
            times.push_back(avformat_index_get_entry(st, i)->timestamp);
    } else {
        std::vector<AVDiscard> kept(fmt->nb_streams);
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            kept[i] = fmt->streams[i]->discard;
            if (fmt->streams[i] != st)
                fmt->streams[i]->discard = AVDISCARD_ALL;
        }
        if (av_seek_frame(fmt, st->index, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
            avformat_seek_file(fmt, -1, INT64_MIN, INT64_MIN, INT64_MIN, 0);
        AVPacket* packet = av_packet_alloc();
        if (packet == nullptr)
            throw std::bad_alloc();
        while (av_read_frame(fmt, packet) >= 0) {
            if (packet->stream_index == st->index) {
                const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (t != AV_NOPTS_VALUE)
                    times.push_back(t);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            fmt->streams[i]->discard = kept[i];
    }
    std::sort(times.begin(), times.end());
    return times;
}

// The rates cameras and broadcasters use, as exact fractions.
constexpr AVRational kStandardRates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                         {48, 1}, {50, 1}, {60000, 1001}, {60, 1}};

// Whether every time lies on the frame grid of `rate` from the first, give or
// take one tick of the time base.
bool on_frame_grid(const std::vector<int64_t>& times, AVRational tb, AVRational rate)
{
    const double frame = double(rate.den) * tb.den / (double(rate.num) * tb.num); // in ticks
    for (const int64_t t : times) {
        const double from_first = double(t - times.front());
        if (std::fabs(from_first - std::round(from_first / frame) * frame) > 1.0 + 1e-6)
            return false;
    }
    return true;
}

// The rate of the shortest step: a standard rate when the step is one within
// the time base's rounding and every frame lies on its grid (Matroska's
// milliseconds give a 60 fps step as 17), else the step's own rate.
AVRational shortest_step_rate(const std::vector<int64_t>& times, AVRational tb, int64_t shortest)
{
    const double step = double(shortest);
    const AVRational* best = nullptr;
    double best_off = 0.0;
    for (const AVRational& r : kStandardRates) {
        const double frame = double(r.den) * tb.den / (double(r.num) * tb.num);
        const double off = std::fabs(frame - step);
        if (off <= 1.0 + 1e-6 && (best == nullptr || off < best_off) && on_frame_grid(times, tb, r)) {
            best = &r;
            best_off = off;
        }
    }
    if (best != nullptr)
        return *best;
    int num = 0, den = 0;
    av_reduce(&num, &den, tb.den, int64_t(tb.num) * shortest, INT32_MAX);
    return {num, den};
}

// The mean rate of frames starting at `times` (sorted, at least two),
// snapped to the nearest standard rate when within 0.5 % of it. The mean
// step is the least-squares slope of the times over the frame numbers: the
// wander of a few frames at either end would tip a 30 fps clip's first-to-
// last mean towards 29.97 fps.
AVRational mean_rate(const std::vector<int64_t>& times, AVRational tb)
{
    const double count = double(times.size());
    const double middle = (count - 1.0) / 2.0;
    double sum = 0.0;
    for (const int64_t t : times)
        sum += double(t - times.front());
    const double average = sum / count;
    double covariance = 0.0, variance = 0.0;
    for (size_t i = 0; i < times.size(); ++i) {
        covariance += (double(i) - middle) * (double(times[i] - times.front()) - average);
        variance += (double(i) - middle) * (double(i) - middle);
    }
    const double step = covariance / variance * tb.num / tb.den; // seconds
    if (!(step > 0.0))
        return {0, 1};
    const double mean = 1.0 / step;
    const AVRational* best = nullptr;
    double best_off = 0.0;
    for (const AVRational& r : kStandardRates) {
        const double off = std::fabs(mean / av_q2d(r) - 1.0);
        if (off <= 0.005 && (best == nullptr || off < best_off)) {
            best = &r;
            best_off = off;
        }
    }
    if (best != nullptr)
        return *best;
    int num = 0, den = 0;
    av_reduce(&num, &den, std::llround(mean * 1000.0), 1000, INT32_MAX);
    return {num, den};
}

} // namespace

bool ffmpeg_variable_rate(const SrcMediaInfo* info, AVFormatContext* fmt, AVStream* st, SrcRational* rate,
                          uint64_t* frames)
{
    const AVRational tb = st->time_base;
    if (tb.num <= 0 || tb.den <= 0)
        return false;
    const std::vector<int64_t> times = ffmpeg_frame_times(fmt, st);
    std::vector<int64_t> steps;
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] > times[i - 1])
            steps.push_back(times[i] - times[i - 1]);
    if (steps.empty())
        return false;
    const auto [shortest, longest] = std::minmax_element(steps.begin(), steps.end());
    if ((*longest - *shortest) * tb.num * 1000 <= int64_t(tb.den))
        return false;
    double seconds = 0.0;
    if (st->duration > 0)
        seconds = double(st->duration) * double(tb.num) / double(tb.den);
    else if (fmt->duration > 0)
        seconds = double(fmt->duration) / double(AV_TIME_BASE);
    if (!(seconds > 0.0))
        return false;
    const int64_t least = *shortest;
    std::vector<int64_t> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const int64_t median = sorted[sorted.size() / 2];
    size_t near_median = 0;
    for (const int64_t s : steps)
        if (std::llabs(s - median) * 4 <= median)
            ++near_median;
    const AVRational found = near_median * 10 >= steps.size() * 9 ? mean_rate(times, tb)
                                                                  : shortest_step_rate(times, tb, least);
    int num = found.num;
    int den = found.den;
    if (num <= 0 || den <= 0)
        return false;
    const SrcRational cap = info->frame_rate_cap;
    if ((info->mov_reader_flags & kMovOpenCapRate) != 0 && cap.num != 0 && cap.den != 0 &&
        uint64_t(num) * cap.den >= uint64_t(cap.num) * uint64_t(den)) {
        num = int(cap.num);
        den = int(cap.den);
    }
    const double count = std::round(seconds * double(num) / double(den));
    if (!(count >= 1.0) || count >= 4294967295.0)
        return false;
    *rate = {uint32_t(num), uint32_t(den)};
    *frames = uint64_t(count);
    return true;
}
