// The snapshot options: which values are taken, which are reported and left
// at their defaults, and what ends the parse.

#include "cli/cmd_snapshot.h"
#include "cli/snapshot_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What one run of the parser leaves behind. All of it is held by value, so a test can read it
// after the job that produced it is gone.
struct ParseResult {
    int code;
    std::string out;
    SnapshotRequest request; // the working pointers are not looked at
    std::string input, output;
};

// Runs the real parser on a command line made of the program name, the snapshot mode and then
// `options`, with a fresh job each time, so no value carries over from one call to the next.
ParseResult parse(std::vector<std::string> options)
{
    std::vector<std::string> args = {"VantorelCmd", "--cmd_line_snapshot"};
    args.insert(args.end(), options.begin(), options.end());
    // These pointers lead into the strings of `args`, which must not grow or change from here
    // until the parse returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // Ends the array as main's argv ends; the count passed below comes from `args` and leaves this
    // entry out.
    argv.push_back(nullptr);
    OrvexCmdSnapshot job;
    testing::internal::CaptureStdout();
    const int code = job.parse_arguments(static_cast<int>(args.size()), argv.data());
    // The capture takes what reaches the descriptor, so text still in stdio's buffer has to be
    // pushed out before it is read.
    std::fflush(stdout);
    ParseResult r{code, testing::internal::GetCapturedStdout(), *job.get_request(), job.input_path.toStdString(),
        job.output_path.toStdString()};
    return r;
}

// The value is quoted as it was typed, not as a number read from it: 4294967346 must appear with
// all its digits.
std::string unknown_value(const char* value, const char* option)
{
    return std::string("INFO : value '") + value + "' unknown for parameter '" + option + "' (will be ignored)\n";
}

} // namespace

