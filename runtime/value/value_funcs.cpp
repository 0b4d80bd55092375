// Value functions callable by name: types, numbers, conversions.
#include <cmath>
#include <cstdlib>

#include "rt/dates.h"
#include "rt/funcs.h"
#include "rt/text.h"

using namespace rt;

namespace {

// VAL: the number at the start of the text (after blanks); its decimals are
// the digits written after the point.
Value val_of(std::string_view s) {
    // Unlike rt::val, this parses only the slice it scanned with strtod, and a text with no digits
    // at all gives a plain 0 with no decimals: "12abc" gives 12, "-" gives 0, ".5" gives 0.5 with
    // one decimal.
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    int dec = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(static_cast<unsigned char>(s[i]))) ++i, ++dec, ++digits;
    }
    if (digits == 0) return Value(0);
    // The slice is copied to a std::string because strtod needs a terminated string.
    double v = std::strtod(std::string(s.substr(start, i - start)).c_str(), nullptr);
    return Value(v, dec);
}

// TRANSFORM of a text with a plain picture: each template character copies
// the byte at its position ("!" upper-cases it), any other character replaces
// it; the result is as long as the input.
std::string transform_text(const std::string& s, const std::string& pic) {
    std::string out = s;
    // The loop stops at the shorter of the two, so picture characters past the text are dropped
    // and text past the picture is kept: "abc" with "!-X" gives "A-c".
    for (std::size_t i = 0; i < out.size() && i < pic.size(); ++i) {
        char p = pic[i];
        switch (p) {
            case 'X': case 'x': case 'A': case 'a': case 'N': case 'n': case '9': case '#':
            case 'L': case 'l': case 'Y': case 'y':
                break;
            case '!': out[i] = static_cast<char>(upper_ch(static_cast<unsigned char>(out[i]))); break;
            default: out[i] = p;
        }
    }
    return out;
}

}  // namespace

RT_FUNC(VALTYPE) { return std::string(1, args[0].type_letter()); }
RT_FUNC(CSTR) { return cstr(args[0]); }
RT_FUNC(VAL) { return val_of(args[0].text()); }
RT_FUNC(STR) {
    // A non-number gives an empty text.
    if (!args[0].is_number()) return std::string();
    // Width is -1 unless given. Decimals default to 0 when a width is given, else to -1, so str
    // uses the number's own decimals.
    return str(args[0], args[1].is_number() ? int_arg(args, 1) : -1,
               args[2].is_number() ? int_arg(args, 2) : (args[1].is_number() ? 0 : -1));
}
RT_FUNC(TRANSFORM) {
    const Value& v = args[0];
    std::string pic = str_arg(args, 1);
    // Text with an empty picture or one starting with "@" comes back unchanged; values that are
    // not text ignore the picture and go through cstr.
    if (v.is_text()) return pic.empty() || pic[0] == '@' ? v.text() : transform_text(v.text(), pic);
    return cstr(v);
}
RT_FUNC(LEN) {
    const Value& v = args[0];
    // Text length counts bytes; arrays count items; every other type gives 0.
    if (v.is_text()) return static_cast<long long>(v.text().size());
    if (v.is_array()) return static_cast<long long>(v.arr()->size());
    return 0;
}
RT_FUNC(EMPTY) {
    const Value& v = args[0];
    switch (v.type()) {
        case Type::Nil: return true;
        case Type::Logical: return !v.log();
        case Type::Number: return v.num() == 0;
        case Type::Text: return blank(v.text());
        case Type::Date: return v.date().jd == 0;
        case Type::Array: return v.arr()->empty();
        case Type::Pointer: return v.ptr().p == nullptr;
        default: return false;
    }
}
// Truncates toward zero with no decimals: -2.7 gives -2.
RT_FUNC(INT) { return Value(std::trunc(args[0].num()), 0); }
// Keeps the argument's own count of decimals.
RT_FUNC(ABS) { return Value(std::fabs(args[0].num()), args[0].dec()); }
RT_FUNC(MAX) {
    // When the first argument is a date both are compared as day numbers; on a tie the first
    // argument is returned, as in MIN.
    if (args[0].is_date()) return args[0].date().jd >= args[1].date().jd ? args[0] : args[1];
    return args[0].num() >= args[1].num() ? args[0] : args[1];
}
RT_FUNC(MIN) {
    if (args[0].is_date()) return args[0].date().jd <= args[1].date().jd ? args[0] : args[1];
    return args[0].num() <= args[1].num() ? args[0] : args[1];
}
RT_FUNC(DATE) { return today(); }
RT_FUNC(DTOS) { return dtos(args[0].date()); }
RT_FUNC(STOD) { return rt::stod(args[0].text()); }
RT_FUNC(DTOC) { return dtoc(args[0].date()); }
RT_FUNC(CTOD) { return ctod(args[0].text()); }
RT_FUNC(YEAR) {
    int y, m, d;
    // The empty date gives 0 here, as it does in MONTH and DAY.
    split_date(args[0].date(), y, m, d);
    return y;
}
RT_FUNC(MONTH) {
    int y, m, d;
    split_date(args[0].date(), y, m, d);
    return m;
}
RT_FUNC(DAY) {
    int y, m, d;
    split_date(args[0].date(), y, m, d);
    return d;
}
RT_FUNC(DOW) { return dow(args[0].date()); }
// A negative size becomes an empty array.
RT_FUNC(ARRAY) { return Value::array(static_cast<std::size_t>(std::max(0, int_arg(args, 0)))); }
RT_FUNC(AADD) {
    // Appends to the array in place, not to a copy; a non-array argument is left as it is, and the
    // added value is returned in both cases.
    if (const auto& a = args[0].arr()) a->push_back(args[1]);
    return args[1];
}
RT_FUNC(ASIZE) {
    // Resizes the array in place, with a negative size taken as 0, and returns the same array
    // value.
    if (const auto& a = args[0].arr()) a->resize(static_cast<std::size_t>(std::max(0, int_arg(args, 1))));
    return args[0];
}
RT_FUNC(EVAL) {
    if (!args[0].is_block()) return {};
    Args rest;
    // Every argument after the block is passed on to it; a non-block first argument gives NIL
    // without any call.
    for (std::size_t i = 1; i < args.size(); ++i) rest.push(args.values()[i]);
    return eval_block(args[0].block(), rest);
}
