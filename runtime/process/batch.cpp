// A batch file the program wrote, turned into a POSIX shell script: the few
// words the program's batch files use (listed in rt/process.h); the rest of
// a line is handed to the shell as written.
#include <algorithm>
#include <cctype>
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

// The words of a line with their places; double quotes stay with their
// word, blanks inside them are kept.
struct Word {
    std::string text;
    std::size_t begin = 0, end = 0;  // [begin, end) in the line
};
std::vector<Word> words(std::string_view s) {
    std::vector<Word> out;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == ' ' || c == '\t')) continue;
        if (out.empty() || out.back().end != i) out.push_back(Word{{}, i, i});
        out.back().text += c;
        out.back().end = i + 1;
    }
    return out;
}

std::string unquote(std::string_view w) {
    std::string r;
    for (char c : w)
        if (c != '"') r += c;
    return r;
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

// The expansion that starts with the "%" at s[i]: %% is %, %1..%9 are "$1"
// .. "$9" ($1 .. $9 inside double quotes), %NAME% is ${NAME}. Appends it to
// r and moves i to its last character; false when no expansion starts there.
bool percent(std::string_view s, std::size_t& i, std::string& r, bool in_quotes) {
    if (s[i] != '%' || i + 1 >= s.size()) return false;
    char n = s[i + 1];
    if (n == '%') {
        r += '%';
        ++i;
        return true;
    }
    if (n >= '0' && n <= '9') {
        r += in_quotes ? std::string("$") + n : std::string("\"$") + n + '"';
        ++i;
        return true;
    }
    auto close = s.find('%', i + 1);
    if (close == std::string_view::npos || !is_ident(s.substr(i + 1, close - i - 1))) return false;
    r += "${" + var_name(s.substr(i + 1, close - i - 1)) + "}";
    i = close;
    return true;
}

// The rest of a line handed on: CP866 to UTF-8, "nul" redirections to
// /dev/null, the % expansions.
std::string pass(std::string_view s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '>') {
            r += c;
            std::size_t j = i + 1;
            while (j < s.size() && s[j] == ' ') ++j;
            if (j + 3 <= s.size() && rt::lower(s.substr(j, 3)) == "nul" &&
                (j + 3 == s.size() || !std::isalnum(static_cast<unsigned char>(s[j + 3])))) {
                r += std::string(s.substr(i + 1, j - i - 1)) + "/dev/null";
                i = j + 2;
            }
            continue;
        }
        if (percent(s, i, r, false)) continue;
        r += rt::to_utf8(std::string_view(&s[i], 1));
    }
    return r;
}

// A text as one double-quoted shell word with its % expansions live.
std::string dquote(std::string_view s) {
    std::string r = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (percent(s, i, r, true)) continue;
        if (s[i] == '"' || s[i] == '\\' || s[i] == '$' || s[i] == '`') r += '\\';
        r += rt::to_utf8(std::string_view(&s[i], 1));
    }
    return r + "\"";
}

// A folder or file name taken from `folder` as cmd would take it.
std::string resolve(const std::string& folder, const std::string& name) {
    if (name.size() >= 2 && name[1] == ':') return rt::fs::truename(name);
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return rt::fs::truename(folder.substr(0, 2) + name);
    return rt::fs::truename(folder + "\\" + name);
}

// A Windows path (CP866, quotes allowed) as a shell word in UTF-8: a path
// with a drive or from a root goes through the drive table, and so does a
// relative one holding the stand-in for a host character (rt/fs.h), taken
// from `folder`; any other relative one only has its "\" turned into "/".
// Wildcards of the last part stay live.
std::string path_word(std::string_view w, const std::string& folder) {
    std::string p = unquote(w);
    if (p.empty()) return "''";
    std::string tail;
    auto sep = p.find_last_of("\\/:");
    std::string last = sep == std::string::npos ? p : p.substr(sep + 1);
    if (last.find_first_of("*?") != std::string::npos) {
        tail = rt::to_utf8(last);
        p = sep == std::string::npos ? std::string() : p.substr(0, sep + 1);
        if (p.empty()) return tail;
    }
    std::string host;
    bool absolute = p[0] == '\\' || p[0] == '/' || (p.size() >= 2 && is_drive_spec(p.substr(0, 2)));
    if (absolute) host = rt::fs::host_path(p);
    else if (p.find(rt::fs::kStandIn) != std::string::npos) host = rt::fs::host_path(resolve(folder, p));
    if (host.empty()) {
        host = rt::to_utf8(p);
        std::replace(host.begin(), host.end(), '\\', '/');
    }
    if (!tail.empty() && host.back() != '/') host += '/';
    return quote(host) + tail;
}

