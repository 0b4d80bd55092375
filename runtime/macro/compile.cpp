// The expression compiler: text into tokens, tokens into a tree.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "nodes.h"
#include "rt/text.h"

namespace rt::macro::detail {

namespace {

// Nesting is refused only where parsing would take more of the stack than
// this, and trees deeper than kMaxTreeDepth (evaluating and freeing them
// recurses once a level): "expression too complex". Flat chains (1+1+...,
// a .AND. b .AND. ...) are loops and cost no depth.
constexpr std::uintptr_t kParseStack = kParseStackScale * 1024 * 1024;
// Compared against each node's depth field in checked(); a node deeper than this aborts the whole
// parse, with too_complex set in the diagnostic.
constexpr int kMaxTreeDepth = 2000;

// End is also what the lexer keeps handing back once the text is used up. Op covers every
// punctuation operator, except that a lone "!" is given the kind Not.
enum class Tok { End, Num, Str, Ident, MacroId, True, False, And, Or, Not, Op };

// pos is the offset of the token's first character after skipped blanks. It locates errors and
// lets block() cut a block's source text. num is set only for Num tokens, and parts only for
// MacroId.
struct Token {
    Tok kind = Tok::End;
    std::string text;  // operator, identifier (upper case), string contents
    Value num;
    std::vector<MacroPart> parts;
    std::size_t pos = 0;
};

// Thrown by both the lexer and the parser and caught only in parse(). disallowed marks a refusal
// by the caller's options; too_complex marks the depth and stack limits; a plain syntax error has
// both false.
struct SyntaxError {
    std::string message;
    std::size_t pos;
    bool disallowed = false;
    bool too_complex = false;
};

// Names are of Latin letters, and of the Cyrillic letters of code page 866
// too: a table of another program may name its fields so.
bool ident_start(char c) {
    // A byte above 0x7F counts as a letter only when is_alpha accepts it. Digits cannot start a
    // name, so "1abc" lexes as the number 1 and then the name ABC.
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (u >= 0x80 && is_alpha(u));
}
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
// ASCII-only upper-casing; every byte outside a-z is returned unchanged.
char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// ".T." ".AND." ... at text[i]; the token kind and its length, or End.
Tok dot_word(std::string_view s, std::size_t i, std::size_t& len) {
    // Every word ends with a dot, so none is a prefix of another and the order of the table does
    // not matter: ".N." and ".NOT." already differ at their third character.
    static const struct {
        const char* w;
        Tok t;
    } words[] = {{".T.", Tok::True},  {".F.", Tok::False}, {".Y.", Tok::True}, {".N.", Tok::False},
                 {".AND.", Tok::And}, {".OR.", Tok::Or},   {".NOT.", Tok::Not}};
    for (const auto& w : words) {
        std::size_t n = std::strlen(w.w);
        // Keeps the comparison inside the view, so a word cut off by the end of the text, such as
        // "a .AN", gives End.
        if (i + n > s.size()) continue;
        bool ok = true;
        // The input is upper-cased before comparing, so ".and." and ".And." match the table's
        // upper-case entries.
        for (std::size_t k = 0; k < n && ok; ++k) ok = up(s[i + k]) == w.w[k];
        if (ok) {
            len = n;
            return w.t;
        }
    }
    return Tok::End;
}

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // Tokens are made as the parser asks for them, so that a text that is
    // wrong early is not scanned to its end.
    void fill(std::vector<Token>& out, std::size_t upto) {
        // Grows out until index upto exists. Once End has been produced it is copied for every
        // later index, so peek(3) near the end of the text yields End tokens, all with the same
        // pos.
        while (out.size() <= upto) {
            if (!out.empty() && out.back().kind == Tok::End) {
                out.push_back(out.back());
                continue;
            }
            // The previous token is passed so that next() can tell whether a '[' opens a text or a
            // subscript.
            out.push_back(next(out.empty() ? nullptr : &out.back()));
        }
    }

private:
    [[noreturn]] void error(const char* msg, std::size_t pos) { throw SyntaxError{msg, pos}; }

