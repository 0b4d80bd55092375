// The terminal key decoder (key_decoder.h): bytes split over any number of
// reads become key codes and mouse events; a sequence that stops short is
// decided once no byte has come for the decoder's wait.
#include "key_decoder.h"

#include <algorithm>
#include <vector>

#include "rt/keycodes.h"
#include "rt/text.h"

namespace rt::con::term {

namespace {

// The key a final letter of ESC [ or ESC O names: the arrows, Home and End
// and F1 to F4 with `mods`, the lower-case arrows of rxvt with
// `lower_arrow_mods`; 0 for any other letter.
int letter_key(unsigned char f, int mods, int lower_arrow_mods) {
    switch (f) {
        case 'A': return nav_key(Nav::Up, mods);
        case 'B': return nav_key(Nav::Down, mods);
        case 'C': return nav_key(Nav::Right, mods);
        case 'D': return nav_key(Nav::Left, mods);
        case 'H': return nav_key(Nav::Home, mods);
        case 'F': return nav_key(Nav::End, mods);
        case 'P':
        case 'Q':
        case 'R':
        case 'S': return fn_key(f - 'P' + 1, mods);
        case 'a': return nav_key(Nav::Up, lower_arrow_mods);
        case 'b': return nav_key(Nav::Down, lower_arrow_mods);
        case 'c': return nav_key(Nav::Right, lower_arrow_mods);
        case 'd': return nav_key(Nav::Left, lower_arrow_mods);
        default: return 0;
    }
}

}  // namespace

namespace {

// The parameters of a CSI sequence: fields split by ";", each of sub-fields
// split by ":" ("97:65;2:3;65" is key 97 with its shifted key 65, modifiers 2
// with event 3, text 65).
struct CsiArgs {
    static constexpr int kFields = 4, kSubs = 3;
    int count = 0;
    int v[kFields][kSubs] = {};
    bool given[kFields][kSubs] = {};
    int get(int f, int sub = 0, int dflt = 0) const { return f < count && given[f][sub] ? v[f][sub] : dflt; }
};

CsiArgs csi_args(std::string_view params) {
    CsiArgs a;
    int f = 0, sub = 0;
    bool any = false;
    for (char ch : params) {
        if (ch >= '0' && ch <= '9') {
            if (f < CsiArgs::kFields && sub < CsiArgs::kSubs) {
                a.v[f][sub] = std::min(a.v[f][sub] * 10 + (ch - '0'), 0x10FFFF);
                a.given[f][sub] = true;
            }
        } else if (ch == ';') {
            ++f;
            sub = 0;
        } else if (ch == ':') {
            ++sub;
        }
        any = true;
    }
    a.count = any ? std::min(f + 1, CsiArgs::kFields) : 0;
    return a;
}

// The code points of the text field of a kitty key report (the third field).
std::vector<char32_t> csi_text(std::string_view params) {
    std::vector<char32_t> out;
    std::size_t at = 0;
    for (int f = 0; f < 2; ++f) {
        at = params.find(';', at);
        if (at == std::string_view::npos) return out;
        ++at;
    }
    std::uint32_t cp = 0;
    bool digits = false;
    for (std::size_t i = at; i <= params.size(); ++i) {
        char ch = i < params.size() ? params[i] : ':';
        if (ch >= '0' && ch <= '9') {
            cp = std::min<std::uint32_t>(cp * 10 + static_cast<std::uint32_t>(ch - '0'), 0x10FFFF);
            digits = true;
        } else {
            if (digits && cp) out.push_back(static_cast<char32_t>(cp));
            cp = 0;
            digits = false;
            if (ch == ';') break;
        }
    }
    return out;
}

// Functional keys of the kitty protocol that have a runtime code: the keypad.
int kitty_functional(int code, int mods) {
    constexpr int kKeypad0 = 57399, kKeypadBegin = 57427;
    if (code < kKeypad0 || code > kKeypadBegin) return 0;
    if (code <= kKeypad0 + 9) return '0' + (code - kKeypad0);
    switch (code - kKeypad0 - 10) {
        case 0: return '.';
        case 1: return '/';
        case 2: return '*';
        case 3: return '-';
        case 4: return '+';
        case 5: return char_key('\r', mods);
        case 6: return '=';
        case 7: return ',';
        case 8: return nav_key(Nav::Left, mods);
        case 9: return nav_key(Nav::Right, mods);
        case 10: return nav_key(Nav::Up, mods);
        case 11: return nav_key(Nav::Down, mods);
        case 12: return nav_key(Nav::PgUp, mods);
        case 13: return nav_key(Nav::PgDn, mods);
        case 14: return nav_key(Nav::Home, mods);
        case 15: return nav_key(Nav::End, mods);
        case 16: return nav_key(Nav::Ins, mods);
        case 17: return nav_key(Nav::Del, mods);
        default: return 0;
    }
}

// One UTF-8 sequence: its length, 0 when it stops short, -1 when invalid.
int utf8_seq(const unsigned char* p, std::size_t n, char32_t& cp) {
    unsigned char b = p[0];
    int len;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else return -1;
    for (int i = 1; i < len; ++i) {
        if (static_cast<std::size_t>(i) >= n) return 0;
        if ((p[i] & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return len;
}

bool is_csi_param(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool is_csi_inter(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool is_csi_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// The numbers of a CSI parameter text ("1;5"); missing ones are 0.
int csi_numbers(std::string_view params, int* out, int max) {
    int count = 0, value = 0;
    bool any = false;
    for (char ch : params) {
        if (ch >= '0' && ch <= '9') {
            value = std::min(value * 10 + (ch - '0'), 100000);
            any = true;
        } else if (ch == ';') {
            if (count < max) out[count] = value;
            ++count;
            value = 0;
            any = true;
        }
    }
    if (any) {
        if (count < max) out[count] = value;
        ++count;
    }
    return std::min(count, max);
}

int mods_of(int param) {
    if (param < 2) return 0;
    int m = param - 1;
    if (m & 8) m |= ModAlt;  // Meta
    return m & (ModShift | ModAlt | ModCtrl);
}

}  // namespace

// A sequence the runtime has no code for (such as CSI 27 ; 5 ; ~, whose key
// is missing) makes no event: a key code 0 would read as no key at all.
void KeyDecoder::key(int code) {
    if (code != 0) out_.push_back(InputEvent{code, false, 0, 0});
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms) {
    if (bytes.empty()) return;
    last_byte_ms_ = now_ms;
    buf_.append(bytes);
    // Decode what is complete now; an unfinished tail waits for more bytes.
    std::size_t at = 0;
    while (at < buf_.size()) {
        std::size_t used = parse(reinterpret_cast<const unsigned char*>(buf_.data()) + at, buf_.size() - at, false);
        if (used == 0) break;
        at += used;
    }
    buf_.erase(0, at);
}

bool KeyDecoder::next(InputEvent& ev, std::int64_t now_ms) {
    if (out_.empty() && !buf_.empty() && now_ms - last_byte_ms_ >= kEscWaitMs) {
        std::size_t at = 0;
        while (at < buf_.size()) {
            at += parse(reinterpret_cast<const unsigned char*>(buf_.data()) + at, buf_.size() - at, true);
        }
        buf_.clear();
    }
    if (out_.empty()) return false;
    ev = out_.front();
    out_.pop_front();
    return true;
}

int KeyDecoder::wait_hint(std::int64_t now_ms) const {
    if (!out_.empty()) return 0;
    if (buf_.empty()) return -1;
    std::int64_t left = last_byte_ms_ + kEscWaitMs - now_ms;
    return left <= 0 ? 0 : static_cast<int>(left);
}

void KeyDecoder::reset() {
    drop_pending();
    press_btn_ = -1;
    mods_ = 0;
}

void KeyDecoder::drop_pending() {
    buf_.clear();
    out_.clear();
}

// Decodes one unit at p; returns the bytes used, 0 when the unit is not
// complete yet (never when `expired`: then an unfinished unit is decided).
std::size_t KeyDecoder::parse(const unsigned char* p, std::size_t n, bool expired) {
    unsigned char b = p[0];
    if (b == 0x1B) return parse_esc(p, n, expired);
    if (b < 0x20) {
        switch (b) {
            case '\r':
            case '\n': key(key::Enter); break;
            case 0x08: key(key::Backspace); break;
            case '\t': key(key::Tab); break;
            default:
                if (b >= 1 && b <= 26) key(512 + b);  // Ctrl+letter
        }
        return 1;
    }
    if (b == 0x7F) {
        key(key::Backspace);
        return 1;
    }
    if (b < 0x80) {
        key(b);
        return 1;
    }
    char32_t cp = 0;
    int len = utf8_seq(p, n, cp);
    if (len == 0) return expired ? n : 0;  // a cut-off character is dropped
    if (len < 0) return 1;
    int byte = rt::from_ucs(cp);
    if (byte >= 0x20) key(byte);
    return static_cast<std::size_t>(len);
}

std::size_t KeyDecoder::parse_esc(const unsigned char* p, std::size_t n, bool expired) {
    if (n == 1) {
        if (!expired) return 0;
        key(key::Esc);
        return 1;
    }
    unsigned char c = p[1];
    if (c == '[') return parse_csi(p, n, expired);
    if (c == 'O') return parse_ss3(p, n, expired);
    if (c >= 0x80) {  // Alt with a (Cyrillic) letter
        char32_t cp = 0;
        int len = utf8_seq(p + 1, n - 1, cp);
        if (len == 0 && !expired) return 0;
        if (len > 0) {
            int byte = rt::from_ucs(cp);
            int k = byte >= 0 ? key::alt(static_cast<char>(byte)) : 0;
            if (k) {
                key(k);
                return 1 + static_cast<std::size_t>(len);
            }
        }
    } else if (c == 0x7F || c == 0x08) {
        key(AltBackspace);
        return 2;
    } else if (c >= 0x20 && c < 0x7F) {
        if (int k = key::alt(static_cast<char>(c))) {
            key(k);
            return 2;
        }
    }
    // ESC before anything else is a key of its own; what follows is read anew.
    key(key::Esc);
    return 1;
}

std::size_t KeyDecoder::parse_csi(const unsigned char* p, std::size_t n, bool expired) {
    if (n == 2) {
        if (!expired) return 0;
        key(key::Esc);  // then '[' as a character
        return 1;
    }
    if (p[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
        if (n < 4) return expired ? n : 0;
        if (p[3] >= 'A' && p[3] <= 'E') key(fn_key(p[3] - 'A' + 1, 0));
        return 4;
    }
    if (p[2] == 'M') {  // an X10 mouse report: ESC [ M b x y
        if (n < 6) return expired ? n : 0;
        int b = p[3] - 32, x = p[4] - 32, y = p[5] - 32;
        bool release = (b & 3) == 3 && (b & 96) == 0;
        mouse(release ? held_btn_ : b, x, y, !release);
        return 6;
    }
    std::size_t j = 2;
    while (j < n && is_csi_param(p[j])) ++j;
    while (j < n && is_csi_inter(p[j])) ++j;
    if (j == n) {
        if (expired || n > 64) return n;  // an unfinished sequence is dropped
        return 0;
    }
    if (!is_csi_final(p[j])) return j;  // broken: dropped up to the stray byte
    csi_key(std::string_view(reinterpret_cast<const char*>(p) + 2, j - 2), p[j]);
    return j + 1;
}

void KeyDecoder::csi_key(std::string_view params, unsigned char f) {
    if (!params.empty() && params[0] == '<') {  // SGR mouse: ESC [ < b ; x ; y M/m
        int v[3] = {0, 0, 0};
        if ((f == 'M' || f == 'm') && csi_numbers(params.substr(1), v, 3) == 3) mouse(v[0], v[1], v[2], f == 'M');
        return;
    }
    // The answer to the question whether the terminal speaks the kitty protocol.
    if (f == 'u' && !params.empty() && params[0] == '?') {
        kitty_ = true;
        return;
    }
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return;  // replies, private forms
    const CsiArgs a = csi_args(params);
    const int count = a.count;
    int v[4] = {a.get(0), a.get(1), a.get(2), a.get(3)};
    int mods = count >= 2 ? mods_of(v[1]) : 0;
    // The kitty protocol's modifiers (Shift, Alt, Ctrl; its 8 is Super) and event type.
    const int kmods = (a.get(1, 0, 1) - 1) & (ModShift | ModAlt | ModCtrl);
    const bool release = a.get(1, 1, 1) == 3;
    if (f == 'u') {  // CSI key[:shifted[:base]] ; modifiers[:event] ; text u
        const int code = v[0];
        if (kitty_) kitty_event(code, kmods, release);
        if (release) return;
        if (int k = kitty_functional(code, kmods)) {
            key(k);
            return;
        }
        if (code >= 57344 && code <= 63743) return;  // modifiers alone, locks: no key
        if (!(kmods & (ModCtrl | ModAlt))) {
            std::vector<char32_t> text = csi_text(params);
            if (!text.empty()) {
                for (char32_t cp : text)
                    if (int k = char_key(cp, 0)) key(k);
                return;
            }
        }
        auto cp = static_cast<char32_t>(code);
        if ((kmods & ModShift) && a.given[0][1]) cp = static_cast<char32_t>(a.get(0, 1));
        else if ((kmods & ModShift) && ((cp >= 'a' && cp <= 'z') || (cp >= 0x430 && cp <= 0x44F))) cp -= 0x20;
        else if ((kmods & ModShift) && cp == 0x451) cp = 0x401;
        const char32_t base = a.given[0][2] ? static_cast<char32_t>(a.get(0, 2)) : 0;
        if (int k = char_key(cp, kmods, base)) key(k);
        return;
    }
    if (f == '~' && v[0] == 27 && count >= 3) {  // xterm's modifyOtherKeys: CSI 27 ; modifiers ; key ~
        if (!release) key(char_key(static_cast<char32_t>(v[2]), mods));
        return;
    }
    if (kitty_) kitty_event(0, kmods, release);
    if (release) return;
    switch (f) {
        case '~':
        case '^':    // rxvt: Ctrl
        case '$':    // rxvt: Shift
        case '@': {  // rxvt: Ctrl+Shift
            if (f == '^') mods |= ModCtrl;
            if (f == '$') mods |= ModShift;
            if (f == '@') mods |= ModCtrl | ModShift;
            switch (v[0]) {
                case 1:
                case 7: key(nav_key(Nav::Home, mods)); break;
                case 2: key(nav_key(Nav::Ins, mods)); break;
                case 3: key(nav_key(Nav::Del, mods)); break;
                case 4:
                case 8: key(nav_key(Nav::End, mods)); break;
                case 5: key(nav_key(Nav::PgUp, mods)); break;
                case 6: key(nav_key(Nav::PgDn, mods)); break;
                case 11:
                case 12:
                case 13:
                case 14:
                case 15: key(fn_key(v[0] - 10, mods)); break;
                case 17:
                case 18:
                case 19:
                case 20:
                case 21: key(fn_key(v[0] - 11, mods)); break;
                case 23:
                case 24: key(fn_key(v[0] - 12, mods)); break;
                default: break;
            }
            return;
        }
        default: break;
    }
    // Letter forms: ESC [ A, ESC [ 1 ; 5 A, and the old ESC [ 5 A.
    if (count == 1 && v[0] > 1) mods = mods_of(v[0]);
    if (f == 'Z') key(nav_key(Nav::Tab, mods | ModShift));
    else if (const int k = letter_key(f, mods, ModShift)) key(k);  // rxvt Shift+arrows
    // anything else is not a key
}

std::size_t KeyDecoder::parse_ss3(const unsigned char* p, std::size_t n, bool expired) {
    if (n == 2) {
        if (!expired) return 0;
        key(key::alt('O'));
        return 2;
    }
    std::size_t j = 2;
    while (j < n && p[j] >= '0' && p[j] <= '9') ++j;
    if (j == n) return expired || n > 16 ? n : 0;
    int mods = 0;
    if (j > 2) {
        int v = 0;
        csi_numbers(std::string_view(reinterpret_cast<const char*>(p) + 2, j - 2), &v, 1);
        mods = mods_of(v);
    }
    unsigned char f = p[j];
    if (const int k = letter_key(f, mods, ModCtrl)) {  // rxvt Ctrl+arrows
        key(k);
        return j + 1;
    }
    switch (f) {
        case 'M': key(key::Enter); break;  // keypad in application mode
        case 'X': key('='); break;
        default:
            if (f >= 'j' && f <= 'y') {
                key("*+,-./0123456789"[f - 'j']);
            } else if (j == 2) {  // not a key sequence: Alt+O, then the byte anew
                key(key::alt('O'));
                return 2;
            }
            break;
    }
    return j + 1;
}

void KeyDecoder::kitty_event(int code, int mods, bool release) {
    // A modifier key's own report may give the state from before or after
    // it; the key itself decides.
    constexpr int kLeftShift = 57441, kLeftCtrl = 57442, kLeftAlt = 57443, kRightShift = 57447, kRightCtrl = 57448,
                  kRightAlt = 57449;
    int bit = 0;
    if (code == kLeftShift || code == kRightShift) bit = ModShift;
    else if (code == kLeftCtrl || code == kRightCtrl) bit = ModCtrl;
    else if (code == kLeftAlt || code == kRightAlt) bit = ModAlt;
    mods_ = mods;
    if (bit) mods_ = release ? (mods_ & ~bit) : (mods_ | bit);
}

void KeyDecoder::mouse(int b, int x, int y, bool press) {
    InputEvent ev{0, true, std::max(0, y - 1), std::max(0, x - 1)};
    if (b & 64) {  // wheel; buttons 6 and 7 (sideways) are not used
        if (!press) return;
        if ((b & 3) == 0) ev.key = key::WheelFwd;
        else if ((b & 3) == 1) ev.key = key::WheelBack;
        else return;
    } else if (b & 32) {
        ev.key = key::MouseMove;
    } else {
        int btn = b & 3;
        if (btn == 3) return;
        if (press) {
            bool dbl = btn == press_btn_ && !press_was_double_ && ev.row == press_row_ && ev.col == press_col_ &&
                       last_byte_ms_ - press_ms_ <= kDoubleClickMs;
            press_btn_ = btn;
            press_row_ = ev.row;
            press_col_ = ev.col;
            press_ms_ = last_byte_ms_;
            press_was_double_ = dbl;
            held_btn_ = btn;
            ev.key = btn == 0   ? (dbl ? key::LDblClk : key::LDown)
                     : btn == 2 ? (dbl ? key::RDblClk : key::RDown)
                                : (dbl ? key::MDblClk : key::MDown);
        } else {
            ev.key = btn == 0 ? key::LUp : btn == 2 ? key::RUp : key::MUp;
        }
    }
    out_.push_back(ev);
}

}  // namespace rt::con::term
