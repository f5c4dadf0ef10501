/*
 * Gives C streams seek, tell, read and size calls that turn each failure into a
 * std::runtime_error. Absolute and relative seeks go through one range-checked helper, a read is a
 * seek followed by one fread, and a size is a seek to the end followed by a tell. They all work on
 * the stream's single position, so a call can move the place a later relative seek starts from.
 */
#include "media/file_access.h"

#include "platform/log.h"
#include "platform/paths.h"

#include <cerrno>
#include <cinttypes>
#include <sstream>
#include <stdexcept>

namespace {

constexpr uint64_t kInt64Max = 9223372036854775807ull;

[[noreturn]] void throw_text(const std::ostringstream& s)
{
    throw std::runtime_error(s.str());
}

} // namespace

uint64_t file_tell(FILE* file)
{
    const int64_t pos = ftello(file);
    if (pos < 0) {
        // errno is saved first, since the formatting below may change it.
        const int err = errno;
        std::ostringstream s;
        s << "Can't get file size : Ftell return " << pos << ". Error : " << err << ". "
          << platform::system_error_text(err);
        throw_text(s);
    }
    return static_cast<uint64_t>(pos);
}

void file_seek_end(FILE* file)
{
    const int ret = fseeko(file, 0, SEEK_END);
    if (ret != 0) {
        std::ostringstream s;
        s << "Seek to end of file error (return != 0) : " << ret << ". ";
        throw_text(s);
    }
}

namespace {

// Seeks by `offset` from `whence`; `from` names it in the texts ("start", "cur").
void checked_seek(FILE* file, uint64_t offset, int whence, const char* from)
{
    // off_t is signed, so a larger offset could turn negative in the cast; the limit itself is
    // refused too.
    if (offset >= kInt64Max) {
        std::ostringstream s;
        s << "Seek from " << from << " error (offset > INT64_MAX) : " << offset << ". INT64_MAX : " << kInt64Max
          << ". ";
        throw_text(s);
    }
    const int ret = fseeko(file, static_cast<off_t>(offset), whence);
    if (ret != 0) {
        std::ostringstream s;
        s << "Seek from " << from << " error (return != 0) : " << ret << ". Offset from " << from << " : " << offset
          << ". ";
        throw_text(s);
    }
}

} // namespace

void file_seek_set(FILE* file, uint64_t offset)
{
    checked_seek(file, offset, SEEK_SET, "start");
}

void file_seek_cur(FILE* file, uint64_t offset)
{
    checked_seek(file, offset, SEEK_CUR, "cur");
}

void file_read_at(FILE* file, void* buffer, uint64_t offset, uint32_t length)
{
    file_seek_set(file, offset);
    const size_t n = std::fread(buffer, 1, length, file);
    // End of file and a read error both show as a short count.
    if (n < length) {
        platform::log_debug("Nb bytes read request : %u. Nb bytes read : %zu\n", length, n);
        throw std::runtime_error("File read error");
    }
}

uint64_t file_size(FILE* file)
{
    file_seek_end(file);
    try {
        return file_tell(file);
    } catch (...) {
        // The stream goes back to its start before the error travels on.
        std::rewind(file);
        throw;
    }
}
