/*
 * Converts calendar dates to and from day numbers and text. A Date holds one day count from to_jd.
 * make_date checks a year, month and day before converting. split_date turns the count back, and
 * yields zeros outside the calendar so the text functions can spot the empty date. dtos and stod
 * use a fixed eight-digit year-month-day form, while dtoc and ctod follow the format held in the
 * shared DateRules, which ctod also uses to place two-digit years. The last helpers map seconds
 * since 1970-01-01 to a day and to a second of that day.
 */
#include "rt/dates.h"

#include <cctype>
#include <utility>

#include "rt/text.h"

namespace rt {

namespace {
// Counts the year from March (a is 1 for January and February), so the leap day falls last and
// each month's start comes from (153 * mm + 2) / 5. For 2000-01-01: a = 1, yy = 6799, mm = 10, and
// the sum gives 2451545.
long to_jd(int y, int m, int d) {
    long a = (14 - m) / 12;
    long yy = y + 4800 - a;
    long mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12, since k is indexed by m - 1.
int days_in(int y, int m) {
    static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : k[m - 1];
}
}  // namespace

Date make_date(int y, int m, int d) {
    // The month is tested before days_in is called, so k is never indexed out of range; any bad
    // part gives the empty Date{}.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days_in(y, m)) return {};
    return Date{static_cast<std::int32_t>(to_jd(y, m, d))};
}

namespace {
// A function-local static, so date_rules and set_date_rules share one DateRules that is built on
// first use.
DateRules& rules() {
    static DateRules r;
    return r;
}
}  // namespace

const DateRules& date_rules() { return rules(); }
void set_date_rules(DateRules r) { rules() = std::move(r); }

bool in_calendar(Date d) { return d.jd >= kFirstDay && d.jd <= kLastDay; }

void split_date(Date dt, int& y, int& m, int& d) {
    if (!in_calendar(dt)) {
        // The empty date and any day outside the calendar give 0/0/0; dtos, dtoc and ctod take y
        // == 0 as the empty date.
        y = m = d = 0;
        return;
    }
    // The inverse of to_jd. For 2451545: b = 67, c = 36465, dd = 99, e = 306, mm = 10, giving day
    // 1, month 10 + 3 - 12 = 1, year 6700 + 99 - 4800 + 1 = 2000.
    long a = dt.jd + 32044;
    long b = (4 * a + 3) / 146097;
    long c = a - 146097 * b / 4;
    long dd = (4 * c + 3) / 1461;
    long e = c - 1461 * dd / 4;
    long mm = (5 * e + 2) / 153;
    d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
    m = static_cast<int>(mm + 3 - 12 * (mm / 10));
    y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

std::string dtos(Date dt) {
    int y, m, d;
    split_date(dt, y, m, d);
    if (y == 0) return std::string(8, ' ');
    // Each part fits its digits: the calendar ends in 9999.
    std::string out(8, '0');
    // Writes v's digits leftward from end and keeps the zeros already there, so year 5 becomes
    // "0005".
    auto put = [&](std::size_t end, int v) {
        for (std::size_t i = end; v > 0; v /= 10) out[--i] = static_cast<char>('0' + v % 10);
    };
    put(4, y);
    put(6, m);
    put(8, d);
    return out;
}

Date stod(std::string_view s) {
    // Reads only the first 8 characters as YYYYMMDD and ignores the rest; a non-digit among them,
    // or a day make_date refuses, gives the empty date.
    if (s.size() < 8) return {};
    int v[3] = {0, 0, 0};
    const int len[3] = {4, 2, 2};
    std::size_t p = 0;
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < len[k]; ++i, ++p) {
            if (!std::isdigit(static_cast<unsigned char>(s[p]))) return {};
            v[k] = v[k] * 10 + (s[p] - '0');
        }
    }
    return make_date(v[0], v[1], v[2]);
}

std::string dtoc(Date dt) {
    std::string fmt = upper(date_rules().format);
    int y, m, d;
    split_date(dt, y, m, d);
    std::string out;
    for (std::size_t i = 0; i < fmt.size();) {
        char c = fmt[i];
        std::size_t n = 1;
        while (i + n < fmt.size() && fmt[i + n] == c) ++n;
        int val = c == 'Y' ? y : c == 'M' ? m : c == 'D' ? d : -1;
        if (val < 0) {
            out.append(n, fmt[i]);
        } else if (y == 0) {
            out.append(n, ' ');
        } else {
            std::string digits = std::to_string(val);
            // Pads with zeros on the left and keeps the last n digits, so with "YY" the year 2024
            // shows "24" and with "MM" month 3 shows "03".
            if (digits.size() < n) digits = std::string(n - digits.size(), '0') + digits;
            out += digits.substr(digits.size() - n);
        }
        i += n;
    }
    return out;
}

Date ctod(std::string_view s, Date near) {
    std::string fmt = upper(date_rules().format);
    int y = -1, m = -1, d = -1, ylen = 0;
    std::size_t p = 0;
    // Skips any non-digits, then reads at most 4 digits, so "1/2/2024" fits "MM/DD/YYYY" and the
    // separators in s need not match the format.
    auto number = [&](int& out, int& digits) {
        while (p < s.size() && !std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
        out = 0;
        digits = 0;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p])) && digits < 4) {
            out = out * 10 + (s[p++] - '0');
            ++digits;
        }
        return digits > 0;
    };
    for (std::size_t i = 0; i < fmt.size();) {
        char c = fmt[i];
        std::size_t n = 1;
        while (i + n < fmt.size() && fmt[i + n] == c) ++n;
        int digits = 0;
        if (c == 'Y') {
            if (!number(y, digits)) return {};
            ylen = digits;
        } else if (c == 'M') {
            if (!number(m, digits)) return {};
        } else if (c == 'D') {
            if (!number(d, digits)) return {};
        }
        i += n;
    }
    // A part that the format never asks for stays -1, so a format without Y, M or D gives the
    // empty date.
    if (y < 0 || m < 0 || d < 0) return {};
    int near_y = 0, near_m = 0, near_d = 0;
    split_date(near, near_y, near_m, near_d);
    // A two-digit year takes near's year when the last two digits match. Otherwise it goes into
    // the hundred years that start at the epoch: with epoch 1950, 49 gives 2049 and 51 gives 1951.
    if (ylen <= 2 && near_y > 0 && near_y % 100 == y) {
        y = near_y;
    } else if (ylen <= 2) {
        int epoch = date_rules().epoch;
        int century = epoch / 100 * 100;
        y += century;
        if (y < epoch) y += 100;
    }
    return make_date(y, m, d);
}

Date ctod(std::string_view s) { return ctod(s, Date{}); }

int dow(Date dt) {
    if (!in_calendar(dt)) return 0;
    // Day 2451545 (2000-01-01) gives (2451546 % 7) + 1 = 7, so 1 is Sunday and 7 is Saturday.
    return static_cast<int>((dt.jd + 1) % 7) + 1;
}

namespace {
constexpr std::int64_t kDaySeconds = 86400;
constexpr std::int32_t kJulian1970 = 2440588;  // the day number of 1970-01-01
}  // namespace

Date date_of_time(std::int64_t t) {
    // Rounds toward minus infinity, so t = -1 falls on the day before 1970-01-01, not on that day.
    const std::int64_t days = t >= 0 ? t / kDaySeconds : -((-t + kDaySeconds - 1) / kDaySeconds);
    return Date{static_cast<std::int32_t>(kJulian1970 + days)};
}

// Adds a day before the second modulo so negative t stays in 0..86399: t = -1 gives 86399.
int seconds_of_day(std::int64_t t) { return static_cast<int>(((t % kDaySeconds) + kDaySeconds) % kDaySeconds); }

}  // namespace rt
