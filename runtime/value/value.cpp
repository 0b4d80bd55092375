/*
 * Holds Value's accessors and the turning of numbers into text and back. A typed accessor first
 * follows a reference to its target. When the type does not match, the reference-returning ones
 * hand back one of the static empty values kept here, so the returned reference outlives the call.
 * fixed_text is the base of number formatting: round_half and both str overloads build on its
 * half-up decimal rounding, cstr and pad_text build on str, and val reads such text back together
 * with its count of decimals.
 */
#include "rt/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "rt/dates.h"
#include "rt/text.h"

namespace rt {

namespace {
// Fallbacks returned by reference when a Value holds another type; they must outlive every caller,
// hence namespace-scope constants.
const std::string kEmptyText;
const ArrayPtr kNoArray;
const BlockPtr kNoBlock;
const ObjectPtr kNoObject;
const Value kNil;
}  // namespace

Value Value::array(Array items) { return Value(std::make_shared<Array>(std::move(items))); }
Value Value::array(std::size_t n) { return Value(std::make_shared<Array>(n)); }

Type Value::slow_type() const {
    // Ties the variant's layout to Type: the alternatives up to Pointer match Type, and only Ref
    // and one more follow.
    static_assert(std::variant_size_v<decltype(v_)> == kRefIndex + 2 &&
                  static_cast<std::size_t>(Type::Pointer) + 1 == kRefIndex);
    if (std::holds_alternative<SharedText>(v_)) return Type::Text;
    const auto& r = std::get<Ref>(v_);
    // A reference whose cell is null reads as Nil.
    return r.cell ? r.cell->type() : Type::Nil;
}

const Value& Value::ref_target() const {
    const auto& r = std::get<Ref>(v_);
    return r.cell ? r.cell->deref() : kNil;
}

long long Value::integer() const {
    double v = num();
    if (std::isnan(v)) return 0;
    // Clamps before the cast, because converting a double outside long long's range is undefined
    // behaviour; NaN, for which no comparison holds, is handled just above.
    if (v >= 9.2e18) return std::numeric_limits<long long>::max();
    if (v <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(v);
}
int Value::as_int() const {
    constexpr long long lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    // Clamps in long long first, so 3e9 gives INT_MAX rather than a wrapped value.
    return static_cast<int>(std::clamp(integer(), lo, hi));
}
const std::string& Value::text_slow() const {
    const auto& d = deref();
    // Either text form is read through deref, so a reference to text reads as its target's text;
    // any other type reads as "".
    if (const SharedText* t = std::get_if<SharedText>(&d.v_)) return *t->s;
    const std::string* s = std::get_if<std::string>(&d.v_);
    return s ? *s : kEmptyText;
}
// The new text is made before the old storage goes: `s` may lie in it.
void Value::set_text_slow(std::string_view s) {
    SharedText* t = std::get_if<SharedText>(&v_);
    // Changes the shared string in place only when this Value is its sole owner, so other Values
    // that share it keep their text.
    if (t && t->s.use_count() == 1) {
        t->s->assign(s);
    } else if (s.size() > kSharedTextFrom) {
        auto fresh = std::make_shared<std::string>(s);
        v_.emplace<SharedText>(SharedText{std::move(fresh)});
    } else {
        std::string fresh(s);
        v_.emplace<std::string>(std::move(fresh));
    }
}
Date Value::date() const {
    const auto& d = deref();
    const Date* x = std::get_if<Date>(&d.v_);
    // A non-date reads as the empty Date{}.
    return x ? *x : Date{};
}
const ArrayPtr& Value::arr() const& {
    const auto& d = deref();
    const ArrayPtr* a = std::get_if<ArrayPtr>(&d.v_);
    // A non-array gives the static null pointer, so callers must test it before use.
    return a ? *a : kNoArray;
}
const BlockPtr& Value::block() const {
    const auto& d = deref();
    const BlockPtr* b = std::get_if<BlockPtr>(&d.v_);
    return b ? *b : kNoBlock;
}
const ObjectPtr& Value::obj() const {
    const auto& d = deref();
    const ObjectPtr* o = std::get_if<ObjectPtr>(&d.v_);
    return o ? *o : kNoObject;
}
Pointer Value::ptr() const {
    const auto& d = deref();
    const Pointer* p = std::get_if<Pointer>(&d.v_);
    return p ? *p : Pointer{};
}
Cell Value::ref() const {
    const auto* r = std::get_if<Ref>(&v_);
    // Unlike the accessors above, this does not follow the reference: it gives the cell only when
    // this Value is itself a Ref, and null otherwise.
    return r ? r->cell : nullptr;
}

char Value::type_letter() const {
    switch (type()) {
        case Type::Nil: return 'U';
        case Type::Logical: return 'L';
        case Type::Number: return 'N';
        case Type::Text: return 'C';
        case Type::Date: return 'D';
        case Type::Array: return 'A';
        case Type::Block: return 'B';
        case Type::Object: return 'O';
        case Type::Pointer: return 'P';
    }
    // Reached only by a type value outside the cases above.
    return 'U';
}

const Value& Args::operator[](std::size_t i) const {
    // An index past the end and an argument marked missing both read as Nil; a passed reference
    // reads as its target.
    if (i >= v_.size() || missing_[i]) return kNil;
    return v_[i].deref();
}

void Args::set_ref(std::size_t i, Value v) const {
    // Writes through the cell only when argument i was passed by reference; otherwise nothing
    // happens.
    if (Cell c = ref(i)) *c = std::move(v);
}

BlockPtr make_block(std::string owner, std::function<Value(Args&)> fn, std::string module) {
    auto b = std::make_shared<Block>();
    b->fn = std::move(fn);
    b->owner = std::move(owner);
    b->module = std::move(module);
    // The frame name is the owner behind "(b)", so owner "CALC_DEMO" gives "(b)CALC_DEMO".
    b->frame = "(b)" + b->owner;
    return b;
}

const Value& at1(const Value& array, std::size_t i) {
    const auto& a = array.arr();
    // One-based: index 0, an index past the end, or a non-array gives Nil.
    if (!a || i < 1 || i > a->size()) return kNil;
    return (*a)[i - 1];
}

// ---- numbers as text ----------------------------------------------------------

std::string fixed_text(double v, int dec) {
    // Infinity and NaN give an empty string; dec is then held to 0..99.
    if (!std::isfinite(v)) return {};
    if (dec < 0) dec = 0;
    if (dec > 99) dec = 99;
    // 15 significant digits: d.dddddddddddddde[+-]x
    char buf[64];
    // Precision 14 in scientific form gives 15 significant digits.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string digits;
    std::size_t epos = sci.find('e');
    for (std::size_t i = 0; i < epos; ++i)
        if (sci[i] != '.') digits += sci[i];
    int exp10 = 0;
    // Skips a '+' because std::from_chars does not accept a leading plus sign.
    std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
    // Digit i weighs 10^(exp10 - i); keep those weighing at least 10^-dec.
    long keep = static_cast<long>(exp10) + dec + 1;
    if (keep < 0) {
        digits.clear();
    } else if (keep < static_cast<long>(digits.size())) {
        // Rounds half up on the decimal digits. For 0.125 with dec 2: exp10 = -1, keep = 2,
        // digits[2] is '5', so "12" becomes "13" and the result is "0.13".
        bool up = digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(keep));
        if (up) {
            std::size_t i = digits.size();
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            // All nines carried over, so a new leading 1 raises the exponent: 9.96 with dec 1
            // keeps "99", which becomes "100" with exp10 = 1 and gives "10.0".
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                ++exp10;
            } else {
                ++digits[i - 1];
            }
        }
    }
    auto digit_at = [&](long i) {
        return i >= 0 && i < static_cast<long>(digits.size()) ? digits[static_cast<std::size_t>(i)] : '0';
    };
    std::string out;
    // Below 1 the integer part is a single "0"; digit_at gives '0' for places outside the kept
    // digits, which pads both integer and fraction.
    if (exp10 < 0) out = "0";
    else
        for (long w = exp10; w >= 0; --w) out += digit_at(exp10 - w);
    if (dec > 0) {
        out += '.';
        for (long w = -1; w >= -dec; --w) out += digit_at(exp10 - w);
    }
    // The sign is added only when a non-zero digit shows, so -0.001 with dec 2 gives "0.00", not
    // "-0.00".
    if (v < 0 && out.find_first_not_of("0.") != std::string::npos) out.insert(out.begin(), '-');
    return out;
}