    // After an operand, such as a name, a number, a text, ')', ']' or '}', a '[' is a subscript:
    // a[1] and {1,2}[1]. After an operator or at the start of the text, "[abc]" is a text literal.
    static bool ends_operand(const Token* prev) {
        if (!prev) return false;
        switch (prev->kind) {
            case Tok::Num:
            case Tok::Str:
            case Tok::Ident:
            case Tok::MacroId:
            case Tok::True:
            case Tok::False: return true;
            case Tok::Op: return prev->text == ")" || prev->text == "]" || prev->text == "}";
            default: return false;
        }
    }

    Token next(const Token* prev) {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
        Token t;
        t.pos = i_;
        // At the end of the text the default Token is returned: kind End, with pos equal to the
        // text's length.
        if (i_ >= s_.size()) return t;
        char c = s_[i_];
        // Texts have no escapes and end at the first matching closer. A quote of the other kind
        // may appear inside: 'it"s' gives it"s.
        if (c == '"' || c == '\'' || (c == '[' && !ends_operand(prev))) {
            char close = c == '[' ? ']' : c;
            std::size_t end = s_.find(close, i_ + 1);
            if (end == std::string_view::npos) error("unterminated text", i_);
            t.kind = Tok::Str;
            t.text = std::string(s_.substr(i_ + 1, end - i_ - 1));
            i_ = end + 1;
            return t;
        }
        // A dot starts a dot word, or a number written without leading digits such as .5; anything
        // else is an error.
        if (c == '.') {
            std::size_t len = 0;
            Tok w = dot_word(s_, i_, len);
            if (w != Tok::End) {
                t.kind = w;
                i_ += len;
                return t;
            }
            if (i_ + 1 < s_.size() && digit(s_[i_ + 1])) return number(t);
            error("unexpected '.'", i_);
        }
        if (digit(c)) return number(t);
        // '&' counts as a name only when a letter follows. "&(" falls through to the operator
        // table and becomes a MacroExpr in primary().
        if (ident_start(c) || (c == '&' && i_ + 1 < s_.size() && ident_start(s_[i_ + 1]))) return name(t);
        // The first match wins, so each longer operator is listed before its prefixes: "**="
        // before "**" before "*", "==" before "=", "<>" and "<=" before "<", and "->", "--" and
        // "-=" before "-".
        static const char* ops[] = {"**=", ":=", "+=", "-=", "*=", "/=", "%=", "^=", "**", "++", "--", "==", "!=", "<>",
                                    "<=",  ">=", "->", "(",  ")",  "[",  "]",  "{",  "}",  "|",  ",",  ":",  "+",  "-",
                                    "*",   "/",  "%",  "^",  "=",  "#",  "<",  ">",  "$",  "!",  "&",  "@"};
        for (const char* op : ops) {
            std::size_t n = std::strlen(op);
            if (s_.substr(i_, n) == op) {
                t.kind = Tok::Op;
                t.text = op;
                i_ += n;
                // "!x" and ".NOT. x" thus parse alike. "!=" was already taken as a whole operator
                // above.
                if (t.text == "!") t.kind = Tok::Not;
                return t;
            }
        }
        error("unexpected character", i_);
    }

    Token number(Token& t) {
        std::size_t start = i_;
        t.kind = Tok::Num;
        // A hex number needs at least one hex digit after the prefix; otherwise "0x" lexes as 0
        // followed by the name X. Example: "0x1F" gives 1*16+15 = 31, with no decimals.
        if (s_[i_] == '0' && i_ + 2 < s_.size() && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X') &&
            std::isxdigit(static_cast<unsigned char>(s_[i_ + 2]))) {
            i_ += 2;
            double v = 0;
            while (i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
                char h = s_[i_++];
                // A letter digit is upper-cased first: 'f' becomes 'F', and 'F'-'A'+10 = 15.
                int d = digit(h) ? h - '0' : up(h) - 'A' + 10;
                v = v * 16 + d;
            }
            t.num = Value(v, 0);
            return t;
        }
        while (i_ < s_.size() && digit(s_[i_])) ++i_;
        int dec = 0;
        // After the integer digits a dot is a decimal point unless it starts a dot word, as in
        // "1.AND.", or is followed by a letter. "2.50" takes the dot and counts dec = 2, while
        // "1.T." stops at 1.
        if (i_ < s_.size() && s_[i_] == '.') {
            std::size_t len = 0;
            bool word = dot_word(s_, i_, len) != Tok::End;
            bool more = i_ + 1 < s_.size() && digit(s_[i_ + 1]);
            bool alpha_next = i_ + 1 < s_.size() && ident_start(s_[i_ + 1]);
            // A dot with nothing numeric after it, as in "1." at the end of the text or before a
            // blank, is still taken, giving dec = 0.
            if (!word && (more || !alpha_next)) {
                ++i_;
                while (i_ < s_.size() && digit(s_[i_])) ++i_, ++dec;
            }
        }
        // digits may start with the dot, as in ".5", which from_chars reads as 0.5.
        std::string digits(s_.substr(start, i_ - start));
        double v = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // When from_chars reports the value out of range, the number becomes HUGE_VAL instead of
        // failing the parse.
        if (r.ec == std::errc::result_out_of_range) v = HUGE_VAL;
        t.num = Value(v, dec);
        return t;
    }

