// The check-list dialog: MULTIC shows heading lines and a list of items,
// each behind a check mark "[X] " or "[ ] ", over the list chooser; ANCUSER
// is the chooser's key handler, which marks and unmarks items through the
// dialog's private variables NUM_BUTTONS, AM, BUTTONS, LK and SB.
#include <algorithm>
#include <string>
#include <vector>

#include "multic.h"
#include "obr.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/screens.h"
#include "rt/text.h"
#include "service.h"

using namespace rt::literals;
using rt::Value;

namespace merva {

namespace {

constexpr int kEsc = 27, kF10 = -9, kEnter = 13, kSpace = 32;

std::size_t count(const Value& v) { return v.is_array() ? v.arr()->size() : 0; }

// A mark as the dialog keeps it: 1 or 0 (any other number, or .T., is 1).
int mark_of(const Value& v) {
    if (v.is_number()) return v.num() != 0 ? 1 : 0;
    return v.is_logical() && v.log() ? 1 : 0;
}

int num_or(const Value& v, int def) { return v.is_number() ? v.as_int() : def; }
bool log_or(const Value& v, bool def) { return v.is_logical() ? v.log() : def; }

void suspend_bindings(int how) { otmena(Value(how)); }

// The item texts the chooser shows, read from BUTTONS.
std::vector<std::string> shown_items() {
    // The texts are read again from BUTTONS on every call, so a mark ANCUSER changed shows up the
    // next time the chooser asks.
    std::vector<std::string> out;
    const Value buttons = rt::var_get("BUTTONS");
    for (std::size_t i = 1; i <= count(buttons); ++i) out.push_back(rt::at1(buttons, i).text());
    return out;
}

// Writes the part of a text that falls between the columns from..to.
void put_clipped(int row, int col, const std::string& text, int from, int to, int attr) {
    // Text "abcdef" at column 5 with the range 7..9 gives first 7 and last min(10, 9) = 9, so
    // "cde" is written at column 7; text wholly outside the range writes nothing.
    const int first = std::max(col, from), last = std::min(col + static_cast<int>(text.size()) - 1, to);
    if (first > last) return;
    rt::con::put_text(row, first,
                      std::string_view(text).substr(static_cast<std::size_t>(first - col),
                                                    static_cast<std::size_t>(last - first + 1)),
                      attr);
}

}  // namespace

int ancuser(int mode, int item) {
    RT_PROC("ANCUSER");
    // Only the chooser's exception calls, made for keys it does not handle itself, are acted on;
    // all other modes just go on.
    if (mode != rt::screens::ac_mode::Exception) return rt::screens::ac_answer::Continue;
    const int key = rt::lastkey();
    // LK tells MULTIC which key ended the chooser, and SB lets it start again on the same item.
    rt::var_set("LK", Value(key));
    rt::var_set("SB", Value(item));
    if (key == kEsc || key == kF10 || key == kEnter) return rt::screens::ac_answer::Abort;
    const Value am = rt::var_get("AM"), buttons = rt::var_get("BUTTONS");
    // Using the shorter of the two arrays keeps a mark from indexing past either of them.
    const std::size_t n = std::min(count(am), count(buttons));
    auto mark = [&](std::size_t i, int m) {
        (*am.arr())[i] = Value(m);
        std::string t = (*buttons.arr())[i].text();
        // The second character is the one between the brackets of "[X] ", so only the mark changes
        // and the item text stays.
        if (t.size() >= 2) t[1] = m ? 'X' : ' ';
        (*buttons.arr())[i] = Value(t);
    };
    switch (key) {
        case kSpace:
            if (item >= 1 && static_cast<std::size_t>(item) <= n) {
                const std::size_t i = static_cast<std::size_t>(item) - 1;
                // 1 minus the mark toggles it; Space outside the list changes nothing.
                mark(i, 1 - mark_of((*am.arr())[i]));
            }
            return rt::screens::ac_answer::Continue;
        case '+':
        case '-':
        case '*':
            // "+" marks every item, "-" clears all and "*" inverts each; the chooser is then ended
            // so MULTIC restarts it with the new texts.
            for (std::size_t i = 0; i < n; ++i) mark(i, key == '+' ? 1 : key == '-' ? 0 : 1 - mark_of((*am.arr())[i]));
            return rt::screens::ac_answer::Abort;
        default: return rt::screens::ac_answer::Continue;
    }
}

Value multic(const MulticOptions& o) {
    RT_PROC("MULTIC");
    const Value headings = o.headings, items = o.items;
    const std::size_t n_items = count(items), n_head = count(headings);
    // One item and no wish to see it anyway.
    if (n_items == 1 && !o.always_show) return Value::array({Value(1)});

    // What is put back, and the state shared with ANCUSER.
    const int maxrow = rt::con::maxrow(), maxcol = rt::con::maxcol();
    const std::string screen = rt::con::savescreen(0, 0, maxrow, maxcol);
    const std::string old_colour = rt::con::setcolor();
    const int old_cursor = rt::con::setcursor(rt::con::CursorNone);
    // ANCUSER reads and writes these variables by name, so they must be declared before the
    // chooser runs.
    rt::PrivateScope privates;
    rt::Cell num_buttons = privates.declare("NUM_BUTTONS", Value(1));
    rt::Cell am = privates.declare("AM");
    rt::Cell buttons = privates.declare("BUTTONS");
    rt::Cell lk = privates.declare("LK", Value(0));
    rt::Cell sb = privates.declare("SB");
    // Keys typed ahead are dropped so they cannot mark items in the new dialog.
    rt::keyboard_clear();

    // Colours and defaults.
    const bool index_mode = o.index_mode;
    const bool margin = o.margin, shadow_wanted = o.shadow;
    const std::string frame = o.frame.value_or("┌─┐│┘─└│ "_866);
    // The box colour comes first, the item colour second and the highlight fifth.
    const std::string colours = colr(o.box_colour) + "," + colr(o.item_colour) + ",,," + colr(o.highlight_colour);
    *sb = Value(o.start);
    *num_buttons = Value(static_cast<long long>(n_items));

    // The marks, one 0 or 1 per item; numbers that name no item are left out.
    rt::Array marks(n_items, Value(0));
    const Value& initial = o.initial;
    for (std::size_t i = 1; i <= count(initial); ++i) {
        const Value& m = rt::at1(initial, i);
        if (index_mode) {
            // Index mode: initial {2, 5} with three items marks item 2 only, since 5 names no
            // item.
            if (m.is_number() && m.num() >= 1 && m.num() <= static_cast<double>(n_items))
                marks[static_cast<std::size_t>(m.integer()) - 1] = Value(1);
        } else if (i <= n_items) {
            // Flag mode: each initial value marks the item at its own position, and values past
            // the last item are ignored.
            marks[i - 1] = Value(mark_of(m));
        }
    }
    *am = Value::array(std::move(marks));

    // The shown texts and the item width.
    rt::Array shown;
    int item_w = 0;
    for (std::size_t i = 1; i <= n_items; ++i) {
        const Value& it = rt::at1(items, i);
        // Each text is the mark "[X] " or "[ ] " and the item; item_w is the widest such text, the
        // four-character mark included.
        std::string t = std::string("[") + (mark_of(rt::at1(*am, i)) ? 'X' : ' ') + "] " +
                        (it.is_text() ? it.text() : "");
        item_w = std::max(item_w, static_cast<int>(t.size()));
        shown.push_back(Value(std::move(t)));
    }
    *buttons = Value::array(std::move(shown));

    // The frame's place.
    int width = item_w + 2;
    for (std::size_t i = 1; i <= n_head; ++i)
        width = std::max(width, static_cast<int>(rt::at1(headings, i).text().size()));
    const int height = static_cast<int>(n_head + n_items);
    // Rows kept free by the margin and the shadow: with maxrow 24, three headings and five items,
    // height 8 fits within 24 - 7, so top = (24 - 8) / 2 - 1 = 7 and bottom = 16, leaving eight
    // rows inside the frame.
    const int row_room = margin && shadow_wanted ? 7 : margin ? 6 : shadow_wanted ? 5 : 4;
    const int row_end = margin && shadow_wanted ? 4 : margin || shadow_wanted ? 3 : 2;
    int top, bottom, left, right;
    if (height + 2 < maxrow - row_room) {
        top = (maxrow - height) / 2 - 1;
        bottom = top + height + 1;
    } else {
        // A list too tall for the screen gets a frame from the top rows to near the bottom, and
        // the list scrolls inside it.
        top = margin ? 3 : 2;
        bottom = maxrow - row_end;
    }
    const int col_room = margin && shadow_wanted ? 9 : margin ? 8 : shadow_wanted ? 3 : 2;
    // With maxcol 79 and width 20: left = (79 - 20) / 2 - 1 = 28 and right = 28 + 23 = 51.
    if (width + 2 < maxcol - col_room) {
        left = (maxcol - width) / 2 - 1;
        right = left + width + 3;
    } else {
        left = margin ? 4 : 1;
        right = maxcol - col_room;
    }
    // Positions given in the options override the computed ones, each on its own.
    top = o.top.value_or(top);
    left = o.left.value_or(left);
    bottom = o.bottom.value_or(bottom);
    right = o.right.value_or(right);

    // The outer area, the frame and the shadow.
    int ot = top, ol = left, ob = bottom, orr = right;
    // The margin widens the cleared area by one row and three columns on each side, but only when
    // all of that stays on the screen.
    if (margin && top - 1 >= 0 && left - 3 >= 0 && bottom + 1 <= maxrow && right + 3 < maxcol) {
        ot = top - 1, ol = left - 3, ob = bottom + 1, orr = right + 3;
    }
    // The shadow is drawn only when there is room for it below and to the right.
    const bool shadow = shadow_wanted && ob < maxrow && orr < maxcol;
    rt::con::setcolor(colours);
    const int box_attr = rt::con::color_attr(0);
    rt::con::scroll(ot, ol, ob, orr);
    rt::con::dispbox(top, left, bottom, right, frame, box_attr);
    if (shadow) sha_shadow(ot, ol, ob, orr);

    // The heading lines, centred, cut to the inside of the frame; as many
    // as fit there and leave the list one row.
    const int centre = (left + right) / 2 + (width % 2 == 0 ? 1 : 0);
    // Headings take the rows inside the frame, less one kept for the list: top 7 and bottom 16
    // leave 7, cut to the number of headings.
    const int head_rows = std::clamp(bottom - top - 1 - (n_items > 0 ? 1 : 0), 0, static_cast<int>(n_head));
    for (int i = 1; i <= head_rows; ++i) {
        const std::string& h = rt::at1(headings, static_cast<std::size_t>(i)).text();
        // Each heading starts half its length left of the centre and is clipped to the frame's
        // inside columns.
        put_clipped(top + i, centre - static_cast<int>(h.size()) / 2, h, left + 1, right - 1, box_attr);
    }

    // No items: the box stays, nothing is put back.
    if (n_items == 0) return {};

    // The list until Enter, Esc or F10.
    suspend_bindings(0);
    rt::con::setcolor(colr(o.item_colour) + "," + colr(o.highlight_colour));
    // The list sits under the headings, centred on the same column and held inside the frame.
    const int list_top = top + head_rows + 1, list_bottom = bottom - 1;
    const int list_left = std::max(centre - item_w / 2, left + 1);
    const int list_right = std::min(list_left + item_w - 1, right - 1);
    Value result;
    // With no room for the list nothing is chosen and the answer stays NIL.
    if (list_top <= list_bottom && list_left <= list_right) {
        for (;;) {
            rt::screens::AchoiceSpec spec;
            spec.top = list_top, spec.left = list_left, spec.bottom = list_bottom, spec.right = list_right;
            spec.items = shown_items();
            // The chooser starts again on the item ANCUSER last stored in SB.
            spec.start = num_or(*sb, 1);
            // ANCUSER handles the keys; a mark it changed is shown at once.
            spec.handler = [](int mode, int item, int) {
                // A key ANCUSER handled and chose to go on after is answered with a redraw, so a
                // mark toggled by Space is seen at once.
                const int answer = ancuser(mode, item);
                return answer == rt::screens::ac_answer::Continue && mode == rt::screens::ac_mode::Exception
                           ? rt::screens::ac_answer::Redraw
                           : answer;
            };
            spec.refresh = [](rt::screens::AchoiceSpec& s) { s.items = shown_items(); };
            RT_LINE;
            rt::screens::achoice(std::move(spec));
            // The loop ends only on Esc, F10 or Enter; after "+", "-" or "*" it runs the chooser
            // again.
            const int key = num_or(*lk, 0);
            if (key == kEsc || key == kF10) break;
            if (key == kEnter) {
                if (!index_mode) {
                    // Flag mode answers the AM array itself, one 0 or 1 per item.
                    result = *am;
                } else {
                    rt::Array chosen;
                    for (std::size_t i = 1; i <= n_items; ++i)
                        if (mark_of(rt::at1(*am, i))) chosen.push_back(Value(static_cast<long long>(i)));
                    result = Value::array(std::move(chosen));
                }
                break;
            }
        }
    }

    // Put back what was there.
    if (!o.keep_screen) rt::con::restscreen(0, 0, maxrow, maxcol, screen);
    rt::con::setcursor(old_cursor);
    rt::con::setcolor(old_colour);
    // suspend_bindings(1) pairs with the suspend_bindings(0) above.
    suspend_bindings(1);
    return result;
}

// Always show and keep screen are turned on by any value that is not NIL, .F. included.
Value multic(const rt::Args& a) {
    MulticOptions o;
    o.headings = a[0];
    o.items = a[1];
    o.index_mode = log_or(a[2], true);
    o.initial = a[3];
    o.box_colour = num_or(a[4], 2);
    o.item_colour = num_or(a[5], 2);
    o.highlight_colour = num_or(a[6], 53);
    if (a[7].is_number()) o.top = a[7].as_int();
    if (a[8].is_number()) o.left = a[8].as_int();
    if (a[9].is_number()) o.bottom = a[9].as_int();
    if (a[10].is_number()) o.right = a[10].as_int();
    o.margin = log_or(a[11], true);
    o.start = num_or(a[12], 1);
    o.shadow = log_or(a[13], true);
    if (a[14].is_text()) o.frame = a[14].text();
    o.always_show = !a[15].is_nil();
    o.keep_screen = !a[16].is_nil();
    return multic(o);
}

}  // namespace merva

RT_FUNC(MULTIC) { return merva::multic(args); }
// ANCUSER's two arguments are read as whole numbers: the chooser's mode and the current item.
RT_FUNC(ANCUSER) { return merva::ancuser(rt::int_arg(args, 0), rt::int_arg(args, 1)); }
