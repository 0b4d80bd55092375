#include "term_codec.h"

#include <algorithm>
#include <vector>

#include "rt/keycodes.h"
#include "rt/text.h"

namespace rt::con::term {

// ---- key maps ---------------------------------------------------------------

int nav_key(Nav k, int mods) {
    struct Codes {
        int plain, ctrl, alt;
    };
    static constexpr Codes kCodes[] = {
        {key::Up, CtrlUp, AltUp},
        {key::Down, CtrlDown, AltDown},
        {key::Left, key::CtrlLeft, AltLeft},
        {key::Right, key::CtrlRight, AltRight},
        {key::Home, key::CtrlHome, AltHome},
        {key::End, key::CtrlEnd, AltEnd},
        {key::PgUp, key::CtrlPgUp, AltPgUp},
        {key::PgDn, key::CtrlPgDn, AltPgDn},
        {key::Ins, CtrlIns, AltIns},
        {key::Del, CtrlDel, AltDel},
        {key::Tab, CtrlTab, AltTab},
    };
    const Codes& c = kCodes[static_cast<int>(k)];
    if (mods & ModCtrl) return c.ctrl;
    if (mods & ModAlt) return c.alt;
    if (k == Nav::Tab && (mods & ModShift)) return key::ShiftTab;
    return c.plain;
}

int fn_key(int n, int mods) {
    if (n < 1 || n > 12) return 0;
    if (mods & ModCtrl) return n <= 10 ? -19 - n : n == 11 ? -44 : -45;
    if (mods & ModAlt) return n <= 10 ? -29 - n : n == 11 ? -46 : -47;
    if (mods & ModShift) return n <= 10 ? -9 - n : n == 11 ? -42 : -43;
    return key::fkey(n);
}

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

int char_key(char32_t cp, int mods, char32_t base) {
    const bool ctrl = mods & ModCtrl, alt = mods & ModAlt;
    switch (cp) {
        case '\r': return ctrl ? CtrlEnter : alt ? AltEnter : key::Enter;
        case '\t': return nav_key(Nav::Tab, mods);
        case 0x08:
        case 0x7F: return ctrl ? CtrlBackspace : alt ? AltBackspace : key::Backspace;
        case 0x1B: return key::Esc;
        default: break;
    }
    const int typed = cp < 0x20 ? -1 : rt::from_ucs(cp);
    if (ctrl != alt) {
        // The physical key: its character on the base layout where the
        // terminal tells it, else the character itself; a Cyrillic letter is
        // the Latin letter on its key.
        char32_t phys = base ? base : cp;
        int b = phys < 0x20 ? -1 : rt::from_ucs(phys);
        char latin = 0;
        if (b >= 'a' && b <= 'z') latin = static_cast<char>(b - 'a' + 'A');
        else if ((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) latin = static_cast<char>(b);
        else if (b >= 0x80) latin = key::latin_key(static_cast<unsigned char>(b));
        if (ctrl && latin >= 'A' && latin <= 'Z') return key::ctrl(latin);
        if (alt && latin) return key::alt(latin);
    }
    if (cp >= 1 && cp <= 26) return 512 + static_cast<int>(cp);  // a control character: Ctrl+letter
    return typed >= 0x20 ? typed : 0;
}

int kbdstat_bits(int mods) {
    return ((mods & ModShift) ? 1 : 0) | ((mods & ModCtrl) ? 4 : 0) | ((mods & ModAlt) ? 8 : 0);
}

// ---- input ------------------------------------------------------------------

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

// ---- output -----------------------------------------------------------------

std::string_view cursor_shape_seq(int shape) {
    // A terminal has three shapes where the console had sizes: the small
    // cursor an underline, the half ones a bar, the full one a block; all blink.
    switch (shape) {
        case CursorNormal: return "\x1b[3 q";
        case CursorSpecial1: return "\x1b[1 q";
        default: return "\x1b[5 q";  // insert and the upper half
    }
}

std::string osc52_seq(std::string_view cp866) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Each CP866 byte is at most three bytes of UTF-8: a text that cannot
    // fit is refused before it is converted.
    if ((cp866.size() + 2) / 3 * 4 > kOsc52MaxPayload) return {};
    const std::string utf8 = rt::to_utf8(cp866);
    if ((utf8.size() + 2) / 3 * 4 > kOsc52MaxPayload) return {};
    std::string out = "\x1b]52;c;";
    out.reserve(out.size() + (utf8.size() + 2) / 3 * 4 + 1);
    for (std::size_t i = 0; i < utf8.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, utf8.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(utf8[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 0x3F] : '=';
    }
    out += '\a';
    return out;
}

// The compiled terminfo format: a header of six little-endian 16-bit numbers
// (magic, then the sizes of the names, booleans, numbers, string offsets and
// string table), the names, one byte per boolean, the numbers (16 or 32 bits
// by the magic) after a pad to an even offset, the string offsets, the table.
TermCaps caps_from_terminfo(std::string_view entry) {
    constexpr int kLegacyMagic = 0432, kWideMagic = 01036;
    constexpr std::size_t kBce = 28, kColors = 13, kEch = 37, kRep = 121;  // the standard capability order
    auto u16 = [&](std::size_t at) {
        return static_cast<int>(static_cast<unsigned char>(entry[at]) |
                                (static_cast<unsigned char>(entry[at + 1]) << 8));
    };
    auto s16 = [&](std::size_t at) { return static_cast<std::int16_t>(u16(at)); };
    TermCaps caps;
    if (entry.size() < 12) return caps;
    const int magic = u16(0);
    if (magic != kLegacyMagic && magic != kWideMagic) return caps;
    const int names = s16(2), bools = s16(4), nums = s16(6), strs = s16(8), table = s16(10);
    if (names < 0 || bools < 0 || nums < 0 || strs < 0 || table < 0) return caps;
    std::size_t at = 12 + static_cast<std::size_t>(names);
    const std::size_t bools_at = at;
    at += static_cast<std::size_t>(bools);
    if (at % 2) ++at;
    const std::size_t nums_at = at, num_size = magic == kWideMagic ? 4 : 2;
    at += static_cast<std::size_t>(nums) * num_size;
    const std::size_t offsets_at = at, table_at = at + static_cast<std::size_t>(strs) * 2;
    if (table_at + static_cast<std::size_t>(table) > entry.size()) return caps;
    caps.described = true;
    if (kColors < static_cast<std::size_t>(nums)) {
        const std::size_t p = nums_at + kColors * num_size;
        // Negative: absent (-1) or cancelled (-2).
        const long long v = num_size == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(u16(p)) |
                                                                      (static_cast<std::uint32_t>(u16(p + 2)) << 16))
                                          : s16(p);
        caps.colors = v < 0 ? -1 : static_cast<int>(std::min<long long>(v, 1 << 24));
    }
    std::string_view strings = entry.substr(table_at, static_cast<std::size_t>(table));
    auto str = [&](std::size_t i) -> std::string_view {
        if (i >= static_cast<std::size_t>(strs)) return {};
        int off = s16(offsets_at + i * 2);
        if (off < 0 || static_cast<std::size_t>(off) >= strings.size()) return {};
        std::string_view rest = strings.substr(static_cast<std::size_t>(off));
        return rest.substr(0, rest.find('\0'));
    };
    caps.bce = kBce < static_cast<std::size_t>(bools) && entry[bools_at + kBce] == 1;
    caps.ech = str(kEch) == "\x1b[%p1%dX";
    caps.rep = str(kRep) == "%p1%c\x1b[%p2%{1}%-%db";
    return caps;
}

ScreenEncoder::ScreenEncoder(TermCaps caps) : caps_(caps) {
    for (int b = 0; b < 256; ++b) {
        char32_t u = rt::to_display_ucs(static_cast<unsigned char>(b));
        // Never let a control reach the terminal.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u > 0x10FFFF) u = '?';
        rt::append_utf8(glyph_[static_cast<std::size_t>(b)], u);
    }
}

void ScreenEncoder::invalidate() {
    valid_ = false;
    shape_ = -1;
    visible_ = -1;
}

ScreenEncoder::Pen ScreenEncoder::pen_of(int attr, bool blink_mode) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // CGA order to ANSI order
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
    Pen p;
    p.fg = ((fg & 8) ? 90 : 30) + kAnsi[fg & 7];
    if ((bg & 8) && !blink_mode) p.bg = 100 + kAnsi[bg & 7];
    else p.bg = 40 + kAnsi[bg & 7];
    p.blink = (bg & 8) && blink_mode;
    return p;
}