    // An identifier, or a macro name made of literal parts and "&var" parts.
    Token name(Token& t) {
        // Collects alternating parts: "&var" parts are flagged true, plain runs false, and all are
        // upper-cased. Example: "FILE&n.X" gives {false,"FILE"}, {true,"N"}, {false,"X"}.
        bool macro = false;
        std::vector<MacroPart> parts;
        for (;;) {
            // Name characters straight after "&" all belong to the variable's name, so "&nX" names
            // NX. Only a dot can separate the variable from a literal suffix.
            if (i_ < s_.size() && s_[i_] == '&' && i_ + 1 < s_.size() && ident_start(s_[i_ + 1])) {
                macro = true;
                ++i_;
                std::size_t b = i_;
                while (i_ < s_.size() && ident_char(s_[i_])) ++i_;
                parts.push_back({true, upper(s_.substr(b, i_ - b))});
                // A dot ends the macro name, unless it starts ".AND." and the like.
                std::size_t len = 0;
                // In "&a.AND.b" the dot is left in place; the loop then breaks, and .AND. lexes as
                // its own token.
                if (i_ < s_.size() && s_[i_] == '.' && dot_word(s_, i_, len) == Tok::End) ++i_;
                continue;
            }
            if (i_ < s_.size() && ident_char(s_[i_])) {
                std::size_t b = i_;
                while (i_ < s_.size() && ident_char(s_[i_])) ++i_;
                parts.push_back({false, upper(s_.substr(b, i_ - b))});
                continue;
            }
            break;
        }
        // Without any '&' part, the token is a plain identifier whose upper-cased text makes later
        // name checks such as "IIF" or "NIL" case-insensitive.
        if (!macro) {
            t.kind = Tok::Ident;
            t.text = parts.empty() ? std::string() : parts[0].text;
            return t;
        }
        t.kind = Tok::MacroId;
        t.parts = std::move(parts);
        return t;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// The value of `a op b` for two constants, where it is the same at every
// evaluation and cannot raise; null otherwise. Division and power follow the
// decimals setting, text comparisons the exact setting and the collation:
// those stay to be evaluated.
NodePtr fold(BinOp op, const Node& a, const Node& b) {
    const auto* la = dynamic_cast<const Literal*>(&a);
    const auto* lb = dynamic_cast<const Literal*>(&b);
    // Only a pair of literals can fold; any other operand keeps the operation for run time.
    if (!la || !lb) return nullptr;
    const Value& x = la->value();
    const Value& y = lb->value();
    const bool nums = x.is_number() && y.is_number();
    const bool texts = x.is_text() && y.is_text();
    switch (op) {
        case BinOp::Add:
        case BinOp::Sub:
            // Text + or - folds only when the two lengths together stay within kMaxTextLen; longer
            // results are left for evaluation.
            if (!nums && !(texts && x.text().size() + y.text().size() <= kMaxTextLen)) return nullptr;
            break;
        case BinOp::Mul:
            if (!nums) return nullptr;
            break;
        case BinOp::Mod:
            // A modulo by zero is left unfolded, so it is dealt with at evaluation.
            if (!nums || y.num() == 0) return nullptr;
            break;
        case BinOp::Div:
        case BinOp::Pow: return nullptr;
        // The $ test on two texts is folded.
        case BinOp::In:
            if (!texts) return nullptr;
            break;
        default:  // the relations
            if (!nums) return nullptr;
            break;
    }
    // The literal result replaces both operands.
    return std::make_unique<Literal>(apply(op, x, y));
}

class Parser {
public:
    Parser(std::string_view text, const Options* opt, Compiled& out) : lex_(text), text_(text), opt_(opt), out_(out) {}

    // Parses a comma list that must use up the whole text. Empty or blank input is an error.
    NodePtr top() {
        if (at_end()) error("empty expression");
        // A text that is one code block literal, as filters and conditions are written.
        std::size_t first = p_;
        NodePtr n = list();
        if (!at_end()) error("unexpected text after the expression");
        // True only when the first token is "{" and the root is a block. "{|x| x}" sets it, but
        // "({|x| x})" does not, since parentheses return the inner node itself.
        out_.is_block_literal = dynamic_cast<BlockLit*>(n.get()) != nullptr && is_op(at(first), "{");
        return n;
    }

private:
    struct Scope {
        std::vector<std::string> names;
        BlockBody* body;
    };

    // Every parser error is located at the current token's offset.
    [[noreturn]] void error(const char* msg) { throw SyntaxError{msg, cur().pos}; }
    [[noreturn]] void too_complex() { throw SyntaxError{"expression too complex", cur().pos, false, true}; }
    [[noreturn]] void disallowed(const char* msg) { throw SyntaxError{msg, cur().pos, true}; }

    const Token& cur() { return at(p_); }
    const Token& peek(std::size_t k = 1) { return at(p_ + k); }
    const Token& at(std::size_t i) {
        lex_.fill(t_, i);
        return t_[i];
    }
    bool at_end() { return cur().kind == Tok::End; }
    static bool is_op(const Token& t, const char* op) { return t.kind == Tok::Op && t.text == op; }
    bool op(const char* o) { return is_op(cur(), o); }
    bool accept(const char* o) {
        if (!op(o)) return false;
        ++p_;
        return true;
    }
    void expect(const char* o) {
        if (!accept(o)) {
            // The message is built in a per-thread buffer; SyntaxError copies it into its own
            // string when thrown.
            static thread_local std::string msg;
            msg = std::string("'") + o + "' expected";
            error(msg.c_str());
        }
    }

    // Wraps each newly built non-literal node so that an overly deep tree is refused as it grows.
    NodePtr checked(NodePtr n) {
        if (n->depth > kMaxTreeDepth) too_complex();
        return n;
    }

    // Marks a point where parsing recurses: refused once the stack would run short.
    struct Nest {
        // base_ is taken when the Parser is built. The absolute difference measures the stack used
        // in either growth direction.
        explicit Nest(Parser& p) {
            std::uintptr_t here = stack_address();
            std::uintptr_t used = p.base_ > here ? p.base_ - here : here - p.base_;
            if (used > kParseStack) p.too_complex();
        }
    };

    // Operands of one precedence level: one is itself, two a Binary, more a
    // Chain; leading constants are folded.
    NodePtr join(NodePtr first, std::vector<Chain::Link> rest) {
        // Folds from the left only while each step gives a constant. "1+2+x+3" becomes 3, then x
        // and 3 stay as a Chain from 3; "x+1+2" folds nothing, because its first operand is no
        // literal.
        std::size_t k = 0;
        for (; k < rest.size(); ++k) {
            NodePtr folded = fold(rest[k].op, *first, *rest[k].e);
            if (!folded) break;
            first = std::move(folded);
        }
        rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(k));
        if (rest.empty()) return first;
        if (rest.size() == 1)
            return checked(std::make_unique<Binary>(rest[0].op, std::move(first), std::move(rest[0].e)));
        return checked(std::make_unique<Chain>(std::move(first), std::move(rest)));
    }

    void check_assign() {
        // A null opt_ means no restrictions. has_assign is set before the check.
        out_.has_assign = true;
        if (opt_ && !opt_->allow_assign) disallowed("assignment not allowed here");
    }
    void check_call(const std::string& name) {
        out_.calls.push_back(name);
        // An empty allow_call allows every call. Each call is recorded in calls, repeats included;
        // IIF and IF never reach here.
        if (opt_ && opt_->allow_call && !opt_->allow_call(name)) disallowed("function not allowed here");
    }

    // Used at the top level, inside parentheses and inside &( ). A single item is returned as
    // itself, without a List node.
    NodePtr list() {
        std::vector<NodePtr> items;
        items.push_back(expr());
        while (accept(",")) items.push_back(expr());
        if (items.size() == 1) return std::move(items[0]);
        return checked(std::make_unique<List>(std::move(items)));
    }

    NodePtr expr() {
        // expr() is where nested sub-expressions recurse, so the stack check sits here.
        Nest n(*this);
        return assign();
    }

    // The left side is parsed first and tested for being assignable only once an assignment
    // operator follows. The right side goes through expr(), so "a := b := 1" assigns b first. A
    // single "=" is the relation Eq, not an assignment.
    NodePtr assign() {
        NodePtr lhs = or_expr();
        if (cur().kind != Tok::Op) return lhs;
        static const struct {
            const char* op;
            BinOp bin;
            bool plain;
        } kAssign[] = {{":=", BinOp::Add, true},  {"+=", BinOp::Add, false}, {"-=", BinOp::Sub, false},
                       {"*=", BinOp::Mul, false}, {"/=", BinOp::Div, false}, {"%=", BinOp::Mod, false},
                       {"^=", BinOp::Pow, false}, {"**=", BinOp::Pow, false}};
        // ":=" is the plain entry; its BinOp goes unused.
        for (const auto& a : kAssign) {
            if (!op(a.op)) continue;
            if (!lhs->assignable()) error("assignment to something that is no variable");
            check_assign();
            ++p_;
            NodePtr rhs = expr();
            if (a.plain) return checked(std::make_unique<Assign>(std::move(lhs), std::move(rhs)));
            return checked(std::make_unique<Compound>(a.bin, std::move(lhs), std::move(rhs)));
        }
        return lhs;
    }

    NodePtr or_expr() { return logical(Tok::Or); }
    NodePtr and_expr() { return logical(Tok::And); }

    // Operands of one operator are gathered flat into one Logical node, so long .AND. or .OR. runs
    // add no nesting.
    NodePtr logical(Tok kind) {
        auto operand = [&] { return kind == Tok::Or ? and_expr() : not_expr(); };
        std::vector<NodePtr> items;
        items.push_back(operand());
        while (cur().kind == kind) {
            ++p_;
            items.push_back(operand());
        }
        if (items.size() == 1) return std::move(items[0]);
        const bool is_and = kind == Tok::And;
        // Constants decide at once: .T. .AND. .F. is .F.
        if (items.size() == 2)
            if (auto* a = dynamic_cast<Literal*>(items[0].get()); a && a->value().is_logical())
                if (auto* b = dynamic_cast<Literal*>(items[1].get()); b && b->value().is_logical())
                    return std::make_unique<Literal>(Value(is_and ? a->value().log() && b->value().log()
                                                                  : a->value().log() || b->value().log()));
        return checked(std::make_unique<Logical>(is_and, std::move(items)));
    }

    NodePtr not_expr() {
        // "!" and .NOT. bind looser than relations, so ".NOT. a = b" negates the comparison. "!!x"
        // recurses once per sign, each level under Nest.
        if (cur().kind == Tok::Not) {
            Nest n(*this);
            ++p_;
            NodePtr e = not_expr();
            if (auto* lit = dynamic_cast<Literal*>(e.get()); lit && lit->value().is_logical())
                return std::make_unique<Literal>(Value(!lit->value().log()));
            return checked(std::make_unique<Unary>(UnOp::Not, std::move(e)));
        }
        return rel();
    }

    // Every relation sits at one level and chains left to right, so "a < b < c" is a single Chain.
    NodePtr rel() {
        NodePtr a = add();
        std::vector<Chain::Link> rest;
        for (;;) {
            static const struct {
                const char* op;
                BinOp bin;
            } kRel[] = {{"==", BinOp::ExactEq}, {"=", BinOp::Eq},  {"!=", BinOp::Ne}, {"<>", BinOp::Ne},
                        {"#", BinOp::Ne},       {"<=", BinOp::Le}, {"<", BinOp::Lt},  {">=", BinOp::Ge},
                        {">", BinOp::Gt},       {"$", BinOp::In}};
            const BinOp* found = nullptr;
            // Each relation token matches at most one entry; "==" is one token from the lexer, so
            // it never matches "=".
            for (const auto& r : kRel)
                if (op(r.op)) found = &r.bin;
            if (!found) return join(std::move(a), std::move(rest));
            ++p_;
            rest.push_back({*found, add()});
        }
    }

    // Joins + and - operands left to right, folding leading constants through join().
    NodePtr add() {
        NodePtr a = mul();
        std::vector<Chain::Link> rest;
        for (;;) {
            BinOp b;
            if (op("+")) b = BinOp::Add;
            else if (op("-")) b = BinOp::Sub;
            else return join(std::move(a), std::move(rest));
            ++p_;
            rest.push_back({b, mul()});
        }
    }

    // Joins *, / and % operands left to right; constant division is never folded.
    NodePtr mul() {
        NodePtr a = pow();
        std::vector<Chain::Link> rest;
        for (;;) {
            BinOp b;
            if (op("*")) b = BinOp::Mul;
            else if (op("/")) b = BinOp::Div;
            else if (op("%")) b = BinOp::Mod;
            else return join(std::move(a), std::move(rest));
            ++p_;
            rest.push_back({b, pow()});
        }
    }

    // Power is left-associative: 2^3^2 is (2^3)^2.
    NodePtr pow() {
        // "**" is taken as the same operator as "^".
        NodePtr a = unary();
        std::vector<Chain::Link> rest;
        while (op("^") || op("**")) {
            ++p_;
            rest.push_back({BinOp::Pow, unary()});
        }
        return join(std::move(a), std::move(rest));
    }

    // Unary minus binds tighter than power: -2^2 is (-2)^2.
    NodePtr unary() {
        // Only a minus folds. "-0" yields 0.0, so no negative zero comes out of it, and the
        // decimals are kept: "-1.50" gives -1.5 with dec 2. "+5" stays a Unary node.
        if (op("-") || op("+")) {
            Nest n(*this);
            bool neg = op("-");
            ++p_;
            NodePtr e = unary();
            // A minus before a number literal folds into it.
            if (auto* lit = dynamic_cast<Literal*>(e.get()); neg && lit && lit->value().is_number()) {
                const Value& v = lit->value();
                return std::make_unique<Literal>(Value(v.num() == 0 ? 0.0 : -v.num(), v.dec()));
            }
            return checked(std::make_unique<Unary>(neg ? UnOp::Neg : UnOp::Plus, std::move(e)));
        }
        // The prefix form: the operand must be assignable, and the true argument of IncDec marks
        // it as a prefix.
        if (op("++") || op("--")) {
            Nest n(*this);
            bool inc = op("++");
            ++p_;
            NodePtr e = unary();
            if (!e->assignable()) error("'++' or '--' needs a variable");
            check_assign();
            return checked(std::make_unique<IncDec>(inc, true, std::move(e)));
        }
        return postfix();
    }

    NodePtr postfix() {
        NodePtr e = primary();
        for (;;) {
            if (op("[")) {
                ++p_;
                // "a[1,2]" builds Index(Index(a,1),2), the same tree as "a[1][2]".
                do {
                    NodePtr i = expr();
                    e = checked(std::make_unique<Index>(std::move(e), std::move(i)));
                } while (accept(","));
                expect("]");
            } else if (op(":") && peek().kind == Tok::Ident) {
                ++p_;
                std::string msg = cur().text;
                ++p_;
                if (op("(")) {
                    ++p_;
                    std::vector<Arg> a = args(")");
                    e = checked(std::make_unique<Send>(std::move(e), msg, std::move(a), true));
                } else {
                    e = checked(std::make_unique<Send>(std::move(e), msg, std::vector<Arg>{}, false));
                }
            } else if ((op("++") || op("--")) && e->assignable()) {
                bool inc = op("++");
                ++p_;
                check_assign();
                e = checked(std::make_unique<IncDec>(inc, false, std::move(e)));
            } else {
                return e;
            }
        }
    }

    // Arguments up to `close`; positions left empty are missing arguments.
    std::vector<Arg> args(const char* close) {
        std::vector<Arg> out;
        if (accept(close)) return out;
        for (;;) {
            Arg a;
            if (op(",") || op(close)) {
                // left out
            } else if (op("@") && peek().kind == Tok::Ident && !is_op(peek(2), "(")) {
                ++p_;
                a.e = name_node(cur().text);
                ++p_;
                a.by_ref = true;
            } else {
                a.e = expr();
            }
            out.push_back(std::move(a));
            if (accept(close)) return out;
            expect(",");
        }
    }

    // A name: a parameter of an enclosing block, else a variable or field.
    NodePtr name_node(const std::string& n) {
        // Searches from the innermost frame outward; Local takes the number of frames out, then
        // the parameter's index. In {|a| {|b| a+b}} the inner a is Local(1,0) and b is Local(0,0).
        // Blocks without parameters push no frame, so {|a| {|| a}} gives Local(0,0).
        for (std::size_t k = scopes_.size(); k-- > 0;) {
            const auto& names = scopes_[k].names;
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == n)
                    return std::make_unique<Local>(static_cast<int>(scopes_.size() - 1 - k), static_cast<int>(i));
        }
        return std::make_unique<Name>(n);
    }

