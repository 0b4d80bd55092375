/*
 * Draws messages and menus on the text screen and drives the menu-file navigation. opmessage draws
 * a block of lines at a given or centred place and returns that place. menu_box frames a list
 * chooser (achoice) with a title, footer, hotkey column, scroll bar and mouse wheel, and fmenukeys
 * is the chooser's key handler. The two share state through private variables the box declares
 * (ASCROLL, CACCELS, T1, B1, L1, R1, NNEXTELEMENT) and through g_menu_winrow and g_walk, so
 * fmenukeys only works while a menu box is running. navigation finds a menu file, reads it with
 * read_menu, shows it through fmenu, runs the chosen item's commands and reloads when those
 * commands change the working directory.
 */
#include "menu_body.h"

#include "menu_upgrade.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "fileio.h"
#include "menu_main.h"
#include "menu_run.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/screens.h"
#include "rt/reset.h"
#include "rt/sets.h"
#include "rt/text.h"
#include "scrolbar.h"
#include "service.h"

using namespace rt::literals;

namespace merva {

namespace {

// An element of a list, NIL past its end.
const rt::Value& item(const rt::Value& list, std::size_t i) { return rt::at1(list, i); }

// Halves toward zero: 7 gives 3, -7 gives -3.
int truncated_half(int n) { return static_cast<int>(std::trunc(n / 2.0)); }

}  // namespace

// Returns the record {row, column, width} actually used, or NIL when lines is not a non-empty
// list. Passing the record back as position draws at the same place.
rt::Value opmessage(const rt::Value& lines, const rt::Value& colours, const rt::Value& position,
                    const rt::Value& alignment, const rt::Value& fit_arg) {
    RT_PROC("OPMESSAGE");
    if (!lines.is_array() || lines.arr()->empty()) return {};
    const std::size_t count = lines.arr()->size();
    // fit defaults to true; when false, the width and rows keep 2 columns and 1 row free for the
    // shadow.
    const bool fit = fit_arg.is_logical() ? fit_arg.log() : true;

    std::vector<std::string> text(count);
    for (std::size_t i = 0; i < count; ++i) text[i] = item(lines, i + 1).text();

    // One colour string a line.
    std::vector<std::string> colour(count);
    // A list gives each line its own colour, and a missing element counts as none. A text or
    // non-zero number applies to every line. A number goes through colr. With nothing given, the
    // first line gets colr(81) and the rest colr(2).
    for (std::size_t i = 0; i < count; ++i) {
        rt::Value c;
        if (colours.is_array()) c = item(colours, i + 1);
        else if (colours.is_text()) c = colours;
        else if (colours.is_number() && colours.num() != 0) c = colours;
        if (c.is_number()) colour[i] = colr(c.as_int());
        else if (c.is_text()) colour[i] = c.text();
        else colour[i] = colr(i == 0 ? 81 : 2);
    }

    int width = 0;
    for (const auto& t : text) width = std::max(width, static_cast<int>(t.size()));
    // Longest line plus a blank on each side, capped at the screen width: longest 30, maxcol 79,
    // fit gives min(32, 80) = 32.
    width = std::min(width + 2, rt::con::maxcol() + 1 - (fit ? 0 : 2));

    // The position record {row, column, width}.
    rt::Value rec_row, rec_col, rec_width;
    if (position.is_array()) {
        rec_row = item(position, 1);
        rec_col = item(position, 2);
        rec_width = item(position, 3);
    } else {
        // A bare number only widens the box; a smaller one leaves the computed width.
        if (position.is_number() && position.num() > width) width = position.as_int();
        rec_width = width;
    }
    if (!rec_row.is_number()) rec_row = {};
    if (!rec_col.is_number()) rec_col = {};

    // rows feeds only the centring and the shadow below.
    const int rows = std::min(static_cast<int>(count), rt::con::maxrow() + 1 - (fit ? 0 : 1));

    // A record width larger than the lines widens the box; a smaller one is returned unchanged but
    // does not narrow it.
    if (!rec_width.is_number()) rec_width = width;
    else if (rec_width.num() > width) width = rec_width.as_int();

    // Centred vertically when no row is given: maxrow 24, 3 rows, fit gives trunc(22 / 2) = 11.
    if (rec_row.is_nil()) rec_row = truncated_half(rt::con::maxrow() + 1 - (rows + (fit ? 0 : 1)));
    // Centred horizontally likewise: maxcol 79, width 32 gives trunc(48 / 2) = 24.
    if (rec_col.is_nil()) rec_col = truncated_half(rt::con::maxcol() + 1 - (width + (fit ? 0 : 2)));
    const int row = rec_row.as_int();
    const int col = rec_col.as_int();

    for (std::size_t i = 0; i < count; ++i) {
        rt::Value a = alignment.is_array() ? item(alignment, i + 1) : rt::Value();
        // Alignment letters c, l and r pad the line to the box width; no alignment means c, and
        // any other letter shows the text unpadded.
        std::string how = a.is_text() ? rt::lower(a.text()) : std::string("c");
        std::string shown = text[i];
        if (how == "c") shown = rt::padc(shown, width);
        else if (how == "l") shown = rt::padl(shown, width);
        else if (how == "r") shown = rt::padr(shown, width);
        rt::con::devpos(row + static_cast<int>(i), col);
        rt::con::devout_color(shown, colour[i]);
    }
    RT_LINE;
    sha_shadow(row, col, row + rows - 1, col + width - 1);
    return rt::Value::array({rec_row, rec_col, rec_width});
}

}  // namespace merva

