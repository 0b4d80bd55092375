// The message box with buttons CLALERT: lines of text in a frame over the
// screen, buttons side by side, one under the other in 3-D or as the items
// of the list chooser; and FMACRO, the value of an expression text.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "obr.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/keyboard.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/prompt.h"
#include "rt/screens.h"
#include "rt/sets.h"
#include "rt/text.h"
#include "service.h"

namespace merva {

using namespace rt::literals;

namespace {

namespace con = rt::con;
using rt::screens::PromptClip;

int to_int(long long v) {
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min() / 2,
                                                  std::numeric_limits<int>::max() / 2));
}

// The texts of an array argument (an element that is no text counts as "").
std::vector<std::string> texts_of(const rt::Value& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (const rt::Value& e : *v.arr()) out.push_back(e.deref().is_text() ? e.deref().text() : std::string());
    return out;
}

bool empty_role(const rt::Value& v) { return v.is_nil() || (v.is_text() && rt::blank(v.text())); }

// The four colour roles; NIL where a role is empty.
struct Roles {
    rt::Value box, button, selected, disabled;
};

// A palette entry by index: NIL for 0 or NIL; an index COLR does not hold
// gets the array-access error.
rt::Value palette_role(const rt::Value& index) {
    if (index.is_nil() || (index.is_number() && index.num() == 0)) return {};
    const rt::Value palette = rt::var_get("COLR");
    if (const rt::Value* v = array_element(palette, index)) return v->deref();
    return {};
}

Roles colour_roles(const rt::Value& colours, bool three_d) {
    std::vector<rt::Value> r;
    if (colours.is_text()) {
        for (auto& piece : ctoa(colours.text(), ",")) r.emplace_back(std::move(piece));
        if (r.size() == 5) r[2] = r[4];
    } else {
        const rt::Value defaults = three_d ? rt::Value::array({2, 53, 82, 4}) : rt::Value::array({2, 2, 53, 30});
        for (const rt::Value& e : *(colours.is_array() ? colours : defaults).arr())
            r.push_back(palette_role(e.deref()));
    }
    r.resize(4);
    Roles roles{r[0], r[1], r[2], r[3]};
    if (empty_role(roles.selected)) {
        roles.selected = roles.button;
        roles.button = rt::Value("");
    }
    if (empty_role(roles.disabled)) roles.disabled = roles.box;
    return roles;
}

// A colour role as a text; the argument error of "+" for a role a colour
// setting cannot be built without (the error block's substitute is taken).
rt::Value joined(rt::Value acc, std::initializer_list<rt::Value> parts) {
    for (const rt::Value& p : parts) {
        acc = rt::ops::add(acc, p);
        if (!acc.is_text()) return rt::Value("");  // one error is enough
    }
    return acc;
}

int role_attr(const rt::Value& role) { return con::attr_of(role.is_text() ? role.text() : std::string()); }

// Whether button i (0-based) is enabled: its condition is .T. or a text
// whose value is .T.; a condition the array does not reach enables it.
bool enabled(const rt::Value& conditions, std::size_t i) {
    if (!conditions.is_array() || i >= conditions.arr()->size()) return true;
    const rt::Value c = (*conditions.arr())[i].deref();
    if (c.is_logical()) return c.log();
    if (!c.is_text()) return false;
    RT_LINE;
    const rt::Value v = fmacro(c);
    if (v.is_logical()) return v.log();
    rt::ops::arg_error(1066, "IF", rt::Args{v});
    return false;
}

// How the frame is placed along one axis: the lines the frame adds to the
// content, how much of the screen a box may take, and where a box that
// takes that much begins and ends; each with the margin and without it.
struct AxisRule {
    int frame;
    int room_margin, room_plain;
    int first_margin, first_plain;
    int last_margin, last_plain;
};
constexpr AxisRule kRows{1, 7, 5, 3, 2, 4, 3};
constexpr AxisRule kColumns{3, 9, 3, 4, 1, 9, 3};

