// Fuzz target of the expression compiler: any text compiles to a tree or to
// a syntax error, never crashes, hangs or leaks; what compiles is evaluated
// under restrictions that keep each run short and free of reference cycles
// (no assignment, only functions whose cost the text itself bounds).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_set>

#include "rt/errors.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/text.h"

namespace {

bool allowed(std::string_view name) {
    static const std::unordered_set<std::string> ok = {
        "VALTYPE", "EMPTY",  "LEN",        "CSTR",    "VAL",   "INT",   "ABS",     "ROUND",   "MOD",     "SQRT",
        "LOG",     "EXP",    "MAX",        "MIN",     "UPPER", "LOWER", "ALLTRIM", "TRIM",    "LTRIM",   "RTRIM",
        "SUBSTR",  "LEFT",   "RIGHT",      "AT",      "RAT",   "CHR",   "ASC",     "ISALPHA", "ISDIGIT", "CTOD",
        "DTOC",    "DTOS",   "STOD",       "YEAR",    "MONTH", "DAY",   "DOW",     "CDOW",    "CMONTH",  "EVAL",
        "ATAIL",   "ACLONE", "HB_FUNCPTR", "CHARODD", "STUFF", "ASCAN",
    };
    return ok.count(rt::upper(name)) != 0;
}

struct Restricted {
    Restricted() {
        opt.allow_assign = false;
        opt.allow_call = allowed;
    }
    rt::macro::Options opt;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static Restricted r;

    // Compiling alone: a tree or a diagnostic, for any bytes.
    rt::macro::Diagnostic d;
    rt::macro::CompiledPtr any = rt::macro::try_compile(text, &d);
    if (!any && d.offset > text.size()) __builtin_trap();

    // Compiling and evaluating under the restrictions, with variables of each type at hand.
    rt::macro::CompiledPtr c = rt::macro::try_compile(text, r.opt, &d);
    if (!c) return 0;
    rt::PrivateScope scope;
    scope.declare("X", rt::Value(12.5, 1));
    scope.declare("C", rt::Value("abc"));
    scope.declare("A", rt::Value::array({rt::Value(1), rt::Value("b"), rt::Value::array({rt::Value(2)})}));
    scope.declare("D", rt::Value(rt::Date{2460311}));
    scope.declare("L", rt::Value(true));
    scope.declare("M", rt::Value("X + 1"));
    scope.declare("O", rt::Value(rt::error_object(rt::new_error(1, "test"))));
    rt::TryScope quiet;
    rt::macro::Restriction restrict(r.opt);
    try {
        rt::macro::run(c);
    } catch (const rt::ThrownError&) {
    } catch (const rt::Break&) {
    } catch (...) {
        // A call the restrictions refuse, met inside a macro.
    }
    return 0;
}
