// Test entry with a Qt core application, so that queued signals and event
// loops work in the tests, and the programs' log sink, so that the
// libraries' debug lines stay off the standard output the tests read.
#include "platform/qt_log.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    platform::install_program_log_sink();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
