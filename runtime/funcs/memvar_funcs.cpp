// Variables by name.
#include "rt/funcs.h"
#include "rt/memvar.h"

using namespace rt;

RT_FUNC(__MVEXIST) { return var_exists(str_arg(args, 0)); }
RT_FUNC(__MVGET) { return var_get(str_arg(args, 0)); }
RT_FUNC(__MVPUT) {
    caller_var_set(str_arg(args, 0), args[1]);
    return args[1];
}
RT_FUNC(__MVPUBLIC) {
    public_declare(str_arg(args, 0));
    return {};
}
RT_FUNC(MEMVARBLOCK) {
    std::string name = str_arg(args, 0);
    Cell c = find_var(name);
    // No variable by that name gives NIL rather than a block.
    if (!c) return {};
    // The block keeps the cell found here: called with an argument it stores that argument in the
    // cell, and it returns the cell's value either way.
    return make_block("MEMVARBLOCK", [c](Args& a) -> Value {
        if (a.given(0)) *c = a[0];
        return *c;
    });
}
