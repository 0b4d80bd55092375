// The browse TBrowse and its columns TBColumn; TBROWSENEW, TBROWSEDB,
// TBCOLUMNNEW, and TBREADER (a field's reader for a browse field).
//
// The data is reached only through the skip block: the browse keeps which
// window row the data stands on (cursor_row_) and skips from there to any row
// it draws. Moves act on the data at once; Stabilize then redraws what they
// left invalid, one row per call, and ends with the data on the current row.
#include "rt/tbrowse.h"

#include <algorithm>

#include "rt/console.h"
#include "rt/controls.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/keyboard.h"
#include "rt/macro.h"
#include "rt/props.h"
#include "rt/rdd.h"
#include "rt/readmodal.h"
#include "rt/text.h"

namespace rt::screens {

namespace {

// The lines of a heading or footing ("Name;First" is two lines); "" has none.
std::vector<std::string> lines_of(const std::string& s) {
    // "A;B" gives {"A","B"}, "A;" gives {"A",""} and ";" gives two empty lines.
    std::vector<std::string> out;
    if (s.empty()) return out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t semi = s.find(';', from);
        out.push_back(s.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
        if (semi == std::string::npos) break;
        from = semi + 1;
    }
    return out;
}

// The widest line of a heading or footing: "Name;First" gives 5.
int widest(const std::string& s) {
    int w = 0;
    for (const std::string& l : lines_of(s)) w = std::max(w, static_cast<int>(l.size()));
    return w;
}

// A text of exactly n columns: cut, or filled with `fill` on both sides
// (more on the right), so that a separator's middle character stays in the
// middle.
std::string fit_middle(const std::string& s, int n, char fill) {
    // A longer text is cut from its middle: "abcde" at 3 gives "bcd". A shorter one is padded:
    // "-+-" at 6 with '-' gets one fill before and two after.
    if (n <= 0) return {};
    const int len = static_cast<int>(s.size());
    if (len >= n) return s.substr(static_cast<std::size_t>((len - n) / 2), static_cast<std::size_t>(n));
    const int before = (n - len) / 2;
    return std::string(static_cast<std::size_t>(before), fill) + s +
           std::string(static_cast<std::size_t>(n - len - before), fill);
}

}  // namespace

// ---- columns --------------------------------------------------------------------

TBColumn::TBColumn(Value h, Value b) : heading(h.is_text() ? h.text() : std::string()), block(std::move(b)) {}

// A width set below 0 is raised to 0. Width 0 means the browse measures the column itself when it
// lays the window out.
Value TBColumn::send(std::string_view msg, Args& a) {
    static constexpr PropRow<TBColumn> kProps[] = {
        {"HEADING", prop::text<&TBColumn::heading>},
        {"FOOTING", prop::text<&TBColumn::footing>},
        {"BLOCK", prop::any<&TBColumn::block>},
        {"PICTURE", prop::any<&TBColumn::picture>},
        {"COLORBLOCK", prop::any<&TBColumn::color_block>},
        {"DEFCOLOR", prop::any<&TBColumn::def_color>},
        {"CARGO", prop::any<&TBColumn::cargo>},
        {"COLSEP", prop::any<&TBColumn::col_sep>},
        {"HEADSEP", prop::any<&TBColumn::head_sep>},
        {"FOOTSEP", prop::any<&TBColumn::foot_sep>},
        {"WIDTH",
         [](TBColumn& c, const Prop& p) { return p.integer(c.width, [&c] { c.width = std::max(0, c.width); }); }},
        {"CLASSNAME", prop::read<&TBColumn::class_name>},
    };
    static_assert(distinct_names(kProps));
    const Prop p(msg, a);
    if (const auto* row = find_row(kProps, p.name())) return row->access(*this, p);
    return no_method(p.name());
}

std::shared_ptr<TBColumn> make_column(Value heading, Value block) {
    return std::make_shared<TBColumn>(std::move(heading), std::move(block));
}

// ---- the browse: data and layout ------------------------------------------------

TBrowse::TBrowse(int top, int left, int bottom, int right)
    : top_(top), left_(left), bottom_(bottom), right_(right), color_spec_(con::setcolor()) {}

// Answers NIL unless a std::shared_ptr owns the browse, as make_browse arranges.
Value TBrowse::self() {
    if (auto me = weak_from_this().lock()) return ObjectPtr(me);
    return {};
}

// Columns are 1-based. Out of range, or an entry that is not a TBColumn, gives null, and callers
// then skip the column.
TBColumn* TBrowse::column(int n) const {
    if (n < 1 || n > col_count()) return nullptr;
    const Value& c = cols_[static_cast<std::size_t>(n - 1)];
    return c.is_object() ? dynamic_cast<TBColumn*>(c.obj().get()) : nullptr;
}

// configure only flags the layout; ensure_configured redoes it on the next use.
void TBrowse::add_column(const Value& c) {
    cols_.push_back(c);
    configure();
}

// The block's answer is kept within the request's direction and size. Asked 5 and answering 7
// gives 5; answering -2 gives 0. No block or a non-numeric answer counts as no move.
int TBrowse::skip(int n) {
    if (n == 0 || !skip_.is_block()) return 0;
    const Value got = eval_block(skip_.block(), Args{Value(n)});
    if (!got.is_number()) return 0;
    const int g = got.as_int();
    return n > 0 ? std::clamp(g, 0, n) : std::clamp(g, n, 0);
}

// cursor_row_ is the window row the data stands on, and it grows by what was actually skipped.
// From row 2 to row 5 with only 1 record skipped, cursor_row_ becomes 3 and the call answers
// false.
bool TBrowse::skip_to(int row) {
    const int want = row - cursor_row_;
    const int got = skip(want);
    cursor_row_ += got;
    return got == want;
}

// dirty_ is indexed by window row from 1; slot 0 is unused, and rows outside the window are
// ignored.
void TBrowse::mark(int r) {
    if (r >= 1 && r < static_cast<int>(dirty_.size())) dirty_[static_cast<std::size_t>(r)] = 1;
    changed();
}

void TBrowse::mark_all() {
    std::fill(dirty_.begin(), dirty_.end(), 1);
    changed();
}

void TBrowse::full_redraw() {
    frame_dirty_ = true;
    mark_all();
}

void TBrowse::configure() {
    configured_ = false;
    frame_dirty_ = true;
    changed();
}

// which is 0 for the column separator, 1 for the heading one and 2 for the footing one. A column's
// own text wins over the browse's, even an empty text.
std::string TBrowse::sep_of(int n, int which) const {
    const TBColumn* c = column(n);
    const Value* own = c ? (which == 0 ? &c->col_sep : which == 1 ? &c->head_sep : &c->foot_sep) : nullptr;
    if (own && own->is_text()) return own->text();
    return which == 0 ? col_sep_ : which == 1 ? head_sep_ : foot_sep_;
}

int TBrowse::col_width(int n) const {
    return n >= 1 && n <= static_cast<int>(widths_.size()) ? widths_[static_cast<std::size_t>(n - 1)] : 0;
}

// NIL shows as an empty cell; any other value goes through transform with the column's picture, or
// with NIL when there is none.
std::string TBrowse::cell_text(int n, const Value& v) const {
    const TBColumn* c = column(n);
    if (v.is_nil()) return {};
    if (c && c->picture.is_text()) return transform(v, c->picture);
    return transform(v, Value());
}

// Rebuilds the frame rows, the data rows and the column widths only after configure. With top 2,
// bottom 20, a two-line heading, a heading separator, a one-line footing and a footing separator,
// frame is 5, rows_ is 14 and data_top_ is 5.
void TBrowse::ensure_configured() {
    if (configured_) return;
    head_rows_ = foot_rows_ = 0;
    head_sep_row_ = foot_sep_row_ = false;
    for (int n = 1; n <= col_count(); ++n) {
        const TBColumn* c = column(n);
        if (!c) continue;
        head_rows_ = std::max(head_rows_, static_cast<int>(lines_of(c->heading).size()));
        foot_rows_ = std::max(foot_rows_, static_cast<int>(lines_of(c->footing).size()));
        head_sep_row_ = head_sep_row_ || !sep_of(n, 1).empty();
        foot_sep_row_ = foot_sep_row_ || !sep_of(n, 2).empty();
    }
    const int frame = head_rows_ + foot_rows_ + (head_sep_row_ ? 1 : 0) + (foot_sep_row_ ? 1 : 0);
    rows_ = std::max(0, bottom_ - top_ + 1 - frame);
    data_top_ = top_ + head_rows_ + (head_sep_row_ ? 1 : 0);
    // One dirty flag per data row, plus slot 0.
    dirty_.assign(static_cast<std::size_t>(rows_ + 1), 1);
    row_pos_ = std::clamp(row_pos_, 1, std::max(1, rows_));

    // A column without a width of its own is as wide as its heading, its
    // footing or the value of the current row, whichever is widest.
    if (!relayout_) skip_to(row_pos_);
    relayout_ = true;  // the window is laid out anew around the current row
    widths_.assign(static_cast<std::size_t>(col_count()), 0);
    for (int n = 1; n <= col_count(); ++n) {
        const TBColumn* c = column(n);
        if (!c) continue;
        int w = c->width;
        if (w == 0) {
            const Value v = c->block.is_block() ? eval_block(c->block.block()) : Value();
            w = std::max({widest(c->heading), widest(c->footing), static_cast<int>(cell_text(n, v).size())});
        }
        widths_[static_cast<std::size_t>(n - 1)] = std::max(1, w);
    }
    configured_ = true;
    place_columns();
    frame_dirty_ = true;
}

// The columns shown when the scrolled part begins at `first`: the frozen
// ones, then as many as fit whole; the first one placed is cut at the right
// edge when it does not fit.
std::vector<TBrowse::Placed> TBrowse::layout_from(int first) const {
    // Each column after the first is preceded by its separator. A column is placed whole when its
    // last cell fits by right_. When must is set, a column that only begins in time is placed cut
    // to the space left. With left 0, right 19, widths 8 and a separator of width 3: column 1
    // takes 0 to 7, column 2 has its separator at 8 to 10 and takes 11 to 18, and column 3 would
    // end at 29, so the loop stops.
    std::vector<Placed> out;
    int x = left_;
    auto place = [&](int n, bool must) {
        if (x > right_) return false;
        const int sep_w = out.empty() ? 0 : static_cast<int>(sep_of(n, 0).size());
        const int w = col_width(n);
        if (x + sep_w + w - 1 > right_ && !(must && x + sep_w <= right_)) return false;
        Placed p{n, x + sep_w, std::min(w, right_ - (x + sep_w) + 1), out.empty() ? -1 : x, sep_w};
        out.push_back(p);
        x = p.x + p.width;
        return true;
    };
    // Frozen columns always come first, from column 1, and only the very first column on screen
    // may be cut.
    for (int n = 1; n <= freeze_ && n <= col_count(); ++n) place(n, out.empty());
    bool first_scrolled = true;
    for (int n = std::max(first, freeze_ + 1); n <= col_count(); ++n) {
        // A scrolled column may be cut only when no frozen column was placed before it.
        if (!place(n, first_scrolled && out.empty())) break;
        first_scrolled = false;
    }
    return out;
}

// Clamps freeze, the current column and the first scrolled column, then moves the first scrolled
// column right until the current one is shown. With columns 10 wide, no separators and a window 25
// wide, current column 5 and first scrolled column 1, the loop stops at 4, which shows 4 and 5.
void TBrowse::place_columns() {
    const int n = col_count();
    if (n == 0) {
        placed_.clear();
        left_visible_ = right_visible_ = 0;
        col_pos_ = 1;
        return;
    }
    freeze_ = std::clamp(freeze_, 0, n);
    col_pos_ = std::clamp(col_pos_, 1, n);
    left_visible_ = std::clamp(left_visible_, freeze_ + 1, std::max(freeze_ + 1, n));
    // A frozen current column is always shown, so the scrolled part is left where it was.
    if (col_pos_ > freeze_) {
        if (col_pos_ < left_visible_) left_visible_ = col_pos_;
        while (left_visible_ < col_pos_) {
            const auto l = layout_from(left_visible_);
            if (!l.empty() && l.back().index >= col_pos_) break;
            ++left_visible_;
        }
    }
    placed_ = layout_from(left_visible_);
    right_visible_ = placed_.empty() ? 0 : placed_.back().index;
    // When no scrolled column fits, left_visible_ is kept at freeze_+1, or 0 when every column is
    // frozen.
    if (right_visible_ <= freeze_) left_visible_ = freeze_ < n ? freeze_ + 1 : 0;
}

// Null when column n is not on screen.
const TBrowse::Placed* TBrowse::placed(int n) const {
    for (const Placed& p : placed_)
        if (p.index == n) return &p;
    return nullptr;
}

// The window laid out again around the current row, which the data stands
// on: the rows below it are filled first, and when the data ends before the
// window does, rows above it fill the rest (so the last page is always
// full and the current row moves down).
void TBrowse::relayout() {
    // The data stands on the current record. It skips forward to the record due on the last row,
    // then back up to the top, leaving cursor_row_ 1. With 10 rows, p 4 and plenty of data: below
    // 6, back 9, row_pos_ 4. With only 2 records after the current one, below is 2 and row_pos_
    // becomes 8. With 3 records where the current one is the first: below 2, back 2, data_rows_ 3,
    // row_pos_ 1.
    relayout_ = false;
    cursor_row_ = 1;
    if (rows_ < 1) return;
    const int p = std::clamp(row_pos_, 1, rows_);
    const int below = skip(rows_ - p);
    const int back = -skip(-(rows_ - 1));
    data_rows_ = back + 1;
    row_pos_ = std::max(1, back + 1 - below);
    mark_all();
}

// ---- colours ------------------------------------------------------------------

int TBrowse::color(int index) const {
    // Index 2 falls back to con::color_attr(1) and every other index to con::color_attr(0) when
    // the colour text has no such part.
    const int fallback = con::color_attr(index == 2 ? 1 : 0);
    return spec_color(color_spec_, index, fallback);
}

// Starts from colour parts 1 and 2, then takes a {normal, high} pair of part numbers from
// def_color, and then from the colour block's answer for the value. The block's pair overrides
// def_color; a missing or non-numeric entry keeps the earlier one.
void TBrowse::cell_colors(int n, const Value& v, int& normal, int& high) const {
    normal = color(1);
    high = color(2);
    const TBColumn* c = column(n);
    if (!c) return;
    auto take = [&](const Value& pair) {
        if (!pair.is_array()) return;
        const Value& a = at1(pair, 1);
        const Value& b = at1(pair, 2);
        if (a.is_number()) normal = color(a.as_int());
        if (b.is_number()) high = color(b.as_int());
    };
    take(c->def_color);
    if (c->color_block.is_block()) take(eval_block(c->color_block.block(), Args{v}));
}

// ---- drawing ---------------------------------------------------------------------

void TBrowse::draw_sep_row(int screen_row, int which) {
    const int plain = color(1);
    con::put_text(screen_row, left_, std::string(static_cast<std::size_t>(right_ - left_ + 1), ' '), plain);
    for (const Placed& p : placed_) {
        const std::string s = sep_of(p.index, which);
        const char fill = s.empty() ? ' ' : s.back();
        if (p.sep_w > 0) con::put_text(screen_row, p.sep_x, fit_middle(s, p.sep_w, fill), plain);
        con::put_text(screen_row, p.x, std::string(static_cast<std::size_t>(p.width), fill), plain);
    }
}

// Heading lines are written from top_ down and footing lines end on bottom_. A column with fewer
// lines gets blanks, and each line is padded to the placed width.
void TBrowse::draw_frame() {
    const int plain = color(1);
    const std::string blank(static_cast<std::size_t>(std::max(0, right_ - left_ + 1)), ' ');
    auto text_rows = [&](int first_row, int count, bool footing) {
        for (int i = 0; i < count; ++i) {
            con::put_text(first_row + i, left_, blank, plain);
            for (const Placed& p : placed_) {
                const TBColumn* c = column(p.index);
                if (!c) continue;
                const auto lines = lines_of(footing ? c->footing : c->heading);
                const std::string line = i < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(i)] : "";
                con::put_text(first_row + i, p.x, padr(line, p.width), plain);
            }
        }
    };
    con::dispbegin();
    text_rows(top_, head_rows_, false);
    if (head_sep_row_) draw_sep_row(top_ + head_rows_, 1);
    if (foot_sep_row_) draw_sep_row(bottom_ - foot_rows_, 2);
    text_rows(bottom_ - foot_rows_ + 1, foot_rows_, true);
    con::dispend();
}

