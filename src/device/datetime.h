#pragma once

#include <QDateTime>

// Date-times are local times held as a double count of days since 1899-12-30, the fraction
// being the time of day (one second = 1/86400). Saved workbooks and the chart axis use this
// form, so it is kept exactly rather than converted to epoch times.
using TDateTime = double;

constexpr double SecondsPerDay = 86400.0;
constexpr double OneSecond = 1.0 / SecondsPerDay;

TDateTime toDateTime(const QDateTime &local);
QDateTime fromDateTime(TDateTime value);

// Milliseconds since 1899-12-30 00:00, rounded as the time fields are decoded.
qint64 dateTimeMs(TDateTime value);

// 0..59: the second of the minute of a date-time.
int secondOfMinute(TDateTime value);

// The local date-time now, through an injectable clock so that arithmetic on it can be tested.
class IClock {
public:
    virtual ~IClock() = default;
    virtual TDateTime now() const = 0;
};

IClock &systemClock();
TDateTime Now();
