// The expression compiler's inner parts: the tree, the frames of code-block
// parameters, error helpers and the guards against runaway nesting.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rt/errors.h"
#include "rt/macro.h"
#include "rt/value.h"

namespace rt::macro::detail {

// ---- frames of code-block parameters -------------------------------------------
// A block's parameters live in a frame; blocks written inside it keep it
// alive (a block may outlive the call that made it). A frame that no inner
// block can see lives on the C++ stack.
struct Env : std::enable_shared_from_this<Env> {
    Env* up = nullptr;          // the frame of the enclosing block
    std::shared_ptr<Env> keep;  // owns `up` when this frame is on the heap
    Value* slots = nullptr;
    std::vector<Value> store;
};
using EnvPtr = std::shared_ptr<Env>;

// ---- the tree ---------------------------------------------------------------------

class Node {
public:
    virtual ~Node() = default;
    virtual Value eval(Env* env) const = 0;

    // The value without copying where it has a stable home (literals,
    // variables, parameters); otherwise evaluated into `tmp`. `hold` keeps a
    // variable alive while the answer is used.
    virtual const Value& fetch(Env* env, Cell&, Value& tmp) const {
        tmp = eval(env);
        return tmp;
    }
    // True when evaluating it changes nothing (literals, variables).
    virtual bool quiet() const { return false; }
    // As a condition: 1 or 0 when the value is logical (no Value is made
    // where the node can tell without one), else 2 with the value in `v`.
    virtual int truth(Env* env, Value& v) const {
        v = eval(env);
        return v.is_logical() ? static_cast<int>(v.log()) : 2;
    }

    // Assignment targets.
    virtual bool assignable() const { return false; }
    virtual void assign(Env*, const Value&) const {}
    // Read-modify-write for compound assignment and ++/--: the target's
    // parts are evaluated once; returns the old value, stores f(old).
    virtual Value modify(Env* env, Value (*f)(const Value& old, const Value& arg), const Value& arg,
                         bool want_new) const;
    // @name: the variable's cell (by-reference arguments); null when it is no variable.
    virtual Cell reference(Env*) const { return nullptr; }

    int depth = 1;  // height of the subtree
};
using NodePtr = std::unique_ptr<Node>;

}  // namespace rt::macro::detail

namespace rt::macro {

class Compiled {
public:
    std::string text;
    detail::NodePtr root;
    std::vector<std::string> calls;  // functions the text calls by name (upper case)
    bool has_assign = false;
    bool is_block_literal = false;  // the whole text is one {|...| ...}
};

}  // namespace rt::macro

