// Modal field entry: READMODAL drives one HBGetList instance per screen; the
// registry of the active and the last list and the functions that reach the
// running screen from outside (GETACTIVE, READVAR, READKILL, ...); the
// message line; the scoreboard's national texts.
#include "rt/readmodal.h"

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/props.h"
#include "rt/reset.h"
#include "rt/sets.h"
#include "rt/text.h"

using namespace rt::literals;

namespace rt::screens {

namespace {

struct Registry {
    Value active, last;
    // What GETACTIVE and READVAR keep while no screen runs.
    Value own_active;
    Value own_var = "";
};

Registry& reg() {
    static Registry r;
    return r;
}

Value tell(const Value& o, std::string_view msg, Args a = {}) {
    if (!o.is_object()) return no_method(msg);
    return o.obj()->send(msg, a);
}
}  // namespace

const Value& getlist_active() { return reg().active; }
const Value& getlist_last() { return reg().last; }

Value getlist_set_active(const Value& list) {
    Value old = reg().active;
    if (old.is_object()) tell(old, "_LHASFOCUS", {Value(false)});
    reg().active = list.is_object() ? list : Value();
    if (reg().active.is_object()) tell(reg().active, "_LHASFOCUS", {Value(true)});
    return old;
}

Value getlist_set_last(const Value& list) {
    Value old = reg().last;
    reg().last = list.is_object() ? list : Value();
    return old;
}

// ---- the message line --------------------------------------------------------

MessageLine::MessageLine(const Value& row, const Value& left, const Value& right, const Value& color) {
    active_ = row.is_number() && left.is_number() && right.is_number();
    if (!active_) return;
    row_ = row.as_int();
    left_ = left.as_int();
    right_ = right.as_int();
    color_ = color.is_text() ? color.text() : con::setcolor();
    saved_ = con::savescreen(row_, left_, row_, right_);
    con::put_text(row_, left_, std::string(static_cast<std::size_t>(std::max(0, right_ - left_ + 1)), ' '),
                  con::attr_of(color_));
}

Value MessageLine::description() const {
    Array d(10);
    d[0] = active_;
    if (active_) {
        d[1] = row_;
        d[2] = left_;
        d[3] = right_;
        d[4] = color_;
    }
    return Value::array(std::move(d));
}

void MessageLine::show(const Value& field) {
    if (!active_ || !field.is_object()) return;
    // A field without a message text of its own shows an empty line.
    Value text;
    try_block([&] { text = tell(field, "MESSAGE"); }, [](const Value&) {});
    std::string t = text.is_text() ? text.text() : std::string();
    const int width = std::max(0, right_ - left_ + 1);
    t.resize(static_cast<std::size_t>(width), ' ');
    con::put_text(row_, left_, t, con::attr_of(color_));
}

void MessageLine::erase() {
    if (active_) con::restscreen(row_, left_, row_, right_, saved_);
}

Value MessageLine::send(std::string_view msg, Args& a) {
    static constexpr PropRow<MessageLine> kProps[] = {
        {"AMSG", prop::read<&MessageLine::description>}, {"ACTIVE", prop::read<&MessageLine::active_>},
        {"ROW", prop::read<&MessageLine::row_>},         {"LEFT", prop::read<&MessageLine::left_>},
        {"RIGHT", prop::read<&MessageLine::right_>},     {"COLOR", prop::read<&MessageLine::color_>},
    };
    static_assert(distinct_names(kProps));

    // The line is only read: an assignment is no message of it.
    const Prop p(msg, a);
    if (p.setting()) return no_method(upper(msg));
    const std::string& m = p.name();
    if (const auto* row = find_row(kProps, m)) return row->access(*this, p);
    if (m == "SHOW") {
        show(a[0]);
        return {};
    }
    if (m == "ERASE") {
        erase();
        return {};
    }
    return no_method(m);
}

// ---- national texts ------------------------------------------------------------

std::string nationmsg(int n) {
    const bool russian = upper(set_text(set_no::Language)).rfind("RU", 0) == 0;
    switch (n) {
        case 7: return "Ins";
        case 8: return "   ";
        case 9: return russian ? std::string("Неверная дата"_866) : std::string("Invalid date");
        default: return {};
    }
}

Value& own_active_ref() { return reg().own_active; }
Value& own_var_ref() { return reg().own_var; }
void getlist_reset() { reg() = Registry{}; }

RT_ON_RESET(Services) { getlist_reset(); }

}  // namespace rt::screens

