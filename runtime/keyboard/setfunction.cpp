// Function keys that type a text (__SETFUNCTION), as key bindings, so that
// whatever saves and restores bindings saves and restores them too.
#include <string>

#include "rt/funcs.h"
#include "rt/keyboard.h"

namespace rt {

namespace {

// The key code of function key n, 0 for a number outside 1..40.
int function_key(int n) {
    if (n < 1 || n > 40) return 0;
    return n == 1 ? key::F1 : 1 - n;
}

}  // namespace

void setfunction(int n, std::string_view text) {
    const int k = function_key(n);
    if (k == 0) return;
    if (text.empty()) {
        setkey(k, Value());
        return;
    }
    Value typed{std::string(text)};
    setkey(k, Value(make_block("__SETFUNCTION", [typed](Args&) {
               keyboard(typed, false);
               return Value();
           })));
}

}  // namespace rt

// __SETFUNCTION(function key number, text) -> NIL
RT_FUNC(__SETFUNCTION) {
    if (args[0].is_number()) rt::setfunction(args[0].as_int(), rt::text_arg(args, 1));
    return {};
}
