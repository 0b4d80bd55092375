// Call stack, exit code, break and error-block functions callable by name.
#include "rt/errors.h"
#include "rt/funcs.h"

using namespace rt;

// Levels are counted from the caller of PROCNAME: these functions open no frame.
RT_FUNC(PROCNAME) { return procname(int_arg(args, 0)); }
RT_FUNC(PROCLINE) { return procline(int_arg(args, 0)); }
RT_FUNC(PROCFILE) { return procfile(int_arg(args, 0)); }
RT_FUNC(ERRORLEVEL) {
    int old = errorlevel();
    if (args[0].is_number()) errorlevel(int_arg(args, 0));
    return old;
}
RT_FUNC(__QUIT) { quit(); }
RT_FUNC(BREAK) { do_break(args[0]); }
RT_FUNC(ERRORBLOCK) { return args[0].is_block() ? errorblock(args[0]) : errorblock(); }
RT_FUNC(ERRORNEW) {
    Error e;
    e.severity = 2;
    e.procname = procname(0);
    e.procline = procline(0);
    e.modulename = procfile(0);
    if (args[0].is_text()) e.subsystem = args[0].text();
    if (args[1].is_number()) e.gencode = int_arg(args, 1);
    if (args[2].is_number()) e.subcode = int_arg(args, 2);
    if (args[3].is_text()) e.operation = args[3].text();
    if (args[4].is_text()) e.description = args[4].text();
    return Value(error_object(std::move(e)));
}
RT_FUNC(THROW) { throw_error(args[0]); }
