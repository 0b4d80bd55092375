// The console: a model of the screen (cells of a CP866 character and an
// attribute byte, the cursor, the colour setting) and the drawing functions.
// Drawing changes the model and records which cells changed; a back end
// presents those cells.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rt/seam.h"

namespace rt::con {

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

// Cursor shapes (SETCURSOR).
enum Cursor : int { CursorNone = 0, CursorNormal = 1, CursorInsert = 2, CursorSpecial1 = 3, CursorSpecial2 = 4 };

// Per row, the first and last cell that changed since the model was last
// presented; first < 0 when nothing on the row changed.
struct RowDamage {
    int first = -1, last = -1;
    bool any() const { return first >= 0; }
};

struct Screen {
    int rows = 25;
    int cols = 80;
    std::vector<Cell> cells = std::vector<Cell>(25 * 80);
    int cur_row = 0;
    int cur_col = 0;
    int cursor = CursorNormal;
    bool blink = true;  // "*" means blinking (true) or a bright background (false)

    const Cell& at(int r, int c) const { return cells[static_cast<std::size_t>(r * cols + c)]; }
    bool inside(int r, int c) const { return r >= 0 && c >= 0 && r < rows && c < cols; }

    // Changes a cell and records the change in the damage record; writing the
    // value a cell already has records nothing.
    void set(int r, int c, Cell v) {
        Cell& cell = cells[static_cast<std::size_t>(r * cols + c)];
        if (cell == v) return;
        cell = v;
        mark(r, c);
    }

    // ---- the damage record, the one account of what changed that every
    // back end presents from ----
    // Everything counts as changed: a new model, new size, or cells written
    // past set().
    void damage_all() { all_damaged_ = true; }
    bool all_damaged() const { return all_damaged_ || damage_.size() != static_cast<std::size_t>(rows); }
    // The changed span of a row; while all_damaged() every row is changed whole.
    RowDamage damage(int r) const {
        if (all_damaged()) return RowDamage{0, cols - 1};
        return damage_[static_cast<std::size_t>(r)];
    }
    // After a present: nothing has changed since.
    void clear_damage() {
        damage_.assign(static_cast<std::size_t>(rows), RowDamage{});
        all_damaged_ = false;
    }

private:
    void mark(int r, int c) {
        if (all_damaged()) return;
        RowDamage& d = damage_[static_cast<std::size_t>(r)];
        if (d.first < 0 || c < d.first) d.first = c;
        if (c > d.last) d.last = c;
    }

