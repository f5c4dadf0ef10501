#include "queue/queue_file_writer.h"

#include "settings/save_file.h"

#include <set>
#include <utility>

namespace {

std::mutex& writers_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<QueueFileWriter*>& writers()
{
    static std::set<QueueFileWriter*> all;
    return all;
}

} // namespace

QueueFileWriter::QueueFileWriter(QObject* parent) : QObject(parent), thread_([this] { run(); })
{
    const std::lock_guard lock(writers_mutex());
    writers().insert(this);
}

QueueFileWriter::~QueueFileWriter()
{
    {
        const std::lock_guard lock(writers_mutex());
        writers().erase(this);
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void QueueFileWriter::write(const QString& path, const QList<QByteArray>& pieces)
{
    {
        const std::lock_guard lock(mutex_);
        path_ = path;
        pieces_ = pieces;
        pending_ = true;
    }
    wake_.notify_all();
}

void QueueFileWriter::wait()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !pending_ && !writing_; });
}

void QueueFileWriter::wait_for_all()
{
    const std::lock_guard lock(writers_mutex());
    for (QueueFileWriter* writer : writers())
        writer->wait();
}

bool QueueFileWriter::is_busy() const
{
    const std::lock_guard lock(mutex_);
    return pending_ || writing_;
}

void QueueFileWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // A stop waits for the state still pending: it is the last one.
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_)
            return;
        const QString path = std::exchange(path_, QString());
        const QList<QByteArray> pieces = std::exchange(pieces_, QList<QByteArray>());
        pending_ = false;
        writing_ = true;
        lock.unlock();

        // Written piece by piece: a copy of the whole file would double
        // what a long queue's save costs in memory.
        QString reason;
        const QString error =
            save_file_pieces(path, pieces, &reason) ? QString() : write_failure_text(path, reason);
        // Told on the owner's thread; dropped when the writer is gone.
        QMetaObject::invokeMethod(this, [this, error] { emit written(error); }, Qt::QueuedConnection);

        lock.lock();
        writing_ = false;
        if (!pending_)
            idle_.notify_all();
    }
}
