// A batch file the program wrote, turned into a POSIX shell script: the few
// words the program's batch files use (listed in rt/process.h).
//
// A line is read as cmd reads it: first its % expansions, then its quotes,
// carets, operators (& && || |) and redirections. What reaches the shell is
// data, never code: each word of text goes to it in single quotes, and an
// expansion as a double-quoted parameter ("$1", "${NAME}") inside its word,
// so that no value and no name (a folder called x$(touch y)) is read as a
// command. Only the "*" and "?" of a path's last part stay open for the
// shell's globbing.
#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include "process_internal.h"
#include "rt/fs.h"
#include "rt/process.h"
#include "rt/text.h"

namespace rt::process {

std::string detail::sh_quote(std::string_view s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') r += "'\\''";
        else r += c;
    }
    return r + "'";
}

namespace {

std::string quote(std::string_view s) { return detail::sh_quote(s); }

bool is_batch_name(std::string_view name) {
    if (name.size() < 4) return false;
    std::string ext = rt::lower(name.substr(name.size() - 4));
    return ext == ".bat" || ext == ".cmd";
}

bool is_drive_spec(std::string_view s) {
    return s.size() == 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
}

// Decimal digits only, at least one.
bool is_number(std::string_view w) {
    if (w.empty()) return false;
    for (char c : w)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool is_ident(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char k : name)
        if (!std::isalnum(static_cast<unsigned char>(k)) && k != '_') return false;
    return true;
}

// A variable's name for the shell: cmd's names ignore case, so each is kept
// in upper case ("set x=1" and "%X%" are one variable).
std::string var_name(std::string_view name) {
    std::string r(name);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// ---- a line after cmd's expansion ------------------------------------------

// One character of a line: a byte of text, or (ref not empty) an expansion
// whose value only the running script knows: "NAME" for %NAME%, "1" for %1
// (and %~1), "*" for %*. An expansion of cmd's that the translation does not
// carry out (%~dp1, %NAME:~0,4%, %NAME:a=b%) is kept as its text, marked.
struct Ch {
    char c = 0;
    bool esc = false;  // taken literally (it followed cmd's "^")
    std::string_view ref;
    std::string_view unknown;  // on the first byte of an expansion not carried out
    bool is(char k) const { return ref.empty() && !esc && c == k; }
    bool blank() const { return is(' ') || is('\t'); }
};
using Text = std::vector<Ch>;

// cmd's first reading of a line: %% is %, %0..%9 the parameters (%~0..%~9
// the same without their quotes, which the parameters here never keep), %*
// all of them, %NAME% a variable. In a batch file, as there, any other text
// between two "%" names a variable that cannot be set (its name is no name
// of the shell's), so it is empty, and a "%" without a second one is
// dropped; on a command line they stay as they are. `line` must outlive the
// result.
Text expand(std::string_view line, bool batch) {
    Text t;
    auto keep_marked = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) t.push_back({line[k]});
        t[t.size() - (to - from)].unknown = line.substr(from, to - from);
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '%' && i + 1 < line.size()) {
            char n = line[i + 1];
            if (n == '%') {
                t.push_back({'%'});
                ++i;
                continue;
            }
            if ((n >= '0' && n <= '9') || n == '*') {
                t.push_back({0, false, line.substr(i + 1, 1)});
                ++i;
                continue;
            }
            if (n == '~') {
                // %~1, or a modifier (%~dp0, %~nx1, %~$PATH:1) that is not carried
                // out, as a "%~" that names no parameter is not.
                std::size_t k = i + 2;
                while (k < line.size() && std::isalpha(static_cast<unsigned char>(line[k]))) ++k;
                if (k < line.size() && line[k] == '$') {
                    auto colon = line.find(':', k);
                    k = colon == std::string_view::npos ? line.size() : colon + 1;
                }
                if (k < line.size() && line[k] >= '0' && line[k] <= '9') {
                    if (k == i + 2) t.push_back({0, false, line.substr(k, 1)});
                    else keep_marked(i, k + 1);
                    i = k;
                    continue;
                }
                if (batch) {  // cmd's "invalid use of the path operator"
                    keep_marked(i, i + 2);
                    ++i;
                    continue;
                }
            }
            auto close = line.find('%', i + 1);
            if (close != std::string_view::npos) {
                std::string_view inside = line.substr(i + 1, close - i - 1);
                if (is_ident(inside)) {
                    t.push_back({0, false, inside});
                    i = close;
                    continue;
                }
                if (inside.find(':') != std::string_view::npos) {
                    keep_marked(i, close + 1);  // a substring or a replacement
                    i = close;
                    continue;
                }
                if (batch && !inside.empty()) {
                    i = close;
                    continue;
                }
            } else if (batch) {
                continue;
            }
        }
        t.push_back({line[i]});
    }
    return t;
}

// The first expansion of a text that the translation does not carry out.
std::string_view unknown_expansion(const Text& t) {
    for (const Ch& c : t)
        if (!c.unknown.empty()) return c.unknown;
    return {};
}

// The text's bytes, lower case, an expansion as \1 (for keyword tests).
std::string low_text(const Text& t, std::size_t from = 0) {
    std::string s;
    for (std::size_t i = from; i < t.size(); ++i)
        s += t[i].ref.empty() ? static_cast<char>(std::tolower(static_cast<unsigned char>(t[i].c))) : '\1';
    return s;
}

bool has_ref(const Text& t) {
    return std::any_of(t.begin(), t.end(), [](const Ch& c) { return !c.ref.empty(); });
}

// The bytes of a text without expansions.
std::string bytes(const Text& t) {
    std::string s;
    for (const Ch& c : t) s += c.c;
    return s;
}

Text slice(const Text& t, std::size_t from, std::size_t to = std::string::npos) {
    to = std::min(to, t.size());
    from = std::min(from, to);
    return Text(t.begin() + static_cast<std::ptrdiff_t>(from), t.begin() + static_cast<std::ptrdiff_t>(to));
}

Text trim(const Text& t, bool right = true) {
    std::size_t b = 0, e = t.size();
    while (b < e && t[b].blank()) ++b;
    while (right && e > b && t[e - 1].blank()) --e;
    return slice(t, b, e);
}
Text ltrim(const Text& t) { return trim(t, false); }

// Text known now, with no expansion in it.
Text literal(std::string_view s) {
    Text t;
    for (char c : s) t.push_back({c});
    return t;
}

