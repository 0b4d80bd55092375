// The browse TBrowse (class name "TBROWSE"): a window of rows and columns over
// data that it reaches only through three blocks (skip n rows, go to the top,
// go to the bottom), so the same browse shows a table (TBROWSEDB over the
// current work area) or an array (a skip block over an index). Its columns
// are TBColumn objects (TBCOLUMNNEW). Moves take effect at once on the data;
// drawing is done a row at a time by Stabilize.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rt/value.h"

namespace rt::screens {

// HitTest answers of a browse.
namespace tb_hit {
inline constexpr int None = 0, Cell = -5121, Heading = -5122, Footing = -5123, HeadSep = -5124, FootSep = -5125,
                     ColSep = -5126;
}
// ApplyKey answers.
namespace tb_key {
inline constexpr int Exit = -1, Handled = 0, Unknown = 1;
}

// A column: messages HEADING, FOOTING, BLOCK, WIDTH, PICTURE, COLORBLOCK,
// DEFCOLOR, COLSEP, HEADSEP, FOOTSEP, CARGO ("_NAME" assigns). A heading or
// footing of several lines separates them with ";". Width 0 means the width
// of the heading, the footing or the first value shown, whichever is widest.
class TBColumn final : public Object, public std::enable_shared_from_this<TBColumn> {
public:
    TBColumn(Value heading, Value block);
    std::string class_name() const override { return "TBCOLUMN"; }
    Value send(std::string_view msg, Args& args) override;

    std::string heading, footing;
    Value block, picture, color_block, def_color, cargo;
    Value col_sep, head_sep, foot_sep;  // NIL: the browse's
    int width = 0;
};

// The browse. Messages (upper case; "_NAME" assigns): the frame NTOP, NLEFT,
// NBOTTOM, NRIGHT; the data blocks SKIPBLOCK, GOTOPBLOCK, GOBOTTOMBLOCK; the
// looks HEADSEP, COLSEP, FOOTSEP, COLORSPEC, FREEZE, AUTOLITE; the state
// ROWPOS, COLPOS, ROWCOUNT, COLCOUNT, LEFTVISIBLE, RIGHTVISIBLE, HITTOP,
// HITBOTTOM, STABLE, MROWPOS, MCOLPOS, CARGO; the columns ADDCOLUMN,
// INSCOLUMN, DELCOLUMN, GETCOLUMN, SETCOLUMN, COLWIDTH; the moves DOWN, UP,
// PAGEDOWN, PAGEUP, GOTOP, GOBOTTOM, RIGHT, LEFT, HOME, END, PANLEFT,
// PANRIGHT, PANHOME, PANEND; the drawing CONFIGURE, INVALIDATE, REFRESHALL,
// REFRESHCURRENT, STABILIZE, FORCESTABLE, HILITE, DEHILITE; HITTEST(row,
// column) and APPLYKEY(key).
class TBrowse final : public Object, public std::enable_shared_from_this<TBrowse> {
public:
    TBrowse(int top, int left, int bottom, int right);
    std::string class_name() const override { return "TBROWSE"; }
    Value send(std::string_view msg, Args& args) override;

    void set_skip_block(Value b) { skip_ = std::move(b); }
    void set_go_top_block(Value b) { go_top_ = std::move(b); }
    void set_go_bottom_block(Value b) { go_bottom_ = std::move(b); }
    void add_column(const Value& column);
    void set_head_sep(std::string s) {
        head_sep_ = std::move(s);
        configure();
    }
    void set_col_sep(std::string s) {
        col_sep_ = std::move(s);
        configure();
    }

    // One step of drawing; true once the whole browse is drawn and the data
    // stands on the current row.
    bool stabilize();
    void force_stable();
    bool stable() const { return stable_; }

    void down();
    void up();
    void page_down();
    void page_up();
    void go_top();
    void go_bottom();
    void right();
    void left();
    void home();
    void end();
    void pan_left();
    void pan_right();
    void pan_home();
    void pan_end();

    void hilite();
    void dehilite();
    void invalidate();
    void refresh_all();
    void refresh_current();
    void configure();

    void set_row_pos(int n);
    void set_col_pos(int n);
    int row_pos() const { return row_pos_; }
    int col_pos() const { return col_pos_; }
    int row_count();
    int col_count() const { return static_cast<int>(cols_.size()); }
    int left_visible() const { return left_visible_; }
    int right_visible() const { return right_visible_; }
    bool hit_top() const { return hit_top_; }
    bool hit_bottom() const { return hit_bottom_; }

    int hit_test(int row, int col);
    // The data row (1-based) and the column under a screen place; 0 off the cells.
    int row_at(int row);
    int col_at(int col);
    int apply_key(int key);

private:
    struct Placed {
        int index;  // 1-based column number
        int x;      // first screen column of the cell
        int width;  // columns shown (cut at the right edge)
        int sep_x;  // first screen column of the separator before it, -1 when none
        int sep_w;
    };

    Value self();
    TBColumn* column(int n) const;  // 1-based
    int skip(int n);
    bool skip_to(int row);
    void page(int dir);
    void go_end(bool bottom);
    void ensure_configured();
    void place_columns();
    std::vector<Placed> layout_from(int first_scrolled) const;
    int col_width(int n) const;
    std::string sep_of(int n, int which) const;  // 0 column, 1 heading, 2 footing separator
    int color(int index) const;                  // 1-based colour of the colour setting
    void cell_colors(int n, const Value& v, int& normal, int& high) const;
    std::string cell_text(int n, const Value& v) const;
    void relayout();
    void draw_frame();
    void draw_sep_row(int screen_row, int which);
    void draw_row(int r);
    void draw_cell(int r, const Placed& p, bool high);
    const Placed* placed(int n) const;
    void mark_all();
    void mark(int r);
    void changed() { stable_ = false; }
    void scroll_rows(int by);
    void show_col_pos();
    void full_redraw();

    int top_, left_, bottom_, right_;
    std::vector<Value> cols_;
    Value skip_, go_top_, go_bottom_, cargo_;
    std::string head_sep_, col_sep_ = " ", foot_sep_;
    std::string color_spec_;
    bool auto_lite_ = true;
    int freeze_ = 0;
    int row_pos_ = 1, col_pos_ = 1;
    int left_visible_ = 0, right_visible_ = 0;
    bool hit_top_ = false, hit_bottom_ = false;
    bool stable_ = false;

    // Drawing state.
    bool configured_ = false;
    bool frame_dirty_ = true;
    bool relayout_ = true;  // the window is laid out again from the current row
    std::vector<char> dirty_;
    std::vector<int> widths_;
    std::vector<Placed> placed_;
    int head_rows_ = 0, foot_rows_ = 0;
    bool head_sep_row_ = false, foot_sep_row_ = false;
    int data_top_ = 0;    // screen row of the first data row
    int rows_ = 0;        // data rows of the window
    int data_rows_ = 0;   // rows that hold data
    int cursor_row_ = 1;  // the window row the data stands on (unless relayout_)
};

std::shared_ptr<TBrowse> make_browse(int top, int left, int bottom, int right);
std::shared_ptr<TBColumn> make_column(Value heading, Value block);
// The browse behind a value, or null.
TBrowse* as_browse(const Value& v);

}  // namespace rt::screens
