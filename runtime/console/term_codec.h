// The terminal's side of the console back ends, apart from any real device:
// the key maps both back ends share, the decoder of the bytes a terminal
// sends (keys, xterm mouse reports), the terminal's capabilities and the
// encoder of what a present() writes to a terminal (only changed cells,
// UTF-8, 16 colours).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "rt/console.h"

namespace rt::con::term {

// ---- key maps ---------------------------------------------------------------

// Modifier bits, numbered as xterm does (its parameter minus one).
inline constexpr int ModShift = 1, ModAlt = 2, ModCtrl = 4;

// Runtime codes of modified keys beyond those in rt/keyboard.h.
inline constexpr int CtrlUp = 397, CtrlDown = 401, CtrlIns = 402, CtrlDel = 403, CtrlTab = 404, AltHome = 407,
                     AltUp = 408, AltPgUp = 409, AltLeft = 411, AltRight = 413, AltEnd = 415, AltDown = 416,
                     AltPgDn = 417, AltIns = 418, AltDel = 419, AltTab = 421, CtrlEnter = 10, CtrlBackspace = 127,
                     AltBackspace = 270, AltEnter = 284;

enum class Nav { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, Tab };

// A navigation key with modifiers (Ctrl before Alt before Shift).
int nav_key(Nav k, int mods);
// F1..F12 with modifiers; 0 for another number.
int fn_key(int n, int mods);
// The key a terminal or console reports by its character (a Unicode code
// point) with modifiers: Enter, Tab, Backspace and Esc by their codes,
// Ctrl+letter as 512 + n, Alt+letter and Alt+digit from the physical key
// (`base`, the key's character on the base layout, where it is known; an
// Alt+Cyrillic letter is its Latin key), any other character in code page
// 866; 0 when the character has none.
int char_key(char32_t cp, int mods, char32_t base = 0);
// The shift state as KBDSTAT gives it (1 Shift, 4 Ctrl, 8 Alt) from modifier bits.
int kbdstat_bits(int mods);

// ---- input ------------------------------------------------------------------

// What the back end writes to ask a terminal for the keys it can tell apart:
// modified keys as CSI sequences where the plain byte would be ambiguous
// (Ctrl+Backspace, Ctrl+Enter; xterm's and tmux's modifyOtherKeys), and the
// question whether it speaks the kitty keyboard protocol.
inline constexpr char kModifyKeysOnSeq[] = "\x1b[>4;1m";
inline constexpr char kModifyKeysOffSeq[] = "\x1b[>4m";
inline constexpr char kKittyQuerySeq[] = "\x1b[?u";
// The kitty keyboard protocol, once the terminal said it has it: every key as
// an escape code with its press, repeat and release, modifiers alone
// included, its base-layout key and its text; pushed on the terminal's stack
// of modes and popped on every way out.
inline constexpr char kKittyPushSeq[] = "\x1b[>31u";
inline constexpr char kKittyPopSeq[] = "\x1b[<u";

// Turns the bytes read from a terminal into runtime key codes and mouse
// events. Bytes may come split over several reads; a sequence that stops
// short (a lone ESC, the start of a CSI) is decided once no byte has come for
// kEscWaitMs.
class KeyDecoder {
public:
    static constexpr int kEscWaitMs = 50;
    static constexpr int kDoubleClickMs = 500;

    // The terminal answered that it speaks the kitty keyboard protocol (the
    // back end then pushes it); from then on the modifier state follows its
    // reports.
    bool kitty() const { return kitty_; }
    // The modifiers held now (ModShift, ModAlt, ModCtrl), as far as the
    // terminal reports them: only the kitty protocol reports a modifier
    // pressed or released alone; without it this stays 0.
    int modifiers() const { return mods_; }

