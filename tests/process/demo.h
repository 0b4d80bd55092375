// What the small test programs here share: the screen they start on, and the
// start of the program itself.
#pragma once

#include <string>
#include <string_view>

#include "rt/console.h"
#include "rt/funcs.h"
#include "rt/start.h"

// The whole screen filled with `fill` in `attr`, the cursor hidden, and
// `title` on the first row when there is one.
inline void demo_screen(std::string_view title = {}, char fill = ' ', int attr = 0x1F) {
    namespace con = rt::con;
    con::setcursor(0);
    con::dispbox(0, 0, con::maxrow(), con::maxcol(), std::string(9, fill), attr);
    if (!title.empty()) con::put_text(0, 0, title, attr);
}

// The program's main procedure NAME, which runs `body()`, and main(), which
// starts the runtime with it.
#define MERVA_DEMO(NAME, body) \
    RT_FUNC(NAME) {            \
        body();                \
        return {};             \
    }                          \
    int main(int argc, char** argv) { return rt::run_program(argc, argv, #NAME); }
