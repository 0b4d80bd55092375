// cmd's own commands of control, variables and the console, the lookup of
// programs and their start, and for /f.
#include <algorithm>
#include <cctype>

#include "interp.h"
#include "rt/fs.h"
#include "rt/text.h"

namespace rt::cmd::detail {

namespace {

// Ends a command's name at cmd's delimiters and also at '/', '+', '(', '"', '.', ':', '\', '[' and
// ']'. So "echo.hi" names echo with the rest ".hi", and "cd\" names cd; the rest keeps that first
// character for the command to judge.
bool is_name_end(char c) {
    return blank(c) || c == ',' || c == ';' || c == '=' || c == '/' || c == '+' || c == '(' || c == '"' || c == '.' ||
           c == ':' || c == '\\' || c == '[' || c == ']';
}

// Only leading blanks go; blanks at the end stay, so the text a command prints or stores keeps
// them.
std::string ltrim(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && blank(s[b])) ++b;
    return std::string(s.substr(b));
}

// Matches `sw` case-insensitively only when it stands alone: followed by the end, a blank or a
// quote. "/A x=1" matches "/a" but "/ab" does not; `sw` must be given in lower case, since it is
// compared with the lowered prefix.
bool starts_switch(std::string_view s, std::string_view sw) {
    if (s.size() < sw.size() || lower(s.substr(0, sw.size())) != sw) return false;
    return s.size() == sw.size() || blank(s[sw.size()]) || s[sw.size()] == '"';
}

// cmd's arithmetic of set /a on 32-bit numbers.
class Arith {
public:
    // Quotes around the whole expression are dropped; `in_` reads and sets the interpreter's
    // variables, so an Arith must not outlive the interpreter.
    Arith(std::string_view text, Interp& in) : s_(unquote(text)), in_(in) {}
    // 0, or the errorlevel of cmd's error (its message in `msg`).
    int run(long long& result, std::string& msg) {
        try {
            result = comma();
            blanks();
            if (i_ < s_.size()) fail(s_[i_] == ')' ? 1073750991 : 1073750988);
            return 0;
        } catch (int code) {
            // Each code's message; any code not listed here is worded "Missing operand.".
            msg = code == 1073750993   ? "Divide by zero error."
                  : code == 1073750991 ? "Unbalanced parenthesis."
                  : code == 1073750992 ? "Invalid number.  Numeric constants are either decimal (17),\r\n"
                                         "hexadecimal (0x11), or octal (021)."
                                       : "Missing operand.";
            return code;
        }
    }

private:
    std::string s_;
    Interp& in_;
    // `i_` is the read position in `s_`; `nest_` counts open parentheses and is bounded in
    // primary().
    std::size_t i_ = 0;
    int nest_ = 0;

