// Evaluation of the compiled tree.
#include <cmath>

#include "nodes.h"
#include "rt/funcs.h"
#include "rt/memvar.h"
#include "rt/sets.h"
#include "rt/text.h"

namespace rt::macro::detail {

namespace {

// The error of a fault that may be retried; made once, raised again on each
// retry so that its TRIES counts.
class Retry {
public:
    // Raises; true when the error block asked for another try.
    bool again(int gencode, int subcode, const char* description, const std::string& operation) {
        // The error is made on the first failure only, so a Retry that never fails allocates
        // nothing. The same Error is then raised again on every try.
        if (!e_) {
            e_ = std::make_unique<Error>(new_error(gencode, description, operation, subcode));
            e_->canretry = true;
        }
        return fail_retry(*e_, answer_);
    }
    bool novar(const std::string& name) {
        return again(static_cast<int>(Gen::NoVar), 1003, "Variable does not exist", name);
    }
    bool noalias(const std::string& alias) {
        return again(static_cast<int>(Gen::NoAlias), 1002, "Alias does not exist", alias);
    }
    const Value& answer() const { return answer_; }

private:
    std::unique_ptr<Error> e_;
    Value answer_;
};

// Tells whether a text is a single name: a letter, an underscore or a high byte that is_alpha
// accepts, then those or digits. For example "CUST_1" passes while "1A" and "A.B" fail. A passing
// text is read through Name without compiling.
bool plain_identifier(std::string_view s) {
    if (s.empty()) return false;
    auto start = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (u >= 0x80 && is_alpha(u));
    };
    if (!start(s[0])) return false;
    for (char c : s)
        if (!start(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// The text of a macro, compiled and evaluated.
Value eval_text(const std::string& raw) {
    std::string t = alltrim(raw);
    // The name is upper-cased, so "  cust " reads CUST. A temporary Name is used and no cache
    // entry is made.
    if (plain_identifier(t)) return Name(upper(t)).eval(nullptr);
    Value answer;
    CompiledPtr c = compile_runtime(t, answer);
    if (!c) return answer;
    // Guarded because a macro can expand to text that uses itself again.
    DepthGuard g;
    if (g.too_deep()) return g.answer();
    return c->root->eval(nullptr);
}

void assign_text(const std::string& raw, const Value& v) {
    std::string t = alltrim(raw);
    if (plain_identifier(t)) return Name(upper(t)).assign(nullptr, v);
    Value answer;
    CompiledPtr c = compile_runtime(t, answer);
    if (!c) return;
    // A compiled text that is no variable raises a syntax error; the value is not stored and the
    // error block's answer is dropped.
    if (!c->root->assignable()) {
        syntax_error(t, Diagnostic{"assignment to something that is no variable", 0});
        return;
    }
    c->root->assign(nullptr, v);
}

// Text operand of a macro: a text value, else the argument error of "&".
bool macro_text(const Value& v, std::string& out, Value& answer) {
    if (v.is_text()) {
        out = v.text();
        return true;
    }
    // The argument error of "&" with subcode 1065. A text substitute from the error block is used
    // as the macro text; any other substitute ends with answer set.
    answer = op_error(1065, "&", {v});
    if (answer.is_text()) {
        out = answer.text();
        return true;
    }
    return false;
}

// The class names sent back by CLASSNAME for values that are not objects.
const char* class_of(const Value& v) {
    switch (v.type()) {
        case Type::Nil: return "NIL";
        case Type::Logical: return "LOGICAL";
        case Type::Number: return "NUMERIC";
        case Type::Text: return "CHARACTER";
        case Type::Date: return "DATE";
        case Type::Array: return "ARRAY";
        case Type::Block: return "BLOCK";
        case Type::Pointer: return "POINTER";
        case Type::Object: return "OBJECT";
    }
    return "NIL";
}

// Plain functions so that modify can take them as a function pointer.
Value f_add(const Value& o, const Value& a) { return ops::add(o, a); }
Value f_sub(const Value& o, const Value& a) { return ops::sub(o, a); }
Value f_mul(const Value& o, const Value& a) { return ops::mul(o, a); }
Value f_div(const Value& o, const Value& a) { return ops::div(o, a); }
Value f_mod(const Value& o, const Value& a) { return ops::mod(o, a); }
Value f_pow(const Value& o, const Value& a) { return ops::power(o, a); }
Value f_inc(const Value& o, const Value&) {
    // A number keeps its decimals; a date moves one day through ops::add.
    if (o.is_number()) return Value(o.num() + 1, o.dec());
    if (o.is_date()) return ops::add(o, Value(1));
    return op_error(1086, "++", {o});
}
Value f_dec(const Value& o, const Value&) {
    if (o.is_number()) return Value(o.num() - 1, o.dec());
    if (o.is_date()) return ops::sub(o, Value(1));
    return op_error(1087, "--", {o});
}

// Gives the value of the last expression, or NIL when there are none.
Value run_body(const BlockBody& b, Env* env) {
    if (b.exprs.size() == 1) return b.exprs[0]->eval(env);
    Value r;
    for (const auto& e : b.exprs) r = e->eval(env);
    return r;
}

void fill_slots(Value* slots, int n, const Args& a) {
    const auto& vals = a.values();
    for (int i = 0; i < n; ++i) {
        auto k = static_cast<std::size_t>(i);
        // Parameters with no given argument, whether missing or beyond those passed, become NIL.
        // Arguments beyond n are ignored.
        slots[i] = a.given(k) ? vals[k] : Value();
    }
}

}  // namespace

// The default reads the target with eval and writes it with assign. Index overrides it so that the
// array and index are evaluated once. want_new picks the stored value (prefix, compound) or the
// old one (postfix).
Value Node::modify(Env* env, Value (*f)(const Value&, const Value&), const Value& arg, bool want_new) const {
    Value old = eval(env);
    Value now = f(old, arg);
    assign(env, now);
    return want_new ? now : old;
}

// ---- names --------------------------------------------------------------------

Value& Local::slot(Env* env) const {
    // up_ and index_ are fixed at compile time; the loop walks up_ enclosing frames.
    Env* e = env;
    for (int i = 0; i < up_; ++i) e = e->up;
    return e->slots[index_];
}

void Local::assign(Env* env, const Value& v) const {
    Value& s = slot(env);
    // A slot turned into a reference by @ writes through to the shared cell, so the caller's
    // variable sees the new value.
    if (s.is_ref()) *s.ref() = v.deref();
    else s = v.deref();
}

Cell Local::reference(Env* env) const {
    Value& s = slot(env);
    // The first @ on a local moves its value into a shared cell and leaves a reference in the
    // slot. Later @ on it return the same cell.
    if (!s.is_ref()) {
        auto c = std::make_shared<Value>(std::move(s));
        s = Value(c);
    }
    return s.ref();
}

void Name::lookup(std::uint64_t now) const {
    variable_ = find_var_key(name_).get();
    generation_ = now;
}

// The order is variable first, then a field of the current area, then the retryable no-variable
// error. A retry repeats both lookups.
Value Name::eval(Env*) const {
    Retry retry;
    for (;;) {
        if (Value* v = variable()) return v->deref();
        Value v;
        if (field_read(name_, field_, v) == FieldStatus::Ok) return v;
        if (!retry.novar(name_)) return retry.answer();
    }
}

const Value& Name::fetch(Env* env, Cell&, Value& tmp) const {
    // A variable is returned in place without copying; a field is read into tmp. Otherwise eval
    // supplies the error path.
    if (Value* v = variable()) return v->deref();
    if (field_read(name_, field_, tmp) == FieldStatus::Ok) return tmp;
    tmp = eval(env);
    return tmp;
}

void Name::assign(Env*, const Value& v) const {
    if (Value* var = variable()) {
        *var = v.deref();
        return;
    }
    // With neither variable nor field, var_set sets it by name, so assignment never raises here.
    if (field_put({}, name_, v) == FieldStatus::Ok) return;
    var_set(name_, v.deref());
}

// Null when no variable exists, and eval_args then passes the value instead.
Cell Name::reference(Env*) const { return find_var(name_); }

Value MemvarOnly::eval(Env*) const {
    Retry retry;
    for (;;) {
        // Skips fields and looks at variables only.
        if (Cell c = find_var(name_)) return c->deref();
        if (!retry.novar(name_)) return retry.answer();
    }
}

void MemvarOnly::assign(Env*, const Value& v) const { var_set(name_, v.deref()); }

Cell MemvarOnly::reference(Env*) const { return find_var(name_); }

Value AliasField::eval(Env*) const {
    Retry retry;
    for (;;) {
        Value v;
        FieldStatus st = field_get(alias_, name_, v);
        if (st == FieldStatus::Ok) return v;
        // NoAlias raises the alias error 1002; any other failure raises the no-variable error
        // naming the field.
        if (!(st == FieldStatus::NoAlias ? retry.noalias(alias_) : retry.novar(name_))) return retry.answer();
    }
}

void AliasField::assign(Env*, const Value& v) const {
    Retry retry;
    for (;;) {
        FieldStatus st = field_put(alias_, name_, v.deref());
        if (st == FieldStatus::Ok) return;
        // If the error block declines a retry, the value is dropped silently.
        if (!(st == FieldStatus::NoAlias ? retry.noalias(alias_) : retry.novar(name_))) return;
    }
}

Value AliasExpr::eval(Env* env) const {
    Retry retry;
    for (;;) {
        Value r;
        FieldStatus st = field_in_area(alias_, [&] { r = e_->eval(env); });
        if (st == FieldStatus::Ok) return r;
        // Every failing status is treated as a missing alias.
        if (!retry.noalias(alias_)) return retry.answer();
    }
}

// ---- macros -------------------------------------------------------------------

bool MacroName::text(std::string& out, Value& answer) const {
    // Joins literal parts and variable values. With a literal part "A" and a variable X holding
    // "B", the text is "AB". A missing variable raises the retryable error, and a text substitute
    // stands in for its value.
    out.clear();
    for (const auto& p : parts_) {
        if (!p.is_var) {
            out += p.text;
            continue;
        }
        Value v;
        Retry retry;
        for (;;) {
            if (Cell c = find_var(p.text)) {
                v = c->deref();
                break;
            }
            if (!retry.novar(p.text)) {
                answer = retry.answer();
                if (!answer.is_text()) return false;
                v = answer;
                break;
            }
        }
        std::string piece;
        // The variable's value must be text, or it goes through the argument error of "&".
        if (!macro_text(v, piece, answer)) return false;
        out += piece;
    }
    return true;
}

Value MacroName::eval(Env*) const {
    std::string t;
    Value answer;
    if (!text(t, answer)) return answer;
    return eval_text(t);
}

void MacroName::assign(Env*, const Value& v) const {
    std::string t;
    Value answer;
    // If the text cannot be built, the assignment is dropped.
    if (text(t, answer)) assign_text(t, v);
}

// The expression is evaluated again on each use, so the macro text can change between calls.
bool MacroExpr::text(Env* env, std::string& out, Value& answer) const { return macro_text(e_->eval(env), out, answer); }

Value MacroExpr::eval(Env* env) const {
    std::string t;
    Value answer;
    if (!text(env, t, answer)) return answer;
    return eval_text(t);
}

void MacroExpr::assign(Env* env, const Value& v) const {
    std::string t;
    Value answer;
    if (text(env, t, answer)) assign_text(t, v);
}

// ---- operators ----------------------------------------------------------------

Value apply(BinOp op, const Value& a, const Value& b) {
    switch (op) {
        case BinOp::Add: return ops::add(a, b);
        case BinOp::Sub: return ops::sub(a, b);
        case BinOp::Mul: return ops::mul(a, b);
        case BinOp::Div: return ops::div(a, b);
        case BinOp::Mod: return ops::mod(a, b);
        case BinOp::Pow: return ops::power(a, b);
        case BinOp::Eq: return ops::relation(ops::Rel::Eq, a, b);
        case BinOp::ExactEq: return ops::relation(ops::Rel::ExactEq, a, b);
        case BinOp::Ne: return ops::relation(ops::Rel::Ne, a, b);
        case BinOp::Lt: return ops::relation(ops::Rel::Lt, a, b);
        case BinOp::Le: return ops::relation(ops::Rel::Le, a, b);
        case BinOp::Gt: return ops::relation(ops::Rel::Gt, a, b);
        case BinOp::Ge: return ops::relation(ops::Rel::Ge, a, b);
        case BinOp::In: return ops::contains(a, b);
    }
    // Reached only for an op outside the switch.
    return {};
}

Value Binary::eval(Env* env) const {
    // Relations go through truth, so numbers and texts compare without building intermediate
    // Values.
    if (is_relation(op_)) {
        Value v;
        int t = truth(env, v);
        return t == 2 ? v : Value(t == 1);
    }
    // Operands that are plain reads are looked at in place; the left one only
    // when evaluating the right one cannot change it.
    Value ta, tb;
    Cell ha, hb;
    // When the right side is not quiet, the left value is copied before it runs. With x equal to
    // 1, x + (x := 5) then gives 6.
    if (!b_quiet_) ta = a_->eval(env);
    const Value& a = b_quiet_ ? a_->fetch(env, ha, ta) : ta;
    const Value& b = b_->fetch(env, hb, tb);
    return apply(op_, a, b);
}

int Binary::truth(Env* env, Value& out) const {
    // Fast path for a name compared with a literal. If the name is neither a variable nor a
    // readable field, truth_general takes the error path through eval.
    if (name_vs_literal_) {
        // A name on the left: a variable is read in place, a field into
        // `out`, the caller's scratch (it holds a value only when the answer
        // is 2, and then judge has put the answer there).
        const Value& lit = b_literal_->value();
        if (const Value* v = a_name_->variable()) return judge(v->deref(), lit, out);
        if (a_name_->field(out)) return judge(out, lit, out);
    }
    return truth_general(env, out);
}

int Binary::truth_general(Env* env, Value& out) const {
    if (!is_relation(op_)) return Node::truth(env, out);
    Value ta, tb;
    Cell ha, hb;
    // A literal on the right cannot change the left, so the left is fetched in place.
    if (b_literal_) return judge(a_->fetch(env, ha, ta), b_literal_->value(), out);
    if (!b_quiet_) ta = a_->eval(env);
    const Value& a = b_quiet_ ? a_->fetch(env, ha, ta) : ta;
    return judge(a, b_->fetch(env, hb, tb), out);
}

int Binary::judge(const Value& a, const Value& b, Value& out) const {
    // Gives 1 or 0, or 2 with the operator's full result in out.
    if (a.is_number() && b.is_number()) {
        // Two numbers compare as the relation does, without making a Value.
        const double x = a.num(), y = b.num();
        // For numbers, ExactEq compares the same as Eq.
        const int c = x < y ? -1 : (x > y ? 1 : 0);
        switch (op_) {
            case BinOp::Eq:
            case BinOp::ExactEq: return c == 0;
            case BinOp::Ne: return c != 0;
            case BinOp::Lt: return c < 0;
            case BinOp::Le: return c <= 0;
            case BinOp::Gt: return c > 0;
            default: return c >= 0;
        }
    }
    if (a.is_text() && b.is_text()) {
        // Equality of two texts as the relation has it ("=" under the
        // exact-comparison setting), without making a Value.
        switch (op_) {
            case BinOp::ExactEq: return a.text() == b.text();
            // "==" compares bytes exactly; "=" and "!=" follow the Exact setting through
            // text_equal.
            case BinOp::Eq: return text_equal(a.text(), b.text(), set_bool(set_no::Exact));
            case BinOp::Ne: return !text_equal(a.text(), b.text(), set_bool(set_no::Exact));
            default: break;
        }
    }
    return judge_other(a, b, out);
}

int Binary::judge_other(const Value& a, const Value& b, Value& out) const {
    // Mixed types and other text relations use the full operator. A result that is not logical,
    // such as an error substitute, gives 2.
    out = apply(op_, a, b);
    return out.is_logical() ? static_cast<int>(out.log()) : 2;
}

Value Unary::eval(Env* env) const {
    Value v = e_->eval(env);
    switch (op_) {
        case UnOp::Neg: return ops::neg(v);
        // Unary plus needs a number and .NOT. a logical; anything else raises 1081 or 1077.
        case UnOp::Plus: return v.is_number() ? v : op_error(1081, "+", {v});
        case UnOp::Not: return v.is_logical() ? Value(!v.log()) : op_error(1077, ".NOT.", {v});
    }
    return {};
}

// Folds operators of the same level from left to right, so a-b-c is (a-b)-c. Each right operand is
// fetched in place.
Value Chain::eval(Env* env) const {
    Value acc = first_->eval(env);
    for (const auto& l : rest_) {
        Value tmp;
        Cell hold;
        const Value& b = l.e->fetch(env, hold, tmp);
        acc = apply(l.op, acc, b);
    }
    return acc;
}

// As the left-nested form ((a op b) op c): each step takes the value so far
// (an error's substitute included) as its left side.
int Logical::truth(Env* env, Value& acc) const {
    const char* name = and_ ? ".AND." : ".OR.";
    const int sub = and_ ? 1078 : 1079;
    int t = items_[0]->truth(env, acc);
    Value b;  // an operand that is no logical, for the error (one for all)
    for (std::size_t i = 1; i < items_.size(); ++i) {
        // Once the value so far is not logical, each remaining operator raises with that value
        // alone, and its operand is not evaluated.
        if (t == 2) {
            acc = op_error(sub, name, {acc});  // never a logical
            continue;
        }
        // Short-circuit: the rest is not evaluated once the left decides.
        if (t != static_cast<int>(and_)) continue;
        int tb = items_[i]->truth(env, b);
        if (tb == 2) {
            // The error block's answer becomes the value so far; a logical answer can let the
            // chain go on.
            acc = op_error(sub, name, {Value(t == 1), b});
            t = acc.is_logical() ? static_cast<int>(acc.log()) : 2;
        } else {
            t = tb;
        }
    }
    return t;
}

Value Logical::eval(Env* env) const {
    Value v;
    int t = truth(env, v);
    return t == 2 ? v : Value(t == 1);
}

Value Assign::eval(Env* env) const {
    // The right side is evaluated before the target's parts, and the assigned value is the result.
    Value v = v_->eval(env);
    t_->assign(env, v);
    return v;
}

Value Compound::eval(Env* env) const {
    Value arg = v_->eval(env);
    // Any operator other than these six stays as add.
    Value (*f)(const Value&, const Value&) = f_add;
    switch (op_) {
        case BinOp::Add: f = f_add; break;
        case BinOp::Sub: f = f_sub; break;
        case BinOp::Mul: f = f_mul; break;
        case BinOp::Div: f = f_div; break;
        case BinOp::Mod: f = f_mod; break;
        case BinOp::Pow: f = f_pow; break;
        default: break;
    }
    return t_->modify(env, f, arg, true);
}

// With x equal to 3, ++x gives 4 and x++ gives 3; both store 4.
Value IncDec::eval(Env* env) const { return t_->modify(env, inc_ ? f_inc : f_dec, Value(), prefix_); }

// ---- arrays -------------------------------------------------------------------

bool Index::locate(Env* env, bool for_assign, ArrayPtr& arr, std::size_t& pos, Value& answer) const {
    Value a = a_->eval(env);
    Value i = i_->eval(env);
    const char* op = for_assign ? "array assign" : "array access";
    // The array and index are evaluated first. A wrong type raises 1068 for reading or 1069 for
    // assigning.
    if (!a.is_array() || !i.is_number()) {
        answer = op_error(for_assign ? 1069 : 1068, op, {a, i});
        return false;
    }
    const ArrayPtr& p = a.arr();
    double d = i.num();
    // Valid indices run from 1 up to size + 1 exclusive, and fractions truncate, so 2.7 on three
    // items is element 2. NaN fails the test, and an empty array always gives a bound error.
    if (!(d >= 1 && d < static_cast<double>(p->size()) + 1)) {
        answer = fail(static_cast<int>(Gen::Bound), for_assign ? 1133 : 1132, "Bound error", op, {a, i});
        return false;
    }
    arr = p;
    pos = static_cast<std::size_t>(d) - 1;
    return true;
}

Value Index::eval(Env* env) const {
    ArrayPtr arr;
    std::size_t pos = 0;
    Value answer;
    if (!locate(env, false, arr, pos, answer)) return answer;
    return (*arr)[pos];
}

void Index::assign(Env* env, const Value& v) const {
    ArrayPtr arr;
    std::size_t pos = 0;
    Value answer;
    // On a failed lookup the value is dropped and the error's answer is discarded.
    if (locate(env, true, arr, pos, answer)) (*arr)[pos] = v.deref();
}

Value Index::modify(Env* env, Value (*f)(const Value&, const Value&), const Value& arg, bool want_new) const {
    ArrayPtr arr;
    std::size_t pos = 0;
    Value answer;
    if (!locate(env, true, arr, pos, answer)) return answer;
    Value old = (*arr)[pos];
    Value now = f(old, arg);
    // f may run code that shrinks the array; arr keeps it alive, and the new value is stored only
    // while pos is still inside it.
    if (pos < arr->size()) (*arr)[pos] = now;
    return want_new ? now : old;
}

Value ArrayLit::eval(Env* env) const {
    auto a = std::make_shared<Array>();
    a->reserve(items_.size());
    // An omitted item is NIL.
    for (const auto& i : items_) a->push_back(i ? i->eval(env) : Value());
    return Value(std::move(a));
}

Value List::eval(Env* env) const {
    Value r;
    for (const auto& i : items_) r = i->eval(env);
    return r;
}

// ---- calls ----------------------------------------------------------------------

int args_depth(const std::vector<Arg>& args) {
    // The height of a call: the deepest argument plus one, or 1 with no arguments.
    int d = 0;
    for (const auto& a : args)
        if (a.e && a.e->depth > d) d = a.e->depth;
    return d + 1;
}

void eval_args(const std::vector<Arg>& in, Env* env, Args& out) {
    for (const auto& a : in) {
        if (!a.e) {
            // An omitted argument is pushed as missing, so given() is false for it and a block
            // parameter gets NIL.
            out.push_missing();
        } else if (a.by_ref) {
            // A by-reference argument whose target is no variable is passed by value.
            Cell c = a.e->reference(env);
            if (c) out.push(Value(c));
            else out.push(a.e->eval(env));
        } else {
            out.push(a.e->eval(env));
        }
    }
}

Value Call::eval(Env* env) const {
    Args a;
    eval_args(args_, env, a);
    // The arguments are evaluated before the restriction check, and the check comes before the
    // depth guard.
    check_call(name_);
    DepthGuard g;
    if (g.too_deep()) return g.answer();
    return call_by_name(name_, a);
}

Value MacroCall::eval(Env* env) const {
    std::string t;
    Value answer;
    bool ok = false;
    // The macro text is built before any argument is evaluated. If m_ is neither macro kind, the
    // result is NIL.
    if (auto* mn = dynamic_cast<const MacroName*>(m_.get())) ok = mn->text(t, answer);
    else if (auto* me = dynamic_cast<const MacroExpr*>(m_.get())) ok = me->text(env, t, answer);
    if (!ok) return answer;
    std::string name = upper(alltrim(t));
    // The trimmed, upper-cased text must be a single name; otherwise a syntax error is raised on
    // the text as written.
    if (!plain_identifier(name)) return syntax_error(t, Diagnostic{"function name expected", 0});
    Args a;
    eval_args(args_, env, a);
    check_call(name);
    DepthGuard g;
    if (g.too_deep()) return g.answer();
    return call_by_name(name, a);
}

Value Send::send(const Value& o, const std::string& msg, Args& args) const {
    DepthGuard g;
    if (g.too_deep()) return g.answer();
    Retry retry;
    for (;;) {
        // Objects answer CLASSNAME themselves and take every other message through send. Blocks
        // understand EVAL, and other values only CLASSNAME.
        if (o.is_object()) {
            if (msg == "CLASSNAME") return o.obj()->class_name();
            return o.obj()->send(msg, args);
        }
        if (o.is_block() && msg == "EVAL") return eval_block(o.block(), args);
        if (msg == "CLASSNAME") return std::string(class_of(o));
        if (!retry.again(static_cast<int>(Gen::NoMethod), 1004, "No exported method", msg)) return retry.answer();
    }
}

Value Send::eval(Env* env) const {
    Value o = o_->eval(env);
    Args a;
    eval_args(args_, env, a);
    return send(o, msg_, a);
}

void Send::assign(Env* env, const Value& v) const {
    Value o = o_->eval(env);
    Args a{v.deref()};
    // obj:msg := v sends "_" + msg with v as the only argument; the reply is dropped.
    send(o, "_" + msg_, a);
}

Value Iif::eval(Env* env) const {
    Value c;
    const int t = c_->truth(env, c);
    // A condition that is not logical returns the error's substitute. Otherwise only one branch is
    // evaluated.
    if (t == 2) return op_error(1066, "conditional", {c});
    return t == 1 ? a_->eval(env) : b_->eval(env);
}

// ---- code blocks ----------------------------------------------------------------

Value BlockLit::eval(Env* env) const {
    // shared_from_this needs env to be owned by a shared pointer. The frames made on the stack
    // below come only from bodies whose captures flag is false.
    EnvPtr cap = env ? env->shared_from_this() : nullptr;
    auto body = body_;
    // The lambda holds its own copies of the body and the enclosing frame, so the block can run
    // after the evaluation that made it has returned.
    auto fn = [body, cap](Args& a) -> Value {
        DepthGuard g;
        if (g.too_deep()) return g.answer();
        const int n = body->params;
        if (n == 0) {
            // The common block: no parameters, one expression.
            if (body->exprs.size() == 1) return body->exprs[0]->eval(cap.get());
            return run_body(*body, cap.get());
        }
        if (!body->captures) {
            // No block inside can keep this frame: it lives on the stack.
            Value local[8];
            std::vector<Value> many;
            Env e;
            e.up = cap.get();
            if (n <= 8) {
                e.slots = local;
            } else {
                many.resize(static_cast<std::size_t>(n));
                e.slots = many.data();
            }
            fill_slots(e.slots, n, a);
            return run_body(*body, &e);
        }
        auto e = std::make_shared<Env>();
        e->up = cap.get();
        // keep owns the enclosing frame, so a chain of frames stays alive as long as an inner
        // block holds the innermost one.
        e->keep = cap;
        e->store.resize(static_cast<std::size_t>(n));
        e->slots = e->store.data();
        fill_slots(e->slots, n, a);
        return run_body(*body, e.get());
    };
    return Value(make_block(procname(0), std::move(fn), procfile(0)));
}

Value FuncRef::eval(Env*) const {
    // A pointer to the registry entry, or NIL when the name is unknown.
    const FuncInfo* f = find_func(name_);
    if (!f) return {};
    return Value(Pointer{f});
}

}  // namespace rt::macro::detail
