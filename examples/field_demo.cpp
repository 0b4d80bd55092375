// A small field-entry screen on the library, to try real keys in: a text of
// 300 characters shown 29 columns wide ("@KS29") and a text of ten
// characters whose caption "&2" makes Alt+2 jump to it. When the screen ends
// (Enter on the last field, or Esc) the two values are shown in brackets,
// trimmed, until F10 is pressed.
//
// Started with the argument "controls", a second screen follows the first:
// a check box field and a browse field over five words (read by GUIREADER
// and TBREADER); Tab, Shift+Tab and Enter move between them, the space bar
// ticks the box, the arrows and clicks move in the browse. Its values are
// shown below the first ones.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "rt/console.h"
#include "rt/controls.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/get.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/readmodal.h"
#include "rt/start.h"
#include "rt/tbrowse.h"
#include "rt/text.h"

using rt::Args;
using rt::Value;

namespace {

bool g_controls = false;

// A field on a public variable whose control is `ctl`, read by `reader`.
Value control_field(int row, int col, const char* name, Value initial, const Value& ctl, const char* reader) {
    rt::public_declare(name, std::move(initial));
    Value f = rt::ObjectPtr(rt::screens::make_get(row, col, rt::screens::var_block(name), name));
    Args c{ctl};
    f.obj()->send("_CONTROL", c);
    // The readers are registered functions only: called by name.
    std::string r = reader;
    Args b{Value(rt::make_block("FIELD_DEMO", [r](Args& a) { return rt::call(r, {a[0], a[1], a[2], a[3]}); }))};
    f.obj()->send("_READER", b);
    return f;
}

void controls_screen() {
    namespace con = rt::con;
    static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo"};
    static int at = 1;
    con::put_text(14, 0, "controls: Tab moves, space ticks, Enter on the browse ends", 0x07);
    Value box = rt::ObjectPtr(std::make_shared<rt::screens::CheckBox>(16, 10, "&Tick"));
    auto tb = rt::screens::make_browse(16, 30, 21, 45);
    Value browse = rt::ObjectPtr(tb);
    tb->set_skip_block(rt::make_block("FIELD_DEMO", [](Args& a) {
        const int to = std::clamp(at + a[0].as_int(), 1, 5);
        const int got = to - at;
        at = to;
        return Value(got);
    }));
    tb->set_go_top_block(rt::make_block("FIELD_DEMO", [](Args&) { return Value(at = 1); }));
    tb->set_go_bottom_block(rt::make_block("FIELD_DEMO", [](Args&) { return Value(at = 5); }));
    tb->set_head_sep("\xC4");
    Value word = rt::ObjectPtr(rt::screens::make_column(Value("Word"), Value(rt::make_block("FIELD_DEMO", [](Args&) {
                                                            return Value(words[at - 1]);
                                                        }))));
    Args width{Value(7)};
    word.obj()->send("_WIDTH", width);
    tb->add_column(word);
    tb->add_column(rt::ObjectPtr(rt::screens::make_column(Value("No"), Value(rt::make_block("FIELD_DEMO", [](Args&) {
                                                              return Value(at);
                                                          })))));
    Value list = Value::array({control_field(16, 10, "TICK", Value(false), box, "GUIREADER"),
                               control_field(16, 30, "WORD", Value(0), browse, "TBREADER")});
    Args d;
    box.obj()->send("DISPLAY", d);
    tb->force_stable();
    RT_LINE;
    rt::screens::readmodal(list);
    con::put_text(22, 0, std::string("tick=") + (rt::var_get("TICK").log() ? ".T." : ".F.") + " word=" + words[at - 1],
                  0x07);
}

// A field at (row, col) on a public variable, appended to GETLIST.
Value field(int row, int col, const char* name, const char* picture) {
    rt::con::devpos(row, col);
    Value f = rt::ObjectPtr(rt::screens::make_get(rt::con::row(), rt::con::col(), rt::screens::var_block(name), name,
                                                  Value(picture)));
    rt::screens::getlist_add(f);
    return f;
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
    rt::screens::readmodal(rt::var_get("GETLIST"));
    con::put_text(10, 0, "text1=" + shown("TEXT1"), 0x07);
    con::put_text(11, 0, "text2=" + shown("TEXT2"), 0x07);
    if (g_controls) controls_screen();
    con::put_text(12, 0, "F10 ends", 0x07);
    while (rt::inkey(0.0) != rt::key::F10) {
    }
}

}  // namespace

RT_FUNC(FIELD_DEMO) {
    demo();
    return {};
}

int main(int argc, char** argv) {
    g_controls = argc > 1 && std::strcmp(argv[1], "controls") == 0;
    return rt::run_program(argc, argv, "FIELD_DEMO");
}