    [[noreturn]] void fail(int code) { throw code; }
    void blanks() {
        while (i_ < s_.size() && blank(s_[i_])) ++i_;
    }
    // Keeps the low 32 bits as a signed number: 2147483648 becomes -2147483648, and 4294967295
    // becomes -1.
    static long long wrap(long long v) {
        return static_cast<long long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    }
    // Takes `op` after blanks only when it stands as a binary operator here. For example the "+"
    // of "+=" or the "&" of "&&" is not taken, so those are left for assign() or fail as a missing
    // operand.
    bool eat(std::string_view op) {
        blanks();
        if (s_.compare(i_, op.size(), op) != 0) return false;
        // "<" and ">" alone are no operators; "&&" and "||" neither.
        if ((op == "&" || op == "|") && s_.compare(i_ + 1, 1, "=") != 0 && i_ + 1 < s_.size() && s_[i_ + 1] == op[0])
            return false;
        if (op.size() == 1 && i_ + 1 < s_.size() && s_[i_ + 1] == '=' && op != "=") return false;
        if (op == "=" && i_ + 1 < s_.size() && s_[i_ + 1] == '=') return false;
        i_ += op.size();
        return true;
    }
    // A variable's name runs to a blank or an operator character; it is empty when the text starts
    // with one.
    std::string name() {
        blanks();
        std::size_t b = i_;
        while (i_ < s_.size() && !blank(s_[i_]) &&
               std::string_view("()!~-+*/%<>&^|=,\"").find(s_[i_]) == std::string_view::npos)
            ++i_;
        return s_.substr(b, i_ - b);
    }
    // Reads a variable's value from its leading decimal digits, with one leading '-' allowed, at
    // most 12 characters, then wraps it to 32 bits. "42abc" gives 42, "abc" gives 0, "0x10" gives
    // 0, and "4294967297" gives 1.
    long long value_of(const std::string& n) {
        long long v = 0;
        std::string t = in_.get(n);
        std::size_t k = 0;
        while (k < t.size() && (std::isdigit(static_cast<unsigned char>(t[k])) || (k == 0 && t[k] == '-'))) ++k;
        if (k > 0 && k <= 12) v = std::stoll(t.substr(0, k));
        return wrap(v);
    }
    // Lowest precedence: comma-separated expressions run left to right, their assignments all
    // stay, and the value of the last one is the result.
    long long comma() {
        long long v = assign();
        while (eat(",")) v = assign();
        return v;
    }
    // Tries "name op= expression" first and recurses for the right side, so assignment binds right
    // to left. In "a=b=3", b is set to 3, then a to 3. Text starting with a digit is never a name.
    long long assign() {
        blanks();
        std::size_t save = i_;
        if (i_ < s_.size() && !std::isdigit(static_cast<unsigned char>(s_[i_]))) {
            std::string n = name();
            if (!n.empty()) {
                static const char* const ops[] = {"<<=", ">>=", "*=", "/=", "%=", "+=", "-=", "&=", "^=", "|=", "="};
                for (const char* op : ops) {
                    blanks();
                    std::string_view o(op);
                    // "==" is no assignment, so "a==1" falls through, is read as the operand a,
                    // and fails on the leftover "==1".
                    if (s_.compare(i_, o.size(), o) != 0 || (o == "=" && s_.compare(i_, 2, "==") == 0)) continue;
                    i_ += o.size();
                    long long r = assign();
                    // The old value is read only after the right side ran, so with "a+=(a=5)" a
                    // ends as 10; plain "=" ignores the old value.
                    long long cur = o == "=" ? 0 : value_of(n);
                    if (o == "*=") r = cur * r;
                    else if (o == "/=" || o == "%=") {
                        // Division or remainder by zero throws before dividing.
                        if (r == 0) fail(1073750993);
                        r = o == "/=" ? cur / r : cur % r;
                    } else if (o == "+=") r = cur + r;
                    else if (o == "-=") r = cur - r;
                    else if (o == "&=") r = cur & r;
                    else if (o == "^=") r = cur ^ r;
                    else if (o == "|=") r = cur | r;
                    else if (o == "<<=") r = cur << (r & 31);
                    else if (o == ">>=") r = cur >> (r & 31);
                    // The result is wrapped to 32 bits, stored as decimal text, and is the value
                    // of the assignment itself.
                    r = wrap(r);
                    in_.set_var(n, std::to_string(r));
                    return r;
                }
            }
        }
        // No assignment operator followed the name: rewind so that the name is read again as an
        // operand.
        i_ = save;
        return bor();
    }
    // Precedence climbs from here: '|' lowest, then '^', '&', shifts, '+' and '-', '*' '/' '%',
    // and the unary operators.
    long long bor() {
        long long v = bxor();
        while (eat("|")) v |= bxor();
        return v;
    }
    long long bxor() {
        long long v = band();
        while (eat("^")) v ^= band();
        return v;
    }
    long long band() {
        long long v = shift();
        while (eat("&")) v &= shift();
        return v;
    }
    long long shift() {
        long long v = add();
        for (;;) {
            // Shift counts are masked to 0..31, so "1<<33" is 2. A left shift is wrapped; a right
            // shift works on an already 32-bit signed value, so "-8>>1" is -4.
            if (eat("<<")) v = wrap(v << (add() & 31));
            else if (eat(">>")) v = v >> (add() & 31);
            else return v;
        }
    }
    long long add() {
        long long v = mul();
        for (;;) {
            if (eat("+")) v = wrap(v + mul());
            else if (eat("-")) v = wrap(v - mul());
            else return v;
        }
    }
    long long mul() {
        long long v = unary();
        for (;;) {
            if (eat("*")) v = wrap(v * unary());
            else if (eat("/") || eat("%")) {
                bool div = s_[i_ - 1] == '/';
                long long r = unary();
                if (r == 0) fail(1073750993);
                v = wrap(div ? v / r : v % r);
            } else return v;
        }
    }
    // Prefix operators nest by recursion: "--5" is 5, "!0" is 1 and "~0" is -1.
    long long unary() {
        blanks();
        if (eat("!")) return unary() == 0 ? 1 : 0;
        if (eat("~")) return wrap(~unary());
        if (eat("-")) return wrap(-unary());
        if (eat("+")) return unary();
        return primary();
    }
    // An operand: a parenthesized expression, a number, or a variable's name.
    long long primary() {
        blanks();
        if (i_ >= s_.size()) fail(1073750988);
        if (s_[i_] == '(') {
            // More than 200 nested parentheses fail with the code worded "Unbalanced
            // parenthesis.", which bounds the recursion.
            if (++nest_ > 200) fail(1073750991);
            ++i_;
            long long v = comma();
            blanks();
            if (i_ >= s_.size() || s_[i_] != ')') fail(1073750991);
            ++i_;
            --nest_;
            return v;
        }
        // Digits and letters are read as one word, so "12ab" is one invalid number rather than 12
        // followed by a name.
        if (std::isdigit(static_cast<unsigned char>(s_[i_]))) {
            std::size_t b = i_;
            while (i_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[i_]))) ++i_;
            std::string t = s_.substr(b, i_ - b);
            long long v = 0;
            int base = 10;
            std::size_t k = 0;
            // A "0x" prefix reads base 16 and a leading '0' base 8, so "08" fails since 8 is not
            // below 8, and a bare "0x" fails too.
            if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, k = 2;
            else if (t.size() > 1 && t[0] == '0') base = 8, k = 1;
            if (k >= t.size() && base == 16) fail(1073750992);
            for (; k < t.size(); ++k) {
                // A character that is no hexadecimal digit gets 99, which is above every base and
                // so fails.
                int d = std::isdigit(static_cast<unsigned char>(t[k])) ? t[k] - '0'
                        : std::isxdigit(static_cast<unsigned char>(t[k]))
                            ? std::tolower(static_cast<unsigned char>(t[k])) - 'a' + 10
                            : 99;
                if (d >= base) fail(1073750992);
                // The value stops at 0xFFFFFFFF, so no long literal overflows; "99999999999"
                // becomes 4294967295, which wraps to -1.
                v = std::min(v * base + d, 0xFFFFFFFFLL);
            }
            return wrap(v);
        }
        std::string n = name();
        // No operand at all, as at the end of "1+" or before "*", fails as a missing operand.
        if (n.empty()) fail(1073750988);
        return value_of(n);
    }
};

}  // namespace