void ScreenEncoder::set_pen(std::string& out, const Pen& p) {
    if (p == pen_) return;
    out += "\x1b[";
    bool first = true;
    auto add = [&](int v) {
        if (!first) out += ';';
        out += std::to_string(v);
        first = false;
    };
    if (p.fg != pen_.fg) add(p.fg);
    if (p.bg != pen_.bg) add(p.bg);
    if (p.blink != pen_.blink) add(p.blink ? 5 : 25);
    out += 'm';
    pen_ = p;
}

void ScreenEncoder::move_to(std::string& out, int r, int c) {
    if (cur_r_ == r && cur_c_ == c) return;
    if (cur_r_ == r && cur_c_ >= 0) {
        int d = c - cur_c_;
        out += "\x1b[";
        if (d > 1 || d < -1) out += std::to_string(d > 0 ? d : -d);
        out += d > 0 ? 'C' : 'D';
    } else if (r == 0 && c == 0) {
        out += "\x1b[H";
    } else {
        out += "\x1b[";
        out += std::to_string(r + 1);
        if (c > 0) {
            out += ';';
            out += std::to_string(c + 1);
        }
        out += 'H';
    }
    cur_r_ = r;
    cur_c_ = c;
}

namespace {
// The length of a CSI sequence with one number.
std::size_t csi_size(int n) { return 3 + std::to_string(n).size(); }
}  // namespace

