// Dates: the date format and epoch settings, Russian day and month names.
#include <gtest/gtest.h>

#include "macro_support.h"
#include "rt/dates.h"

// Each case sets the date format and the epoch before it evaluates, because both are global
// settings that carry over from one case to the next. A two-digit year below the epoch's last two
// digits falls in the next century. With epoch 1950, '49' gives 2049 and '50' gives 1950. With
// epoch 1900, '00' gives 1900. Impossible dates such as 29.02.2023, month 13 or 'bad' become the
// empty date, which DTOS writes as eight blanks.
TEST(ValueDates, CtodAndDtocFollowTheFormatAndTheEpoch) {
    // One row: the date format and epoch to set, the expression, and its expected outcome as a
    // type letter and text, or an E error code.
    struct Case {
        const char* format;
        int epoch;
        const char* text;
        const char* want;
    } cases[] = {
        {"mm/dd/yy", 1900, "DTOS(CTOD('01/02/99'))", "C:19990102"},
        {"mm/dd/yy", 1900, "DTOS(CTOD('01/02/00'))", "C:19000102"},
        {"mm/dd/yy", 1950, "DTOS(CTOD('01/01/49'))", "C:20490101"},
        {"mm/dd/yy", 1950, "DTOS(CTOD('01/01/50'))", "C:19500101"},
        {"mm/dd/yy", 1950, "DTOS(CTOD('12/31/2049'))", "C:20491231"},
        {"dd.mm.yyyy", 1950, "DTOS(CTOD('29.02.2024'))", "C:20240229"},
        {"dd.mm.yyyy", 1950, "DTOS(CTOD('29.02.2023'))", "C:        "},
        {"dd.mm.yyyy", 1950, "DTOC(STOD('20240105'))", "C:05.01.2024"},
        {"dd.mm.yy", 1950, "DTOC(STOD('20240105'))", "C:05.01.24"},
        {"dd.mm.yy", 1950, "DTOC(CTOD(''))", "C:  .  .  "},
        {"yyyy-mm-dd", 1950, "DTOC(STOD('19991231') + 1)", "C:2000-01-01"},
        {"mm/dd/yy", 1900, "DTOS(CTOD('13/01/99'))", "C:        "},
        {"mm/dd/yy", 1900, "YEAR(STOD('19991231'))", "N:1999"},
        {"mm/dd/yy", 1900, "MONTH(STOD('19991231')) + DAY(STOD('19991231'))", "N:43"},
        {"mm/dd/yy", 1900, "DOW(STOD('20240101'))", "N:2"},
        {"mm/dd/yy", 1900, "DOW(CTOD(''))", "N:0"},
        {"mm/dd/yy", 1900, "YEAR(5)", "E1/1112"},
        {"mm/dd/yy", 1900, "CTOD(5)", "E1/1119"},
        {"mm/dd/yy", 1900, "DTOS(STOD('bad'))", "C:        "},
    };
    for (const auto& c : cases) {
        rt::set(rt::set_no::DateFormat, rt::Value(c.format));
        rt::set(rt::set_no::Epoch, rt::Value(c.epoch));
        // The message names the format, epoch and expression, so a failing row identifies itself.
        EXPECT_EQ(mtest::outcome(c.text), c.want) << c.format << " " << c.epoch << " " << c.text;
    }
}

// English names come first. HB_LANGSELECT then switches the language, and nothing here switches it
// back. For DOW, 2024-01-01 is a Monday and gives 2, so Sunday is 1.
TEST(ValueDates, DayAndMonthNamesFollowTheLanguage) {
    EXPECT_EQ(mtest::outcome("CDOW(STOD('20240101'))"), "C:Monday");
    EXPECT_EQ(mtest::outcome("CMONTH(STOD('20240301'))"), "C:March");
    rt::macro::eval("HB_LANGSELECT('RU866')");
    EXPECT_EQ(rt::set_text(rt::set_no::Language), "RU866");
    struct Case {
        const char* date;
        const char* day;
        const char* month;
    } cases[] = {
        {"20240101", "Понедельник", "Январь"}, {"20240207", "Среда", "Февраль"}, {"20240316", "Суббота", "Март"},
        {"20240421", "Воскресенье", "Апрель"}, {"20240502", "Четверг", "Май"},   {"20241206", "Пятница", "Декабрь"},
        {"20240903", "Вторник", "Сентябрь"},
    };
    for (const auto& c : cases) {
        // Builds the STOD literal once, so CDOW and CMONTH see the same date.
        std::string d = std::string("STOD('") + c.date + "')";
        rt::Value got = rt::macro::eval("CDOW(" + d + ")");
        // The runtime's text is converted with to_utf8 before it is compared with the UTF-8
        // literals in this source.
        EXPECT_EQ(rt::to_utf8(got.text()), c.day) << c.date;
        got = rt::macro::eval("CMONTH(" + d + ")");
        EXPECT_EQ(rt::to_utf8(got.text()), c.month) << c.date;
    }
    // The empty date has no day name, so CDOW gives an empty text.
    EXPECT_EQ(mtest::outcome("CDOW(CTOD(''))"), "C:");
    // With no argument, HB_LANGSELECT reports the current language.
    EXPECT_EQ(mtest::outcome("HB_LANGSELECT()"), "C:RU866");
}

// The calendar's ends: 0001-01-01 and 9999-12-31 are dates; a day number past
// either end is no date, so DTOS keeps its eight characters (blanks, as for the
// empty date) and STOD reads back what DTOS wrote.
TEST(ValueDates, DaysOutsideTheCalendarAreTheEmptyDate) {
    // A four-digit year lets the calendar's ends show in full; the empty date keeps the separators
    // and blanks the digits.
    rt::set(rt::set_no::DateFormat, rt::Value("yyyy.mm.dd"));
    struct Case {
        std::int32_t jd;
        const char* dtos;
        const char* dtoc;
        int year;
    } cases[] = {
        {rt::kFirstDay, "00010101", "0001.01.01", 1},
        {rt::kLastDay, "99991231", "9999.12.31", 9999},
        {rt::kLastDay + 1, "        ", "    .  .  ", 0},
        {rt::kLastDay + 400000, "        ", "    .  .  ", 0},
        {2147483647, "        ", "    .  .  ", 0},
        {rt::kFirstDay - 1, "        ", "    .  .  ", 0},
        {-5, "        ", "    .  .  ", 0},
    };
    for (const auto& c : cases) {
        rt::Date d{c.jd};
        EXPECT_EQ(rt::dtos(d), c.dtos) << c.jd;
        EXPECT_EQ(rt::dtoc(d), c.dtoc) << c.jd;
        int y, m, dd;
        rt::split_date(d, y, m, dd);
        EXPECT_EQ(y, c.year) << c.jd;
        // Round trip: STOD reads DTOS's blanks back as the empty date, so DTOS gives the same
        // eight characters again.
        EXPECT_EQ(rt::dtos(rt::stod(rt::dtos(d))), c.dtos) << c.jd;
        // DOW is 0 exactly for the day numbers that are no date.
        EXPECT_EQ(rt::dow(d) == 0, c.year == 0) << c.jd;
    }
    // make_date agrees with the constants at both ends of the calendar.
    EXPECT_EQ(rt::make_date(1, 1, 1).jd, rt::kFirstDay);
    EXPECT_EQ(rt::make_date(9999, 12, 31).jd, rt::kLastDay);
}