// The command that a simple command's text names, with its text after the
// name: cmd's own commands by name (never a file of that name), a drive
// change, or a program.
int Interp::command(std::string_view text, const Io& io, bool called) {
    // Any number of leading '@' go; a text left empty does nothing and returns 0.
    std::string t = ltrim(text);
    while (!t.empty() && t[0] == '@') t = ltrim(t.substr(1));
    if (t.empty()) return 0;
    // When host.tick() answers false, the command is refused with that reason instead of running.
    if (!host.tick()) return refuse("a batch that runs this long");
    std::size_t k = 0;
    while (k < t.size() && !is_name_end(t[k])) ++k;
    std::string name = lower(t.substr(0, k));
    std::string rest = t.substr(k);
    std::string tt = trim(t);
    // A text that is exactly a letter and a colon changes the current drive; the letter is
    // upper-cased, as `folders_` is indexed from 'A'.
    if (tt.size() == 2 && tt[1] == ':' && std::isalpha(static_cast<unsigned char>(tt[0])))
        return change_drive(static_cast<char>(std::toupper(static_cast<unsigned char>(tt[0]))), io);
    // For a program only blanks, ',', ';' and '=' outside quotes end the word, so "a.exe" keeps
    // its dot and a quoted path with blanks stays whole.
    if (!builtin(name)) {
        // The first word up to a blank outside quotes names the program.
        std::size_t e = 0;
        bool quoted = false;
        while (e < t.size() && (quoted || !(blank(t[e]) || t[e] == ',' || t[e] == ';' || t[e] == '='))) {
            if (t[e] == '"') quoted = !quoted;
            ++e;
        }
        return program(t.substr(0, e), t.substr(e), io, called);
    }
    if (name == "rem") return 0;
    if (name == "echo") return echo(rest, io);
    if (name == "set") return set(rest, io);
    if (name == "goto") return go(rest, io);
    if (name == "call") return call(rest, io);
    if (name == "exit") return exit(rest);
    if (name == "setlocal") return setlocal(rest);
    if (name == "endlocal") return endlocal();
    if (name == "shift") return shift(rest);
    if (name == "cd" || name == "chdir") return cd(rest, io, false);
    if (name == "pushd") return cd(rest, io, true);
    if (name == "popd") {
        // popd with nothing pushed does nothing. Each entry is a path cd pushed from cwd(): its
        // first character is the drive, and the text after the drive's colon is that drive's
        // folder.
        if (pushed_.empty()) return 0;
        std::string d = pushed_.back();
        pushed_.pop_back();
        drive_ = d[0];
        folders_[drive_ - 'A'] = d.substr(2);
        return 0;
    }
    if (name == "md" || name == "mkdir") return md(rest, io);
    if (name == "rd" || name == "rmdir") return rd(rest, io);
    if (name == "del" || name == "erase") return del(rest, io);
    if (name == "copy") return copy(rest, io);
    if (name == "ren" || name == "rename") return ren(rest, io);
    if (name == "move") return move(rest, io);
    if (name == "type") return type(rest, io);
    if (name == "dir") return dir(rest, io);
    if (name == "start") return start(rest, io);
    if (name == "pause") return pause(io);
    if (name == "cls") {
        // A terminal is sent cursor-home and clear-screen escapes; other output gets a form feed.
        out(io, host.terminal(io.out) ? "\033[H\033[2J" : "\f");
        return 0;
    }
    // These are accepted and do nothing; color alone also sets errorlevel to 0.
    if (name == "title" || name == "color" || name == "break" || name == "verify" || name == "mode") {
        // Looks of a console window the terminal has no such thing for.
        if (name == "color") errorlevel = 0;
        return 0;
    }
    if (name == "ver") {
        out(io, "\r\nMicrosoft Windows [Version 10.0.19045.3803]\r\n");
        return 0;
    }
    if (name == "chcp") {
        out(io, "Active code page: 866\r\n");
        return 0;
    }
    // Without an argument, path shows PATH or "No Path". "path=x" drops the '=', and "path ;" sets
    // PATH empty.
    if (name == "path") {
        std::string r = trim(rest);
        if (r.empty()) {
            bool found = false;
            std::string p = get("PATH", &found);
            out(io, found ? "PATH=" + p + "\r\n" : "No Path\r\n");
        } else {
            if (r[0] == '=') r.erase(0, 1);
            set_var("PATH", r == ";" ? std::string() : r);
        }
        return 0;
    }
    if (name == "prompt") {
        set_var("PROMPT", trim(rest));
        return 0;
    }
    // date and time run only with /t; any other form of them is refused below.
    if ((name == "date" || name == "time") && lower(trim(rest)) == "/t") {
        std::int64_t now = host.now_ms();
        out(io, (name == "date" ? date_text(now, true) : clock_text(now, false)) + "\r\n");
        return 0;
    }
    // A built-in name that has no case above is refused.
    return refuse(name);
}

