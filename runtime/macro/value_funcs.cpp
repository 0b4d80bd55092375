// Value functions callable by name: types, numbers, conversions, dates.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/sets.h"
#include "rt/sysinfo.h"
#include "rt/text.h"
#include "rt/transform.h"

using namespace rt;
using namespace rt::literals;

namespace {

// The ceiling for default_decimals: the Decimals setting is clamped into 0..15, so a setting of 20
// gives SQRT, LOG and EXP 15 decimals, and -2 gives them 0.
constexpr int kMaxDec = 15;

int default_decimals() { return std::clamp(set_int(set_no::Decimals), 0, kMaxDec); }

// A width argument for the text-making functions, refused past the text limit.
bool width_ok(double w) { return w <= static_cast<double>(kMaxTextLen); }

// Shared by STR and STRZERO: args[0] is the number, args[1] the width, args[2] the decimals.
Value str_of(const Args& args) {
    const Value& n = args[0];
    if (!args[1].is_number()) {
        // With decimals but no width, the number is re-tagged with them, clamped to 0..99 (250
        // becomes 99), and str chooses the width.
        if (args[2].is_number()) return str(Value(n.num(), std::clamp(int_arg(args, 2), 0, 99)));
        return str(n);
    }
    double w = args[1].num();
    // The overflow error goes back as this function's result, so STRZERO must pass non-text
    // results through.
    if (!width_ok(w)) return ops::raise_error(static_cast<int>(Gen::StrOverflow), 1234, "String overflow", "STR", args);
    // A width is truncated, so 7.9 gives 7, and a width below 1, such as 0 or 0.5, falls back to
    // 10.
    int width = w >= 1 ? static_cast<int>(w) : 10;
    // With a width but no decimals argument, the text shows no decimals even when the number
    // carries some.
    int dec = args[2].is_number() ? std::clamp(int_arg(args, 2), 0, 99) : 0;
    return str(n.num(), width, dec);
}

// Indexed from zero by the day number minus one, Sunday first, and likewise by the month minus
// one.
const char* const kDaysEn[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthsEn[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const std::string_view kDaysRu[] = {"Воскресенье"_866, "Понедельник"_866, "Вторник"_866, "Среда"_866,
                                    "Четверг"_866,     "Пятница"_866,     "Суббота"_866};
const std::string_view kMonthsRu[] = {"Январь"_866,   "Февраль"_866, "Март"_866,   "Апрель"_866,
                                      "Май"_866,      "Июнь"_866,    "Июль"_866,   "Август"_866,
                                      "Сентябрь"_866, "Октябрь"_866, "Ноябрь"_866, "Декабрь"_866};

// Only the first two letters count, case aside, so "ru", "RUS" or "Russian" all select the Russian
// names.
bool russian() {
    std::string lang = upper(set_text(set_no::Language));
    return lang.rfind("RU", 0) == 0;
}

// A date function's answer: `f` of its date argument, or the function's
// argument error when the argument is no date.
template <class F>
Value on_date(Args& args, int subcode, const char* name, F f) {
    // The type is checked before f runs, so every lambda below receives a real date.
    if (!args[0].is_date()) return ops::arg_error(subcode, name, args);
    return f(args[0].date());
}

// which 0 picks the year, 1 the month, and any other value the day.
int part_of(Date d, int which) {
    int y, m, dd;
    split_date(d, y, m, dd);
    return which == 0 ? y : which == 1 ? m : dd;
}

}  // namespace

RT_PURE_FUNC(VALTYPE) { return std::string(1, args[0].type_letter()); }
RT_PURE_FUNC(CSTR) { return cstr(args[0]); }
RT_PURE_FUNC(VAL) {
    if (!args[0].is_text()) return ops::arg_error(1098, "VAL", args);
    return val(args[0].text());
}
RT_PURE_FUNC(STR) {
    if (!args[0].is_number()) return ops::arg_error(1099, "STR", args);
    return str_of(args);
}
RT_PURE_FUNC(STRZERO) {
    if (!args[0].is_number()) return ops::arg_error(1099, "STRZERO", args);
    Value s = str_of(args);
    // A result that is not text, such as the overflow error, is returned untouched.
    if (!s.is_text()) return s;
    std::string t = s.text();
    std::size_t first = t.find_first_not_of(' ');
    // All-blank text and star-filled overflow text are not zero-padded.
    if (first == std::string::npos || t.find('*') != std::string::npos) return t;
    // Leading blanks become zeros and a minus moves to the front: "  -5" becomes "00-5", then
    // "0005", then "-005".
    bool minus = t[first] == '-';
    for (std::size_t i = 0; i < first; ++i) t[i] = '0';
    if (minus) {
        t[first] = '0';
        t[0] = '-';
    }
    return t;
}
RT_PURE_FUNC(TRANSFORM) {
    // A picture argument, when given, must be text or nil.
    if (args.given(1) && !args[1].is_text() && !args[1].is_nil()) return ops::arg_error(1122, "TRANSFORM", args);
    return transform(args[0], args[1]);
}
RT_PURE_FUNC(LEN) {
    const Value& v = args[0];
    // LEN counts bytes of text and elements of an array; an object answers its own LEN message
    // with no arguments.
    if (v.is_text()) return static_cast<long long>(v.text().size());
    if (v.is_array()) return static_cast<long long>(v.arr()->size());
    if (v.is_object()) {
        Args none;
        return v.obj()->send("LEN", none);
    }
    return ops::arg_error(1111, "LEN", args);
}
RT_PURE_FUNC(EMPTY) { return empty(args[0]); }

// ---- numbers ---------------------------------------------------------------------

RT_PURE_FUNC(INT) {
    if (!args[0].is_number()) return ops::arg_error(1090, "INT", args);
    // Truncation goes toward zero, so -3.9 gives -3; a zero result is stored as 0.0, so -0.7 gives
    // 0 and never a negative zero.
    double t = std::trunc(args[0].num());
    return Value(t == 0 ? 0.0 : t, 0);
}
RT_PURE_FUNC(ABS) {
    if (!args[0].is_number()) return ops::arg_error(1089, "ABS", args);
    // The result keeps the argument's decimals.
    return Value(std::fabs(args[0].num()), args[0].dec());
}
RT_PURE_FUNC(ROUND) {
    if (!args[0].is_number() || (args.given(1) && !args[1].is_number())) return ops::arg_error(1094, "ROUND", args);
    // The digits count is clamped to -300..99, and a negative count is shown with 0 decimals.
    int d = std::clamp(int_arg(args, 1), -300, 99);
    double r = round_half(args[0].num(), d);
    // A zero result is normalised so no negative zero is returned.
    return Value(r == 0 ? 0.0 : r, std::max(d, 0));
}
// MOD: the remainder with the divisor's sign; a zero divisor gives the dividend.
RT_PURE_FUNC(MOD) {
    if (!args[0].is_number() || !args[1].is_number()) return ops::arg_error(1085, "%", args);
    double a = args[0].num(), b = args[1].num();
    // The result's decimals come from both operands through ops::add_decimals, including when the
    // divisor is zero.
    int dec = ops::add_decimals(args[0].dec(), args[1].dec());
    if (b == 0) return Value(a, dec);
    double r = std::fmod(a, b);
    // fmod takes the dividend's sign, so it is shifted by b when the signs differ: -7 % 3 gives 2,
    // and 7 % -3 gives -2.
    if (r != 0 && (r < 0) != (b < 0)) r += b;
    return Value(r, dec);
}
RT_PURE_FUNC(SQRT) {
    if (!args[0].is_number()) return ops::arg_error(1097, "SQRT", args);
    double v = args[0].num();
    // Zero and negative arguments give 0 instead of NaN.
    return Value(v > 0 ? std::sqrt(v) : 0.0, default_decimals());
}
RT_PURE_FUNC(LOG) {
    if (!args[0].is_number()) return ops::arg_error(1095, "LOG", args);
    return Value(std::log(args[0].num()), default_decimals());
}
RT_PURE_FUNC(EXP) {
    if (!args[0].is_number()) return ops::arg_error(1096, "EXP", args);
    return Value(std::exp(args[0].num()), default_decimals());
}
RT_PURE_FUNC(MAX) {
    const Value &a = args[0], &b = args[1];
    // A tie returns the first argument; for logicals MAX acts as OR and MIN as AND; mixed types
    // are an argument error.
    if (a.is_number() && b.is_number()) return a.num() >= b.num() ? a : b;
    if (a.is_date() && b.is_date()) return a.date().jd >= b.date().jd ? a : b;
    if (a.is_logical() && b.is_logical()) return a.log() || b.log();
    return ops::arg_error(1093, "MAX", args);
}
RT_PURE_FUNC(MIN) {
    const Value &a = args[0], &b = args[1];
    if (a.is_number() && b.is_number()) return a.num() <= b.num() ? a : b;
    if (a.is_date() && b.is_date()) return a.date().jd <= b.date().jd ? a : b;
    if (a.is_logical() && b.is_logical()) return a.log() && b.log();
    return ops::arg_error(1092, "MIN", args);
}

// ---- dates -----------------------------------------------------------------------

RT_PURE_FUNC(DATE) { return today(); }
RT_PURE_FUNC(DTOS) {
    return on_date(args, 1120, "DTOS", [](Date d) { return dtos(d); });
}
// Non-text input gives an empty Date instead of an argument error.
RT_PURE_FUNC(STOD) { return args[0].is_text() ? Value(rt::stod(args[0].text())) : Value(Date{}); }
RT_PURE_FUNC(DTOC) {
    return on_date(args, 1118, "DTOC", [](Date d) { return dtoc(d); });
}
RT_PURE_FUNC(CTOD) {
    if (!args[0].is_text()) return ops::arg_error(1119, "CTOD", args);
    return ctod(args[0].text());
}
RT_PURE_FUNC(YEAR) {
    return on_date(args, 1112, "YEAR", [](Date d) { return part_of(d, 0); });
}
RT_PURE_FUNC(MONTH) {
    return on_date(args, 1113, "MONTH", [](Date d) { return part_of(d, 1); });
}
RT_PURE_FUNC(DAY) {
    return on_date(args, 1114, "DAY", [](Date d) { return part_of(d, 2); });
}
RT_PURE_FUNC(DOW) {
    return on_date(args, 1115, "DOW", [](Date d) { return dow(d); });
}
RT_PURE_FUNC(CDOW) {
    return on_date(args, 1117, "CDOW", [](Date d) {
        int n = dow(d);
        // Day number 0 gives empty text; other numbers index the tables from 1, with Sunday first.
        if (n == 0) return std::string();
        return russian() ? std::string(kDaysRu[n - 1]) : std::string(kDaysEn[n - 1]);
    });
}
RT_PURE_FUNC(CMONTH) {
    return on_date(args, 1116, "CMONTH", [](Date d) {
        int m = part_of(d, 1);
        // Month 0 gives empty text instead of indexing the tables.
        if (m == 0) return std::string();
        return russian() ? std::string(kMonthsRu[m - 1]) : std::string(kMonthsEn[m - 1]);
    });
}

RT_FUNC(EVAL) {
    // Anything but a block raises this error instead of an argument error.
    if (!args[0].is_block())
        return ops::raise_error(static_cast<int>(Gen::NoMethod), 1004, "No exported method", "EVAL", args);
    Args rest;
    // Arguments after the block keep their positions: a skipped one stays missing, so EVAL(b, , 5)
    // passes a missing first and 5 second.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args.given(i)) rest.push(args.values()[i]);
        else rest.push_missing();
    }
    return eval_block(args[0].block(), rest);
}