// The block is evaluated wherever the data stands, so callers must skip_to(r) first.
void TBrowse::draw_cell(int r, const Placed& p, bool high) {
    const TBColumn* c = column(p.index);
    const Value v = c && c->block.is_block() ? eval_block(c->block.block()) : Value();
    std::string t = cell_text(p.index, v);
    // A number shorter than the cell is right-aligned; everything else is left-aligned.
    t = v.is_number() && static_cast<int>(t.size()) < p.width ? padl(t, p.width) : padr(t, p.width);
    int normal, hi;
    cell_colors(p.index, v, normal, hi);
    con::put_text(data_top_ + r - 1, p.x, t, high ? hi : normal);
}

// The dirty flag is cleared first, so a row is drawn once per marking.
void TBrowse::draw_row(int r) {
    dirty_[static_cast<std::size_t>(r)] = 0;
    const int screen_row = data_top_ + r - 1;
    bool data = r <= data_rows_;
    // A short skip means the data now ends at cursor_row_. Every row below it is marked, so it is
    // drawn blank on later calls.
    if (data && !skip_to(r)) {
        // The data ended before this row (rows were taken away under the browse).
        data_rows_ = cursor_row_;
        row_pos_ = std::min(row_pos_, data_rows_);
        for (int k = data_rows_ + 1; k <= rows_; ++k) mark(k);
        data = false;
    }
    const int plain = color(1);
    con::dispbegin();
    con::put_text(screen_row, left_, std::string(static_cast<std::size_t>(right_ - left_ + 1), ' '), plain);
    for (const Placed& p : placed_) {
        // Separators are drawn on every row, rows without data included.
        if (p.sep_w > 0) con::put_text(screen_row, p.sep_x, sep_of(p.index, 0), plain);
        if (data) draw_cell(r, p, false);
    }
    con::dispend();
}