    void feed(std::string_view bytes, std::int64_t now_ms);
    // The next event, if one is complete at now_ms.
    bool next(InputEvent& ev, std::int64_t now_ms);
    // Milliseconds until buffered bytes that form no event yet must be
    // decided (0: now); -1 when nothing waits.
    int wait_hint(std::int64_t now_ms) const;
    // Forgets buffered bytes and events (after a child process ran).
    void reset();
    // Forgets buffered bytes and events, the keys typed ahead, but keeps
    // what the device is known to be in: the last press, so that the next
    // one can still make a double click, and the modifiers held.
    void drop_pending();

private:
    std::size_t parse(const unsigned char* p, std::size_t n, bool expired);
    std::size_t parse_esc(const unsigned char* p, std::size_t n, bool expired);
    std::size_t parse_csi(const unsigned char* p, std::size_t n, bool expired);
    std::size_t parse_ss3(const unsigned char* p, std::size_t n, bool expired);
    void csi_key(std::string_view params, unsigned char final_byte);
    void kitty_event(int code, int mods, bool release);
    void mouse(int b, int x, int y, bool press);
    void key(int code);

    std::string buf_;
    std::deque<InputEvent> out_;
    std::int64_t last_byte_ms_ = 0;
    // The last button press, for double clicks.
    int press_btn_ = -1;
    int press_row_ = 0, press_col_ = 0;
    std::int64_t press_ms_ = 0;
    bool press_was_double_ = false;
    int held_btn_ = 0;  // X10 reports do not say which button was released
    bool kitty_ = false;
    int mods_ = 0;
};

// ---- output -----------------------------------------------------------------

// Cursor shape sequences (DECSCUSR).
std::string_view cursor_shape_seq(int shape);

// The OSC 52 sequence that puts a CP866 text on the terminal's clipboard (as
// UTF-8 in base64); empty for a text too long for terminals to take
// (kOsc52MaxPayload bytes of base64 at most).
inline constexpr std::size_t kOsc52MaxPayload = 100000;
std::string osc52_seq(std::string_view cp866);

// What a terminal can do beyond plain ANSI cursor moves and colours, as its
// terminfo entry says.
struct TermCaps {
    bool rep = false;             // CSI n b repeats the character just written
    bool rep_ascii_only = false;  // ... but only an ASCII one (tmux)
    bool ech = false;             // CSI n X erases characters
    bool bce = false;             // erasing fills with the current background colour
    bool described = false;       // a terminfo entry was read at all
    int colors = -1;              // the colours it shows; -1 when it names none
};

// Whether a terminal shows colours, as far as its description tells: one
// described with fewer than 8 colours, or none, does not; without a
// description nothing says otherwise and it is taken to show them.
inline bool shows_colour(const TermCaps& caps) { return !caps.described || caps.colors >= 8; }

// The capabilities in a compiled terminfo entry (either number format); none
// for bytes that are not one. rep and ech count only in their ECMA-48 form,
// the only one the encoder writes; colors is the entry's number of colours.
TermCaps caps_from_terminfo(std::string_view entry);

// Writes the damaged cells of a model (the model's damage record) to a
// terminal: one cursor move per changed run of a row, an SGR only where the
// attribute changes, runs of one character repeated and blanks erased where
// the terminal can, and only the cells that fit in the terminal.
class ScreenEncoder {
public:
    explicit ScreenEncoder(TermCaps caps = {});
    // The bytes that bring the terminal (term_rows x term_cols) to `s`, from
    // what changed since the last update (s's damage record; everything on
    // the first update, after invalidate() and when the size changes).
    std::string update(const Screen& s, int term_rows, int term_cols);
    // Everything is repainted on the next update (new or restored terminal).
    void invalidate();
    bool valid() const { return valid_; }
    // The model last given to update().
    const Screen& shown() const { return shown_; }

private:
    struct Pen {
        int fg = 39, bg = 49;
        bool blink = false;
        bool operator==(const Pen&) const = default;
    };
    static Pen pen_of(int attr, bool blink_mode);
    void set_pen(std::string& out, const Pen& p);
    void move_to(std::string& out, int r, int c);
    void write_span(std::string& out, const Screen& s, int r, int first, int last, int term_cols);

    TermCaps caps_;
    std::array<std::string, 256> glyph_;
    Screen shown_;
    bool valid_ = false;
    int term_rows_ = 0, term_cols_ = 0;
    Pen pen_;
    int cur_r_ = -1, cur_c_ = -1;  // -1: not known
    int shape_ = -1;               // DECSCUSR last sent
    int visible_ = -1;             // cursor visibility last sent
};

}  // namespace rt::con::term
