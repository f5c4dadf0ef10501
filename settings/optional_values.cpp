/*
 * Pairs each value with a set flag, so that a stored false or 0.0 stays distinct from no result at
 * all.
 */
#include "settings/optional_values.h"

#include "settings/settings_log.h"

OptionalBool::OptionalBool(QObject* parent)
    : QObject(parent)
{
}

OptionalBool::OptionalBool(QObject* parent, const OptionalBool* source)
    : QObject(parent)
{
    if (!source) {
        settings_log_debug(QStringLiteral("Invalid clone objet Optional bool"));
        return;
    }
    // Both fields are copied, so the clone of an unset source is unset too.
    is_set_ = source->is_set_;
    value_ = source->value_;
}

void OptionalBool::set_value(bool value)
{
    value_ = value;
    is_set_ = true;
}

void OptionalBool::reset()
{
    // get_value() does not look at the flag, so the value is cleared as well: after
    // set_value(true), dropping only the flag would still return true.
    is_set_ = false;
    value_ = false;
}

OptionalDouble::OptionalDouble(QObject* parent)
    : QObject(parent)
{
}

OptionalDouble::OptionalDouble(QObject* parent, const OptionalDouble* source)
    : QObject(parent)
{
    if (!source) {
        settings_log_debug(QStringLiteral("Invalid clone objet Optional double"));
        return;
    }
    is_set_ = source->is_set_;
    value_ = source->value_;
}

void OptionalDouble::set_value(double value)
{
    value_ = value;
    is_set_ = true;
}

void OptionalDouble::reset()
{
    is_set_ = false;
    value_ = 0.0;
}