// Names with '*' or '?' find nothing. A name with a path is tried only where it points; a bare
// name is tried in the current folder first, then in each PATH entry in order. In each folder
// every PATHEXT extension comes before the bare name, and the first file found wins, so with the
// default list tool.exe is found before tool.bat.
std::string Interp::find_program(const std::string& name) {
    if (name.empty() || name.find_first_of("*?") != std::string::npos) return {};
    bool found = false;
    std::string pathext = get("PATHEXT", &found);
    if (!found) pathext = ".COM;.EXE;.BAT;.CMD";
    std::vector<std::string> exts;
    // Runs to `b == size` so the part after the last ';' is read; empty parts are skipped.
    for (std::size_t b = 0; b <= pathext.size();) {
        auto e = pathext.find(';', b);
        if (e == std::string::npos) e = pathext.size();
        std::string x = trim(pathext.substr(b, e - b));
        if (!x.empty()) exts.push_back(x);
        b = e + 1;
    }
    const bool has_path = name.find_first_of("\\/:") != std::string::npos;
    std::vector<std::string> dirs;
    if (has_path) {
        // One empty entry stands for the name's own place.
        dirs.emplace_back();
    } else {
        dirs.push_back(cwd());
        std::string p = get("PATH");
        for (std::size_t b = 0; b <= p.size();) {
            auto e = p.find(';', b);
            if (e == std::string::npos) e = p.size();
            std::string d = trim(unquote(p.substr(b, e - b)));
            if (!d.empty()) dirs.push_back(d);
            b = e + 1;
        }
    }
    auto lname = lower(name);
    // Longer than four characters, so a name of just ".exe" does not count.
    bool exe = lname.size() > 4 && (lname.ends_with(".exe") || lname.ends_with(".com"));
    for (const std::string& d : dirs) {
        // A separator is added unless the folder already ends with one.
        std::string base = has_path ? name : d + (d.back() == '\\' ? "" : "\\") + name;
        std::vector<std::string> tries;
        for (const std::string& x : exts) tries.push_back(base + x);
        tries.push_back(base);
        if (exe) tries.push_back(base.substr(0, base.size() - 4));  // a POSIX program has no extension
        for (const std::string& c : tries) {
            // Candidates that full() cannot make a full path of give "" and are passed over.
            std::string f = full(c);
            if (!f.empty() && rt::fs::file(f)) return f;
        }
    }
    return {};
}

// A bare name, with ".exe" or ".com" dropped, is first offered to utility(); -1 means it is no
// utility. Batch files run as frames; anything else is handed to the host with the environment,
// the current folder and the redirections.
int Interp::program(const std::string& word, std::string_view tail, const Io& io, bool called, bool wait) {
    std::string name = unquote(word);
    if (name.find_first_of("\\/:") == std::string::npos) {
        std::string base = lower(name);
        if (base.ends_with(".exe") || base.ends_with(".com")) base.resize(base.size() - 4);
        int r = utility(base, tail, io);
        if (r != -1) return r;
    }
    std::string found = find_program(name);
    auto not_found = [&] {
        err(io, "'" + name +
                    "' is not recognized as an internal or external command,\r\noperable program or batch file.\r\n");
        return errorlevel = kRefused;
    };
    if (found.empty()) return not_found();
    // The extension runs from the last '.'; with none, rfind gives npos, the min gives the size,
    // and `ext` is empty.
    std::string ext = lower(found.substr(std::min(found.size(), found.rfind('.'))));
    if (ext == ".bat" || ext == ".cmd") {
        auto f = std::make_unique<Frame>();
        f->script = script_of(found);
        // A batch file whose script cannot be loaded is reported as not found.
        if (!f->script) return not_found();
        f->name = word;
        f->full = found;
        f->args = words(tail);
        // The first argument is the word as written, quotes kept, as %0 is.
        f->args.insert(f->args.begin(), word);
        // `all` is the tail trimmed and without its leading delimiters, as %* gives it.
        f->all = trim(tail);
        while (!f->all.empty() && delim(f->all[0])) f->all.erase(0, 1);
        if (called || !batch_mode()) {
            run_frame(std::move(f));
            return errorlevel;
        }
        // Named from a running batch without call, the new batch is kept in `chain_` with
        // Jump::Chain; errorlevel is left as it was and 0 returned.
        chain_ = std::move(f);
        jump_ = Jump::Chain;
        return 0;
    }
    Host::Program p;
    p.path = found;
    p.args = split_args(tail);
    // Each variable passes as "name=value" with the name in its stored letter case.
    for (const auto& [key, v] : env_) p.env.push_back(v.name + "=" + v.value);
    p.folder = cwd();
    p.io = io;
    p.wait = wait;
    int code = host.start(p);
    // A program the host could not start gets the same message as a missing one.
    if (code == Host::kNotRun) return not_found();
    // With a wait the program's exit code becomes errorlevel; without one errorlevel is 0.
    return errorlevel = wait ? code : 0;
}

// ---- echo, set ------------------------------------------------------------------