// Whether an expansion is of the parameters (%1, %*), not of a variable.
bool is_parameter(std::string_view ref) { return std::isdigit(static_cast<unsigned char>(ref[0])) || ref == "*"; }

// The shell's reading of an expansion, as data.
std::string param(std::string_view ref) {
    return is_parameter(ref) ? "\"$" + std::string(ref) + "\"" : "\"${" + var_name(ref) + "}\"";
}

// Text as one shell word of data: its bytes (UTF-8) in single quotes, its
// expansions as double-quoted parameters. `glob` leaves "*" and "?" open.
std::string as_data(const Text& t, bool glob = false) {
    std::string out, run;
    bool open = false;
    auto flush = [&] {
        if (open) out += quote(rt::to_utf8(run));
        run.clear();
        open = false;
    };
    for (const Ch& c : t) {
        if (!c.ref.empty()) {
            flush();
            out += param(c.ref);
        } else if (glob && (c.c == '*' || c.c == '?')) {
            flush();
            out += c.c;
        } else {
            run += c.c;
            open = true;
        }
    }
    flush();
    return out.empty() ? "''" : out;
}

// The words of a text as cmd's own commands split them: at blanks outside
// double quotes, the quotes kept. Each word with its place in the text.
struct Word {
    Text text;
    std::size_t begin = 0, end = 0;
};
// `delims`: also at ";", "," and "=", which part the names of cmd's file
// commands ("del a;b.txt" deletes a and b.txt).
std::vector<Word> words(const Text& t, bool delims = false) {
    std::vector<Word> out;
    bool quoted = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].is('"')) quoted = !quoted;
        if (!quoted && (t[i].blank() || (delims && (t[i].is(';') || t[i].is(',') || t[i].is('='))))) continue;
        if (out.empty() || out.back().end != i) out.push_back(Word{{}, i, i});
        out.back().text.push_back(t[i]);
        out.back().end = i + 1;
    }
    return out;
}

Text unquote(const Text& w) {
    Text r;
    for (const Ch& c : w)
        if (!c.is('"')) r.push_back(c);
    return r;
}

// The arguments of a program as the program's own parser reads its command
// line: blanks outside double quotes part them; 2n backslashes before a
// quote are n and the quote opens or closes, 2n+1 are n and a quote of the
// text; other backslashes are text. `quoted`: the argument had quotes (so it
// stays, empty or not).
struct Arg {
    Text text;
    bool quoted = false;
};
std::vector<Arg> argv_of(const Text& t) {
    std::vector<Arg> out;
    bool in_arg = false, quoted = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const Ch& c = t[i];
        if (!quoted && c.blank()) {
            in_arg = false;
            continue;
        }
        if (!in_arg) out.push_back({});
        in_arg = true;
        Arg& a = out.back();
        if (c.ref.empty() && c.c == '\\') {
            std::size_t n = 0;
            while (i + n < t.size() && t[i + n].ref.empty() && t[i + n].c == '\\') ++n;
            bool before_quote = i + n < t.size() && t[i + n].ref.empty() && t[i + n].c == '"';
            a.text.insert(a.text.end(), before_quote ? n / 2 : n, Ch{'\\'});
            i += n - 1;
            if (before_quote && n % 2) {
                a.text.push_back({'"'});
                ++i;
            }
            continue;
        }
        if (c.ref.empty() && c.c == '"') {
            quoted = !quoted;
            a.quoted = true;
            continue;
        }
        a.text.push_back(c);
    }
    return out;
}

// ---- what a conversion follows ----------------------------------------------

// What the whole script shares: the batch files that "call" reaches, each
// converted once into a shell function; the lines of cmd's own commands
// that are not carried out (for the trace log).
struct Script {
    std::map<std::string, std::string> functions;  // batch file (upper case) -> function name
    std::string definitions;
    std::vector<std::string>* refused = nullptr;
    std::map<std::string, std::string> found;  // batch_for's answers, by folder and name
};

// The labels of a text that uses "goto": each label (lower case, its first
// occurrence) and the part of the script that follows it.
using Labels = std::unordered_map<std::string, std::size_t>;

// What a conversion follows: the folder the script will be in (its "cd"
// lines followed), where "call" looks for batch files; the labels of a text
// that uses "goto" (null otherwise; the script is then a loop over the parts
// between them) and the width of their numbers; whether it is the body of a
// called batch file (where "exit /b" returns); whether it is a batch file at
// all (copy and move then replace a target without asking, as in cmd's batch
// files) or a command line; cmd's echo state.
struct Ctx {
    Script* script = nullptr;
    std::string folder;
    const Labels* labels = nullptr;
    std::size_t width = 0;
    bool called = false;
    bool batch = true;
    bool echo_on = true;
};

std::string convert(std::string_view text, Ctx ctx);

// ---- paths -------------------------------------------------------------------

// A folder or file name taken from `folder` as cmd would take it.
std::string resolve(const std::string& folder, const std::string& name) {
    if (name.size() >= 2 && name[1] == ':') return rt::fs::truename(name);
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return rt::fs::truename(folder.substr(0, 2) + name);
    return rt::fs::truename(folder + "\\" + name);
}

// The host path of a Windows path known now (CP866): a path with a drive or
// from a root goes through the drive table, and so does a relative one
// holding the stand-in for a host character (rt/fs.h), taken from `folder`;
// any other relative one only has its "\" turned into "/". UTF-8.
std::string host_of(const std::string& p, const std::string& folder) {
    std::string host;
    bool absolute = p[0] == '\\' || p[0] == '/' || (p.size() >= 2 && is_drive_spec(p.substr(0, 2)));
    if (absolute) host = rt::fs::host_path(p);
    else if (p.find(rt::fs::kStandIn) != std::string::npos) host = rt::fs::host_path(resolve(folder, p));
    if (host.empty()) {
        host = rt::to_utf8(p);
        std::replace(host.begin(), host.end(), '\\', '/');
    }
    return host;
}

// The host path of a Windows path whose text holds expansions: the running
// script maps it (merva_host, below) with the drive the script is on.
std::string host_at_run(const Text& p, const Ctx& ctx) {
    return "\"$(merva_host " + std::string(1, ctx.folder.empty() ? 'C' : ctx.folder[0]) + " " + as_data(p) + ")\"";
}

