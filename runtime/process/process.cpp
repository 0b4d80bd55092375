// __RUN: a command line through the system's command interpreter.
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/process.h"

#include "process_internal.h"

namespace {
// The command's frame in the call stack, as when it ran by name.
int run_in_frame(std::string_view cmdline) {
    RT_PROC("__RUN");
    return rt::process::run_line(cmdline);
}
}  // namespace

constinit rt::Seam<int(std::string_view)> rt::process::run{&run_in_frame};

// __RUN(command line, @exit code): runs the line, waits for it and stores the
// interpreter's exit code in the by-reference argument.
RT_FUNC(__RUN) {
    int code = rt::process::run(rt::str_arg(args, 0));
    args.set_ref(1, rt::Value(code));
    return {};
}
