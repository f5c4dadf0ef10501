#pragma once
// The JSON exchange files (crop items, conditional presets, text
// replacements): a root object whose "items" array holds one object per item.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "settings/save_file.h"

// The indented document of `items`, each written by its `write_json`.
template <class Item>
QByteArray write_json_items(const QList<Item*>& items)
{
    QJsonArray array;
    for (const Item* item : items) {
        if (item)
            array.append(item->write_json());
    }
    QJsonObject root;
    root.insert(QStringLiteral("items"), array);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Writes the document of `items` to `path` whole or not at all. `errors` is
// cleared first; a failure adds "Fail to write json : <path> : <reason>" (the
// reason names the path too: dialogs show only this text) and gives false.
template <class Item>
bool write_json_items_file(const QString& path, const QList<Item*>& items, QStringList& errors)
{
    errors.clear();
    QString reason;
    if (!save_file_bytes(path, write_json_items(items), &reason)) {
        errors.append(QStringLiteral("Fail to write json : %1").arg(path + QStringLiteral(" : ") + reason));
        return false;
    }
    return true;
}

// Reads the "items" array of `data`: one `new Item(parent)` per entry, read
// by `Item::read_json` (an error text, empty on success). A refused entry is
// deleted and reported with `item_error` (%1 its index, %2 the reason); an
// empty or missing array gives `no_items_text`. False when anything was
// refused. `items` and `errors` are cleared first.
template <class Item>
bool read_json_items(const QByteArray& data, QObject* parent, QList<Item*>& items, QStringList& errors,
                     const QString& no_items_text, const QString& item_error)
{
    errors.clear();
    items.clear();
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject()) {
        errors.append(QStringLiteral("Invalid root json object (expected object)"));
        return false;
    }
    const QJsonArray array = document.object().value(QStringLiteral("items")).toArray();
    if (array.isEmpty()) {
        errors.append(no_items_text);
        return false;
    }
    bool ok = true;
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto* item = new Item(parent);
        const QString error = item->read_json(array.at(i));
        if (error.isEmpty()) {
            items.append(item);
        } else {
            errors.append(item_error.arg(QString::number(i), error));
            delete item;
            ok = false;
        }
    }
    return ok;
}