// A Windows path (quotes allowed) as one shell word. With `glob`, the "*"
// and "?" of its last part stay open and everything else is quoted; a
// pattern that matches nothing stays itself, a name no file has.
std::string path_word(const Text& w, const Ctx& ctx, bool glob = true) {
    Text p = unquote(w);
    if (p.empty()) return "''";
    std::size_t last = 0;  // where the last part starts
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i].ref.empty() && (p[i].c == '\\' || p[i].c == '/' || p[i].c == ':')) last = i + 1;
    bool wild = false;
    for (std::size_t i = last; glob && i < p.size(); ++i) wild = wild || p[i].is('*') || p[i].is('?');
    Text folder = wild ? slice(p, 0, last) : p;
    Text part = slice(p, last);
    // "*.*" is any name, with an extension or without one.
    std::size_t n = part.size();
    if (n >= 3 && part[n - 1].is('*') && part[n - 2].is('.') && part[n - 3].is('*')) part.resize(n - 2);
    std::string tail = wild ? as_data(part, true) : std::string();
    if (folder.empty()) return tail;
    std::string head;
    if (has_ref(folder)) head = host_at_run(folder, ctx);
    else {
        std::string host = host_of(bytes(folder), ctx.folder);
        if (wild && host.back() != '/') host += '/';
        head = quote(host);
    }
    return head + tail;
}

// ---- commands ------------------------------------------------------------------

// A redirection of a command: "nul" is /dev/null, any other target a path.
struct Redirect {
    std::string op;  // ">", ">>", "<", "2>", "2>&1" ...
    Text target;
};

std::string redirect_sh(const Redirect& r, const Ctx& ctx) {
    if (r.target.empty()) return r.op;
    Text t = unquote(r.target);
    if (!has_ref(t) && rt::lower(bytes(t)) == "nul") return r.op + "/dev/null";
    return r.op + " " + path_word(t, ctx, false);
}

// One command of a line (between operators), its redirections taken out.
struct Simple {
    Text text;
    std::vector<Redirect> redirects;
    std::string op;  // the operator after it: "&", "&&", "||", "|" or ""
};

// Splits a line at cmd's operators outside double quotes and takes the
// redirections out of each command, as cmd does before it runs it.
std::vector<Simple> commands(const Text& line) {
    std::vector<Simple> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        Ch c = line[i];
        Simple& s = out.back();
        if (c.is('"')) quoted = !quoted;
        if (quoted || !c.ref.empty() || c.esc) {
            s.text.push_back(c);
            continue;
        }
        if (c.c == '^') {  // the next character is text
            if (i + 1 < line.size()) {
                Ch n = line[++i];
                n.esc = true;
                s.text.push_back(n);
            }
            continue;
        }
        if (c.c == '&' || c.c == '|') {
            s.op = std::string(1, c.c);
            if (i + 1 < line.size() && line[i + 1].is(c.c)) s.op += c.c, ++i;
            out.emplace_back();
            continue;
        }
        if (c.c == '>' || c.c == '<') {
            Redirect r;
            // A handle digit right before it ("2>"), at the start of a word.
            std::size_t n = s.text.size();
            if (c.c == '>' && n && s.text[n - 1].ref.empty() && !s.text[n - 1].esc &&
                (s.text[n - 1].c == '1' || s.text[n - 1].c == '2') && (n == 1 || s.text[n - 2].blank())) {
                r.op = std::string(1, s.text[n - 1].c);
                s.text.pop_back();
            }
            r.op += c.c;
            if (c.c == '>' && i + 1 < line.size() && line[i + 1].is('>')) r.op += '>', ++i;
            if (i + 2 < line.size() && line[i + 1].is('&') && line[i + 2].ref.empty() &&
                (line[i + 2].c == '1' || line[i + 2].c == '2')) {
                r.op += std::string("&") + line[i + 2].c;
                i += 2;
                s.redirects.push_back(r);
                continue;
            }
            std::size_t j = i + 1;
            while (j < line.size() && line[j].blank()) ++j;
            bool q = false;
            for (; j < line.size(); ++j) {
                const Ch& t = line[j];
                if (t.is('"')) q = !q;
                if (!q && (t.blank() || t.is('&') || t.is('|') || t.is('>') || t.is('<'))) break;
                r.target.push_back(t);
            }
            i = j - 1;
            s.redirects.push_back(r);
            continue;
        }
        s.text.push_back(c);
    }
    return out;
}

// A label as cmd compares it: its first word, without its ":", in lower case.
std::string label_of(std::string_view text) {
    std::string l = rt::lower(rt::alltrim(text));
    if (!l.empty() && l[0] == ':') l.erase(0, 1);
    auto end = l.find_first_of(" \t");
    return end == std::string::npos ? l : l.substr(0, end);
}

// The number of a part of a text with jumps, as the dispatch reads it: all
// of one width, so each digit is one step of the dispatch.
std::string part_number(std::size_t n, std::size_t width) {
    std::string d = std::to_string(n);
    return std::string(width > d.size() ? width - d.size() : 0, '0') + d;
}

// "goto L": the loop goes on at L's part; ":eof" ends the batch file, as an
// unknown label does after cmd's message.
std::string goto_sh(std::string_view target, const Ctx& ctx) {
    std::string l = label_of(target);
    if (l == "eof") return "break";
    if (ctx.labels) {
        auto it = ctx.labels->find(l);
        if (it != ctx.labels->end()) return "merva_at=" + part_number(it->second, ctx.width) + "; continue";
    }
    return "echo " + quote("The system cannot find the batch label specified - " + rt::to_utf8(l)) + " >&2; break";
}

// A called batch file's shell function (converted on its first call).
std::string function_of(const std::string& batch, const Ctx& ctx) {
    Script& s = *ctx.script;
    std::string key = rt::upper(batch);
    auto it = s.functions.find(key);
    if (it != s.functions.end()) return it->second;
    std::string name = "merva_bat" + std::to_string(s.functions.size() + 1);
    s.functions.emplace(key, name);
    Ctx inner{ctx.script, ctx.folder, nullptr, 0, true, true, true};
    std::string body = convert(rt::fs::memoread(batch), inner);
    s.definitions += name + "() {\n" + body + ":\n}\n";
    return name;
}

// A line of cmd's that is not carried out: its message when it runs, and the
// line for the trace log.
std::string refuse(const Text& t, const std::string& what, const Ctx& ctx) {
    if (ctx.script->refused) ctx.script->refused->push_back(rt::alltrim(bytes(t)));
    return "merva_refuse " + quote(rt::to_utf8(what) + " is not carried out on this system");
}