int Interp::echo(std::string_view rest, const Io& io) {
    // "echo" alone, or followed only by blanks, shows whether echo is on.
    if (rest.empty() || trim(rest).empty()) {
        if (!rest.empty() && !blank(rest[0])) {
            out(io, "\r\n");
            return 0;
        }
        out(io, echo_ ? "ECHO is on.\r\n" : "ECHO is off.\r\n");
        return 0;
    }
    // The first character after the name is a separator and is dropped: "echo.hi" prints "hi", and
    // "echo  x" prints " x" with one blank kept.
    std::string body(rest.substr(1));
    // on and off switch echo only after a blank, so "echo.off" prints "off".
    if (blank(rest[0])) {
        std::string w = lower(trim(body));
        if (w == "on" || w == "off") {
            echo_ = w == "on";
            return 0;
        }
    }
    out(io, body + "\r\n");
    return 0;
}

// set /a computes, set /p asks; otherwise "name=value". A leading quote keeps only the text
// between it and the last quote, so "set "a=b" junk" sets a to b.
int Interp::set(std::string_view rest, const Io& io) {
    std::string r = ltrim(rest);
    if (starts_switch(r, "/a")) return set_a(r.substr(2), io);
    bool prompt = starts_switch(r, "/p");
    if (prompt) r = ltrim(r.substr(2));
    if (!r.empty() && r[0] == '"') {
        auto last = r.rfind('"');
        // With a single quote, all the text after it is kept.
        r = last > 0 ? r.substr(1, last - 1) : r.substr(1);
    }
    auto eq = r.find('=');
    if (eq == std::string::npos) {
        if (prompt) return refuse("set /p without a name");
        // Without '=' every variable whose key starts with the upper-cased prefix is listed, so
        // plain "set" lists them all. Nothing listed is an error with errorlevel 1.
        std::string prefix = up(trim(r));
        bool any = false;
        for (const auto& [key, v] : env_)
            if (key.compare(0, prefix.size(), prefix) == 0) {
                out(io, v.name + "=" + v.value + "\r\n");
                any = true;
            }
        if (!any) {
            err(io, "Environment variable " + trim(r) + " not defined\r\n");
            return errorlevel = 1;
        }
        return 0;
    }
    // "set =x" is a syntax error; "set /p =text" is allowed.
    if (eq == 0 && !prompt) {
        err(io, "The syntax of the command is incorrect.\r\n");
        return errorlevel = 1;
    }
    std::string name = r.substr(0, eq);
    if (!prompt) {
        set_var(name, r.substr(eq + 1));
        return 0;
    }
    // The prompt text is written with no line end. The answer is read byte by byte up to '\n',
    // with CR dropped and the line stopped past 8191 characters.
    out(io, r.substr(eq + 1));
    std::string line;
    bool got = false;
    char c;
    while (host.read(io.in, &c, 1) == 1) {
        got = true;
        if (c == '\n') break;
        if (c != '\r') line += c;
        if (line.size() > 8191) break;
    }
    // Typed input is converted from UTF-8.
    if (host.terminal(io.in)) line = rt::from_utf8(line);
    // With no name ("set /p =text") only the prompt counts: it is how a
    // batch writes a text without a line end.
    if (!got || line.empty() || name.empty()) return errorlevel = 1;
    set_var(name, line);
    return 0;
}

// An empty expression is a syntax error. The result is printed only outside batch mode, with no
// line end.
int Interp::set_a(std::string_view expr, const Io& io) {
    if (trim(expr).empty()) {
        err(io, "The syntax of the command is incorrect.\r\n");
        return errorlevel = 1;
    }
    long long v = 0;
    std::string msg;
    int code = Arith(expr, *this).run(v, msg);
    if (code) {
        err(io, msg + "\r\n");
        return errorlevel = code;
    }
    if (!batch_mode()) out(io, std::to_string(v));
    return 0;
}

// ---- folders and drives -----------------------------------------------------------

int Interp::change_drive(char d, const Io& io) {
    if (!rt::fs::drive_exists(d)) {
        err(io, "The system cannot find the drive specified.\r\n");
        return errorlevel = 1;
    }
    drive_ = d;
    return 0;
}

// cd changes its drive's folder only; pushd, and cd with /d, also make that drive current. With no
// path, cd prints the current folder and pushd does nothing.
int Interp::cd(std::string_view rest, const Io& io, bool push) {
    std::string r = trim(rest);
    bool d = push;
    if (starts_switch(r, "/d")) {
        d = true;
        r = trim(r.substr(2));
    }
    std::string p = trim(unquote(r));
    if (p.empty()) {
        if (!push) out(io, cwd() + "\r\n");
        return 0;
    }
    bool unc = false;
    std::string f = full(p, &unc);
    if (unc) {
        // No drive of the table holds a network path.
        std::string server = p.substr(2);
        err(io, message(server.find_first_not_of("\\/") == std::string::npos ? 3 : 53) + "\r\n");
        return errorlevel = 1;
    }
    if (f.empty()) {
        err(io, "The system cannot find the drive specified.\r\n");
        return errorlevel = 1;
    }
    if (!rt::fs::isdir(f)) {
        err(io, message(rt::fs::exists(f) ? 267 : 3) + "\r\n");
        return errorlevel = 1;
    }
    if (push) pushed_.push_back(cwd());
    char drv = f[0];
    // The folder is stored without the drive and colon, and a root is stored as "\": "D:\work"
    // stores "\work" for D.
    folders_[drv - 'A'] = f.size() > 3 ? f.substr(2) : "\\";
    if (d) drive_ = drv;
    // pushd resets errorlevel to 0; cd leaves it as it was.
    if (push) errorlevel = 0;
    return 0;
}

// ---- control -------------------------------------------------------------------------

