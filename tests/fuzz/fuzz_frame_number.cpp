// Feeds arbitrary names to the trailing frame-number rule and to the image
// sequence parser built on it, and checks that the rule's results hold
// together: the number is at most 10 ASCII digits ending the name, fits a
// signed 32-bit value, and prints back to a name that splits the same way.

#include "media/frame_number.h"
#include "platform/log.h"
#include "source/images_seq_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const FrameNumberSplit s = split_frame_number(name);
    if (s.prefix_length + s.digits != size || s.digits > kMaxFrameNumberDigits || s.value > kMaxFrameNumber)
        std::abort();
    for (size_t i = s.prefix_length; i < size; ++i)
        if (name[i] < '0' || name[i] > '9')
            std::abort();
    if (s.digits == 0 && s.value != 0)
        std::abort();
    if (s.digits > 0) {
        char buf[16];
        const size_t n = format_frame_number(buf, sizeof buf, s.value, s.digits);
        if (n != s.digits || std::string_view(buf, n) != name.substr(s.prefix_length))
            std::abort();
        const FrameNumberSplit again = split_frame_number(std::string("x") + buf);
        if (again.value != s.value || again.digits != s.digits)
            std::abort();
    }

    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        platform::set_log_sink([](platform::LogLevel, const char*, size_t) {}, platform::LogLevel::Error);
        return true;
    }();
    (void)quiet;
    const QString path = QString::fromUtf8(name.data(), qsizetype(name.size()));
    ImagesSeqParser parser(nullptr, path);
    if (parser.error.isEmpty()) {
        if (parser.digits < 0 || parser.digits > int32_t(kMaxFrameNumberDigits) || parser.in_f > kMaxFrameNumber)
            std::abort();
        parser.get_sequence_name();
        if (!parser.is_same_sequence(path))
            std::abort();
    }
    return 0;
}
