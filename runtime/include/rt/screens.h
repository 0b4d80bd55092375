// Ready-made screens: the list chooser ACHOICE and the scroll-bar class
// HBScrollBar (class function HBSCROLLBAR).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rt/value.h"

namespace rt::screens {

// ---- the list chooser (ACHOICE) --------------------------------------------

// Modes the key handler is called with.
namespace ac_mode {
inline constexpr int Idle = 0,  // the highlight moved (or a navigation key changed nothing)
    HitTop = 1,                 // Up or PgUp could not move: top reached
    HitBottom = 2,              // Down or PgDn could not move: bottom reached
    Exception = 3,              // any key or mouse event the chooser did not take
    NoItem = 4;                 // no item can be chosen
}
// Answers of the key handler.
namespace ac_answer {
inline constexpr int Abort = 0,  // end with 0
    Select = 1,                  // end with the highlighted item's number
    Continue = 2,                // go on
    Goto = 3,                    // jump to the next item whose text begins with LASTKEY's letter
    Redraw = 4;                  // show the window again and go on
}

// A key handler written in C++: (mode, item number 1.., window row 0..) -> answer.
using AchoiceHandler = std::function<int(int mode, int item, int row)>;

struct AchoiceSpec {
    int top = 0, left = 0, bottom = 0, right = 0;
    std::vector<std::string> items;  // CP866 texts
    std::vector<bool> selectable;    // one per item; a shorter list leaves the rest selectable
    // The key handler: a function of the registry named by text (called with
    // mode, item, row; its answer read as a number), or a C++ handler. With
    // neither, the chooser handles Enter, Esc, Left, Right, Home, End and letters itself.
    std::string handler_name;
    AchoiceHandler handler;
    int start = 1;   // the item highlighted first (1-based)
    int winrow = 0;  // the window row (0-based) it is shown on, as far as the list allows
    // Called before an answer 4 redraws: lets a by-name caller re-read its arrays.
    std::function<void(AchoiceSpec&)> refresh;
};

// Runs the chooser; the chosen item's number, or 0 when the user left it or
// no item can be chosen (then it returns at once, after one call of the
// handler in mode 4).
int achoice(AchoiceSpec spec);
// The items, selectable flags and key handler given as values, as ACHOICE
// takes them: items a list of texts (other values show as blanks) or one
// text; flags one logical for all or a list of logicals and expression
// texts; the handler a function name or a block. Both lists are read again
// before a redraw the handler asks for.
void achoice_values(AchoiceSpec& s, const Value& items, const Value& selectable, const Value& handler);
int achoice(int top, int left, int bottom, int right, const std::vector<std::string>& items,
            const std::vector<bool>& selectable = {}, std::string_view handler = {}, int start = 1, int winrow = 0);

// ---- the scroll bar (HBScrollBar) ------------------------------------------

// HitTest answers.
namespace sb_hit {
inline constexpr int None = 0, Thumb = -3073, StartArrow = -3074, EndArrow = -3075, TroughBefore = -3076,
                     TroughAfter = -3077;
}
namespace sb_orient {
inline constexpr int Vertical = 1, Horizontal = 2;
}

// A one-character-wide scroll bar. Messages (upper case; "_NAME" assigns):
// START, END, OFFSET, ORIENT, COLORSPEC, CURRENT, TOTAL, STYLE, CARGO, SBLOCK,
// BARLENGTH, THUMBPOS (read), NEW(start, end, offset, block, orient),
// DISPLAY, UPDATE, HITTEST(row, column).
class ScrollBar final : public Object, public std::enable_shared_from_this<ScrollBar> {
public:
    ScrollBar(int start = 0, int end = 0, int offset = 0, Value block = {}, int orient = sb_orient::Vertical);
    std::string class_name() const override { return "HBSCROLLBAR"; }
    Value send(std::string_view msg, Args& args) override;

    void init(int start, int end, int offset, Value block, int orient);
    // The cells between the two arrows: end - start - 1.
    int bar_length() const { return end_ - start_ - 1; }
    // The thumb's cell, 1-based within the trough.
    int thumb_pos() const;
    // Writes the whole bar (nothing while the bar length is below 2).
    void display();
    // Moves the thumb when its cell changed.
    void update();
    int hit_test(int row, int col) const;

    // Current: any number not above the total; Total: a number of 2 or more.
    // Each returns whether the value was taken.
    bool set_current(double v);
    bool set_total(double v);
    bool set_style(std::string_view s);  // four characters: start arrow, trough, thumb, end arrow
    void set_color_spec(std::string_view s) { color_spec_ = std::string(s); }

    int start() const { return start_; }
    int end() const { return end_; }
    int offset() const { return offset_; }
    int orient() const { return orient_; }
    double current() const { return current_; }
    double total() const { return total_; }
    const std::string& style() const { return style_; }
    const std::string& color_spec() const { return color_spec_; }

private:
    void put(int pos, char ch, int attr) const;
    void colors(int& first, int& second) const;

    int start_ = 0, end_ = 0, offset_ = 0, orient_ = sb_orient::Vertical;
    double current_ = 1, total_ = 100;
    std::string style_;
    std::string color_spec_;
    Value block_, cargo_;
    int shown_thumb_ = 0;  // the thumb cell last drawn; 0 when none
};

std::shared_ptr<ScrollBar> make_scrollbar(int start, int end, int offset, Value block = {},
                                          int orient = sb_orient::Vertical);
// The scroll bar behind a value, or null.
ScrollBar* as_scrollbar(const Value& v);

}  // namespace rt::screens
