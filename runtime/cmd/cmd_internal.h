// Between the parts of the batch interpreter: the tree a line is parsed
// into, the parser, and the small text helpers the commands share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rt::cmd::detail {

// A redirection: `fd` to a file (op '>' write, 'a' append, '<' read) or to
// another handle (op '&', target its number).
struct Redir {
    int fd = 1;
    char op = '>';
    std::string target;
};

// A parsed line. Texts are as cmd has them after its parsing: escapes
// resolved, quotes kept; for-variables and !delayed! expansions are taken
// later, when the node runs.
struct Node {
    enum Kind { Empty, Simple, Block, If, For, Seq, And, Or, Pipe } kind = Empty;
    std::string text;                         // Simple: the command and its arguments
    bool quiet = false;                       // "@": not echoed
    std::vector<Redir> redirs;                // Simple and Block
    std::vector<std::unique_ptr<Node>> kids;  // operands; a block's body; if's then/else; for's body
    // If: [/i] [not] op left [right]; op "exist", "defined", "errorlevel",
    // "cmdextversion", "==", "equ" ... "geq".
    bool nocase = false, negate = false;
    std::string op, left, right;
    // For: its switch ("", "/d", "/r", "/l", "/f"), the /r folder or the /f
    // options, the variable's letter and the set in parentheses.
    std::string sw, arg, set;
    char var = 0;
};
using NodeP = std::unique_ptr<Node>;

// A copy of the tree with `f` applied to every text in it.
NodeP clone(const Node& n, const std::function<std::string(const std::string&)>& f);

// Parses a logical line: `text`, and while a block is open (or a caret ends
// a line) the next physical lines, which `more` appends after a '\n'
// (false when there is none). nullptr and cmd's message in `error` for a
// syntax error (a block left open at the end of the text among them).
NodeP parse(std::string text, const std::function<bool(std::string&)>& more, std::string& error);

// ---- text ----------------------------------------------------------------
bool blank(char c);
// The delimiters of cmd's arguments: blanks, ',', ';' and '='.
bool delim(char c);
std::string trim(std::string_view s);
std::string unquote(std::string_view s);
std::string lower(std::string_view s);
// Words split at the delimiters outside double quotes, the quotes kept.
// `with_eq`: also at ';', ',' and '=' (cmd's own commands part names so).
std::vector<std::string> words(std::string_view s, bool with_eq = true);
// The arguments of a program as its runtime splits its command line.
std::vector<std::string> split_args(std::string_view tail);
// cmd's message for a Windows error code.
std::string message(int code);
std::string up(std::string_view s);
// A number as cmd reads one: decimal, 0x hexadecimal, 0 octal, a sign.
bool number(std::string_view s, long long& v);
// A local time in milliseconds as cmd shows it: "Mon 01/15/2024" or
// "01/15/2024"; " 9:05:07.12" or "09:05 AM".
std::string date_text(std::int64_t ms, bool weekday);
std::string clock_text(std::int64_t ms, bool hundredths);

inline constexpr std::size_t kMaxLocals = 32;  // setlocals of one batch file, as cmd allows
// What a side of a pipe (or a command whose output for /f reads) hands back
// when it ended the batch.
inline constexpr int kRefusedSide = -9009;

}  // namespace rt::cmd::detail
