// Text functions callable by name (code page 866). Arguments of the wrong
// type raise the function's argument error, as the classic functions do.
#include <cstdlib>

#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/sets.h"
#include "rt/text.h"

using namespace rt;

namespace {
// 1-based start as the text functions read it: 0 counts as 1, negative from the end.
std::size_t start_pos(long long start, std::size_t len) {
    if (start > 0) return static_cast<std::size_t>(start - 1);
    if (start == 0) return 0;
    long long p = static_cast<long long>(len) + start;
    return p < 0 ? 0 : static_cast<std::size_t>(p);
}

Value overflow(const char* fn, const Args& args) {
    return ops::raise_error(static_cast<int>(Gen::StrOverflow), 1234, "String overflow", fn, args);
}

// A length argument; false when it passes the text limit.
bool length_ok(const Value& n) { return !(n.num() > static_cast<double>(kMaxTextLen)); }

char fill_char(const Args& a, std::size_t i) {
    const std::string& f = a[i].text();
    return f.empty() ? ' ' : f[0];
}

template <class Pad>
Value pad(Args& args, const char* fn, Pad pad_fn) {
    if (!args[1].is_number()) return ops::arg_error(1102, fn, args);
    if (!length_ok(args[1])) return overflow(fn, args);
    Type t = args[0].type();
    if (t != Type::Text && t != Type::Date && t != Type::Number) return std::string();
    return pad_fn(pad_text(args[0]), static_cast<long>(args[1].integer()), fill_char(args, 2));
}

bool texts(const Args& a, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!a[i].is_text()) return false;
    return true;
}

// A function of one text: `f` of it, or the function's argument error.
Value on_text(Args& args, int subcode, const char* name, std::string (*f)(std::string_view)) {
    if (!args[0].is_text()) return ops::arg_error(subcode, name, args);
    return f(args[0].text());
}

// ISALPHA and the like: whether the text's first character is of the kind.
bool first_is(const Args& args, bool (*kind)(unsigned char)) {
    const std::string& t = args[0].text();
    return !t.empty() && kind(static_cast<unsigned char>(t[0]));
}

// AT and RAT: where the first text stands in the second, from 1, its first
// place or with `last` its last one; 0 when it is not there or is empty.
Value text_at(Args& args, const char* name, bool last) {
    if (!texts(args, 2)) return ops::arg_error(1108, name, args);
    const std::string& needle = args[0].text();
    const std::string& hay = args[1].text();
    if (needle.empty()) return 0;
    const auto p = last ? hay.rfind(needle) : hay.find(needle);
    return p == std::string::npos ? 0 : static_cast<long long>(p + 1);
}

}  // namespace

