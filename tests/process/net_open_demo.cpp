// A small program on the library for the process test of the shared table
// opening. "hold NAME" creates the table NAME (a text field NAME with an
// index NAME.ntx on it) when it is missing, holds it open exclusively, lets
// go of it on "r" and ends on "q". "open SPEC" opens the table spec SPEC
// through NET_USE, which shows its retry dialog while another process holds
// the table, then names the open table and its index and ends on "q".
#include <string>

#include "demo.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/platform.h"
#include "rt/rdd.h"
#include "rt/text.h"
#include "service.h"

using rt::Value;

namespace {

void line(int row, const std::string& text) { rt::con::put_text(row, 0, rt::padr(text, 60), 0x1F); }

void wait_for(int k) {
    while (rt::inkey(0.0) != k) {
    }
}

void hold(const std::string& name) {
    if (!rt::fs::file(name + ".dbf")) {
        rt::rdd::create_table(name, Value::array({Value::array({Value("NAME"), Value("C"), Value(8), Value(0)})}));
        rt::rdd::use_area(false, name, "", Value(false), false);
        rt::rdd::append();
        rt::rdd::fieldput(1, Value("first"));
        rt::call("DBCREATEINDEX", {Value(name + ".ntx"), Value("NAME"), Value(), Value(false)});
        rt::rdd::close_area();
    }
    rt::rdd::use_area(false, name, "", Value(false), false);
    line(2, "holding " + name + (rt::rdd::used() ? "" : " failed"));
    wait_for('r');
    rt::rdd::close_area();
    line(2, "released " + name);
    wait_for('q');
}

void open(const std::string& spec) {
    rt::public_declare("SET_UP", Value("nosetup"));
    rt::public_declare("ISET_UP", Value("nosetup"));
    const bool done = rt::sequence([&] { rt::call("NET_USE", {Value(spec)}); });
    rt::con::setcolor("W/N");
    if (!done) line(2, "gave up");
    else line(2, "opened " + rt::rdd::area_info(rt::rdd::current_area()).alias + " order " + rt::rdd::order_key(1));
    wait_for('q');
}

void demo() {
    RT_PROC("NET_OPEN_DEMO");
    merva::color();
    demo_screen("net open demo");
    const std::string mode = rt::platform::argv(1);
    if (mode == "hold") hold(rt::platform::argv(2));
    else if (mode == "open") open(rt::platform::argv(2));
    // Tables still open when the program ends would be closed only by the
    // static destructors, after the file table they use.
    rt::rdd::close_all();
}

}  // namespace

MERVA_DEMO(NET_OPEN_DEMO, demo)
