// The key codes of modified navigation keys, function keys and typed
// characters, as both console back ends report them (key_map.h).
#include "key_map.h"

#include "rt/keycodes.h"
#include "rt/text.h"

namespace rt::con::term {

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

}  // namespace rt::con::term