void ScreenEncoder::write_span(std::string& out, const Screen& s, int r, int first, int last, int term_cols) {
    constexpr std::size_t kNever = static_cast<std::size_t>(-1);
    move_to(out, r, first);
    int c = first;
    while (c <= last) {
        const Cell& cell = s.at(r, c);
        int n = 1;
        while (c + n <= last && s.at(r, c + n) == cell) ++n;
        set_pen(out, pen_of(cell.attr, s.blink));
        const std::string& g = glyph_[cell.ch];
        const bool to_end = c + n > last;
        // The cheapest of: the glyph n times; once and repeated; erased (a
        // blank, where erasing paints the background).
        const std::size_t plain = g.size() * static_cast<std::size_t>(n);
        std::size_t repeat = kNever, erase = kNever, erase_line = kNever;
        if (n > 1 && caps_.rep && (!caps_.rep_ascii_only || g.size() == 1)) repeat = g.size() + csi_size(n - 1);
        if (cell.ch == ' ' && caps_.bce) {
            if (caps_.ech) erase = csi_size(n) + (to_end ? 0 : csi_size(n));
            if (to_end && c + n == term_cols) erase_line = 3;
        }
        const std::size_t best = std::min({plain, repeat, erase, erase_line});
        if (best == plain) {
            for (int k = 0; k < n; ++k) out += g;
            cur_c_ = c + n;
        } else if (best == repeat) {
            out += g;
            out += "\x1b[" + std::to_string(n - 1) + "b";
            cur_c_ = c + n;
        } else {
            // Erasing leaves the cursor where it is.
            out += best == erase_line ? std::string("\x1b[K") : "\x1b[" + std::to_string(n) + "X";
            cur_c_ = c;
            if (!to_end) move_to(out, r, c + n);
        }
        c += n;
    }
    if (cur_c_ >= term_cols) cur_r_ = cur_c_ = -1;  // at the margin: not trusted
}

std::string ScreenEncoder::update(const Screen& s, int term_rows, int term_cols) {
    std::string out;
    term_rows = std::max(term_rows, 0);
    term_cols = std::max(term_cols, 0);
    bool full = !valid_ || s.rows != shown_.rows || s.cols != shown_.cols || s.blink != shown_.blink ||
                term_rows != term_rows_ || term_cols != term_cols_ || s.all_damaged();
    if (full) {
        out += "\x1b[0m\x1b[2J";
        pen_ = Pen{};
        cur_r_ = cur_c_ = -1;
    }
    const int rows = std::min(s.rows, term_rows), cols = std::min(s.cols, term_cols);
    for (int r = 0; r < rows; ++r) {
        RowDamage d = full ? RowDamage{0, cols - 1} : s.damage(r);
        if (!d.any() || d.first >= cols) continue;
        write_span(out, s, r, d.first, std::min(d.last, cols - 1), term_cols);
    }
    bool show = s.cursor != CursorNone && s.inside(s.cur_row, s.cur_col) && s.cur_row < term_rows &&
                s.cur_col < term_cols;
    if (show) {
        if (shape_ < 0 || cursor_shape_seq(shape_) != cursor_shape_seq(s.cursor)) {
            out += cursor_shape_seq(s.cursor);
            shape_ = s.cursor;
        }
        move_to(out, s.cur_row, s.cur_col);
        if (visible_ != 1) {
            out += "\x1b[?25h";
            visible_ = 1;
        }
    } else if (visible_ != 0) {
        out += "\x1b[?25l";
        visible_ = 0;
    }
    shown_ = s;
    term_rows_ = term_rows;
    term_cols_ = term_cols;
    valid_ = true;
    return out;
}

}  // namespace rt::con::term
