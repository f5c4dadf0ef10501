// The entry of VantorelCmd: modes, usage, version and exit codes, as the
// real program prints and returns them.

#include "cli/stop_signal.h"
#include "settings/command_line_help.h"
#include "tests/cli/cli_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

using clitest::run_cmd;

namespace {

std::string usage_text()
{
    const testsupport::Bytes b = testsupport::read_file(VANTOREL_USAGE_FILE);
    return std::string(b.begin(), b.end());
}

struct EntryCase {
    const char* name;
    std::vector<std::string> args;
    std::string out; // "<usage>" stands for the whole usage text
    int code;
};

} // namespace

TEST(CmdEntry, UsageTextIsTheDocumentedOne)
{
    const std::string usage = usage_text();
    ASSERT_EQ(usage.size(), 4521u);
    EXPECT_EQ(run_cmd({"--help"}).out, usage);
}

namespace {

// The snapshot's input and output are shown on its basic usage line only.
bool on_basic_usage_line(CmdOption mode, CmdOption option)
{
    return mode == CmdOption_Snapshot && (option == CmdOption_Input || option == CmdOption_Output);
}

// The option words each layout of the help must show, in order: each mode
// of the option table, followed by the options it takes, in table order.
std::vector<std::string> options_by_table()
{
    std::vector<std::string> words;
    for (int i = 0; i < CmdOption_Count; ++i) {
        const CmdOptionRow& mode = cmd_option(CmdOption(i));
        if (mode.kind != CmdOptionKind::Mode)
            continue;
        words.push_back(mode.word);
        const uint8_t use = mode.id == CmdOption_Render ? CmdUse_Render
            : mode.id == CmdOption_Snapshot             ? CmdUse_Snapshot
                                                        : 0;
        for (int j = 0; j < CmdOption_Count && use != 0; ++j)
            if ((cmd_option(CmdOption(j)).uses & use) && !on_basic_usage_line(mode.id, CmdOption(j)))
                words.push_back(cmd_option(CmdOption(j)).word);
    }
    return words;
}

} // namespace

// The usage is laid out by a list of its own: every option the table gives
// a mode is under it (but those of its basic usage line), in the table's
// order, and nothing else is.
TEST(CmdEntry, UsageListsEachModesOptionsInTableOrder)
{
    std::vector<std::string> shown;
    std::istringstream lines(run_cmd({"--help"}).out);
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.rfind("\t-", 0) == 0 ? 1 : line.rfind("--", 0) == 0 ? 0 : std::string::npos;
        if (start != std::string::npos)
            shown.push_back(line.substr(start, line.find(' ', start) - start));
    }
    EXPECT_EQ(shown, options_by_table());
}

TEST(CmdEntry, ModesPrintAndExitExactly)
{
    const std::vector<EntryCase> cases = {
        {"no argument", {}, "<usage>", 0},
        {"help", {"--help"}, "<usage>", 0},
        {"version", {"--version"}, "2.1.4\n", 0},
        {"version with more", {"--version", "-i", "x"}, "2.1.4\n", 0},
        {"case differs", {"--Version"}, "ERROR : Unknown mode\n", 1},
        {"one character more", {"--helpx"}, "ERROR : Unknown mode\n", 1},
        {"single dash", {"-cmd_line_snapshot", "-i", "x", "-o", "y"}, "ERROR : Unknown mode\n", 1},
        {"empty mode", {""}, "ERROR : Unknown mode\n", 1},
        {"snapshot alone", {"--cmd_line_snapshot"},
            "ERROR : Not enough input arguments\nERROR : Fail to process input arguments\n", 1},
        {"value missing", {"--cmd_line_snapshot", "-o", "a.jpg", "-i"},
            "ERROR : Not enough arguments. -i expect value.\nERROR : Fail to process input arguments\n", 1},
        {"no input", {"--cmd_line_snapshot", "-o", "a.jpg"},
            "ERROR : Unset input file\nERROR : Processing failed\n", 3},
        {"render alone", {"--cmd_line_render"},
            "INFO : Use command line render\nERROR : Not enough input arguments\n"
            "ERROR : Fail to process input arguments\n", 1},
        {"render of a missing input", {"--cmd_line_render", "-i", "/nonexistent/x.mov"},
            "INFO : Use command line render\nERROR : Invalid input file : /nonexistent/x.mov : ERROR : File not "
            "found\nERROR : Fail to process input arguments\n", 2},
    };
    const std::string usage = usage_text();
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const clitest::CmdResult r = run_cmd(c.args);
        EXPECT_EQ(r.out, c.out == "<usage>" ? usage : c.out);
        EXPECT_EQ(r.code, c.code);
    }
}

TEST(CmdEntry, QtTakesNoneOfTheOptions)
{
    // Options Qt would consume if it saw the arguments stay ours: they are
    // reported as unknown snapshot options.
    const clitest::CmdResult r = run_cmd({"--cmd_line_snapshot", "-qmljsdebugger=port:1", "-o", "a.jpg"});
    EXPECT_EQ(r.out,
        "WARNING : Unknown argument (will be ignore) : '-qmljsdebugger=port:1'\n"
        "ERROR : Unset input file\nERROR : Processing failed\n");
    EXPECT_EQ(r.code, 3);
}

// Every signal that ends a job sets the flag; a file-size limit does not
// kill the program (its write fails instead). A stop signal the caller set
// to be ignored stays ignored, whichever of them it is.
TEST(StopSignal, StopSignalsSetTheFlagUnlessTheCallerIgnoresThem)
{
    const int stops[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    for (int ignored : {0, SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(ignored);
        for (int sig : stops)
            std::signal(sig, sig == ignored ? SIG_IGN : SIG_DFL);
        ASSERT_TRUE(install_stop_signal_handlers());
        for (int sig : stops) {
            SCOPED_TRACE(sig);
            g_stop_requested = 0;
            std::raise(sig);
            EXPECT_EQ(g_stop_requested, sig == ignored ? 0 : 1);
            struct sigaction now {};
            ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
            EXPECT_EQ(now.sa_handler == SIG_IGN, sig == ignored);
        }
        g_stop_requested = 0;
        std::raise(SIGXFSZ);
        EXPECT_EQ(g_stop_requested, 0);
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
        std::signal(sig, SIG_DFL);
    g_stop_requested = 0;
}

// The console program loads no library of Qt's GUI side (nor, through them,
// their graphics, window-system and font libraries): they would add about a
// third to its start, and it shows nothing. The parameter model it shares
// with the window program keeps to what Qt Core offers at run time.
TEST(CmdEntry, LoadsNoGuiLibraryOfQt)
{
    REQUIRE_TOOLS("ldd");
    int status = 0;
    const std::string libraries = testsupport::capture("ldd " + clitest::shell_quote(VANTOREL_CMD), &status);
    ASSERT_EQ(status, 0) << libraries;
    ASSERT_NE(libraries.find("libQt6Core"), std::string::npos) << libraries;
    for (const char* gui : {"libQt6Gui", "libQt6Widgets", "libQt6OpenGL"})
        EXPECT_EQ(libraries.find(gui), std::string::npos) << gui << " in\n" << libraries;
}
