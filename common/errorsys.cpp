/*
 * Installs the program's default error handler and builds what it shows and writes. errorsys puts
 * deferror into the error block. deferror answers some errors without asking: a zero divide gives
 * 0, a retryable lock retries, and a shared open or append-lock failure sets NETERR and takes the
 * default. Any other error is logged through logerror, then shown in a dialog whose Завершить ends
 * the program through quit_report. logerror writes the environment, the settings, the used work
 * areas, the error, the call stack and the screen's characters. Apart from this,
 * SETUNHANDLEDEXCEPTIONFILTER routes process faults to a program's function through fault_handler,
 * whose answer answer_of turns into an int.
 */
#include "errorsys.h"

#include <cstdio>

#include "rt/alert.h"
#include "rt/console.h"
#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/lang.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/platform.h"
#include "rt/rdd.h"
#include "rt/reset.h"
#include "rt/sets.h"
#include "rt/sysinfo.h"
#include "rt/text.h"
#include "rt/tracelog.h"

using namespace rt::literals;

namespace merva {

// The block hands its first argument, the error object, to deferror, and deferror's answer becomes
// the block's answer to the code that raised the error.
void errorsys() {
    RT_PROC("ERRORSYS");
    rt::errorblock(rt::make_block(
        "ERRORSYS", [](rt::Args& a) -> rt::Value { return deferror(a[0]); }, rt::module_of(__FILE__)));
}

// The mode goes to the platform as unsigned and the platform's previous mode comes back as an int,
// so a negative mode reaches the platform as a large unsigned value.
int seterrormode(int mode) {
    RT_PROC("SETERRORMODE");
    return static_cast<int>(rt::platform::set_error_mode(static_cast<unsigned>(mode)));
}

namespace {

// The handler a program asked for; the platform's filter calls fault_handler
// on a fault that nothing else handles.
rt::Value& exc_handler() {
    // Stays NIL until SETUNHANDLEDEXCEPTIONFILTER stores a pointer; fault_handler reads the
    // pointer's payload as a FuncInfo and does nothing while it is null.
    static rt::Value h;
    return h;
}

// A program reset drops the handler, so a fault after the reset finds none and fault_handler
// answers 0.
RT_ON_RESET(Program) { exc_handler() = rt::Value(); }

// The handler's answer as the system reads a filter's answer.
int answer_of(const rt::Value& v) {
    // A date answers its Julian day number. A text answers its byte only when it is exactly one
    // character long, so "A" gives 65 and "AB" gives 0. NIL, arrays and any other type give 0.
    switch (v.type()) {
        case rt::Type::Number: return v.as_int();
        case rt::Type::Logical: return v.log() ? 1 : 0;
        case rt::Type::Date: return static_cast<int>(v.date().jd);
        case rt::Type::Text: return v.text().size() == 1 ? static_cast<unsigned char>(v.text()[0]) : 0;
        default: return 0;
    }
}

// Gets the platform's fault record and its size and calls the program's function with one
// argument, returning answer_of its result. The argument is NIL unless HB_CSTRUCTURE is registered
// and returns an object; the record's bytes are then loaded into that object through its BUFFER
// message, and the object is passed.
int fault_handler(const void* record, std::size_t size) {
    const auto* f = static_cast<const rt::FuncInfo*>(exc_handler().ptr().p);
    if (!f) return 0;  // no handler: the fault is the system's
    rt::Value arg;
    if (rt::find_func("HB_CSTRUCTURE")) {
        // The record travels as a text holding its bytes (two addresses).
        rt::Value obj = rt::call("HB_CSTRUCTURE",
                                 rt::Args{rt::Value("EXCEPTION_POINTERS"), rt::Value(static_cast<int>(size))});
        if (obj.is_object()) {
            arg = obj;
            rt::Args a{rt::Value(std::string(static_cast<const char*>(record), size)), rt::Value(false)};
            obj.obj()->send("BUFFER", a);
        }
    }
    rt::Args a{arg};
    return answer_of(f->fn(a));
}

}  // namespace

}  // namespace merva

// Installs the handler and answers NIL.
RT_FUNC(ERRORSYS) {
    merva::errorsys();
    return {};
}
// A missing first argument gives mode 0, the default passed to int_arg.
RT_FUNC(SETERRORMODE) { return merva::seterrormode(rt::int_arg(args, 0, 0)); }

