#include "net.locks.h"

#include <string>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/keyboard.h"
#include "rt/macro.h"
#include "rt/prompt.h"
#include "rt/rdd.h"
#include "rt/readmodal.h"
#include "rt/text.h"
#include "service.h"

namespace merva {

using namespace rt::literals;
namespace con = rt::con;

namespace {

bool lock_once(bool table) {
    if (!rt::rdd::need_table(table ? "FLOCK" : "RLOCK")) return false;
    return table ? rt::rdd::flock() : rt::rdd::rlock(0);
}

// The append releases the area's record locks itself; a table lock stays.
bool append_once() {
    if (rt::rdd::need_table("DBAPPEND")) rt::rdd::append();
    return !rt::rdd::neterr();
}

}  // namespace

constinit rt::Seam<bool(bool)> lock_attempt{&lock_once};
constinit rt::Seam<bool()> append_attempt{&append_once};

namespace {

// Selects the area an argument names, unless it is empty, and selects the
// caller's area again when it goes.
class AreaSwitch {
public:
    explicit AreaSwitch(const rt::Value& area) : back_(rt::rdd::current_area()) {
        if (!rt::empty(area)) {
            RT_LINE;
            rt::rdd::select_named(area);
        }
    }
    // Selects an area by number.
    explicit AreaSwitch(int area) : back_(rt::rdd::current_area()) { rt::rdd::select_area(area); }
    ~AreaSwitch() { rt::rdd::select_area(back_); }
    AreaSwitch(const AreaSwitch&) = delete;
    AreaSwitch& operator=(const AreaSwitch&) = delete;

private:
    int back_;
};

// The area number an argument stands for, as the field functions read it:
// the current area when empty, an alias's area when text, else the number.
int area_number(const rt::Value& area) {
    if (rt::empty(area)) return rt::rdd::current_area();
    if (area.is_text()) return rt::rdd::area_of(rt::alltrim(area.text()));
    return area.is_number() ? area.as_int() : rt::rdd::current_area();
}

// The time left of a timed retry: without a limit it never runs out.
class Countdown {
public:
    explicit Countdown(std::optional<double> wait) : limited_(wait.has_value()), left_(wait.value_or(0)) {}
    bool running() const { return !limited_ || left_ > 0; }
    // One pause of `step` seconds: a key pressed meanwhile ends it and is dropped.
    void pause(double step) {
        rt::inkey(step);
        if (limited_) left_ -= step;
    }

private:
    bool limited_;
    double left_;
};

bool attempt(bool table) {
    RT_LINE;
    return lock_attempt(table);
}

bool lock_retry(const rt::Value& area, std::optional<double> wait, bool table) {
    AreaSwitch in(area);
    if (attempt(table)) return true;
    for (Countdown left(wait); left.running();) {
        left.pause(0.1);
        if (attempt(table)) return true;
    }
    return false;
}

// A field's set/get block in an area (NIL when the name is no text).
rt::Value field_block(const rt::Value& field, int area) {
    RT_LINE;
    return field.is_text() ? rt::rdd::field_wblock(field.text(), area) : rt::Value();
}

rt::Value read_field(const rt::Value& field, int area) {
    const rt::Value block = field_block(field, area);
    return block.is_block() ? rt::eval_block(block.block()) : rt::Value();
}

void write_field(const rt::Value& field, int area, const rt::Value& value) {
    const rt::Value block = field_block(field, area);
    if (block.is_block()) rt::eval_block(block.block(), rt::Args{value});
}

}  // namespace

bool f_lock(const rt::Value& area, std::optional<double> wait) {
    RT_PROC("F_LOCK");
    return lock_retry(area, wait, true);
}

bool r_lock(const rt::Value& area, std::optional<double> wait) {
    RT_PROC("R_LOCK");
    return lock_retry(area, wait, false);
}

void un_lock(const rt::Value& area) {
    RT_PROC("UN_LOCK");
    AreaSwitch in(area);
    RT_LINE;
    if (rt::rdd::need_table("DBUNLOCK")) rt::rdd::unlock();
}

void ulockc(const rt::Value& area) {
    RT_PROC("ULOCKC");
    AreaSwitch in(area);
    RT_LINE;
    rt::rdd::commit();
    RT_LINE;
    if (rt::rdd::need_table("DBUNLOCK")) rt::rdd::unlock();
}

bool add_rec(std::optional<double> wait) {
    RT_PROC("ADD_REC");
    auto append = [] {
        RT_LINE;
        return append_attempt();
    };
    if (append()) return true;
    for (Countdown left(wait); left.running();) {
        left.pause(0.5);
        if (append()) return true;
    }
    return false;
}

// ---- the lock-conflict dialog -------------------------------------------------

namespace {

constexpr int kTop = 9, kLeft = 10, kBottom = 17, kRight = 71;  // the box with its shadow

// What the dialog changes, put back on every way out: the screen under the
// box, the colour setting and, once it was changed, the binding of F10.
class DialogState {
public:
    DialogState() : screen_(con::savescreen(kTop, kLeft, kBottom, kRight)), colour_(con::setcolor()) {}
    ~DialogState() {
        con::restscreen(kTop, kLeft, kBottom, kRight, screen_);
        con::setcolor(colour_);
        if (f10_saved_) rt::setkey(rt::key::F10, f10_);
    }
    DialogState(const DialogState&) = delete;
    DialogState& operator=(const DialogState&) = delete;
    // F10 types Esc while the dialog runs.
    void f10_types_esc() {
        f10_ = rt::setkey(rt::key::F10);
        f10_saved_ = true;
        rt::setfunction(10, "\x1B");
    }

private:
    std::string screen_, colour_;
    rt::Value f10_;
    bool f10_saved_ = false;
};

// "Нет открытой базы в N-й области" in the message box with its single button.
void no_table_box(int area) {
    RT_LINE;
    warning_alert(rt::Value::array({rt::Value(std::string("Нет открытой базы в "_866) + std::to_string(area) +
                                              std::string("-й области"_866)),
                                    rt::Value("")}));
}

void draw_dialog(const std::string& name, bool table) {
    RT_LINE;
    rt::macro::eval("EVAL(BBOX, 9, 10, 16, 69, 1, 1, 13, 1)");
    const std::string base = rt::lower(rt::alltrim(name));
    const std::string message = table ? std::string("Файл "_866) + base +
                                            std::string(".dbf захвачен другим пользователем"_866)
                                      : std::string("Запись в файле "_866) + base +
                                            std::string(".dbf захвачена другим пользователем"_866);
    con::devpos(11, 12);
    con::devout(rt::padc(message, 57));
    con::devpos(12, 30);
    con::devout("Продолжать попытки ?"_866);
    const int shadow = con::attr_of("n/r");
    con::put_text(14, 42, "\xDC", shadow);
    con::put_text(15, 17, std::string(26, '\xDF'), shadow);
    con::put_text(14, 64, "\xDC", shadow);
    con::put_text(15, 51, std::string(14, '\xDF'), shadow);
}

// The seconds field over the "..." of the first prompt, read with the
// field-entry reader.
void read_seconds(const rt::Cell& seconds) {
    rt::Value block(rt::make_block("ASK_LOCK", [seconds](rt::Args& a) -> rt::Value {
        if (a.given(0)) *seconds = a[0];
        return *seconds;
    }));
    rt::Value list = rt::Value::array({rt::Value(rt::ObjectPtr(rt::screens::make_get(14, 28, std::move(block), "NSEC",
                                                                                     rt::Value("999"))))});
    RT_LINE;
    rt::screens::readmodal(list);
    list.arr()->clear();
}

// Attempts until the lock is had, Esc or F10 was the last key read, or more
// than the seconds value less one has passed. The time is measured on the
// runtime's monotonic clock, so a wait across midnight ends on time. Each
// attempt begins at least kAttemptGapMs after the one before: back to back,
// ten users waiting on one record would keep the machine busy with nothing
// but attempts (an attempt that takes as long by itself is not delayed).
bool timed_attempts(double seconds, bool table, const rt::Value& area) {
    constexpr std::int64_t kAttemptGapMs = 50;
    const std::int64_t start = rt::clock_ms();
    for (;;) {
        const std::int64_t began = rt::clock_ms();
        if (table ? f_lock(area, 0.0) : r_lock(area, 0.0)) return true;
        rt::inkey();
        const int k = rt::lastkey();
        if (k == rt::key::Esc || k == rt::key::F10) return false;
        if (static_cast<double>(rt::clock_ms() - start) / 1000.0 > seconds - 1) return false;
        rt::pause_ms(began + kAttemptGapMs - rt::clock_ms());
    }
}

}  // namespace

bool ask_lock(const rt::Args& args) {
    RT_PROC("ASK_LOCK");
    const rt::Value& area = args[0];
    const bool table = args.given(4) && !args[4].is_nil();
    const std::string first = args[1].is_text() ? args[1].text() : colr(13);

    RT_LINE;
    if (table ? f_lock(area, 0.0) : r_lock(area, 0.0)) return true;

    std::string name;
    if (area.is_text()) {
        name = area.text();
    } else {
        RT_LINE;
        name = rt::rdd::area_info(area.is_number() ? area.as_int() : rt::rdd::current_area()).alias;
    }
    if (rt::empty(rt::Value(name))) {
        no_table_box(area.is_number() ? area.as_int() : rt::rdd::current_area());
        return false;
    }

    DialogState state;
    con::setcolor(first);
    draw_dialog(name, table);
    con::setcolor(colr(2) + "," + colr(77));
    state.f10_types_esc();

    rt::Cell seconds = std::make_shared<rt::Value>(5);
    for (;;) {
        rt::screens::at_prompt(14, 16, " Продолжать ... секунд(ы) "_866);
        rt::screens::at_prompt(14, 50, "  Отказаться  "_866);
        rt::keyboard_clear();
        RT_LINE;
        const int choice = rt::screens::menu_to(1);
        if (choice == 2) return false;
        if (choice != 1) continue;
        read_seconds(seconds);
        if (timed_attempts(seconds->num(), table, area)) {
            rt::tone(200, 1);
            return true;
        }
        rt::tone(300, 1);
        rt::tone(300, 1);
    }
}

// ---- fields --------------------------------------------------------------------

bool putfield(const rt::Value& area, const rt::Value& field, const rt::Value& value) {
    RT_PROC("PUTFIELD");
    const int n = area_number(area);
    AreaSwitch in(n);
    RT_LINE;
    const bool covered = rt::rdd::is_locked();
    if (!covered && !r_lock(rt::Value(), 0.0)) return false;
    write_field(field, n, value);
    if (!covered) un_lock(rt::Value(n));
    return true;
}

rt::Value getfield(const rt::Value& area, const rt::Value& field) {
    RT_PROC("GETFIELD");
    const int n = area_number(area);
    AreaSwitch in(n);
    RT_LINE;
    const long here = rt::rdd::recno();
    if (rt::rdd::need_table("DBGOTO")) rt::rdd::go_to(here);
    return read_field(field, n);
}

void ptfield(const rt::Value& area, const rt::Value& field, const rt::Value& value) {
    RT_PROC("PTFIELD");
    write_field(field, area_number(area), value);
}

rt::Value gtfield(const rt::Value& area, const rt::Value& field) {
    RT_PROC("GTFIELD");
    return read_field(field, area_number(area));
}

bool dbseekk(const rt::Value& area, const rt::Value& key) {
    RT_PROC("DBSEEKK");
    if (rt::empty(key)) return false;
    AreaSwitch in(area);
    RT_LINE;
    if (rt::rdd::order() <= 0 || !(rt::rdd::used() && rt::rdd::seek(key, rt::Value()))) return false;
    const std::string expr = rt::rdd::order_key();
    RT_LINE;
    const rt::Value reached = rt::macro::eval(expr);
    if (reached.type() != key.type()) return false;
    if (key.is_text()) return reached.text() == key.text();
    return rt::ops::compare(reached, key, true) == 0;
}

}  // namespace merva