// cmd's answer to a command whose words it cannot read.
std::string syntax_error() { return "merva_err 'The syntax of the command is incorrect.'"; }

// cmd's own commands, which it never looks for as a file. Those the
// translation does not carry out end with refuse().
bool is_internal(std::string_view w) {
    static const char* const kInternal[] = {"assoc",  "break",    "call",   "cd",    "chdir", "cls",    "color",
                                            "copy",   "date",     "del",    "dir",   "dpath", "echo",   "endlocal",
                                            "erase",  "exit",     "for",    "ftype", "goto",  "if",     "keys",
                                            "md",     "mkdir",    "mklink", "move",  "path",  "pause",  "popd",
                                            "prompt", "pushd",    "rd",     "rem",   "ren",   "rename", "rmdir",
                                            "set",    "setlocal", "shift",  "start", "time",  "title",  "type",
                                            "ver",    "verify",   "vol"};
    for (const char* k : kInternal)
        if (w == k) return true;
    return false;
}

// A batch file that cmd would run for a bare name: X.bat or X.cmd in the
// current folder, then in each folder of PATH, a program of that name in a
// folder taking its place. "" when none is found now.
std::string batch_for(const std::string& name, const Ctx& ctx) {
    std::string key = ctx.folder + '|' + rt::upper(name);
    auto known = ctx.script->found.find(key);
    if (known != ctx.script->found.end()) return known->second;
    std::string& answer = ctx.script->found[key];
    std::vector<std::string> dirs{ctx.folder};
    if (const char* path = std::getenv("PATH")) {
        std::string_view p(path);
        for (std::size_t at = 0; at <= p.size();) {
            std::size_t end = std::min(p.find(':', at), p.size());
            std::string d(p.substr(at, end - at));
            std::string win = d.empty() ? std::string() : rt::fs::from_host(d);
            if (!win.empty()) dirs.push_back(win);
            at = end + 1;
        }
    }
    for (const std::string& d : dirs) {
        std::string base = d + (d.back() == '\\' ? "" : "\\") + name;
        if (rt::fs::plain_file(base)) return answer;  // a program of that name comes first
        for (const char* ext : {".bat", ".cmd"})
            if (rt::fs::file(base + ext)) return answer = rt::fs::truename(base + ext);
    }
    return answer;
}

// A program and its arguments, or a batch file (run as a call). The program
// is started by merva_run, which looks it up as cmd does: no word of the
// text is ever a command of the shell.
std::string program(const Text& t, Ctx& ctx) {
    std::vector<Word> ws = words(t);
    if (ws.empty()) return ":";
    Text first = unquote(ws[0].text);
    std::string args;
    for (const Arg& a : argv_of(slice(t, ws[0].end))) {
        if (!a.quoted && a.text.size() == 1 && !a.text[0].ref.empty()) {
            // A lone expansion that is empty is no argument at all.
            std::string_view ref = a.text[0].ref;
            if (ref == "*") {
                // All the parameters, each an argument of its own.
                args += " \"$@\"";
                continue;
            }
            std::string name = is_parameter(ref) ? std::string(ref) : var_name(ref);
            args += " ${" + name + ":+" + param(ref) + "}";
            continue;
        }
        args += " " + as_data(a.text);
    }
    if (first.empty()) return ":";
    if (has_ref(first))
        return "merva_runv " + std::string(1, ctx.folder.empty() ? 'C' : ctx.folder[0]) + " " + as_data(first) + args;
    std::string name = bytes(first), batch;
    bool path = name.find_first_of(":\\/") != std::string::npos;
    if (is_batch_name(name)) batch = resolve(ctx.folder, name);
    else if (!path && name.find('.') == std::string::npos) batch = batch_for(name, ctx);
    if (!batch.empty() && rt::fs::file(batch)) return "merva_call " + function_of(batch, ctx) + args;
    if (!path && name.find(rt::fs::kStandIn) == std::string::npos)
        return "merva_run " + quote(rt::to_utf8(name)) + args;
    std::string word = path_word(first, ctx, false);
    // A relative path stays one: the helper runs a name with a "/" as it is.
    if (word.rfind("'/", 0) != 0 && word.rfind("'./", 0) != 0) word = "'./'" + word;
    return "merva_run " + word + args;
}

// The text of an echo line from its place `at`, as cmd prints it.
std::string echo_sh(const Text& t, std::size_t at, Ctx& ctx) {
    Text text = slice(t, at);
    std::string l = rt::alltrim(low_text(text));
    if (l == "off" || l == "on") {
        ctx.echo_on = l == "on";
        return {};
    }
    return "printf '%s\\n' " + as_data(text);
}

// The switches and the names of one of cmd's file commands.
struct FileArgs {
    std::vector<std::string> switches;  // lower case, "/" and ":" dropped ("/A:-R" is "a-r")
    std::vector<Text> names;            // unquoted
};
FileArgs file_args(const Text& t, std::size_t from) {
    FileArgs a;
    std::vector<Word> ws = words(t, true);
    for (std::size_t i = from; i < ws.size(); ++i) {
        const Text& w = ws[i].text;
        if (w.size() > 1 && w[0].is('/')) {
            std::string s = low_text(w, 1);
            s.erase(std::remove(s.begin(), s.end(), ':'), s.end());
            a.switches.push_back(s);
        } else {
            a.names.push_back(unquote(w));
        }
    }
    return a;
}

// Where the last part of a path starts.
std::size_t last_part(const Text& p) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i].ref.empty() && !p[i].esc && (p[i].c == '\\' || p[i].c == '/' || p[i].c == ':')) last = i + 1;
    return last;
}

bool is_wild(const Text& p) {
    for (std::size_t i = last_part(p); i < p.size(); ++i)
        if (p[i].is('*') || p[i].is('?')) return true;
    return false;
}

// The Windows name of a path for cmd's messages: the full name when it is
// known now, else the text as the running script expands it.
std::string win_name(const Text& p, const Ctx& ctx) {
    if (has_ref(p)) return as_data(p);
    return quote(rt::to_utf8(resolve(ctx.folder, bytes(p).empty() ? "." : bytes(p))));
}

// The Windows folder of a pattern's names, ending in "\\", for messages.
std::string win_prefix(const Text& folder, const Ctx& ctx) {
    if (has_ref(folder)) return as_data(folder);
    std::string f = rt::fs::truename(resolve(ctx.folder, folder.empty() ? "." : bytes(folder)));
    if (f.empty() || f.back() != '\\') f += '\\';
    return quote(rt::to_utf8(f));
}