// The first and last line of the frame along one axis, for `content` lines
// on a screen whose last line is `last`; a given coordinate is kept.
std::pair<int, int> place(const rt::Value& first_arg, const rt::Value& last_arg, long long content, int last,
                          const AxisRule& rule, bool margin, bool shadow) {
    int first = first_arg.is_number() ? first_arg.as_int() : 0;
    int end = last_arg.is_number() ? last_arg.as_int() : 0;
    const int no_shadow = shadow ? 0 : 1;
    if (content + 2 < last - (margin ? rule.room_margin : rule.room_plain) + no_shadow) {
        const long long proposed = !last_arg.is_number() || end == 0 ? (last - content) / 2 - 1
                                                                     : end - content - rule.frame;
        if (!first_arg.is_number()) first = to_int(proposed);
        if (!last_arg.is_number()) end = to_int(first + content + rule.frame);
    } else {
        if (!first_arg.is_number()) first = margin ? rule.first_margin : rule.first_plain;
        if (!last_arg.is_number()) end = last - (margin ? rule.last_margin : rule.last_plain) + no_shadow;
    }
    return {first, end};
}

// Puts the saved screen, cursor, colour and key bindings back, also when
// the dialog is left by a break or a quit.
class Closing {
public:
    Closing()
        : screen_(con::savescreen(0, 0, con::maxrow(), con::maxcol())), colour_(con::setcolor()),
          cursor_(con::setcursor(0)) {}
    ~Closing() {
        if (done_) return;
        con::restscreen(0, 0, con::maxrow(), con::maxcol(), screen_);
        con::setcursor(cursor_);
        con::setcolor(colour_);
        if (keys_ && otmena_depth() > 0) otmena(1);
    }
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;

    void keys_saved() { keys_ = true; }
    // The message-only form: the box and the hidden cursor stay.
    void leave_box() {
        done_ = true;
        con::setcolor(colour_);
        otmena(1);
    }
    void close() {
        done_ = true;
        con::restscreen(0, 0, con::maxrow(), con::maxcol(), screen_);
        con::setcursor(cursor_);
        con::setcolor(colour_);
        otmena(1);
    }

private:
    std::string screen_, colour_;
    int cursor_;
    bool keys_ = false, done_ = false;
};

// The wrap setting off for the life of the object.
class WrapOff {
public:
    WrapOff() : old_(rt::set(rt::set_no::Wrap, false)) {}
    ~WrapOff() { rt::set(rt::set_no::Wrap, old_); }
    WrapOff(const WrapOff&) = delete;
    WrapOff& operator=(const WrapOff&) = delete;

private:
    rt::Value old_;
};

const std::string kUpperHalf = "▀"_866, kLowerHalf = "▄"_866;

// What the button forms share: where the buttons go and how they look.
struct Layout {
    std::vector<std::string> buttons;
    rt::Value conditions;
    PromptClip inside;  // the frame's inner cells, the only ones the dialog writes into
    int first_row = 0;  // the row of the first button
    int x = 0;          // the column of the first button
    int bottom = 0;     // the frame's bottom row
    int initial = 1;
    int box_attr = 0, disabled_attr = 0, shadow_attr = 0;
};

