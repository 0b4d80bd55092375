// The Windows console's input records, decoded: the back end
// (backend_win.cpp) hands the fields of each record here in the records' own
// numbers, so that the translation is the same code on every platform and
// its tests run everywhere. The key maps are the ones the terminal's decoder
// uses (key_map.h).
#pragma once

#include <deque>

#include "rt/console.h"

namespace rt::con::wincon {

// Virtual keys.
inline constexpr int VkBack = 0x08, VkTab = 0x09, VkReturn = 0x0D, VkShift = 0x10, VkControl = 0x11, VkMenu = 0x12,
                     VkPause = 0x13, VkCapital = 0x14, VkEscape = 0x1B, VkPrior = 0x21, VkNext = 0x22, VkEnd = 0x23,
                     VkHome = 0x24, VkLeft = 0x25, VkUp = 0x26, VkRight = 0x27, VkDown = 0x28, VkInsert = 0x2D,
                     VkDelete = 0x2E, VkLWin = 0x5B, VkRWin = 0x5C, VkApps = 0x5D, VkF1 = 0x70, VkF12 = 0x7B,
                     VkNumLock = 0x90, VkScroll = 0x91;
// Control key state.
inline constexpr unsigned RightAlt = 0x01, LeftAlt = 0x02, RightCtrl = 0x04, LeftCtrl = 0x08, ShiftKey = 0x10;
// Mouse buttons and event flags.
inline constexpr unsigned Button1 = 0x01, ButtonRight = 0x02, Button2 = 0x04;
inline constexpr unsigned Moved = 0x01, DoubleClick = 0x02, Wheeled = 0x04, HWheeled = 0x08;

// The code of a key-down record; 0 when it is no key (a modifier alone).
int key_code(int vk, char16_t ch, unsigned state);
// A key-up record: only Alt's release brings a character (typed as Alt+digits).
int key_up_code(int vk, char16_t ch);
// The modifier bits of a control key state (term::ModShift, ModAlt, ModCtrl).
int modifiers(unsigned state);

// Mouse records into events: presses and releases from the change of the
// button state, the console's double-click flag, the wheel's direction.
class MouseState {
public:
    void translate(int row, int col, unsigned buttons, unsigned flags, std::deque<InputEvent>& out);
    void reset() { prev_ = 0; }

private:
    unsigned prev_ = 0;
};

}  // namespace rt::con::wincon
