// Text functions callable by name (code page 866).
#include <cstdlib>

#include "rt/funcs.h"
#include "rt/sets.h"
#include "rt/text.h"

using namespace rt;

namespace {
// 1-based start as the text functions read it: 0 counts as 1, negative from the end.
std::size_t start_pos(long long start, std::size_t len) {
    // For a text of length 5: start 3 gives index 2, 0 gives 0, -2 gives 3 (the last two
    // characters), and -9 is clamped to 0.
    if (start > 0) return static_cast<std::size_t>(start - 1);
    if (start == 0) return 0;
    long long p = static_cast<long long>(len) + start;
    return p < 0 ? 0 : static_cast<std::size_t>(p);
}
}  // namespace

RT_FUNC(UPPER) { return upper(args[0].text()); }
RT_FUNC(LOWER) { return lower(args[0].text()); }
// These tests look only at the first byte, and an empty text gives false.
RT_FUNC(ISALPHA) { return !args[0].text().empty() && is_alpha(static_cast<unsigned char>(args[0].text()[0])); }
RT_FUNC(ISUPPER) { return !args[0].text().empty() && is_upper(static_cast<unsigned char>(args[0].text()[0])); }
RT_FUNC(ISLOWER) { return !args[0].text().empty() && is_lower(static_cast<unsigned char>(args[0].text()[0])); }
RT_FUNC(ISDIGIT) { return !args[0].text().empty() && is_digit(static_cast<unsigned char>(args[0].text()[0])); }
RT_FUNC(ALLTRIM) { return alltrim(args[0].text()); }
RT_FUNC(TRIM) { return rtrim(args[0].text()); }
RT_FUNC(RTRIM) { return rtrim(args[0].text()); }
RT_FUNC(LTRIM) { return ltrim(args[0].text()); }
RT_FUNC(PADR) {
    // A first argument that is not text is converted with cstr before padding, and the fill is the
    // first byte of the third argument, a space by default.
    std::string s = args[0].is_text() ? args[0].text() : cstr(args[0]);
    return padr(s, int_arg(args, 1), str_arg(args, 2, " ")[0]);
}
RT_FUNC(PADL) {
    std::string s = args[0].is_text() ? args[0].text() : cstr(args[0]);
    return padl(s, int_arg(args, 1), str_arg(args, 2, " ")[0]);
}
RT_FUNC(PADC) {
    std::string s = args[0].is_text() ? args[0].text() : cstr(args[0]);
    return padc(s, int_arg(args, 1), str_arg(args, 2, " ")[0]);
}
RT_FUNC(REPLICATE) { return replicate(args[0].text(), int_arg(args, 1)); }
// A negative count gives an empty text.
RT_FUNC(SPACE) { return std::string(static_cast<std::size_t>(std::max(0, int_arg(args, 0))), ' '); }
// Only the low 8 bits are kept: 321 & 0xFF is 65, which gives "A".
RT_FUNC(CHR) { return std::string(1, static_cast<char>(int_arg(args, 0) & 0xFF)); }
RT_FUNC(ASC) { return args[0].text().empty() ? 0 : static_cast<unsigned char>(args[0].text()[0]); }
RT_FUNC(AT) {
    const std::string& needle = args[0].text();
    const std::string& hay = args[1].text();
    if (needle.empty()) return 0;
    auto p = hay.find(needle);
    // The position is 1-based; 0 means not found, and an empty needle also gives 0.
    return p == std::string::npos ? 0 : static_cast<int>(p + 1);
}
RT_FUNC(RAT) {
    const std::string& needle = args[0].text();
    const std::string& hay = args[1].text();
    if (needle.empty()) return 0;
    auto p = hay.rfind(needle);
    return p == std::string::npos ? 0 : static_cast<int>(p + 1);
}
RT_FUNC(SUBSTR) {
    const std::string& s = args[0].text();
    // SUBSTR("HELLO", -3, 2): start_pos gives 5-3=2, n is 2, and the result is "LL"; a missing
    // start counts as 1.
    std::size_t from = start_pos(args[1].is_number() ? args[1].integer() : 1, s.size());
    if (from >= s.size()) return std::string();
    long long n = args[2].is_number() ? args[2].integer() : static_cast<long long>(s.size());
    if (n <= 0) return std::string();
    // A count past the end is clipped by substr.
    return s.substr(from, static_cast<std::size_t>(n));
}
RT_FUNC(LEFT) {
    long long n = args[1].integer();
    return n <= 0 ? std::string() : args[0].text().substr(0, static_cast<std::size_t>(n));
}
RT_FUNC(RIGHT) {
    const std::string& s = args[0].text();
    long long n = args[1].integer();
    if (n <= 0) return std::string();
    // A count of at least the length returns the whole text.
    return static_cast<std::size_t>(n) >= s.size() ? s : s.substr(s.size() - static_cast<std::size_t>(n));
}
RT_FUNC(STUFF) {
    std::string s = args[0].text();
    std::size_t from = start_pos(args[1].integer(), s.size());
    // A start past the end appends: STUFF("abc", 2, 1, "XY") gives from 1 and deletes min(1, 2)
    // characters, which yields "aXYc".
    if (from > s.size()) from = s.size();
    std::size_t del = static_cast<std::size_t>(std::max<long long>(0, args[2].integer()));
    return s.replace(from, std::min(del, s.size() - from), args[3].text());
}
RT_FUNC(STRTRAN) {
    std::string s = args[0].text();
    const std::string& from = args[1].text();
    std::string to = str_arg(args, 2);
    if (from.empty()) return s;
    std::string out;
    std::size_t p = 0;
    // The search resumes after each match, so the inserted text is never searched again: replacing
    // "a" with "aa" in "aaa" gives "aaaaaa".
    for (;;) {
        auto q = s.find(from, p);
        if (q == std::string::npos) break;
        out.append(s, p, q - p);
        out += to;
        p = q + from.size();
    }
    out.append(s, p, std::string::npos);
    return out;
}
RT_FUNC(HB_OEMTOANSI) { return to_1251(args[0].text()); }
RT_FUNC(HB_ANSITOOEM) { return from_1251(args[0].text()); }

// The program's language and code page are fixed: Russian texts, code page 866.
RT_FUNC(HB_LANGSELECT) {
    // The text is stored uppercased; any argument that is not text passes an empty Value to set.
    return set(set_no::Language, args[0].is_text() ? Value(upper(args[0].text())) : Value());
}
RT_FUNC(HB_SETCODEPAGE) {
    return set(set_no::CodePage, args[0].is_text() ? Value(upper(args[0].text())) : Value());
}
// The text comes back unchanged, whatever pages are named.
RT_FUNC(HB_TRANSLATE) { return args[0].text(); }
// These separators are fixed and do not depend on the host platform.
RT_FUNC(HB_OSNEWLINE) { return std::string("\r\n"); }
RT_FUNC(HB_OSPATHSEPARATOR) { return std::string("\\"); }
RT_FUNC(HB_OSDRIVESEPARATOR) { return std::string(":"); }
