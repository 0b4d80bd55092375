/*
 * Handles single-byte text in code page 866: letter and case tables are built at compile time,
 * texts are compared, trimmed and padded, and bytes are converted to and from Unicode, UTF-8 and
 * UTF-16. The table kHigh gives the code point of each byte from 0x80 to 0xFF. to_ucs reads it,
 * and from_ucs builds a reverse table from it on its first call. The UTF-8 and UTF-16 routines all
 * pass through these two functions, and to_1251 and from_1251 hand their work to translate with
 * pages looked up by name.
 */
#include "rt/text.h"

namespace rt {

namespace {

using cp866_detail::kHigh;

// CP437-style glyphs for the control bytes, as a text console shows them.
constexpr char32_t kLowGlyph[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// up and lo map each byte to its other case, and alpha marks the letters; a byte that is never
// paired maps to itself in both tables and is not a letter.
struct Tables {
    unsigned char up[256];
    unsigned char lo[256];
    bool alpha[256];
    constexpr Tables() : up(), lo(), alpha() {
        for (int i = 0; i < 256; ++i) {
            up[i] = lo[i] = static_cast<unsigned char>(i);
            alpha[i] = false;
        }
        // pair writes both directions at once: pair('A','a') sets up['a'] to 'A', lo['A'] to 'a',
        // and marks both as letters.
        auto pair = [&](int u, int l) {
            up[l] = static_cast<unsigned char>(u);
            lo[u] = static_cast<unsigned char>(l);
            alpha[u] = alpha[l] = true;
        };
        for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
        // Code page 866 splits the small letters into two blocks, 0xA0..0xAF and 0xE0..0xEF, so
        // 0x81 pairs with 0xA1 and 0x91 pairs with 0xE1.
        for (int i = 0; i < 16; ++i) pair(0x80 + i, 0xA0 + i);  // А..П / а..п
        for (int i = 0; i < 16; ++i) pair(0x90 + i, 0xE0 + i);  // Р..Я / р..я
        pair(0xF0, 0xF1);                                       // Ё ё
        pair(0xF2, 0xF3);                                       // Є є
        pair(0xF4, 0xF5);                                       // Ї ї
        pair(0xF6, 0xF7);                                       // Ў ў
    }
};
constexpr Tables kT;

}  // namespace

unsigned char upper_ch(unsigned char c) { return kT.up[c]; }
unsigned char lower_ch(unsigned char c) { return kT.lo[c]; }
bool is_alpha(unsigned char c) { return kT.alpha[c]; }
// A letter is upper case when up maps it to itself, so 'A' passes; '1' fails because alpha is
// false for it.
bool is_upper(unsigned char c) { return kT.alpha[c] && kT.up[c] == c; }
bool is_lower(unsigned char c) { return kT.alpha[c] && kT.lo[c] == c; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(upper_ch(static_cast<unsigned char>(c)));
    return r;
}
std::string lower(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(lower_ch(static_cast<unsigned char>(c)));
    return r;
}

static std::string_view rtrim_view(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// An exact match ignores trailing spaces on both sides. Otherwise a only has to begin with b, so
// ("ABC","AB") is true, ("AB","ABC") is false, and an empty b matches any a.
bool text_equal(std::string_view a, std::string_view b, bool exact) {
    if (exact) return rtrim_view(a) == rtrim_view(b);
    if (b.empty()) return true;
    return a.size() >= b.size() && a.substr(0, b.size()) == b;
}
// Both sides are uppercased with the 866 tables, so Cyrillic letters also match regardless of
// case.
bool iequal(std::string_view a, std::string_view b) { return text_equal(upper(a), upper(b), true); }

std::string rtrim(std::string_view s) { return std::string(rtrim_view(s)); }
std::string ltrim(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    return std::string(s.substr(i));
}
std::string alltrim(std::string_view s) { return ltrim(rtrim_view(s)); }

std::string padr(std::string_view s, long n, char fill) {
    if (n <= 0) return {};
    auto un = static_cast<std::size_t>(n);
    // Text longer than n is cut to its first n characters; padl and padc below cut it the same
    // way.
    if (s.size() >= un) return std::string(s.substr(0, un));
    return std::string(s) + std::string(un - s.size(), fill);
}
std::string padl(std::string_view s, long n, char fill) {
    if (n <= 0) return {};
    auto un = static_cast<std::size_t>(n);
    if (s.size() >= un) return std::string(s.substr(0, un));
    return std::string(un - s.size(), fill) + std::string(s);
}
std::string padc(std::string_view s, long n, char fill) {
    if (n <= 0) return {};
    auto un = static_cast<std::size_t>(n);
    if (s.size() >= un) return std::string(s.substr(0, un));
    // When the fill is odd, the extra character goes on the right: "ab" centred to 5 gives one
    // fill on the left and two on the right.
    std::size_t left = (un - s.size()) / 2;
    return std::string(left, fill) + std::string(s) + std::string(un - s.size() - left, fill);
}
std::string replicate(std::string_view s, long n) {
    std::string r;
    if (n <= 0) return r;
    // The full size is reserved before the loop; a zero or negative n has already returned an
    // empty result.
    r.reserve(s.size() * static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) r += s;
    return r;
}
bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

char32_t to_ucs(unsigned char c) { return c < 0x80 ? c : kHigh[c - 0x80]; }
// The control bytes 0x00..0x1F and 0x7F get visible glyphs for screen output, and every other byte
// goes through to_ucs.
char32_t to_display_ucs(unsigned char c) {
    if (c < 0x20) return kLowGlyph[c];
    if (c == 0x7F) return 0x2302;
    return to_ucs(c);
}
int from_ucs(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    // The reverse table is built once, on the first call, from kHigh. Each entry starts as -1, so
    // a code point with no 866 byte gives -1, and so does any code point of 0x2600 or more.
    static const auto* rev = [] {
        static int t[0x2600] = {};
        for (auto& x : t) x = -1;
        for (std::size_t i = 0; i < kHigh.size(); ++i) t[kHigh[i]] = static_cast<int>(0x80 + i);
        return t;
    }();
    return c < 0x2600 ? rev[c] : -1;
}

// The number of UTF-8 bytes follows the size of the code point: 0xE9 gives 0xC3 0xA9, because
// 0xE9>>6 is 3 and 0xE9&0x3F is 0x29.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string to_utf8(std::string_view s) {
    std::string r;
    r.reserve(s.size() * 2);
    for (unsigned char c : s) append_utf8(r, to_ucs(c));
    return r;
}

// The lead byte sets the length and the top bits. Each following byte must have the form 10xxxxxx.
// A bad lead byte or sequence adds one `bad` and decoding resumes at the next byte, so nothing
// valid after it is lost.
std::u32string utf8_chars(std::string_view s, char32_t bad) {
    std::u32string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        char32_t c;
        std::size_t len;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
        } else {
            r += bad;
            ++i;
            continue;
        }
        // A sequence cut short by the end of the text counts as bad.
        bool ok = i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else c = (c << 6) | (cc & 0x3F);
        }
        if (!ok) {
            r += bad;
            ++i;
            continue;
        }
        r += c;
        i += len;
    }
    return r;
}