// The folder part of a path, "." when it has none.
Text folder_of(const Text& p) {
    std::size_t last = last_part(p);
    Text f = slice(p, 0, last);
    if (f.empty()) return literal(".");
    if (f.size() > 1 && f.back().is('\\') && !f[f.size() - 2].is(':')) f.pop_back();
    return f;
}

bool only(const std::vector<std::string>& switches, std::initializer_list<const char*> allowed) {
    for (const std::string& s : switches)
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return s == a; })) return false;
    return true;
}

bool has(const std::vector<std::string>& switches, const char* s) {
    return std::find(switches.begin(), switches.end(), s) != switches.end();
}

// "del" and "erase": each name with its switches as cmd takes them.
std::string del_sh(const Text& t, const std::vector<Word>& ws, Ctx& ctx) {
    FileArgs a = file_args(t, 1);
    std::string flags;
    for (const std::string& s : a.switches) {
        if (s == "p" || s == "f" || s == "q") flags += static_cast<char>(std::toupper(s[0]));
        else if (s == "a") flags += 'A';
        else if (s == "ar") flags += "AR";
        else if (s == "a-r") flags += "AW";
        else return refuse(t, low_text(ws[0].text) + " /" + s, ctx);
    }
    if (a.names.empty()) return syntax_error();
    if (flags.empty()) flags = "-";
    std::string out;
    for (const Text& n : a.names) {
        std::size_t last = last_part(n);
        std::string tail = low_text(slice(n, last));
        std::string call;
        if (tail == "*" || tail == "*.*") {
            // The whole folder: cmd asks first.
            Text folder = folder_of(n);
            call = "merva_del " + flags + "N " + win_name(folder, ctx) + " " + path_word(folder, ctx, false);
        } else if (is_wild(n)) {
            call = "merva_del " + flags + " " + win_prefix(slice(n, 0, last), ctx) + " " + path_word(n, ctx);
        } else {
            call = "merva_del " + flags + "N " + win_name(n, ctx) + " " + path_word(n, ctx, false);
        }
        out += (out.empty() ? "" : "; ") + call;
    }
    return out;
}

// The mode of copy and move for a target that exists: replaced ("y") or
// asked about ("p"); in a batch file cmd replaces it unless told /-y.
std::string overwrite_mode(const std::vector<std::string>& switches, const Ctx& ctx) {
    std::string mode = ctx.batch ? "y" : "p";
    for (const std::string& s : switches) {
        if (s == "y") mode = "y";
        if (s == "-y") mode = "p";
    }
    return mode;
}

std::string copy_sh(const Text& t, Ctx& ctx) {
    FileArgs a = file_args(t, 1);
    if (!only(a.switches, {"y", "-y", "b", "v"})) return refuse(t, "copy /" + a.switches.back(), ctx);
    for (const Text& n : a.names)
        for (const Ch& c : n)
            if (c.is('+')) return refuse(t, "copy with +", ctx);
    if (a.names.empty() || a.names.size() > 2) return syntax_error();
    Text to = a.names.size() > 1 ? a.names[1] : literal(".");
    return "merva_copy " + overwrite_mode(a.switches, ctx) + " " + win_name(to, ctx) + " " + path_word(to, ctx, false) +
           " " + path_word(a.names[0], ctx);
}

std::string move_sh(const Text& t, Ctx& ctx) {
    FileArgs a = file_args(t, 1);
    if (!only(a.switches, {"y", "-y"})) return refuse(t, "move /" + a.switches.back(), ctx);
    if (a.names.size() != 2) return syntax_error();
    return "merva_move " + overwrite_mode(a.switches, ctx) + " " + win_name(a.names[1], ctx) + " " +
           path_word(a.names[1], ctx, false) + " " + path_word(a.names[0], ctx);
}

// "ren": the new name is a bare name; "*.ext" gives each file of a pattern
// that extension; other wildcard forms are not carried out.
std::string ren_sh(const Text& t, const std::vector<Word>& ws, Ctx& ctx) {
    FileArgs a = file_args(t, 1);
    if (!a.switches.empty()) return "merva_err " + quote("Invalid switch - /" + a.switches[0]);
    if (a.names.size() != 2) return syntax_error();
    const Text& to = a.names[1];
    for (const Ch& c : to)
        if (c.is('\\') || c.is('/') || c.is(':')) return syntax_error();
    bool wild_to = std::any_of(to.begin(), to.end(), [](const Ch& c) { return c.is('*') || c.is('?'); });
    if (!wild_to) return "merva_ren " + as_data(to) + " " + path_word(a.names[0], ctx);
    Text ext = to.size() > 1 && to[0].is('*') && to[1].is('.') ? slice(to, 1) : Text();
    bool plain_ext = !ext.empty() &&
                     std::none_of(ext.begin(), ext.end(), [](const Ch& c) { return c.is('*') || c.is('?'); });
    if (!plain_ext || !is_wild(a.names[0]))
        return refuse(t, low_text(ws[0].text) + " to " + rt::alltrim(bytes(to)), ctx);
    return "merva_renx " + as_data(ext) + " " + path_word(a.names[0], ctx);
}

std::string rd_sh(const Text& t, const std::vector<Word>& ws, Ctx& ctx) {
    FileArgs a = file_args(t, 1);
    std::string flags = "-";
    for (const std::string& s : a.switches) {
        if (s == "s" || s == "q") flags += static_cast<char>(std::toupper(s[0]));
        else return "merva_err " + quote("Invalid switch - /" + s);
    }
    if (a.names.empty()) return syntax_error();
    std::string out;
    for (const Text& n : a.names)
        out += (out.empty() ? "" : "; ") + ("merva_rd " + flags + " " + as_data(n) + " " + path_word(n, ctx, false));
    (void)ws;
    return out;
}

std::string type_sh(const Text& t, Ctx& ctx) {
    FileArgs a = file_args(t, 1);
    if (!a.switches.empty()) return "merva_err " + quote("Invalid switch - /" + a.switches[0]);
    if (a.names.empty()) return syntax_error();
    std::string out = "merva_type";
    for (const Text& n : a.names) out += " " + path_word(n, ctx);
    return out;
}

