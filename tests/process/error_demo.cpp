// A small program on the library that makes a real run-time error: an array
// index out of bounds, evaluated as the calculator would evaluate it. The
// error handler shows its dialog, writes its log and, on "Завершить", ends
// the program with exit code 1.
#include "demo.h"
#include "errorsys.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/sets.h"
#include "rt/text.h"

using namespace rt::literals;

namespace {
void demo() {
    RT_PROC("DEMO");
    rt::call("HB_LANGSELECT", rt::Args{rt::Value("RU866")});
    rt::set(rt::set_no::ErrorLog, rt::Value::array({rt::Value("merva_error.log"), rt::Value(false)}));
    merva::errorsys();
    demo_screen("error demo"_866);
    RT_LINE;
    rt::macro::eval("{1, 2}[5]");
}
}  // namespace

MERVA_DEMO(ERROR_DEMO, demo)
