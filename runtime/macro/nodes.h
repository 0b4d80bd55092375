// The kinds of nodes of a compiled expression.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "macro_internal.h"
#include "rt/macro.h"
#include "rt/memvar.h"

namespace rt::macro::detail {

inline int depth_of(std::initializer_list<const Node*> kids) {
    int d = 0;
    for (const Node* k : kids)
        if (k && k->depth > d) d = k->depth;
    return d + 1;
}

class Literal final : public Node {
public:
    explicit Literal(Value v) : v_(std::move(v)) {}
    Value eval(Env*) const override { return v_; }
    const Value& fetch(Env*, Cell&, Value&) const override { return v_; }
    bool quiet() const override { return true; }
    const Value& value() const { return v_; }

private:
    Value v_;
};

// A parameter of an enclosing code block: `up` frames out, slot `index`.
class Local final : public Node {
public:
    Local(int up, int index) : up_(up), index_(index) {}
    Value eval(Env* env) const override { return slot(env).deref(); }
    const Value& fetch(Env* env, Cell&, Value&) const override { return slot(env).deref(); }
    bool quiet() const override { return true; }
    bool assignable() const override { return true; }
    void assign(Env* env, const Value& v) const override;
    Cell reference(Env* env) const override;
    Value& slot(Env* env) const;

private:
    int up_, index_;
};

// A name: private, public, then a field of the current work area.
class Name final : public Node {
public:
    explicit Name(std::string upper) : name_(std::move(upper)) {}
    Value eval(Env* env) const override;
    const Value& fetch(Env* env, Cell& hold, Value& tmp) const override;
    bool quiet() const override { return true; }
    bool assignable() const override { return true; }
    void assign(Env* env, const Value& v) const override;
    Cell reference(Env* env) const override;
    const std::string& name() const { return name_; }

    // The variable the name means now, null when none. The last lookup is
    // kept with the binding generation it was made under and holds while
    // no variable has been declared or released since.
    Value* variable() const {
        const std::uint64_t now = binding_generation();
        if (generation_ != now) lookup(now);
        return variable_;
    }

