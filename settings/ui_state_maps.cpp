/*
 * Holds remembered interface states in two keyed maps, one of bools and one of doubles, and
 * converts them to XML elements and back. Each read call takes the attributes of one element and
 * sets one key, so a map is restored by one call per element, and keys that do not occur keep what
 * they had. The write calls emit the elements alone, so the caller provides the enclosing one.
 */
#include "settings/ui_state_maps.h"

#include "settings/settings_log.h"

#include <QXmlStreamWriter>
#include <QtNumeric>

namespace {

const QString kKey = QStringLiteral("k");
const QString kValue = QStringLiteral("v");

} // namespace

SettingBoolState::SettingBoolState(QObject* parent)
    : QObject(parent)
{
}

bool SettingBoolState::get_value(const QString& key, bool default_value) const
{
    // A missing key gives the default without being inserted, so asking for a state does not add
    // it to what is saved.
    return values.value(key, default_value);
}

bool SettingBoolState::contains(const QString& key) const
{
    return values.contains(key);
}

void SettingBoolState::set_value(bool value, const QString& key)
{
    values.insert(key, value);
}

void SettingBoolState::read_xml(const QXmlStreamAttributes& attributes)
{
    // Only an absent attribute is refused here: an empty `v` passes and stores false.
    if (!attributes.hasAttribute(kKey) || !attributes.hasAttribute(kValue)) {
        settings_log_debug(QStringLiteral("Invalid XML Attribute for SettingBoolState"));
        return;
    }
    values.insert(attributes.value(kKey).toString(), attributes.value(kValue) == QLatin1String("YES"));
}

void SettingBoolState::write_xml(QXmlStreamWriter& writer) const
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        writer.writeStartElement(QStringLiteral("ui_bool_setting"));
        writer.writeAttribute(kKey, it.key());
        writer.writeAttribute(kValue, it.value() ? QStringLiteral("YES") : QStringLiteral("NO"));
        writer.writeEndElement();
    }
}

SettingDoubleState::SettingDoubleState(QObject* parent)
    : QObject(parent)
{
}

double SettingDoubleState::get_value(const QString& key, double default_value) const
{
    return values.value(key, default_value);
}

bool SettingDoubleState::contains(const QString& key) const
{
    return values.contains(key);
}

void SettingDoubleState::set_value(double value, const QString& key)
{
    values.insert(key, value);
}

void SettingDoubleState::read_xml(const QXmlStreamAttributes& attributes)
{
    if (!attributes.hasAttribute(kKey) || !attributes.hasAttribute(kValue)) {
        settings_log_debug(QStringLiteral("Invalid XML Attribute for SettingDoubleState"));
        return;
    }
    bool ok = false;
    // Parsed in the C locale, as QString::number writes it, so the decimal point does not depend
    // on the system language.
    const double value = attributes.value(kValue).toDouble(&ok);
    // Infinities and NaN are no ratio any view could use; the file keeps
    // floats, so a double beyond float range would come back as "inf".
    if (ok && qIsFinite(float(value)))
        values.insert(attributes.value(kKey).toString(), value);
}

void SettingDoubleState::write_xml(QXmlStreamWriter& writer) const
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        writer.writeStartElement(QStringLiteral("ui_double_setting"));
        writer.writeAttribute(kKey, it.key());
        // The map keeps the full double; only the text is rounded: 0.123456789 is written as
        // 0.123457.
        writer.writeAttribute(kValue, QString::number(double(float(it.value())), 'g', 6));
        writer.writeEndElement();
    }
}
