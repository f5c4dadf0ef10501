/*
 * Turns short stdio transfers into exceptions. The readers share one helper and differ in byte
 * order; the writer preserves errno, which with_file_context passes to throw_file_error for the
 * final message.
 */
#include "container/file_io.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "platform/log.h"
#include "platform/paths.h"

namespace {

// End of file and a read error throw alike, and the position is not put back.
void read_exact(FILE* file, void* out, size_t n, const char* error_text)
{
    if (std::fread(out, 1, n, file) != n)
        throw std::runtime_error(error_text);
}

} // namespace

uint32_t file_read_u32_be(FILE* file)
{
    uint8_t b[4];
    read_exact(file, b, 4, "Can't read value (end of file ?)");
    // Widened before shifting, since a first byte of 0x80 or more would overflow int; 00 00 01 02
    // gives 258.
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

uint32_t file_read_fourcc(FILE* file)
{
    uint32_t v = 0;
    // No swap, so the numeric value depends on the host's byte order.
    read_exact(file, &v, 4, "Can't read value (end of file ?");
    return v;
}

uint8_t file_read_u8(FILE* file)
{
    uint8_t v = 0;
    read_exact(file, &v, 1, "Can't read value");
    return v;
}

uint16_t file_read_u16_le(FILE* file)
{
    uint8_t b[2];
    read_exact(file, b, 2, "Can't read value");
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint64_t file_write_all(FILE* file, const void* data, uint64_t length)
{
    // A full count means stdio took the bytes; buffered data can still fail at flush or close.
    const size_t n = std::fwrite(data, 1, length, file);
    if (n != length) {
        // The report line must not hide why the write failed from callers
        // that read errno after the throw.
        const int error_number = errno;
        platform::log_debug("Number of bytes to write : %llu. Number bytes write : %zu\n",
            static_cast<unsigned long long>(length), n);
        errno = error_number;
        throw std::runtime_error("Error file write");
    }
    return length;
}

void throw_file_error(std::string_view text, const std::string& path_utf8, int error_number)
{
    std::string head(text);
    // "Bad read " and "Bad read." both become "Bad read."; an empty text gets no full stop.
    while (!head.empty() && head.back() == ' ')
        head.pop_back();
    if (!head.empty() && head.back() != '.')
        head += '.';
    std::ostringstream s;
    s << head << " File : " << path_utf8 << ".";
    if (error_number != 0)
        s << " Error : " << error_number << ". " << platform::system_error_text(error_number);
    throw std::runtime_error(s.str());
}
