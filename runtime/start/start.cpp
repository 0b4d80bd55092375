#include "rt/start.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "rt/alert.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/headless.h"
#include "rt/platform.h"
#include "rt/rdd.h"
#include "rt/reset.h"
#include "rt/text.h"

namespace rt {

namespace {

// What the program took of the terminal and the console, given back. Tables
// still open are closed first, while the file handles they stand on exist:
// their buffered records and headers reach the disk and their locks go.
void give_back() {
    try {
        rdd::close_all();
    } catch (...) {
        // A table that cannot be written now has already reported why.
    }
    con::shutdown();
    platform::restore_console_code_page();
}

// The runtime's own switches on the command line (arguments that begin with
// "//", in any case): //NOALERT switches the alert dialogs off; //SELFTEST
// asks for the start-up test below instead of a run. The result: whether
// the start-up test was asked for.
bool read_switches() {
    bool self_test = false;
    for (int i = 1; i <= platform::argc(); ++i) {
        const std::string sw = upper(platform::argv(i));
        if (sw == "//NOALERT") set_alerts_enabled(false);
        else if (sw == "//SELFTEST") self_test = true;
    }
    return self_test;
}

// The start-up test: the runtime starts as for a run, on a console that is
// only a model in memory (the user's screen, terminal and console window
// stay untouched), every service takes its fresh state, the program's entry
// and error handler are found and the handler is installed; then the
// program ends with 0. A copy of the program runs it to prove that it
// starts on this system before it replaces the one in use.
int self_test(std::string_view entry) {
    try {
        con::install(std::make_unique<con::Headless>());
        reset();
        if (!find_func(entry) || !find_func("ERRORSYS")) return 1;
        call("ERRORSYS");
        reset();
        return 0;
    } catch (...) {
        return 1;
    }
}

}  // namespace

void reset() { run_resets(); }

int run_program(int argc, char** argv, std::string_view entry) {
    platform::init_from_main(argc, argv);
    const bool self_test_only = read_switches();
    fs::init();
    if (self_test_only) return self_test(entry);
    if (!con::install_default()) {
        std::string name = argc > 0 && argv[0] ? argv[0] : "merva";
        name = name.substr(name.find_last_of("/\\") + 1);
        std::fprintf(stderr, "%s needs a terminal (25 rows by 80 columns or more)\n", name.c_str());
        return 1;
    }
    // After the console back end, so that a console close reaches the code
    // page's own handler first.
    platform::use_program_code_page();
    int code = 0;
    try {
        try {
            // The field list that field-entry screens fill exists from the start.
            screens::getlist_init();
            // The runtime's own start-up installs the program's error handler.
            if (find_func("ERRORSYS")) call("ERRORSYS");
            call(entry);
        } catch (const Break&) {
            // A break-out that no block caught ends the program normally.
        }
        code = errorlevel();
    } catch (const Quit& q) {
        code = q.code;
    } catch (const ThrownError&) {
        code = 1;
    } catch (const std::exception& e) {
        give_back();
        std::fprintf(stderr, "merva: %s\n", e.what());
        return 1;
    }
    give_back();
    return code;
}

}  // namespace rt