int Interp::go(std::string_view rest, const Io& io) {
    // Leading colons go, so "goto :eof" and "goto eof" name the same lowered label. Outside batch
    // mode a valid goto does nothing.
    std::string r = ltrim(rest);
    while (!r.empty() && r[0] == ':') r.erase(0, 1);
    std::size_t e = 0;
    while (e < r.size() && !delim(r[e]) && r[e] != '+' && r[e] != ':') ++e;
    std::string label = r.substr(0, e);
    if (label.empty()) {
        err(io, "No batch label specified to GOTO command.\r\n");
        return errorlevel = 1;
    }
    if (!batch_mode()) return 0;
    jump_ = Jump::Goto;
    label_ = lower(label);
    return 0;
}

// "call :label args" runs the current script from that label in a new frame with its own
// arguments; any other call expands % once more and runs the command as called.
int Interp::call(std::string_view rest, const Io& io) {
    std::string r = ltrim(rest);
    if (r.empty()) return 0;
    if (r[0] == ':') {
        if (!batch_mode()) {
            err(io, "Invalid attempt to call batch label outside of batch script.\r\n");
            return errorlevel = 1;
        }
        std::size_t e = 1;
        while (e < r.size() && !delim(r[e]) && r[e] != '+' && r[e] != ':') ++e;
        std::string label = r.substr(0, e);
        std::string tail = r.substr(e);
        const Frame& here = *frames_.back();
        auto it = here.script->labels.find(lower(label.substr(1)));
        // ":eof" is no label to call here; it is reported as not found.
        if (lower(label) == ":eof" || it == here.script->labels.end()) {
            err(io, "The system cannot find the batch label specified - " + label.substr(1) + "\r\n");
            return errorlevel = 1;
        }
        auto f = std::make_unique<Frame>();
        f->script = here.script;
        f->name = label;
        f->full = here.full;
        f->args = words(tail);
        f->args.insert(f->args.begin(), label);
        f->all = trim(tail);
        while (!f->all.empty() && delim(f->all[0])) f->all.erase(0, 1);
        auto at = std::upper_bound(it->second.begin(), it->second.end(), here.line - 1);
        f->line = at == it->second.end() ? it->second.front() : *at;
        run_frame(std::move(f));
        return errorlevel;
    }
    // call reads its command's % expansions once more.
    std::string again;
    try {
        again = batch_mode() ? percent(r) : r;
    } catch (const std::string& m) {
        return refuse(m);
    }
    // "call if" and "call for" are refused.
    std::string lw = lower(trim(again).substr(0, 3));
    if (lw == "if" || lw == "for" || lw.rfind("if ", 0) == 0 || lw.rfind("for", 0) == 0) {
        std::string first = lower(words(again)[0]);
        if (first == "if" || first == "for") return refuse("call " + first);
    }
    // Passed as called, so a batch named here runs as a nested frame and comes back.
    return command(again, io, true);
}

// /b may stand anywhere; the first other word is the code. A code that number() cannot read goes
// through atoll, which takes its leading digits or gives 0.
int Interp::exit(std::string_view rest) {
    bool b = false;
    std::string code;
    for (const std::string& w : words(rest)) {
        if (lower(w) == "/b") b = true;
        else if (code.empty()) code = w;
    }
    long long v = 0;
    bool given = !code.empty() && number(code, v);
    if (!code.empty() && !given) v = std::atoll(code.c_str());
    // exit /b in a batch only leaves the current frame; errorlevel changes only when a code was
    // given.
    if (b && batch_mode()) {
        if (!code.empty()) errorlevel = static_cast<int>(v);
        jump_ = Jump::Return;
        return errorlevel;
    }
    // Any other exit ends the whole run with the code, or with the current errorlevel when none
    // was given.
    exit_code_ = errorlevel = code.empty() ? errorlevel : static_cast<int>(v);
    jump_ = Jump::Exit;
    return exit_code_;
}

// Works only in batch mode; an unknown option refuses the command. Each frame may hold kMaxLocals
// setlocals: past that a message is printed and nothing is saved.
int Interp::setlocal(std::string_view rest) {
    if (!batch_mode()) return 0;
    bool delayed = delayed_;
    for (const std::string& w : words(rest)) {
        std::string l = lower(w);
        if (l == "enabledelayedexpansion") delayed = true;
        else if (l == "disabledelayedexpansion") delayed = false;
        else if (l != "enableextensions" && l != "disableextensions") return refuse("setlocal " + w);
    }
    if (locals_.size() - frames_.back()->locals >= kMaxLocals) {
        host.write(2, "Maximum setlocal recursion level reached.\r\n");
        return 0;
    }
    // Saves the environment, the delayed-expansion flag, the drive, every drive's folder, and the
    // frame depth the save belongs to.
    locals_.push_back(Local{env_, delayed_, drive_, folders_, frames_.size()});
    delayed_ = delayed;
    // errorlevel is reset only when options were given.
    if (!trim(rest).empty()) errorlevel = 0;
    return 0;
}

int Interp::endlocal() {
    // endlocal undoes only the setlocals of the current frame.
    if (!batch_mode() || locals_.size() <= frames_.back()->locals) return 0;
    end_locals(locals_.size() - 1);
    return 0;
}