namespace rt::macro::detail {

// Parses `text` into a tree; null with `diag` on a syntax error. `opt` may be null.
std::shared_ptr<Compiled> parse(std::string_view text, const Options* opt, Diagnostic* diag, bool* disallowed);

// ---- errors -----------------------------------------------------------------------

// Raises an error that allows a substitute; returns the error block's answer
// when it is no logical, NIL otherwise.
Value fail(int gencode, int subcode, std::string_view description, std::string_view operation, std::vector<Value> args);
// Raises an error that allows a retry: true when the error block asked for
// one; otherwise `out` holds the substitute (NIL for a logical answer).
bool fail_retry(Error& e, Value& out);

Value op_error(int subcode, std::string_view op, std::vector<Value> args);

// A syntax error in `text`: raises error 7 and returns the answer as for fail().
Value syntax_error(std::string_view text, const Diagnostic& d);

// ---- guards -----------------------------------------------------------------------

// Where the stack is now: the address of a local in the calling function's
// frame (the function is inlined). Not the frame address: a function that
// asks for it gets a frame pointer set before its registers are saved, and
// the Windows compiler then writes unwind data that puts the saved xmm6-xmm15
// at the wrong place, so an exception passing through such a function (a
// syntax error, a BREAK out of a block) hands garbage in those registers to
// whatever the code that catches it returns to.
// Only the number leaves, never used as a pointer, so clang's warning about
// a returned stack address does not apply.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-stack-address"
#endif
inline std::uintptr_t stack_address() {
    char here = 0;
    return reinterpret_cast<std::uintptr_t>(&here);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// The stack budgets grow under the address sanitizer, whose frames are
// larger (the parser's about five times).
#if defined(__SANITIZE_ADDRESS__)
#define MERVA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MERVA_ASAN 1
#endif
#endif
#ifdef MERVA_ASAN
inline constexpr std::uintptr_t kStackScale = 3;
inline constexpr std::uintptr_t kParseStackScale = 5;
#else
inline constexpr std::uintptr_t kStackScale = 1;
inline constexpr std::uintptr_t kParseStackScale = 1;
#endif

// Counts nested evaluations and watches the stack: too deep a recursion
// (a block that calls itself, a macro that expands to itself) raises
// error 8 instead of overflowing the stack.
namespace depth {
inline constexpr int kMaxDepth = 1500;
inline constexpr std::uintptr_t kStackBudget = kStackScale * 1024 * 1024;
inline int g_depth = 0;            // evaluations under way
inline std::uintptr_t g_base = 0;  // the stack address of the outermost one
inline bool g_raising = false;     // the too-deep error is being raised
}  // namespace depth

class DepthGuard {
public:
    // Inline: a guard is made for every call of a block. Only a deep or a
    // raising case leaves the fast path.
    DepthGuard() {
        const std::uintptr_t here = stack_address();
        if (depth::g_depth == 0) depth::g_base = here;
        ++depth::g_depth;
        const std::uintptr_t used = depth::g_base > here ? depth::g_base - here : here - depth::g_base;
        if (depth::g_raising || used > depth::kStackBudget || depth::g_depth > depth::kMaxDepth)
            deep_ = too_deep_now(used);
    }
    ~DepthGuard() { --depth::g_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool too_deep() const { return deep_; }
    // The error block's answer to the too-deep error (only when too_deep()).
    Value answer() const;

private:
    // Judges a deep evaluation: raises the too-deep error (once) and answers true.
    static bool too_deep_now(std::uintptr_t used);
    // The answer itself is kept aside: a guard is made for every call of a
    // block, and carrying a value would cost each call its making and release.
    bool deep_ = false;
};

// Evaluation under restrictions (TYPE, the fuzz target): the options every
// compile and every call must keep to; null when free.
const Options* restriction();
void set_restriction(const Options* opt);

// Thrown when a restricted evaluation meets a call it may not make.
struct Disallowed {};

// Checks a call by name against the restriction in force.
void check_call(std::string_view name);

// The field hooks in force.
FieldStatus field_get(std::string_view alias, std::string_view name, Value& out);
FieldStatus field_put(std::string_view alias, std::string_view name, const Value& v);
FieldStatus field_in_area(std::string_view alias, const std::function<void()>& body);

// A plain name's field handle, kept by the name's node.
struct FieldHandle {
    std::uint64_t hooks = 0;  // the installation it was resolved under; 0: none yet
    int id = -1;
};
// The installed hooks as a field read by handle needs them: the count of
// installations (handles made under older hooks are stale) and the read by
// handle, null when the hooks give no handles.
namespace hook_state {
inline std::uint64_t g_installed = 1;
inline const std::function<FieldStatus(int, Value&)>* g_read = nullptr;
}  // namespace hook_state
FieldStatus field_read_slow(std::string_view name, FieldHandle& h, Value& out);
// Reads the field `name` of the current area through the handle when the
// hooks give handles, else by name. Inline: a compiled filter reads its
// fields so for every record.
inline FieldStatus field_read(std::string_view name, FieldHandle& h, Value& out) {
    using namespace hook_state;
    if (h.hooks == g_installed && h.id >= 0 && g_read && (*g_read)(h.id, out) == FieldStatus::Ok)
        return FieldStatus::Ok;
    return field_read_slow(name, h, out);
}

// Compiles text met at run time (macros): cached, restriction honoured; a
// syntax error is raised (null result, `answer` set).
CompiledPtr compile_runtime(std::string_view text, Value& answer);

// Calls a function of the registry by name, with the unknown-function error.
Value call_by_name(std::string_view upper_name, Args& args);

}  // namespace rt::macro::detail
