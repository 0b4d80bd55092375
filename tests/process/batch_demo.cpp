// Runs one batch file in the current folder the way the item runner does
// (through the runtime's command runner: on POSIX the program's interpreter
// of cmd's language, on Windows cmd) and ends with its exit code. The
// differential test of the interpreter runs each of its rows through this
// and through cmd.
#include <cstdio>
#include <string>

#include "rt/fs.h"
#include "rt/process.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: merva_batch_demo FILE.bat [ARGS]\n");
        return 2;
    }
    rt::fs::init();
    std::string args;
    for (int i = 2; i < argc; ++i) args += std::string(i > 2 ? " " : "") + argv[i];
    std::string path = rt::fs::from_host(argv[1]);
    return rt::process::run_batch(path.empty() ? argv[1] : path, args);
}