// Buttons side by side; the chosen button's position or 0.
int row_form(const Layout& lay, bool three_d, const rt::Cell& clack) {
    std::vector<std::size_t> behind;  // the button behind each prompt
    std::size_t start = 0;
    long long x = lay.x;
    for (std::size_t i = 0; i < lay.buttons.size(); ++i) {
        const std::string& t = lay.buttons[i];
        const int col = to_int(x), len = to_int(static_cast<long long>(t.size()));
        if (enabled(lay.conditions, i)) {
            rt::screens::at_prompt(lay.first_row, col, t, {}, lay.inside);
            behind.push_back(i);
            if (start == 0 && static_cast<long long>(i) + 1 == lay.initial) start = behind.size();
        } else {
            rt::screens::put_clipped(lay.inside, lay.first_row, col, t, lay.disabled_attr);
        }
        if (three_d) {
            rt::screens::put_clipped(lay.inside, lay.first_row + 1, col + 1, rt::replicate(kUpperHalf, len),
                                     lay.shadow_attr);
            rt::screens::put_clipped(lay.inside, lay.first_row, col + len, kLowerHalf, lay.shadow_attr);
        }
        x += len + (three_d ? 4 : 3);
    }
    *clack = to_int(x);
    // With no button enabled there is no prompt: the menu gives 0 at once.
    RT_LINE;
    const int chosen = rt::screens::menu_to(start == 0 ? 1 : static_cast<int>(start), "i");
    return chosen == 0 ? 0 : static_cast<int>(behind[static_cast<std::size_t>(chosen - 1)]) + 1;
}

// 3-D buttons one under the other, two rows each, in pages turned with PgUp
// and PgDn; the chosen button's position or 0. A page that offers no
// button (none enabled, or no room for one) waits for a page key or Esc.
int paged_form(const Layout& lay, std::size_t width, const rt::Cell& clack) {
    const int b = to_int(static_cast<long long>(width));
    *clack = lay.x + b;
    const std::size_t n = lay.buttons.size();
    const std::string blank_row(width + 1, ' ');
    const std::string shadow_row = " " + rt::replicate(kUpperHalf, b);
    std::size_t page = 1, page_size = 0;
    bool first_display = true;
    for (;;) {
        for (int r = lay.first_row; r <= lay.bottom - 1; ++r)
            rt::screens::put_clipped(lay.inside, r, lay.x, blank_row, lay.box_attr);
        const std::size_t first = (page - 1) * page_size;
        std::vector<std::size_t> behind;
        std::size_t start = 0, shown = 0;
        for (std::size_t i = first; i < n; ++i, ++shown) {
            const long long row = static_cast<long long>(lay.first_row) + 2 * static_cast<long long>(shown);
            if (row >= lay.bottom - 1) break;
            const int r = to_int(row);
            const std::string t = rt::padr(lay.buttons[i], b);
            if (enabled(lay.conditions, i)) {
                rt::screens::at_prompt(r, lay.x, t, {}, lay.inside);
                behind.push_back(i);
                if (first_display && start == 0 && static_cast<long long>(i) + 1 == lay.initial) start = behind.size();
            } else {
                rt::screens::put_clipped(lay.inside, r, lay.x, t, lay.disabled_attr);
            }
            rt::screens::put_clipped(lay.inside, r, lay.x + b, kLowerHalf, lay.shadow_attr);
            rt::screens::put_clipped(lay.inside, r + 1, lay.x, shadow_row, lay.shadow_attr);
        }
        if (page == 1 && shown < n) page_size = shown;
        first_display = false;
        const bool more = first + shown < n;

        rt::keyboard_clear();
        int chosen = 0, k = 0;
        if (behind.empty()) {
            // Nothing to offer: only a page key or Esc (F10 as Esc) is taken.
            do k = rt::inkey(0);
            while (k != rt::key::PgUp && k != rt::key::PgDn && k != rt::key::Esc && k != rt::key::F10);
        } else {
            WrapOff wrap;
            RT_LINE;
            chosen = rt::screens::menu_to(start == 0 ? 1 : static_cast<int>(start), "i");
            k = rt::lastkey();
        }
        if (k == rt::key::PgDn) {
            if (more && shown > 0) ++page;
        } else if (k == rt::key::PgUp) {
            if (page > 1) --page;
        } else {
            return chosen == 0 ? 0 : static_cast<int>(behind[static_cast<std::size_t>(chosen - 1)]) + 1;
        }
    }
}