    NodePtr primary() {
        const Token& t = cur();
        switch (t.kind) {
            case Tok::Num: ++p_; return std::make_unique<Literal>(t.num);
            case Tok::Str: ++p_; return std::make_unique<Literal>(Value(t.text));
            case Tok::True: ++p_; return std::make_unique<Literal>(Value(true));
            case Tok::False: ++p_; return std::make_unique<Literal>(Value(false));
            // Lets a negation follow an arithmetic sign, as in "-!x".
            case Tok::Not: return not_expr();
            case Tok::Ident: return ident();
            case Tok::MacroId: {
                ++p_;
                NodePtr m = std::make_unique<MacroName>(t.parts);
                // A macro name followed by "(" calls the function whose name is built at run time.
                if (accept("(")) return checked(std::make_unique<MacroCall>(std::move(m), args(")")));
                return m;
            }
            case Tok::Op: break;
            default: error("operand expected");
        }
        // "&(expr)" macro-expands the result of expr; like a macro name, it may be called.
        if (op("&")) {
            ++p_;
            if (!op("(")) error("'(' expected after '&'");
            Nest n(*this);
            ++p_;
            NodePtr inner = list();
            expect(")");
            NodePtr m = checked(std::make_unique<MacroExpr>(std::move(inner)));
            if (accept("(")) return checked(std::make_unique<MacroCall>(std::move(m), args(")")));
            return m;
        }
        // Grouping makes no node of its own; "(a, b)" yields a List.
        if (op("(")) {
            Nest n(*this);
            ++p_;
            NodePtr e = list();
            expect(")");
            return e;
        }
        if (op("{")) {
            Nest n(*this);
            // "{|" starts a code block; any other "{" is an array literal.
            if (is_op(peek(), "|")) return block();
            ++p_;
            std::vector<NodePtr> items;
            if (accept("}")) return std::make_unique<ArrayLit>(std::move(items));
            for (;;) {
                // An empty position becomes a null item: "{1,,3}" has three items with a null
                // middle one, and "{1,}" ends with a null.
                if (op(",") || op("}")) items.push_back(nullptr);
                else items.push_back(expr());
                if (accept("}")) break;
                expect(",");
            }
            return checked(std::make_unique<ArrayLit>(std::move(items)));
        }
        // A function reference needs exactly "@name()"; "@f(x)" is an operand error.
        if (op("@") && peek().kind == Tok::Ident && is_op(peek(2), "(") && is_op(peek(3), ")")) {
            ++p_;
            std::string n = cur().text;
            p_ += 3;
            return std::make_unique<FuncRef>(n);
        }
        error("operand expected");
    }