// "dir": the plain listing and /b, of a folder or a pattern.
std::string dir_sh(const Text& t, Ctx& ctx) {
    FileArgs a = file_args(t, 1);
    if (!only(a.switches, {"b"})) return refuse(t, "dir /" + a.switches.back(), ctx);
    if (a.names.size() > 1) return refuse(t, "dir of several names", ctx);
    Text n = a.names.empty() ? literal(".") : a.names[0];
    std::string bare = has(a.switches, "b") ? "B" : "-";
    Text shown = is_wild(n) ? folder_of(n) : n;
    return "merva_dir " + bare + " " + win_name(shown, ctx) + " " + path_word(n, ctx);
}

std::string md_sh(const Text& t, Ctx& ctx) {
    FileArgs a = file_args(t, 1);
    if (!a.switches.empty()) return "merva_err " + quote("Invalid switch - /" + a.switches[0]);
    if (a.names.empty()) return syntax_error();
    std::string out;
    for (const Text& n : a.names)
        out += (out.empty() ? "" : "; ") + ("merva_md " + as_data(n) + " " + path_word(n, ctx, false));
    return out;
}

// One command of a line without its "if" conditions and redirections (its
// trailing blanks kept: echo prints them).
std::string simple_sh(const Text& raw, Ctx& ctx) {
    Text t = ltrim(raw);
    while (!t.empty() && t[0].is('@')) t = ltrim(slice(t, 1));
    if (t.empty()) return {};
    std::string low = low_text(t);
    std::vector<Word> ws = words(t);
    std::string w = low_text(ws[0].text);
    auto after = [&](std::size_t n) { return trim(slice(t, n)); };
    auto rest_from = [&](std::size_t word) { return slice(t, ws[word].begin); };
    auto word_bytes = [&](std::size_t word) { return bytes(unquote(ws[word].text)); };

    if (low.rfind("::", 0) == 0 || w == "rem" || t[0].is(':')) return {};
    if (t[0].is('(') || t[0].is(')')) return refuse(t, "a block in parentheses", ctx);
    if (w == "goto") return ws.size() > 1 ? goto_sh(word_bytes(1), ctx) : syntax_error();
    if (low.rfind("pause", 0) == 0 && (low.size() == 5 || low[5] == ' ')) return "merva_pause";
    if (w == "set") {
        Text arg = after(3);
        if (arg.size() > 1 && arg.front().is('"') && arg.back().is('"')) arg = slice(arg, 1, arg.size() - 1);
        std::size_t eq = 0;
        while (eq < arg.size() && !arg[eq].is('=')) ++eq;
        Text name = slice(arg, 0, eq);
        if (eq < arg.size() && !has_ref(name) && is_ident(bytes(name))) {
            std::string n = var_name(bytes(name));
            if (eq + 1 == arg.size()) return "unset " + n;
            return n + "=" + as_data(slice(arg, eq + 1)) + "; export " + n;
        }
        std::string form = ws.size() > 1 && ws[1].text[0].is('/') ? "set " + low_text(ws[1].text) : "set";
        return refuse(t, form == "set" && ws.size() > 1 ? "set without a name and =" : form, ctx);
    }
    // echo: the text after "echo" and one blank (or the "." or ":" of
    // "echo." and "echo:", which print an empty line when nothing follows).
    if (low.rfind("echo.", 0) == 0 || low.rfind("echo:", 0) == 0)
        return t.size() == 5 ? "echo" : "printf '%s\\n' " + as_data(slice(t, 5));
    if (w == "echo") {
        if (rt::alltrim(low.substr(4)).empty())
            return "printf '%s\\n' " + quote(ctx.echo_on ? "ECHO is on." : "ECHO is off.");
        return echo_sh(t, 5, ctx);
    }
    if (w == "color" || w == "title" || w == "mode" || w == "chcp") return ":";
    if (w == "cls") return "printf '\\033[H\\033[2J'";
    // cd and chdir (cmd also takes "cd\dir" and "cd.." without a blank).
    std::size_t kw = low.rfind("chdir", 0) == 0 ? 5 : low.rfind("cd", 0) == 0 ? 2 : 0;
    if (kw && (t.size() == kw || t[kw].blank() || t[kw].is('\\') || t[kw].is('.'))) {
        Text arg = after(kw);
        if (low_text(arg).rfind("/d", 0) == 0) arg = trim(slice(arg, 2));
        if (arg.empty()) return "pwd";
        if (has_ref(arg)) return "merva_cd " + path_word(arg, ctx, false);
        std::string a = bytes(unquote(arg));
        if (is_drive_spec(a)) a = rt::fs::truename(a);  // that drive's current folder
        std::string word = path_word(literal(a), ctx, false);
        ctx.folder = resolve(ctx.folder, a);
        return "merva_cd " + word;
    }
    if (is_drive_spec(bytes(t)) && !has_ref(t)) {
        ctx.folder = rt::fs::truename(bytes(t));
        return "merva_cd " + quote(host_of(ctx.folder, ctx.folder));
    }
    if (w == "exit") {
        std::string code;
        bool b = false;
        for (std::size_t i = 1; i < ws.size(); ++i) {
            if (low_text(ws[i].text) == "/b") b = true;
            else code = bytes(ws[i].text);
        }
        if (b && ctx.called) return is_number(code) ? "merva_el=" + code + "; return " + code : "return $merva_el";
        return is_number(code) ? "merva_exit " + code : "merva_exit";
    }
    if (w == "call") return ws.size() > 1 ? program(rest_from(1), ctx) : std::string(":");
    if (w == "del" || w == "erase") return del_sh(t, ws, ctx);
    if (w == "md" || w == "mkdir") return md_sh(t, ctx);
    if (w == "rd" || w == "rmdir") return rd_sh(t, ws, ctx);
    if (w == "copy") return copy_sh(t, ctx);
    if (w == "move") return move_sh(t, ctx);
    if (w == "ren" || w == "rename") return ren_sh(t, ws, ctx);
    if (w == "type") return type_sh(t, ctx);
    if (w == "dir") return dir_sh(t, ctx);
    if (w == "start") {
        std::size_t i = 1;
        bool wait = false;
        if (i < ws.size() && ws[i].text[0].is('"')) ++i;  // the window title
        for (; i < ws.size() && ws[i].text[0].is('/'); ++i)
            if (low_text(ws[i].text) == "/wait") wait = true;
        if (i >= ws.size()) return ":";
        std::string cmd = program(rest_from(i), ctx);
        return wait ? cmd : "( " + cmd + " ) &";
    }
    // The first word as cmd reads a command's name: up to a blank, a "/",
    // ";", "," or "=" ("dir/b" and "echo," are commands of cmd's own).
    std::string name;
    for (char c : bytes(unquote(ws[0].text))) {
        if (c == '/' || c == ';' || c == ',' || c == '=' || c == '+') break;
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (is_internal(name) || is_internal(w)) return refuse(t, is_internal(name) ? name : w, ctx);
    return program(t, ctx);
}

// The conditions at the start of a command ("if [/i] [not] exist P",
// "if [not] errorlevel N", "if [/i] [not] A==B", "if [not] defined NAME",
// one after another), each as a shell test; `t` loses them. False when an
// "if" of another form stands there.
bool conditions(Text& t, std::vector<std::string>& tests, const Ctx& ctx) {
    std::vector<Word> ws = words(t);
    std::size_t k = 0;  // the word the next condition starts at
    bool plain = true;
    while (k < ws.size() && low_text(ws[k].text) == "if") {
        std::size_t i = k + 1;
        bool nocase = i < ws.size() && low_text(ws[i].text) == "/i";
        if (nocase) ++i;
        bool neg = i < ws.size() && low_text(ws[i].text) == "not";
        if (neg) ++i;
        if (i + 1 >= ws.size()) {
            plain = false;
            break;
        }
        std::string kind = low_text(ws[i].text);
        std::string no = neg ? "! " : "";
        // "A==B", "A ==B", "A== B" or "A == B": the texts, quotes included.
        Text joined;
        std::size_t used = 0;
        for (std::size_t j = i; j < ws.size() && j < i + 3; ++j) {
            joined.insert(joined.end(), ws[j].text.begin(), ws[j].text.end());
            std::string lj = low_text(joined);
            auto eq = lj.find("==");
            if (eq != std::string::npos && eq > 0 && eq + 2 < lj.size()) {
                used = j - i + 1;
                break;
            }
        }
        if (kind == "exist" && i + 2 < ws.size()) {
            tests.push_back(no + "merva_exist " + path_word(ws[i + 1].text, ctx));
            k = i + 2;
        } else if (kind == "errorlevel" && i + 2 < ws.size() && !has_ref(ws[i + 1].text) &&
                   is_number(bytes(ws[i + 1].text))) {
            // It holds when the errorlevel is N or more.
            tests.push_back("[ \"$merva_el\" " + std::string(neg ? "-lt " : "-ge ") + bytes(ws[i + 1].text) + " ]");
            k = i + 2;
        } else if (kind == "defined" && i + 2 < ws.size() && !has_ref(ws[i + 1].text) &&
                   is_ident(bytes(ws[i + 1].text))) {
            tests.push_back(no + "[ -n \"${" + var_name(bytes(ws[i + 1].text)) + "+1}\" ]");
            k = i + 2;
        } else if (used && i + used < ws.size()) {
            std::string lj = low_text(joined);
            auto eq = lj.find("==");
            Text a = slice(joined, 0, eq), b = slice(joined, eq + 2);
            tests.push_back(no + (nocase ? "merva_ieq " + as_data(a) + " " + as_data(b)
                                         : "[ " + as_data(a) + " = " + as_data(b) + " ]"));
            k = i + used;
        } else {
            plain = false;
            break;
        }
    }
    if (k > 0) t = k < ws.size() ? slice(t, ws[k].begin) : Text();
    return plain;
}

// A whole line: its commands with their operators; an "if" takes the rest
// of the line as its body, as in cmd. Conditions one after another join in
// one test ("if exist a if exist b x": both must hold), so however many
// there are, neither this nor the shell nests deeper.
std::string line_to_sh(std::string_view raw, Ctx& ctx) {
    Text line = ltrim(expand(raw, ctx.batch));
    while (!line.empty() && line[0].is('@')) line = ltrim(slice(line, 1));
    if (line.empty()) return {};
    std::string low = low_text(line);
    if (low.rfind("::", 0) == 0 || line[0].is(':') || low == "rem" || low.rfind("rem ", 0) == 0 ||
        low.rfind("rem\t", 0) == 0)
        return {};
    std::string out, closing;
    std::vector<Simple> cmds = commands(line);
    for (Simple& s : cmds) {
        std::vector<std::string> tests;
        std::string sh;
        Text whole = s.text;
        std::string_view unknown = unknown_expansion(s.text);
        for (const Redirect& r : s.redirects)
            if (unknown.empty()) unknown = unknown_expansion(r.target);
        if (!unknown.empty()) {
            sh = refuse(whole, std::string(unknown), ctx);
        } else if (!conditions(s.text, tests, ctx)) {
            sh = refuse(whole, "this form of if", ctx);
            tests.clear();
        } else if (!tests.empty() && !trim(s.text).empty() && (trim(s.text)[0].is('('))) {
            sh = refuse(whole, "an if with a block in parentheses", ctx);
            tests.clear();
        } else {
            sh = simple_sh(s.text, ctx);
        }
        if (!tests.empty()) {
            out += "if ";
            for (std::size_t i = 0; i < tests.size(); ++i) out += (i ? " && " : "") + tests[i];
            out += "; then ";
            closing += "; fi";
        }
        if (sh.empty() && tests.empty() && s.redirects.empty() && cmds.size() == 1) return {};  // "echo off"
        if (sh.empty()) sh = ":";
        // A command that is not carried out writes nothing: of its
        // redirections only those of its messages stay ("2>nul"), so a file
        // it names is neither made nor emptied.
        if (sh.rfind("merva_refuse ", 0) == 0)
            std::erase_if(s.redirects, [](const Redirect& r) {
                return r.op.rfind("2>", 0) != 0 || !unknown_expansion(r.target).empty();
            });
        std::string redirects;
        for (const Redirect& r : s.redirects) redirects += " " + redirect_sh(r, ctx);
        if (!redirects.empty() || cmds.size() > 1) sh = "{ " + sh + "; }" + redirects;
        out += sh;
        if (s.op == "&") out += "; ";
        else if (!s.op.empty()) out += " " + s.op + " ";
    }
    return out + closing;
}

// The drive table for paths the running script makes: "X:..." on a drive's
// host folder, "\..." on the drive given first, "\" to "/".
std::string host_function() {
    std::string arms, roots;
    for (char d = 'A'; d <= 'Z'; ++d) {
        std::string root = rt::fs::host_path(std::string(1, d) + ":\\");
        if (root.empty()) continue;
        while (!root.empty() && root.back() == '/') root.pop_back();
        std::string pat = std::string("[") + d + static_cast<char>(std::tolower(d)) + "]";
        arms += pat + ":*) merva_r=" + quote(root) + "; merva_h=${merva_h#??} ;; ";
        roots += std::string(1, d) + ") merva_r=" + quote(root) + " ;; ";
    }
    return "merva_host() { merva_h=$2; merva_r=; case $merva_h in " + arms + "[\\\\/]*) case $1 in " + roots +
           "esac ;; *) merva_r=. ;; esac; "
           "while :; do case $merva_h in [\\\\/]*) merva_h=${merva_h#?} ;; *) break ;; esac; done; "
           "merva_o=$merva_r/; while :; do case $merva_h in *\\\\*) merva_o=$merva_o${merva_h%%\\\\*}/; "
           "merva_h=${merva_h#*\\\\} ;; *) break ;; esac; done; printf '%s' \"$merva_o$merva_h\"; }\n";
}

// The lines of a batch text: up to its first 0x1A byte, CRs dropped.
std::vector<std::string> lines_of(std::string_view text) {
    auto eof = text.find('\x1A');
    if (eof != std::string_view::npos) text = text.substr(0, eof);
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t nl = text.find('\n', pos);
        std::string line(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        out.push_back(std::move(line));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return out;
}

bool is_label(std::string_view line) {
    std::string l = rt::alltrim(line);
    return l.size() > 1 && l[0] == ':' && l[1] != ':';
}

// Whether a line holds the word "goto" ("if exist x goto y" too).
bool has_goto(std::string_view line) {
    std::string l = rt::lower(line);
    for (std::size_t at = l.find("goto"); at != std::string::npos; at = l.find("goto", at + 1)) {
        bool start = at == 0 || l[at - 1] == ' ' || l[at - 1] == '\t' || l[at - 1] == '@' || l[at - 1] == '&' ||
                     l[at - 1] == '|' || l[at - 1] == '(';
        bool end = at + 4 == l.size() || l[at + 4] == ' ' || l[at + 4] == '\t' || l[at + 4] == ':';
        if (start && end) return true;
    }
    return false;
}

// How many more blocks a line opens than it closes: its "(" less its ")"
// outside double quotes and not after "^".
int balance(std::string_view line) {
    int n = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '^') ++i;
        else if (!quoted && c == '(') ++n;
        else if (!quoted && c == ')') --n;
    }
    return n;
}