// Installs a process-wide filter for faults nothing else handles, which hands
// each one to the given function; returns the previous filter's address.
RT_FUNC(SETUNHANDLEDEXCEPTIONFILTER) {
    rt::ProcFrame frame("SETUNHANDLEDEXCEPTIONFILTER");
    // A non-pointer argument clears the handler. The filter still stays installed, so later faults
    // get the answer 0.
    merva::exc_handler() = args[0].is_pointer() ? args[0] : rt::Value();
    // The filter is installed on every call, whatever the argument; the previous filter's address
    // comes back as a number with no decimals.
    return rt::Value(static_cast<double>(rt::platform::set_fault_filter(&merva::fault_handler)), 0);
}

// ---- the error handler -------------------------------------------------------

namespace merva {

namespace {

// Both forms trim STR's padding; the double form asks for no decimals, the Value form keeps the
// value's own.
std::string num_text(double n) { return rt::alltrim(rt::str(rt::Value(n, 0))); }
std::string num_text(const rt::Value& n) { return rt::alltrim(rt::str(n)); }

// A text field of the error object as text, whatever it holds.
std::string field_text(const rt::Value& v) { return v.is_text() ? v.text() : rt::cstr(v); }

bool function_exists(std::string_view name) { return rt::find_func(name) != nullptr; }

// TYPE of an expression text.
std::string type_of(const char* expr) { return rt::macro::type_of(expr); }

// The label of the host system's parameter file: the number in element USTK
// of the second element of STK, three digits; "000" when there is none.
std::string control_label() {
    // TYPE is asked first, so a missing STK or USTK, or an element that is not a number, gives
    // "000" instead of raising an error on the index.
    if (type_of("stk[2][ustk]") != "N") return "000";
    const rt::Value& stk2 = rt::at1(rt::var_get("STK"), 2);
    // USTK picks an element of STK's second element (1-based through at1). The label is written
    // three wide with no decimals, trimmed and zero-filled, so 7 gives "  7", then "7", then
    // "007".
    const rt::Value& label = rt::at1(stk2, static_cast<std::size_t>(rt::var_get("USTK").integer()));
    return rt::padl(rt::alltrim(rt::str(label, 3, 0)), 3, '0');
}

// CONTROL in upper case; a CONTROL that holds no text is an argument error.
std::string control_upper() {
    rt::Value c = rt::var_get("CONTROL");
    // The raise reports UPPER's own argument error with CONTROL as its only argument; when the
    // raise returns, an empty text stands in.
    if (!c.is_text()) {
        rt::Error e = rt::new_error(static_cast<int>(rt::Gen::Arg), "Argument error", "UPPER", 1102);
        e.args = rt::Value::array({c});
        rt::raise(e);
        return {};
    }
    return rt::upper(c.text());
}

bool host_var(const char* name) { return rt::find_var(name) != nullptr; }

// Writes the trace entry, shows the routine, line and module where the error arose, sets
// errorlevel 1 and quits. It never returns, so deferror needs no answer on this path.
[[noreturn]] void reentered(const rt::Error& e) {
    const std::string text = "Сбой в системе обнаружения ошибок!"_866;
    RT_LINE;
    rt::tracelog({rt::Value(text), rt::Value(e.procname), rt::Value(e.procline), rt::Value(e.modulename),
                  e.description});
    rt::alert(text + ";" + std::string("Исправьте error handler:;"_866) + e.procname + "(" + num_text(e.procline) +
              std::string(") в Модуле: "_866) + e.modulename);
    rt::errorlevel(1);
    rt::quit();
}

// The console report after "Завершить", a key wait and the end of the program.
[[noreturn]] void quit_report(const rt::Error& e, std::string message, const std::string& code_line) {
    // The code line is added only when the OS code is not zero.
    if (e.oscode != 0) message += " " + code_line;
    // With the printer off and the console on, the report reaches the screen and not a printer.
    rt::set(rt::set_no::Printer, "OFF");
    rt::set(rt::set_no::Console, "ON");
    rt::con::setcolor(rt::con::iscolor() ? "W+/R" : "W+/N");
    rt::con::setpos(rt::con::maxrow(), 0);
    rt::con::qqout(" ");
    // Each line goes to the screen and into the text left on the user's
    // screen after the program has given the console back.
    std::string report;
    auto line = [&report](const std::string& text) {
        rt::con::qout(text);
        report += text + "\n";
    };
    line(message);
    // Only when the host's CONTROL variable exists; control_upper raises an argument error when it
    // holds no text.
    if (host_var("CONTROL"))
        line(std::string("Файл параметров "_866) + control_upper() + std::string(" [ Метка "_866) + control_label() +
             " ]");
    const rt::rdd::AreaInfo area = rt::rdd::area_info(rt::rdd::current_area());
    line(std::string("Алиас "_866) + area.alias + std::string(" [ Запись "_866) +
         num_text(static_cast<double>(area.recno)) + " ]");
    // A non-empty cargo array is read as element 1, the calling routine, element 2, its line, and
    // element 3, the command text.
    const bool cargo = e.cargo.is_array() && !e.cargo.arr()->empty();
    if (cargo) {
        line(std::string("Команда "_866) + " " + rt::cstr(rt::at1(e.cargo, 3)));
        line(std::string("Вызов из "_866) + " " + rt::cstr(rt::at1(e.cargo, 1)) + "(" + num_text(rt::at1(e.cargo, 2)) +
             ")  ");
        line(std::string(22, '-'));
    }
    line("");
    line(std::string("Ошибка в ...: "_866) + e.procname + "(" + num_text(e.procline) + std::string(") в Модуле: "_866) +
         e.modulename);
    // Stack levels are listed from 3, or from 5 when the error carries cargo, until the first
    // level with no name.
    for (int level = rt::empty(e.cargo) ? 3 : 5; !rt::procname(level).empty(); ++level)
        line(std::string("Вызов из : "_866) + rt::procname(level) + "(" + num_text(rt::procline(level)) +
             std::string(") в Модуле: "_866) + rt::procfile(level));
    line("");
    // The collected lines stay on the user's screen after the console is given back.
    rt::con::leave_on_exit(report);
    rt::con::setcolor("W/N");
    rt::con::setpos(rt::con::maxrow(), 0);
    rt::con::qqout(rt::padr("Запишите сообщение об ошибке и нажмите любую клавишу ..."_866, rt::con::maxcol() + 1));
    // Waits at most 60 seconds for a key, so an unattended program still ends.
    rt::inkey(60.0);
    rt::errorlevel(1);
    rt::con::qout("");
    rt::quit();
}

// Called only when a BGSTOPALL function is registered.
void stop_background_tasks() {
    if (function_exists("BGSTOPALL")) rt::call("BGSTOPALL");
}

}  // namespace

std::string errormessage(const rt::Value& error) {
    const rt::Error* e = rt::as_error(error);
    if (!e) return {};
    std::string m = e->severity > 1 ? std::string("Ошибка"_866) : std::string("Предупреждение"_866);
    m += " ";
    m += e->subsystem.is_text() ? e->subsystem.text() : "?\?\?";
    m += "/" + num_text(e->subcode);
    if (e->description.is_text()) {
        std::string lang = rt::lang_errmsg(e->gencode);
        m += "  " + (lang.empty() ? e->description.text() : lang);
    }
    std::string file = field_text(e->filename), operation = field_text(e->operation);
    if (!e->filename.is_nil() && !file.empty()) m += ": " + file;
    else if (!e->operation.is_nil() && !operation.empty()) m += ": " + operation;
    return m;
}

namespace {

// What the description says beyond the standard text of the error's code
// (the table engine's own account: which page, what is wrong, why a file
// did not open); "" when it says nothing more.
std::string own_description(const rt::Error& e) {
    // The description counts only when it differs from both language texts for the code and the
    // language module has a text for the code at all; without such a text the description already
    // reaches the message through errormessage.
    if (!e.description.is_text()) return {};
    const std::string d = e.description.text();
    if (d.empty() || d == rt::lang_errmsg(e.gencode, true) || d == rt::lang_errmsg(e.gencode)) return {};
    return rt::lang_errmsg(e.gencode).empty() ? std::string() : d;
}

}  // namespace

// Each argument becomes " [ n] = Type: X", with n padded to two places and " Val: v" added unless
// it is NIL; one argument 5 gives " [ 1] = Type: N Val: 5".
std::string arguments(const rt::Value& error) {
    const rt::Error* e = rt::as_error(error);
    if (!e || !e->args.is_array()) return {};
    std::string out;
    std::size_t i = 0;
    for (const rt::Value& v : *e->args.arr()) {
        ++i;
        out += " [" + rt::padl(std::to_string(i), 2) + "] = Type: " + std::string(1, v.type_letter());
        if (!v.is_nil()) out += " Val: " + rt::ltrim(rt::cstr(v));
    }
    return out;
}

// Works on a copy of the error, so the rules below read a fixed snapshot even if logging or the
// dialog changes the object.
rt::Value deferror(const rt::Value& error) {
    RT_PROC("DEFERROR");
    rt::Error* ep = rt::as_error(error);
    if (!ep) return false;
    const rt::Error e = *ep;

    // An error raised while the handler runs ends the program at once.
    for (int level = 1; !rt::procname(level).empty(); ++level)
        if (rt::text_equal(rt::procname(level), rt::procname(0), true)) reentered(e);

    // The silent rules.
    if (e.gencode == static_cast<int>(rt::Gen::ZeroDiv)) return 0;
    // A lock failure that may be retried is retried without asking.
    if (e.gencode == static_cast<int>(rt::Gen::Lock) && e.canretry) return true;
    // A sharing violation on open that may be defaulted sets NETERR and takes the default, so the
    // caller tests NETERR instead of seeing a dialog; an append-lock failure is treated the same
    // way below.
    if (e.gencode == static_cast<int>(rt::Gen::Open) && e.oscode == rt::fs::err::SharingViolation && e.candefault) {
        rt::rdd::neterr(true);
        return false;
    }
    if (e.gencode == static_cast<int>(rt::Gen::AppendLock) && e.candefault) {
        rt::rdd::neterr(true);
        return false;
    }

    if (function_exists("QUICK_HELP")) rt::call("QUICK_HELP");
    while (rt::con::dispcount() > 0) rt::con::dispend();
    RT_LINE;
    // The log is written before any dialog appears, so its screen dump shows the screen as the
    // error left it.
    logerror(error);

    std::string message = errormessage(error);
    if (e.args.is_array()) message += std::string(" Список аргументов: ("_866) + arguments(error) + ")";
    const std::string code_line = std::string("(Код DOS-ошибки: "_866) + num_text(e.oscode) + ")";
    const std::string detail = own_description(e);

    // maxcol above 0 means a usable screen. Otherwise a plain alert, which also names the error's
    // place, is shown and the program ends.
    if (rt::con::maxcol() > 0) {
        std::vector<std::string> buttons{std::string("Завершить"_866)};
        if (e.canretry) buttons.emplace_back("Повторить"_866);
        if (e.candefault) buttons.emplace_back("Пропустить"_866);
        // With only Завершить on offer, background tasks stop before the dialog; with more buttons
        // they stop only once Завершить is chosen.
        if (buttons.size() == 1) stop_background_tasks();
        // The message is one line of the dialog, also where it holds a ";"
        // (a text argument, a description): the engine's own description
        // and the code go on lines of their own.
        std::vector<std::string> lines{message};
        if (!detail.empty()) lines.push_back(detail);
        if (e.oscode != 0) lines.push_back(code_line);
        rt::Value choice;
        // An answer of 0 brings the dialog back. An answer that is not a number falls through to
        // ending the program.
        do {
            RT_LINE;
            choice = rt::alert_lines(lines, buttons);
        } while (choice.is_number() && choice.num() == 0);
        if (choice.is_number()) {
            // Buttons are matched by their text, not their position, because Повторить and
            // Пропустить shift with canretry and candefault.
            const std::string& chosen = buttons[static_cast<std::size_t>(choice.integer()) - 1];
            if (chosen == "Повторить"_866) return true;
            if (chosen == "Пропустить"_866) return false;
        }
        if (buttons.size() > 1) stop_background_tasks();
    } else {
        std::vector<std::string> lines{message};
        if (!detail.empty()) lines.push_back(detail);
        if (e.oscode != 0) lines.push_back(code_line);
        lines.push_back(e.procname + "(" + num_text(e.procline) + std::string(") в модуле: "_866) + e.modulename);
        rt::alert_lines(lines);
    }
    // Every path not returned above ends here; quit_report never returns.
    quit_report(e, message, code_line);
}

}  // namespace merva