    // start is the offset of "{". The source text stored on the body runs from there to the
    // closing "}" inclusive.
    NodePtr block() {
        std::size_t start = cur().pos;
        p_ += 2;  // "{|"
        auto body = std::make_shared<BlockBody>();
        // scopes_ holds only blocks with parameters, so the nearest such enclosing block is marked
        // as capturing.
        if (!scopes_.empty()) scopes_.back().body->captures = true;
        Scope sc{{}, body.get()};
        if (!op("|")) {
            for (;;) {
                if (cur().kind != Tok::Ident) error("parameter name expected");
                for (const auto& n : sc.names)
                    if (n == cur().text) error("parameter named twice");
                sc.names.push_back(cur().text);
                ++p_;
                if (!accept(",")) break;
            }
        }
        expect("|");
        body->params = static_cast<int>(sc.names.size());
        // Only a block with parameters has a frame of its own at run time.
        bool framed = body->params > 0;
        if (framed) scopes_.push_back(std::move(sc));
        if (!op("}")) {
            body->exprs.push_back(expr());
            while (accept(",")) body->exprs.push_back(expr());
        }
        if (framed) scopes_.pop_back();
        // end is the offset of the "}" token, so end + 1 - start includes it; expect() then fails
        // if it is something else.
        std::size_t end = cur().pos;
        expect("}");
        body->text = std::string(text_.substr(start, end + 1 - start));
        return checked(std::make_unique<BlockLit>(std::move(body)));
    }

