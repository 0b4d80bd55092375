// The code pages the runtime knows by name (HB_SETCODEPAGE, HB_TRANSLATE),
// translation between them through Unicode, and the order of texts.
#include <array>

#include "rt/text.h"

namespace rt {

namespace {

using cp866_detail::kHigh;

// Unicode code points of bytes 0x80..0xFF; 0 where the page has no character.
constexpr std::array<char16_t, 128> k1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Code page 437, the page of the runtime's default code page "EN".
constexpr std::array<char16_t, 128> k437 = [] {
    std::array<char16_t, 128> t{};
    constexpr char16_t head[48] = {0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB,
                                   0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4,
                                   0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5,
                                   0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
                                   0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB};
    constexpr char16_t tail[32] = {0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
                                   0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
                                   0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
                                   0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    for (std::size_t i = 0; i < 48; ++i) t[i] = head[i];
    for (std::size_t i = 48; i < 96; ++i) t[i] = kHigh[i];  // shades and box drawing as in 866
    for (std::size_t i = 0; i < 32; ++i) t[96 + i] = tail[i];
    return t;
}();

using Weights = std::array<unsigned char, 256>;

constexpr Weights kByteOrder = [] {
    Weights w{};
    for (int i = 0; i < 256; ++i) w[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    return w;
}();

// Code page 866's collation: bytes below 128, then А..Я with Ё after Е, then
// а..я with ё after е, then every other byte, each group in byte order.
constexpr Weights k866Order = [] {
    Weights w{};
    int next = 0;
    auto place = [&](int byte) { w[static_cast<std::size_t>(byte)] = static_cast<unsigned char>(next++); };
    for (int c = 0; c < 0x80; ++c) place(c);
    for (int c = 0x80; c <= 0x9F; ++c) {  // А..Я
        place(c);
        if (c == 0x85) place(0xF0);  // Ё after Е
    }
    for (int c = 0xA0; c <= 0xAF; ++c) {  // а..п
        place(c);
        if (c == 0xA5) place(0xF1);  // ё after е
    }
    for (int c = 0xE0; c <= 0xEF; ++c) place(c);  // р..я
    for (int c = 0xB0; c <= 0xDF; ++c) place(c);
    for (int c = 0xF2; c <= 0xFF; ++c) place(c);
    return w;
}();

constexpr CodePage kPages[] = {
    {"RU866", &kHigh, &k866Order},
    {"RU1251", &k1251, &kByteOrder},
    {"EN", &k437, &kByteOrder},
    {"UTF8", nullptr, &kByteOrder},
};

// The byte of `c` in a single-byte page, or -1.
int byte_of(const CodePage& cp, char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    if (cp.high == &kHigh) return from_ucs(c);
    for (std::size_t i = 0; i < cp.high->size(); ++i)
        if ((*cp.high)[i] == c && c != 0) return static_cast<int>(0x80 + i);
    return -1;
}

}  // namespace

const CodePage* find_codepage(std::string_view id) {
    std::string u = upper(alltrim(id));
    for (const auto& cp : kPages)
        if (cp.id == u) return &cp;
    return nullptr;
}

namespace {
// The page in force, found once per change of the setting: a comparison of
// texts reads it every time.
const CodePage* g_page = &kPages[2];
}  // namespace

const CodePage& current_codepage() { return *g_page; }

void select_codepage(std::string_view id) {
    const CodePage* cp = find_codepage(id);
    g_page = cp ? cp : &kPages[2];
}

std::string translate(std::string_view s, const CodePage& from, const CodePage& to, char unknown) {
    if (&from == &to) return std::string(s);
    std::string out;
    out.reserve(s.size());
    auto put = [&](char32_t c) {
        if (!to.high) {
            append_utf8(out, c);
            return;
        }
        int b = byte_of(to, c);
        out += b < 0 ? unknown : static_cast<char>(b);
    };
    if (!from.high) {
        // Through code page 866's neighbour: UTF-8 decoded character by character.
        std::u32string chars = utf8_chars(s, 0xFFFD);
        for (char32_t c : chars) put(c);
        return out;
    }
    for (unsigned char c : s) {
        char32_t u = c < 0x80 ? c : (*from.high)[c - 0x80];
        if (u == 0) out += unknown;
        else put(u);
    }
    return out;
}

const std::array<unsigned char, 256>& collation() { return *current_codepage().order; }

int collate(std::string_view a, std::string_view b) {
    const auto& w = collation();
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return w[x] < w[y] ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace rt