// The dispatch over the parts [lo, hi) whose numbers share their first
// `digit` digits: one "case" on each further digit, so that a jump takes as
// many steps as a part number has digits, however many parts there are.
void dispatch(const std::vector<std::string>& parts, std::size_t lo, std::size_t hi, std::size_t digit,
              std::size_t width, std::string& out) {
    std::size_t step = 1;
    for (std::size_t i = digit + 1; i < width; ++i) step *= 10;
    for (std::size_t from = lo; from < hi; from = (from / step + 1) * step) {
        std::size_t to = std::min(hi, (from / step + 1) * step);
        char d = part_number(from, width)[digit];
        out += std::string(digit, '?') + d + (digit + 1 < width ? "*" : "") + ")\n";
        if (digit + 1 < width) {
            out += "case $merva_at in\n";
            dispatch(parts, from, to, digit + 1, width, out);
            out += "esac ;;\n";
        } else {
            out += parts[from];
            out += "merva_at=" + (from + 1 < parts.size() ? part_number(from + 1, width) : std::string("e")) + " ;;\n";
        }
    }
}

// A text that uses "goto" becomes a loop over its parts, one part from
// each label to the next:
//   merva_at=0; while :; do case $merva_at in
//   0) ...; merva_at=1 ;;  1) ...; merva_at=2 ;;  *) break ;; esac; done
// so that "goto" is "merva_at=N; continue". With ten parts or more the
// number is read one digit at a time (nested "case"s).
std::string convert(std::string_view text, Ctx ctx) {
    std::vector<std::string> lines = lines_of(text);
    bool uses_goto = false;
    Labels labels;
    std::size_t count = 1;
    for (const std::string& line : lines) {
        if (is_label(line)) labels.emplace(label_of(line), count++);
        else uses_goto = uses_goto || has_goto(line);
    }
    // A refused line that opens a block in parentheses takes the block's
    // lines with it: none of them runs on its own.
    int open = 0;
    auto translate = [&](const std::string& line) -> std::string {
        if (open > 0) {
            open += balance(line);
            return {};
        }
        std::string sh = line_to_sh(line, ctx);
        if (sh.find("merva_refuse") != std::string::npos) open = balance(line);
        return sh;
    };
    if (!uses_goto) {
        std::string out;
        for (const std::string& line : lines) {
            std::string sh = translate(line);
            if (!sh.empty()) out += sh + "\n";
        }
        return out;
    }
    ctx.labels = &labels;
    ctx.width = std::to_string(count - 1).size();
    std::vector<std::string> parts(1);
    for (const std::string& line : lines) {
        if (is_label(line)) {
            parts.emplace_back();
            continue;
        }
        std::string sh = translate(line);
        if (!sh.empty()) parts.back() += sh + "\n";
    }
    std::string out = "merva_at=" + part_number(0, ctx.width) + "\nwhile :; do\ncase $merva_at in\n";
    dispatch(parts, 0, parts.size(), 0, ctx.width, out);
    return out + "*) break ;;\nesac\ndone\n";
}

// What every script starts with: the errorlevel, the PATH of the tools the
// helpers start, and the end, which hands the errorlevel whole to the
// program on descriptor 4 (the exit code keeps only its low 8 bits).
constexpr const char* kStart =
    "merva_el=0\nmerva_tools=$PATH\n"
    "merva_exit() { merva_el=${1:-$merva_el}; { printf '%s\\n' \"$merva_el\" >&4; } 2>/dev/null; "
    "exit $((merva_el & 255)); }\n";

}  // namespace

std::string batch_to_sh(std::string_view batch_text, bool batch_file, std::vector<std::string>* refused) {
    Script script;
    script.refused = refused;
    Ctx ctx{&script, rt::fs::cwd()};
    ctx.batch = batch_file;
    std::string body = convert(batch_text, ctx);
    std::string all = script.definitions + body;
    return kStart + detail::helpers_for(all, host_function) + "# batch\n" + all + "merva_exit\n";
}

}  // namespace rt::process
