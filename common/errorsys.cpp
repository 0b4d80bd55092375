#include "errorsys.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/platform.h"
#include "rt/text.h"

namespace merva {

void errorsys() {
    RT_PROC("ERRORSYS");
    rt::errorblock(rt::make_block(
        "ERRORSYS",
        [](rt::Args& a) -> rt::Value {
            if (rt::find_func("DEFERROR")) return rt::call("DEFERROR", rt::Args{a[0]});
            // Without the handler module the error is reported plainly and ends the run.
            rt::Error* e = rt::as_error(a[0]);
            rt::con::shutdown();
            if (e)
                std::fprintf(stderr, "%s\n",
                             rt::to_utf8("Error " + rt::cstr(e->subsystem) + "/" +
                                         std::to_string(e->gencode) + "  " + rt::cstr(e->description) +
                                         " " + rt::cstr(e->operation))
                                 .c_str());
            rt::errorlevel(1);
            rt::quit();
        },
        rt::module_of(__FILE__)));
}

int seterrormode(int mode) {
    RT_PROC("SETERRORMODE");
    return static_cast<int>(rt::platform::set_error_mode(static_cast<unsigned>(mode)));
}

namespace {

#ifdef _WIN32
// The handler a program asked for; Windows calls the filter on a fault.
rt::Value& exc_handler() {
    static rt::Value h;
    return h;
}

// The handler's answer as Windows reads a filter's answer.
LONG answer_of(const rt::Value& v) {
    switch (v.type()) {
        case rt::Type::Number: return static_cast<LONG>(v.integer());
        case rt::Type::Logical: return v.log() ? 1 : 0;
        case rt::Type::Date: return static_cast<LONG>(v.date().jd);
        case rt::Type::Text: return v.text().size() == 1 ? static_cast<unsigned char>(v.text()[0]) : 0;
        default: return 0;
    }
}

LONG WINAPI exception_filter(EXCEPTION_POINTERS* info) {
    const auto* f = static_cast<const rt::FuncInfo*>(exc_handler().ptr().p);
    if (!f) return EXCEPTION_CONTINUE_SEARCH;
    rt::Value arg;
    if (rt::find_func("HB_CSTRUCTURE")) {
        // The record travels as a text holding its bytes (two addresses).
        rt::Value obj = rt::call("HB_CSTRUCTURE",
                                 rt::Args{rt::Value("EXCEPTION_POINTERS"), rt::Value(static_cast<int>(sizeof(*info)))});
        if (obj.is_object()) {
            arg = obj;
            rt::Args a{rt::Value(std::string(reinterpret_cast<const char*>(info), sizeof(*info))),
                       rt::Value(false)};
            obj.obj()->send("BUFFER", a);
        }
    }
    rt::Args a{arg};
    return answer_of(f->fn(a));
}
#endif

}  // namespace

}  // namespace merva

RT_FUNC(ERRORSYS) {
    merva::errorsys();
    return {};
}
RT_FUNC(SETERRORMODE) { return merva::seterrormode(rt::int_arg(args, 0, 0)); }

// Installs a process-wide filter for faults nothing else handles, which hands
// each one to the given function; returns the previous filter's address.
RT_FUNC(SETUNHANDLEDEXCEPTIONFILTER) {
    rt::ProcFrame frame("SETUNHANDLEDEXCEPTIONFILTER");
#ifdef _WIN32
    merva::exc_handler() = args[0].is_pointer() ? args[0] : rt::Value();
    auto previous = SetUnhandledExceptionFilter(&merva::exception_filter);
    return rt::Value(static_cast<double>(reinterpret_cast<std::uintptr_t>(previous)), 0);
#else
    return 0;
#endif
}
