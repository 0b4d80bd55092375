// Code page 866: the program's text encoding. Case rules with Cyrillic,
// comparison, conversion at the edges (UTF-8, UTF-16, Windows-1251) and
// compile-time literals: "Меню"_866 is the CP866 text of the UTF-8 source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

namespace cp866_detail {

// Unicode code points of bytes 0x80..0xFF.
inline constexpr std::array<char16_t, 128> kHigh = {
    // 0x80..0x9F: А..Я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F,
    // 0xA0..0xAF: а..п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D,
    0x043E, 0x043F,
    // 0xB0..0xDF: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C,
    0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0..0xEF: р..я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D,
    0x044E, 0x044F,
    // 0xF0..0xFF
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4,
    0x25A0, 0x00A0};

// The byte for a code point, or -1 when code page 866 has none.
constexpr int from_ucs(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c) return static_cast<int>(0x80 + i);
    return -1;
}

template <std::size_t N>
struct Utf8Lit {
    char s[N]{};
    consteval Utf8Lit(const char (&in)[N]) {
        for (std::size_t i = 0; i < N; ++i) s[i] = in[i];
    }
};

// Decodes one UTF-8 sequence at s[i]; advances i. Invalid input is a compile error.
constexpr char32_t decode(const char* s, std::size_t n, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    auto more = [&](std::size_t k) -> unsigned {
        if (i + k >= n) throw "truncated UTF-8 in a CP866 literal";
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) throw "bad UTF-8 in a CP866 literal";
        return c & 0x3F;
    };
    char32_t c;
    if (b < 0x80) {
        c = b;
        i += 1;
    } else if ((b & 0xE0) == 0xC0) {
        c = ((b & 0x1Fu) << 6) | more(1);
        i += 2;
    } else if ((b & 0xF0) == 0xE0) {
        c = ((b & 0x0Fu) << 12) | (more(1) << 6) | more(2);
        i += 3;
    } else throw "a character outside code page 866 in a literal";
    return c;
}

template <Utf8Lit L>
struct Store {
    static constexpr std::size_t length() {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 1 < sizeof(L.s);) {
            decode(L.s, sizeof(L.s) - 1, i);
            ++n;
        }
        return n;
    }
    struct Data {
        char s[length() + 1]{};
    };
    static constexpr Data make() {
        Data d{};
        std::size_t n = 0;
        for (std::size_t i = 0; i + 1 < sizeof(L.s);) {
            int b = from_ucs(decode(L.s, sizeof(L.s) - 1, i));
            if (b < 0) throw "a character outside code page 866 in a literal";
            d.s[n++] = static_cast<char>(b);
        }
        return d;
    }
    static constexpr Data data = make();
};

}  // namespace cp866_detail

// A CP866 literal: a view of static bytes that also reads as std::string
// and joins with texts by "+".
struct Lit : std::string_view {
    constexpr Lit(std::string_view s) : std::string_view(s) {}
    operator std::string() const { return std::string(data(), size()); }
    std::string str() const { return std::string(data(), size()); }
};
inline std::string operator+(const std::string& a, Lit b) { return a + b.str(); }
inline std::string operator+(std::string&& a, Lit b) { return std::move(a.append(b.data(), b.size())); }
inline std::string operator+(Lit a, const std::string& b) { return a.str() + b; }
inline std::string operator+(Lit a, const char* b) { return a.str() + b; }
inline std::string operator+(const char* a, Lit b) { return std::string(a) + b.str(); }
inline std::string operator+(Lit a, Lit b) { return a.str() + b.str(); }
inline std::string operator+(Lit a, char b) { return a.str() + b; }

inline namespace literals {
template <cp866_detail::Utf8Lit L>
constexpr Lit operator""_866() {
    return Lit(std::string_view{cp866_detail::Store<L>::data.s, cp866_detail::Store<L>::length()});
}
}  // namespace literals

// ---- case and classes (code page 866, Cyrillic included) -------------------
unsigned char upper_ch(unsigned char c);
unsigned char lower_ch(unsigned char c);
bool is_alpha(unsigned char c);
bool is_upper(unsigned char c);
bool is_lower(unsigned char c);
bool is_digit(unsigned char c);
std::string upper(std::string_view s);
std::string lower(std::string_view s);

// Text equality. Exact: the same once trailing blanks are dropped ("rem" ==
// "rem "). Not exact: the left text begins with the right one (an empty right
// text matches anything).
bool text_equal(std::string_view a, std::string_view b, bool exact);
// Case-insensitive equality (CP866 upper case), exact.
bool iequal(std::string_view a, std::string_view b);

// ---- trimming and padding --------------------------------------------------
std::string rtrim(std::string_view s);  // trailing blanks
std::string ltrim(std::string_view s);  // leading blanks, TAB, CR, LF
std::string alltrim(std::string_view s);
std::string padr(std::string_view s, long n, char fill = ' ');
std::string padl(std::string_view s, long n, char fill = ' ');
std::string padc(std::string_view s, long n, char fill = ' ');
std::string replicate(std::string_view s, long n);
// The text is empty or holds only blanks, TAB, CR and LF.
bool blank(std::string_view s);

// ---- conversion at the edges -----------------------------------------------
char32_t to_ucs(unsigned char c);          // text meaning (controls stay controls)
char32_t to_display_ucs(unsigned char c);  // screen glyph (controls as symbols)
int from_ucs(char32_t c);                  // -1 when none
std::string to_utf8(std::string_view cp866);
std::string from_utf8(std::string_view utf8, char unknown = '?');
std::u16string to_utf16(std::string_view cp866);
std::string from_utf16(std::u16string_view s, char unknown = '?');
std::string to_1251(std::string_view cp866);   // HB_OEMTOANSI
std::string from_1251(std::string_view ansi);  // HB_ANSITOOEM
void append_utf8(std::string& out, char32_t c);
// The characters of a UTF-8 text; `bad` stands for each byte that starts no
// valid sequence.
std::u32string utf8_chars(std::string_view utf8, char32_t bad);

// ---- code pages by name ----------------------------------------------------
// A code page the runtime knows: "RU866" (the program's text), "RU1251"
// (Windows-1251), "EN" (code page 437, the default setting) and "UTF8".
struct CodePage {
    std::string_view id;
    const std::array<char16_t, 128>* high;        // bytes 0x80..0xFF; null for UTF-8
    const std::array<unsigned char, 256>* order;  // the collation's byte weights
};
const CodePage* find_codepage(std::string_view id);  // any case; null when unknown
// The page the code page setting (114, HB_SETCODEPAGE) names: code page 437
// ("EN") while it names none the runtime knows.
const CodePage& current_codepage();
// The settings hand every change of setting 114 to the text here.
void select_codepage(std::string_view id);
// A text in one page written in another; `unknown` stands for a character the
// target lacks.
std::string translate(std::string_view s, const CodePage& from, const CodePage& to, char unknown = '?');

// ---- order of texts --------------------------------------------------------
// Every ordering of texts (the relational operators <, <=, >, >=, ASORT, soft
// seeks and the character keys of indexes) compares byte by byte by the
// weights of the collation in force. Under "RU866" that is code page 866's:
// bytes below 128 in byte order, then the capitals А..Я with Ё right after Е,
// then the small letters а..я with ё right after е, then every other byte in
// byte order. The other pages order by byte. The weights are a permutation of
// 0..255, so texts that order as equal are equal byte for byte.
const std::array<unsigned char, 256>& collation();
// < 0, 0 or > 0; a text that begins another goes first.
int collate(std::string_view a, std::string_view b);

}  // namespace rt