// The five arguments pass through by position.
RT_FUNC(OPMESSAGE) { return merva::opmessage(args[0], args[1], args[2], args[3], args[4]); }

// ---- the menu box ------------------------------------------------------------

namespace merva {

namespace {

// The chooser's highlight row within its window, saved by fmenukeys on each call and handed to the
// next box as winrow. A box started at item 1 and a Program reset both set it to 0.
int g_menu_winrow = 0;  // kept from one menu box to the next

RT_ON_RESET(Program) { g_menu_winrow = 0; }

// The display of a hotkey walk, held back from its first step to its last so
// that the screen shows only where the walk ends.
class WalkDisplay {
public:
    // Starts held output only once; repeated holds during one walk do not nest.
    void hold() {
        if (!held_) rt::con::dispbegin();
        held_ = true;
    }
    void show() {
        // Ends held output only if hold started it, so calling show with nothing held does
        // nothing.
        if (held_) rt::con::dispend();
        held_ = false;
    }

private:
    bool held_ = false;
};
// Points at the running box's WalkDisplay inside its Restore. Each box saves the outer pointer and
// puts it back on exit, so nested boxes hold their own display.
WalkDisplay* g_walk = nullptr;  // the innermost menu box's

int trunc_div(double a, double b) { return static_cast<int>(std::trunc(a / b)); }

// The seven colour roles: outer area and frame, title, footer, items,
// unavailable items, highlight, hotkeys.
std::vector<std::string> role_colours(const rt::Value& colours) {
    // A text colour gives pair 1 to the outer area, title, footer, items and hotkeys, pair 2 to
    // unavailable items and pair 5 to the highlight. A list takes non-empty texts as they are and
    // non-zero numbers through colr; anything else uses the default numbers. navigation's {NIL,
    // 20, 30} thus gives a default frame, title colr(20) and footer colr(30).
    static const int kDefault[7] = {2, 2, 2, 2, 30, 53, 37};
    std::vector<std::string> out(7);
    if (colours.is_text()) {
        const std::string& t = colours.text();
        for (int i : {0, 1, 2, 3, 6}) out[static_cast<std::size_t>(i)] = rt::con::color_pair(t, 1);
        out[4] = rt::con::color_pair(t, 2);
        out[5] = rt::con::color_pair(t, 5);
        return out;
    }
    for (std::size_t i = 0; i < 7; ++i) {
        const rt::Value& v = colours.is_array() ? rt::at1(colours, i + 1) : rt::Value();
        if (v.is_text() && !v.text().empty()) out[i] = v.text();
        else out[i] = colr(v.is_number() && v.num() != 0 ? v.as_int() : kDefault[i]);
    }
    return out;
}

// The character of the hotkey string for item n (1-based); a blank outside it.
char accel_at(const std::string& accels, long long n) {
    // Item 0 or an item past the string's end reads as a blank, so searches that run beyond the
    // list find no hotkey.
    return n >= 1 && n <= static_cast<long long>(accels.size()) ? accels[static_cast<std::size_t>(n - 1)] : ' ';
}

bool has_hotkey(const std::string& accels) { return accels.find_first_not_of(' ') != std::string::npos; }

int var_int(const char* name) { return rt::var_get(name).as_int(); }

// Draws the hotkey column for the visible items, the first of them being `top_item`.
void draw_hotkeys(const std::string& accels, long long top_item, int attr) {
    // The window comes from the private variables, so the same drawing serves menu_box and the key
    // handler. At most as many rows as the window holds are drawn, and items past the list show a
    // blank.
    const int t1 = var_int("T1"), b1 = var_int("B1"), l1 = var_int("L1");
    const long long n = std::min<long long>(static_cast<long long>(accels.size()), b1 - t1 + 1);
    for (long long i = 1; i <= n; ++i)
        rt::con::put_text(t1 + static_cast<int>(i) - 1, l1, std::string(1, accel_at(accels, top_item + i - 1)), attr);
}

// Feeds key k to the chooser as the next key it reads; hotkey walks, wheel turns and scroll bar
// clicks all move the highlight this way.
void only_key(int k) { rt::keyboard(rt::Value(k), false); }

std::string box_chars(const rt::Value& v) {
    // Number 2 gives a double-line frame and any other number a single one; a text is taken as the
    // frame characters, and other values give the single frame.
    if (v.is_number()) return v.integer() == 2 ? std::string("╔═╗║╝═╚║"_866) : std::string("┌─┐│┘─└│"_866);
    return v.is_text() ? v.text() : std::string("┌─┐│┘─└│"_866);
}

}  // namespace

int menu_winrow() { return g_menu_winrow; }
void set_menu_winrow(int row) { g_menu_winrow = row; }

// Returns the chosen item's number from achoice, or 0 when there are no items or items is neither
// text nor a list.
int menu_box(const MenuBoxOptions& o) {
    RT_PROC("FMENU");
    // The items.
    rt::Value items = o.items;
    if (rt::empty(items)) return 0;
    // A single text is a menu of one item.
    if (items.is_text()) items = rt::Value::array({items});
    if (!items.is_array()) return 0;
    const std::size_t n = items.arr()->size();

    // What is put back at the end, and the state shared with the key handler.
    const std::string screen = rt::con::savescreen(0, 0, rt::con::maxrow(), rt::con::maxcol());
    const std::string old_colour = rt::con::setcolor();
    const int old_cursor = rt::con::setcursor(rt::con::CursorNone);
    // The handler, called by achoice during the choice, finds these variables by name, so they
    // must be declared before achoice runs.
    rt::PrivateScope privates;
    rt::Cell ascroll = privates.declare("ASCROLL");
    rt::Cell caccels = privates.declare("CACCELS");
    rt::Cell t1 = privates.declare("T1"), b1 = privates.declare("B1");
    rt::Cell l1 = privates.declare("L1"), r1 = privates.declare("R1");
    // 0 means no hotkey walk in progress; a positive value is the item the walk is heading to.
    privates.declare("NNEXTELEMENT", 0);
    std::vector<std::pair<int, rt::BlockPtr>> bindings;

    // The mouse and its wheel.
    const bool mouse = rt::mpresent();
    bool old_mouse = false;
    rt::Value old_mask;
    // Wheel forward becomes Up and wheel back Down. The blocks are only bound at the key-binding
    // step, and the Restore below undoes them.
    if (mouse) {
        old_mouse = rt::setmouse(true);
        old_mask = rt::set(rt::set_no::EventMask, 255);
        const std::string module = rt::module_of(__FILE__);
        bindings.emplace_back(rt::key::WheelFwd, rt::make_block(
                                                     "FMENU",
                                                     [](rt::Args&) {
                                                         rt::keyput(rt::key::Up);
                                                         return rt::Value();
                                                     },
                                                     module));
        bindings.emplace_back(rt::key::WheelBack, rt::make_block(
                                                      "FMENU",
                                                      [](rt::Args&) {
                                                          rt::keyput(rt::key::Down);
                                                          return rt::Value();
                                                      },
                                                      module));
    }

    // Defaults.
    const std::string title = o.title.value_or("Меню"_866);
    const std::string& footer = o.footer;
    const long long start = o.start;
    const int margin = o.margin;
    const int indent = std::max(0, o.indent);
    const bool shadow = o.shadow;
    const bool bar = o.bar;
    // Starting at the first item puts it on the window's top row, whatever the previous box left.
    if (start == 1) g_menu_winrow = 0;

    // Enabled flags and hotkeys, one per item; the hotkey string.
    std::vector<bool> enabled(n, true);
    std::string accels(n, ' ');
    const rt::Value& flag_list = o.flags;
    const rt::Value& hotkey_list = o.hotkeys;
    for (std::size_t i = 0; i < n; ++i) {
        if (flag_list.is_array()) {
            const rt::Value& f = rt::at1(flag_list, i + 1);
            // Items past the end of a shorter flag list stay enabled; within the list only a
            // logical true enables an item.
            enabled[i] = i < flag_list.arr()->size() ? f.is_logical() && f.log() : true;
        }
        if (!hotkey_list.is_array()) continue;
        const rt::Value& h = rt::at1(hotkey_list, i + 1);
        // Disabled items get no hotkey, and only the first character of a hotkey text counts.
        if (enabled[i] && h.is_text() && !h.text().empty()) accels[i] = h.text()[0];
    }
    *caccels = accels;
    // Three columns for hotkeys, present only when some item has one.
    const int hk = has_hotkey(accels) ? 3 : 0;

    // The shown items and their width.
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    std::vector<std::string> shown;
    shown.reserve(n);
    long w = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& text = rt::at1(items, i + 1).text();
        std::string s;
        s.reserve(text.size() + 2 * pad.size());
        // The indent pads both sides: indent 1 turns "Edit" into " Edit ", 6 wide.
        s.append(pad).append(text).append(pad);
        w = std::max(w, static_cast<long>(s.size()));
        shown.emplace_back(std::move(s));
    }

