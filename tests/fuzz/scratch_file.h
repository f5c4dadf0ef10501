#pragma once
// The file a fuzz target hands its input to, for readers that open a path:
// one per process, in $TMPDIR (/tmp without it), removed at exit.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fuzzing {

// The target's `stem` and the process id, with `extension` (its dot
// included). A process asks for one file only.
inline const std::filesystem::path& scratch_path(const char* stem, const char* extension)
{
    static const std::filesystem::path p = [stem, extension] {
        const char* dir = std::getenv("TMPDIR");
        return std::filesystem::path(dir ? dir : "/tmp") / (stem + ("_" + std::to_string(getpid())) + extension);
    }();
    static const bool cleanup = [] { return std::atexit([] { std::remove(p.c_str()); }) == 0; }();
    (void)cleanup;
    return p;
}

// Puts the input in that file; false where it cannot be written.
inline bool write_scratch(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

} // namespace fuzzing
