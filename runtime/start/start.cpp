#include "rt/start.h"

#include <cstdio>
#include <exception>
#include <string>

#include "rt/alert.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/get.h"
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
// "//", in any case): //NOALERT switches the alert dialogs off.
void read_switches() {
    for (int i = 1; i <= platform::argc(); ++i)
        if (upper(platform::argv(i)) == "//NOALERT") set_alerts_enabled(false);
}

}  // namespace

void reset() {
    run_resets();
    screens::getlist_init();
}

int run_program(int argc, char** argv, std::string_view entry) {
    platform::init_from_main(argc, argv);
    read_switches();
    fs::init();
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