    NodePtr ident() {
        std::string n = cur().text;
        ++p_;
        if (op("(")) {
            ++p_;
            // IIF and IF need exactly three arguments, a present condition and no by-reference
            // argument. Empty branches become NIL. These calls are never recorded in calls or
            // checked against allow_call.
            if (n == "IIF" || n == "IF") {
                std::vector<Arg> a = args(")");
                if (a.size() != 3 || !a[0].e || a[0].by_ref || a[1].by_ref || a[2].by_ref)
                    error("IIF needs three arguments");
                auto nil = [](NodePtr& p) { return p ? std::move(p) : std::make_unique<Literal>(Value()); };
                // A constant condition chooses its branch now.
                if (auto* c = dynamic_cast<Literal*>(a[0].e.get()); c && c->value().is_logical())
                    return nil(c->value().log() ? a[1].e : a[2].e);
                return checked(std::make_unique<Iif>(std::move(a[0].e), nil(a[1].e), nil(a[2].e)));
            }
            check_call(n);
            return checked(std::make_unique<Call>(n, args(")")));
        }
        // "M->x" and "MEMVAR->x" read a memory variable; "FIELD->x" and "_FIELD->x" a field with
        // an empty alias; "A->x" a field of alias A; "A->(expr)" evaluates expr under that alias.
        // "M->(" is refused.
        if (op("->")) {
            ++p_;
            bool memvar = n == "M" || n == "MEMVAR";
            bool field = n == "FIELD" || n == "_FIELD";
            if (cur().kind == Tok::Ident) {
                std::string f = cur().text;
                ++p_;
                if (memvar) return std::make_unique<MemvarOnly>(f);
                return std::make_unique<AliasField>(field ? std::string() : n, f);
            }
            if (op("(") && !memvar) {
                Nest nest(*this);
                ++p_;
                NodePtr e = list();
                expect(")");
                return checked(std::make_unique<AliasExpr>(field ? std::string() : n, std::move(e)));
            }
            error("field name expected after '->'");
        }
        // NIL is a constant only as a bare name; "NIL(" is parsed earlier as a call.
        if (n == "NIL") return std::make_unique<Literal>(Value());
        return name_node(n);
    }

