#include "settings/timecode_text.h"

#include <QChar>
#include <QStringList>

#include <cmath>
#include <cstdint>

namespace {

constexpr float kTwoPow32 = 4294967296.0f;

QString two_digits(uint32_t v) { return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0')); }

// Frame numbers skipped at the start of each minute that is not a multiple
// of ten: 2 at 29.97 fps, 4 at 59.94 fps. The caller has checked the rate.
uint64_t drop_count(uint32_t numerator, uint32_t denominator, bool drop)
{
    return drop ? uint64_t(std::llround(double(numerator) / double(denominator) * 0.066666)) : 0;
}

} // namespace

uint32_t timecode_base(uint32_t numerator, uint32_t denominator)
{
    if (denominator == 0)
        return 0;
    if (denominator == 1)
        return numerator;
    // 24000/1001, 30000/1001 and 60000/1001 round to 24, 30 and 60.
    return uint32_t(std::llround(double(numerator) / double(denominator)));
}

QString format_timecode(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t frames, bool drop)
{
    const QString pattern = drop ? QStringLiteral("%1;%2;%3;%4") : QStringLiteral("%1:%2:%3:%4");
    return pattern.arg(two_digits(hours), two_digits(minutes), two_digits(seconds), two_digits(frames));
}

QString format_timecode_from_frames(uint64_t frame_count, float rate)
{
    uint32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    if (rate > 0) {
        const float per_hour = std::round(rate * 60.0f * 60.0f);
        const float per_minute = std::round(rate * 60.0f);
        const float per_second = std::round(rate);
        // Below half a frame per second there is no whole frame in a second,
        // and a rate too high for 32-bit counts is no real source: zeros.
        if (per_second >= 1.0f && per_hour < kTwoPow32) {
            const uint64_t fph = uint64_t(per_hour), fpm = uint64_t(per_minute), fps = uint64_t(per_second);
            uint64_t r = frame_count;
            hours = uint32_t(r / fph);
            r %= fph;
            minutes = uint32_t(r / fpm);
            r %= fpm;
            seconds = uint32_t(r / fps);
            frames = uint32_t(r % fps);
        }
    }
    return format_timecode(hours, minutes, seconds, frames, false);
}

QString format_time_ms_from_frames(uint64_t frame_count, float rate)
{
    uint32_t hours = 0, minutes = 0, seconds = 0, millis = 0;
    if (rate > 0) {
        const float t = float(frame_count) / rate;
        // A time past 2^32 seconds (or an infinite one from a tiny rate) has
        // no clock fields: zeros.
        if (std::isfinite(t) && t < kTwoPow32) {
            const float whole = std::floor(t);
            uint32_t total = uint32_t(whole);
            millis = uint32_t(std::round((t - whole) * 1000.0f));
            if (millis >= 1000) {
                // 0.9995 s and above rounds up to the next second.
                millis -= 1000;
                ++total;
            }
            hours = total / 3600;
            minutes = (total % 3600) / 60;
            seconds = total % 60;
        }
    }
    return QStringLiteral("%1:%2:%3.%4")
        .arg(two_digits(hours), two_digits(minutes), two_digits(seconds),
             QStringLiteral("%1").arg(millis, 3, 10, QChar(u'0')));
}

bool parse_timecode(const QString& text, uint32_t& hours, uint32_t& minutes, uint32_t& seconds, uint32_t& frames,
                    bool& drop)
{
    hours = minutes = seconds = frames = 0;
    drop = false;
    if (text.isEmpty())
        return false;

    QString fields = text;
    fields.replace(u';', u':').replace(u'.', u':').replace(u',', u':');
    const QStringList parts = fields.split(u':', Qt::KeepEmptyParts);
    drop = text.contains(u',') || text.contains(u';');

    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[parts.size() - 1 - i];
        uint32_t value = 0;
        if (!part.isEmpty()) {
            bool ok = false;
            value = part.toUInt(&ok, 10);
            if (!ok)
                return false;
        }
        switch (i) {
        case 0:
            // Frames never carry: they may exceed the rate.
            frames = value;
            break;
        case 1:
            if (value >= 60) {
                seconds = value % 60;
                minutes = value / 60;
            } else {
                seconds = value;
            }
            break;
        case 2: {
            // Minutes carried from the seconds plus this field: 64 bits, so
            // that a large field cannot wrap around.
            const uint64_t total = uint64_t(minutes) + value;
            minutes = static_cast<uint32_t>(total % 60);
            hours = static_cast<uint32_t>(total / 60);
            break;
        }
        default: {
            // Parts left of the hours are ignored. Hours past 32 bits are
            // refused like a field that is too large.
            const uint64_t total = uint64_t(hours) + value;
            if (total > UINT32_MAX)
                return false;
            hours = static_cast<uint32_t>(total);
            return true;
        }
        }
    }
    // Without a minutes field the minutes carried from the seconds still
    // carry on into the hours.
    hours += minutes / 60;
    minutes %= 60;
    return true;
}

TimecodeFields position_to_timecode(uint32_t position, int32_t start_offset, uint32_t numerator,
                                    uint32_t denominator, bool drop)
{
    const uint32_t base = timecode_base(numerator, denominator);
    if (base == 0)
        return {};

    const double rate = drop ? double(numerator) / double(denominator) : double(base);
    const uint64_t dropped = drop ? drop_count(numerator, denominator, true) : 0;
    const uint64_t per_ten_minutes = uint64_t(std::llround(rate * 60 * 10));
    const uint64_t per_day = uint64_t(std::llround(rate * 60 * 60 * 24));
    const uint64_t per_minute = uint64_t(std::llround(rate)) * 60 - dropped;

    uint64_t q = uint32_t(position + uint32_t(start_offset)) % per_day;
    if (drop) {
        // Put back the numbers skipped before q: 9 minutes of drops per
        // whole ten minutes, then one minute's drops per minute started
        // after the first of the current ten.
        const uint64_t tens = q / per_ten_minutes;
        const uint64_t rest = q % per_ten_minutes;
        q += 9 * dropped * tens;
        if (rest > dropped)
            q += dropped * ((rest - dropped) / per_minute);
    }

    const uint64_t total_seconds = q / base;
    TimecodeFields tc;
    tc.frames = uint32_t(q % base);
    tc.hours = uint32_t(total_seconds / 3600);
    tc.minutes = uint32_t((total_seconds / 60) % 60);
    tc.seconds = uint32_t(total_seconds % 60);
    return tc;
}

uint32_t timecode_to_frame_count(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t frames,
                                 uint32_t numerator, uint32_t denominator, bool drop)
{
    const uint32_t base = timecode_base(numerator, denominator);
    if (base == 0)
        return 0;
    const uint32_t dropped = uint32_t(drop_count(numerator, denominator, drop));
    const uint32_t total_minutes = 60 * hours + minutes;
    return base * (60 * total_minutes + seconds) + frames - dropped * (total_minutes - total_minutes / 10);
}