namespace {

using rt::Value;
namespace scr = rt::screens;

Value msg(const Value& o, std::string_view m, rt::Args a = {}) {
    if (!o.is_object()) return rt::no_method(m);
    return o.obj()->send(m, a);
}

int as_pos(const Value& v) { return v.is_number() ? v.as_int() : 0; }

// The caller's arguments as they came: a missing one stays missing, so that
// the list can tell "no argument" from "NIL".
rt::Args pass_on(const rt::Args& a, std::size_t count) {
    rt::Args out;
    for (std::size_t i = 0; i < count && i < a.size(); ++i) {
        if (a.given(i)) out.push(a[i]);
        else out.push_missing();
    }
    return out;
}

// Sends a message to the active list with the caller's first argument as given.
Value to_active(std::string_view m, const rt::Args& a, std::size_t count = 1) {
    return msg(scr::getlist_active(), m, pass_on(a, count));
}

bool screen_runs() { return scr::getlist_active().is_object(); }

// The list UPDATED() and READUPDATED() ask: the running screen's, else the last one.
const Value& asked_list() { return screen_runs() ? scr::getlist_active() : scr::getlist_last(); }

// What READMODAL puts back however the screen ends (a BREAK or a quit out of
// a block included): the list that was active before, the values GETACTIVE
// and READVAR keep outside screens, the cursor's place and shape.
class ScreenGuard {
public:
    explicit ScreenGuard(const Value& list)
        : list_(list), active_(scr::getlist_active()), own_active_(scr::own_active_ref()),
          own_var_(scr::own_var_ref()) {}
    ~ScreenGuard() {
        try {
            scr::getlist_set_active(active_);
            scr::own_active_ref() = own_active_;
            scr::own_var_ref() = own_var_;
            rt::con::setpos(rt::con::maxrow() - 1, 0);
            Value shape = msg(list_, "NSAVECURSOR");
            if (shape.is_number()) rt::con::setcursor(shape.as_int());
        } catch (...) {
            // Unwinding already: putting the state back is best effort.
        }
    }
    ScreenGuard(const ScreenGuard&) = delete;
    ScreenGuard& operator=(const ScreenGuard&) = delete;

private:
    Value list_, active_, own_active_, own_var_;
};

}  // namespace
// READMODAL(list[, start][, menu][, message row, left, right, colour]) runs a
// field-entry screen over the list of fields and answers whether a variable
// was changed.
Value rt::screens::readmodal(const Value& list, const ReadOptions& opt) {
    RT_PROC("READMODAL");
    if (!list.is_array() || list.arr()->empty()) {
        rt::con::setpos(rt::con::maxrow() - 1, 0);
        return false;
    }
    const int start = opt.start;
    const long long count = static_cast<long long>(list.arr()->size());
    if (start < 0 || start > count) {
        rt::Args bad{list, Value(start)};
        rt::ops::raise_error(static_cast<int>(rt::Gen::Bound), 1132, "Bound error", "array access", bad);
        rt::con::setpos(rt::con::maxrow() - 1, 0);
        return false;
    }
    const Value& menu = opt.menu;

    RT_LINE;
    Value gl = rt::call("HBGETLIST");
    if (!gl.is_object()) return false;
    msg(gl, "NEW", {list});
    msg(gl, "_CREADPROCNAME", {Value(rt::procname(1))});
    msg(gl, "_NREADPROCLINE", {Value(rt::procline(1))});
    msg(gl, "_NSAVECURSOR", {Value(rt::con::setcursor(rt::con::CursorNone))});
    msg(gl, "_NNEXTGET", {Value(start)});

    ScreenGuard guard(gl);
    scr::getlist_set_active(gl);
    scr::getlist_set_last(gl);

    int pos = as_pos(msg(gl, "SETTLE", {Value(start), Value(true)}));
    msg(gl, "_NPOS", {Value(pos)});
    auto line = std::make_shared<scr::MessageLine>(opt.msg_row, opt.msg_left, opt.msg_right, opt.msg_colour);
    const Value mline{rt::ObjectPtr(line)};
    msg(gl, "_NHITCODE", {Value(0)});
    msg(gl, "_NMENUID", {Value(0)});

    while (pos != 0) {
        Value fields = msg(gl, "AGETLIST");
        Value field = rt::at1(fields, static_cast<std::size_t>(pos));
        msg(gl, "_OGET", {field});
        msg(gl, "POSTACTIVEGET");
        Value reader = field.is_object() ? msg(field, "READER") : Value();
        if (reader.is_block()) {
            rt::Args ra{field, gl, menu, mline};
            rt::eval_block(reader.block(), ra);
        } else {
            rt::Args ra{menu, mline};
            msg(gl, "READER", std::move(ra));
        }
        rt::Args none;
        none.push_missing();
        pos = as_pos(msg(gl, "SETTLE", std::move(none)));
        msg(gl, "_NPOS", {Value(pos)});
    }
    return msg(gl, "LUPDATED");
}