    Lexer lex_;
    std::vector<Token> t_;
    std::string_view text_;
    const Options* opt_;
    Compiled& out_;
    std::size_t p_ = 0;
    // Captured when parse() builds the Parser, so the stack used is measured from that frame.
    std::uintptr_t base_ = stack_address();
    std::vector<Scope> scopes_;
};

}  // namespace

namespace {
// Counts every call to parse(), failed ones included.
std::size_t g_compiled = 0;
}

std::shared_ptr<Compiled> parse(std::string_view text, const Options* opt, Diagnostic* diag, bool* disallowed) {
    ++g_compiled;
    auto out = std::make_shared<Compiled>();
    // The Parser views out->text, so the Compiled owns the text that the tokens and offsets refer
    // to.
    out->text = std::string(text);
    if (disallowed) *disallowed = false;
    try {
        Parser p(out->text, opt, *out);
        out->root = p.top();
        return out;
    } catch (const SyntaxError& e) {
        if (diag) {
            diag->message = e.message;
            diag->offset = e.pos;
            diag->too_complex = e.too_complex;
        }
        if (disallowed) *disallowed = e.disallowed;
        return nullptr;
    }
}

}  // namespace rt::macro::detail

namespace rt::macro {
// Reports the number of parse() calls so far.
std::size_t compile_count() { return detail::g_compiled; }
}  // namespace rt::macro