TEST(SnapshotOptions, Defaults)
{
    // No output path is given and the parse still returns 0: a path left out is not an error at
    // this stage.
    const ParseResult r = parse({"-i", "a.mov"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.request.alpha_interpretation, SnapshotAlpha_SameAsSource);
    EXPECT_EQ(r.request.frame_number, 0u);
    EXPECT_EQ(r.request.format, OrvexSnapshot_Format_Jpeg);
    EXPECT_EQ(r.request.jpeg_quality, 90u);
    EXPECT_EQ(r.request.scale_mode, OrvexSnapshot_ScalingMode_SameAsSource);
    EXPECT_EQ(r.request.width, 1920u);
    EXPECT_EQ(r.request.height, 1080u);
}

// Values on both sides of each limit: a frame number may be 4294967294 but not the largest 32-bit
// value, a quality runs from 1 to 100, and a width from 4 to 65535. Text after the digits is
// dropped, so "12abc" gives frame 12. "abc" leaves frame 0 without a report, while "x" is reported
// for -height.
TEST(SnapshotOptions, NumbersAtAndPastTheirLimits)
{
    struct Case {
        const char* option;
        const char* value;
        // A pointer to member, so that one loop can check a different field in each row.
        uint32_t SnapshotRequest::*field;
        // In a reported row this is the option's default. For -frame that is 0, so there only the
        // report tells a refused value from an accepted 0.
        uint32_t expected;
        bool reported;
    };
    const Case cases[] = {
        {"-frame", "4294967294", &SnapshotRequest::frame_number, 4294967294u, false},
        {"-frame", "4294967295", &SnapshotRequest::frame_number, 0, true},
        {"-frame", "-1", &SnapshotRequest::frame_number, 0, true},
        {"-frame", "99999999999999999999", &SnapshotRequest::frame_number, 0, true},
        {"-frame", "abc", &SnapshotRequest::frame_number, 0, false},
        {"-frame", "12abc", &SnapshotRequest::frame_number, 12, false},
        {"-jpg_quality", "1", &SnapshotRequest::jpeg_quality, 1, false},
        {"-jpg_quality", "100", &SnapshotRequest::jpeg_quality, 100, false},
        {"-jpg_quality", "0", &SnapshotRequest::jpeg_quality, 90, true},
        {"-jpg_quality", "101", &SnapshotRequest::jpeg_quality, 90, true},
        {"-jpg_quality", "4294967346", &SnapshotRequest::jpeg_quality, 90, true}, // 50 once truncated to 32 bits
        {"-width", "4", &SnapshotRequest::width, 4, false},
        {"-width", "3", &SnapshotRequest::width, 1920, true},
        {"-width", "65535", &SnapshotRequest::width, 65535, false},
        {"-width", "70000", &SnapshotRequest::width, 1920, true},
        {"-height", "65536", &SnapshotRequest::height, 1080, true},
        {"-height", "x", &SnapshotRequest::height, 1080, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        const ParseResult r = parse({c.option, c.value});
        // A refused value is reported and passed over; it does not fail the parse.
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.request.*c.field, c.expected);
        // The whole output is compared, so an extra line fails the row as a missing one does.
        EXPECT_EQ(r.out, c.reported ? unknown_value(c.value, c.option) : "");
    }
}

TEST(SnapshotOptions, WordsAreExactAndCaseSensitive)
{
    struct Case {
        const char* option;
        const char* value;
        uint32_t SnapshotRequest::*field;
        uint32_t expected; // the default when the word is refused
        bool reported;
    };
    // "jpeg" is refused, yet the format stays Jpeg because that is the default; only the report
    // shows the refusal. "fit " keeps its trailing space and so does not match, and "premult" is
    // not taken as short for "premult_black".
    const Case cases[] = {
        {"-output_format", "png", &SnapshotRequest::format, OrvexSnapshot_Format_Png, false},
        {"-output_format", "PNG", &SnapshotRequest::format, OrvexSnapshot_Format_Jpeg, true},
        {"-output_format", "jpeg", &SnapshotRequest::format, OrvexSnapshot_Format_Jpeg, true},
        {"-scale_mode", "fit", &SnapshotRequest::scale_mode, OrvexSnapshot_ScalingMode_Fit, false},
        {"-scale_mode", "fit_and_pad", &SnapshotRequest::scale_mode, OrvexSnapshot_ScalingMode_FitAndPad, false},
        {"-scale_mode", "fit ", &SnapshotRequest::scale_mode, OrvexSnapshot_ScalingMode_SameAsSource, true},
        {"-i_alpha", "premult_black", &SnapshotRequest::alpha_interpretation, SnapshotAlpha_PremultBlack, false},
        {"-i_alpha", "straight", &SnapshotRequest::alpha_interpretation, SnapshotAlpha_Straight, false},
        {"-i_alpha", "ignore", &SnapshotRequest::alpha_interpretation, SnapshotAlpha_Ignore, false},
        {"-i_alpha", "premult", &SnapshotRequest::alpha_interpretation, SnapshotAlpha_SameAsSource, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        const ParseResult r = parse({c.option, c.value});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.request.*c.field, c.expected);
        EXPECT_EQ(r.out, c.reported ? unknown_value(c.value, c.option) : "");
    }
}

TEST(SnapshotOptions, WalkOfTheArguments)
{
    // An unknown argument is skipped alone: the next one is read as an option.
    ParseResult r = parse({"-x", "-width", "8"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "WARNING : Unknown argument (will be ignore) : '-x'\n");
    // Had "-x" taken the next argument as its value, "-width" would be lost and this would stay at
    // 1920.
    EXPECT_EQ(r.request.width, 8u);

    // The value is always the next argument, even when it looks like an option.
    r = parse({"-o", "-i", "a.mov"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "-i");
    // "-i" was used up as the value of -o, so no input is set and "a.mov" is left over as an
    // unknown argument.
    EXPECT_EQ(r.input, "");
    EXPECT_EQ(r.out, "WARNING : Unknown argument (will be ignore) : 'a.mov'\n");

    // Later paths replace earlier ones.
    r = parse({"-i", "a.mov", "-i", "b.mov", "-o", "x.jpg", "-o", "y.jpg"});
    EXPECT_EQ(r.input, "b.mov");
    EXPECT_EQ(r.output, "y.jpg");

    // A value option given last ends the parse at once, after what was read.
    r = parse({"-width", "8", "-height"});
    EXPECT_EQ(r.code, 1);
    // The parser prints this line alone; the "Fail to process input arguments" line that the whole
    // program shows after it is not part of its output.
    EXPECT_EQ(r.out, "ERROR : Not enough arguments. -height expect value.\n");
}
