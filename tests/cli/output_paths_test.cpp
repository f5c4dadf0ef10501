// Output paths at the edges, through the real VantorelCmd: names as long as
// the file system takes, and "-o" values that name a folder.

#include "tests/cli/cli_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdResult;
using clitest::lines_starting;
using clitest::run_cmd;
using clitest::sh;
using clitest::shell_quote;

namespace {

fs::path fresh_dir(const std::string& name)
{
    return clitest::fresh_dir("output_paths", name);
}

bool make_clip(const fs::path& path)
{
    return sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.2 -c:v libx264 -pix_fmt "
              "yuv420p " + shell_quote(path.string()));
}

// Every entry under `dir`, hidden ones and folders included.
std::set<std::string> entries_under(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(e.path(), dir).string());
    return names;
}

} // namespace

// A legal name of 250 or 255 bytes used to fail with "File name too long":
// the hidden name the movie is written under added a dot and the process id
// to it. The movie now gets its name whole and nothing else stays behind.
TEST(OutputPaths, NamesAsLongAsTheFileSystemTakesAreWritten)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fresh_dir("long");
    ASSERT_TRUE(make_clip(dir / "clip.mp4"));
    for (const size_t length : {250u, 255u}) {
        SCOPED_TRACE(length);
        const fs::path out_dir = dir / ("out_" + std::to_string(length));
        const std::string name = std::string(length - 4, 'n') + ".mov";
        const CmdResult r = run_cmd({"--cmd_line_render", "-i", (dir / "clip.mp4").string(), "-o",
                                     (out_dir / name).string()});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{name});
        EXPECT_EQ(lines_starting(r.out, "INFO : Output file : "),
                  std::vector<std::string>{"INFO : Output file : " + (out_dir / name).string()});
    }
}

// "-o dir/.." once wrote a hidden "..mov" two folders up; a folder given as
// the output now is an error of the arguments, and nothing is written.
TEST(OutputPaths, PathsNamingAFolderAreRefused)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fresh_dir("folder");
    const fs::path clip = dir / "clip.mp4";
    ASSERT_TRUE(make_clip(clip));
    const fs::path target = dir / "a" / "b";
    fs::create_directories(target);
    fs::create_symlink(target, dir / "link");
    const std::set<std::string> before = entries_under(dir);
    const std::string outputs[] = {
        (target / "..").string(), (target / ".").string(), target.string() + "/", target.string(),
        (dir / "link").string(),
    };
    for (const char* mode : {"--cmd_line_render", "--cmd_line_snapshot"}) {
        for (const std::string& output : outputs) {
            SCOPED_TRACE(std::string(mode) + " -o " + output);
            const CmdResult r = run_cmd({mode, "-i", clip.string(), "-o", output});
            EXPECT_EQ(r.code, 1) << r.out;
            EXPECT_EQ(lines_starting(r.out, "ERROR"),
                      (std::vector<std::string>{"ERROR : Output path names a folder : " + output,
                                                "ERROR : Fail to process input arguments"}));
        }
    }
    EXPECT_EQ(entries_under(dir), before);
}