// Each call does one step and answers false until done. The steps are: the frame (in the same call
// as what follows), a pending relayout, then one dirty row. The last call puts the data on the
// current row, highlights it when auto-lite is on, places the cursor and answers true.
bool TBrowse::stabilize() {
    ensure_configured();
    if (stable_) return true;
    if (rows_ < 1) {
        if (frame_dirty_) draw_frame();
        frame_dirty_ = false;
        stable_ = true;
        return true;
    }
    if (frame_dirty_) {
        draw_frame();
        frame_dirty_ = false;
    }
    if (relayout_) {
        relayout();
        return false;
    }
    // Rows are redrawn top to bottom, one per call, so a caller can handle keys between rows.
    for (int r = 1; r <= rows_; ++r) {
        if (dirty_[static_cast<std::size_t>(r)]) {
            draw_row(r);
            return false;
        }
    }
    // The data is left on the current row, so a caller can read the current record once stabilize
    // answers true.
    skip_to(row_pos_);
    if (auto_lite_) hilite();
    if (const Placed* p = placed(col_pos_)) con::setpos(data_top_ + row_pos_ - 1, p->x);
    stable_ = true;
    return true;
}

void TBrowse::force_stable() {
    while (!stabilize()) {
    }
}

void TBrowse::hilite() {
    ensure_configured();
    // Nothing is drawn while a relayout is pending, since row_pos_ is not final yet, or when the
    // current row has no data.
    if (relayout_ || rows_ < 1 || row_pos_ > data_rows_) return;
    const Placed* p = placed(col_pos_);
    if (!p || !skip_to(row_pos_)) return;
    draw_cell(row_pos_, *p, true);
}

