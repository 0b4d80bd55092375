// Expression text: the runtime's expression language compiled once into a
// tree and evaluated many times (calculator input, filters, WHEN/VALID
// conditions, "&" macros, TYPE). Also the operators of the language, which
// the array and value functions share with the evaluator.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "rt/value.h"

namespace rt::macro {

// ---- names that are no variable: fields of work areas ----------------------
// The table layer installs these; without them every field lookup answers
// NoAlias for a named alias and NoField otherwise.
enum class FieldStatus { Ok, NoField, NoAlias };

struct FieldHooks {
    // Reads the field `name` (upper case) of the work area `alias` (upper
    // case; empty for the current area).
    std::function<FieldStatus(std::string_view alias, std::string_view name, Value& out)> get;
    // Writes the field; errors of the write itself (type, lock) are the table
    // layer's to raise.
    std::function<FieldStatus(std::string_view alias, std::string_view name, const Value& v)> put;
    // alias->(expr): runs `body` with the alias's work area selected and
    // selects the previous one again; NoAlias when the alias is unknown.
    std::function<FieldStatus(std::string_view alias, const std::function<void()>& body)> in_area;

    // Optional, both or neither: a faster read of a plain name (no alias).
    // `resolve` turns the name (upper case) into a handle of the current
    // area's field, or -1 when it is none; a compiled name does this once
    // and keeps the handle. `read` then reads the field by the handle; it
    // answers Ok only while the handle still means that field (another area
    // selected, the table closed or reopened: anything else), and the name
    // is then read through `get` and resolved again on its next read.
    // Handles are dropped whenever the hooks are installed anew.
    std::function<int(std::string_view name)> resolve;
    std::function<FieldStatus(int handle, Value& out)> read;
};

// Installs the hooks (an empty member keeps the default behaviour); returns the old ones.
FieldHooks set_field_hooks(FieldHooks hooks);

// ---- compiling and evaluating ------------------------------------------------

class Compiled;
using CompiledPtr = std::shared_ptr<const Compiled>;

struct Diagnostic {
    std::string message;       // what is wrong, in English
    std::size_t offset = 0;    // byte offset in the text
    bool too_complex = false;  // nested past what the stack allows (error 8, not 7)
};

// Compiles without raising: null, with `diag` filled, when the text is no
// valid expression. Never throws for any input.
CompiledPtr try_compile(std::string_view text, Diagnostic* diag = nullptr);

// Compiles; a syntax error is raised as error 7 (subcode 1449, operation
// "&") through the error block, a text nested too deeply for the stack as
// error 8 "Expression too complex". The block's answer: a substitute value makes
// the result a constant of that value, anything else NIL.
CompiledPtr compile(std::string_view text);

// Evaluates a compiled expression; run-time errors go to the error block at
// the point of the fault.
Value run(const CompiledPtr& c);

// Compiles (from a small cache of recent texts) and evaluates.
Value eval(std::string_view text);

// A code block from "{|p1, p2| e1, e2}" or from a plain expression (a block
// without parameters). The block's owner is the running procedure. A text
// that does not compile raises error 7 at once; the answer given there is
// what the block then returns.
BlockPtr compile_block(std::string_view text);

// TYPE: the type letter of the text's value, evaluated without raising:
// "U" for an undefined name or any run-time error, "UE" for a syntax error,
// "UI" when the text calls a function that may have side effects.
std::string type_of(std::string_view text);

// An expression text that evaluates to the value (numbers, texts, dates,
// logicals, NIL); "" for other types. Texts holding every kind of quote are
// written as a concatenation, so no value can end the literal early.
std::string literal(const Value& v);

// True when `name` is registered as only reading (RT_PURE_FUNC): TYPE runs
// such a function to learn the type of a text.
bool is_pure_function(std::string_view name);

// Compile options for special callers (the fuzz target, TYPE).
struct Options {
    bool allow_assign = true;                               // :=, +=, ++ ...
    std::function<bool(std::string_view name)> allow_call;  // null: every function
};
CompiledPtr try_compile(std::string_view text, const Options& opt, Diagnostic* diag = nullptr);

// Evaluation under restrictions for the life of the object: every compile
// (macros met at run time included) and every call by name keep to `opt`; a
// refused call or assignment met at run time throws out of the evaluation.
class Restriction {
public:
    explicit Restriction(const Options& opt);
    ~Restriction();
    Restriction(const Restriction&) = delete;
    Restriction& operator=(const Restriction&) = delete;

private:
    const Options* old_;
};

// How many texts have been compiled so far (tests and benchmarks check that
// evaluating a compiled block parses nothing).
std::size_t compile_count();

// The text of the compiled expression's source.
const std::string& source(const CompiledPtr& c);

}  // namespace rt::macro

// ---- the operators of the language -------------------------------------------
// Each raises the classic argument error (generic code 1 with the operator's
// subcode) for operands it cannot take and honours the error block's answer.
namespace rt::ops {

Value add(const Value& a, const Value& b);  // numbers, texts, date + number
Value sub(const Value& a, const Value& b);  // numbers, texts ("-"), dates
Value mul(const Value& a, const Value& b);
Value div(const Value& a, const Value& b);  // zero division: error 5
Value mod(const Value& a, const Value& b);  // "%": sign of the dividend
Value power(const Value& a, const Value& b);
Value neg(const Value& a);

// The relational operators: "=" (texts under the exact-comparison setting),
// "==" (exact: texts byte for byte, arrays and objects by identity), "!="
// (also "<>" and "#"), "<", "<=", ">", ">=". The answer is logical unless the
// error block substituted another value.
enum class Rel { Eq, ExactEq, Ne, Lt, Le, Gt, Ge };
Value relation(Rel r, const Value& a, const Value& b);
Value contains(const Value& needle, const Value& hay);  // "$"

// Comparison without raising: <0, 0, >0, or `incomparable` when the types
// do not compare (ASCAN, ASORT).
inline constexpr int incomparable = 2;
int compare(const Value& a, const Value& b, bool exact);

// A function's argument error (generic code 1, `subcode`, the function's name
// as operation, the arguments): returns the error block's substitute, NIL
// when it answered with a logical. Runtime functions raise it for arguments
// of the wrong type, as the classic ones do.
Value arg_error(int subcode, std::string_view function, const Args& args);
// Any other error that allows a substitute (bound 2, string overflow 3 ...).
Value raise_error(int gencode, int subcode, std::string_view description, std::string_view operation, const Args& args);

// Number results: the decimals they carry follow the classic rules.
int add_decimals(int a, int b);  // + and -: the larger
int mul_decimals(int a, int b);  // *: the sum (capped)

}  // namespace rt::ops
