// Test entry with a Qt core application, so that queued signals and event
// loops work in the tests, and the programs' log sink, so that the
// libraries' debug lines stay off the standard output the tests read.
//
// `queue_tests --save-file FROM TO` is a child of a test instead: it writes
// the bytes of FROM to TO as the program saves its files, after a line
// "saving" on its standard output, so that the test can kill it on the way.
#include "platform/qt_log.h"
#include "settings/save_file.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

int save_file_child(const char* from, const char* to)
{
    QFile source(QString::fromLocal8Bit(from));
    if (!source.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = source.readAll();
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    QString reason;
    return save_file_bytes(QString::fromLocal8Bit(to), bytes, &reason) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--save-file") == 0)
        return save_file_child(argv[2], argv[3]);
    platform::install_program_log_sink();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