void TBrowse::dehilite() {
    ensure_configured();
    if (relayout_ || rows_ < 1 || row_pos_ > data_rows_) return;
    const Placed* p = placed(col_pos_);
    if (!p || !skip_to(row_pos_)) return;
    draw_cell(row_pos_, *p, false);
}

// Redraws everything from the same data position, without a relayout.
void TBrowse::invalidate() {
    ensure_configured();
    full_redraw();
}

// The data is brought to the current row first, because relayout lays the window out around
// whatever record the data stands on.
void TBrowse::refresh_all() {
    ensure_configured();
    if (!relayout_) skip_to(row_pos_);
    relayout_ = true;
    full_redraw();
}

void TBrowse::refresh_current() {
    ensure_configured();
    mark(row_pos_);
}

// ---- moves ---------------------------------------------------------------------

void TBrowse::scroll_rows(int by) {
    // dirty_ flags follow their rows. A positive by moves each flag up one row and marks the last
    // row for the new record. A negative by moves them down, marks row 1, and adds one row of
    // data, up to rows_.
    con::scroll(data_top_, left_, data_top_ + rows_ - 1, right_, by, 0);
    if (by > 0) {
        std::rotate(dirty_.begin() + 1, dirty_.begin() + 2, dirty_.end());
        mark(rows_);
    } else {
        std::rotate(dirty_.begin() + 1, dirty_.end() - 1, dirty_.end());
        mark(1);
        data_rows_ = std::min(rows_, data_rows_ + 1);
    }
}

