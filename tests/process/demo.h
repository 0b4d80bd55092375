// What the small test programs here share: the screen they start on, and the
// start of the program itself.
#pragma once

#include <string>
#include <string_view>
#include <utility>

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

namespace demos {

// Calls a runtime function by name.
inline rt::Value call(const char* name, rt::Args a = {}) { return rt::call(name, std::move(a)); }

// Shows `text` alone on the screen's first row, at once.
inline void say(const std::string& text) {
    namespace con = rt::con;
    con::scroll(0, 0, 0, con::maxcol());
    con::put_text(0, 0, text, 0x07);
    con::flush();
}

// Ends the program with exit code `code`, its tables closed first, as a
// program's last CLOSE ALL does: the runtime's own end does not close them.
inline void end_with(int code) {
    rt::call("ERRORLEVEL", {rt::Value(code)});
    rt::call("DBCLOSEALL");
}

}  // namespace demos

// The program's main procedure NAME, which runs `body()`, and main(), which
// starts the runtime with it.
#define MERVA_DEMO(NAME, body) \
    RT_FUNC(NAME) {            \
        body();                \
        return {};             \
    }                          \
    int main(int argc, char** argv) { return rt::run_program(argc, argv, #NAME); }