    // The frame.
    rt::Value frame = o.frame;
    std::string chars = "┌─┐│┘─└│ "_866;
    int col_inset = 0, row_inset = 0;
    if (frame.is_text() || frame.is_number()) {
        chars = box_chars(frame);
    } else if (frame.is_array()) {
        chars = box_chars(rt::at1(frame, 1));
        // A frame list {characters, column inset, row inset} sets the frame that many columns and
        // rows inside the cleared outer area.
        col_inset = rt::at1(frame, 2).is_number() ? rt::at1(frame, 2).as_int() : 0;
        row_inset = rt::at1(frame, 3).is_number() ? rt::at1(frame, 3).as_int() : 0;
    }

    const int maxrow = rt::con::maxrow(), maxcol = rt::con::maxcol();
    // Screen width less frame, inset and margin on both sides, shadow and hotkey column: maxcol
    // 79, no insets or margin, shadow and hotkeys give 80 - (4 + 2 + 3) = 71. Longer items are all
    // brought to that width.
    const long widest = (maxcol + 1) - ((2 + col_inset + margin) * 2 + (shadow ? 2 : 0) + hk);
    if (w > widest) {
        w = std::max(0L, widest);
        for (auto& s : shown) s = rt::padr(s, w);
    }

    // The interior width.
    const long b = std::max({w + hk + 2L * margin, static_cast<long>(title.size()) + 2,
                             static_cast<long>(footer.size()) + 2});
    const long long nn = static_cast<long long>(n);