void TBrowse::down() {
    ensure_configured();
    hit_top_ = hit_bottom_ = false;
    changed();
    if (rows_ < 1) return;
    // With a relayout pending, the data stands on the current record. The move goes straight to
    // the data, and row_pos_ only tells relayout where to put it.
    if (relayout_) {
        if (skip(1) == 1) row_pos_ = std::min(row_pos_ + 1, rows_);
        else hit_bottom_ = true;
        return;
    }
    // skip(1) answering anything but 1 has moved nothing, so cursor_row_ still matches the data.
    skip_to(row_pos_);
    if (skip(1) != 1) {
        hit_bottom_ = true;
        return;
    }
    // The old row is marked so its highlight is removed. On the last row the window scrolls
    // instead, and the data stays on the last row.
    ++cursor_row_;
    mark(row_pos_);
    if (row_pos_ < rows_) {
        ++row_pos_;
        data_rows_ = std::max(data_rows_, row_pos_);
        mark(row_pos_);
    } else {
        scroll_rows(1);
        cursor_row_ = rows_;
    }
}

void TBrowse::up() {
    ensure_configured();
    hit_top_ = hit_bottom_ = false;
    changed();
    if (rows_ < 1) return;
    // As in down: with a relayout pending, only the data and the hint row_pos_ move.
    if (relayout_) {
        if (skip(-1) == -1) row_pos_ = std::max(row_pos_ - 1, 1);
        else hit_top_ = true;
        return;
    }
    skip_to(row_pos_);
    if (skip(-1) != -1) {
        hit_top_ = true;
        return;
    }
    --cursor_row_;
    mark(row_pos_);
    if (row_pos_ > 1) {
        --row_pos_;
        mark(row_pos_);
    } else {
        scroll_rows(-1);
        cursor_row_ = 1;
    }
}

// A page down (dir 1) or up (-1): the data moves a window's rows, and the
// window is drawn anew from it; at the end it stays and says it hit it.
void TBrowse::page(int dir) {
    // Any partial move counts as a page: with 4 records left and 10 rows, the data moves 4 and
    // relayout places the current row.
    ensure_configured();
    hit_top_ = hit_bottom_ = false;
    changed();
    if (rows_ < 1) return;
    if (!relayout_) skip_to(row_pos_);
    if (skip(dir * rows_) == 0) {
        (dir > 0 ? hit_bottom_ : hit_top_) = true;
        // Nothing moved, so the data is still on row_pos_, where skip_to left it.
        if (!relayout_) cursor_row_ = row_pos_;
        return;
    }
    relayout_ = true;
    full_redraw();
}

void TBrowse::page_down() { page(1); }
void TBrowse::page_up() { page(-1); }

// The data's first (or, `bottom`, last) row through its block, shown on the
// window's first (or last) row.
void TBrowse::go_end(bool bottom) {
    // The go-top or go-bottom block alone positions the data. relayout then fills the window from
    // it: going to the bottom of 3 records puts the last one on row 3.
    ensure_configured();
    hit_top_ = hit_bottom_ = false;
    const Value& block = bottom ? go_bottom_ : go_top_;
    if (block.is_block()) eval_block(block.block());
    row_pos_ = bottom ? std::max(1, rows_) : 1;
    relayout_ = true;
    full_redraw();
}

void TBrowse::go_top() { go_end(false); }
void TBrowse::go_bottom() { go_end(true); }

// The row is clamped to the window and cannot pass the last row with data: asking for 9 with 5
// data rows stops at 5.
void TBrowse::set_row_pos(int n) {
    ensure_configured();
    changed();
    if (rows_ < 1) return;
    n = std::clamp(n, 1, rows_);
    // With a relayout pending, the row is only remembered; relayout places it.
    if (relayout_) {
        row_pos_ = n;
        return;
    }
    mark(row_pos_);
    skip_to(std::min(n, std::max(1, data_rows_)));
    row_pos_ = cursor_row_;
    mark(row_pos_);
}

// After a pan: the current column kept among the columns shown.
void TBrowse::show_col_pos() {
    // After a pan, a current column that is not frozen is moved into the columns now shown.
    placed_ = layout_from(left_visible_);
    right_visible_ = placed_.empty() ? 0 : placed_.back().index;
    if (col_pos_ > freeze_ && right_visible_ > freeze_) col_pos_ = std::clamp(col_pos_, left_visible_, right_visible_);
    full_redraw();
}

