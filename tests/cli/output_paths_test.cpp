// Output paths at the edges, through the real VantorelCmd: names as long as
// the file system takes, free names and naming suffixes fitted to it, and
// "-o" values that name a folder.

#include "tests/cli/cli_run.h"
#include "tests/shortened_names.h"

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

// The one file of a folder, by name; empty unless there is exactly one other
// than `except`.
std::string other_file(const fs::path& dir, const std::string& except)
{
    std::vector<std::string> names = clitest::file_names(dir);
    std::erase(names, except);
    return names.size() == 1 ? names[0] : std::string();
}

// A second render to a name of 254 or 255 bytes (one of them beginning with
// "~" and 16 hex digits), and a source of 255 bytes
// named by the naming rules ("<source>_HAP"), once failed after the whole
// render ("Fail to rename output file ... Error : 36"): the free name "_1" or
// the suffix passed the file system's limit. Such names now keep their
// beginning, a hash of the name, the suffix and the extension, chosen before
// the render, which ends well and says where it wrote.
TEST(OutputPaths, FreeNamesAndNamingSuffixesAreFittedToTheLimit)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fresh_dir("fitted");
    ASSERT_TRUE(make_clip(dir / "clip.mp4"));
    // The last one begins with what looks like the mark of a shortened name
    // ("~" and 16 hex digits): the user's own text, shortened as any other.
    const std::string marked = "~0123456789abcdef" + std::string(234, 'n');
    for (const std::string& stem : {std::string(249, 'n'), std::string(250, 'n'), std::string(251, 'n'), marked}) {
        const size_t length = stem.size() + 4;
        SCOPED_TRACE(stem.substr(0, 20) + " " + std::to_string(length));
        const fs::path out_dir = dir / ("out_" + std::to_string(length) + (stem == marked ? "_marked" : ""));
        const std::string name = stem + ".mov";
        const std::vector<std::string> args = {"--cmd_line_render", "-i", (dir / "clip.mp4").string(), "-o",
                                               (out_dir / name).string()};
        ASSERT_EQ(run_cmd(args).code, 0);
        const CmdResult again = run_cmd(args);
        EXPECT_EQ(again.code, 0) << again.out;
        const std::string second = other_file(out_dir, name);
        // "_1" fits beside 253 bytes and no more.
        if (length + 2 <= 255)
            EXPECT_EQ(second, stem + "_1.mov");
        else
            EXPECT_TRUE(testsupport::is_shortened(second, stem, "_1.mov")) << second;
        EXPECT_EQ(lines_starting(again.out, "INFO : Output file : "),
                  std::vector<std::string>{"INFO : Output file : " + (out_dir / second).string()});
        EXPECT_EQ(entries_under(out_dir), (std::set<std::string>{name, second}));
    }
    {
        SCOPED_TRACE("naming rules");
        const fs::path src_dir = dir / "named";
        fs::create_directories(src_dir);
        const std::string stem(251, 's');
        ASSERT_TRUE(make_clip(src_dir / (stem + ".mp4")));
        const std::vector<std::string> args = {"--cmd_line_render", "-i", (src_dir / (stem + ".mp4")).string()};
        const CmdResult first = run_cmd(args);
        EXPECT_EQ(first.code, 0) << first.out;
        const std::string named = other_file(src_dir, stem + ".mp4");
        EXPECT_TRUE(testsupport::is_shortened(named, stem, "_HAP.mov")) << named;
        EXPECT_EQ(named.size(), 255u);
        const CmdResult again = run_cmd(args);
        EXPECT_EQ(again.code, 0) << again.out;
        std::vector<std::string> names = clitest::file_names(src_dir);
        std::erase(names, stem + ".mp4");
        std::erase(names, named);
        ASSERT_EQ(names.size(), 1u);
        // The suffix of the naming rules stays too.
        EXPECT_TRUE(testsupport::is_shortened(names[0], stem, "_HAP_1.mov")) << names[0];
        EXPECT_NE(names[0].substr(0, names[0].size() - 10), named.substr(0, named.size() - 8));
        EXPECT_EQ(lines_starting(again.out, "INFO : Output file : "),
                  std::vector<std::string>{"INFO : Output file : " + (src_dir / names[0]).string()});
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