    // Where the box goes.
    rt::Value coords = o.coords;
    if (coords.is_number()) coords = rt::Value::array({coords});
    // coords is {top, left, bottom, right}; a single number is the top alone, and a non-number
    // element counts as not given.
    auto coord = [&](std::size_t i) -> std::optional<long long> {
        const rt::Value& v = coords.is_array() ? rt::at1(coords, i) : rt::Value();
        if (!v.is_number()) return std::nullopt;
        return v.integer();
    };
    auto given_bottom = coord(3), given_right = coord(4);
    // A bottom or right of 0 counts as not given.
    if (given_bottom && *given_bottom == 0) given_bottom.reset();
    if (given_right && *given_right == 0) given_right.reset();
    // A given bottom or right places the frame above or left of it, otherwise it is centred. For
    // example maxrow 24 and 5 items give trunc(17 / 2) = 8, so the frame runs over rows 8 to 14
    // with items on 9 to 13.
    const long long ptop = given_bottom ? *given_bottom - row_inset - nn - 1 : trunc_div(double(maxrow - nn - 2), 2);
    const long long pleft = given_right ? *given_right - col_inset - b - 1 : trunc_div(double(maxcol - b - 2), 2);
    long long otop, obottom, oleft, oright;
    // When the items fit on the screen the box is sized to them; otherwise it runs from row 1 to
    // just above the last row and shadow, and the chooser scrolls.
    if (nn < maxrow - (2 * row_inset + 2 + (shadow ? 1 : 0))) {
        otop = coord(1).value_or(ptop - row_inset);
        obottom = given_bottom.value_or(ptop + nn + 1 + row_inset);
    } else {
        otop = coord(1).value_or(1);
        obottom = given_bottom.value_or(maxrow - ((shadow ? 1 : 0) + 1));
    }
    if (b < maxcol - (2 * col_inset + 2 + (shadow ? 2 : 0))) {
        oleft = coord(2).value_or(pleft - col_inset);
        oright = given_right.value_or(pleft + b + 1 + col_inset);
    } else {
        oleft = coord(2).value_or(1);
        oright = given_right.value_or(maxcol - ((shadow ? 2 : 0) + 1));
    }
    // The box keeps off row and column 0, and the clamps below keep it off the last row and column
    // and their shadow.
    if (otop <= 0) otop = 1;
    if (oleft <= 0) oleft = 1;
    if (obottom >= maxrow) obottom = maxrow - ((shadow ? 1 : 0) + 1);
    if (oright >= maxcol) oright = maxcol - ((shadow ? 2 : 0) + 1);
    // The frame lies inside the outer area by the insets.
    const int ftop = static_cast<int>(otop + row_inset), fleft = static_cast<int>(oleft + col_inset);
    const int fbottom = static_cast<int>(obottom - row_inset), fright = static_cast<int>(oright - col_inset);

    // Colours, the box, its shadow.
    const std::vector<std::string> role = role_colours(o.colours);
    rt::con::setcolor(role[0]);
    const int frame_attr = rt::con::attr_of(role[0]);
    rt::con::scroll(static_cast<int>(otop), static_cast<int>(oleft), static_cast<int>(obottom),
                    static_cast<int>(oright));
    rt::con::setpos(static_cast<int>(otop), static_cast<int>(oleft));
    rt::con::dispbox(ftop, fleft, fbottom, fright, chars, frame_attr);
    if (shadow) {
        RT_LINE;
        sha_shadow(static_cast<int>(otop), static_cast<int>(oleft), static_cast<int>(obottom),
                   static_cast<int>(oright));
    }

    // The scroll bar on the frame's right side.
    if (bar) {
        RT_LINE;
        *ascroll = scrollbarvt(ftop, fbottom, fright, rt::Value(role[0]), rt::Value(start), rt::Value(nn));
        scrollbardisplay(*ascroll);
    }

