// __RUN: a command line through the system's command interpreter.
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/process.h"

// __RUN(command line, @exit code): runs the line, waits for it and stores the
// interpreter's exit code in the by-reference argument.
RT_FUNC(__RUN) {
    RT_PROC("__RUN");
    int code = rt::process::run(rt::str_arg(args, 0));
    args.set_ref(1, rt::Value(code));
    return {};
}
