#pragma once
// The render-queue file and the preferences of a test go to a folder of its
// own: XDG_CONFIG_HOME points there for the object's lifetime. And what the
// render-queue file of that folder holds.

#include "queue/queue_file_writer.h"
#include "settings/global_settings.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <cstdint>

#include <gtest/gtest.h>

struct ConfigFolder {
    ConfigFolder()
    {
        old_value = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    }
    ~ConfigFolder() { qputenv("XDG_CONFIG_HOME", old_value); }
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;

    QTemporaryDir dir;
    QByteArray old_value;
};

// What the file holds once every save asked so far is on the disk (the
// file is written on a thread of its own).
inline QByteArray queue_file()
{
    QueueFileWriter::wait_for_all();
    QFile file(GlobalSettings::get_renderqueue_filepath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The task states of a render-queue file's bytes, in queue order.
inline QList<uint32_t> states_in(const QByteArray& file)
{
    QList<uint32_t> states;
    static const QRegularExpression state(QStringLiteral("<rq_params k=\"state\" v=\"(\\d+)\"/>"));
    for (const QRegularExpressionMatch& m : state.globalMatch(QString::fromUtf8(file)))
        states.append(m.captured(1).toUInt());
    return states;
}

// The task states the render-queue file holds, in queue order.
inline QList<uint32_t> saved_states()
{
    return states_in(queue_file());
}

// Runs the event loop until `saver` (a scheduler or a queue editor) has
// handed every save asked so far to its writer (the task elements of a
// save are written in slices of the event loop first, and a save while
// tasks run may wait for its second), then until the writers have written
// it. The limit only ends a hang.
template <class Saver>
[[nodiscard]] bool wait_for_saves(const Saver& saver)
{
    const bool idle = QTest::qWaitFor([&saver] { return !saver.is_saving(); }, 120000);
    QueueFileWriter::wait_for_all();
    return idle;
}

// What the file holds once `saver` has saved what it was asked to.
template <class Saver>
QByteArray saved_file(const Saver& saver)
{
    EXPECT_TRUE(wait_for_saves(saver)) << "the queue file is not saved";
    return queue_file();
}

template <class Saver>
QList<uint32_t> saved_states(const Saver& saver)
{
    return states_in(saved_file(saver));
}