    // Reads the field of that name in the current area into `out`; false
    // when there is none.
    bool field(Value& out) const { return field_read(name_, field_, out) == FieldStatus::Ok; }

private:
    void lookup(std::uint64_t now) const;
    std::string name_;
    mutable std::uint64_t generation_ = 0;
    mutable Value* variable_ = nullptr;
    mutable FieldHandle field_;
};

// M->name: a variable only. FIELD->name and alias->name: a field only.
class MemvarOnly final : public Node {
public:
    explicit MemvarOnly(std::string upper) : name_(std::move(upper)) {}
    Value eval(Env* env) const override;
    bool assignable() const override { return true; }
    void assign(Env* env, const Value& v) const override;
    Cell reference(Env* env) const override;

private:
    std::string name_;
};

class AliasField final : public Node {
public:
    AliasField(std::string alias, std::string name) : alias_(std::move(alias)), name_(std::move(name)) {}
    Value eval(Env* env) const override;
    bool assignable() const override { return true; }
    void assign(Env* env, const Value& v) const override;

private:
    std::string alias_, name_;  // alias empty: the current work area
};

// alias->(expr)
class AliasExpr final : public Node {
public:
    AliasExpr(std::string alias, NodePtr e) : alias_(std::move(alias)), e_(std::move(e)) {
        depth = depth_of({e_.get()});
    }
    Value eval(Env* env) const override;

private:
    std::string alias_;
    NodePtr e_;
};

// A macro name: "&name", "&name.", "pre&name.post": the parts joined give
// the text that is compiled and evaluated (or called, or assigned to).
struct MacroPart {
    bool is_var = false;
    std::string text;  // literal text, or the variable's name (upper case)
};

class MacroName final : public Node {
public:
    explicit MacroName(std::vector<MacroPart> parts) : parts_(std::move(parts)) {}
    Value eval(Env* env) const override;
    bool assignable() const override { return true; }
    void assign(Env* env, const Value& v) const override;
    // The joined text; false (with `answer` set) when a part failed.
    bool text(std::string& out, Value& answer) const;

private:
    std::vector<MacroPart> parts_;
};

// &(expr)
class MacroExpr final : public Node {
public:
    explicit MacroExpr(NodePtr e) : e_(std::move(e)) { depth = depth_of({e_.get()}); }
    Value eval(Env* env) const override;
    bool assignable() const override { return true; }
    void assign(Env* env, const Value& v) const override;
    bool text(Env* env, std::string& out, Value& answer) const;

private:
    NodePtr e_;
};

enum class BinOp { Add, Sub, Mul, Div, Mod, Pow, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, In };

inline bool is_relation(BinOp op) { return op >= BinOp::Eq && op <= BinOp::Ge; }

Value apply(BinOp op, const Value& a, const Value& b);

class Binary final : public Node {
public:
    Binary(BinOp op, NodePtr a, NodePtr b)
        : op_(op), a_(std::move(a)), b_(std::move(b)), b_quiet_(b_->quiet()),
          b_literal_(dynamic_cast<const Literal*>(b_.get())), a_name_(dynamic_cast<const Name*>(a_.get())),
          name_vs_literal_(is_relation(op_) && b_literal_ && a_name_) {
        depth = depth_of({a_.get(), b_.get()});
    }
    Value eval(Env* env) const override;
    int truth(Env* env, Value& v) const override;

private:
    // Kept apart from the short paths, so that they stay small.
    [[gnu::noinline]] int truth_general(Env* env, Value& out) const;
    // The relation of two operands as a condition (see Node::truth).
    int judge(const Value& a, const Value& b, Value& out) const;
    [[gnu::noinline]] int judge_other(const Value& a, const Value& b, Value& out) const;
    BinOp op_;
    NodePtr a_, b_;
    bool b_quiet_;  // evaluating the right side cannot change the left
    // The right side when it is a constant ("SUMMA > 100", "KOD = 'A'", the
    // usual shape of a filter): read in place, with no value to make for it.
    const Literal* b_literal_;
    const Name* a_name_;    // the left side when it is a plain name
    bool name_vs_literal_;  // a relation of both
};

enum class UnOp { Neg, Plus, Not };

class Unary final : public Node {
public:
    Unary(UnOp op, NodePtr e) : op_(op), e_(std::move(e)) { depth = depth_of({e_.get()}); }
    Value eval(Env* env) const override;

private:
    UnOp op_;
    NodePtr e_;
};

// a op b op c ...: three or more operands of one precedence level, applied
// left to right in a loop, so that a long flat chain costs no recursion.
class Chain final : public Node {
public:
    struct Link {
        BinOp op;
        NodePtr e;
    };
    Chain(NodePtr first, std::vector<Link> rest) : first_(std::move(first)), rest_(std::move(rest)) {
        depth = first_->depth;
        for (const auto& l : rest_) depth = std::max(depth, l.e->depth);
        ++depth;
    }
    Value eval(Env* env) const override;

private:
    NodePtr first_;
    std::vector<Link> rest_;
};

// a .AND. b .AND. c ... (or .OR.): left to right, stopping once decided.
class Logical final : public Node {
public:
    Logical(bool is_and, std::vector<NodePtr> items) : and_(is_and), items_(std::move(items)) {
        for (const auto& i : items_) depth = std::max(depth, i->depth + 1);
    }
    Value eval(Env* env) const override;
    int truth(Env* env, Value& v) const override;

private:
    bool and_;
    std::vector<NodePtr> items_;  // two or more
};

class Assign final : public Node {
public:
    Assign(NodePtr target, NodePtr value) : t_(std::move(target)), v_(std::move(value)) {
        depth = depth_of({t_.get(), v_.get()});
    }
    Value eval(Env* env) const override;

private:
    NodePtr t_, v_;
};

// x op= y
class Compound final : public Node {
public:
    Compound(BinOp op, NodePtr target, NodePtr value) : op_(op), t_(std::move(target)), v_(std::move(value)) {
        depth = depth_of({t_.get(), v_.get()});
    }
    Value eval(Env* env) const override;

private:
    BinOp op_;
    NodePtr t_, v_;
};

// ++x, --x, x++, x--
class IncDec final : public Node {
public:
    IncDec(bool inc, bool prefix, NodePtr target) : inc_(inc), prefix_(prefix), t_(std::move(target)) {
        depth = depth_of({t_.get()});
    }
    Value eval(Env* env) const override;

private:
    bool inc_, prefix_;
    NodePtr t_;
};

class Index final : public Node {
public:
    Index(NodePtr a, NodePtr i) : a_(std::move(a)), i_(std::move(i)) { depth = depth_of({a_.get(), i_.get()}); }
    Value eval(Env* env) const override;
    bool assignable() const override { return true; }
    void assign(Env* env, const Value& v) const override;
    Value modify(Env* env, Value (*f)(const Value&, const Value&), const Value& arg, bool want_new) const override;

private:
    // The array and the 0-based position; false (with `answer`) on an error.
    bool locate(Env* env, bool for_assign, ArrayPtr& arr, std::size_t& pos, Value& answer) const;
    NodePtr a_, i_;
};

// An argument of a call: an expression, @name, or left out.
struct Arg {
    NodePtr e;
    bool by_ref = false;
};
void eval_args(const std::vector<Arg>& in, Env* env, Args& out);
int args_depth(const std::vector<Arg>& args);

class Call final : public Node {
public:
    Call(std::string upper, std::vector<Arg> args) : name_(std::move(upper)), args_(std::move(args)) {
        depth = args_depth(args_);
    }
    Value eval(Env* env) const override;

private:
    std::string name_;
    std::vector<Arg> args_;
};

// &name(args), &(expr)(args): the function named by the macro's text.
class MacroCall final : public Node {
public:
    MacroCall(NodePtr macro, std::vector<Arg> args) : m_(std::move(macro)), args_(std::move(args)) {
        depth = std::max(m_->depth, args_depth(args_)) + 1;
    }
    Value eval(Env* env) const override;

private:
    NodePtr m_;
    std::vector<Arg> args_;
};

// obj:msg, obj:msg(args)
class Send final : public Node {
public:
    Send(NodePtr obj, std::string upper_msg, std::vector<Arg> args, bool call)
        : o_(std::move(obj)), msg_(std::move(upper_msg)), args_(std::move(args)), call_(call) {
        depth = std::max(o_->depth, args_depth(args_)) + 1;
    }
    Value eval(Env* env) const override;
    bool assignable() const override { return !call_; }
    void assign(Env* env, const Value& v) const override;

private:
    Value send(const Value& obj, const std::string& msg, Args& args) const;
    NodePtr o_;
    std::string msg_;
    std::vector<Arg> args_;
    bool call_;
};

class Iif final : public Node {
public:
    Iif(NodePtr c, NodePtr a, NodePtr b) : c_(std::move(c)), a_(std::move(a)), b_(std::move(b)) {
        depth = depth_of({c_.get(), a_.get(), b_.get()});
    }
    Value eval(Env* env) const override;

private:
    NodePtr c_, a_, b_;
};

class ArrayLit final : public Node {
public:
    explicit ArrayLit(std::vector<NodePtr> items) : items_(std::move(items)) {
        for (auto& i : items_)
            if (i && i->depth + 1 > depth) depth = i->depth + 1;
    }
    Value eval(Env* env) const override;

private:
    std::vector<NodePtr> items_;  // null: an empty position (NIL)
};

// e1, e2, ...: the value of the last one.
class List final : public Node {
public:
    explicit List(std::vector<NodePtr> items) : items_(std::move(items)) {
        for (auto& i : items_)
            if (i->depth + 1 > depth) depth = i->depth + 1;
    }
    Value eval(Env* env) const override;

private:
    std::vector<NodePtr> items_;
};

struct BlockBody {
    int params = 0;
    bool captures = false;  // a block literal inside sees this frame
    std::vector<NodePtr> exprs;
    std::string text;  // the literal's source
};

class BlockLit final : public Node {
public:
    explicit BlockLit(std::shared_ptr<BlockBody> body) : body_(std::move(body)) {
        for (auto& e : body_->exprs)
            if (e->depth + 1 > depth) depth = e->depth + 1;
    }
    Value eval(Env* env) const override;

private:
    std::shared_ptr<const BlockBody> body_;
};

// @name(): the registry entry of a function (as HB_FUNCPTR gives it).
class FuncRef final : public Node {
public:
    explicit FuncRef(std::string upper) : name_(std::move(upper)) {}
    Value eval(Env* env) const override;

private:
    std::string name_;
};

}  // namespace rt::macro::detail
