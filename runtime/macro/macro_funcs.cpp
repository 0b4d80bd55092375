// Evaluation functions callable by name.
#include "rt/funcs.h"
#include "rt/macro.h"

using namespace rt;

// TYPE(text): the type letter of the text's value, never raising: "U"
// undefined, "UE" syntax error, "UI" a call whose effects are unknown.
RT_PURE_FUNC(TYPE) {
    if (!args[0].is_text()) return std::string("U");
    return macro::type_of(args[0].text());
}

// HB_FUNCPTR(name): a pointer to the registry entry (a const rt::FuncInfo*)
// of the function of that name, NIL when there is none.
RT_PURE_FUNC(HB_FUNCPTR) {
    if (!args[0].is_text()) return {};
    const FuncInfo* f = find_func(args[0].text());
    if (!f) return {};
    return Value(Pointer{f});
}

// IIF(cond, a, b) called by name (expression text compiles IIF itself and
// evaluates one branch only).
RT_FUNC(IIF) {
    if (!args[0].is_logical()) return ops::arg_error(1066, "conditional", args);
    return args[0].log() ? args[1] : args[2];
}