    std::vector<RowDamage> damage_;
    bool all_damaged_ = true;
};

// One input event as a back end delivers it, already a runtime key code
// (keys, and mouse events 1001..1015 with their position).
struct InputEvent {
    int key = 0;
    bool mouse = false;
    int row = 0;
    int col = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;
    virtual bool is_color() const { return true; }
    // The device's current size.
    virtual void device_size(int& rows, int& cols) = 0;
    // Resizes the device (SETMODE); false when it cannot.
    virtual bool set_size(int rows, int cols) = 0;
    // Shows what differs between the model and the device.
    virtual void present(const Screen& s) = 0;
    // Waits up to timeout_ms (negative: without limit) for an input event.
    virtual bool wait_event(int timeout_ms, InputEvent& ev) = 0;
    // An event the device has delivered by now, without waiting (read while
    // code runs, for the cancel key).
    virtual bool poll_event(InputEvent& ev) { return wait_event(0, ev); }
    // Hands the terminal to a child process, and takes it back. The child
    // runs on the program's screen with the device's own modes (cooked
    // input, echo, a visible cursor); after it the whole screen is repainted.
    virtual void suspend() {}
    virtual void resume() {}
    // Gives the terminal back for good (every exit path).
    virtual void restore() {}
    // After restore(): writes CP866 text on the screen the user keeps.
    virtual void print_after_restore(std::string_view /*cp866*/) {}
    // A break request (SIGINT, Ctrl+Break) came since the last call; a
    // request ends a wait_event early.
    virtual bool take_break() { return false; }
    // Forgets the input the device has delivered and nobody has read yet.
    virtual void drain_input() {}
    virtual void set_mouse(bool /*on*/) {}
    virtual bool has_mouse() const { return false; }
    // The modifiers held now as KBDSTAT gives them (1 Shift, 4 Ctrl, 8 Alt),
    // as far as the device reports them; input that has arrived is read
    // first (and kept for the next wait).
    virtual int modifiers() { return 0; }
    // Rings: a tone of freq_hz lasting ms milliseconds, the device's own bell
    // when freq_hz is 0, nothing when it is negative (the tone is a pause).
    // Returns the milliseconds of the tone it has spent: a device that plays
    // tones may play a long one in pieces, one call each; a device that
    // cannot hold a tone rings its bell and returns 0 at once. The runtime
    // passes what is left as a pause that looks for the cancel key
    // (rt::tone).
    virtual int bell(int /*freq_hz*/, int /*ms*/) { return 0; }
    // The system clipboard, where the device has one: reads its text (CP866;
    // false when there is none to read) and writes it.
    virtual bool clipboard_read(std::string& /*cp866*/) { return false; }
    virtual void clipboard_write(std::string_view /*cp866*/) {}
    // Monotonic milliseconds; the headless back end has a virtual clock.
    virtual std::int64_t now_ms();
    // Sleeps; the headless back end only advances its clock.
    virtual void sleep_ms(int ms);
};

// The installed back end and the model.
Backend& backend();
Screen& screen();
void install(std::unique_ptr<Backend> b);
// Chooses the back end for a real run: the Windows console, a POSIX terminal
// or (when MERVA_HEADLESS is set) the headless one. False when there is no
// terminal to draw on (nothing is installed then).
bool install_default();
void shutdown();  // restores the device; safe to call more than once
// CP866 text (lines ending in "\n") that shutdown() writes on the screen the
// user keeps once the device is given back: the last words of a quit.
void leave_on_exit(std::string text);

// Presents the model now (unless inside DISPBEGIN).
void flush();
void force_flush();    // even inside DISPBEGIN, and even when nothing changed
void flush_pending();  // what changed, even inside DISPBEGIN (before a key wait)

// ---- colours ---------------------------------------------------------------
// One colour pair ("W+/B", "n/w*", "GR+/RB") as an attribute byte; a pair that
// cannot be read gives `fallback`. An empty foreground or background keeps
// that half of `fallback`.
int color_to_attr(std::string_view pair, int fallback);
// The pair for an attribute byte (NTOCOLOR): "W+/B", bright background as "*".
std::string attr_to_color(int attr);
// The colour setting (SETCOLOR): positions standard, enhanced, border,
// background, unselected.
std::string setcolor();
std::string setcolor(std::string_view spec);  // returns the old setting
int color_attr(int position);                 // 0-based position in the current setting
// A colour argument as the drawing functions read it: the first pair of a
// colour text, or the standard colour when empty.
int attr_of(std::string_view color);
// The n-th comma-separated pair of a colour text, 1-based (GETCLRPAIR);
// "" past the end.
std::string color_pair(std::string_view colours, int n);

// ---- drawing ---------------------------------------------------------------
int maxrow();
int maxcol();
bool iscolor();
bool setmode(int rows, int cols);
int setcursor();
int setcursor(int shape);  // returns the old one
bool setblink();
bool setblink(bool on);  // returns the old one
int row();
int col();
void setpos(int r, int c);
void devpos(int r, int c);
// Writes text at the cursor in attr, moving the cursor; cells off the screen are cut.
void devout(std::string_view text, int attr);
void devout(std::string_view text);  // standard colour
void devout_color(std::string_view text, std::string_view color);
// Writes at a place without moving the cursor (DISPOUTAT).
void put_text(int r, int c, std::string_view text, int attr);
// A box with eight border characters and an optional fill character.
void dispbox(int t, int l, int b, int r, std::string_view chars, int attr);
// Scrolls a region by rows (positive: up) and columns; 0, 0 clears it.
void scroll(int t, int l, int b, int r, int vert = 0, int horiz = 0);
void scroll_all();  // the whole screen cleared in the standard colour
std::string savescreen(int t, int l, int b, int r);
void restscreen(int t, int l, int b, int r, std::string_view cells);
int screenattr(int r, int c);
std::string screenchar(int r, int c);
// Characters and attributes of `count` cells from (r, c), two bytes a cell.
std::string screenstr(int r, int c, int count);
// Sets the attribute of a rectangle (the shadow).
void shadow(int t, int l, int b, int r, int attr);
// The shadow of a box from (t, l) to (b, r): the row below it and the two
// columns to its right, moved two columns on (HB_SHADOW).
void box_shadow(int t, int l, int b, int r, int attr = 0x08);
void dispbegin();
void dispend();
int dispcount();

// Console lines (QOUT, QQOUT): text at the cursor in the standard colour,
// going on at the next row past the right edge; a new line below the last
// row scrolls the screen up; the character 7 rings the bell and shows nothing.
void qqout(std::string_view text);
void qout(std::string_view text);  // a new line first
// Whether QOUT and QQOUT show their text (setting 17, SET CONSOLE); the
// settings hand every change of it down here.
bool output_on();
void output_on(bool on);

// The bell (a tone is rt::tone, a wait of the keyboard's).
void bell();

// The clipboard (HB_GTINFO 15): the system's where the device has one, else
// the program's own; on a terminal a copy also goes to the terminal's
// clipboard where it accepts one. Seams: tests stand in for them.
extern Seam<std::string()> clipboard;               // its text (CP866)
extern Seam<void(std::string_view)> set_clipboard;  // puts a CP866 text there

// Cell-level access for tests and dumps.
Cell cell(int r, int c);
std::string row_text(int r);  // the characters of a row, CP866

}  // namespace rt::con
