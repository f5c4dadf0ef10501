/*
 * Builds common storage rows and converts numbers between their stored form and their value in
 * memory, by the rules each row carries. read_stored_number undoes the offset or the row's own
 * code and checks the result; stored_number applies the fallback to a value out of range, then
 * encodes it. Both report bad values through report_field_message. Nothing here keeps state, and a
 * reader's caller must apply the returned fallback itself.
 */
#include "settings/field_storage.h"

#include "settings/settings_log.h"

namespace stored {

FieldStorage flag()
{
    return FieldStorage{};
}

FieldStorage text()
{
    FieldStorage s;
    s.encoding = FieldEncoding::Text;
    return s;
}

FieldStorage number(uint32_t min, uint32_t max)
{
    FieldStorage s;
    s.encoding = FieldEncoding::Number;
    s.min = min;
    s.max = max;
    return s;
}

} // namespace stored

namespace {

// The message with its one number conversion (%u, %lu or %d) filled in.
QString format_message(const char* format, uint32_t value)
{
    QString text = QString::fromLatin1(format);
    if (text.contains(QLatin1String("%lu")))
        return text.replace(QLatin1String("%lu"), QString::number(value));
    if (text.contains(QLatin1String("%u")))
        return text.replace(QLatin1String("%u"), QString::number(value));
    // The cast makes large numbers print as negative: 4294967295 appears as -1.
    return text.replace(QLatin1String("%d"), QString::number(static_cast<int32_t>(value)));
}

} // namespace

void report_field_message(const FieldMessage& message, const QString& text, uint32_t number)
{
    switch (message.channel) {
    case FieldChannel::None:
        break;
    case FieldChannel::DebugWithText:
        settings_log_debug(QLatin1String(message.text) + text);
        break;
    case FieldChannel::DebugFormat:
        settings_log_debug(format_message(message.text, number));
        break;
    }
}

StoredNumberRead read_stored_number(const FieldStorage& storage, const QString& text, bool parsed, uint32_t stored)
{
    if (!parsed) {
        report_field_message(storage.not_a_number, text, 0);
        return {false, 0, storage.not_a_number.fallback};
    }
    uint32_t value = 0;
    const FieldMessage* refusal = nullptr;
    if (storage.from_stored != nullptr) {
        // A row with its own code relies on from_stored alone here: min, max and refused_value are
        // not consulted.
        if (!storage.from_stored(stored, value))
            refusal = &storage.out_of_range;
    } else {
        // The subtraction is unsigned and wraps, so a stored number below the offset becomes huge:
        // with offset 1, a stored 0 gives 4294967295, which any smaller max refuses.
        value = stored - static_cast<uint32_t>(storage.offset);
        if (value < storage.min || value > storage.max)
            refusal = &storage.out_of_range;
        else if (storage.refused.text != nullptr && value == storage.refused_value)
            refusal = &storage.refused;
    }
    if (refusal == nullptr)
        return {true, value, FieldFallback::Keep};
    report_field_message(*refusal, text, stored);
    if (refusal == &storage.out_of_range && storage.then_log != nullptr)
        settings_log_debug(QLatin1String(storage.then_log) + text);
    return {false, 0, refusal->fallback};
}

uint32_t stored_number(const FieldStorage& storage, uint32_t value, uint32_t default_value)
{
    if (value < storage.min || value > storage.max) {
        // With the Keep fallback the value stays out of range and is still encoded below.
        report_field_message(storage.unknown_on_write, QString(), value);
        if (storage.unknown_on_write.fallback == FieldFallback::Zero)
            value = 0;
        else if (storage.unknown_on_write.fallback == FieldFallback::Default)
            value = default_value;
    }
    if (storage.to_stored != nullptr) {
        uint32_t code = 0;
        return storage.to_stored(value, code) ? code : 0;
    }
    return value + static_cast<uint32_t>(storage.offset);
}