    // Title and footer, centred on the frame.
    const int centre = trunc_div(fleft + fright, 2) + (b % 2 == 0 ? 1 : 0);
    if (!title.empty())
        rt::con::put_text(ftop, centre - trunc_div(double(title.size()), 2), title, rt::con::attr_of(role[1]));
    if (!footer.empty())
        rt::con::put_text(fbottom, centre - trunc_div(double(footer.size()), 2), footer, rt::con::attr_of(role[2]));

    // The list chooser's colours and the key bindings.
    rt::con::setcolor(role[3] + "," + role[5] + ",,," + role[4]);
    std::vector<std::pair<int, rt::Value>> replaced;
    // setkey hands back each key's previous binding, kept here so the Restore can put it back.
    for (auto& [key, block] : bindings) replaced.emplace_back(key, rt::setkey(key, rt::Value(block)));

    // The item block and its hotkey column.
    *t1 = ftop + 1;
    *b1 = fbottom - 1;
    *l1 = centre - trunc_div(double(w + hk), 2);
    *r1 = l1->integer() + w + hk - 1;
    // The window's first item is the start item less its row in the window.
    if (hk == 3) draw_hotkeys(accels, start - g_menu_winrow, rt::con::attr_of(role[6]));

    // The choice.
    rt::screens::AchoiceSpec choice;
    choice.top = t1->as_int();
    choice.left = static_cast<int>(l1->integer() + hk);
    choice.bottom = b1->as_int();
    choice.right = r1->as_int();
    choice.items = std::move(shown);
    choice.selectable = std::move(enabled);
    choice.handler = fmenukeys;
    choice.start = static_cast<int>(start);
    choice.winrow = g_menu_winrow;
    int result = 0;
    {
        // Its destructor runs on every way out of the choice, exceptions included. It first ends
        // any held walk output, then restores the outer walk pointer, the key bindings, the event
        // mask and the mouse.
        struct Restore {
            std::vector<std::pair<int, rt::Value>>& replaced;
            bool mouse, old_mouse;
            rt::Value old_mask;
            WalkDisplay walk;
            WalkDisplay* outer_walk;
            ~Restore() {
                walk.show();
                g_walk = outer_walk;
                // Bindings, event mask and pointer as they were, on every way out.
                for (auto& [key, block] : replaced) rt::setkey(key, block);
                if (mouse) {
                    rt::set(rt::set_no::EventMask, old_mask);
                    rt::setmouse(old_mouse);
                }
            }
        } restore{replaced, mouse, old_mouse, old_mask, {}, g_walk};
        // Set before achoice so the handler's hold and show act on this box's display.
        g_walk = &restore.walk;
        RT_LINE;
        result = rt::screens::achoice(std::move(choice));
    }

    // The screen, cursor and colour as they were.
    rt::con::restscreen(0, 0, maxrow, maxcol, screen);
    rt::con::setcursor(old_cursor);
    rt::con::setcolor(old_colour);
    return result;
}

