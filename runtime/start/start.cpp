#include "rt/start.h"

#include <cstdio>
#include <exception>
#include <string>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/platform.h"
#include "rt/text.h"

namespace rt {

int run_program(int argc, char** argv, std::string_view entry) {
    platform::init_from_main(argc, argv);
    fs::init();
    if (!con::install_default()) {
        std::string name = argc > 0 && argv[0] ? argv[0] : "merva";
        name = name.substr(name.find_last_of("/\\") + 1);
        std::fprintf(stderr, "%s needs a terminal (25 rows by 80 columns or more)\n", name.c_str());
        return 1;
    }
    int code = 0;
    try {
        try {
            // The runtime's own start-up installs the program's error handler.
            if (find_func("ERRORSYS")) call("ERRORSYS");
            call(entry);
        } catch (const Break&) {
            // A break-out that no block caught ends the program normally.
        }
        code = errorlevel();
    } catch (const Quit& q) {
        code = q.code;
    } catch (const ThrownError&) {
        code = 1;
    } catch (const std::exception& e) {
        con::shutdown();
        std::fprintf(stderr, "merva: %s\n", e.what());
        return 1;
    }
    con::shutdown();
    return code;
}

}  // namespace rt
