// Feeds arbitrary argument lists (arguments separated by zero bytes) to the
// snapshot option parser and checks what it may leave behind: a result of 0
// or 1, and every field of the request inside the range its option allows.

#include "cli/cmd_snapshot.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parser reports on the standard output; keep the fuzzer's log clean.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;

    std::vector<std::string> args = {"VantorelCmd", "--cmd_line_snapshot"};
    std::string current;
    for (size_t i = 0; i < size && args.size() < 256; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty() || size == 0)
        args.push_back(current);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    OrvexCmdSnapshot job;
    const int code = job.parse_arguments(static_cast<int>(args.size()), argv.data());
    const SnapshotRequest* r = job.get_request();
    if (code != 0 && code != 1)
        std::abort();
    if (r->alpha_interpretation > SnapshotAlpha_Ignore || r->format > OrvexSnapshot_Format_Png ||
        r->scale_mode > OrvexSnapshot_ScalingMode_FitAndPad)
        std::abort();
    if (r->jpeg_quality < 1 || r->jpeg_quality > 100 || r->width < 4 || r->width > 65535 || r->height < 4 ||
        r->height > 65535 || r->frame_number == 0xFFFFFFFFu)
        std::abort();
    // Paths come only from their own options.
    if (!job.input_path.isEmpty() && !std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a == "-i";
        }))
        std::abort();
    if (!job.output_path.isEmpty() && !std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a == "-o";
        }))
        std::abort();
    return 0;
}
