// Console input records into runtime key codes and mouse events.
#include "win_input.h"

#include <cstdint>

#include "key_map.h"
#include "rt/keycodes.h"
#include "rt/text.h"

namespace rt::con::wincon {

using term::char_key;
using term::fn_key;
using term::ModAlt;
using term::ModCtrl;
using term::ModShift;
using term::Nav;
using term::nav_key;

namespace {

// A lone UTF-16 surrogate half names no character, so it gives 0, as do the control bytes below
// 0x20 and 0x7F of the byte rt::from_ucs returns; none of them can pass as typed text.
int char_code(char16_t ch) {
    if (ch >= 0xD800 && ch <= 0xDFFF) return 0;
    int b = rt::from_ucs(static_cast<char32_t>(ch));
    return b >= 0x20 && b != 0x7F ? b : 0;
}

}  // namespace

// Left and right Alt (or Ctrl) set the same bit: a state of 0x0A (LeftAlt | LeftCtrl) gives ModAlt
// | ModCtrl = 6.
int modifiers(unsigned state) {
    return ((state & ShiftKey) ? ModShift : 0) | ((state & (LeftAlt | RightAlt)) ? ModAlt : 0) |
           ((state & (LeftCtrl | RightCtrl)) ? ModCtrl : 0);
}

// The virtual key decides first, then the function keys, then Alt or Ctrl with a letter or digit
// key, and only then the character.
int key_code(int vk, char16_t ch, unsigned state) {
    const int mods = modifiers(state);
    const bool ctrl = mods & ModCtrl, alt = mods & ModAlt;
    switch (vk) {
        case VkUp: return nav_key(Nav::Up, mods);
        case VkDown: return nav_key(Nav::Down, mods);
        case VkLeft: return nav_key(Nav::Left, mods);
        case VkRight: return nav_key(Nav::Right, mods);
        case VkHome: return nav_key(Nav::Home, mods);
        case VkEnd: return nav_key(Nav::End, mods);
        case VkPrior: return nav_key(Nav::PgUp, mods);
        case VkNext: return nav_key(Nav::PgDn, mods);
        case VkInsert: return nav_key(Nav::Ins, mods);
        case VkDelete: return nav_key(Nav::Del, mods);
        case VkTab: return nav_key(Nav::Tab, mods);
        // Enter and Backspace go through char_key, so their modified forms come from the same map
        // as a terminal's.
        case VkReturn: return char_key('\r', mods);
        case VkEscape: return key::Esc;
        case VkBack: return char_key(0x08, mods);
        case VkShift:
        case VkControl:
        case VkMenu:
        case VkCapital:
        case VkNumLock:
        case VkScroll:
        case VkLWin:
        case VkRWin:
        case VkApps:
        // A modifier or lock key pressed alone yields no key.
        case VkPause: return 0;
        default: break;
    }
    // The F keys are contiguous virtual keys, so 0x72 gives n = 3 (F3).
    if (vk >= VkF1 && vk <= VkF12) return fn_key(vk - VkF1 + 1, mods);
    // Alt with Ctrl (AltGr among them) is neither: the character is typed.
    bool letter = vk >= 'A' && vk <= 'Z', digit = vk >= '0' && vk <= '9';
    // The virtual key is the physical key: Alt+л is Alt+K on any layout.
    if (alt && !ctrl && (letter || digit)) return key::alt(static_cast<char>(vk));
    // Ctrl+C: vk 'C' gives 512 + 3 = 515.
    if (ctrl && !alt && letter) return 512 + (vk - 'A' + 1);
    // A console that gives no virtual key: the character decides.
    switch (ch) {
        case 0: return 0;
        case u'\r':
        case u'\n': return key::Enter;
        case 0x08:
        case 0x7F: return key::Backspace;
        case u'\t': return key::Tab;
        case 0x1B: return key::Esc;
        default: break;
    }
    // Bytes 8, 9, 10 and 13 are taken above, so only the other control characters reach here; ch 3
    // gives 515, like Ctrl+C.
    if (ch >= 1 && ch <= 26) return 512 + ch;
    if (alt && !ctrl) {
        int b = char_code(ch);
        // When Alt with this character has no code, the plain character is returned below.
        if (int a = b ? key::alt(static_cast<char>(b)) : 0) return a;
    }
    return char_code(ch);
}

// Alt released with a character is a character typed as Alt plus numpad digits.
int key_up_code(int vk, char16_t ch) { return vk == VkMenu && ch ? char_code(ch) : 0; }

void MouseState::translate(int row, int col, unsigned buttons, unsigned flags, std::deque<InputEvent>& out) {
    auto push = [&](int code) { out.push_back(InputEvent{code, true, row, col}); };
    if (flags & Wheeled) {
        // The wheel's signed delta is in the high 16 bits of the button state; a positive one
        // means forward.
        auto delta = static_cast<std::int16_t>(buttons >> 16);
        push(delta > 0 ? key::WheelFwd : key::WheelBack);
        return;
    }
    if (flags & HWheeled) return;
    if (flags & Moved) {
        push(key::MouseMove);
        return;
    }
    struct Button {
        unsigned bit;
        int down, up, dbl;
    };
    static constexpr Button kButtons[] = {
        {Button1, key::LDown, key::LUp, key::LDblClk},
        {ButtonRight, key::RDown, key::RUp, key::RDblClk},
        {Button2, key::MDown, key::MUp, key::MDblClk},
    };
    // Presses and releases are the bits that differ from the previous record's low 16 bits.
    buttons &= 0xFFFF;
    unsigned changed = buttons ^ prev_;
    for (const Button& b : kButtons) {
        if (!(changed & b.bit)) continue;
        if (buttons & b.bit) push((flags & DoubleClick) ? b.dbl : b.down);
        else push(b.up);
    }
    // A double click whose release was not seen still counts.
    if (!changed && (flags & DoubleClick))
        for (const Button& b : kButtons)
            if (buttons & b.bit) push(b.dbl);
    // reset() clears this, so after it every button held counts as newly pressed.
    prev_ = buttons;
}

}  // namespace rt::con::wincon
