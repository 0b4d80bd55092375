/*
 * Makes scroll bars by creating one of the runtime's scroll-bar objects and sending it messages:
 * NEW with start, end, offset and orientation, then the colour, the current item, the total and
 * the four-character style. The display, update and hit-test functions send one more message each
 * to the value they are given. A value that is not an object gets no message, so each function
 * then does nothing and gives NIL, the bar or 0.
 */
#include "scrolbar.h"

#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/screens.h"
#include "rt/text.h"

using namespace rt::literals;

namespace merva {

namespace {

// Start arrow, trough, thumb, end arrow.
const std::string kVertical = std::string("\x1E") + std::string("░▓"_866) + "\x1F";
const std::string kHorizontal = std::string("<") + std::string("░▓"_866) + ">";

// Any result the object gives is passed back unchanged; a value that is not an object yields NIL.
rt::Value send(const rt::Value& bar, std::string_view msg, rt::Args args = {}) {
    if (!bar.is_object()) return {};
    return bar.obj()->send(msg, args);
}

rt::Value make(const char* proc, const rt::Value& start, const rt::Value& end, const rt::Value& offset, int orient,
               const rt::Value& colour, const rt::Value& current, const rt::Value& total, const std::string& style) {
    RT_PROC(proc);
    RT_LINE;
    rt::Value bar = rt::Value(rt::ObjectPtr(rt::screens::make_scrollbar(0, 0, 0)));
    rt::Args init;
    init.push(start);
    init.push(end);
    init.push(offset);
    init.push({});  // no scroll block
    init.push(orient);
    rt::Value made = send(bar, "NEW", std::move(init));
    // NEW's answer replaces the bar only when it is an object; otherwise the object made above is
    // kept.
    if (made.is_object()) bar = made;
    const rt::Value c = colour.is_nil() ? rt::Value("W/N") : colour;
    // A text colour is doubled for both parts of the setting, e.g. "W/N" becomes "W/N,W/N"; an
    // array or other value is sent as it stands.
    rt::Value spec = c.is_text() ? rt::Value(c.text() + "," + c.text()) : c;
    send(bar, "_COLORSPEC", {spec});
    // The current item is set first: it is checked against the total the new object holds.
    send(bar, "_CURRENT", {current.is_nil() ? rt::Value(1) : current});
    // Current and total both default to 1 when NIL.
    send(bar, "_TOTAL", {total.is_nil() ? rt::Value(1) : total});
    send(bar, "_STYLE", {rt::Value(style)});
    return bar;
}

}  // namespace

rt::Value scrollbarvt(const rt::Value& top, const rt::Value& bottom, const rt::Value& column, const rt::Value& colour,
                      const rt::Value& current, const rt::Value& total) {
    return make("SCROLLBARVT", top, bottom, column, 1, colour, current, total, kVertical);
}

rt::Value scrollbarhr(const rt::Value& row, const rt::Value& left, const rt::Value& right, const rt::Value& colour,
                      const rt::Value& current, const rt::Value& total) {
    // For a horizontal bar the columns give the start and end and the row is the offset;
    // orientation 2.
    return make("SCROLLBARHR", left, right, row, 2, colour, current, total, kHorizontal);
}

rt::Value scrollbardisplay(const rt::Value& bar) {
    RT_PROC("SCROLLBARDISPLAY");
    send(bar, "DISPLAY");
    return bar;
}

rt::Value scrollbarupdate(const rt::Value& bar, const rt::Value& current) {
    RT_PROC("SCROLLBARUPDATE");
    // Order matters: the new current item is stored before UPDATE moves the thumb, and DISPLAY
    // then draws the result.
    send(bar, "_CURRENT", {current});
    send(bar, "UPDATE");
    send(bar, "DISPLAY");
    return bar;
}

int scrollbar_hittest(const rt::Value& bar, int row, int col) {
    rt::Value hit = send(bar, "HITTEST", {rt::Value(row), rt::Value(col)});
    // A hit answer that is not a number counts as 0, nothing hit.
    return hit.is_number() ? hit.as_int() : 0;
}

}  // namespace merva

RT_FUNC(SCROLLBARVT) { return merva::scrollbarvt(args[0], args[1], args[2], args[3], args[4], args[5]); }
RT_FUNC(SCROLLBARHR) { return merva::scrollbarhr(args[0], args[1], args[2], args[3], args[4], args[5]); }
RT_FUNC(SCROLLBARDISPLAY) { return merva::scrollbardisplay(args[0]); }
RT_FUNC(SCROLLBARUPDATE) { return merva::scrollbarupdate(args[0], args[1]); }
