/*
 * Checks how an output gets its name and how its bytes reach the disk. make_unique_file_path picks
 * a free name, OutputFilepath keeps the typed and rendered paths beside the planned one, and
 * writeBytesToFile creates a file only where nothing has that name. write_bytes_to_unique_file
 * joins picking and creating, and moves on when a name is taken. The tests work on real files in a
 * temporary folder, and those that run through a table of file layouts swap in a fresh folder for
 * each case.
 */
#include "engine/output_files.h"

#include "platform/paths.h"
#include "platform/qt_paths.h"
#include "tests/qstring_print.h"
#include "tests/shortened_names.h"
#include "tests/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

fs::path native(const QString& path)
{
    return platform::qstring_to_native_path(path);
}

// Gives each test its own temporary folder. path() resolves against whatever folder tmp holds at
// that moment, so a path made before a swap still points into the old one.
class OutputFilesTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with a folder that
    // could not be made.
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    QString path(const QString& name) const { return tmp.filePath(name); }

    // Entries of the form "name" (a file holding "x"), "name/" (a folder) or
    // "name@" (a link to nothing).
    void make_entries(const QStringList& entries) const
    {
        for (const QString& entry : entries) {
            // The last character picks the kind and is cut off before the name is used. The target
            // of a link is never created, which makes a name that is taken although following it
            // finds nothing.
            if (entry.endsWith('/'))
                fs::create_directories(native(path(entry.chopped(1))));
            else if (entry.endsWith('@'))
                fs::create_symlink(native(path("nowhere")), native(path(entry.chopped(1))));
            else
                testsupport::write_file(native(path(entry)), Bytes{'x'});
        }
    }

    QStringList file_names() const
    {
        return QDir(tmp.path()).entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir tmp;
};