// The operands of a file command: the words from `from` on, switches
// ("/Q", "/Y" ...) dropped, up to a redirection, which is handed on.
struct Operands {
    std::vector<std::string> paths;
    std::string redirect;
};
Operands operands(std::string_view line, const std::vector<Word>& ws, std::size_t from) {
    Operands o;
    for (std::size_t i = from; i < ws.size(); ++i) {
        const std::string& t = ws[i].text;
        if (t[0] == '>' || t[0] == '<' || (t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[0])) && t[1] == '>')) {
            o.redirect = " " + pass(line.substr(ws[i].begin));
            break;
        }
        if (t.size() > 1 && t[0] == '/') continue;
        o.paths.push_back(t);
    }
    return o;
}

// What a conversion follows: how deep in called batch files it is, and the
// folder the script will be in (its "cd" lines followed), where "call"
// looks for batch files.
struct Ctx {
    int depth = 0;
    std::string folder;
    // The labels of a text that uses "goto" (lower case, in their order); the
    // script is then a loop over the parts between them. Null otherwise.
    const std::vector<std::string>* labels = nullptr;
};
constexpr int kMaxCallDepth = 4;

std::string convert(std::string_view text, Ctx ctx);

// A command whose first word may be a Windows path or a batch file (run
// through the shell after its own conversion).
std::string command(std::string_view line, Ctx& ctx) {
    std::vector<Word> ws = words(line);
    if (ws.empty()) return {};
    std::string first = unquote(ws[0].text);
    std::string rest = pass(line.substr(ws[0].end));
    std::string batch;
    if (is_batch_name(first)) batch = resolve(ctx.folder, first);
    else if (first.find_first_of(".:\\/") == std::string::npos) batch = resolve(ctx.folder, first + ".bat");
    if (!batch.empty() && ctx.depth < kMaxCallDepth && rt::fs::file(batch)) {
        Ctx inner{ctx.depth + 1, ctx.folder, nullptr};
        std::string script = convert(rt::fs::memoread(batch), inner);
        return "/bin/sh -c " + quote(script) + " " + quote(rt::to_utf8(first)) + rest;
    }
    if (first.find('\\') != std::string::npos || (first.size() > 2 && first[1] == ':'))
        return path_word(ws[0].text, ctx.folder) + rest;
    return pass(line);
}

// A label as cmd compares it: its first word, without its ":", in lower case.
std::string label_of(std::string_view text) {
    std::string l = rt::lower(rt::alltrim(text));
    if (!l.empty() && l[0] == ':') l.erase(0, 1);
    auto end = l.find_first_of(" \t");
    return end == std::string::npos ? l : l.substr(0, end);
}

// "goto L": the loop goes on at L's part; ":eof" ends the script, as an
// unknown label does after cmd's message.
std::string goto_sh(std::string_view target, const std::string& redirect, const Ctx& ctx) {
    std::string l = label_of(target);
    if (l == "eof") return "break";
    if (ctx.labels) {
        auto it = std::find(ctx.labels->begin(), ctx.labels->end(), l);
        if (it != ctx.labels->end())
            return "merva_at=" + std::to_string(it - ctx.labels->begin() + 1) + "; continue";
    }
    return "{ echo " + quote("The system cannot find the batch label specified - " + rt::to_utf8(l)) +
           " >&2; }" + redirect + "; break";
}

