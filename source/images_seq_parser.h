#pragma once
// The numbered image sequence a file belongs to: folder, name before the
// frame number, digit count, extension, the unbroken run of frames around the
// file and a report of the frames missing from the folder. Nothing is thrown:
// failures leave their text in `error`.

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>

class ImagesSeqParser : public QObject {
    Q_OBJECT

public:
    explicit ImagesSeqParser(QObject* parent = nullptr, const QString& path = QString());
    ImagesSeqParser(const ImagesSeqParser& other);
    ~ImagesSeqParser() override = default;

    // Reads the folder: fills start_f, end_f and missing_frames, or sets error.
    void scan_sequence();
    uint32_t get_frame_count() const;
    QString get_sequence_name() const;
    // True when `path` parses without error into the same folder, basename,
    // extension and digit count.
    bool is_same_sequence(const QString& path) const;

    QString error;
    QString in_file;
    QString folder_path;
    QString basename;
    QString ext;
    int32_t digits = 0;
    uint32_t start_f = 0;
    uint32_t end_f = 0;
    uint32_t in_f = 0;
    QString missing_frames;

private:
    void parse_path();
    void find_missing_frames(QList<uint32_t> numbers);
};

Q_DECLARE_METATYPE(ImagesSeqParser)

QDebug operator<<(QDebug debug, const ImagesSeqParser& parser);

// The name without its trailing frame number (the rule of
// media/frame_number.h); digit count 0 and the whole name when there is none.
QString split_trailing_digits(const QString& name, int32_t* digit_count, uint32_t* number);
// Names of the folder's files, sorted, whose suffix is one of `suffixes`
// (case-sensitive).
QStringList list_files_with_suffixes(const QString& folder, const QStringList& suffixes);
// Gaps of a sorted list as (first missing frame, missing count) pairs.
QList<QPair<uint32_t, uint32_t>> missing_ranges(const QList<uint32_t>& sorted);
// "", "[first]" or "[first-last]".
QString range_text(uint32_t first, uint32_t count);
// "<n> missing frame(s) : <range>, <range>..." for (first, count) gaps.
QString missing_frames_text(const QList<QPair<uint32_t, uint32_t>>& gaps);
