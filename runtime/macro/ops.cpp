// The operators of the expression language on values.
#include <algorithm>
#include <cmath>

#include "macro_internal.h"
#include "rt/dates.h"
#include "rt/sets.h"
#include "rt/text.h"

namespace rt::ops {

using macro::detail::op_error;
using macro::detail::fail;

namespace {

// The most decimals a numeric result carries: products are capped at it, and the SET DECIMALS
// value used by division and power is clamped to 0..15.
constexpr int kMaxDec = 15;

// Dates from 0001-01-01 to 9999-12-31; arithmetic outside gives the empty date.
constexpr std::int32_t kFirstDay = 1721426;
constexpr std::int32_t kLastDay = 5373484;

Value date_plus(Date d, double days) {
    double r = static_cast<double>(d.jd) + std::trunc(days);
    if (!(r >= kFirstDay && r <= kLastDay)) return Date{};
    return Date{static_cast<std::int32_t>(r)};
}

// Raised when a text result would pass kMaxTextLen; both operands go with the error, and the check
// runs before any text is built.
Value text_overflow(std::string_view op, const Value& a, const Value& b) {
    return fail(static_cast<int>(Gen::StrOverflow), 1209, "String overflow", op, {a, b});
}

// Texts compared as the relational operators do: not exact, the right text
// decides how many characters count ("ab" = "a", "a" < "ab"); exact, trailing
// blanks do not count. The order is the collation of the code page in force.
int text_cmp(std::string_view a, std::string_view b, bool exact) {
    // Under the non-exact rule an empty right text is a prefix of any left text, so it always
    // compares equal; "ab" against "abc" is no prefix match and falls through to the collation.
    if (exact) {
        while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
        while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
    } else if (b.size() <= a.size() && a.substr(0, b.size()) == b) {
        return 0;
    }
    return collate(a, b);
}

// Identity of reference values: equal only when both point at the same array, block, object or
// pointer. relation calls it only after checking that both types match; other types give false.
bool same_object(const Value& a, const Value& b) {
    switch (a.type()) {
        case Type::Array: return a.arr() == b.arr();
        case Type::Block: return a.block() == b.block();
        case Type::Object: return a.obj() == b.obj();
        case Type::Pointer: return a.ptr().p == b.ptr().p;
        default: return false;
    }
}

struct RelInfo {
    int subcode;
    const char* op;
};
// The error subcode and operator symbol for a failed comparison; the return after the switch
// covers a value outside the enum.
RelInfo rel_info(Rel r) {
    switch (r) {
        case Rel::ExactEq: return {1070, "=="};
        case Rel::Eq: return {1071, "="};
        case Rel::Ne: return {1072, "<>"};
        case Rel::Lt: return {1073, "<"};
        case Rel::Le: return {1074, "<="};
        case Rel::Gt: return {1075, ">"};
        case Rel::Ge: return {1076, ">="};
    }
    return {1071, "="};
}

}  // namespace

// Sums and differences keep the larger decimal count: 1.5 (1) + 2.25 (2) has 2. Products add them:
// 1.5 * 2.25 has 3, and at most kMaxDec.
int add_decimals(int a, int b) { return std::max(a, b); }
int mul_decimals(int a, int b) { return std::min(a + b, kMaxDec); }

// Negative, zero or positive, or `incomparable` when the types differ or the type has no order
// (arrays, blocks, objects); false sorts before true.
int compare(const Value& a, const Value& b, bool exact) {
    Type ta = a.type(), tb = b.type();
    if (ta != tb) return incomparable;
    switch (ta) {
        case Type::Nil: return 0;
        case Type::Logical: return static_cast<int>(a.log()) - static_cast<int>(b.log());
        case Type::Number: {
            double x = a.num(), y = b.num();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case Type::Text: return text_cmp(a.text(), b.text(), exact);
        case Type::Date: return a.date().jd < b.date().jd ? -1 : (a.date().jd > b.date().jd ? 1 : 0);
        default: return incomparable;
    }
}

Value add(const Value& a, const Value& b) {
    Type ta = a.type(), tb = b.type();
    // Number plus number, text joined to text, or a date plus days with the number on either side;
    // any other pair raises error 1081.
    if (ta == Type::Number && tb == Type::Number) return Value(a.num() + b.num(), add_decimals(a.dec(), b.dec()));
    if (ta == Type::Text && tb == Type::Text) {
        if (a.text().size() + b.text().size() > kMaxTextLen) return text_overflow("+", a, b);
        std::string r;
        r.reserve(a.text().size() + b.text().size());
        r += a.text();
        r += b.text();
        return r;
    }
    if (ta == Type::Date && tb == Type::Number) return date_plus(a.date(), b.num());
    if (ta == Type::Number && tb == Type::Date) return date_plus(b.date(), a.num());
    return op_error(1081, "+", {a, b});
}

Value sub(const Value& a, const Value& b) {
    Type ta = a.type(), tb = b.type();
    if (ta == Type::Number && tb == Type::Number) return Value(a.num() - b.num(), add_decimals(a.dec(), b.dec()));
    if (ta == Type::Text && tb == Type::Text) {
        // The left text's trailing blanks move to the end of the result.
        const std::string& x = a.text();
        if (x.size() + b.text().size() > kMaxTextLen) return text_overflow("-", a, b);
        std::size_t keep = x.find_last_not_of(' ');
        keep = keep == std::string::npos ? 0 : keep + 1;
        std::string r = x.substr(0, keep);
        r += b.text();
        r.append(x.size() - keep, ' ');
        return r;
    }
    if (ta == Type::Date && tb == Type::Number) return date_plus(a.date(), -b.num());
    // Two dates give the days between them as a number with no decimals; the order of operands
    // sets the sign.
    if (ta == Type::Date && tb == Type::Date)
        return Value(static_cast<double>(a.date().jd) - static_cast<double>(b.date().jd), 0);
    return op_error(1082, "-", {a, b});
}

Value mul(const Value& a, const Value& b) {
    if (a.is_number() && b.is_number()) return Value(a.num() * b.num(), mul_decimals(a.dec(), b.dec()));
    return op_error(1083, "*", {a, b});
}

Value div(const Value& a, const Value& b) {
    if (a.is_number() && b.is_number()) {
        // The decimals come from SET DECIMALS, not from the operands; a zero divisor raises error
        // 1340 instead of giving infinity.
        if (b.num() == 0) return fail(static_cast<int>(Gen::ZeroDiv), 1340, "Zero divisor", "/", {a, b});
        return Value(a.num() / b.num(), std::clamp(set_int(set_no::Decimals), 0, kMaxDec));
    }
    return op_error(1084, "/", {a, b});
}

Value mod(const Value& a, const Value& b) {
    if (a.is_number() && b.is_number()) {
        if (b.num() == 0) return fail(static_cast<int>(Gen::ZeroDiv), 1341, "Zero divisor", "%", {a, b});
        // fmod keeps the dividend's sign: -7 % 3 gives -1.
        return Value(std::fmod(a.num(), b.num()), add_decimals(a.dec(), b.dec()));
    }
    return op_error(1085, "%", {a, b});
}

Value power(const Value& a, const Value& b) {
    if (a.is_number() && b.is_number())
        return Value(std::pow(a.num(), b.num()), std::clamp(set_int(set_no::Decimals), 0, kMaxDec));
    return op_error(1088, "^", {a, b});
}

Value neg(const Value& a) {
    // Zero stays 0.0, so negation never makes a negative zero.
    if (a.is_number()) return Value(a.num() == 0 ? 0.0 : -a.num(), a.dec());
    return op_error(1080, "-", {a});
}

Value relation(Rel r, const Value& a, const Value& b) {
    Type ta = a.type(), tb = b.type();
    // NIL equals only NIL, and comparing with it for (in)equality is no error.
    if ((ta == Type::Nil || tb == Type::Nil) && (r == Rel::Eq || r == Rel::ExactEq || r == Rel::Ne)) {
        bool eq = ta == tb;
        return r == Rel::Ne ? !eq : eq;
    }
    if (r == Rel::ExactEq && ta == tb) {
        // == on texts compares every byte, trailing blanks included: "a " == "a" is false.
        if (ta == Type::Text) return a.text() == b.text();
        if (ta == Type::Array || ta == Type::Block || ta == Type::Object || ta == Type::Pointer)
            return same_object(a, b);
    }
    // SET EXACT is read only when the left side is text; a text against another type still reaches
    // compare and fails as incomparable.
    bool exact = r == Rel::ExactEq || (ta == Type::Text && set_bool(set_no::Exact));
    if (ta == Type::Text && tb == Type::Text && (r == Rel::Eq || r == Rel::Ne)) {
        bool eq = text_equal(a.text(), b.text(), exact);
        return r == Rel::Ne ? !eq : eq;
    }
    int c = compare(a, b, exact);
    if (c == incomparable) {
        RelInfo info = rel_info(r);
        return op_error(info.subcode, info.op, {a, b});
    }
    switch (r) {
        case Rel::Eq:
        case Rel::ExactEq: return c == 0;
        case Rel::Ne: return c != 0;
        case Rel::Lt: return c < 0;
        case Rel::Le: return c <= 0;
        case Rel::Gt: return c > 0;
        case Rel::Ge: return c >= 0;
    }
    // Reached only for a value outside the enum.
    return false;
}

Value contains(const Value& needle, const Value& hay) {
    if (needle.is_text() && hay.is_text()) {
        const std::string& n = needle.text();
        // An empty needle is never contained: "" $ "abc" is false.
        return !n.empty() && hay.text().find(n) != std::string::npos;
    }
    return op_error(1109, "$", {needle, hay});
}

}  // namespace rt::ops