std::string line_to_sh(std::string_view raw, Ctx& ctx) {
    std::string line = rt::alltrim(raw);
    while (!line.empty() && line[0] == '@') line = rt::ltrim(std::string_view(line).substr(1));
    if (line.empty()) return {};
    std::string low = rt::lower(line);
    std::vector<Word> ws = words(line);
    std::string w = rt::lower(ws[0].text);
    auto after = [&](std::size_t n) { return rt::alltrim(std::string_view(line).substr(std::min(n, line.size()))); };
    auto rest_from = [&](std::size_t word) { return std::string_view(line).substr(ws[word].begin); };

    // Remarks and labels (convert() starts a part of the loop at a label).
    if (low.rfind("::", 0) == 0 || w == "rem" || line[0] == ':') return {};
    if (w == "goto" && ws.size() > 1) return goto_sh(ws[1].text, pass(line.substr(ws[1].end)), ctx);
    if (low.rfind("pause", 0) == 0 && (low.size() == 5 || low[5] == ' ' || low[5] == '>'))
        return "merva_pause" + pass(line.substr(5));
    if (w == "set" && ws.size() > 1) {
        std::string arg = after(3);
        if (arg.size() > 1 && arg.front() == '"' && arg.back() == '"') arg = arg.substr(1, arg.size() - 2);
        auto eq = arg.find('=');
        if (eq != std::string::npos && is_ident(arg.substr(0, eq))) {
            std::string name = var_name(arg.substr(0, eq));
            if (eq + 1 == arg.size()) return "unset " + name;
            return name + "=" + dquote(std::string_view(arg).substr(eq + 1)) + "; export " + name;
        }
    }
    if (low.rfind("echo.", 0) == 0 || low.rfind("echo:", 0) == 0) return "echo " + pass(line.substr(5));
    if (w == "echo") {
        std::string arg = rt::lower(after(4));
        if (arg == "off" || arg == "on") return {};
        return pass(line);
    }
    if (w == "color" || w == "title" || w == "mode" || w == "chcp") return ":";
    if (w == "cls") return "printf '\\033[H\\033[2J'";
    // cd and chdir (cmd also takes "cd\dir" and "cd.." without a blank).
    std::size_t kw = low.rfind("chdir", 0) == 0 ? 5 : low.rfind("cd", 0) == 0 ? 2 : 0;
    if (kw && (line.size() == kw || line[kw] == ' ' || line[kw] == '\\' || line[kw] == '.')) {
        std::string arg = after(kw);
        if (rt::lower(arg).rfind("/d", 0) == 0) arg = rt::alltrim(std::string_view(arg).substr(2));
        if (arg.empty()) return "pwd";
        if (is_drive_spec(arg)) arg = rt::fs::truename(arg);  // that drive's current folder
        std::string word = path_word(arg, ctx.folder);
        ctx.folder = resolve(ctx.folder, unquote(arg));
        return "cd -- " + word;
    }
    if (is_drive_spec(line)) {
        ctx.folder = rt::fs::truename(line);
        return "cd -- " + path_word(ctx.folder, ctx.folder);
    }
    if (w == "exit") {
        std::string code;
        for (std::size_t i = 1; i < ws.size(); ++i)
            if (rt::lower(ws[i].text) != "/b") code = ws[i].text;
        return is_number(code) ? "exit " + code : "exit";
    }
    if (w == "call") return ws.size() > 1 ? command(rest_from(1), ctx) : std::string(":");
    if (w == "if") {
        std::size_t i = 1;
        if (i < ws.size() && rt::lower(ws[i].text) == "/i") ++i;
        bool neg = i < ws.size() && rt::lower(ws[i].text) == "not";
        if (neg) ++i;
        if (i + 2 < ws.size() && rt::lower(ws[i].text) == "exist") {
            std::string body = line_to_sh(rest_from(i + 2), ctx);
            return std::string("if [ ") + (neg ? "! " : "") + "-e " + path_word(ws[i + 1].text, ctx.folder) +
                   " ]; then " + (body.empty() ? ":" : body) + "; fi";
        }
        // "if errorlevel N" holds when the last command ended with N or more.
        if (i + 2 < ws.size() && rt::lower(ws[i].text) == "errorlevel" && is_number(ws[i + 1].text)) {
            std::string body = line_to_sh(rest_from(i + 2), ctx);
            return std::string("if [ $? ") + (neg ? "-lt " : "-ge ") + ws[i + 1].text + " ]; then " +
                   (body.empty() ? ":" : body) + "; fi";
        }
        return pass(line);
    }
    if (w == "del" || w == "erase" || w == "md" || w == "mkdir") {
        Operands o = operands(line, ws, 1);
        std::string r = w[0] == 'm' ? "mkdir -p --" : "rm -f --";
        for (const std::string& p : o.paths) r += " " + path_word(p, ctx.folder);
        return r + o.redirect;
    }
    if (w == "copy") {
        Operands o = operands(line, ws, 1);
        if (o.paths.empty()) return pass(line);
        return "cp -f -- " + path_word(o.paths[0], ctx.folder) + " " + (o.paths.size() > 1 ? path_word(o.paths[1], ctx.folder) : ".") +
               o.redirect;
    }
    if (w == "ren" || w == "rename") {
        Operands o = operands(line, ws, 1);
        if (o.paths.size() < 2) return pass(line);
        // The new name stays in the old file's folder.
        std::string from = unquote(o.paths[0]);
        auto sep = from.find_last_of("\\:");
        std::string to = (sep == std::string::npos ? std::string() : from.substr(0, sep + 1)) + unquote(o.paths[1]);
        return "mv -f -- " + path_word(from, ctx.folder) + " " + path_word(to, ctx.folder) + o.redirect;
    }
    if (w == "start") {
        std::size_t i = 1;
        bool wait = false;
        if (i < ws.size() && ws[i].text[0] == '"') ++i;  // the window title
        for (; i < ws.size() && ws[i].text[0] == '/'; ++i)
            if (rt::lower(ws[i].text) == "/wait") wait = true;
        if (i >= ws.size()) return ":";
        std::string cmd = command(rest_from(i), ctx);
        return wait ? cmd : "( " + cmd + " ) &";
    }
    return command(line, ctx);
}

