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
#include <QtGlobal>

#include <cstdint>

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

// The task states the render-queue file holds, in queue order.
inline QList<uint32_t> saved_states()
{
    QList<uint32_t> states;
    static const QRegularExpression state(QStringLiteral("<rq_params k=\"state\" v=\"(\\d+)\"/>"));
    for (const QRegularExpressionMatch& m : state.globalMatch(QString::fromUtf8(queue_file())))
        states.append(m.captured(1).toUInt());
    return states;
}
