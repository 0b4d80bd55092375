// A small program on the library that evaluates the expression given as its
// first argument over the palette's desktop and shows the result on the last
// row ("= " and the result as a literal), then waits for a key. The process
// tests start a library dialog in a real terminal with it: the expression
// "MULTIC({'Выбор'}, {'Один', 'Два'})" runs the check-list dialog.
#include <string>

#include "demo.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/macro.h"
#include "rt/platform.h"
#include "rt/text.h"
#include "service.h"

namespace {

// The result as the test reads it: a literal, arrays as "{1, 3}", other
// values by their type letter.
std::string shown(const rt::Value& v) {
    if (v.is_array()) {
        std::string out = "{";
        for (const rt::Value& e : *v.arr()) out += (out.size() > 1 ? ", " : "") + shown(e);
        return out + "}";
    }
    std::string text = rt::macro::literal(v);
    return text.empty() ? std::string(1, v.type_letter()) : text;
}

void demo() {
    RT_PROC("EVAL_DEMO");
    namespace con = rt::con;
    merva::color();
    demo_screen({}, '\xB0', 0x17);
    const rt::Value result = rt::macro::eval(rt::platform::argv(1));
    con::put_text(con::maxrow(), 0, rt::padr("= " + shown(result), con::maxcol() + 1), 0x1F);
    rt::inkey(0.0);
}

}  // namespace

MERVA_DEMO(EVAL_DEMO, demo)
