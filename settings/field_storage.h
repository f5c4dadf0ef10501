#pragma once
// How a value of the parameter set's table (settings/setting_fields.h) and
// of the preferences' table (settings/prefs_fields.h) is stored: one record
// for both, the helpers that make their common rows, and the one rule that
// turns a stored number into a value and back (offset, range, refused
// value, the messages of bad values and what follows them). The readers and
// writers of each file parse and write the texts; the numbers go through
// here.

#include <QString>

#include <cstdint>

// How a value is stored.
enum class FieldEncoding {
    Bool,         // "YES" / "NO"; exactly "YES" reads true
    Text,         // as it is
    Timecode,     // text that must parse as a timecode, kept as written
    Float,        // six significant digits; finite values only
    Number,       // unsigned decimal: the value plus the offset, or the row's own code
    Colour,       // the `r`, `g`, `b` (and `a`) attributes in place of `v`
    Version,      // a number whose written text is the row's default: the version of the file's format
    ReadOnlyText, // read as it is, never written (older files carry it)
    NotStored,    // neither written nor read
};

// Where a message about a bad value goes and how the value appears in it.
// Both channels are debug lines of the log sink (platform/log.h).
enum class FieldChannel {
    None,
    DebugWithText, // the message followed by the text read
    DebugFormat,   // the message with the number in place of its %u/%lu/%d
};

// What happens to the value after the message: kept as it was (when read)
// or as it is (when written), 0, or the row's default value (preferences).
enum class FieldFallback { Keep, Zero, Default };

struct FieldMessage {
    constexpr FieldMessage(const char* t = nullptr, FieldChannel c = FieldChannel::None,
        FieldFallback f = FieldFallback::Keep)
        : text(t)
        , channel(c)
        , fallback(f)
    {
    }
    const char* text;
    FieldChannel channel;
    FieldFallback fallback;
};

// The stored form of a value: its encoding, the numbers it takes and what a
// bad value gives on reading and on writing. Messages print the stored
// number (0 for a text that is not a number) when read, the value when
// written.
struct FieldStorage {
    FieldEncoding encoding = FieldEncoding::Bool;
    int32_t offset = 0; // stored = value + offset
    uint32_t min = 0;   // range of the value in memory
    uint32_t max = 0;
    FieldMessage not_a_number;     // reader: the text is not a number
    FieldMessage out_of_range;     // reader: a number the value does not take
    FieldMessage refused;          // reader: `refused_value`, inside the range but never taken
    uint32_t refused_value = 0;
    FieldMessage unknown_on_write; // writer: a value outside the range
    const char* then_log = nullptr; // reader: after out_of_range, a debug line with the text
    QString (*shown)(uint32_t) = nullptr; // a debug text shows this instead of the number
    // A stored code of the row's own in place of the offset (false: a code
    // or a value it has none for; the range still applies when writing).
    bool (*from_stored)(uint32_t stored, uint32_t& value) = nullptr;
    bool (*to_stored)(uint32_t value, uint32_t& stored) = nullptr;

    constexpr FieldStorage shown_as(QString (*text)(uint32_t)) const
    {
        FieldStorage copy = *this;
        copy.shown = text;
        return copy;
    }
    constexpr FieldStorage coded_as(bool (*from)(uint32_t, uint32_t&), bool (*to)(uint32_t, uint32_t&)) const
    {
        FieldStorage copy = *this;
        copy.from_stored = from;
        copy.to_stored = to;
        return copy;
    }
};

// The rows both tables have.
namespace stored {

inline constexpr uint32_t kNoMax = 0xFFFFFFFFu;

FieldStorage flag();
FieldStorage text();
// A number within [min, max] written as it is; bad numbers read leave the
// value as it was, without message.
FieldStorage number(uint32_t min, uint32_t max);

} // namespace stored

// Reports `message` where its channel wants it, with the text read
// (DebugWithText) or the number in place of its %u, %lu or %d.
void report_field_message(const FieldMessage& message, const QString& text, uint32_t number);

// A number read for a row: `parsed` tells whether `text` was a number
// (`stored`). Taken, the value; refused (not a number, out of range, the
// refused value), its message reported and the fallback to apply.
struct StoredNumberRead {
    bool taken = false;
    uint32_t value = 0;
    FieldFallback fallback = FieldFallback::Keep;
};
StoredNumberRead read_stored_number(const FieldStorage& storage, const QString& text, bool parsed, uint32_t stored);

// The number written for `value`: a value outside the range is reported and
// replaced by its fallback (`default_value` for Default) first.
uint32_t stored_number(const FieldStorage& storage, uint32_t value, uint32_t default_value);