// DEFERROR, ERRORMESSAGE and ARGUMENTS, like LOGERROR, STRVALUE and
// FWRITELINE below, are this module's own: they are not registered by name,
// so no expression (one typed into the calculator, say) can call them.

// ---- the error log -----------------------------------------------------------

namespace merva {

// Texts and dates are written in upper case and numbers trimmed. Logicals are written as ON/OFF
// when onoff is set, else as .T./.F.; any other type gives "".
std::string strvalue(const rt::Value& v, bool onoff) {
    switch (v.type()) {
        case rt::Type::Text: return rt::upper(v.text());
        case rt::Type::Number: return rt::alltrim(rt::str(v));
        case rt::Type::Date: return rt::upper(rt::dtoc(v.date()));
        case rt::Type::Logical: return onoff ? (v.log() ? "ON" : "OFF") : (v.log() ? ".T." : ".F.");
        default: return {};
    }
}

namespace {

constexpr const char* kEol = "\r\n";

// Every log line ends in CR LF, whatever the platform.
void fwriteline(int h, const std::string& text) { rt::fs::fwrite(h, text + kEol); }

std::string centred(std::string_view text, int width, char fill) { return rt::padc(text, width, fill); }

// "999,999": seven places, right-aligned, a comma between the thousands.
std::string line_picture(int line) {
    // Groups the digits in threes, so 1234 gives "  1,234" and -5 gives "     -5". Anything longer
    // than seven places, from 1,000,000 up, becomes "*******".
    std::string digits = std::to_string(line < 0 ? -line : line);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    if (line < 0) out = "-" + out;
    if (out.size() > 7) return std::string(7, '*');
    return rt::padl(out, 7);
}

// The routine's name is padded to 21 characters so the line numbers line up in a column.
std::string trace_line(const std::string& proc, int line, const std::string& module) {
    return rt::padr(proc, 21) + " : " + line_picture(line) + " in Module: " + module;
}

// number is the runtime set number read through rt::set; the negative numbers -1 to -4 select the
// special cases in setting_value, and onoff picks how logicals are written.
struct SettingLine {
    const char* label;
    int number;  // 0: a value of its own (below)
    bool onoff;
};

// The runtime settings the log lists, in its order.
const SettingLine kSettings[] = {
    {"SET ALTERNATE......: ", 18, true},   {"SET ALTFILE........: ", 19, false},  {"SET AUTOPEN........: ", 45, true},
    {"SET AUTORDER.......: ", 46, false},  {"SET AUTOSHARE......: ", 47, false},  {"SET BACKGROUNDTASKS: ", 200, true},
    {"SET BACKGROUNDTICK.: ", 201, true},  {"SET BELL...........: ", 26, true},   {"SET BLINK..........: ", -1, false},
    {"SET CANCEL.........: ", 12, true},   {"SET CENTURY........: ", -2, true},   {"SET COLOR..........: ", 15, false},
    {"SET CONFIRM........: ", 27, true},   {"SET CONSOLE........: ", 17, true},   {"SET COUNT..........: ", 47, false},
    {"SET CURSOR.........: ", 16, false},  {"SET DATE FORMAT....: ", 4, false},   {"SET DBFLOCKSCHEME..: ", 108, false},
    {"SET DEBUG..........: ", 13, true},   {"SET DECIMALS.......: ", 3, false},   {"SET DEFAULT........: ", 7, false},
    {"SET DEFEXTENSIONS..: ", 109, true},  {"SET DELETED........: ", 11, true},   {"SET DELIMCHARS.....: ", 34, false},
    {"SET DELIMETERS.....: ", 33, true},   {"SET DEVICE.........: ", 20, false},  {"SET DIRCASE........: ", 103, false},
    {"SET DIRSEPARATOR...: ", 104, false}, {"SET EOL............: ", -3, false},  {"SET EPOCH..........: ", 5, false},
    {"SET ERRORLOG.......: ", -4, false},  {"SET ERRORLOOP......: ", 203, false}, {"SET ESCAPE.........: ", 28, true},
    {"SET EVENTMASK......: ", 39, false},  {"SET EXACT..........: ", 1, true},    {"SET EXCLUSIVE......: ", 8, true},
    {"SET EXIT...........: ", 30, true},   {"SET EXTRA..........: ", 21, true},   {"SET EXTRAFILE......: ", 22, false},
    {"SET FILECASE.......: ", 102, false}, {"SET FIXED..........: ", 2, true},    {"SET FORCEOPT.......: ", 107, true},
    {"SET HARDCOMMIT.....: ", 106, true},  {"SET IDLEREPEAT.....: ", 101, true},  {"SET INSERT.........: ", 29, true},
    {"SET INTENSITY......: ", 31, true},   {"SET LANGUAGE.......: ", 100, false}, {"SET MARGIN.........: ", 25, false},
    {"SET MBLOCKSIZE.....: ", 41, false},  {"SET MCENTER........: ", 37, true},   {"SET MESSAGE........: ", 36, false},
    {"SET MFILEEXT.......: ", 42, false},  {"SET OPTIMIZE.......: ", 44, true},   {"SET OUTPUTSAFETY...: ", 205, true},
    {"SET PATH...........: ", 6, false},   {"SET PRINTER........: ", 23, true},   {"SET PRINTERJOB.....: ", 206, false},
    {"SET PRINTFILE......: ", 24, false},  {"SET SCOREBOARD.....: ", 32, true},   {"SET SCROLLBREAK....: ", 38, true},
    {"SET SOFTSEEK.......: ", 9, true},    {"SET STRICTREAD.....: ", 43, true},   {"SET TRACE..........: ", 208, true},
    {"SET TRACEFILE......: ", 209, false}, {"SET TRACESTACK.....: ", 210, false}, {"SET TRIMFILENAME...: ", 111, false},
    {"SET TYPEAHEAD......: ", 14, false},  {"SET UNIQUE.........: ", 10, true},   {"SET VIDEOMODE......: ", 40, false},
    {"SET WRAP...........: ", 35, true},
};
// Keeps the list at exactly 70 rows; adding or dropping a row must change the count here too.
static_assert(sizeof(kSettings) / sizeof(kSettings[0]) == 70);

// -3 writes the first byte of the EOL setting as a number, or 0 when the setting is empty; -4
// writes the log's name and its append flag joined by a comma.
std::string setting_value(const SettingLine& s, const rt::Value& errorlog) {
    switch (s.number) {
        case -1: return strvalue(rt::con::setblink(), false);
        case -2: return strvalue(rt::century(), true);
        case -3: {
            std::string eol = rt::set_text(rt::set_no::EOL);
            return strvalue(rt::Value(eol.empty() ? 0 : static_cast<unsigned char>(eol[0])), false);
        }
        case -4:
            if (!errorlog.is_array()) return {};
            return strvalue(rt::at1(errorlog, 1)) + "," + strvalue(rt::at1(errorlog, 2));
        default: return strvalue(rt::set(s.number), s.onoff);
    }
}

// True when TYPE("Select()") answers "N" or "UI", or when no TYPE function is registered; only
// then are the current area and the work areas written.
bool work_areas_answer() {
    std::string t = type_of("Select()");
    return t == "UI" || t == "N" || !function_exists("TYPE");
}

}  // namespace

// Writes one entry and answers false on every path, including when no file can be created.
bool logerror(const rt::Value& error) {
    RT_PROC("LOGERROR");
    const rt::Error* ep = rt::as_error(error);
    if (!ep) return false;
    const rt::Error& e = *ep;

    const rt::Value errorlog = rt::set(rt::set_no::ErrorLog);
    // The name defaults to "error.log" when the setting's first element is not text; the second
    // element switches on append mode.
    std::string name = rt::at1(errorlog, 1).is_text() ? rt::at1(errorlog, 1).text() : "error.log";
    const bool append = rt::at1(errorlog, 2).log();

    const int maxcol = rt::con::maxcol(), maxrow = rt::con::maxrow();
    const bool screen = maxcol > 0;
    // The screen is saved before anything is written, for the dump at the end of the entry.
    const std::string saved = screen ? rt::con::savescreen(0, 0, maxrow, maxcol) : std::string();

    // Where the entry goes: the configured log, or in append mode a new file
    // whose old entries are copied after it. A link planted at a log's name
    // is replaced, never written through.
    int out = -1, old = -1;
    bool to_temp = false, fallback = false;
    // Without append mode, or when no log exists yet, the log is created anew at its own name.
    if (!append || !rt::fs::file(name)) {
        out = rt::fs::fcreate_nolink(name);
    } else {
        out = rt::fs::fcreate_nolink("_error.log");
        to_temp = out >= 0;
        old = rt::fs::fopen_nolink(name, 0);
    }
    // When that fails and the name is not error.log, error.log is created instead. In append mode
    // the old entries are still copied after the new entry into that file, but no renaming
    // follows.
    if (out < 0 && rt::lower(name) != "error.log") {
        out = rt::fs::fcreate_nolink("error.log");
        fallback = out >= 0;
        to_temp = false;
    }
    // With no file to write, the old log is closed and nothing is logged.
    if (out < 0) {
        if (old >= 0) rt::fs::fclose(old);
        return false;
    }

    auto w = [out](const std::string& text) { fwriteline(out, text); };

    // Header.
    w(centred(" Quorvane Error Log ", 79, '-'));
    w("");
    w("Date...............: " + rt::dtoc(rt::today()));
    w("Time...............: " + rt::sysinfo::time_text());
    w("");
    w("Application name...: " + rt::platform::argv(0));
    w("Workstation name...: " + rt::platform::netname());
    w("Available memory...: " + strvalue(rt::Value(static_cast<double>(rt::sysinfo::memory_kb()), 0)));
    w("Current disk.......: " + std::string(1, rt::fs::curdrive()));
    {
        std::string dir = rt::fs::dirname();
        // The directory's first character is dropped; a name of one character or none gives "".
        w("Current directory..: " + (dir.size() > 1 ? dir.substr(1) : std::string()));
    }
    w("Free disk space....: " +
      strvalue(rt::Value(static_cast<double>(rt::sysinfo::disk_free(rt::fs::curdrive())), 0)));
    w("");
    w("Operating system...: " + rt::platform::os_name());
    w("Quorvane version...: " + rt::sysinfo::version());
    w("Quorvane built on..: " + rt::sysinfo::build_date());
    w("C/C++ compiler.....: " + rt::sysinfo::compiler());
    w("Multi Threading....: NO");
    w("VM Optimization....: " + strvalue(rt::Value(2)));
    const bool areas = work_areas_answer();
    if (areas) {
        w("");
        w("Current Area ......:" + strvalue(rt::Value(rt::rdd::current_area())));
    }
    w("");
    w(centred(" Environmental Information ", 79, '-'));
    w("");

    // Settings.
    for (const SettingLine& s : kSettings) w(s.label + setting_value(s, errorlog));

    // Work areas.
    w("");
    // Centred over maxcol characters on a screen, otherwise a fixed heading.
    w(screen ? centred("Detailed Work Area Items", maxcol, '-') : std::string("Detailed Work Area Items "));
    w("");
    if (areas) {
        // Areas 1 to 600 are scanned; those without an alias are left out.
        for (int a = 1; a <= 600; ++a) {
            rt::rdd::AreaInfo info = rt::rdd::area_info(a);
            if (info.alias.empty()) continue;
            w("Work Area No ......: " + strvalue(rt::Value(a)));
            w("Alias .............: " + info.alias);
            w("Current Recno .....: " + strvalue(rt::Value(static_cast<double>(info.recno), 0)));
            w("Current Filter ....: " + info.filter);
            w("Relation Exp. .....: " + info.relation);
            w("Index Order .......: " + strvalue(rt::Value(info.order)));
            w("Active Key ........: " + strvalue(rt::Value(info.key)));
            w("");
        }
    }
    w("");

    // The error itself. Fields meant to hold text are written as text,
    // whatever they carry.
    const std::string heading = " Internal Error Handling Information  ";
    w(screen ? centred(heading, maxcol, '-') : heading);
    w("");
    w("Subsystem Call ....: " + field_text(e.subsystem));
    w("System Code .......: " + strvalue(rt::Value(e.subcode)));
    w("Default Status ....: " + strvalue(rt::Value(e.candefault)));
    {
        std::string lang = rt::lang_errmsg(e.gencode);
        w("Description .......: " + (lang.empty() ? field_text(e.description) : lang));
    }
    w("Operation .........: " + field_text(e.operation));
    w("Arguments .........: " + arguments(error));
    w("Involved File .....: " + field_text(e.filename));
    w("Dos Error Code ....: " + strvalue(rt::Value(e.oscode)));

    // The call stack: the error's place, then its callers.
    w("");
    w(" Trace Through:");
    w("----------------");
    w(trace_line(e.procname, e.procline, e.modulename));
    // Callers are listed from level 4, after the error's own place written on the line above.
    for (int level = 4; !rt::procname(level).empty(); ++level)
        w(trace_line(rt::procname(level), rt::procline(level), rt::procfile(level)));

    // The host system's extras.
    if (host_var("CONTROL") && host_var("STK") && host_var("USTK")) {
        // Written only when STK is an array and TYPE of stk[2][ustk] does not start with "U";
        // control_label still writes "000" unless that TYPE is "N".
        if (rt::var_get("STK").is_array() && type_of("stk[2][ustk]").rfind('U', 0) != 0)
            w(std::string("Файл параметров ..... : "_866) + control_upper() + std::string(" [ Метка "_866) +
              control_label() + " ]");
        if (e.cargo.is_array() && !e.cargo.arr()->empty()) {
            w(std::string("Команда ............. : "_866) + rt::cstr(rt::at1(e.cargo, 3)));
            w(std::string("Вызов из ............ : "_866) + rt::cstr(rt::at1(e.cargo, 1)) + "(" +
              num_text(rt::at1(e.cargo, 2)) + ")");
            w(std::string(23, '-'));
        }
    }
    w("");
    w("");

    // The screen's characters.
    if (screen) {
        w(centred(" Video Screen Dump ", maxcol, '#'));
        w("");
        const std::string frame = "+" + std::string(static_cast<std::size_t>(maxcol + 1), '-') + "+";
        w(frame);
        // Saving a single cell gives the size of one cell. Each cell's first byte is taken as its
        // character: with 2-byte cells on an 80-column screen, row 1, column 3 starts at
        // (1*80+3)*2 = 166. Cells past the saved text show as blanks.
        const std::size_t cell = rt::con::savescreen(0, 0, 0, 0).size();
        const std::size_t width = static_cast<std::size_t>(maxcol + 1);
        for (int r = 0; r <= maxrow; ++r) {
            std::string line;
            for (std::size_t c = 0; c < width; ++c) {
                std::size_t at = (static_cast<std::size_t>(r) * width + c) * cell;
                line += at < saved.size() ? saved[at] : ' ';
            }
            w("|" + line + "|");
        }
        w(frame);
        w("");
        w("");
    } else {
        w(" Video Screen Dump not available");
    }

    // Closing: in append mode the old entries follow the new one.
    if (old >= 0) {
        // Seeking to the end gives the old log's size; the old log then goes back to its start and
        // the new file to its end.
        const long long size = rt::fs::fseek(old, 0, 2);
        rt::fs::fseek(old, 0, 0);
        rt::fs::fseek(out, 0, 2);
        long long copied = 0;
        std::string chunk;
        while (copied < size) {
            // Copies in reads of at most 10 bytes, counting bytes against the size taken before
            // the copy began.
            long got = rt::fs::fread(old, chunk, 10);
            if (got <= 0) break;  // a log that shrank or fails to read ends the copy
            rt::fs::fwrite(out, chunk.substr(0, static_cast<std::size_t>(got)));
            copied += got;
        }
        rt::fs::fclose(old);
        rt::fs::fclose(out);
        if (to_temp) {
            // The log is replaced only when it could be erased; else it keeps
            // its old entries and the new entry stays in "_error.log".
            if (rt::fs::ferase(name) && !rt::fs::frename("_error.log", name)) {
                std::string combined = rt::fs::memoread("_error.log");
                int h = rt::fs::fcreate_nolink(name);
                if (h >= 0) {
                    rt::fs::fwrite(h, combined);
                    rt::fs::fclose(h);
                    rt::fs::ferase("_error.log");
                }
            }
        }
        (void)fallback;
    } else {
        // Outside append mode the entry is complete once the file is closed.
        rt::fs::fclose(out);
    }
    return false;
}

}  // namespace merva
