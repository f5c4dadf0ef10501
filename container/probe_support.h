#pragma once
// What the probes of every kind of source share: failures that name the
// probed file, the picture-size limit, reading a whole file.

#include "container/src_media_info.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace probe {

// FourCC number with the first character in the high byte.
constexpr uint32_t fourcc(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f != nullptr)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// "<text>. File : <path>", unless the text names the file already.
std::string with_file(const std::string& text, const char* path);

// A source beyond what the system decodes (a picture too large): final,
// no other reader is tried.
struct LimitRefusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Rethrows the failure being handled as "<prefix>" + reason, naming the
// probed file (`oom_prefix` for a lack of memory or an unknown failure).
[[noreturn]] void rethrow_current_as(const char* prefix, const char* oom_prefix, const SrcMediaInfo* info);

// Runs `body`, rethrowing its failures as rethrow_current_as says.
template <typename Body>
void rethrow_as(const char* prefix, const char* oom_prefix, const SrcMediaInfo* info, Body&& body)
{
    try {
        body();
    } catch (...) {
        rethrow_current_as(prefix, oom_prefix, info);
    }
}

// The warning for a sample table that gives frames a duration past any real
// clock's frame, whose frames after follow the one before: how many, and
// the longest, in seconds.
void log_mended_frames(uint64_t frames, double seconds);
// Where each part of joined recordings (or each stretch of times that went
// back) after the first begins, in seconds from the first frame, and of
// each its pictures left out before its first key frame: one WARNING line,
// none where there is no such part.
void log_joined_parts(const std::vector<double>& seconds, const std::vector<uint64_t>& left_out);

// Refuses a picture larger than the system decodes.
void check_picture_size(uint64_t width, uint64_t height);

std::vector<uint8_t> read_whole_file(FILE* file, uint64_t size);

// The probed file's path; "Invalid filepath" when the record has none.
std::filesystem::path info_path(const SrcMediaInfo* info);

// The matrix of an ITU-T H.273 matrix code (FFmpeg's colour spaces use the
// same numbers).
uint32_t color_matrix_from_code(int code);

} // namespace probe