RT_PURE_FUNC(UPPER) { return on_text(args, 1102, "UPPER", upper); }
RT_PURE_FUNC(LOWER) { return on_text(args, 1103, "LOWER", lower); }
RT_PURE_FUNC(ISALPHA) { return first_is(args, is_alpha); }
RT_PURE_FUNC(ISUPPER) { return first_is(args, is_upper); }
RT_PURE_FUNC(ISLOWER) { return first_is(args, is_lower); }
RT_PURE_FUNC(ISDIGIT) { return first_is(args, is_digit); }
RT_PURE_FUNC(ALLTRIM) { return on_text(args, 2022, "ALLTRIM", alltrim); }
RT_PURE_FUNC(TRIM) { return on_text(args, 1100, "TRIM", rtrim); }
RT_PURE_FUNC(RTRIM) { return on_text(args, 1100, "RTRIM", rtrim); }
RT_PURE_FUNC(LTRIM) { return on_text(args, 1101, "LTRIM", ltrim); }
RT_PURE_FUNC(PADR) { return pad(args, "PADR", padr); }
RT_PURE_FUNC(PADL) { return pad(args, "PADL", padl); }
RT_PURE_FUNC(PADC) { return pad(args, "PADC", padc); }
RT_PURE_FUNC(REPLICATE) {
    if (!args[0].is_text() || !args[1].is_number()) return ops::arg_error(1106, "REPLICATE", args);
    double total = static_cast<double>(args[0].text().size()) * args[1].num();
    if (total > static_cast<double>(kMaxTextLen)) return overflow("REPLICATE", args);
    return replicate(args[0].text(), static_cast<long>(args[1].integer()));
}
RT_PURE_FUNC(SPACE) {
    if (!args[0].is_number()) return ops::arg_error(1105, "SPACE", args);
    if (!length_ok(args[0])) return overflow("SPACE", args);
    return std::string(static_cast<std::size_t>(std::max(0LL, args[0].integer())), ' ');
}
RT_PURE_FUNC(CHR) {
    if (!args[0].is_number()) return ops::arg_error(1104, "CHR", args);
    return std::string(1, static_cast<char>(args[0].integer() & 0xFF));
}
RT_PURE_FUNC(ASC) {
    if (!args[0].is_text()) return ops::arg_error(1107, "ASC", args);
    return args[0].text().empty() ? 0 : static_cast<unsigned char>(args[0].text()[0]);
}
RT_PURE_FUNC(AT) { return text_at(args, "AT", false); }
RT_PURE_FUNC(RAT) { return text_at(args, "RAT", true); }
RT_PURE_FUNC(SUBSTR) {
    if (!args[0].is_text() || (args.given(1) && !args[1].is_number()) ||
        (args.given(2) && !args[2].is_number() && !args[2].is_nil()))
        return ops::arg_error(1110, "SUBSTR", args);
    const std::string& s = args[0].text();
    std::size_t from = start_pos(args[1].is_number() ? args[1].integer() : 1, s.size());
    if (from >= s.size()) return std::string();
    long long n = args[2].is_number() ? args[2].integer() : static_cast<long long>(s.size());
    if (n <= 0) return std::string();
    return s.substr(from, static_cast<std::size_t>(n));
}
RT_PURE_FUNC(LEFT) {
    if (!args[0].is_text() || !args[1].is_number()) return ops::arg_error(1124, "LEFT", args);
    long long n = args[1].integer();
    return n <= 0 ? std::string() : args[0].text().substr(0, static_cast<std::size_t>(n));
}
RT_PURE_FUNC(RIGHT) {
    if (!args[0].is_text() || !args[1].is_number()) return ops::arg_error(1124, "RIGHT", args);
    const std::string& s = args[0].text();
    long long n = args[1].integer();
    if (n <= 0) return std::string();
    return static_cast<std::size_t>(n) >= s.size() ? s : s.substr(s.size() - static_cast<std::size_t>(n));
}
RT_PURE_FUNC(STUFF) {
    if (!args[0].is_text()) return ops::arg_error(1126, "STUFF", args);
    std::string s = args[0].text();
    std::size_t from = start_pos(args[1].integer(), s.size());
    if (from > s.size()) from = s.size();
    std::size_t del = static_cast<std::size_t>(std::max<long long>(0, args[2].integer()));
    if (s.size() + args[3].text().size() > kMaxTextLen) return overflow("STUFF", args);
    return s.replace(from, std::min(del, s.size() - from), args[3].text());
}
// STRTRAN(text, from, to, first, count): occurrences from the `first`-th on,
// `count` of them (all when missing), replaced.
RT_PURE_FUNC(STRTRAN) {
    if (!texts(args, 2) || (args.given(2) && !args[2].is_text() && !args[2].is_nil()))
        return ops::arg_error(1126, "STRTRAN", args);
    const std::string& s = args[0].text();
    const std::string& from = args[1].text();
    const std::string& to = args[2].text();
    if (from.empty()) return s;
    long long first = args[3].is_number() ? std::max(1LL, args[3].integer()) : 1;
    long long count = args[4].is_number() ? args[4].integer() : -1;
    if (args[4].is_number() && count <= 0) return s;
    std::string out;
    std::size_t p = 0;
    long long seen = 0, done = 0;
    for (;;) {
        auto q = s.find(from, p);
        if (q == std::string::npos) break;
        ++seen;
        out.append(s, p, q - p);
        if (seen >= first && (count < 0 || done < count)) {
            out += to;
            ++done;
        } else {
            out += from;
        }
        p = q + from.size();
        if (out.size() > kMaxTextLen) return overflow("STRTRAN", args);
    }
    out.append(s, p, std::string::npos);
    return out;
}
// CHARODD / CHAREVEN: the characters at odd (1, 3, ...) or even positions;
// SCREENSTR's character-attribute pairs give their characters to CHARODD.
RT_PURE_FUNC(CHARODD) {
    const std::string& s = args[0].text();
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += 2) out += s[i];
    return out;
}
RT_PURE_FUNC(CHAREVEN) {
    const std::string& s = args[0].text();
    std::string out;
    for (std::size_t i = 1; i < s.size(); i += 2) out += s[i];
    return out;
}
RT_PURE_FUNC(HB_OEMTOANSI) { return to_1251(args[0].text()); }
RT_PURE_FUNC(HB_ANSITOOEM) { return from_1251(args[0].text()); }

// The program's language and code page are fixed: Russian texts, code page 866.
RT_FUNC(HB_LANGSELECT) {
    if (!args[0].is_text()) return set(set_no::Language);
    return set(set_no::Language, Value(upper(args[0].text())));
}
// HB_SETCODEPAGE([id]): the code page in force, changed to `id` when the
// runtime knows that page ("RU866", "RU1251", "EN", "UTF8"); it sets the
// order of texts. An unknown page leaves the setting as it is.
RT_FUNC(HB_SETCODEPAGE) {
    Value old = set(set_no::CodePage);
    if (args[0].is_text())
        if (const CodePage* cp = find_codepage(args[0].text())) set(set_no::CodePage, Value(cp->id));
    return old;
}
// HB_TRANSLATE(text, [from], [to]): the text written in another code page; a
// page left out or unknown is the one in force.
RT_FUNC(HB_TRANSLATE) {
    auto page = [&](std::size_t i) -> const CodePage& {
        const CodePage* cp = args[i].is_text() ? find_codepage(args[i].text()) : nullptr;
        return cp ? *cp : current_codepage();
    };
    if (!args[0].is_text()) return std::string();
    return translate(args[0].text(), page(1), page(2));
}
RT_FUNC(HB_OSNEWLINE) { return std::string("\r\n"); }
RT_FUNC(HB_OSPATHSEPARATOR) { return std::string("\\"); }
RT_FUNC(HB_OSDRIVESEPARATOR) { return std::string(":"); }
