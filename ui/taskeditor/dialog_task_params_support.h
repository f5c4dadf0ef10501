#pragma once
// Helpers shared by the files of the task parameters dialog.

#include <QStandardPaths>
#include <QString>

namespace taskparams {

// Schedules a secondary dialog for deletion and forgets it.
template <typename T>
void drop_later(T*& member)
{
    if (member) {
        member->deleteLater();
        member = nullptr;
    }
}

// Where the file choosers start.
inline QString desktop_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

} // namespace taskparams
