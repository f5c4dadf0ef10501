#pragma once
// Import and export of a list of crop items, as a JSON file (a root object
// with an array "items") or as a CSV file (one line per item, no header).
// The file suffix, "json" or "csv" exactly, chooses the format. Nothing
// throws: every operation returns false and leaves its texts in `errors`.

#include "settings/crop_item.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class CropItemList : public QObject {
    Q_OBJECT
public:
    explicit CropItemList(QObject* parent = nullptr);

    // Replaces the items by copies of `list` (children of this list).
    void set_items(const QList<CropItem*>& list);

    // Import: false when the file gave no item or when an item or line was
    // refused (the good ones stay in `items`). Imported items get a random
    // colour.
    bool read_file(const QString& path);
    // Export of `items`.
    bool write_file(const QString& path);

    bool read_json_file(const QString& path);
    bool read_csv_file(const QString& path);
    bool write_json_file(const QString& path);
    bool write_csv_file(const QString& path);

    // The two documents from memory: what the file readers do once the file
    // is read (the CSV text with its line ends already "\n").
    bool read_json_bytes(const QByteArray& data);
    bool read_csv_text(const QString& text);
    // CSV file content with any line ends.
    bool read_csv_bytes(const QByteArray& data);
    QByteArray write_json_bytes() const;
    // The lines of the items that CSV can carry, joined by "\n"; refused
    // items are reported in `errors` (cleared first). False when an item was
    // refused.
    bool write_csv_text(QString& text);

    // A whole text file, each line followed by "\n" whatever its line end
    // was ("\n", "\r\n" or "\r"). With `failed` set, the error text.
    static QString open_text_file(const QString& path, bool& failed);

    // Children of this list. Clearing drops the pointers only: an item a
    // caller took stays alive as long as the list.
    QList<CropItem*> items;
    QStringList errors; // texts of the last operation, in order
};
