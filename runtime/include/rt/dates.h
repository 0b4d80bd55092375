// Dates as Julian day numbers (0 = the empty date).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rt/value.h"

namespace rt {

// The calendar runs from 0001-01-01 to 9999-12-31 (day numbers below). A day
// number outside it is no date: it splits into zeros and shows as the empty
// date, so DTOS always answers eight characters that STOD reads back.
inline constexpr std::int32_t kFirstDay = 1721426;
inline constexpr std::int32_t kLastDay = 5373484;
bool in_calendar(Date d);

Date make_date(int year, int month, int day);              // the empty date when invalid
void split_date(Date d, int& year, int& month, int& day);  // zeros outside the calendar
std::string dtos(Date d);                                  // "YYYYMMDD", 8 blanks for the empty date
Date stod(std::string_view s);
// DTOC / CTOD under the date-format (setting 4) and epoch (setting 5) settings.
std::string dtoc(Date d);
Date ctod(std::string_view s);
// CTOD for a date edited from `near`: a two-digit year equal to the last two
// digits of near's year is near's year (its century kept); any other
// two-digit year follows the epoch.
Date ctod(std::string_view s, Date near);
int dow(Date d);  // 1 Sunday .. 7 Saturday, 0 for the empty date

// A time in local seconds since 1970 (as the file times give it): its day,
// and the seconds since that day's midnight (0 .. 86399, also before 1970).
Date date_of_time(std::int64_t local_seconds);
int seconds_of_day(std::int64_t local_seconds);

// What DTOC, CTOD and TRANSFORM follow: the date format (setting 4), the
// epoch (setting 5) and the century (__SETCENTURY). The settings hand every
// change of them down here.
struct DateRules {
    std::string format = "mm/dd/yy";
    int epoch = 1900;
    bool century = false;
};
const DateRules& date_rules();
void set_date_rules(DateRules rules);

}  // namespace rt