// "pause": cmd's prompt, then one key from the terminal (in raw mode for
// that key), then a new line.
constexpr const char* kPause =
    "merva_pause() { printf '%s' 'Press any key to continue . . . '; "
    "merva_tty=$(stty -g 2>/dev/null); stty -icanon -echo min 1 time 0 2>/dev/null; "
    "dd bs=1 count=1 >/dev/null 2>&1; [ -n \"$merva_tty\" ] && stty \"$merva_tty\" 2>/dev/null; echo; }\n";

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

// A text that uses "goto" (anywhere: "if exist x goto y" too) becomes a loop
// over its parts, one part from each label to the next:
//   merva_at=0; while :; do case $merva_at in
//   0) ...; merva_at=1 ;;  1) ...; merva_at=2 ;;  *) break ;; esac; done
// so that "goto" is "merva_at=N; continue".
std::string convert(std::string_view text, Ctx ctx) {
    std::vector<std::string> lines = lines_of(text);
    bool uses_goto = false;
    std::vector<std::string> labels;
    for (const std::string& line : lines) {
        if (is_label(line)) labels.push_back(label_of(line));
        else
            for (const Word& w : words(line)) uses_goto = uses_goto || rt::lower(w.text) == "goto";
    }
    std::string out;
    if (uses_goto) {
        ctx.labels = &labels;
        out += "merva_at=0\nwhile :; do\ncase $merva_at in\n0)\n";
    }
    std::size_t part = 0;
    for (const std::string& line : lines) {
        if (uses_goto && is_label(line)) {
            ++part;
            out += "merva_at=" + std::to_string(part) + " ;;\n" + std::to_string(part) + ")\n";
            continue;
        }
        std::string sh = line_to_sh(line, ctx);
        if (!sh.empty()) out += sh + "\n";
    }
    if (uses_goto) out += "merva_at=" + std::to_string(part + 1) + " ;;\n*) break ;;\nesac\ndone\n";
    if (out.find("merva_pause") != std::string::npos) out = kPause + out;
    return out;
}

}  // namespace

std::string batch_to_sh(std::string_view batch_text) { return convert(batch_text, Ctx{0, rt::fs::cwd()}); }

}  // namespace rt::process