std::string from_utf8(std::string_view s, char unknown) {
    std::string r;
    r.reserve(s.size());
    // 0xFFFFFFFF marks bad input because no decoded value can reach it: four bytes give 21 bits at
    // most.
    for (char32_t c : utf8_chars(s, 0xFFFFFFFF)) {
        int byte = c == 0xFFFFFFFF ? -1 : from_ucs(c);
        r += byte < 0 ? unknown : static_cast<char>(byte);
    }
    return r;
}

std::u16string to_utf16(std::string_view s) {
    std::u16string r;
    r.reserve(s.size());
    // Each byte becomes one UTF-16 unit, so the result is as long as s.
    for (unsigned char c : s) r += static_cast<char16_t>(to_ucs(c));
    return r;
}

std::string from_utf16(std::u16string_view s, char unknown) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A high surrogate and the unit after it become a single `unknown`. A lone surrogate goes
        // to from_ucs, which finds no byte for it because it is at or above 0x2600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {  // a surrogate pair: not in CP866
            ++i;
            r += unknown;
            continue;
        }
        int byte = from_ucs(c);
        r += byte < 0 ? unknown : static_cast<char>(byte);
    }
    return r;
}

// Both names appear in the code page table, so neither lookup returns null here.
std::string to_1251(std::string_view s) { return translate(s, *find_codepage("RU866"), *find_codepage("RU1251")); }
std::string from_1251(std::string_view s) { return translate(s, *find_codepage("RU1251"), *find_codepage("RU866")); }

}  // namespace rt
