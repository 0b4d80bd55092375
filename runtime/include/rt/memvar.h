// Public and private variables by name. Privates are dynamically scoped:
// every function's call-stack frame (and every call through the function
// registry) carries a private scope; a function declares privates in it,
// callees see them by name and they vanish when the function returns. Names
// are case-insensitive.
#pragma once

#include <cstddef>
#include <cstdint>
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
// The same for a name already in upper case without blanks around it (compiled expressions).
Cell find_var_key(const std::string& upper_name);
bool var_exists(std::string_view name);
// Reads a variable (NIL when none).
Value var_get(std::string_view name);
// Assigns: the visible variable, else creates a private of the running
// function (a public when no function runs at all).
void var_set(std::string_view name, Value v);

// As var_set, for a registered function that assigns on behalf of its
// caller (__MVPUT): a new variable is a private of the calling function,
// not of the registered function's own scope.
void caller_var_set(std::string_view name, Value v);

// Declares (or re-declares) a private of the running function's scope;
// outside every scope the name becomes a public.
Cell private_declare(std::string_view name, Value initial = {});

// Changes whenever a name may come to mean another variable than before: a
// private declared or released, a public created or released. A lookup
// remembered together with the generation it was made under holds while the
// generation is the same. Read inline: every name of a compiled block asks
// it on each evaluation.
namespace detail {
inline std::uint64_t g_binding_generation = 1;
}
inline std::uint64_t binding_generation() { return detail::g_binding_generation; }

// Releases all publics (tests).
void publics_clear();

namespace detail {
// Opens a private scope and returns what closing it needs; no allocation.
std::size_t open_private_scope() noexcept;
// Closes the innermost scope, releasing the privates declared in it.
void close_private_scope(std::size_t outer) noexcept;
}  // namespace detail

// A private scope for the lifetime of the object (call-stack frames open
// one themselves; C++ code that runs no frame of its own may open one).
class PrivateScope {
public:
    PrivateScope() noexcept : outer_(detail::open_private_scope()) {}
    ~PrivateScope() { detail::close_private_scope(outer_); }
    PrivateScope(const PrivateScope&) = delete;
    PrivateScope& operator=(const PrivateScope&) = delete;

    // Declares (or re-declares) a private in this scope, initially NIL. The
    // scope must be the innermost one, as it is for the function that runs.
    Cell declare(std::string_view name, Value initial = {}) { return private_declare(name, std::move(initial)); }

private:
    std::size_t outer_;
};

}  // namespace rt
