#pragma once
// The small XML elements of the preferences beside the key/value element
// (`write_xml_key_value_element`, settings/setting_xml.h): colour elements
// (`k`, `r`, `g`, `b`, `a`) and the dialog elements (`d`, `k`, `v`).

#include "settings/setting_xml.h"

#include <QColor>
#include <QString>
#include <QXmlStreamAttributes>

class QXmlStreamWriter;

// An element `name` with `k` = key, then `r`, `g`, `b` (0 to 255) and `a`
// only when the alpha is not 255.
void write_xml_color_element(const QString& name, const QString& key, const QColor& color, QXmlStreamWriter& writer);
// `r`, `g`, `b`: unsigned decimals below 256, all three needed, else an
// invalid colour (logged); `a`: optional, 255 when missing or invalid.
QColor read_xml_color_attributes(const QXmlStreamAttributes& attributes);
// A `dialog_params` element (`d`, `k`, `v`); nothing when a text is null.
void write_dialog_params_element(const QString& dialog, const QString& key, const QString& value,
                                 QXmlStreamWriter& writer);

// "YES" / "NO", and the reading rule: exactly "YES" is true.
QString xml_bool_text(bool value);
bool xml_bool_value(QStringView text);
