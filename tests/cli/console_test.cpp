// The console line of a task's log line: the log's own level word becomes
// the line's one prefix, whichever way the log line writes it.

#include "cli/console.h"

#include <gtest/gtest.h>

#include <string>

// Feeds each log line to print_task_log_line and compares all it writes to standard output,
// newline included, with the expected text.
TEST(Console, TaskLogLinesGetOnePrefix)
{
    // A level counts only as a whole word: "WARNINGS are not a level" starts with WARNING yet is
    // expected under ERROR, as is a line with no level at all.
    const struct {
        const char* log;
        const char* printed;
    } cases[] = {
        {"WARNING Processing video : frame 2 : Corrupt frame",
            "WARNING : Processing video : frame 2 : Corrupt frame\n"},
        {"WARNING Processing video :: Corrupt input frame", "WARNING : Processing video :: Corrupt input frame\n"},
        {"WARNING : Source is shorter than its header says", "WARNING : Source is shorter than its header says\n"},
        {"ERROR Output file : disk full", "ERROR : Output file : disk full\n"},
        {"ERROR : Output file : disk full", "ERROR : Output file : disk full\n"},
        {"INFO : Smart rendering off : why", "INFO : Smart rendering off : why\n"},
        {"Fatal error : Out Of Memory", "ERROR : Fatal error : Out Of Memory\n"},
        {"Analyse Fatal error : Unknown", "ERROR : Analyse Fatal error : Unknown\n"},
        {"WARNINGS are not a level", "ERROR : WARNINGS are not a level\n"},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace tells which row failed.
        SCOPED_TRACE(c.log);
        // GetCapturedStdout ends the capture, so each row must start its own before printing.
        testing::internal::CaptureStdout();
        print_task_log_line(QString::fromUtf8(c.log));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}
