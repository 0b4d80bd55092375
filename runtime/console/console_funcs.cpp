// The console functions callable by name.
#include <cstdio>
#include <string>

#include "rt/console.h"
#include "rt/funcs.h"

using namespace rt;
namespace con = rt::con;

namespace {
// A colour argument: a colour text, or NIL for the standard colour.
int color_arg(const Args& a, std::size_t i) { return con::attr_of(str_arg(a, i)); }
}  // namespace

RT_PURE_FUNC(MAXROW) { return con::maxrow(); }
RT_PURE_FUNC(MAXCOL) { return con::maxcol(); }
RT_FUNC(ISCOLOR) { return con::iscolor(); }
RT_PURE_FUNC(ROW) { return con::row(); }
RT_PURE_FUNC(COL) { return con::col(); }
// Missing sizes default to the current ones.
RT_FUNC(SETMODE) { return con::setmode(int_arg(args, 0, con::maxrow() + 1), int_arg(args, 1, con::maxcol() + 1)); }
RT_FUNC(SETCURSOR) { return args[0].is_number() ? con::setcursor(int_arg(args, 0)) : con::setcursor(); }
// The terminal's settings: only the clipboard (15) is known here; it answers
// the text there before, and puts a given text in its place.
RT_FUNC(HB_GTINFO) {
    constexpr int kClipboard = 15;
    // Any other or missing setting answers an empty value and changes nothing.
    if (!args[0].is_number() || int_arg(args, 0) != kClipboard) return {};
    std::string old = con::clipboard();
    // The old text was read first, so the answer is the clipboard as it was before.
    if (args[1].is_text()) con::set_clipboard(args[1].text());
    return old;
}
RT_FUNC(SETBLINK) { return args[0].is_logical() ? con::setblink(args[0].log()) : con::setblink(); }
RT_FUNC(SETCOLOR) { return args[0].is_text() ? con::setcolor(args[0].text()) : con::setcolor(); }
// Missing coordinates keep the current row or column.
RT_FUNC(SETPOS) {
    con::setpos(int_arg(args, 0, con::row()), int_arg(args, 1, con::col()));
    return {};
}
RT_FUNC(DEVPOS) {
    con::devpos(int_arg(args, 0, con::row()), int_arg(args, 1, con::col()));
    return {};
}
RT_FUNC(DEVOUT) {
    con::devout(cstr(args[0]), color_arg(args, 1));
    return {};
}
// Draws exactly as DEVOUT does.
RT_FUNC(DISPOUT) {
    con::devout(cstr(args[0]), color_arg(args, 1));
    return {};
}
RT_FUNC(DISPOUTAT) {
    con::put_text(int_arg(args, 0), int_arg(args, 1), cstr(args[2]), color_arg(args, 3));
    return {};
}
// The same write under the name the heartbeat task calls it by.
RT_FUNC(HB_DISPOUTAT) { return rt_fn_DISPOUTAT(args); }
RT_FUNC(GETCLRPAIR) { return Value(con::color_pair(str_arg(args, 0), int_arg(args, 1))); }
// A text fifth argument gives the border characters. Otherwise 2 picks the first built-in set, and
// anything else the second; both sets hold eight characters, so the box is not filled.
RT_FUNC(DISPBOX) {
    std::string chars;
    if (args[4].is_text()) chars = args[4].text();
    else if (int_arg(args, 4, 1) == 2) chars = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
    else chars = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
    con::dispbox(int_arg(args, 0), int_arg(args, 1), int_arg(args, 2), int_arg(args, 3), chars, color_arg(args, 5));
    return {};
}
RT_FUNC(SCROLL) {
    // With no arguments the whole screen is blanked.
    if (args.size() == 0) {
        con::scroll(0, 0, con::maxrow(), con::maxcol());
        return {};
    }
    con::scroll(int_arg(args, 0), int_arg(args, 1), int_arg(args, 2, con::maxrow()), int_arg(args, 3, con::maxcol()),
                int_arg(args, 4), int_arg(args, 5));
    return {};
}
RT_FUNC(CLS) {
    con::scroll_all();
    return {};
}
RT_FUNC(SAVESCREEN) {
    return con::savescreen(int_arg(args, 0), int_arg(args, 1), int_arg(args, 2, con::maxrow()),
                           int_arg(args, 3, con::maxcol()));
}
RT_FUNC(RESTSCREEN) {
    con::restscreen(int_arg(args, 0), int_arg(args, 1), int_arg(args, 2, con::maxrow()),
                    int_arg(args, 3, con::maxcol()), str_arg(args, 4));
    return {};
}
RT_FUNC(SCREENATTR) { return con::screenattr(int_arg(args, 0, con::row()), int_arg(args, 1, con::col())); }
RT_FUNC(SCREENCHAR) { return con::screenchar(int_arg(args, 0, con::row()), int_arg(args, 1, con::col())); }
RT_FUNC(SCREENSTR) {
    int r = int_arg(args, 0, con::row()), c = int_arg(args, 1, con::col());
    // By default the count reaches the end of the screen: on 25 by 80 at (24,70) it is 0*80 + 10 =
    // 10 cells.
    int n = int_arg(args, 2, (con::maxrow() - r) * (con::maxcol() + 1) + (con::maxcol() + 1 - c));
    return con::screenstr(r, c, n);
}
RT_FUNC(NTOCOLOR) {
    // With a true second argument the answer is letters. Otherwise it is two numbers that keep the
    // bright and blink bits: 0x4F gives "15/04".
    int attr = int_arg(args, 0) & 0xFF;
    if (log_arg(args, 1)) return con::attr_to_color(attr);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/%02d", attr & 0x0F, (attr >> 4) & 0x0F);
    return std::string(buf);
}
// Unparseable text gives 0x07.
RT_FUNC(COLORTON) { return con::color_to_attr(str_arg(args, 0), 0x07); }
RT_FUNC(HB_SHADOW) {
    con::box_shadow(int_arg(args, 0), int_arg(args, 1), int_arg(args, 2), int_arg(args, 3), int_arg(args, 4, 0x08));
    return {};
}
RT_FUNC(DISPBEGIN) {
    con::dispbegin();
    return {};
}
RT_FUNC(DISPEND) {
    con::dispend();
    return {};
}
RT_FUNC(DISPCOUNT) { return con::dispcount(); }

namespace {
// The values of QOUT/QQOUT, separated by one blank.
std::string joined(const Args& a) {
    // Example: arguments "a" and "b" join as "a b".
    std::string out;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ' ';
        out += cstr(a[i]);
    }
    return out;
}
// QOUT and QQOUT draw nothing while this is false.
bool g_output_on = true;  // setting 17 as the settings last handed it down
}  // namespace

bool con::output_on() { return g_output_on; }
void con::output_on(bool on) { g_output_on = on; }

RT_FUNC(QOUT) {
    if (g_output_on) con::qout(joined(args));
    return {};
}
RT_FUNC(QQOUT) {
    if (g_output_on) con::qqout(joined(args));
    return {};
}