// Plain buttons as the items of the list chooser.
int list_form(const Layout& lay, std::size_t width, const AlertOptions& o, const rt::Cell& clack) {
    const int left = std::max(lay.x, lay.inside.left);
    const int right = to_int(std::min<long long>(static_cast<long long>(lay.x) + static_cast<long long>(width) - 1,
                                                 lay.inside.right));
    *clack = right;
    rt::screens::AchoiceSpec choice;
    choice.top = lay.first_row;
    choice.left = left;
    choice.bottom = lay.bottom - 1;
    choice.right = right;
    rt::Array items;
    for (const std::string& t : lay.buttons) items.emplace_back(t);
    rt::screens::achoice_values(choice, rt::Value::array(std::move(items)), o.conditions.value_or(rt::Value()),
                                o.user_function.value_or(rt::Value()));
    choice.start = lay.initial;
    RT_LINE;
    return rt::screens::achoice(std::move(choice));
}

}  // namespace

rt::Value fmacro(const rt::Value& text) {
    RT_PROC("FMACRO");
    if (text.is_text()) {
        if (rt::blank(text.text())) return {};
        RT_LINE;
        return rt::macro::eval(text.text());
    }
    if (rt::empty(text)) return {};
    return rt::ops::arg_error(1065, "&", rt::Args{text});
}