TEST_F(OutputFilesTest, UniquePathSkipsEveryTakenName)
{
    struct Case {
        const char* what;
        QStringList entries;
        QStringList reserved;
        QString expected;
    };
    // The number chosen is the first free one, not one past the highest: with clip.mov and
    // clip_2.mov present, clip_1.mov is picked. Reserved names and files count alike, so a
    // reserved clip.mov and an existing clip_1.mov lead to clip_2.mov.
    const Case cases[] = {
        {"nothing there", {}, {}, "clip.mov"},
        {"a file", {"clip.mov"}, {}, "clip_1.mov"},
        {"a second snapshot", {"clip.mov", "clip_1.mov"}, {}, "clip_2.mov"},
        {"reserved then a file", {"clip_1.mov"}, {"clip.mov"}, "clip_2.mov"},
        {"a folder of that name", {"clip.mov/"}, {}, "clip_1.mov"},
        {"a folder at the next name too", {"clip.mov", "clip_1.mov/"}, {}, "clip_2.mov"},
        {"a link to nothing", {"clip.mov@"}, {}, "clip_1.mov"},
        {"a gap is used", {"clip.mov", "clip_2.mov"}, {}, "clip_1.mov"},
        {"reserved names compare case-sensitively", {}, {"Clip.mov", "clip.MOV"}, "clip.mov"},
        {"another extension is no clash", {"clip.wav"}, {}, "clip.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        // tmp takes the new empty folder, and the previous one is removed with `dir` at the end of
        // the round. This has to come before make_entries and path(), which both read tmp.
        tmp.swap(dir);
        make_entries(c.entries);
        QStringList reserved;
        // The table holds bare names, but the reserved list is compared as full paths.
        for (const QString& name : c.reserved)
            reserved.append(path(name));
        EXPECT_EQ(make_unique_file_path(path("clip"), "mov", reserved), path(c.expected));
    }
}

// Long names, each rendered a dozen times into one folder: every free name
// fits the file system's 255 bytes with its "_<n>" and extension, is whole
// UTF-8 and is a file the system takes. A "~" and 16 hex digits the user
// typed are the name's own text: a 255-byte name that began with them once
// got a "_1" name of 257 bytes (errno 36), after the whole render. The mark
// the naming rules write (after a beginning, "_HAP" after it) keeps what
// follows it.
TEST_F(OutputFilesTest, FreeNamesOfLongNamesFitTheLimit)
{
    // 17 bytes in all, which the stem lengths below count on.
    const std::string hex = "~0123456789abcdef";
    std::string accents;
    // 250 bytes; the "n" added in the table makes 251.
    for (int i = 0; i < 125; ++i)
        accents += "\xc3\xa9"; // e acute, two bytes
    std::string accents_short;
    // 230 bytes, so that with the 17 of the mark and the 4 of "_HAP" the stem again has 251.
    for (int i = 0; i < 115; ++i)
        accents_short += "\xc3\xa9";
    struct Case {
        const char* what;
        std::string stem;
        std::string kept_end; // what stays before "_<n>.mov" when the stem is shortened
    };
    // Most stems have 251 bytes: with ".mov" they fill the 255 exactly, and with "_1.mov" they
    // would need 257. The case of 254 bytes has one to spare at first, yet reaches 256 with
    // "_1.mov". The bare mark is short enough to stay whole in every round.
    const Case cases[] = {
        {"plain", std::string(251, 'n'), ""},
        {"begins with a hash mark", hex + std::string(234, 'n'), ""},
        {"only a hash mark", hex, ""},
        {"a hash mark after one byte", "a" + hex + std::string(233, 'n'), ""},
        {"a hash mark near the end", std::string(232, 'n') + hex + "xx", "xx"},
        {"shortened by the naming rules", std::string(230, 's') + hex + "_HAP", "_HAP"},
        {"shortened by the naming rules, two-byte letters", accents_short + hex + "_HAP", "_HAP"},
        {"two-byte letters", accents + "n", ""},
        {"ends with a tilde", std::string(250, 'n') + "~", ""},
        {"254 bytes", std::string(250, 'n'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        tmp.swap(dir);
        const QString base = path(QString::fromStdString(c.stem));
        std::set<std::string> names;
        // Twelve rounds reach "_10" and "_11", where the number grows by a digit and leaves the
        // stem one byte less.
        for (int n = 0; n < 12; ++n) {
            SCOPED_TRACE(n);
            // Nothing is reserved, so only the files written in earlier rounds push the number on.
            const QString picked = make_unique_file_path(base, "mov", {});
            const std::string name = native(picked).filename().string();
            ASSERT_LE(name.size(), 255u) << name;
            // A character cut in half would come back from QString as a replacement character, and
            // the bytes would differ.
            EXPECT_EQ(QString::fromStdString(name).toStdString(), name); // whole characters
            const std::string tail = n == 0 ? ".mov" : "_" + std::to_string(n) + ".mov";
            // Shortening is allowed only when the full name does not fit. For 251 bytes that is
            // true from the second round on: 251 + 4 = 255, then 251 + 6 = 257.
            const bool whole = c.stem.size() + tail.size() <= 255;
            if (whole)
                EXPECT_EQ(name, c.stem + tail);
            else
                EXPECT_TRUE(testsupport::is_shortened(name, c.stem, c.kept_end + tail)) << name;
            EXPECT_TRUE(names.insert(name).second) << name;
            // This takes the name for the next round and also proves that the system accepts its
            // length.
            ASSERT_NO_THROW(writeBytesToFile(native(picked), reinterpret_cast<const uint8_t*>("x"), 1));
        }
    }
}

TEST_F(OutputFilesTest, PlannedPaths)
{
    struct Case {
        QString folder, name, custom, render, planned, shown;
    };
    // A custom path replaces folder and name, and carries no extension of its own. The planned
    // path follows the current settings, while the path shown prefers the one already rendered:
    // after a rename to "renamed" the plan is /x/renamed.mov, but the output still shows
    // /x/clip_1.mov, where its file is.
    const Case cases[] = {
        {"/x/", "clip", "", "", "/x/clip.mov", "/x/clip.mov"},
        {"/x//y/./z/..", "clip", "", "", "/x/y/clip.mov", "/x/y/clip.mov"},
        {"/x", "clip", "/a/b", "", "/a/b.mov", "/a/b.mov"},
        {"/x", "renamed", "", "/x/clip_1.mov", "/x/renamed.mov", "/x/clip_1.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planned.toStdString());
        OutputFilepath out(nullptr, c.folder, c.name, "mov");
        out.custom_path = c.custom;
        out.render_path = c.render;
        EXPECT_EQ(out.get_planned_path(), c.planned);
        EXPECT_EQ(out.get_path(), c.shown);
    }
}

TEST_F(OutputFilesTest, TypedPathKeepsTheOutputsExtension)
{
    struct Case {
        QString typed, custom, planned;
    };
    // A typed .mov or .wav is dropped and the output's own extension put back, so show.wav is
    // planned as show.mov. Other endings belong to the name: show.final.mov keeps ".final". A
    // relative path is resolved against the current folder when it is set.
    const Case cases[] = {
        {"/out/show.mov", "/out/show", "/out/show.mov"},
        {"/out/show.wav", "/out/show", "/out/show.mov"},
        {"/out/show.final.mov", "/out/show.final", "/out/show.final.mov"},
        {"/out/show", "/out/show", "/out/show.mov"},
        {"rel/show.mov", QDir::current().filePath("rel/show"), QDir::current().filePath("rel/show.mov")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        OutputFilepath out(nullptr, "/x", "clip", "mov");
        out.set_custom_path(c.typed);
        EXPECT_TRUE(out.has_custom_path());
        EXPECT_EQ(out.custom_path, c.custom);
        EXPECT_EQ(out.get_planned_path(), c.planned);
        out.set_custom_path("");
        EXPECT_FALSE(out.has_custom_path());
        EXPECT_EQ(out.get_planned_path(), "/x/clip.mov");
    }
}

TEST_F(OutputFilesTest, OutputsOfOnePlannedPathGetDistinctFreePaths)
{
    // A folder blocks clip_1.mov, so the numbering has to skip it.
    make_entries({"clip_1.mov/"});
    OutputFilepath first(nullptr, tmp.path(), "clip", "mov");
    OutputFilepath second(first);
    // The trailing slash must not make this a different path from the other two.
    OutputFilepath third(nullptr, tmp.path() + "/", "clip", "mov");
    QStringList used;
    // No file is created between the calls, so the growing list alone keeps the outputs apart:
    // clip.mov goes first, then clip_2.mov past the folder, then clip_3.mov.
    for (OutputFilepath* out : {&first, &second, &third})
        used.append(out->resolve_render_path(used));
    EXPECT_EQ(used, QStringList({path("clip.mov"), path("clip_2.mov"), path("clip_3.mov")}));
    EXPECT_EQ(second.get_path(), path("clip_2.mov"));

    // The picked paths travel with copy_paths_from; nothing to copy clears them.
    second.set_custom_path("/elsewhere/take.mov");
    // Typing a custom path has not cleared the rendered path of `second`, so both are there to
    // copy.
    third.copy_paths_from(&second);
    EXPECT_EQ(third.custom_path, "/elsewhere/take");
    EXPECT_EQ(third.render_path, path("clip_2.mov"));
    third.copy_paths_from(nullptr);
    EXPECT_FALSE(third.has_custom_path());
    EXPECT_EQ(third.get_path(), path("clip.mov"));
}

TEST_F(OutputFilesTest, PathElementsWrittenOnlyWhenSet)
{
    OutputFilepath out(nullptr, "/x", "clip", "wav");
    // The surrounding element makes an empty result visible: "<task/>" means that nothing was
    // written inside it.
    const auto xml = [&](const QString& type, uint32_t index) {
        QString text;
        QXmlStreamWriter writer(&text);
        writer.writeStartElement("task");
        out.write_xml(writer, type, index);
        writer.writeEndElement();
        return text;
    };
    EXPECT_EQ(xml("video_hap", 0), "<task/>");
    out.set_render_path("/x/clip_1.wav");
    EXPECT_EQ(xml("wav_out", 2), "<task><render_path type=\"wav_out\" index=\"2\" path=\"/x/clip_1.wav\"/></task>");
    out.set_custom_path("/y/a&b.wav");
    // The custom path comes first and is stored without its extension, while the rendered path
    // keeps it. The writer escapes the "&" in the name.
    EXPECT_EQ(xml("video_hap", 10), "<task><custom_path type=\"video_hap\" index=\"10\" path=\"/y/a&amp;b\"/>"
                                    "<render_path type=\"video_hap\" index=\"10\" path=\"/x/clip_1.wav\"/></task>");
    out.clear_render_path();
    out.clear_custom_path();
    EXPECT_EQ(xml("video_hap", 0), "<task/>");
}

TEST_F(OutputFilesTest, WriteCreatesTheFileWithItsBytes)
{
    // Zero bytes and a newline in the data show that the length decides what is written, not a
    // terminator, and that nothing is translated on the way.
    const Bytes data = {0, 1, 2, 0xFF, '\n', 0};
    const fs::path file = native(path("shot.png"));
    writeBytesToFile(file, data.data(), data.size());
    EXPECT_EQ(testsupport::read_file(file), data);

    // A null pointer is accepted with a size of 0, and the file is still created.
    writeBytesToFile(native(path("empty.png")), nullptr, 0);
    EXPECT_TRUE(fs::exists(native(path("empty.png"))));
    EXPECT_EQ(fs::file_size(native(path("empty.png"))), 0u);
}

TEST_F(OutputFilesTest, OpenFailuresNameThePathAndTheSystemsReason)
{
    struct Case {
        const char* what;
        QStringList entries;
        QString target;
        int error_number;
        bool taken;
    };
    // EEXIST is what marks a name as taken, for a file, a folder or a link to nothing alike. A
    // missing folder or a file in place of a folder is another kind of failure, which no other
    // name would cure.
    const Case cases[] = {
        {"folder missing", {}, "no/such/folder/shot.png", ENOENT, false},
        {"file exists", {"shot.png"}, "shot.png", EEXIST, true},
        {"folder exists", {"shot.png/"}, "shot.png", EEXIST, true},
        {"link to nothing", {"shot.png@"}, "shot.png", EEXIST, true},
        {"parent is a file", {"plain"}, "plain/shot.png", ENOTDIR, false},
    };
    const Bytes data = {'n', 'e', 'w'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        tmp.swap(dir);
        make_entries(c.entries);
        const fs::path target = native(path(c.target));
        const std::string expected = "Can't open target file (write) : " + platform::path_to_utf8(target) +
                                     ". Error : " + std::to_string(c.error_number) + ". " +
                                     platform::system_error_text(c.error_number);
        // Set only in the FileExistsError handler, which stands first because C++ runs the first
        // handler that matches. This is how the test tells the exception types apart; both carry
        // the same form of message.
        bool saw_taken = false;
        try {
            writeBytesToFile(target, data.data(), data.size());
            ADD_FAILURE() << "no exception";
        } catch (const FileExistsError& e) {
            saw_taken = true;
            EXPECT_EQ(e.what(), expected);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), expected);
        }
        EXPECT_EQ(saw_taken, c.taken);
        // Whatever was there is left as it was.
        if (c.entries.contains(c.target)) {
            // Reached only in the "file exists" case: the entries for a folder and a link carry
            // their mark and so do not equal the target.
            EXPECT_EQ(testsupport::read_file(target), Bytes{'x'});
        }
    }
}

// Runs in a child process: a file-size limit makes the write come up short.
[[noreturn]] void write_past_size_limit(const fs::path& file, size_t size)
{
    // Going past the limit raises this signal, which ends the process by default. Once it is
    // ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // Both the soft and the hard limit drop to 1000 bytes. An ordinary process can't raise the
    // hard limit again, so this must not run in the test process itself.
    const rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const Bytes data(size, 0x5A);
    const std::string text = testsupport::thrown_text([&] { writeBytesToFile(file, data.data(), data.size()); });
    const std::string expected = "Error file write. File : " + platform::path_to_utf8(file) + ". Error : " +
                                 std::to_string(EFBIG) + ". " + platform::system_error_text(EFBIG);
    if (text != expected) {
        std::fprintf(stderr, "got: %s\n", text.c_str());
        std::_Exit(1);
    }
    // The exit code tells the parent what happened: 0 for the right message and no file left, 1
    // for a wrong message, 2 for a partial file left behind. _Exit skips the exit handlers and
    // static destructors that the child has from its parent.
    std::_Exit(fs::exists(file) ? 2 : 0);
}

TEST_F(OutputFilesTest, FailedWriteRemovesItsPartialFile)
{
    // A large buffer fails in the write itself; a small one is still in the
    // stream's buffer then and fails only when flushed at the close.
    for (size_t size : {size_t(64 * 1024), size_t(3000)}) {
        SCOPED_TRACE(size);
        const fs::path file = native(path(QStringLiteral("big_%1.png").arg(size)));
        // The statement runs in a child, so the limit and the ignored signal end with it. Both
        // sizes, 65536 and 3000, are over the 1000 bytes allowed.
        EXPECT_EXIT(write_past_size_limit(file, size), ::testing::ExitedWithCode(0), "");
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(OutputFilesTest, UniqueWriteTakesTheNextFreeName)
{
    // A file holds shot.png and a folder shot_1.png, and the call below reserves shot_2.png, so
    // the first free name is shot_3.png.
    make_entries({"shot.png", "shot_1.png/"});
    const Bytes data = {'n', 'e', 'w'};
    const QString written = write_bytes_to_unique_file(path("shot"), "png", {path("shot_2.png")}, data.data(), data.size());
    EXPECT_EQ(written, path("shot_3.png"));
    EXPECT_EQ(testsupport::read_file(native(written)), data);
    EXPECT_EQ(testsupport::read_file(native(path("shot.png"))), Bytes{'x'});

    EXPECT_EQ(testsupport::thrown_text([&] {
                  // A missing folder is not a taken name: the call gives up at the first
                  // candidate, and the message names shot.png without a number.
                  write_bytes_to_unique_file(path("missing/shot"), "png", {}, data.data(), data.size());
              }),
              "Can't open target file (write) : " + platform::path_to_utf8(native(path("missing/shot.png"))) +
                  ". Error : " + std::to_string(ENOENT) + ". " + platform::system_error_text(ENOENT));
}

// Writers that pick a name at the same moment all find "shot.png" free; each
// must still end up with a file of its own, none replacing another's.
TEST_F(OutputFilesTest, ConcurrentWritersOfOneNameNeverOverwriteEachOther)
{
    constexpr int kRounds = 40;
    for (int writers : {2, 6}) {
        for (int round = 0; round < kRounds; ++round) {
            // A new folder for each round makes "shot.png" free again for all the writers.
            const QString folder = path(QStringLiteral("w%1_r%2").arg(writers).arg(round));
            ASSERT_TRUE(QDir().mkpath(folder));
            std::vector<Bytes> contents(writers);
            std::vector<QString> written(writers);
            // Holds every writer back until the last has started, so that they look for a name at
            // nearly the same moment. Without it the first thread could finish before the next
            // began.
            std::latch start(writers);
            std::vector<std::thread> threads;
            for (int i = 0; i < writers; ++i) {
                // Length and letter differ for each writer, from 1000 bytes of 'a' to 1185 of 'f'
                // with six, so a file that was replaced or mixed shows up in the comparison.
                contents[i] = Bytes(1000 + i * 37, static_cast<uint8_t>('a' + i));
                // `i` is captured by value because the loop goes on changing it. The vectors have
                // their full size before any thread starts and each thread touches its own
                // element, so no lock is needed.
                threads.emplace_back([&, i] {
                    start.arrive_and_wait();
                    written[i] = write_bytes_to_unique_file(folder + "/shot", "png", {}, contents[i].data(),
                                                            contents[i].size());
                });
            }
            // Joining comes before the checks: the results are complete by then, and a failed
            // ASSERT can't leave the function with a thread still running, which would end the
            // program.
            for (std::thread& t : threads)
                t.join();
            const std::set<QString> distinct(written.begin(), written.end());
            ASSERT_EQ(distinct.size(), static_cast<size_t>(writers)) << "round " << round;
            // As many files as writers also means that no attempt left an extra file behind.
            ASSERT_EQ(QDir(folder).entryList(QDir::Files).size(), writers) << "round " << round;
            for (int i = 0; i < writers; ++i)
                ASSERT_EQ(testsupport::read_file(native(written[i])), contents[i]) << "round " << round;
        }
    }
}

} // namespace