RT_FUNC(READMODAL) {
    const scr::ReadOptions opt{rt::int_arg(args, 1, 0), args[2], args[3], args[4], args[5], args[6]};
    return scr::readmodal(args[0], opt);
}

// __GETLISTSETACTIVE(list): makes the list the active one; the old one.
RT_FUNC(__GETLISTSETACTIVE) { return scr::getlist_set_active(args[0]); }
// __GETLISTLAST(list): makes the list the last one; the old one.
RT_FUNC(__GETLISTLAST) {
    if (args.missing(0)) return scr::getlist_last();
    return scr::getlist_set_last(args[0]);
}

// GETACTIVE([field]): the active field; given a field (NIL included), it
// becomes the active one and the old one is answered.
RT_FUNC(GETACTIVE) {
    if (screen_runs()) return to_active("GETACTIVE", args);
    Value& own = scr::own_active_ref();
    Value old = own;
    if (args.given(0)) own = args[0];
    return old;
}

Value rt::screens::getactive() {
    if (!screen_runs()) return own_active_ref();
    rt::Args none;
    return to_active("GETACTIVE", none);
}

// READVAR([name]): the active field's variable name; a text becomes the new one.
RT_FUNC(READVAR) {
    if (screen_runs()) return to_active("READVAR", args);
    Value& own = scr::own_var_ref();
    Value old = own;
    if (args[0].is_text()) own = args[0];
    return old;
}

// READKILL([flag]): whether the running screen is to end; false without one.
RT_FUNC(READKILL) {
    if (!screen_runs()) return false;
    return to_active("KILLREAD", args);
}

// __KILLREAD(): ends the running screen.
void rt::screens::kill_read() {
    if (screen_runs()) msg(getlist_active(), "KILLREAD", {Value(true)});
}

RT_FUNC(__KILLREAD) {
    scr::kill_read();
    return {};
}

// READUPDATED([flag]): whether a variable was changed; with a flag, sets it.
RT_FUNC(READUPDATED) {
    if (!asked_list().is_object()) return false;
    return msg(asked_list(), "READUPDATED", pass_on(args, 1));
}

// UPDATED(): whether the running (else the last) screen changed a variable.
RT_FUNC(UPDATED) {
    if (!asked_list().is_object()) return false;
    return msg(asked_list(), "UPDATED");
}

// READEXIT([flag]): whether Up on the first and Down on the last field leave
// the screen (setting 30); a logical switches it.
RT_FUNC(READEXIT) {
    Value old = rt::set(rt::set_no::Exit);
    if (args[0].is_logical()) rt::set(rt::set_no::Exit, args[0]);
    return old;
}

// READFORMAT([block]): the running screen's format block; with a block, a new one.
RT_FUNC(READFORMAT) {
    if (!screen_runs()) return {};
    if (args.missing(0)) return msg(scr::getlist_active(), "SETFORMAT", {Value(), Value(false)});
    return msg(scr::getlist_active(), "SETFORMAT", {args[0], Value(true)});
}

// NATIONMSG(n): the national text n.
RT_FUNC(NATIONMSG) { return scr::nationmsg(rt::int_arg(args, 0)); }