// The current row is marked so its old highlight is redrawn. Columns are placed again only when
// the new column is off screen.
void TBrowse::set_col_pos(int n) {
    ensure_configured();
    if (col_count() == 0) return;
    mark(row_pos_);
    col_pos_ = std::clamp(n, 1, col_count());
    if (!placed(col_pos_)) {
        place_columns();
        full_redraw();
    }
}

void TBrowse::right() {
    if (col_pos_ < col_count()) set_col_pos(col_pos_ + 1);
}
void TBrowse::left() {
    if (col_pos_ > 1) set_col_pos(col_pos_ - 1);
}
// Home goes to column 1 when columns are frozen, else to the leftmost one shown; End goes to the
// rightmost one shown.
void TBrowse::home() {
    ensure_configured();
    set_col_pos(freeze_ > 0 ? 1 : left_visible_);
}
void TBrowse::end() {
    ensure_configured();
    set_col_pos(right_visible_);
}
void TBrowse::pan_home() {
    ensure_configured();
    left_visible_ = freeze_ + 1;
    col_pos_ = 1;
    place_columns();
    full_redraw();
}
void TBrowse::pan_end() {
    ensure_configured();
    // Making the last column current lets place_columns scroll until it is shown.
    col_pos_ = col_count();
    place_columns();
    full_redraw();
}
void TBrowse::pan_left() {
    ensure_configured();
    if (left_visible_ <= freeze_ + 1) return;
    --left_visible_;
    show_col_pos();
}
void TBrowse::pan_right() {
    ensure_configured();
    // No pan once the last column is shown.
    if (right_visible_ >= col_count() || left_visible_ >= col_count()) return;
    ++left_visible_;
    show_col_pos();
}

// ---- the mouse and keys -------------------------------------------------------------

int TBrowse::hit_test(int row, int col) {
    // With top 2, a two-line heading and a heading separator, rows 2 and 3 are Heading, row 4 is
    // HeadSep and data starts at 5.
    ensure_configured();
    if (row < top_ || row > bottom_ || col < left_ || col > right_) return tb_hit::None;
    if (row < top_ + head_rows_) return tb_hit::Heading;
    if (head_sep_row_ && row == top_ + head_rows_) return tb_hit::HeadSep;
    if (row >= data_top_ && row < data_top_ + rows_) {
        for (const Placed& p : placed_) {
            // Within a data row, each separator gap is checked before its cell. Columns not
            // reached, and space past the last column, answer None.
            if (p.sep_w > 0 && col >= p.sep_x && col < p.sep_x + p.sep_w) return tb_hit::ColSep;
            if (col >= p.x && col < p.x + p.width) return tb_hit::Cell;
        }
        return tb_hit::None;
    }
    if (foot_sep_row_ && row == bottom_ - foot_rows_) return tb_hit::FootSep;
    if (row > bottom_ - foot_rows_) return tb_hit::Footing;
    return tb_hit::None;
}

int TBrowse::row_at(int row) {
    ensure_configured();
    return row >= data_top_ && row < data_top_ + rows_ ? row - data_top_ + 1 : 0;
}

int TBrowse::col_at(int col) {
    ensure_configured();
    for (const Placed& p : placed_)
        if (col >= p.x && col < p.x + p.width) return p.index;
    return 0;
}

namespace {
// Maps each key to the move method it runs.
struct KeyMove {
    int key;
    void (TBrowse::*move)();
};
// Wheel forward moves up and wheel back moves down.
constexpr KeyMove kKeyMoves[] = {
    {key::Down, &TBrowse::down},         {key::Up, &TBrowse::up},
    {key::PgDn, &TBrowse::page_down},    {key::PgUp, &TBrowse::page_up},
    {key::CtrlPgUp, &TBrowse::go_top},   {key::CtrlPgDn, &TBrowse::go_bottom},
    {key::Right, &TBrowse::right},       {key::Left, &TBrowse::left},
    {key::Home, &TBrowse::home},         {key::End, &TBrowse::end},
    {key::CtrlLeft, &TBrowse::pan_left}, {key::CtrlRight, &TBrowse::pan_right},
    {key::CtrlHome, &TBrowse::pan_home}, {key::CtrlEnd, &TBrowse::pan_end},
    {key::WheelFwd, &TBrowse::up},       {key::WheelBack, &TBrowse::down},
};
}  // namespace

// Esc answers Exit without moving. A left click moves the row and column only when it lands on a
// cell, using the mouse position from mrow() and mcol().
int TBrowse::apply_key(int k) {
    if (k == key::Esc) return tb_key::Exit;
    if (k == key::LDown) {
        const int r = mrow(), c = mcol();
        if (hit_test(r, c) != tb_hit::Cell) return tb_key::Unknown;
        set_row_pos(row_at(r));
        set_col_pos(col_at(c));
        return tb_key::Handled;
    }
    for (const KeyMove& m : kKeyMoves) {
        if (m.key != k) continue;
        (this->*m.move)();
        return tb_key::Handled;
    }
    return tb_key::Unknown;
}

// ---- messages --------------------------------------------------------------------

