// A small program on the library with a live function-key bar: a key bar in
// the public "nort", the standard background tasks started, the bar switched
// on. It shows the code of each key it reads and ends on "q".
#include "demo.h"
#include "bckgrtsk.h"
#include "menubar.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/text.h"
#include "service.h"

using namespace rt::literals;

namespace {

rt::Value entries(std::initializer_list<std::string> items) {
    rt::Array a(items.begin(), items.end());
    return rt::Value::array(std::move(a));
}

void demo() {
    RT_PROC("DEMO");
    merva::color();
    demo_screen("key bar demo"_866);
    rt::public_declare("nort", merva::onortnew(entries({"1Помощь"_866, "2Plain2", "0Выход"_866}),
                                               entries({"1Shift1", "2Shift2"}), entries({"1Ctrl_1", "2Ctrl_2"}),
                                               entries({"1Alt__1", "2Alt__2"}), {}, {}));
    merva::onortdisp(rt::var_get("nort"));
    merva::bgstartall();
    merva::quick_help(rt::con::maxrow(), rt::Value("nort"));
    for (;;) {
        int k = rt::inkey(0.0);
        if (k == 'q') break;
        rt::con::put_text(2, 0,
                          rt::padr("key " + std::to_string(k) + " shift state " + std::to_string(rt::kbdstat()), 40),
                          0x1F);
    }
    merva::bgstopall();
}

}  // namespace

MERVA_DEMO(KEYBAR_DEMO, demo)
