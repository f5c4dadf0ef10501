#pragma once
// The form a name too long for the file system is shortened to: a
// beginning of the name, "~", 16 hex digits, then the end that is kept.

#include <cctype>
#include <string>

namespace testsupport {

// Whether `name` is "<a beginning of stem>~<16 hex digits><tail>" within
// the file system's 255 bytes.
inline bool is_shortened(const std::string& name, const std::string& stem, const std::string& tail)
{
    if (name.size() > 255 || name.size() < 17 + tail.size() || !name.ends_with(tail))
        return false;
    const size_t hash = name.size() - tail.size() - 17;
    if (name[hash] != '~' || stem.compare(0, hash, name, 0, hash) != 0)
        return false;
    for (size_t i = hash + 1; i < hash + 17; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

} // namespace testsupport
