// The second reading of a line, after its % expansions: quotes, carets,
// the operators & && || |, blocks in parentheses with else, redirections,
// and the shapes of if and for, into a tree (cmd_internal.h).
#include <cctype>
#include <utility>

#include "cmd_internal.h"
#include "rt/text.h"

namespace rt::cmd::detail {

// Only a space or a tab counts as blank; delim adds the comma, semicolon and equals sign that also
// separate words where with_eq is asked for.
bool blank(char c) { return c == ' ' || c == '\t'; }
bool delim(char c) { return blank(c) || c == ',' || c == ';' || c == '='; }

// Strips blanks from both ends only; a line of nothing but blanks yields an empty string.
std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// Drops every double quote wherever it stands, so "a"b"c" becomes abc; no escape of a quote is
// honoured.
std::string unquote(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c != '"') r += c;
    return r;
}

std::string lower(std::string_view s) { return rt::lower(s); }

// Splits on blanks (or on any delim when with_eq) outside quotes, keeping the quotes in each word:
// with with_eq, a,"b c" gives a and "b c". Runs of separators give no empty words.
std::vector<std::string> words(std::string_view s, bool with_eq) {
    std::vector<std::string> out;
    std::string w;
    bool quoted = false, in = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (with_eq ? delim(c) : blank(c))) {
            if (in) out.push_back(w);
            w.clear();
            in = false;
            continue;
        }
        w += c;
        in = true;
    }
    if (in) out.push_back(w);
    return out;
}

