// A field-entry screen with the calculator bound to Alt+K, as the menu program
// binds it: one text field of 20 characters ("@K"). When the screen ends the
// field's value is shown in brackets, trimmed, until F10 is pressed.
#include <string>

#include "demo.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/sets.h"
#include "rt/text.h"
#include "service.h"

using rt::Value;

namespace {

void demo() {
    RT_PROC("CALC_DEMO");
    namespace con = rt::con;
    merva::color();
    rt::set(rt::set_no::Exact, Value(true));
    rt::setkey(rt::key::AltK, Value(rt::make_block("CALC_DEMO", [](rt::Args&) { return rt::call("CALCULATOR"); })));
    rt::public_declare("AMOUNT", Value(std::string(20, ' ')));
    con::scroll_all();
    con::put_text(0, 0, "calc demo: Alt+K opens the calculator", 0x07);
    con::put_text(3, 0, "amount", 0x07);
    con::devpos(3, 10);
    rt::call("__GET", {rt::call("MEMVARBLOCK", {Value("AMOUNT")}), Value("AMOUNT"), Value("@K"), Value(), Value()});
    RT_LINE;
    rt::call("READMODAL", {rt::var_get("GETLIST")});
    const Value amount = rt::var_get("AMOUNT");
    con::put_text(6, 0, "amount=[" + rt::alltrim(amount.text()) + "]", 0x07);
    con::put_text(7, 0, "F10 ends", 0x07);
    while (rt::inkey(0.0) != rt::key::F10) {
    }
}

}  // namespace

MERVA_DEMO(CALC_DEMO, demo)
