#pragma once
// Writes the render-queue file on a thread of its own, so that the window's
// thread never waits for the disk. The file is written whole, as
// save_file_bytes writes (a temporary file flushed to the disk, then
// renamed): after a crash or a power cut it holds one whole state of the
// queue. Writes are coalesced: a state handed while another is being
// written replaces any state still waiting, so the disk gets the newest one
// and never an older one after it. Every state handed is written or
// replaced by a newer one; the destructor writes the last one before it
// returns.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class QueueFileWriter : public QObject {
    Q_OBJECT
public:
    explicit QueueFileWriter(QObject* parent = nullptr);
    ~QueueFileWriter() override;
    QueueFileWriter(const QueueFileWriter&) = delete;
    QueueFileWriter& operator=(const QueueFileWriter&) = delete;

    // Hands the file's bytes, in pieces joined in order, for `path`.
    void write(const QString& path, const QList<QByteArray>& pieces);
    // Returns once every state handed so far is on the disk (or failed).
    void wait();
    // A state handed is not written yet.
    bool is_busy() const;
    // Returns once every state handed to any writer so far is on the disk
    // (or failed): for whoever reads the file next, as a test does.
    static void wait_for_all();

signals:
    // A state was written (`error` empty) or failed ("Fail to write file :
    // <path> : <reason>"); sent on the thread that owns the writer.
    void written(const QString& error);

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    QString path_;
    QList<QByteArray> pieces_;
    bool pending_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
