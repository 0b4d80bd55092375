// A small program on the library that makes a real run-time error: an array
// index out of bounds, evaluated as the calculator would evaluate it. The
// error handler shows its dialog, writes its log and, on "Завершить", ends
// the program with exit code 1.
#include "errorsys.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/sets.h"
#include "rt/start.h"
#include "rt/text.h"

using namespace rt::literals;

namespace {
void demo() {
    RT_PROC("DEMO");
    rt::call("HB_LANGSELECT", rt::Args{rt::Value("RU866")});
    rt::set(rt::set_no::ErrorLog, rt::Value::array({rt::Value("merva_error.log"), rt::Value(false)}));
    merva::errorsys();
    rt::con::setcursor(0);
    rt::con::dispbox(0, 0, rt::con::maxrow(), rt::con::maxcol(), "         ", 0x1F);
    rt::con::put_text(0, 0, "error demo"_866, 0x1F);
    RT_LINE;
    rt::macro::eval("{1, 2}[5]");
}
}  // namespace

RT_FUNC(ERROR_DEMO) {
    demo();
    return {};
}

int main(int argc, char** argv) { return rt::run_program(argc, argv, "ERROR_DEMO"); }
