// Expression text: compiling, evaluating, code blocks, TYPE, the error
// helpers and the guards of the evaluator.
#include "rt/macro.h"

#include <cstdint>
#include <exception>
#include <unordered_map>

#include "nodes.h"
#include "rt/dates.h"
#include "rt/funcs.h"
#include "rt/opcount.h"
#include "rt/text.h"

namespace rt::macro {

namespace detail {

namespace {

// Function-local static holding the installed field hooks, which set_field_hooks replaces and the
// field_* functions read. Until hooks are installed it is default-constructed, so its callbacks
// are empty and the field functions answer NoField or NoAlias.
FieldHooks& hooks() {
    static FieldHooks h;
    return h;
}

// The Options in force for restricted evaluation; null means unrestricted. It is returned by
// reference so set_restriction can assign it. It only points, and the Options belong to whoever
// called set_restriction.
const Options*& restrict_store() {
    static const Options* r = nullptr;
    return r;
}

// ---- recursion guard ----
constexpr std::uintptr_t kRaiseHeadroom = kStackScale * 256 * 1024;
// Kept here rather than in each DepthGuard. Reset to NIL once even the raising headroom is used
// up.
Value g_deep_answer;  // the answer to the last too-deep error

}  // namespace

// Reached only from the DepthGuard constructor, when the stack budget or kMaxDepth is passed or
// the too-deep error is already being raised. The first deep guard raises the error once. Guards
// made while its error block runs get extra room: without the sanitizer, 1 MiB of budget plus 256
// KiB of headroom, or depth 1500 + 200 = 1700. Beyond that they answer NIL without raising again.
bool DepthGuard::too_deep_now(std::uintptr_t used) {
    using namespace depth;
    if (g_raising) {
        // Inside the error block of a too-deep error: some room to report it,
        // then nothing more.
        if (used > kStackBudget + kRaiseHeadroom || g_depth > kMaxDepth + 200) {
            g_deep_answer = Value();
            return true;
        }
        // Still within the headroom, so evaluation inside the error block goes on normally.
        return false;
    }
    // Set before fail() so that guards made by the error block's code see it. Reset clears it on
    // return and on exception alike.
    g_raising = true;
    struct Reset {
        ~Reset() { g_raising = false; }
    } reset;
    try {
        g_deep_answer = fail(static_cast<int>(Gen::CompTxt), 1300, "Recursion too deep", "EVAL", {});
    } catch (...) {
        // A try block or a BREAK leaves through here: no destructor will count down.
        --g_depth;
        throw;
    }
    return true;
}

Value DepthGuard::answer() const { return g_deep_answer; }

const Options* restriction() { return restrict_store(); }
void set_restriction(const Options* opt) { restrict_store() = opt; }

// Acts only when a restriction with an allow_call predicate is in force. The Disallowed it throws
// is caught by type_of.
void check_call(std::string_view name) {
    const Options* r = restriction();
    if (r && r->allow_call && !r->allow_call(name)) throw Disallowed{};
}

FieldStatus field_get(std::string_view alias, std::string_view name, Value& out) {
    const auto& h = hooks();
    // With no get hook, an empty alias reports NoField, so a plain name goes on to the variable
    // error, while a named alias reports NoAlias.
    if (!h.get) return alias.empty() ? FieldStatus::NoField : FieldStatus::NoAlias;
    return h.get(alias, name, out);
}

// Reached when the fast path in field_read did not return Ok. A handle resolved under an older
// installation is resolved again once. A handle whose id is -1 stays cached as having no handle
// until the hooks change, and is then read by name.
FieldStatus field_read_slow(std::string_view name, FieldHandle& h, Value& out) {
    using namespace hook_state;
    // The handle was current and the fast path already tried it and failed. It is cleared so the
    // next read resolves it again, and this read goes by name.
    if (h.hooks == g_installed && h.id >= 0 && g_read) {
        // The read by handle failed: the handle is stale; by name this time.
        h.hooks = 0;
        return field_get({}, name, out);
    }
    const auto& hk = hooks();
    if (hk.resolve && hk.read) {
        // h.hooks is set even when resolve gives -1, so a name without a handle is not resolved
        // again for every record.
        if (h.hooks != hook_state::g_installed) {
            h.id = hk.resolve(name);
            h.hooks = hook_state::g_installed;
        }
        if (h.id >= 0) {
            if (hk.read(h.id, out) == FieldStatus::Ok) return FieldStatus::Ok;
            // The read failed, so the handle is dropped and the field is read by name.
            h.hooks = 0;
        }
    }
    return field_get({}, name, out);
}

FieldStatus field_put(std::string_view alias, std::string_view name, const Value& v) {
    const auto& h = hooks();
    // Same fallback rule as field_get.
    if (!h.put) return alias.empty() ? FieldStatus::NoField : FieldStatus::NoAlias;
    return h.put(alias, name, v);
}

FieldStatus field_in_area(std::string_view alias, const std::function<void()>& body) {
    const auto& h = hooks();
    // Without an area hook only the current area exists: an empty alias runs the body there, and a
    // named alias fails without running it.
    if (!h.in_area) {
        if (!alias.empty()) return FieldStatus::NoAlias;
        body();
        return FieldStatus::Ok;
    }
    return h.in_area(alias, body);
}

// The error allows a substitute. A logical answer from the error block becomes NIL, so a block
// that returns .T. yields NIL as the value.
Value fail(int gencode, int subcode, std::string_view description, std::string_view operation,
           std::vector<Value> args) {
    Error e = new_error(gencode, description, operation, subcode);
    e.args = Value::array(std::move(args));
    e.cansubstitute = true;
    Value answer = raise(e);
    return answer.is_logical() ? Value() : answer;
}

// A logical answer means retry only when it is .T. and the error allows retrying; .F. gives false
// with NIL. Any other answer is a substitute and ends the tries.
bool fail_retry(Error& e, Value& out) {
    Value answer = raise(e);
    if (answer.is_logical()) {
        out = Value();
        return answer.log() && e.canretry;
    }
    out = answer;
    return false;
}

Value op_error(int subcode, std::string_view op, std::vector<Value> args) {
    // References are dereferenced so the error block sees the values and not the cells.
    for (auto& a : args) a = a.deref();
    return fail(static_cast<int>(Gen::Arg), subcode, "Argument error", op, std::move(args));
}

Value syntax_error(std::string_view text, const Diagnostic& d) {
    // Both cases use subcode 1449 and operation "&"; only the general code and the description
    // tell them apart.
    if (d.too_complex) return fail(static_cast<int>(Gen::CompTxt), 1449, "Expression too complex", "&", {Value(text)});
    return fail(static_cast<int>(Gen::Syntax), 1449, "Syntax error", "&", {Value(text)});
}

CompiledPtr compile_runtime(std::string_view text, Value& answer) {
    Diagnostic d;
    // Restricted compiles are not cached, because the restriction decides what compiles. A parse
    // refused by the restriction throws Disallowed instead of raising a syntax error.
    if (const Options* r = restriction()) {
        bool dis = false;
        CompiledPtr c = parse(text, r, &d, &dis);
        if (c) return c;
        if (dis) throw Disallowed{};
        answer = syntax_error(text, d);
        return nullptr;
    }
    // Texts met again and again (a loop condition, a macro in a filter) are
    // compiled once.
    static std::unordered_map<std::string, CompiledPtr> cache;
    std::string key(text);
    // Only successful compiles are cached, so a text with a syntax error is parsed and raised
    // again each time it is met.
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    CompiledPtr c = parse(text, nullptr, &d, nullptr);
    if (!c) {
        answer = syntax_error(text, d);
        return nullptr;
    }
    // When full, the whole cache is dropped rather than one entry. Trees already handed out stay
    // alive through their shared pointers.
    if (cache.size() >= 256) cache.clear();
    cache.emplace(std::move(key), c);
    return c;
}

// An unknown name raises a retryable error carrying the given arguments. Each retry looks the name
// up again, so a retry succeeds as soon as find_func finds it. The same Error is raised on every
// try.
Value call_by_name(std::string_view name, Args& args) {
    if (const FuncInfo* f = find_func(name)) return invoke(*f, args);
    Error e = new_error(static_cast<int>(Gen::NoFunc), "Undefined function", name, 1001);
    e.canretry = true;
    Array given;
    for (std::size_t i = 0; i < args.size(); ++i) given.push_back(args[i]);
    e.args = Value::array(std::move(given));
    for (;;) {
        Value out;
        if (!fail_retry(e, out)) return out;
        if (const FuncInfo* f = find_func(name)) return invoke(*f, args);
    }
}

}  // namespace detail

using namespace detail;

// Saves the restriction in force so nested restrictions restore their outer one on destruction.
Restriction::Restriction(const Options& opt) : old_(restriction()) { set_restriction(&opt); }
Restriction::~Restriction() { set_restriction(old_); }

FieldHooks set_field_hooks(FieldHooks h) {
    FieldHooks old = hooks();
    hooks() = std::move(h);
    // Bumping the installation count makes every FieldHandle resolved under earlier hooks stale.
    ++hook_state::g_installed;
    // Points into the static hooks, which outlive every call. It is null unless both resolve and
    // read are given, which sends field_read to the slow path.
    hook_state::g_read = hooks().resolve && hooks().read ? &hooks().read : nullptr;
    return old;
}

CompiledPtr try_compile(std::string_view text, Diagnostic* diag) { return parse(text, nullptr, diag, nullptr); }

CompiledPtr try_compile(std::string_view text, const Options& opt, Diagnostic* diag) {
    return parse(text, &opt, diag, nullptr);
}

// Never returns null. A syntax error is raised now, and the result is a tree whose root is a
// literal of the error block's answer, so running it later gives that answer without raising
// again.
CompiledPtr compile(std::string_view text) {
    Diagnostic d;
    CompiledPtr c = parse(text, restriction(), &d, nullptr);
    if (c) return c;
    Value answer = syntax_error(text, d);
    auto k = std::make_shared<Compiled>();
    k->text = std::string(text);
    k->root = std::make_unique<Literal>(answer);
    return k;
}

Value run(const CompiledPtr& c) {
    // A null or empty tree gives NIL without counting a step.
    if (!c || !c->root) return {};
    opcount::step();
    DepthGuard g;
    if (g.too_deep()) return g.answer();
    return c->root->eval(nullptr);
}

Value eval(std::string_view text) {
    Value answer;
    CompiledPtr c = compile_runtime(text, answer);
    if (!c) return answer;
    return run(c);
}

// The static empty string keeps the returned reference valid for a null pointer.
const std::string& source(const CompiledPtr& c) {
    static const std::string none;
    return c ? c->text : none;
}

BlockPtr compile_block(std::string_view text) {
    Diagnostic d;
    CompiledPtr c = parse(text, restriction(), &d, nullptr);
    // The syntax error is raised once, here. The block then returns that answer on every call.
    if (!c) {
        Value answer = syntax_error(text, d);
        return make_block(
            procname(0), [answer](Args&) { return answer; }, procfile(0));
    }
    // A text that is itself one block literal yields that block, not a block returning a block. It
    // is evaluated with no frame because it is at top level.
    if (c->is_block_literal) {
        Value b = c->root->eval(nullptr);
        if (b.is_block()) return b.block();
    }
    return make_block(
        procname(0),
        [c](Args&) -> Value {
            DepthGuard g;
            if (g.too_deep()) return g.answer();
            return c->root->eval(nullptr);
        },
        procfile(0));
}

bool is_pure_function(std::string_view name) {
    const FuncInfo* f = find_func(name);
    return f && f->pure;
}

std::string type_of(std::string_view text) {
    // Syntax first, then the functions the text calls.
    CompiledPtr c = parse(text, nullptr, nullptr, nullptr);
    if (!c) return "UE";
    for (const auto& f : c->calls)
        if (!is_pure_function(f)) return "UI";
    // Calls hidden in macros are caught while running: check_call and compile_runtime throw
    // Disallowed for any impure name.
    Options opt;
    opt.allow_call = is_pure_function;
    Restriction restrict(opt);
    TryScope quiet;
    try {
        Value v = run(c);
        return std::string(1, v.type_letter());
    } catch (const Disallowed&) {
        return "UI";
    } catch (const ThrownError&) {
        return "U";
    } catch (const Break&) {
        return "U";
    } catch (const std::exception&) {
        return "U";
    }
}

std::string literal(const Value& v) {
    switch (v.type()) {
        case Type::Nil: return "NIL";
        case Type::Logical: return v.log() ? ".T." : ".F.";
        // Decimals are kept; empty text from fixed_text becomes "0".
        case Type::Number: {
            std::string s = fixed_text(v.num(), v.dec());
            return s.empty() ? "0" : s;
        }
        // A date whose jd is 0 becomes STOD(""); any other date passes through dtos.
        case Type::Date: return v.date().jd == 0 ? std::string("STOD(\"\")") : "STOD(\"" + dtos(v.date()) + "\")";
        case Type::Text: {
            const std::string& s = v.text();
            // Uses whichever quote the text lacks. Only text holding both kinds is split.
            if (s.find('"') == std::string::npos) return "\"" + s + "\"";
            if (s.find('\'') == std::string::npos) return "'" + s + "'";
            // Both quotes inside: runs without '"' in double quotes, the '"' in apostrophes.
            std::string out, run;
            auto flush = [&] {
                if (run.empty()) return;
                if (!out.empty()) out += "+";
                out += "\"" + run + "\"";
                run.clear();
            };
            for (char ch : s) {
                if (ch == '"') {
                    flush();
                    if (!out.empty()) out += "+";
                    out += "'\"'";
                } else {
                    run += ch;
                }
            }
            flush();
            return "(" + out + ")";
        }
        // Arrays, blocks, pointers and objects have no literal and give empty text.
        default: return {};
    }
}

}  // namespace rt::macro

namespace rt::ops {

// Copies the arguments, which op_error then dereferences.
Value arg_error(int subcode, std::string_view function, const Args& args) {
    std::vector<Value> given;
    for (std::size_t i = 0; i < args.size(); ++i) given.push_back(args[i]);
    return macro::detail::op_error(subcode, function, std::move(given));
}

Value raise_error(int gencode, int subcode, std::string_view description, std::string_view operation,
                  const Args& args) {
    std::vector<Value> given;
    for (std::size_t i = 0; i < args.size(); ++i) given.push_back(args[i]);
    // Unlike arg_error, these arguments are passed on without dereferencing.
    return macro::detail::fail(gencode, subcode, description, operation, std::move(given));
}

}  // namespace rt::ops