// Splits a command tail the way a C runtime reads its argv, dropping quotes.
std::vector<std::string> split_args(std::string_view t) {
    std::vector<std::string> out;
    std::size_t i = 0;
    for (;;) {
        while (i < t.size() && blank(t[i])) ++i;
        if (i >= t.size()) break;
        std::string a;
        bool quoted = false;
        while (i < t.size() && (quoted || !blank(t[i]))) {
            if (t[i] == '\\') {
                std::size_t n = 0;
                while (i + n < t.size() && t[i + n] == '\\') ++n;
                if (i + n < t.size() && t[i + n] == '"') {
                    a.append(n / 2, '\\');
                    i += n;
                    if (n % 2) {
                        a += '"';
                        ++i;
                    }
                } else {
                    a.append(n, '\\');
                    i += n;
                }
                continue;
            }
            if (t[i] == '"') {
                // "" inside quotes is a quote of the text, as the runtime reads it.
                if (quoted && i + 1 < t.size() && t[i + 1] == '"') {
                    a += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            a += t[i++];
        }
        out.push_back(a);
    }
    return out;
}

// Maps a result code to the text printed for it; any code not listed gets the syntax message.
std::string message(int code) {
    switch (code) {
        case 2: return "The system cannot find the file specified.";
        case 3: return "The system cannot find the path specified.";
        case 5: return "Access is denied.";
        case 32: return "The process cannot access the file because it is being used by another process.";
        case 53: return "The network path was not found.";
        case 80: return "The file exists.";
        case 145: return "The directory is not empty.";
        case 267: return "The directory name is invalid.";
        default: return "The filename, directory name, or volume label syntax is incorrect.";
    }
}

// Deep-copies a tree, passing every textual field (text, redirection targets, left, right, arg,
// set) through f while kinds, flags, op, switch and the for variable are copied untouched.
NodeP clone(const Node& n, const std::function<std::string(const std::string&)>& f) {
    auto c = std::make_unique<Node>();
    c->kind = n.kind;
    c->text = f(n.text);
    c->quiet = n.quiet;
    for (const Redir& r : n.redirs) c->redirs.push_back({r.fd, r.op, f(r.target)});
    for (const NodeP& k : n.kids) c->kids.push_back(clone(*k, f));
    c->nocase = n.nocase;
    c->negate = n.negate;
    c->op = n.op;
    c->left = f(n.left);
    c->right = f(n.right);
    c->sw = n.sw;
    c->arg = f(n.arg);
    c->set = f(n.set);
    c->var = n.var;
    return c;
}

namespace {

class Parser {
public:
    // more_ is held by reference, so the function given must outlive the parser; each call of it
    // appends the next physical line to s_.
    Parser(std::string text, const std::function<bool(std::string&)>& more) : s_(std::move(text)), more_(more) {}

    // Anything the top-level sequence left unread is an error naming its first character: a ")"
    // outside any block, or the b in (echo a) b, gives ") was unexpected" or "b was unexpected".
    // On error the tree is dropped and null returned.
    NodeP all(std::string& error) {
        NodeP n = seq(false);
        if (err_.empty() && !end()) err_ = std::string(1, s_[i_]) + " was unexpected at this time.";
        error = err_;
        return err_.empty() ? std::move(n) : nullptr;
    }

private:
    std::string s_;
    const std::function<bool(std::string&)>& more_;
    std::size_t i_ = 0;
    int depth_ = 0;
    int nest_ = 0;
    static constexpr int kMaxNest = 200;
    std::string err_;

    // The next physical line joined on (after a '\n'), while a block is
    // open or `always` (after a caret at a line's end).
    bool fill(bool always = false) {
        // Only inside an open block (or after a trailing caret) are further lines pulled in; a
        // line at top level always ends at its own text.
        if ((depth_ == 0 && !always) || !more_) return false;
        return more_(s_);
    }
    // At the text's end, end() and at() first try to join the next line, so a block may span
    // lines; at() gives '\0' when nothing more comes.
    bool end() {
        while (i_ >= s_.size())
            if (!fill()) return true;
        return false;
    }
    char at(std::size_t k = 0) {
        while (i_ + k >= s_.size())
            if (!fill()) return '\0';
        return s_[i_ + k];
    }
    void blanks() {
        while (!end() && blank(s_[i_])) ++i_;
    }
    // A ')' closes only inside a block; at depth 0 it is ordinary text.
    bool closes() { return depth_ > 0 && at() == ')'; }

    // Commands joined by "&" (and, in a block, by line ends). `line`: only
    // up to the line's end (an if's or a for's command).
    NodeP seq(bool line) {
        auto n = std::make_unique<Node>();
        n->kind = Node::Seq;
        for (;;) {
            blanks();
            // Outside line mode, line ends between commands are skipped, so a block's lines join
            // as one sequence.
            while (!line && at() == '\n') {
                ++i_;
                blanks();
            }
            if (!err_.empty() || end() || closes() || at() == '\n') break;
            n->kids.push_back(andor(line));
            blanks();
            // A single & separates commands; && is left for andor.
            if (at() == '&' && at(1) != '&') {
                ++i_;
                continue;
            }
            if (at() == '\n' && !line) continue;
            break;
        }
        // A sequence of one command is returned as that command itself, not wrapped; an empty one
        // stays an empty Seq.
        if (n->kids.size() == 1) return std::move(n->kids[0]);
        return n;
    }

    // Builds && and || left to right over pipelines, so a && b || c is Or(And(a, b), c); a pipe
    // binds tighter than either.
    NodeP andor(bool line) {
        NodeP left = pipe(line);
        for (;;) {
            blanks();
            Node::Kind k;
            if (at() == '&' && at(1) == '&') k = Node::And;
            else if (at() == '|' && at(1) == '|') k = Node::Or;
            else return left;
            i_ += 2;
            blanks();
            // An operator with nothing after it on the line is an error, naming the operator, and
            // the left side is returned as is.
            if (end() || at() == '\n' || at() == '&' || at() == '|' || closes()) {
                err_ = std::string(k == Node::And ? "&&" : "||") + " was unexpected at this time.";
                return left;
            }
            auto n = std::make_unique<Node>();
            n->kind = k;
            n->kids.push_back(std::move(left));
            n->kids.push_back(pipe(line));
            left = std::move(n);
        }
    }

    NodeP pipe(bool line) {
        NodeP left = command(line);
        for (;;) {
            blanks();
            // A | not followed by another | is a pipe; two of them belong to andor.
            if (!(at() == '|' && at(1) != '|')) return left;
            ++i_;
            blanks();
            if (end() || at() == '\n' || at() == '&' || at() == '|' || closes()) {
                err_ = "| was unexpected at this time.";
                return left;
            }
            auto n = std::make_unique<Node>();
            n->kind = Node::Pipe;
            n->kids.push_back(std::move(left));
            n->kids.push_back(command(line));
            left = std::move(n);
        }
    }

    // The keyword at the position: letters up to a delimiter, lower case.
    std::string keyword() {
        std::size_t k = 0;
        std::string w;
        while (std::isalpha(static_cast<unsigned char>(at(k))) && k < 8) w += at(k++);
        return lower(w);
    }
    bool keyword_is(std::string_view w) {
        if (keyword() != w) return false;
        char next = at(w.size());
        // The keyword must be followed by a delimiter, line end, '(' or quote, so format is not
        // read as for while if( and if"x" are read as if.
        return next == '\0' || delim(next) || next == '\n' || next == '(' || next == '"';
    }

    NodeP command(bool line) {
        // Blocks and conditions nested deeper than any batch needs are an
        // error, so that the parser's own depth stays bounded.
        struct Nest {
            // Counts the nesting on entry and uncounts it on every return, including the early
            // ones.
            int& n;
            explicit Nest(int& x) : n(x) { ++n; }
            ~Nest() { --n; }
        } nest(nest_);
        if (nest_ > kMaxNest) {
            err_ = "The batch nests its blocks and conditions too deeply.";
            // Moving the position to the end makes every enclosing loop stop at once, so the error
            // unwinds without further parsing.
            i_ = s_.size();
            return std::make_unique<Node>();
        }
        blanks();
        bool quiet = false;
        // Any number of leading @ marks the command quiet.
        while (at() == '@') {
            quiet = true;
            ++i_;
            blanks();
        }
        NodeP n;
        if (at() == '(') {
            ++i_;
            // Raising depth_ lets ')' end the inner commands and lets fill() pull the block's
            // later lines.
            ++depth_;
            auto b = std::make_unique<Node>();
            b->kind = Node::Block;
            b->kids.push_back(seq(false));
            if (!err_.empty()) return b;
            if (at() != ')') {
                err_ = "The syntax of the command is incorrect.";
                return b;
            }
            ++i_;
            --depth_;
            // Redirections of the whole block; any other text after it is an error.
            for (;;) {
                blanks();
                // Only redirections may follow a block's ')'; any other text is left for seq and
                // all() to report.
                if (!redirection(*b)) break;
            }
            n = std::move(b);
        } else if (keyword_is("if")) {
            i_ += 2;
            n = if_command(line);
        } else if (keyword_is("for")) {
            i_ += 3;
            n = for_command(line);
        } else if (keyword_is("rem") || at() == ':') {
            // A remark (or a label read as a command) runs to the line's end.
            n = std::make_unique<Node>();
            // A label becomes an Empty node that does nothing; rem stays a Simple command whose
            // text begins with rem, and neither reads its text for operators.
            n->kind = at() == ':' ? Node::Empty : Node::Simple;
            while (!end() && at() != '\n') n->text += s_[i_++];
        } else {
            n = simple();
        }
        n->quiet = quiet;
        return n;
    }

    // A redirection at the position (with its handle digit already taken
    // by the caller when there was one); false when none stands there.
    bool redirection(Node& n, int fd = -1) {
        // A digit directly before > or < names the handle and is consumed before the recursive
        // call, so the recursion goes only one level.
        char c = at();
        if (c != '>' && c != '<') {
            if (std::isdigit(static_cast<unsigned char>(c)) && (at(1) == '>' || at(1) == '<')) {
                ++i_;
                return redirection(n, c - '0');
            }
            return false;
        }
        Redir r;
        // Without a digit, < redirects handle 0 and > or >> handle 1; >> is stored as op 'a'.
        r.fd = fd >= 0 ? fd : (c == '<' ? 0 : 1);
        ++i_;
        if (c == '>' && at() == '>') {
            r.op = 'a';
            ++i_;
        } else {
            r.op = c;
        }
        // A duplicate such as 2>&1 becomes fd 2, op '&', target "1", and takes no file name.
        if (at() == '&' && std::isdigit(static_cast<unsigned char>(at(1)))) {
            r.op = '&';
            r.target = std::string(1, at(1));
            i_ += 2;
            n.redirs.push_back(r);
            return true;
        }
        blanks();
        bool quoted = false;
        while (!end()) {
            char k = at();
            if (k == '\n') break;
            if (k == '"') quoted = !quoted;
            else if (!quoted && (blank(k) || k == '&' || k == '|' || k == '<' || k == '>' || (k == ')' && depth_ > 0)))
                break;
            // A caret outside quotes is dropped and the character after it kept literally.
            if (!quoted && k == '^' && at(1) != '\0') ++i_;
            r.target += at();
            ++i_;
        }
        // A redirection with no target is a syntax error.
        if (r.target.empty()) {
            err_ = "The syntax of the command is incorrect.";
            return false;
        }
        n.redirs.push_back(r);
        return true;
    }

    NodeP simple() {
        auto n = std::make_unique<Node>();
        n->kind = Node::Simple;
        bool quoted = false;
        while (!end() && err_.empty()) {
            char c = at();
            if (c == '\n') break;
            // Inside quotes every character, the closing quote included, is kept as text, so
            // operators there do nothing.
            if (quoted) {
                if (c == '"') quoted = false;
                n->text += c;
                ++i_;
                continue;
            }
            if (c == '"') {
                quoted = true;
                n->text += c;
                ++i_;
                continue;
            }
            if (c == '^') {
                ++i_;
                // A caret at the text's end joins the next line even outside a block; if none
                // comes, the caret is dropped.
                if (i_ >= s_.size() && !fill(true)) break;
                // A caret before a line end removes the line end and keeps the next line's first
                // character literally.
                if (at() == '\n') {  // the line goes on in the next one
                    ++i_;
                    if (!end()) n->text += s_[i_++];
                } else if (!end()) {
                    n->text += s_[i_++];
                }
                continue;
            }
            if (c == '&' || c == '|' || (c == ')' && depth_ > 0)) break;
            if (c == '>' || c == '<') {
                redirection(*n);
                continue;
            }
            // A digit starts a redirection only at a word's start: echo 1>x redirects handle 1,
            // while in echo a1>x the 1 stays text and > redirects handle 1.
            if (std::isdigit(static_cast<unsigned char>(c)) && (at(1) == '>' || at(1) == '<') &&
                (n->text.empty() || blank(n->text.back()))) {
                redirection(*n);
                continue;
            }
            n->text += c;
            ++i_;
        }
        return n;
    }

    // A word of if's or for's: up to a blank outside quotes (and, with
    // `eq`, up to "=="); carets escape.
    std::string token(bool eq = false) {
        blanks();
        std::string w;
        bool quoted = false;
        while (!end() && at() != '\n') {
            char c = at();
            if (c == '"') quoted = !quoted;
            else if (!quoted && (blank(c) || c == ',' || c == ';' || (eq && c == '=' && at(1) == '=') || c == '&' ||
                                 c == '|' || c == '(' || c == ')' || c == '<' || c == '>'))
                break;
            if (!quoted && c == '^' && at(1) != '\0') ++i_;
            w += at();
            ++i_;
        }
        return w;
    }

    // The command of an if or a for: a block (for if, maybe with else
    // after it) or the rest of the line.
    NodeP body(bool line) {
        blanks();
        // An if or for with no command after it on its line is a syntax error.
        if (end() || at() == '\n' || closes()) {
            err_ = "The syntax of the command is incorrect.";
            return std::make_unique<Node>();
        }
        if (at() == '(') return command(line);
        // Without a block, the command is the rest of the line, & included, so if x==x a & b runs
        // both only when the test holds.
        return seq(true);
    }

    NodeP if_command(bool line) {
        auto n = std::make_unique<Node>();
        n->kind = Node::If;
        // The words come in a fixed order: /i, then not, then the test, so not /i is not read as a
        // switch.
        std::string t = token(true);
        if (lower(t) == "/i") {
            n->nocase = true;
            t = token(true);
        }
        if (lower(t) == "not") {
            n->negate = true;
            t = token(true);
        }
        std::string lt = lower(t);
        if (lt == "exist" || lt == "defined" || lt == "errorlevel" || lt == "cmdextversion") {
            n->op = lt;
            // These tests take one word; the comparisons below take two: if 3 lss 5 gives left 3,
            // op lss, right 5.
            n->left = token();
        } else {
            n->left = t;
            blanks();
            if (at() == '=' && at(1) == '=') {
                i_ += 2;
                while (at() == '=') ++i_;
                n->op = "==";
            } else {
                n->op = lower(token());
                if (n->op != "equ" && n->op != "neq" && n->op != "lss" && n->op != "leq" && n->op != "gtr" &&
                    n->op != "geq") {
                    err_ = (n->op.empty() ? std::string("The syntax of the command is incorrect.")
                                          : n->op + " was unexpected at this time.");
                    return n;
                }
            }
            n->right = token();
        }
        // An empty left word is a syntax error.
        if (n->left.empty() || (n->op.size() <= 3 && n->op != "==" && n->right.empty() && n->op != "exist" &&
                                n->op != "defined" && false)) {
            err_ = "The syntax of the command is incorrect.";
            return n;
        }
        blanks();
        bool block = at() == '(';
        n->kids.push_back(body(line));
        // else is looked for only after a block; after a plain command, the rest of the line
        // belongs to it.
        if (!err_.empty() || !block) return n;
        std::size_t save = i_;
        blanks();
        if (keyword_is("else")) {
            i_ += 4;
            n->kids.push_back(body(line));
        } else {
            // Without else, the position goes back so the blanks and line end after the block are
            // left for seq.
            i_ = save;
        }
        return n;
    }

    NodeP for_command(bool line) {
        auto n = std::make_unique<Node>();
        n->kind = Node::For;
        std::string t = token();
        std::string lt = lower(t);
        if (lt == "/d" || lt == "/r" || lt == "/l" || lt == "/f") {
            n->sw = lt;
            blanks();
            // /r takes a root folder only when the next word does not start with %; /f takes its
            // options only as a quoted word.
            if ((lt == "/r" && at() != '%') || (lt == "/f" && at() == '"')) n->arg = token();
            t = token();
        }
        // The loop variable must be exactly % and one character, such as %i.
        if (t.size() != 2 || t[0] != '%') {
            err_ = (t.empty() ? std::string("The syntax of the command is incorrect.")
                              : t + " was unexpected at this time.");
            return n;
        }
        n->var = t[1];
        if (lower(token()) != "in") {
            err_ = "The syntax of the command is incorrect.";
            return n;
        }
        blanks();
        if (at() != '(') {
            err_ = "The syntax of the command is incorrect.";
            return n;
        }
        ++i_;
        bool quoted = false;
        // The set runs to the first ')' outside quotes; line ends become spaces and reset quoting,
        // so (a b, new line, c) gives a b c. Carets outside quotes escape the next character.
        while (!end() && (quoted || at() != ')')) {
            if (at() == '"') quoted = !quoted;
            if (at() == '\n') quoted = false;
            if (!quoted && at() == '^' && at(1) != '\0') ++i_;
            n->set += at() == '\n' ? ' ' : at();
            ++i_;
        }
        // A set whose ')' never comes is a syntax error.
        if (end()) {
            err_ = "The syntax of the command is incorrect.";
            return n;
        }
        ++i_;
        blanks();
        if (!keyword_is("do")) {
            err_ = "The syntax of the command is incorrect.";
            return n;
        }
        i_ += 2;
        n->kids.push_back(body(line));
        return n;
    }
};

}  // namespace

// Parses one line, with more supplying further lines while a block is open; on error it returns
// null and sets error.
NodeP parse(std::string text, const std::function<bool(std::string&)>& more, std::string& error) {
    return Parser(std::move(text), more).all(error);
}

}  // namespace rt::cmd::detail