// Returns 2 to go on choosing, 1 to take the current item and 0 to leave, which is what Esc, F10
// and Enter produce below.
int fmenukeys(int mode, int item, int row) {
    RT_PROC("FMENUKEYS");
    const int key = rt::lastkey();
    int answer = 2;
    // Mouse moves leave the saved window row and everything else untouched.
    if (key == rt::key::MouseMove) return answer;
    g_menu_winrow = row;
    const rt::Value bar = rt::var_get("ASCROLL");
    if (bar.is_object()) {
        RT_LINE;
        scrollbarupdate(bar, item);
    }
    // The hotkey string, one character an item, read where it lives.
    const rt::Cell accels_cell = rt::find_var("CACCELS");
    static const std::string none;
    const std::string& accels = accels_cell ? accels_cell->text() : none;
    const long long target = rt::var_get("NNEXTELEMENT").integer();

    // In mode 0 the hotkey column is redrawn for the window, and a walk moves one step per call.
    // For example, from item 2 toward target 5 a Down is fed at 2, 3 and 4; at 5 the target is
    // cleared and the held display shown, so only the end of the walk appears.
    if (mode == 0) {
        rt::keyboard_clear();  // keys typed during a move are dropped
        if (has_hotkey(accels)) {
            const int attr = rt::con::screenattr(var_int("T1"), var_int("L1"));
            draw_hotkeys(accels, static_cast<long long>(item) - row, attr);
        }
        if (target > 0) {
            if (item > target) only_key(rt::key::Up);
            else if (item < target) only_key(rt::key::Down);
            else {
                rt::var_set("NNEXTELEMENT", 0);
                if (g_walk) g_walk->show();
            }
        }
    } else if (mode == 3) {
        if (key == rt::key::Esc || key == rt::key::F10) {
            answer = 0;
        } else if (key == rt::key::Enter) {
            answer = 1;
        } else if (key > 31 && key < 255) {
            const unsigned char c = rt::upper_ch(static_cast<unsigned char>(key));
            auto is = [&](long long i) {
                char a = accel_at(accels, i);
                return a != ' ' && rt::upper_ch(static_cast<unsigned char>(a)) == c;
            };
            const long long count = static_cast<long long>(accels.size());
            long long next = 0;
            if (is(item))
                for (long long j = item + 1; j <= count && !next; ++j)
                    if (is(j)) next = j;
            if (next) {
                rt::var_set("NNEXTELEMENT", next);
                if (g_walk) g_walk->hold();
                only_key(rt::key::Down);
            } else {
                long long first = 0;
                for (long long j = 1; j <= count && !first; ++j)
                    if (is(j)) first = j;
                if (first && first != item) {
                    rt::var_set("NNEXTELEMENT", first);
                    if (g_walk) g_walk->hold();
                    only_key(first < item ? rt::key::Up : rt::key::Down);
                }
            }
        } else if (key == rt::key::LDblClk) {
            // A double click off the scroll bar takes the item when it falls on the cursor's row
            // less than 20 columns right of the cursor.
            const int mrow = rt::mrow(), mcol = rt::mcol();
            const int hit = bar.is_object() ? scrollbar_hittest(bar, mrow, mcol) : 0;
            if (hit == 0) {
                const int maxrow = rt::con::maxrow(), maxcol = rt::con::maxcol();
                auto chars = [](int r, int c, int count) {
                    std::string out;
                    for (int i = 0; i < count; ++i)
                        out += rt::con::screen().inside(r, c + i) ? static_cast<char>(rt::con::cell(r, c + i).ch) : ' ';
                    return out;
                };
                if (mrow == rt::con::row() && mcol - rt::con::col() < 20) {
                    answer = 1;
                } else if (mrow == maxrow && mcol > trunc_div(maxcol, 2)) {
                    const std::string five = chars(mrow, mcol - 2, 5), nine = chars(mrow, mcol - 4, 9);
                    if (five.find("Esc") != std::string::npos || five.find("F10") != std::string::npos ||
                        nine.find("выход"_866) != std::string::npos)
                        answer = 0;
                }
            } else if (hit == -3073) {
                // This scroll bar hit code takes the item, and the codes in the next branch feed
                // Up or Down.
                answer = 1;
            }
        } else if (key == rt::key::LDown) {
            const int hit = bar.is_object() ? scrollbar_hittest(bar, rt::mrow(), rt::mcol()) : 0;
            if (hit == -3074 || hit == -3076) only_key(rt::key::Up);
            else if (hit == -3075 || hit == -3077) only_key(rt::key::Down);
        }
    } else if (mode == 1) {
        only_key(rt::key::CtrlPgDn);
    } else if (mode == 2) {
        only_key(rt::key::CtrlPgUp);
    }
    return answer;
}

// The arguments are taken by position. A non-numeric start, margin or indent keeps the default,
// and shadow and the scroll bar default to on.
MenuBoxOptions menu_box_options(const rt::Args& args) {
    MenuBoxOptions o;
    if (!args[0].is_nil()) o.title = args[0].text();
    o.footer = args[1].text();
    o.items = args[2];
    o.hotkeys = args[3];
    o.flags = args[4];
    if (args[5].is_number()) o.start = args[5].integer();
    if (args[6].is_number()) o.margin = args[6].as_int();
    if (args[7].is_number()) o.indent = args[7].as_int();
    o.coords = args[8];
    o.frame = args[9];
    o.colours = args[10];
    o.shadow = rt::log_arg(args, 11, true);
    o.bar = rt::log_arg(args, 12, true);
    return o;
}

}  // namespace merva

// FMENU and navigation call the box through this seam, which starts out as menu_box.
constinit rt::Seam<int(const merva::MenuBoxOptions&)> merva::fmenu{&merva::menu_box};

RT_FUNC(FMENU) { return merva::fmenu(merva::menu_box_options(args)); }
RT_FUNC(FMENUKEYS) { return merva::fmenukeys(rt::int_arg(args, 0), rt::int_arg(args, 1), rt::int_arg(args, 2)); }

// ---- menu files and navigation -----------------------------------------------