int Interp::shift(std::string_view rest) {
    if (!batch_mode()) return 0;
    Frame& f = *frames_.back();
    std::string r = trim(rest);
    // "shift /n" removes argument n, counted from the current shift, and moves the later ones
    // down: with %0 a b c, "/1" makes %1 b, and %0 stays.
    if (r.size() == 2 && r[0] == '/' && r[1] >= '0' && r[1] <= '8') {
        std::size_t k = f.shift + static_cast<std::size_t>(r[1] - '0');
        if (k < f.args.size()) f.args.erase(f.args.begin() + static_cast<std::ptrdiff_t>(k));
        return 0;
    }
    if (!r.empty()) return refuse("shift " + r);
    // A plain shift moves the offset on, never past the number of arguments.
    if (f.shift < f.args.size()) ++f.shift;
    return 0;
}

int Interp::pause(const Io& io) {
    out(io, "Press any key to continue . . . ");
    host.key(io.in);
    out(io, "\r\n");
    return 0;
}

// Asks again until the answer's first character, upper-cased, is among `letters`, which must be
// upper case; at the end of the input it returns 0.
char Interp::ask(const Io& io, std::string_view question, std::string_view letters) {
    for (;;) {
        out(io, question);
        std::string line;
        char c;
        bool got = false;
        while (host.read(io.in, &c, 1) == 1) {
            got = true;
            if (c == '\n') break;
            if (c != '\r') line += c;
            if (line.size() > 4096) break;
        }
        if (!got) {
            out(io, "\r\n");
            return 0;
        }
        std::string a = up(trim(line));
        if (!host.terminal(io.in)) out(io, "");
        if (!a.empty() && letters.find(a[0]) != std::string_view::npos) return a[0];
    }
}

int Interp::start(std::string_view rest, const Io& io) {
    std::string r = ltrim(rest);
    // A leading quoted word is the window's title and is dropped.
    if (!r.empty() && r[0] == '"') {  // the window's title
        auto close = r.find('"', 1);
        r = close == std::string::npos ? std::string() : ltrim(r.substr(close + 1));
    }
    bool wait = false;
    while (!r.empty() && r[0] == '/') {
        std::size_t e = 0;
        while (e < r.size() && !blank(r[e])) ++e;
        std::string sw = lower(r.substr(0, e));
        r = ltrim(r.substr(e));
        // /wait waits and /d refuses the command; other switches are skipped.
        if (sw == "/wait") wait = true;
        else if (sw == "/d") {
            return refuse("start /d");
        }
    }
    if (r.empty()) return 0;
    std::size_t e = 0;
    bool quoted = false;
    while (e < r.size() && (quoted || !blank(r[e]))) {
        if (r[e] == '"') quoted = !quoted;
        ++e;
    }
    std::string word = r.substr(0, e);
    std::string lname = lower(unquote(word));
    if (builtin(lname)) return refuse("start " + lname);
    std::string tail = r.substr(e);
    // Utilities, batch files and names not found go to program as a called command, without the
    // /wait choice.
    if (lname.find_first_of("\\/:") == std::string::npos && is_utility(lname)) return program(word, tail, io, true);
    std::string found = find_program(unquote(word));
    std::string ext = lower(found.substr(std::min(found.size(), found.rfind('.'))));
    if (ext == ".bat" || ext == ".cmd" || found.empty()) return program(word, tail, io, true);
    int code = program(word, tail, io, true, wait);
    // Without /wait the started program leaves errorlevel at 0.
    if (!wait) errorlevel = 0;
    return code;
}

// ---- for /f -------------------------------------------------------------------------------

