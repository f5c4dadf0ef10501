#pragma once
// Analysis results that may not exist yet: a value and whether it was set.

#include <QObject>

class OptionalBool : public QObject {
    Q_OBJECT
public:
    explicit OptionalBool(QObject* parent = nullptr);
    // A missing source is logged and leaves the holder not set.
    OptionalBool(QObject* parent, const OptionalBool* source);

    bool is_set() const { return is_set_; }
    bool get_value() const { return value_; }
    bool is_true() const { return is_set_ && value_; }
    void set_value(bool value);
    void reset();

private:
    bool is_set_ = false;
    bool value_ = false;
};

class OptionalDouble : public QObject {
    Q_OBJECT
public:
    explicit OptionalDouble(QObject* parent = nullptr);
    OptionalDouble(QObject* parent, const OptionalDouble* source);

    bool is_set() const { return is_set_; }
    double get_value() const { return value_; } // 0.0 when never set or after reset
    void set_value(double value);
    void reset();

private:
    bool is_set_ = false;
    double value_ = 0.0;
};