Value TBrowse::send(std::string_view msg, Args& a) {
    // Geometry and separator setters call configure so the layout is redone. A colour text only
    // forces a full redraw. ROWPOS and COLPOS go through the move setters.
    static constexpr PropRow<TBrowse> kProps[] = {
        {"NTOP", prop::integer<&TBrowse::top_, &TBrowse::configure>},
        {"NLEFT", prop::integer<&TBrowse::left_, &TBrowse::configure>},
        {"NBOTTOM", prop::integer<&TBrowse::bottom_, &TBrowse::configure>},
        {"NRIGHT", prop::integer<&TBrowse::right_, &TBrowse::configure>},
        {"SKIPBLOCK", prop::block<&TBrowse::skip_>},
        {"GOTOPBLOCK", prop::block<&TBrowse::go_top_>},
        {"GOBOTTOMBLOCK", prop::block<&TBrowse::go_bottom_>},
        {"HEADSEP", prop::text<&TBrowse::head_sep_, &TBrowse::configure>},
        {"COLSEP", prop::text<&TBrowse::col_sep_, &TBrowse::configure>},
        {"FOOTSEP", prop::text<&TBrowse::foot_sep_, &TBrowse::configure>},
        {"COLORSPEC", prop::text<&TBrowse::color_spec_, &TBrowse::full_redraw>},
        {"AUTOLITE", prop::logical<&TBrowse::auto_lite_>},
        {"FREEZE",
         [](TBrowse& b, const Prop& p) {
             // A negative freeze becomes 0, and the layout is redone.
             return p.integer(b.freeze_, [&b] {
                 b.freeze_ = std::max(0, b.freeze_);
                 b.configure();
             });
         }},
        {"CARGO", prop::any<&TBrowse::cargo_>},
        {"ROWPOS",
         [](TBrowse& b, const Prop& p) -> Value {
             if (p.setting() && p.value().is_number()) b.set_row_pos(p.value().as_int());
             return b.row_pos_;
         }},
        {"COLPOS",
         [](TBrowse& b, const Prop& p) -> Value {
             if (p.setting() && p.value().is_number()) b.set_col_pos(p.value().as_int());
             return b.col_pos_;
         }},
        {"ROWCOUNT", prop::read<&TBrowse::row_count>},
        {"COLCOUNT", prop::read<&TBrowse::col_count>},
        {"LEFTVISIBLE", [](TBrowse& b, const Prop&) -> Value { return (b.ensure_configured(), b.left_visible_); }},
        {"RIGHTVISIBLE", [](TBrowse& b, const Prop&) -> Value { return (b.ensure_configured(), b.right_visible_); }},
        {"HITTOP", prop::read<&TBrowse::hit_top_>},
        {"HITBOTTOM", prop::read<&TBrowse::hit_bottom_>},
        {"STABLE", prop::read<&TBrowse::stable_>},
        {"MROWPOS",
         [](TBrowse& b, const Prop&) -> Value {
             return b.hit_test(mrow(), mcol()) == tb_hit::Cell ? b.row_at(mrow()) : 0;
         }},
        {"MCOLPOS",
         [](TBrowse& b, const Prop&) -> Value {
             return b.hit_test(mrow(), mcol()) == tb_hit::Cell ? b.col_at(mcol()) : 0;
         }},
        {"CLASSNAME", prop::read<&TBrowse::class_name>},
    };
    static constexpr ActionRow<TBrowse> kActions[] = {
        {"DOWN", &TBrowse::down},
        {"UP", &TBrowse::up},
        {"PAGEDOWN", &TBrowse::page_down},
        {"PAGEUP", &TBrowse::page_up},
        {"GOTOP", &TBrowse::go_top},
        {"GOBOTTOM", &TBrowse::go_bottom},
        {"RIGHT", &TBrowse::right},
        {"LEFT", &TBrowse::left},
        {"HOME", &TBrowse::home},
        {"END", &TBrowse::end},
        {"PANLEFT", &TBrowse::pan_left},
        {"PANRIGHT", &TBrowse::pan_right},
        {"PANHOME", &TBrowse::pan_home},
        {"PANEND", &TBrowse::pan_end},
        {"CONFIGURE", &TBrowse::configure},
        {"INVALIDATE", &TBrowse::invalidate},
        {"REFRESHALL", &TBrowse::refresh_all},
        {"REFRESHCURRENT", &TBrowse::refresh_current},
        {"FORCESTABLE", &TBrowse::force_stable},
        {"HILITE", &TBrowse::hilite},
        {"DEHILITE", &TBrowse::dehilite},
    };
    static_assert(distinct_names(kProps, kActions));

    const Prop p(msg, a);
    const std::string& m = p.name();
    if (const auto* row = find_row(kProps, m)) return row->access(*this, p);
    // Each action answers the browse itself, so calls can be chained.
    if (run_action(kActions, *this, m)) return self();

    // ADDCOLUMN takes the column first; INSCOLUMN and SETCOLUMN take a position and then the
    // column.
    if (m == "ADDCOLUMN" || m == "INSCOLUMN" || m == "SETCOLUMN") {
        const bool add = m == "ADDCOLUMN";
        const Value& col = add ? a[0] : a[1];
        if (!col.is_object() || !dynamic_cast<TBColumn*>(col.obj().get())) return ops::arg_error(1099, m, a);
        if (add) {
            add_column(col);
            return self();
        }
        const int n = int_arg(a, 0);
        // INSCOLUMN also accepts one past the end, which appends: with 3 columns, INSCOLUMN 4
        // appends, while SETCOLUMN 4 is a bound error.
        const int limit = col_count() + (m == "INSCOLUMN" ? 1 : 0);
        if (n < 1 || n > limit) return ops::raise_error(static_cast<int>(Gen::Bound), 1132, "Bound error", m, a);
        // SETCOLUMN answers the column it replaced; INSCOLUMN answers the browse.
        Value old = m == "SETCOLUMN" ? cols_[static_cast<std::size_t>(n - 1)] : Value();
        if (m == "SETCOLUMN") cols_[static_cast<std::size_t>(n - 1)] = col;
        else cols_.insert(cols_.begin() + (n - 1), col);
        configure();
        return m == "SETCOLUMN" ? old : self();
    }
    if (m == "DELCOLUMN" || m == "GETCOLUMN") {
        const int n = int_arg(a, 0);
        if (n < 1 || n > col_count()) return ops::raise_error(static_cast<int>(Gen::Bound), 1132, "Bound error", m, a);
        // DELCOLUMN answers the column it removed.
        Value c = cols_[static_cast<std::size_t>(n - 1)];
        if (m == "DELCOLUMN") {
            cols_.erase(cols_.begin() + (n - 1));
            configure();
        }
        return c;
    }
    // Out of range gives 0.
    if (m == "COLWIDTH") return (ensure_configured(), col_width(int_arg(a, 0)));
    if (m == "STABILIZE") return stabilize();
    if (m == "HITTEST") return hit_test(int_arg(a, 0, -1), int_arg(a, 1, -1));
    if (m == "APPLYKEY") return apply_key(int_arg(a, 0));
    return no_method(m);
}

