/*
 * Writes colours and dialog parameters as single XML elements, and reads colour components and
 * YES/NO texts back. The colour reader passes each component through one range-checking helper and
 * leaves the key to its caller. No state is kept; each writer closes the element it opens.
 */
#include "settings/xml_key_value.h"

#include "settings/preset_condition.h"
#include "settings/settings_log.h"

#include <QXmlStreamWriter>

void write_xml_color_element(const QString& name, const QString& key, const QColor& color, QXmlStreamWriter& writer)
{
    writer.writeStartElement(name);
    writer.writeAttribute(QStringLiteral("k"), key);
    writer.writeAttribute(QStringLiteral("r"), QString::number(color.red()));
    writer.writeAttribute(QStringLiteral("g"), QString::number(color.green()));
    writer.writeAttribute(QStringLiteral("b"), QString::number(color.blue()));
    if (color.alpha() != 255)
        writer.writeAttribute(QStringLiteral("a"), QString::number(color.alpha()));
    writer.writeEndElement();
}

namespace {

// Writes `*component` only on success, so a failed call leaves the caller's value as it was.
bool read_component(const QXmlStreamAttributes& attributes, const char* key, int* component)
{
    const QLatin1String name(key);
    uint32_t v = 0;
    // The range test must come last, as `v` is set by the parse: "255" is accepted, "256" refused.
    if (!attributes.hasAttribute(name) || !parse_uint32_decimal(attributes.value(name), &v) || v > 255)
        return false;
    *component = int(v);
    return true;
}

} // namespace

QColor read_xml_color_attributes(const QXmlStreamAttributes& attributes)
{
    int r = 0;
    int g = 0;
    int b = 0;
    if (!read_component(attributes, "r", &r) || !read_component(attributes, "g", &g)
        || !read_component(attributes, "b", &b)) {
        settings_log_debug(QStringLiteral("ERREUR : Fail to parse RGB component :"));
        // A default QColor fails isValid(), which tells it apart from a black that was really
        // read.
        return QColor();
    }
    int a = 255;
    if (!read_component(attributes, "a", &a))
        a = 255;
    return QColor(r, g, b, a);
}

void write_dialog_params_element(const QString& dialog, const QString& key, const QString& value,
                                 QXmlStreamWriter& writer)
{
    // Null is not the same as empty: an empty, non-null text is still written, as an empty
    // attribute.
    if (dialog.isNull() || key.isNull() || value.isNull())
        return;
    writer.writeStartElement(QStringLiteral("dialog_params"));
    writer.writeAttribute(QStringLiteral("d"), dialog);
    writer.writeAttribute(QStringLiteral("k"), key);
    writer.writeAttribute(QStringLiteral("v"), value);
    writer.writeEndElement();
}

QString xml_bool_text(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

bool xml_bool_value(QStringView text)
{
    // The comparison is case-sensitive, so "yes" and "1" are false.
    return text == QLatin1String("YES");
}
