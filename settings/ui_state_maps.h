#pragma once
// Small UI states remembered from one run to the next: which collapsible
// groups are open (bools) and the ratios of the splitters (doubles), keyed by
// a name the views choose. Both maps are ordered by key (QString order) and
// are saved with the preferences.

#include <QMap>
#include <QObject>
#include <QString>
#include <QXmlStreamAttributes>

class QXmlStreamWriter;

class SettingBoolState : public QObject {
    Q_OBJECT
public:
    explicit SettingBoolState(QObject* parent = nullptr);

    bool get_value(const QString& key, bool default_value) const;
    bool contains(const QString& key) const;
    void set_value(bool value, const QString& key);

    // One `ui_bool_setting` element: `v` is true exactly when it is "YES".
    void read_xml(const QXmlStreamAttributes& attributes);
    // One `ui_bool_setting` element per key, in key order.
    void write_xml(QXmlStreamWriter& writer) const;

    QMap<QString, bool> values;
};

class SettingDoubleState : public QObject {
    Q_OBJECT
public:
    explicit SettingDoubleState(QObject* parent = nullptr);

    double get_value(const QString& key, double default_value) const;
    bool contains(const QString& key) const;
    void set_value(double value, const QString& key);

    // One `ui_double_setting` element; a `v` that is not a number is ignored.
    void read_xml(const QXmlStreamAttributes& attributes);
    // One `ui_double_setting` element per key, in key order; the values are
    // narrowed to float and written with 6 significant digits.
    void write_xml(QXmlStreamWriter& writer) const;

    QMap<QString, double> values;
};
