/*
 * Draws a function-key bar on one screen row from an array held in a named variable, switching
 * between plain, Shift, Ctrl and Alt versions as a modifier key is held. One shared record holds
 * the variable name, the row, the last modifier state, the last drawn text and two background task
 * handles. NRTBACKGTSK registers a scan task and an idle task that runs the scan only while it is
 * active, and QUICK_HELP and ONORTSCAN switch it on or off. The scan calls nrtdisp only when the
 * modifier state changes, and nrtdisp draws only when the chosen text differs from what was last
 * shown.
 */
#include "menubar.h"

#include "rt/bg.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/reset.h"
#include "rt/text.h"

namespace merva {

namespace {

// Shift, Ctrl and Alt as the shift state gives them.
constexpr int kShift = 1, kCtrl = 4, kAlt = 8;

struct Nrt {
    int bgtask = 0;
    int idletask = 0;
    std::string varname = "nort";
    int row = 0;  // 0: the bottom row, whatever the screen's size
    // The value -1 matches no scan result (0, 1, 3 or 4), so the next scan always redraws.
    int state = -1;
    // Text last drawn; nrtdisp compares against it to skip drawing the same bar twice.
    std::string shown;
};

Nrt& nrt() {
    static Nrt s;
    return s;
}

RT_ON_RESET(Program) { nrt() = Nrt{}; }

int bar_row() { return nrt().row != 0 ? nrt().row : rt::con::maxrow(); }

// The key bar held by the named variable: a non-empty array, else NIL.
rt::Value keybar() {
    const std::string& name = nrt().varname;
    if (rt::blank(name)) return {};
    rt::Cell c = rt::find_var(name);
    if (!c) return {};
    rt::Value v = c->deref();
    if (!v.is_array() || v.arr()->empty()) return {};
    return v;
}

// The held modifier, from the runtime's shift state.
int shift_state() { return rt::kbdstat(); }

std::string piece(const std::string& s, std::size_t from, std::size_t n) {
    // A start past the end gives an empty piece, and substr clamps the length, so a short text
    // gives a short piece.
    return from < s.size() ? s.substr(from, n) : std::string();
}

}  // namespace

NrtStatus nrtstatus() {
    const Nrt& s = nrt();
    return NrtStatus{s.varname, bar_row(), s.state, s.shown, s.bgtask, s.idletask};
}

bool quick_help(const rt::Value& row, const rt::Value& name) {
    RT_PROC("QUICK_HELP");
    Nrt& s = nrt();
    bool on = false;
    // Both arguments nil turns the bar off while keeping the stored name and row.
    if (!row.is_nil() || !name.is_nil()) {
        if (row.is_number()) s.row = row.as_int();
        if (name.is_text()) s.varname = name.text();
        if (s.row == 0) s.row = rt::con::maxrow();
        on = !keybar().is_nil();
    }
    rt::bg::set_active(s.bgtask, on);
    // Forgetting the state makes the next scan redraw whatever modifier is held.
    s.state = -1;
    return on;
}

void onortscan(const rt::Value& name) {
    RT_PROC("ONORTSCAN");
    RT_LINE;
    // Nil turns the bar off, a non-blank name turns it on at the bottom row with that variable,
    // and anything else keeps the current name.
    if (name.is_nil()) quick_help({}, {});
    else if (name.is_text() && !rt::blank(name.text())) quick_help(rt::con::maxrow(), name);
    else quick_help(rt::con::maxrow(), {});
}

void nrtinit(const rt::Value& name, const rt::Value& row) {
    RT_PROC("NRTINIT");
    Nrt& s = nrt();
    if (name.is_text()) s.varname = name.text();
    if (row.is_number()) s.row = row.as_int();
    if (s.row == 0) s.row = rt::con::maxrow();
}

void nrtrefresh() {
    RT_PROC("NRTREFRESH");
    nrt().state = -1;
    nrt().shown.clear();
    RT_LINE;
    nrtdisp({}, {});
}

void nrtbackgtsk(bool on) {
    RT_PROC("NRTBACKGTSK");
    Nrt& s = nrt();
    // The pair there is goes first, so that a second start leaves no task
    // running that nothing can reach; removed tasks leave no handle behind
    // that a later task could come to bear.
    rt::bg::idle_del(s.idletask);
    rt::bg::del(s.bgtask);
    s.idletask = s.bgtask = 0;
    if (!on) return;
    s.bgtask = rt::bg::add(rt::make_block(
        "NRTBACKGTSK",
        [](rt::Args&) -> rt::Value {
            nrtstatescan();
            return {};
        },
        "menubar"));
    // The scan task starts inactive, and QUICK_HELP activates it only when a key bar exists.
    rt::bg::set_active(s.bgtask, false);
    s.idletask = rt::bg::idle_add(rt::make_block(
        "NRTBACKGTSK",
        [](rt::Args&) -> rt::Value {
            // Runs the scan only while its task is active, so switching the bar off stops
            // redrawing without removing the tasks.
            if (rt::bg::active(nrt().bgtask).value_or(false)) rt::bg::run(nrt().bgtask);
            return {};
        },
        "menubar"));
}

int nrtstatescan() {
    RT_PROC("NRTSTATESCAN");
    RT_LINE;
    int held = shift_state() & (kShift | kCtrl | kAlt);
    int state = 0, bar = 2;
    // Only a single held modifier picks a bar: Shift plus Ctrl gives held 5, which matches none
    // and shows the plain bar 2.
    if (held == kAlt) state = 4, bar = 5;
    else if (held == kCtrl) state = 3, bar = 4;
    else if (held == kShift) state = 1, bar = 3;
    if (state != nrt().state) {
        RT_LINE;
        nrtdisp(bar, {});
    }
    nrt().state = state;
    return state;
}

bool nrtdisp(const rt::Value& bar_arg, const rt::Value& own_colours) {
    RT_PROC("NRTDISP");
    Nrt& s = nrt();
    const rt::Value kb = keybar();
    if (kb.is_nil()) return false;
    int bar = bar_arg.is_number() ? bar_arg.as_int() : 0;
    // Bars 2 to 5 sit at array indexes 1 to 4, while element 0 holds the colour pair.
    if (bar < 2 || bar > 5) bar = 2;
    const rt::Array& items = *kb.arr();
    if (items.size() < static_cast<std::size_t>(bar)) return false;
    const rt::Value& text_v = items[static_cast<std::size_t>(bar - 1)].deref();
    if (!text_v.is_text()) return false;
    const std::string text = text_v.text();
    // Unchanged text draws nothing and returns false, which is why nrtrefresh clears shown first.
    if (text == s.shown) return false;
    s.shown = text;

    const bool own = !rt::empty(own_colours);
    const rt::Value& colours = items[0].deref();
    const int own_number = rt::con::attr_of(rt::at1(colours, 1).text());
    const int own_label = rt::con::attr_of(rt::at1(colours, 2).text());
    const int row = bar_row();
    rt::con::dispbegin();
    const int cur_row = rt::con::row(), cur_col = rt::con::col();
    // Ten slots of eight columns: k=3 writes text[16..17] as the key number at column 16 and
    // text[18..23] as its label at column 18.
    for (int k = 1; k <= 10; ++k) {
        const int col = 8 * k - 8;
        // Unless told otherwise the bar keeps the colours already on its row, cell by cell.
        const int number_attr = own ? own_number : rt::con::screenattr(row, col + 1);
        const int label_attr = own ? own_label : rt::con::screenattr(row, col + 2);
        rt::con::devpos(row, col);
        rt::con::devout(piece(text, static_cast<std::size_t>(col), 2), number_attr);
        rt::con::devpos(row, col + 2);
        rt::con::devout(piece(text, static_cast<std::size_t>(col + 2), 6), label_attr);
    }
    // Restoring the cursor leaves the caller's output position as it was before the bar was drawn.
    rt::con::setpos(cur_row, cur_col);
    rt::con::dispend();
    return true;
}

void menubar_reset() { nrt() = Nrt{}; }

}  // namespace merva

RT_FUNC(QUICK_HELP) { return merva::quick_help(args[0], args[1]); }
RT_FUNC(ONORTSCAN) {
    merva::onortscan(args[0]);
    return {};
}
RT_FUNC(NRTINIT) {
    merva::nrtinit(args[0], args[1]);
    return true;
}
RT_FUNC(NRTREFRESH) {
    merva::nrtrefresh();
    return true;
}
RT_FUNC(NRTNAME) { return merva::nrtstatus().varname; }
RT_FUNC(NRTSTATUS) {
    merva::NrtStatus s = merva::nrtstatus();
    // Array order follows NrtStatus: name, row, state, shown text, then the two task handles.
    return rt::Value::array({s.varname, s.row, s.state, s.shown, s.bgtask, s.idletask});
}
RT_FUNC(NRTBACKGTSK) {
    // Any non-empty argument starts the tasks, while an empty one only removes them.
    merva::nrtbackgtsk(!rt::empty(args[0]));
    return true;
}
RT_FUNC(NRTSTATESCAN) { return merva::nrtstatescan(); }
RT_FUNC(NRTDISP) { return merva::nrtdisp(args[0], args[1]); }
