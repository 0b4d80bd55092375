// The expression calculator: an input line evaluated by the runtime's
// expression language, a result line, a history for the whole run, and the
// actions bound to keys while it is open (help, move, view, history, insert
// into the field below). Help, move screen and exit effects are in
// obr.effects.cpp.
#include "obr.calc.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk.h"
#include "obr.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/keyboard.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/readmodal.h"
#include "rt/reset.h"
#include "rt/sets.h"
#include "rt/text.h"
#include "service.h"

namespace merva {

using namespace rt::literals;
namespace con = rt::con;
namespace key = rt::key;
using rt::Value;

namespace {

constexpr auto kLine = "─"_866;
constexpr std::size_t kInputLen = 300;
constexpr int kCtrlEnter = 10;

// Pending actions.
enum Action : int { None = 0, Help = 1, Move = 5, View = 13, Insert = 27, History = 99, Leave = -1 };
enum class Hint { None, View, Insert };

// CALC_HIST: most recent first, no two equal, trailing blanks trimmed.
std::vector<std::string>& hist() {
    static std::vector<std::string> h;
    return h;
}

// How many calculators are open (one may be opened from inside another).
int g_depth = 0;

RT_ON_RESET(Program) {
    hist().clear();
    g_depth = 0;
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

constexpr auto say = calc_say;

std::string text_of(const Value& v) { return v.text(); }

// The result laid out in `width` columns as the PAD functions lay a value
// out: texts as they are, dates by the date format, numbers without leading
// blanks; any other value gives an empty text.
std::string padded(const Value& v, int width, std::string (*pad)(std::string_view, long, char)) {
    if (!v.is_text() && !v.is_date() && !v.is_number()) return {};
    return pad(rt::pad_text(v), width, ' ');
}

// A whole number's text as STR(n, 0) writes it: ten columns, no decimals.
std::string whole_text(double n) { return rt::str(n, 10, 0); }

// The state of one opening.
struct Opening : std::enable_shared_from_this<Opening> {
    CalcWindow win;
    std::string input;
    Value result = Value("");
    Hint hint = Hint::None;
    int pending = None;
    bool over_field = false;
    bool del_mark = false;

    // Saved at opening, given back at closing.
    std::string colour, screen;
    int cursor = 1;
    int open_key = 0;
    Value open_binding, f1, altk, ins, ctrl_enter, del;

    void draw();
    void cycle_frame();
    void result_line();
    int read_input();
    void evaluate();
    void view();
    void history();
    void insert();
    void leave();
    void close();
    Value block(std::function<void(Opening&)> fn);
};

// A key binding of this opening; kept past the closing (an expression may
// have stored it) it does nothing.
Value Opening::block(std::function<void(Opening&)> fn) {
    return rt::make_block(
        "CALCULATOR",
        [self = weak_from_this(), fn = std::move(fn)](rt::Args&) {
            if (auto o = self.lock()) fn(*o);
            return Value();
        },
        "obr");
}

// The result centred in the line, the line blanked first: a value that shows
// as nothing leaves no trace of the one before.
void Opening::result_line() {
    con::devpos(win.top + 3, win.left + 2);
    con::devout(std::string(static_cast<std::size_t>(win.width), ' '));
    con::devpos(win.top + 3, win.left + 2);
    RT_LINE;
    con::devout(padded(result, win.width, rt::padc));
}

void Opening::draw() {
    con::restscreen(0, 0, con::maxrow(), con::maxcol(), screen);
    input = rt::padr(input, kInputLen);
    calc_box(win.top, win.left, win.top + 4, win.left + win.width + 3);
    say(win.top + 2, win.left, "├"_866 + repeat(kLine, win.width + 2) + "┤"_866, 2);
    say(win.top, calc_col(win, -4), " Калькулятор "_866, 20);
    say(win.top + 4, calc_col(win, -10), " F1:         ESC:       ", 18);
    say(win.top + 4, calc_col(win, -5), "помощь,"_866, 20);
    say(win.top + 4, calc_col(win, 8), "выход "_866, 20);
    result_line();
}

void Opening::cycle_frame() {
    say(win.top + 1, win.left + win.width + 1, hist().empty() ? " " : "\x19", 4);
    say(win.top + 2, win.left + 1, repeat(kLine, win.width + 1), 2);
    if (hint == Hint::View) {
        say(win.top + 2, calc_col(win, -7), " Tab: ", 18);
        say(win.top + 2, calc_col(win, -1), "просмотреть "_866, 20);
    } else if (hint == Hint::Insert) {
        say(win.top + 2, calc_col(win, -8), " Ctrl+Enter: ", 18);
        say(win.top + 2, calc_col(win, 5), "занести "_866, 20);
    }
    result_line();
}

// A one-field screen on a text of this opening; returns the key that ended it.
// The field edits a copy of its own, so it stays sound when the reader keeps it.
int read_field(int row, int col, std::string& text, const char* name, const std::string& picture, int colour) {
    auto edited = std::make_shared<std::string>(text);
    Value bound = rt::make_block(
        "CALCULATOR",
        [edited](rt::Args& a) {
            if (a.size() > 0 && a[0].is_text()) *edited = a[0].text();
            return Value(*edited);
        },
        "obr");
    struct CopyBack {
        std::string& to;
        const std::shared_ptr<std::string>& from;
        ~CopyBack() { to = *from; }
    } copy_back{text, edited};
    Value field(rt::ObjectPtr(rt::screens::make_get(row, col, bound, name, Value(picture))));
    rt::Args c{Value(colr(colour))};
    field.obj()->send("COLORDISP", c);
    RT_LINE;
    rt::screens::readmodal(Value::array({field}));
    return rt::lastkey();
}

int Opening::read_input() {
    return read_field(win.top + 1, win.left + 2, input, "val", "@KS" + std::to_string(win.width - 1), 53);
}

void Opening::evaluate() {
    hint = Hint::None;
    const std::string text = rt::rtrim(input);
    auto& h = hist();
    for (auto it = h.begin(); it != h.end(); ++it)
        if (rt::ops::relation(rt::ops::Rel::Eq, Value(*it), Value(text)).log()) {
            h.erase(it);
            break;
        }
    h.insert(h.begin(), text);

    auto failed = std::make_shared<bool>(false);
    Value got;
    {
        Value own = rt::make_block(
            "CALCULATOR",
            [failed](rt::Args&) -> Value {
                *failed = true;
                rt::do_break();
            },
            "obr");
        struct Restore {
            Value old;
            ~Restore() { rt::errorblock(old); }
        } restore{rt::errorblock(own)};
        // A break out of the expression without an error also counts as a failure.
        if (!rt::sequence([&] { got = rt::macro::eval(text).deref(); })) *failed = true;
    }

    if (*failed) {
        result = Value("О ш и б к а !"_866);
        return;
    }
    result = calc_result(got);
    const bool is_text = result.is_text() && got.is_text();
    if (is_text && static_cast<int>(result.text().size()) > win.width) hint = Hint::View;
    if (!over_field) return;
    const bool plain = got.is_number() || got.is_array() || got.is_block() || got.is_logical() || got.is_nil();
    if (plain) return;
    if (is_text && static_cast<int>(result.text().size()) > win.width) return;
    RT_LINE;
    if (!rt::empty(result)) hint = Hint::Insert;
}

void Opening::view() {
    std::string text;
    if (result.is_text() && static_cast<int>(result.text().size()) > win.width) text = result.text();
    else text = padded(result, win.width, rt::padr);
    read_field(win.top + 3, win.left + 2, text, "sval1", "@S" + std::to_string(win.width), 4);
}

void Opening::history() {
    pending = 1;
    rt::setkey(key::Del, block([](Opening& o) {
                   o.del_mark = true;
                   keyb(Value(key::Enter), false);
               }));
    auto& h = hist();
    while (!h.empty()) {
        del_mark = false;
        rt::Array items;
        for (const std::string& e : h) items.emplace_back(rt::padr(e, static_cast<std::size_t>(win.width)));
        AlertOptions a;
        a.buttons = Value::array(std::move(items));  // the entries as buttons, no text lines
        a.row = false;                               // one under the other
        a.top = win.top + 2;
        a.left = win.left;
        a.bottom = std::min(con::maxrow() - 1, win.top + 3 + static_cast<int>(h.size()));
        a.margin = false;
        a.initial = pending;
        RT_LINE;
        pending = clalert(a);
        if (!del_mark || pending < 1 || pending > static_cast<int>(h.size())) break;
        h.erase(h.begin() + (pending - 1));
    }
    rt::setkey(key::Del, Value());
    if (pending >= 1 && pending <= static_cast<int>(h.size())) {
        input = h[static_cast<std::size_t>(pending - 1)];
        rt::keyboard(Value("\r"), false);
    }
}

void Opening::insert() {
    std::string text;
    if (result.is_text() && static_cast<int>(result.text().size()) > win.width) {
        text = result.text();
    } else {
        RT_LINE;
        text = rt::rtrim(padded(result, win.width, rt::padr));
    }
    std::string joined;
    for (const std::string& line : ctot(text, 1)) joined += line;
    rt::keyboard_clear();
    rt::setlastkey(0);
    rt::keyboard(Value(over_field ? joined : "\r" + joined), false);
}

void Opening::leave() {
    con::setcursor(0);
    const int effect = static_cast<int>(std::fmod(std::floor(rt::seconds() * 100), 11.0));
    calc_exit_effect(effect, win, screen);
    // The closing pause runs on the monotonic clock: the time of day restarts
    // at midnight, and a wait for it to pass an end time near midnight would
    // last a day. SEC0 keeps the end time by the time of day for whoever reads it.
    rt::var_set("SEC0", Value(rt::seconds() + 0.12, 2));
    const std::int64_t end = rt::clock_ms() + 120;
    for (std::int64_t now = rt::clock_ms(); now < end; now = rt::clock_ms())
        rt::sleep_seconds(static_cast<double>(end - now) / 1000.0);
    rt::keyboard_clear();
    rt::setlastkey(0);
}

void Opening::close() {
    for (int k : {key::Tab, key::Down, key::Ins, kCtrlEnter}) rt::setkey(k, Value());
    rt::setkey(key::AltK, altk);
    rt::setkey(key::F1, f1);
    if (open_key != key::AltK) rt::setkey(open_key, open_binding);
    otmena(Value(1));
    // A calculator opened from inside another gives the outer one back its
    // own bindings of Ins, Ctrl+Enter and Del.
    if (g_depth > 1) {
        rt::setkey(key::Ins, ins);
        rt::setkey(kCtrlEnter, ctrl_enter);
        rt::setkey(key::Del, del);
    }
    con::setcolor(colour);
    con::setcursor(cursor);
    con::restscreen(0, 0, con::maxrow(), con::maxcol(), screen);
}

void run(Opening& o) {
    o.draw();
    for (;;) {
        o.cycle_frame();
        const int k = o.read_input();
        int action = o.pending;
        if (k == key::Esc) action = o.pending = Leave;
        else if (k != key::CtrlW) {
            o.evaluate();
            continue;
        }
        switch (action) {
            case Help: calc_help(o.win); break;
            case Move: o.pending = calc_move(o.win, o.screen); break;
            case View: o.view(); break;
            case History: o.history(); break;
            case Insert: o.insert(); return;
            case Leave: o.leave(); return;
            case None: continue;  // a Ctrl+W typed before any action key
            default: break;
        }
        o.draw();
    }
}

}  // namespace

Value calc_result(const Value& v) {
    switch (v.type()) {
        case rt::Type::Number: {
            if (std::isfinite(v.num()) && v.num() == std::trunc(v.num())) return Value(rt::ltrim(whole_text(v.num())));
            std::string t = rt::alltrim(rt::transform(v, Value("99999999999999.99999999999999")));
            while (!t.empty() && t.back() == '0') t.pop_back();
            return Value(t);
        }
        case rt::Type::Array: return Value("{ ... } - массив"_866);
        case rt::Type::Block: return Value("{|| ...} - блок кода"_866);
        case rt::Type::Logical: return Value(v.log() ? ".t. - истина"_866 : ".f. - ложь"_866);
        case rt::Type::Nil: return Value("NIL");
        default: return v;
    }
}

const std::vector<std::string>& calc_history() { return hist(); }
void calc_history_clear() { hist().clear(); }

void calculator() {
    RT_PROC("CALCULATOR");
    const auto self = std::make_shared<Opening>();
    Opening& o = *self;
    // A. Opening.
    // Asked without an argument: given one, NIL included, GETACTIVE makes it
    // the active field.
    const Value active = rt::screens::getactive();
    o.over_field = active.is_object();
    o.colour = con::setcolor(colr(53));
    o.cursor = con::setcursor(1);
    o.screen = con::savescreen(0, 0, con::maxrow(), con::maxcol());
    o.open_key = rt::lastkey();
    o.open_binding = rt::setkey(o.open_key);
    o.f1 = rt::setkey(key::F1);
    o.altk = rt::setkey(key::AltK);
    o.ins = rt::setkey(key::Ins);
    o.ctrl_enter = rt::setkey(kCtrlEnter);
    o.del = rt::setkey(key::Del);
    rt::private_declare("SEC0");
    if (o.over_field) {
        rt::Args none;
        const Value buffer = active.obj()->send("BUFFER", none);
        o.input = rt::alltrim(buffer.is_text() ? buffer.text() : std::string());
    }
    RT_LINE;
    otmena(Value(0));
    if (o.open_key != key::AltK) rt::setkey(o.open_key, Value());
    rt::setkey(key::AltK, Value());

    auto push_w = [&o](int action) {
        return o.block([action](Opening& op) {
            op.pending = action;
            keyb(Value(key::CtrlW), false);
        });
    };
    rt::setkey(key::F1, push_w(Help));
    rt::setkey(key::F5, push_w(Move));
    rt::setkey(key::Tab, push_w(View));
    rt::setkey(key::Down, o.block([](Opening& op) {
        if (hist().empty()) {
            op.pending = None;
            return;
        }
        op.pending = History;
        keyb(Value(key::CtrlW), false);
    }));
    rt::setkey(key::Ins, o.block([](Opening&) {
        const bool on = !rt::set_bool(rt::set_no::Insert);
        rt::set(rt::set_no::Insert, Value(on));
        con::setcursor(on ? 1 : 2);
    }));
    rt::setkey(kCtrlEnter, push_w(Insert));
    rt::set(rt::set_no::Insert, Value(true));

    ++g_depth;
    try {
        run(o);
    } catch (...) {
        // A quit or a break from below still leaves the screen and the
        // bindings as they were.
        o.close();
        --g_depth;
        throw;
    }
    o.close();
    --g_depth;
}

std::string cut0(const Value& number) {
    if (number.is_number() && std::isfinite(number.num()) && number.num() != std::trunc(number.num())) {
        std::string t = rt::alltrim(rt::str(number));
        while (!t.empty() && t.back() == '0') t.pop_back();
        return t;
    }
    RT_LINE;
    // Anything but a number is INT's argument error, and whatever the error
    // handler gives in its place goes on to STR as it would by name.
    Value whole;
    if (number.is_number()) {
        const double t = std::trunc(number.num());
        whole = Value(t == 0 ? 0.0 : t, 0);
    } else {
        whole = rt::ops::arg_error(1090, "INT", rt::Args{number});
    }
    if (!whole.is_number()) return rt::alltrim(text_of(rt::ops::arg_error(1099, "STR", rt::Args{whole, Value(0)})));
    return rt::alltrim(whole_text(whole.num()));
}

void do_while(const Value& condition, const Value& block) {
    if (!block.is_block()) return;
    const std::string cond = condition.is_text() ? condition.text() : std::string(".T.");
    for (;;) {
        RT_LINE;
        const Value ok = rt::macro::eval(cond);
        if (!ok.is_logical() || !ok.log()) return;
        rt::eval_block(block.block());
    }
}

}  // namespace merva

// CALCULATOR() -> NIL
RT_FUNC(CALCULATOR) {
    merva::calculator();
    return {};
}

// CUT0(number) -> text
RT_FUNC(CUT0) {
    RT_PROC("CUT0");
    return merva::cut0(args[0]);
}

// DO_WHILE(condition text, block) -> NIL
RT_FUNC(DO_WHILE) {
    RT_PROC("DO_WHILE");
    merva::do_while(args.given(0) ? args[0] : rt::Value(".T."), args[1]);
    return {};
}