namespace {

// A wait argument: NIL or missing means without limit; any other value that
// is no number counts as no wait at all.
std::optional<double> wait_arg(const rt::Args& args, std::size_t i) {
    if (args[i].is_nil()) return std::nullopt;
    return args[i].is_number() ? args[i].num() : 0.0;
}

}  // namespace

RT_FUNC(F_LOCK) { return merva::f_lock(args[0], wait_arg(args, 1)); }
RT_FUNC(R_LOCK) { return merva::r_lock(args[0], wait_arg(args, 1)); }
RT_FUNC(UN_LOCK) {
    merva::un_lock(args[0]);
    return {};
}
RT_FUNC(ULOCKC) {
    merva::ulockc(args[0]);
    return true;
}
RT_FUNC(ASK_LOCK) { return merva::ask_lock(args); }
RT_FUNC(ADD_REC) { return merva::add_rec(wait_arg(args, 0)); }
RT_FUNC(PUTFIELD) { return merva::putfield(args[0], args[1], args[2]); }
RT_FUNC(GETFIELD) { return merva::getfield(args[0], args[1]); }
RT_FUNC(PTFIELD) {
    merva::ptfield(args[0], args[1], args[2]);
    return true;
}
RT_FUNC(GTFIELD) { return merva::gtfield(args[0], args[1]); }
RT_FUNC(DBSEEKK) { return merva::dbseekk(args[0], args[1]); }
