#pragma once
// A text quoted for the shell, for the tests and the benches that run
// ffmpeg and the programs.

#include <string>

namespace testsupport {

inline std::string shell_quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

} // namespace testsupport
