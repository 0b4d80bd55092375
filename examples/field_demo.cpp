// A small field-entry screen on the library, to try real keys in: a text of
// 300 characters shown 29 columns wide ("@KS29") and a text of ten
// characters whose caption "&2" makes Alt+2 jump to it. When the screen ends
// (Enter on the last field, or Esc) the two values are shown in brackets,
// trimmed, until F10 is pressed.
#include <string>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/start.h"
#include "rt/text.h"

using rt::Value;

namespace {

// A field at (row, col) on a public variable, appended to GETLIST.
Value field(int row, int col, const char* name, const char* picture) {
    rt::con::devpos(row, col);
    return rt::call("__GET", {rt::call("MEMVARBLOCK", {Value(name)}), Value(name), Value(picture), Value(), Value()});
}

std::string shown(const char* name) {
    Value v = rt::var_get(name);
    return std::string("[") + (v.is_text() ? rt::rtrim(v.text()) : std::string("?")) + "]";
}

void demo() {
    RT_PROC("FIELD_DEMO");
    namespace con = rt::con;
    rt::public_declare("TEXT1", Value(std::string(300, ' ')));
    rt::public_declare("TEXT2", Value(std::string(10, ' ')));
    con::scroll_all();
    con::put_text(0, 0, "field demo: Enter on the last field ends", 0x07);
    con::put_text(5, 0, "text", 0x07);
    field(5, 10, "TEXT1", "@KS29");
    con::put_text(7, 0, "second", 0x07);
    Value second = field(7, 10, "TEXT2", "@K");
    rt::Args caption{Value("&2")};
    second.obj()->send("_CAPTION", caption);
    RT_LINE;
    rt::call("READMODAL", {rt::var_get("GETLIST")});
    con::put_text(10, 0, "text1=" + shown("TEXT1"), 0x07);
    con::put_text(11, 0, "text2=" + shown("TEXT2"), 0x07);
    con::put_text(12, 0, "F10 ends", 0x07);
    while (rt::inkey(0.0) != rt::key::F10) {
    }
}

}  // namespace

RT_FUNC(FIELD_DEMO) {
    demo();
    return {};
}

int main(int argc, char** argv) { return rt::run_program(argc, argv, "FIELD_DEMO"); }