int TBrowse::row_count() {
    ensure_configured();
    return rows_;
}

std::shared_ptr<TBrowse> make_browse(int top, int left, int bottom, int right) {
    return std::make_shared<TBrowse>(top, left, bottom, right);
}

TBrowse* as_browse(const Value& v) {
    if (!v.is_object() || !v.obj()) return nullptr;
    return dynamic_cast<TBrowse*>(v.obj().get());
}

}  // namespace rt::screens

namespace {

using rt::Args;
using rt::Value;
namespace scr = rt::screens;

// Any missing coordinate defaults to the full screen.
Value new_browse(const Args& args) {
    return rt::ObjectPtr(scr::make_browse(rt::int_arg(args, 0, 0), rt::int_arg(args, 1, 0),
                                          rt::int_arg(args, 2, rt::con::maxrow()),
                                          rt::int_arg(args, 3, rt::con::maxcol())));
}

// Skips over the visible records of the current work area, never past the
// first or the last one; the number of records skipped.
Value db_skip(Args& a) {
    namespace rdd = rt::rdd;
    // Steps one record at a time. Forward, a step onto end-of-file is taken back and not counted.
    // Backward, a step that hits begin-of-file is not counted. With 3 records, standing on the 2nd
    // and asked for 5, the result is 1.
    const long n = a[0].is_number() ? static_cast<long>(a[0].integer()) : 0;
    if (!rdd::used()) return 0;
    // Zero still passes skip(0) to the work area and reports no move.
    if (n == 0) {
        rdd::skip(0);
        return 0;
    }
    long done = 0;
    if (n > 0) {
        while (done < n) {
            rdd::skip(1);
            if (rdd::eof()) {
                rdd::skip(-1);
                break;
            }
            ++done;
        }
    } else {
        while (done > n) {
            rdd::skip(-1);
            if (rdd::bof()) break;
            --done;
        }
    }
    return Value(done);
}

}  // namespace

// TBROWSENEW([top, left, bottom, right]): a browse without data blocks.
RT_FUNC(TBROWSENEW) { return new_browse(args); }

// TBROWSEDB([top, left, bottom, right]): a browse over the current work area.
RT_FUNC(TBROWSEDB) {
    // new_browse always makes a TBrowse, so tb is not null here.
    Value b = new_browse(args);
    scr::TBrowse* tb = scr::as_browse(b);
    tb->set_skip_block(rt::make_block("TBROWSEDB", db_skip, "tbrowse"));
    tb->set_go_top_block(rt::make_block(
        "TBROWSEDB", [](Args&) { return Value(rt::rdd::go_top()); }, "tbrowse"));
    tb->set_go_bottom_block(rt::make_block(
        "TBROWSEDB", [](Args&) { return Value(rt::rdd::go_bottom()); }, "tbrowse"));
    return b;
}

// TBCOLUMNNEW(heading, block): a new column.
RT_FUNC(TBCOLUMNNEW) { return rt::ObjectPtr(scr::make_column(args[0].is_text() ? args[0] : Value(), args[1])); }

// TBREADER(field, list, menu, message line): the reader of a browse field,
// run by the list (the active one when none is given).
RT_FUNC(TBREADER) {
    // Forwards the field, menu and message line to the list's TBREADER message. Without a list and
    // with no screen running, the answer is NIL.
    const Value list = args[1].is_object() ? args[1] : scr::getlist_active();
    if (!list.is_object()) return {};
    Args a{args[0], args[2], args[3]};
    return list.obj()->send("TBREADER", a);
}
