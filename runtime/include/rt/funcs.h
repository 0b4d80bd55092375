// The function registry: every public function callable by name
// (case-insensitive, code page 866 upper case).
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "rt/value.h"

namespace rt {

using Func = Value (*)(Args&);

struct FuncInfo {
    std::string name;  // upper case
    Func fn = nullptr;
    std::string module;  // the file stem it is defined in
    // Only reads: no side effect, no block run, no input or output. TYPE runs
    // such a function to learn the type of a text; any other it refuses.
    bool pure = false;
};

void register_func(std::string_view name, Func fn, std::string_view source_file, bool pure = false);
const FuncInfo* find_func(std::string_view name);
void unregister_func(std::string_view name);
std::vector<const FuncInfo*> all_funcs();

// Runs a registered function with a private scope of its own: a private it
// creates (an assignment to an undeclared name) goes when it returns.
Value invoke(const FuncInfo& f, Args& args);

// Calls a function by name; an unknown name raises "unknown function" (12).
Value call(std::string_view name, Args& args, const std::source_location& loc = std::source_location::current());
Value call(std::string_view name, Args&& args = {}, const std::source_location& loc = std::source_location::current());

struct Registrar {
    Registrar(const char* name, Func fn, const char* file, bool pure = false) { register_func(name, fn, file, pure); }
};

}  // namespace rt

// Defines and registers a function callable by name:
//   RT_FUNC(OPMESSAGE) { ... uses `args` ... return value; }
#define RT_FUNC(NAME)                                                           \
    static ::rt::Value rt_fn_##NAME(::rt::Args& args);                          \
    static const ::rt::Registrar rt_reg_##NAME(#NAME, &rt_fn_##NAME, __FILE__); \
    static ::rt::Value rt_fn_##NAME([[maybe_unused]] ::rt::Args& args)

// The same for a function that only reads (FuncInfo::pure):
//   RT_PURE_FUNC(UPPER) { ... }
#define RT_PURE_FUNC(NAME)                                                            \
    static ::rt::Value rt_fn_##NAME(::rt::Args& args);                                \
    static const ::rt::Registrar rt_reg_##NAME(#NAME, &rt_fn_##NAME, __FILE__, true); \
    static ::rt::Value rt_fn_##NAME([[maybe_unused]] ::rt::Args& args)

// Registers a function of this file under a second name:
//   RT_ALIAS(RECCOUNT, LASTREC) after RT_FUNC(LASTREC) { ... }
// RT_PURE_ALIAS gives the second name of a function that only reads.
#define RT_ALIAS(NAME, OF) static const ::rt::Registrar rt_reg_##NAME(#NAME, &rt_fn_##OF, __FILE__);
#define RT_PURE_ALIAS(NAME, OF) static const ::rt::Registrar rt_reg_##NAME(#NAME, &rt_fn_##OF, __FILE__, true);

namespace rt {
// Argument reads with defaults for missing or mistyped arguments.
inline double num_arg(const Args& a, std::size_t i, double def = 0) { return a[i].is_number() ? a[i].num() : def; }
inline int int_arg(const Args& a, std::size_t i, int def = 0) { return a[i].is_number() ? a[i].as_int() : def; }
inline bool log_arg(const Args& a, std::size_t i, bool def = false) { return a[i].is_logical() ? a[i].log() : def; }
inline std::string str_arg(const Args& a, std::size_t i, std::string def = {}) {
    return a[i].is_text() ? a[i].text() : def;
}
}  // namespace rt
