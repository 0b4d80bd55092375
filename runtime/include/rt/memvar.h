// Public and private variables by name. Privates are dynamically scoped: a
// function declares them through a PrivateScope; callees see them by name and
// they vanish when the scope ends. Names are case-insensitive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rt/value.h"

namespace rt {

// Declares a public variable; one that already exists keeps its value.
// A new public starts as .F. (the language's rule).
Cell public_declare(std::string_view name);
Cell public_declare(std::string_view name, Value initial);  // always assigns
Cell find_public(std::string_view name);

// The visible variable of that name: the innermost private, else the public; null when none.
Cell find_var(std::string_view name);
bool var_exists(std::string_view name);
// Reads a variable (NIL when none).
Value var_get(std::string_view name);
// Assigns: the visible variable, else creates a private of the running scope.
void var_set(std::string_view name, Value v);

// Releases all publics (tests).
void publics_clear();

class PrivateScope {
public:
    PrivateScope();
    ~PrivateScope();
    PrivateScope(const PrivateScope&) = delete;
    PrivateScope& operator=(const PrivateScope&) = delete;

    // Declares (or re-declares) a private in this scope, initially NIL.
    Cell declare(std::string_view name, Value initial = {});
};

// The innermost private scope, or null outside any function's scope.
PrivateScope* current_private_scope();

}  // namespace rt
