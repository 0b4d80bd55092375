// The Windows console back end's translation of input records into runtime
// key codes and mouse events (plain numbers, so it runs on every platform).
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "../../runtime/console/key_map.h"
#include "../../runtime/console/win_input.h"
#include "rt/keyboard.h"

namespace {

namespace wc = rt::con::wincon;

struct KeyCase {
    const char* what;
    int vk;
    char16_t ch;
    unsigned state;
    int code;
};

TEST(WinConsoleKeys, RecordsGiveRuntimeKeyCodes) {
    // The short names stand for the left-hand Ctrl and Alt flags; rows needing the right-hand ones
    // name them directly and expect the same code as their left-hand twin.
    const unsigned Ctrl = wc::LeftCtrl, Alt = wc::LeftAlt, Shift = wc::ShiftKey;
    // Each row holds a name, a virtual key (0 for none), a UTF-16 character, control-key flags and
    // the code due. Shift leaves Up unchanged. Alt+K gives 293 whether the layout types 'k' or a
    // Cyrillic letter, so under Alt the key decides. Ctrl+H gives 520, not Backspace's 8, though
    // its character is 0x08. A Cyrillic letter alone gives its CP866 byte, and a character CP866
    // lacks gives 0.
    const KeyCase cases[] = {
        {"Up", wc::VkUp, 0, 0, 5},
        {"Ctrl+Up", wc::VkUp, 0, Ctrl, 397},
        {"right Ctrl+Up", wc::VkUp, 0, wc::RightCtrl, 397},
        {"Alt+Up", wc::VkUp, 0, Alt, 408},
        {"Shift+Up is Up", wc::VkUp, 0, Shift, 5},
        {"Ctrl+Left", wc::VkLeft, 0, Ctrl, 26},
        {"Ctrl+Right", wc::VkRight, 0, Ctrl, 2},
        {"Ctrl+Home", wc::VkHome, 0, Ctrl, 29},
        {"Ctrl+End", wc::VkEnd, 0, Ctrl, 23},
        {"Ctrl+PgUp", wc::VkPrior, 0, Ctrl, 31},
        {"Ctrl+PgDn", wc::VkNext, 0, Ctrl, 30},
        {"Ins", wc::VkInsert, 0, 0, 22},
        {"Del", wc::VkDelete, 0, 0, 7},
        {"Tab", wc::VkTab, u'\t', 0, 9},
        {"Shift+Tab", wc::VkTab, u'\t', Shift, 271},
        {"Enter", wc::VkReturn, u'\r', 0, 13},
        {"Esc", wc::VkEscape, 0x1B, 0, 27},
        {"Backspace", wc::VkBack, 0x08, 0, 8},
        {"F1", wc::VkF1, 0, 0, 28},
        {"F2", wc::VkF1 + 1, 0, 0, -1},
        {"F10", wc::VkF1 + 9, 0, 0, -9},
        {"F11", wc::VkF1 + 10, 0, 0, -40},
        {"F12", wc::VkF12, 0, 0, -41},
        {"Shift+F1", wc::VkF1, 0, Shift, -10},
        {"Ctrl+F10", wc::VkF1 + 9, 0, Ctrl, -29},
        {"Alt+F1", wc::VkF1, 0, Alt, -30},
        {"Alt+F12", wc::VkF12, 0, Alt, -47},
        {"Shift alone", wc::VkShift, 0, Shift, 0},
        {"Alt alone", wc::VkMenu, 0, Alt, 0},
        {"a letter", 'A', u'a', 0, 'a'},
        {"a capital", 'A', u'A', Shift, 'A'},
        {"Alt+K", 'K', u'k', Alt, 293},
        {"Alt+K on the Russian layout", 'K', u'л', Alt, 293},
        {"Alt+1", '1', u'1', Alt, 376},
        {"Ctrl+A", 'A', 0x01, Ctrl, 513},
        {"Ctrl+H is not Backspace here", 'H', 0x08, Ctrl, 520},
        {"Ctrl+W", 'W', 0x17, Ctrl, 535},
        {"AltGr types its character", 'Q', u'@', wc::RightAlt | wc::LeftCtrl, '@'},
        {"Cyrillic letter as CP866", 'K', u'л', 0, 0xAB},
        {"Ё as CP866", 0xC0, u'Ё', Shift, 0xF0},
        {"no virtual key: the character", 0, u'x', 0, 'x'},
        {"no virtual key: Ctrl+A", 0, 0x01, 0, 513},
        {"no virtual key: CR", 0, u'\r', 0, 13},
        {"no virtual key: ESC", 0, 0x1B, 0, 27},
        {"no virtual key: Alt+Cyrillic", 0, u'л', Alt, 293},
        {"nothing at all", 0, 0, 0, 0},
        {"a character outside CP866", 0, u'€', 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(wc::key_code(c.vk, c.ch, c.state), c.code) << c.what;
    EXPECT_EQ(wc::key_up_code(wc::VkMenu, u'Ж'), 0x86);  // typed as Alt+digits
    // Only the Alt release above yields a code; releasing an ordinary key gives 0, so a typed
    // letter is reported once, on its press.
    EXPECT_EQ(wc::key_up_code('A', u'a'), 0);
}

TEST(WinConsoleKeys, ModifiedKeysTheFieldEditorUses) {
    const unsigned Ctrl = wc::LeftCtrl, Alt = wc::LeftAlt, Shift = wc::ShiftKey;
    // Ctrl+Shift+V must equal Ctrl+V, and Ctrl+Backspace must give 127 from either Ctrl key; the
    // Alt digits are not in digit order, 0 giving 385 and 9 giving 384.
    const KeyCase cases[] = {
        {"Ctrl+V", 'V', 0x16, Ctrl, 534},
        {"Ctrl+Y", 'Y', 0x19, Ctrl, 537},
        {"Ctrl+T", 'T', 0x14, Ctrl, 532},
        {"Ctrl+U", 'U', 0x15, Ctrl, 533},
        {"Ctrl+C", 'C', 0x03, Ctrl, 515},
        {"Ctrl+Shift+V is Ctrl+V", 'V', 0x16, Ctrl | Shift, 534},
        {"Ctrl+Backspace", wc::VkBack, 0x7F, Ctrl, 127},
        {"right Ctrl+Backspace", wc::VkBack, 0x7F, wc::RightCtrl, 127},
        {"Alt+Backspace", wc::VkBack, 0x08, Alt, 270},
        {"Ctrl+Enter", wc::VkReturn, u'\n', Ctrl, 10},
        {"Ctrl+Home", wc::VkHome, 0, Ctrl, 29},
        {"Alt+0", '0', u'0', Alt, 385},
        {"Alt+9", '9', u'9', Alt, 384},
        {"Alt+Q on the Russian layout", 'Q', u'й', Alt, 272},
        {"Alt+M on the Russian layout", 'M', u'ь', Alt, 306},
        {"Ctrl+Tab", wc::VkTab, u'\t', Ctrl, 404},
    };
    for (const auto& c : cases) EXPECT_EQ(wc::key_code(c.vk, c.ch, c.state), c.code) << c.what;
}

// modifiers() first reduces the raw flags, then kbdstat_bits() gives the shift state: Shift 1,
// either Ctrl 4, either Alt 8, added together, so Shift with Ctrl is 5 and AltGr's right Alt with
// left Ctrl is 12; lock and enhanced flags add nothing.
TEST(WinConsoleKeys, ControlKeyStateGivesTheShiftState) {
    const struct {
        const char* what;
        unsigned state;
        int kbdstat;
    } cases[] = {
        {"none", 0, 0},
        {"Shift", wc::ShiftKey, 1},
        {"left Ctrl", wc::LeftCtrl, 4},
        {"right Ctrl", wc::RightCtrl, 4},
        {"left Alt", wc::LeftAlt, 8},
        {"right Alt", wc::RightAlt, 8},
        {"AltGr is Ctrl and Alt", wc::RightAlt | wc::LeftCtrl, 12},
        {"Shift and Ctrl", wc::ShiftKey | wc::LeftCtrl, 5},
        {"the locks and the enhanced flag count for nothing", 0x0020 | 0x0040 | 0x0080 | 0x0100, 0},
        {"Shift with Caps Lock on", wc::ShiftKey | 0x0080, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::con::term::kbdstat_bits(wc::modifiers(c.state)), c.kbdstat) << c.what;
}

struct MouseRec {
    unsigned buttons, flags;
};

// Feeds the records in order through one MouseState, so each is read against the buttons earlier
// ones left held; every event must be a mouse event at the fixed row 3, column 7, and only the
// codes are returned.
std::vector<int> mouse_codes(const std::vector<MouseRec>& recs) {
    wc::MouseState m;
    std::deque<rt::con::InputEvent> out;
    for (const auto& r : recs) m.translate(3, 7, r.buttons, r.flags, out);
    std::vector<int> codes;
    for (const auto& ev : out) {
        EXPECT_TRUE(ev.mouse);
        EXPECT_EQ(ev.row, 3);
        EXPECT_EQ(ev.col, 7);
        codes.push_back(ev.key);
    }
    return codes;
}

TEST(WinConsoleMouse, RecordsGiveMouseEvents) {
    using namespace rt::key;
    const unsigned L = wc::Button1, R = wc::ButtonRight, M = wc::Button2;
    // The wheel delta rides in the high 16 bits of the button state; the downward one is -120 cut
    // to 16 bits before the shift, so no sign extension fills the high bits.
    const unsigned up120 = 120u << 16, down120 = static_cast<unsigned>(static_cast<unsigned short>(-120)) << 16;
    // Events come from changes between records: pressing right while left stays held gives only
    // RDown, and the double-click flag gives the double-click code in place of a down, even with
    // no release seen first.
    const struct {
        const char* what;
        std::vector<MouseRec> recs;
        std::vector<int> codes;
    } cases[] = {
        {"left click", {{L, 0}, {0, 0}}, {LDown, LUp}},
        {"left double click", {{L, 0}, {0, 0}, {L, wc::DoubleClick}, {0, 0}}, {LDown, LUp, LDblClk, LUp}},
        {"right click and double", {{R, 0}, {0, 0}, {R, wc::DoubleClick}}, {RDown, RUp, RDblClk}},
        {"middle", {{M, 0}, {0, 0}}, {MDown, MUp}},
        {"right pressed while left held", {{L, 0}, {L | R, 0}, {L, 0}, {0, 0}}, {LDown, RDown, RUp, LUp}},
        {"movement", {{0, wc::Moved}, {L, wc::Moved}}, {MouseMove, MouseMove}},
        {"wheel both ways", {{up120, wc::Wheeled}, {down120, wc::Wheeled}}, {WheelFwd, WheelBack}},
        {"sideways wheel is nothing", {{up120, wc::HWheeled}}, {}},
        {"double click flag with no release seen", {{L, 0}, {L, wc::DoubleClick}}, {LDown, LDblClk}},
    };
    for (const auto& c : cases) EXPECT_EQ(mouse_codes(c.recs), c.codes) << c.what;

    // After the console was handed away, a held button is not remembered.
    wc::MouseState m;
    std::deque<rt::con::InputEvent> out;
    m.translate(0, 0, L, 0, out);
    m.reset();
    m.translate(0, 0, L, 0, out);
    // Repeating a held button's record gives nothing, as the third record of the left-held case
    // shows, so two events here prove reset() forgot the button.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].key, LDown);
}

}  // namespace
