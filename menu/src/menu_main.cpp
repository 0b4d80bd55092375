/*
 * Runs the menu program from start to end. MAIN declares the public run settings and sets
 * language, code page, table driver and error handling. It saves the console and forces 80 by 25,
 * then fills the publics from the command line and settles the temporary folder and the paths. It
 * draws the desktop and runs the step chosen by WRKMODE through the step seams. At the end it
 * restores the console. The helpers only read and write the publics declared first, so those
 * declarations must come before any of them runs.
 */
#include "menu_main.h"

#include "errorsys.h"
#include "menu_body.h"
#include "menu_install.h"
#include "menu_upgrade.h"
#include "obr.calc.h"
#include "rt/console.h"
#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/platform.h"
#include "rt/readmodal.h"
#include "rt/rdd.h"
#include "rt/reset.h"
#include "rt/sets.h"
#include "rt/sysinfo.h"
#include "rt/text.h"
#include "service.h"

using namespace rt::literals;

namespace merva {

namespace {

// The console as it was at start, restored at the end.
struct ConsoleAtStart {
    // blink, cursor and colour hold what the setters returned, so the state before MAIN changed
    // it; maxrow and maxcol hold the last row and column indexes.
    rt::Value maxrow, maxcol, blink, cursor, colour;
};
ConsoleAtStart g_console;

// Emptied on each program reset, so a new run never restores the console of an earlier one.
RT_ON_RESET(Program) { g_console = ConsoleAtStart{}; }

std::string text_of(const char* name) {
    rt::Value v = rt::var_get(name);
    return v.text();
}
// The public must already exist; main_program declares every name used here before calling the
// readers.
void assign(const char* name, rt::Value v) { *rt::find_public(name) = std::move(v); }

// A folder value loses one trailing "\" unless it follows a drive ("C:\").
std::string drop_trailing_slash(std::string s) {
    // Only one "\" goes: "C:\MENU\" gives "C:\MENU", "C:\" stays "C:\", and "C:\A\\" gives
    // "C:\A\".
    if (!s.empty() && s.back() == '\\' && !(s.size() >= 2 && s.substr(s.size() - 2) == ":\\")) s.pop_back();
    return s;
}

std::string working_directory() { return rt::fs::cwd(); }

int this_year() {
    int y = 0, m = 0, d = 0;
    rt::split_date(rt::today(), y, m, d);
    return y;
}

}  // namespace

// Each argument is matched, in any letter case, against the prefixes; its first match sets that
// public to the rest of the argument. Unknown arguments are ignored, and a later argument with the
// same prefix overwrites an earlier one. "MPATH=D:\M" sets MENUPATH to "D:\M"; a bare "mpath="
// sets it to "".
void read_command_line(const std::vector<std::string>& args) {
    struct Key {
        const char* key;
        const char* var;
    };
    static const Key kKeys[] = {{"menu=", "MENUFILE"},  {"cfg=", "CFGFILE"},    {"mode=", "WRKMODE"},
                                {"mpath=", "MENUPATH"}, {"ipath=", "INSTPATH"}, {"tpath=", "TEMPPATH"},
                                {"title=", "MENUTITLE"}};
    for (const std::string& arg : args) {
        if (arg.find("//") != std::string::npos) continue;
        for (const Key& k : kKeys) {
            std::string key = k.key;
            if (!rt::text_equal(rt::lower(arg.substr(0, key.size())), key, true)) continue;
            std::string value = arg.size() > key.size() ? arg.substr(key.size()) : std::string();
            if (key == "mode=") {
                // WRKMODE is numeric, so its text goes through val; every other setting stays
                // text.
                assign(k.var, rt::val(value));
            } else {
                assign(k.var, value);
            }
            break;
        }
    }
}

// A TEMPPATH that is empty or not an existing folder is replaced. In work mode 0 TEMP is tried,
// then TMP; otherwise, or when both are empty, the working directory is used. A valid one becomes
// a full path. The result ends with one "\": "D:\T" gives "D:\T\".
void settle_temppath() {
    std::string temp = text_of("TEMPPATH");
    if (temp.empty() || !rt::fs::isdir(temp)) {
        temp.clear();
        if (rt::var_get("WRKMODE").num() == 0) {
            temp = rt::platform::getenv("TEMP");
            if (temp.empty()) temp = rt::platform::getenv("TMP");
        }
        if (temp.empty()) temp = working_directory();
    } else {
        temp = rt::fs::truename(drop_trailing_slash(temp));
    }
    temp = rt::alltrim(temp);
    if (!temp.empty() && temp.back() != '\\') temp += '\\';
    assign("TEMPPATH", temp);
}

// CFGFILE defaults to plorex.txt and becomes a full path. A MENUPATH naming an existing folder
// becomes a full path. One that names no folder is cleared when it holds ".\" and is otherwise
// kept as given. INSTPATH becomes a full path only when given, and an empty title gets the
// default.
void settle_paths() {
    std::string cfg = text_of("CFGFILE");
    if (cfg.empty()) cfg = "plorex.txt";
    assign("CFGFILE", rt::fs::truename(cfg));

    std::string menupath = text_of("MENUPATH");
    if (!menupath.empty()) {
        menupath = drop_trailing_slash(menupath);
        if (rt::fs::isdir(menupath)) menupath = rt::fs::truename(menupath);
        else if (menupath.find(".\\") != std::string::npos) menupath.clear();
        assign("MENUPATH", menupath);
    }

    std::string instpath = text_of("INSTPATH");
    if (!instpath.empty()) assign("INSTPATH", rt::fs::truename(drop_trailing_slash(instpath)));

    if (text_of("MENUTITLE").empty()) assign("MENUTITLE", std::string("Меню"_866));
}

void main_program() {
    RT_PROC("MAIN");
    using rt::set;
    namespace n = rt::set_no;

    // The run settings.
    rt::public_declare("CFGFILE", "plorex.txt");
    rt::public_declare("MENUFILE", "merva.mnu");
    rt::public_declare("WRKMODE", 0);
    rt::public_declare("MENUPATH", "");
    rt::public_declare("INSTPATH", "");
    rt::public_declare("TEMPPATH", "");
    rt::public_declare("MENUTITLE", std::string("Меню"_866));

    // Language, code page, table driver, error handler, exit code.
    RT_LINE;
    rt::set(rt::set_no::Language, rt::Value("RU866"));
    if (const rt::CodePage* cp = rt::find_codepage("RU866")) rt::set(rt::set_no::CodePage, rt::Value(cp->id));
    rt::rdd::default_driver("DBFNTX");
    RT_LINE;
    errorsys();
    rt::errorlevel(0);
    RT_LINE;
    seterrormode(1);
    set(n::Cancel, true);

    // Runtime settings.
    set(n::SoftSeek, "ON");
    set(n::DateFormat, rt::century() ? "dd/mm/yyyy" : "dd/mm/yy");
    // Two-digit years fall in the eighty years before this one and the
    // nineteen after it (in 2026: 1946 to 2045), so that "26" is this year.
    set(n::Epoch, this_year() - 80);
    set(n::Exact, "ON");
    set(n::Scoreboard, "OFF");
    set(n::Deleted, "ON");
    set(n::Confirm, "ON");
    set(n::Wrap, "ON");
    set(n::Path, "");
    set(n::Default, "");
    set(n::Trace, "OFF");
    set(n::EventMask, rt::event_mask::Keyboard);

    // The mouse, blink, cursor, colour and screen size.
    rt::setmouse(false);
    g_console.blink = rt::con::setblink(false);
    g_console.cursor = rt::con::setcursor(rt::con::CursorNone);
    g_console.colour = rt::con::setcolor();
    g_console.maxrow = rt::con::maxrow();
    g_console.maxcol = rt::con::maxcol();
    // maxrow and maxcol are the last indexes, so 24 and 79 mean 25 rows of 80 columns already.
    if (rt::con::maxrow() != 24 || rt::con::maxcol() != 79) rt::con::setmode(25, 80);

    // Insert mode.
    set(n::Insert, true);

    // The command line and the temporary folder. A start after a swap takes
    // those of the run that set the swap going, and its folder.
    take_restart();
    std::vector<std::string> args;
    // The loop starts at 1 so the program's own name is never read as a setting.
    for (int i = 1; i <= rt::platform::argc(); ++i) args.push_back(rt::platform::argv(i));
    read_command_line(args);
    // settle_temppath must follow read_command_line, since it reads the TEMPPATH and WRKMODE that
    // the arguments set.
    settle_temppath();

    // The error log and the trace file (emptied now).
    const std::string temp = text_of("TEMPPATH");
    set(n::ErrorLog, rt::Value::array({rt::Value(temp + "merva_error.log"), rt::Value(false)}));
    set(n::TraceFile, temp + "merva.log");

    // File names, folders and the title.
    settle_paths();

    // Palette, Alt+K, the desktop.
    RT_LINE;
    color();
    // Alt+K opens the calculator.
    rt::setkey(rt::key::AltK, rt::make_block(
                                  "MAIN",
                                  [](rt::Args&) {
                                      calculator();
                                      return rt::Value();
                                  },
                                  rt::module_of(__FILE__)));
    rt::con::scroll_all();
    rt::con::setpos(0, 0);
    rt::con::dispbox(0, 0, rt::con::maxrow(), rt::con::maxcol(), rt::replicate("░"_866, 9), colr_attr(50));
    rt::con::devpos(0, 0);
    rt::con::devout("версия "_866, colr_attr(50));
    rt::con::devpos(0, 7);
    rt::con::devout("2.0", colr_attr(3));

    // Dispatch by work mode, inside one break-out block.
    set(n::Trace, true);
    rt::sequence([&] {
        const double mode = rt::var_get("WRKMODE").num();
        RT_LINE;
        // Mode 0 installs, 1 upgrades and then opens the menu, 2 only upgrades, and any other
        // number opens the menu.
        if (mode == 0) {
            step::install(rt::var_get("INSTPATH"), rt::var_get("MENUPATH"));
        } else if (mode == 1) {
            step::upgrade();
            RT_LINE;
            step::navigation(rt::var_get("MENUFILE"), rt::var_get("MENUPATH"), rt::var_get("MENUTITLE"));
        } else if (mode == 2) {
            step::upgrade();
        } else {
            step::navigation(rt::var_get("MENUFILE"), rt::var_get("MENUPATH"), rt::var_get("MENUTITLE"));
        }
    });

    // Closing: trace off, tables, error mode, the console as it was.
    set(n::Trace, false);
    rt::rdd::close_all();
    rt::rdd::select_area(1);
    RT_LINE;
    rt::screens::setformat();
    seterrormode(0);
    rt::con::setblink(g_console.blink.log());
    // The saved values are last indexes, so one is added to get the row and column counts setmode
    // takes.
    rt::con::setmode(g_console.maxrow.as_int() + 1, g_console.maxcol.as_int() + 1);
    rt::con::setcolor(g_console.colour.text());
    rt::con::setcursor(g_console.cursor.as_int());
}

}  // namespace merva

// The steps are seams, so MAIN calls install_menu, upgrade_menu and navigation through them.
constinit rt::Seam<void(const rt::Value&, const rt::Value&)> merva::step::install{&merva::install_menu};
constinit rt::Seam<rt::Value()> merva::step::upgrade{&merva::upgrade_menu};
constinit rt::Seam<void(const rt::Value&, const rt::Value&, const rt::Value&)> merva::step::navigation{
    &merva::navigation};

RT_FUNC(MAIN) {
    merva::main_program();
    return {};
}
