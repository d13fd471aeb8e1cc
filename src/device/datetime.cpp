/*
 * Converts between QDateTime and TDateTime, a count of days from 30 December 1899 whose fraction
 * is the time of day, and supplies the system clock behind Now.
 */
#include "datetime.h"

#include <cmath>

namespace {
const qint64 epochJulianDay = QDate(1899, 12, 30).toJulianDay();
constexpr qint64 msPerDay = 86400000;

class SystemClock : public IClock {
public:
    TDateTime now() const override { return toDateTime(QDateTime::currentDateTime()); }
};
} // namespace

TDateTime toDateTime(const QDateTime &local) {
    // Converted to local time first, so the fraction is the local time of day.
    const QDateTime t = local.toLocalTime();
    const double days = double(t.date().toJulianDay() - epochJulianDay);
    return days + t.time().msecsSinceStartOfDay() / double(msPerDay);
}

qint64 dateTimeMs(TDateTime value) {
    return std::llround(value * double(msPerDay));
}

QDateTime fromDateTime(TDateTime value) {
    const qint64 ms = dateTimeMs(value);
    qint64 day = ms / msPerDay;
    qint64 rest = ms % msPerDay;
    // Division truncates toward zero: -0.25 day gives day 0 and rest -21600000 ms, so both are
    // shifted to day -1 at 18:00.
    if (rest < 0) {
        rest += msPerDay;
        --day;
    }
    return QDateTime(QDate::fromJulianDay(epochJulianDay + day), QTime::fromMSecsSinceStartOfDay(int(rest)));
}

int secondOfMinute(TDateTime value) {
    qint64 rest = dateTimeMs(value) % msPerDay;
    if (rest < 0) rest += msPerDay;
    return int((rest / 1000) % 60);
}

IClock &systemClock() {
    static SystemClock clock;
    return clock;
}

TDateTime Now() {
    return systemClock().now();
}
