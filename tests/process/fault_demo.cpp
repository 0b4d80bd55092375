// A small program on the library that installs a handler for unhandled
// faults (SETUNHANDLEDEXCEPTIONFILTER with HB_FUNCPTR of FAULT_HANDLER) and
// then raises a fault that nothing catches. The first argument says how the
// handler ends:
//   quit    ERRORLEVEL 7, then QUIT
//   break   ERRORLEVEL 5, then a break-out that no block catches
//   error   a run-time error raised inside a try block
//   answer  it answers 1, so the system ends the process
// The handler writes "handled.txt" with the type letter of its argument
// before it ends. The program's screen shows "fault demo" meanwhile.
#include <windows.h>

#include <fstream>
#include <string>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/platform.h"
#include "rt/start.h"

namespace {

// The fault's code: the process ends with it when the handler answers 1.
constexpr DWORD kFaultCode = 0xE000002A;

std::string mode() { return rt::platform::argv(1); }

// The fault comes from a frame that lets no C++ exception through, as the
// system's own frames between a fault and its filter do not: a quit or a
// break-out that left the filter would end the program in std::terminate.
[[gnu::noinline]] void fault() noexcept { RaiseException(kFaultCode, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

}  // namespace

RT_FUNC(FAULT_HANDLER) {
    std::ofstream("handled.txt") << args[0].type_letter();
    const std::string m = mode();
    if (m == "quit") {
        rt::errorlevel(7);
        rt::quit();
    }
    if (m == "break") {
        rt::errorlevel(5);
        rt::do_break();
    }
    if (m == "error") {
        rt::Error e = rt::new_error(static_cast<int>(rt::Gen::Arg), "Argument error", "FAULT_HANDLER");
        rt::raise(e);
    }
    return 1;
}

RT_FUNC(FAULT_DEMO) {
    RT_PROC("FAULT_DEMO");
    rt::con::setcursor(0);
    rt::con::dispbox(0, 0, rt::con::maxrow(), rt::con::maxcol(), "         ", 0x1F);
    rt::con::put_text(0, 0, "fault demo", 0x1F);
    rt::con::force_flush();
    rt::call("SETUNHANDLEDEXCEPTIONFILTER", rt::Args{rt::call("HB_FUNCPTR", rt::Args{rt::Value("FAULT_HANDLER")})});
    rt::TryScope scope;  // so that the handler's raised error is thrown
    fault();
    return {};
}

int main(int argc, char** argv) { return rt::run_program(argc, argv, "FAULT_DEMO"); }