void Interp::for_f(const Node& n, const std::string& set, Io io, const Body& body) {
    // The options: eol=c, where "eol=" at the end means no comment character; skip=n, at most six
    // digits; delims=, which takes the whole rest of the options, so it must come last and may be
    // empty; tokens=; usebackq. Anything else refuses the loop.
    std::string opts = unquote(n.arg);
    char eol = ';';
    std::size_t skip = 0;
    std::string delims = " \t";
    std::vector<int> tokens{1};
    bool star = false, backq = false;
    for (std::size_t i = 0; i < opts.size();) {
        while (i < opts.size() && blank(opts[i])) ++i;
        std::string lo = lower(opts.substr(i));
        if (lo.rfind("eol=", 0) == 0 && i + 4 < opts.size()) {
            eol = opts[i + 4];
            i += 5;
        } else if (lo.rfind("eol=", 0) == 0) {
            eol = 0;
            i += 4;
        } else if (lo.rfind("skip=", 0) == 0) {
            i += 5;
            std::size_t b = i;
            while (i < opts.size() && std::isdigit(static_cast<unsigned char>(opts[i]))) ++i;
            skip = b < i ? std::stoul(opts.substr(b, std::min<std::size_t>(i - b, 6))) : 0;
        } else if (lo.rfind("delims=", 0) == 0) {
            delims = opts.substr(i + 7);
            i = opts.size();
        } else if (lo.rfind("tokens=", 0) == 0) {
            i += 7;
            tokens.clear();
            while (i < opts.size() && !blank(opts[i])) {
                if (opts[i] == '*') {
                    star = true;
                    ++i;
                    break;
                }
                std::size_t b = i;
                while (i < opts.size() && std::isdigit(static_cast<unsigned char>(opts[i]))) ++i;
                if (b == i) {
                    refuse("for /f \"" + opts + "\"");
                    return;
                }
                int a = std::stoi(opts.substr(b, std::min<std::size_t>(i - b, 3)));
                int z = a;
                if (i < opts.size() && opts[i] == '-') {
                    std::size_t c = ++i;
                    while (i < opts.size() && std::isdigit(static_cast<unsigned char>(opts[i]))) ++i;
                    if (c == i) {
                        refuse("for /f \"" + opts + "\"");
                        return;
                    }
                    z = std::stoi(opts.substr(c, std::min<std::size_t>(i - c, 3)));
                }
                // Ranges are cut at token 31: "tokens=2-40" gives 2 to 31. A '*' ends the list.
                for (int t = a; t <= z && t <= 31; ++t) tokens.push_back(t);
                if (i < opts.size() && opts[i] == ',') ++i;
            }
        } else if (lo.rfind("usebackq", 0) == 0) {
            backq = true;
            i += 8;
        } else if (i < opts.size()) {
            refuse("for /f \"" + opts + "\"");
            return;
        }
    }
    std::string src = trim(set);
    std::vector<std::string> texts;
    // The set is a command to run and read (between single quotes, or backquotes with usebackq), a
    // string (between double quotes, or single quotes with usebackq), or else file names.
    char q = src.empty() ? 0 : src.front();
    bool is_cmd = !src.empty() && src.size() >= 2 && src.back() == (backq ? '`' : '\'') && q == (backq ? '`' : '\'');
    // usebackq: `command`, 'string' and "file name"; else 'command' and "string".
    const char str_q = backq ? '\'' : '"';
    bool is_str = src.size() >= 2 && src.back() == str_q && q == str_q;
    if (is_cmd) {
        std::string cmd = src.substr(1, src.size() - 2);
        std::string out;
        // The command is parsed and run with its output captured into `out`; a parse error or a
        // refusal inside comes back as kRefusedSide and refuses the loop.
        int code = host.capture(
            [this, &cmd](Io sio) {
                std::string error;
                NodeP node = parse(cmd, nullptr, error);
                if (!node) {
                    refuse(error);
                    return kRefusedSide;
                }
                int rc = exec(*node, sio);
                return refused_ ? kRefusedSide : rc;
            },
            io, out);
        if (code == kRefusedSide) {
            refused_ = true;
            refuse("");
            return;
        }
        texts.push_back(std::move(out));
    } else if (is_str) {
        texts.push_back(src.substr(1, src.size() - 2));
    } else {
        for (const std::string& w : words(src, false)) {
            std::string bytes;
            std::string f = full(unquote(w));
            // A file that cannot be read ends the loop with errorlevel 1; all files are read
            // before any line runs the body.
            if (f.empty() || !read_file(f, bytes)) {
                err(io, "The system cannot find the file " + unquote(w) + ".\r\n");
                errorlevel = 1;
                return;
            }
            texts.push_back(std::move(bytes));
        }
    }
    // `seen` counts lines across every text, so skip= may pass over a whole file.
    std::size_t seen = 0;
    for (const std::string& t : texts) {
        for (std::size_t b = 0; b < t.size();) {
            auto nl = t.find('\n', b);
            std::string line = t.substr(b, nl == std::string::npos ? std::string::npos : nl - b);
            b = nl == std::string::npos ? t.size() : nl + 1;
            // CR LF endings are taken; empty lines are skipped without being counted.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            if (seen++ < skip) continue;
            // eol tests only the line's first character, before delimiters are skipped.
            if (eol && line[0] == eol) continue;
            // The line's tokens between delimiters.
            std::vector<std::pair<std::size_t, std::size_t>> spans;
            for (std::size_t i = 0; i < line.size();) {
                while (i < line.size() && delims.find(line[i]) != std::string::npos) ++i;
                if (i >= line.size()) break;
                std::size_t s = i;
                while (i < line.size() && delims.find(line[i]) == std::string::npos) ++i;
                spans.emplace_back(s, i);
            }
            std::vector<std::pair<char, std::string>> vars;
            char v = n.var;
            // Tokens are sorted and repeats removed, then given to consecutive letters from the
            // loop's variable: "tokens=3,1" gives %a token 1 and %b token 3.
            std::vector<int> sorted = tokens;
            std::sort(sorted.begin(), sorted.end());
            sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
            std::size_t last_end = 0;
            for (int tk : sorted) {
                std::string val;
                if (tk >= 1 && static_cast<std::size_t>(tk) <= spans.size()) {
                    auto [s, e] = spans[static_cast<std::size_t>(tk - 1)];
                    val = line.substr(s, e - s);
                    last_end = static_cast<std::size_t>(tk);
                }
                vars.emplace_back(v++, val);
            }
            // '*' gets the rest of the line from the token after the highest listed: with
            // "tokens=1*" on "a  b c", %a is "a" and %b is "b c".
            if (star) {
                std::size_t k = sorted.empty() ? 0 : static_cast<std::size_t>(sorted.back());
                std::string val;
                if (k < spans.size()) val = line.substr(spans[k].first);
                vars.emplace_back(v++, val);
            }
            (void)last_end;
            // A line whose first variable is empty is skipped, except with "tokens=*" alone, which
            // runs the body even with an empty value.
            if (vars.empty() || (vars[0].second.empty() && !(star && sorted.empty()))) continue;
            body(vars);
            // A stop inside the body, such as a goto or exit, ends the loop.
            if (stopped()) return;
        }
    }
}

}  // namespace rt::cmd::detail