double round_half(double v, int dec) {
    if (!std::isfinite(v)) return v;
    if (dec > 99) return v;
    // Rounds through the decimal text, so the result matches what fixed_text shows.
    if (dec >= 0) {
        std::string t = fixed_text(v, dec);
        double d = 0;
        std::from_chars(t.data(), t.data() + t.size(), d);
        return d;
    }
    double unit = std::pow(10.0, -dec);
    if (!std::isfinite(unit)) return 0;
    // A negative dec rounds to tens, hundreds and so on: dec = -2 gives unit 100, and 1250 becomes
    // 13 * 100 = 1300. A unit too large to hold gives 0.
    return round_half(v / unit, 0) * unit;
}

std::string str(double v, int width, int dec) {
    if (dec < 0) dec = 0;
    if (!std::isfinite(v)) return std::string(static_cast<std::size_t>(width > 0 ? width : 10), '*');
    std::string s = fixed_text(v, dec);
    if (width < 0) return s;
    // Too wide for width gives all asterisks: 1234.5 with width 6 and dec 2 is "1234.50", 7
    // characters, so "******".
    if (s.size() > static_cast<std::size_t>(width)) return std::string(static_cast<std::size_t>(width), '*');
    return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

std::string str(const Value& n, int width, int dec) {
    double v = n.num();
    // An explicit dec wins. With only a width the number shows no decimals; with neither it shows
    // the value's own decimals.
    int d = dec >= 0 ? dec : (width >= 0 ? 0 : n.dec());
    if (width < 0) {
        // 10 places for the integer part, more when the number needs them.
        if (!std::isfinite(v)) return std::string(static_cast<std::size_t>(10 + (d > 0 ? d + 1 : 0)), '*');
        std::string digits = fixed_text(v, d);
        int int_len = static_cast<int>(digits.size()) - (d > 0 ? d + 1 : 0);
        // The integer part, sign included, gets at least 10 places: 3.5 with one decimal gives
        // width 12, padded to "         3.5".
        int w = (int_len > 10 ? int_len : 10) + (d > 0 ? d + 1 : 0);
        return str(v, w, d);
    }
    return str(v, width, d);
}

std::string pad_text(const Value& v) {
    switch (v.type()) {
        case Type::Text: return v.text();
        case Type::Date: return dtoc(v.date());
        case Type::Number: return ltrim(str(v));
        default: return {};
    }
}

std::string cstr(const Value& v) {
    switch (v.type()) {
        case Type::Nil: return "NIL";
        case Type::Logical: return v.log() ? ".T." : ".F.";
        case Type::Number: return str(v);
        case Type::Text: return v.text();
        case Type::Date: return dtos(v.date());
        case Type::Array: return "{ Array of " + std::to_string(v.arr()->size()) + " Items }";
        case Type::Block: return "{|| Block }";
        case Type::Object: return "{ " + v.obj()->class_name() + " Object }";
        case Type::Pointer: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "0x%llx",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(v.ptr().p)));
            return buf;
        }
    }
    return "Type: U";
}

Value val(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool minus = false;
    // A leading '-' or '+' is taken before the digits; blanks between the sign and the digits end
    // the number.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) minus = s[i++] == '-';
    std::string digits;
    while (i < s.size() && is_digit(static_cast<unsigned char>(s[i]))) digits += s[i++];
    int dec = 0;
    if (i < s.size() && s[i] == '.') {
        std::string frac;
        ++i;
        while (i < s.size() && is_digit(static_cast<unsigned char>(s[i]))) frac += s[i++];
        dec = static_cast<int>(frac.size());
        if (!frac.empty()) digits += "." + frac;
    }
    // A text without integer digits still parses: ".5" becomes "0.5", and a text with no digits
    // becomes "0".
    if (digits.empty() || digits[0] == '.') digits.insert(digits.begin(), '0');
    double v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // A number too large for double becomes infinity rather than 0.
    if (r.ec == std::errc::result_out_of_range) v = HUGE_VAL;
    // Skips the sign when the value is zero, so "-0" gives 0 rather than minus zero.
    if (minus && v != 0) v = -v;
    return Value(v, std::min(dec, 99));
}

bool empty(const Value& v) {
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

}  // namespace rt
