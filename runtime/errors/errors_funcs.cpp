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