namespace merva {

namespace {

constexpr std::string_view kDefaultMenu = "merva.mnu";
constexpr std::string_view kFallbackMenu = "nc.mnu";
// The folders probed on every ready drive when no menu is found otherwise.
constexpr std::string_view kProbedFolders[] = {"\\MERVA"};

// The current drive letter and ":" before the directory name.
std::string working_directory() { return std::string(1, rt::fs::curdrive()) + ":" + rt::fs::dirname(); }

// A folder followed by "\" unless it is empty or already ends with one.
std::string with_slash(std::string folder) {
    // Trims the folder first: " C:\MERVA " becomes "C:\MERVA\", and an empty folder stays empty.
    folder = rt::alltrim(folder);
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

// An empty name is never found.
bool exists_in(const std::string& folder, std::string_view name) {
    return !name.empty() && rt::fs::file(with_slash(folder) + std::string(name));
}

// Makes a folder, its drive included, the working directory.
void enter_folder(const std::string& folder) { rt::fs::chdir_working(folder); }

void message(std::initializer_list<std::string> lines, int width) {
    rt::Array a;
    for (const auto& l : lines) a.emplace_back(l);
    RT_LINE;
    opmessage(rt::Value::array(std::move(a)),
              rt::Value::array({rt::Value(), rt::Value(), rt::Value(20), rt::Value(20)}), rt::Value(width), rt::Value(),
              rt::Value(true));
    rt::inkey(20.0);
}

}  // namespace

// Lines under 2 characters are skipped and lines starting with ' are comments. Blank- or tab-led
// lines are commands of the latest entry, joined by CR LF. "X:Title" gives hotkey X, and a title
// starting with "--" is disabled, dashes kept. Commands before the first entry are dropped.
MenuFile read_menu(int h) {
    MenuFile m;
    MenuEntry orphan;  // takes the command lines before the first header
    MenuEntry* current = &orphan;
    const long long size = filesize(h);
    ReadAhead ahead(h);  // FREADLN's lines without a seek and a read for each
    long long before = filepos(h);
    for (;;) {
        RT_LINE;
        const std::string got = freadln(h, 1, 256);
        const long long after = filepos(h);
        // A DOS end-of-file mark is dropped and the text read on: a file
        // written whole ends with one, and lines appended to it later
        // (echo ...>> merva.mnu) follow it.
        std::string kept;
        std::string_view line = got;
        if (line.find('\x1A') != std::string_view::npos) {
            kept.reserve(line.size());
            for (char c : line)
                if (c != '\x1A') kept += c;
            line = kept;
        }
        if (line.size() >= 2) {
            if (line[0] == '\'') {
                // a comment
            } else if (line[0] == ' ' || line[0] == '\t') {
                current->commands += rt::alltrim(line);
                current->commands += "\r\n";
            } else {
                MenuEntry e;
                if (line[1] == ':') {
                    e.hotkey = line.substr(0, 1);
                    e.title = rt::alltrim(line.substr(2));
                } else {
                    e.enabled = line.compare(0, 2, "--") != 0;
                    e.title = rt::alltrim(line);
                }
                m.entries.push_back(std::move(e));
                current = &m.entries.back();
            }
        } else if (after == size) {
            break;
        }
        // A read that no longer moves (the real end of a file that shrank, or a
        // read error) ends the file too.
        if (after <= before) break;
        before = after;
    }
    // A first entry without commands is the menu's title, not an item.
    if (!m.entries.empty() && m.entries.front().commands.empty()) {
        m.has_title = true;
        m.title = m.entries.front().title;
        m.entries.erase(m.entries.begin());
    }
    return m;
}

// Clears the last row in colour 3 and writes the key hints at fixed columns; fmenukeys reads these
// words back on a double click.
void draw_hint_line() {
    const int row = rt::con::maxrow();
    struct Piece {
        int col;
        std::string_view text;
        int colour;
    };
    static const Piece kPieces[] = {
        {2, "│"_866, 50},         {4, "Стрелка вниз"_866, 25}, {16, ","_866, 50},     {18, "Стрелка вверх"_866, 25},
        {32, "навигация"_866, 3}, {42, "│"_866, 50},           {44, "Enter"_866, 25}, {50, "выбор"_866, 3},
        {56, "│"_866, 50},        {58, "Esc"_866, 25},         {62, "или"_866, 50},   {66, "F10"_866, 25},
        {70, "выход"_866, 3},     {76, "│"_866, 50},
    };
    rt::con::devpos(row, 0);
    rt::con::devout(std::string(static_cast<std::size_t>(rt::con::maxcol() + 1), ' '), colr_attr(3));
    for (const Piece& p : kPieces) {
        rt::con::devpos(row, p.col);
        rt::con::devout(p.text, colr_attr(p.colour));
    }
}

// Returns when the menu is left or no menu can be opened. An item whose commands change the
// working directory leads to that folder's menu, shown under the chosen item's title.
void navigation(const rt::Value& file_arg, const rt::Value& folder_arg, const rt::Value& title_arg) {
    RT_PROC("NAVIGATION");
    const std::string requested = file_arg.is_nil() ? std::string(kDefaultMenu) : file_arg.text();
    const std::string given_folder = folder_arg.text();
    const std::string start_title = title_arg.is_nil() ? std::string("Меню"_866) : title_arg.text();

    std::string shown_title = start_title;
    std::string name = requested;
    std::string folder = given_folder;
    std::string first_folder;
    long long start = 1;
    std::deque<MenuEntry> entries;  // their titles and hotkeys are in the lists below
    rt::Value titles, hotkeys, enabled;
    // When the fallback menu itself is asked for, it is never taken as the fallback.
    const bool nc_requested = rt::text_equal(rt::upper(requested), "NC.MNU", true);

    for (;;) {
        // Load: the menu file asked for in the current folder, else the fallback menu there.
        name = requested.empty() ? std::string(kDefaultMenu) : requested;
        if (folder.empty()) folder = working_directory();
        bool found = exists_in(folder, name);
        if (!found) {
            name = kFallbackMenu;
            found = !nc_requested && exists_in(folder, kFallbackMenu);
        }
        if (!found) {
            // The folder of the first menu.
            bool elsewhere = false;
            if (!first_folder.empty()) {
                name = requested;
                folder = first_folder;
                elsewhere = exists_in(folder, name);
                if (!elsewhere) {
                    name = kFallbackMenu;
                    elsewhere = !nc_requested && exists_in(folder, kFallbackMenu);
                }
                // An empty folder here means the first menu's folder holds neither file.
                if (!elsewhere) folder.clear();
            } else {
                folder.clear();
            }
            // A folder MERVA on the ready drives.
            if (folder.empty() && given_folder.empty()) {
                std::string drives(1, rt::fs::curdrive());
                for (char d = 'C'; d <= 'Z'; ++d)
                    if (d != rt::fs::curdrive()) drives += d;
                for (char d : drives) {
                    if (!rt::fs::diskready(d)) continue;
                    for (std::string_view probe : kProbedFolders) {
                        std::string f = std::string(1, d) + ":" + std::string(probe);
                        if (exists_in(f, name)) {
                            folder = f;
                            break;
                        }
                    }
                    if (!folder.empty()) break;
                }
                elsewhere = !folder.empty();
            }
            // Entering the folder found, or the end.
            if (elsewhere) {
                // In the folder found, the requested menu is preferred over the fallback when it
                // is there.
                if (exists_in(folder, requested)) name = requested;
                enter_folder(folder);
                shown_title = start_title;
            } else if (given_folder.empty()) {
                // Without a folder argument, the missing file is reported and navigation ends.
                message({"Merva-menu", "", std::string("На компьютере не найден файл меню: "_866) + name, "",
                         std::string("программа завершит свою работу"_866)},
                        60);
                return;
            } else {
                message({"Merva-menu", "", std::string("В каталоге "_866) + given_folder,
                         std::string("не найдены файлы меню: "_866) +
                             (requested.empty() ? std::string(kDefaultMenu) : requested) + std::string(" и "_866) +
                             std::string(kFallbackMenu),
                         "", std::string("программа завершит свою работу"_866)},
                        60);
                return;
            }
        }

        // Open the file the search found.
        if (first_folder.empty()) first_folder = folder;
        const int h = rt::fs::fopen(with_slash(folder) + name, 0);
        if (h < 0) {
            const int code = rt::fs::ferror();
            message({"Merva-menu", "", std::string("Ошибка открытия файла"_866), with_slash(folder) + name,
                     std::string("(код ошибки: "_866) + std::to_string(code) + ")", "",
                     std::string("программа завершит свою работу"_866)},
                    70);
            return;
        }

        // Read it into entries.
        MenuFile menu = read_menu(h);
        rt::fs::fclose(h);
        // A title line in the file replaces the shown title; otherwise the start title or the
        // chosen item's title stays.
        if (menu.has_title) shown_title = menu.title;
        entries = std::move(menu.entries);
        rt::Array t, k, e;
        t.reserve(entries.size());
        k.reserve(entries.size());
        e.reserve(entries.size());
        for (MenuEntry& m : entries) {
            t.emplace_back(std::move(m.title));
            k.emplace_back(std::move(m.hotkey));
            e.emplace_back(m.enabled);
        }
        titles = rt::Value::array(std::move(t));
        hotkeys = rt::Value::array(std::move(k));
        enabled = rt::Value::array(std::move(e));

        // The hint line; the chooser starts on the first item.
        RT_LINE;
        draw_hint_line();
        start = 1;

        // The menu loop.
        for (;;) {
            MenuBoxOptions box;
            box.title = shown_title;
            box.footer = folder;
            box.items = titles;
            box.hotkeys = hotkeys;
            box.flags = enabled;
            box.start = start;
            box.indent = 1;
            box.colours = rt::Value::array({rt::Value(), rt::Value(20), rt::Value(30)});
            // The menu shows: a copy swapped in has proven itself.
            upgrade_proven();
            RT_LINE;
            const int chosen = fmenu(box);
            // Coming back after a command, the chooser starts on the item just run.
            start = chosen;
            // Esc or F10 gives 0, which ends navigation.
            if (chosen <= 0 || static_cast<std::size_t>(chosen) > entries.size()) return;
            // Taken before the commands run, so a directory change they make can be seen after
            // them.
            folder = working_directory();
            const MenuEntry& entry = entries[static_cast<std::size_t>(chosen - 1)];
            if (!entry.commands.empty()) {
                RT_LINE;
                run_item(rt::Value(entry.commands), rt::Value(shown_title));
            }
            if (!rt::text_equal(working_directory(), folder, true)) {
                shown_title = rt::at1(titles, static_cast<std::size_t>(chosen)).text();
                folder.clear();
                start = 1;
                break;  // to the next folder's menu
            }
        }
    }
}

}  // namespace merva

// NAVIGATION always returns NIL.
RT_FUNC(NAVIGATION) { return merva::step::navigation(args[0], args[1], args[2]), rt::Value(); }