int clalert(const AlertOptions& o) {
    RT_PROC("CLALERT");
    const int maxrow = con::maxrow(), maxcol = con::maxcol();
    Closing closing;
    rt::Cell clar1 = rt::private_declare("CLAR1"), clark = rt::private_declare("CLARK"),
             clac1 = rt::private_declare("CLAC1"), clack = rt::private_declare("CLACK"),
             clarb1 = rt::private_declare("CLARB1"), clarbk = rt::private_declare("CLARBK");
    RT_LINE;
    otmena(0);
    closing.keys_saved();
    rt::setfunction(10, "\x1B");
    rt::keyboard_clear();

    const std::vector<std::string> lines = texts_of(o.lines);
    std::vector<std::string> buttons = texts_of(o.buttons);
    if (buttons.empty()) buttons = {"  Ok  "};
    bool row = o.row;
    const bool margin_arg = o.margin, shadow_arg = o.shadow;
    const bool three_d = o.three_d;

    // Measures: the widest line, the buttons' width, the content.
    long long line_w = 0, buttons_w = 0;
    for (const auto& l : lines) line_w = std::max<long long>(line_w, static_cast<long long>(l.size()));
    for (const auto& t : buttons) {
        const long long len = static_cast<long long>(t.size());
        buttons_w = row ? buttons_w + len : std::max(buttons_w, len);
    }
    if (row) buttons_w += static_cast<long long>(buttons.size() - 1) * (three_d ? 4 : 3);
    if (buttons_w == 0) {
        buttons.clear();
        row = false;
    }
    const long long w = std::max(line_w, buttons_w + (three_d ? 1 : 0));
    const long long h = static_cast<long long>(lines.size()) +
                        (row ? 1 : static_cast<long long>(buttons.size())) * (three_d ? 2 : 1);

    // The frame: centred when it fits, else as large as the screen allows;
    // given coordinates stay as they are.
    const auto [top, bottom] = place(o.top, o.bottom, h, maxrow, kRows, margin_arg, shadow_arg);
    const auto [left, right] = place(o.left, o.right, w, maxcol, kColumns, margin_arg, shadow_arg);
    const bool margin = margin_arg && top - 1 >= 0 && left - 3 >= 0 && bottom + 1 <= maxrow && right + 3 < maxcol;
    const PromptClip area = margin ? PromptClip{top - 1, left - 3, bottom + 1, right + 3}
                                   : PromptClip{top, left, bottom, right};
    const bool inverted = top > bottom || left > right;
    const bool shadow = shadow_arg && !inverted && area.bottom < maxrow && area.right < maxcol;
    const Roles roles = colour_roles(o.colours, three_d);

    // The box, its frame and shadow, and the lines.
    if (roles.box.is_text()) con::setcolor(roles.box.text());
    const int box_attr = role_attr(roles.box);
    if (!inverted) {
        con::scroll(area.top, area.left, area.bottom, area.right);
        con::dispbox(top, left, bottom, right, "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3", con::color_attr(0));
    }
    *clar1 = top;
    *clark = bottom;
    *clac1 = left;
    *clack = right;
    if (shadow) {
        RT_LINE;
        sha_shadow(area.top, area.left, area.bottom, area.right);
    }
    const PromptClip inside{top + 1, left + 1, bottom - 1, right - 1};
    const int centre = to_int((static_cast<long long>(left) + right) / 2 + (w % 2 == 0 ? 1 : 0));
    for (std::size_t i = 0; i < lines.size(); ++i)
        rt::screens::put_clipped(inside, to_int(top + static_cast<long long>(i) + 1),
                                 to_int(centre - static_cast<long long>(lines[i].size()) / 2), lines[i], box_attr);
    Layout lay;
    lay.x = to_int(centre - (buttons_w + (three_d ? 1 : 0)) / 2);
    lay.first_row = to_int(top + static_cast<long long>(lines.size()) + 1);
    *clarb1 = lay.first_row;
    *clarbk = bottom - 1;
    *clac1 = lay.x;
    if (buttons.empty()) {
        closing.leave_box();
        return 0;
    }

    // The buttons: standard, enhanced and unselected colours of their own.
    const rt::Value setting = joined(rt::Value(roles.button.is_text() ? roles.button.text() : std::string()),
                                     {rt::Value(","), roles.selected, rt::Value(",,,"), roles.disabled});
    con::setcolor(setting.is_text() ? setting.text() : std::string());
    if (three_d) {
        const std::string& box = roles.box.is_text() ? roles.box.text() : std::string();
        const auto slash = box.find('/');
        const rt::Value tail = roles.box.is_text() ? rt::Value(slash == std::string::npos ? box : box.substr(slash))
                                                   : rt::Value();
        lay.shadow_attr = role_attr(joined(rt::Value("n"), {tail}));
    }
    lay.buttons = std::move(buttons);
    lay.conditions = o.conditions.value_or(rt::Value());
    lay.inside = inside;
    lay.bottom = bottom;
    lay.initial = o.initial;
    lay.box_attr = box_attr;
    lay.disabled_attr = role_attr(roles.disabled);

    int result = 0;
    if (row) result = row_form(lay, three_d, clack);
    else if (three_d) result = paged_form(lay, static_cast<std::size_t>(buttons_w), clack);
    else result = list_form(lay, static_cast<std::size_t>(buttons_w), o, clack);
    closing.close();
    return result;
}

rt::Value clalert(const rt::Args& args) {
    AlertOptions o;
    o.lines = args[0];
    o.buttons = args[1];
    o.colours = args[2];
    o.row = rt::log_arg(args, 3, true);
    o.top = args[4];
    o.left = args[5];
    o.bottom = args[6];
    o.right = args[7];
    o.margin = rt::log_arg(args, 8, true);
    o.initial = rt::int_arg(args, 9, 1);
    o.shadow = rt::log_arg(args, 10, true);
    o.three_d = rt::log_arg(args, 11, false);
    if (args.given(12)) o.conditions = args[12];
    if (args.given(13)) o.user_function = args[13];
    return clalert(o);
}

void warning_alert(rt::Value lines) {
    AlertOptions o;
    o.lines = std::move(lines);
    o.colours = rt::Value(colr(13) + "," + colr(77));
    o.three_d = true;
    clalert(o);
}

}  // namespace merva

RT_FUNC(CLALERT) { return merva::clalert(args); }
RT_FUNC(FMACRO) { return merva::fmacro(args[0]); }
