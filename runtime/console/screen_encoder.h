// The encoder of what a present() writes to a terminal: only the changed
// cells, in UTF-8 and 16 colours, with the repeats and erasures the terminal
// can do; and the sequences for the cursor's shape and the clipboard.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "rt/console.h"
#include "terminfo.h"

namespace rt::con::term {

// Cursor shape sequences (DECSCUSR).
std::string_view cursor_shape_seq(int shape);

// The OSC 52 sequence that puts a CP866 text on the terminal's clipboard (as
// UTF-8 in base64); empty for a text too long for terminals to take
// (kOsc52MaxPayload bytes of base64 at most).
inline constexpr std::size_t kOsc52MaxPayload = 100000;
std::string osc52_seq(std::string_view cp866);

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
