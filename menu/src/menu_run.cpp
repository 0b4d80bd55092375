#include "menu_run.h"

#include <memory>
#include <utility>
#include <vector>

#include "cmd_quote.h"
#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/platform.h"
#include "rt/process.h"
#include "rt/text.h"
#include "rt/tracelog.h"
#include "service.h"

using namespace rt::literals;

namespace merva {

namespace {

constexpr std::string_view kBatchTokens[] = {".bat", ".exe", "@", "echo", "call ", "if ", "(", "goto", "exit"};

// The first n characters in lower case equal the keyword (exact comparison:
// "rem" is "rem ").
bool keyword(std::string_view line, std::string_view word, std::size_t n) {
    return rt::text_equal(rt::lower(line.substr(0, n)), word, true);
}

// The rest of a line after its first n characters, trimmed.
std::string rest(std::string_view line, std::size_t n) {
    return rt::alltrim(n < line.size() ? line.substr(n) : std::string_view());
}

// The screen while commands run: the desktop.
void paint_desktop() {
    rt::con::scroll_all();
    rt::con::setpos(0, 0);
    rt::con::dispbox(0, 0, rt::con::maxrow(), rt::con::maxcol(), rt::replicate("░"_866, 9), colr_attr(50));
}

// Runs a command line through the command interpreter; its exit code is not looked at.
void run(const std::string& line) { rt::process::run(line); }

bool disk_change(std::string_view arg) { return !arg.empty() && rt::fs::diskchange(arg[0]); }

// The command line that runs the batch file: its full path, quoted so that
// blanks, "&" and brackets in the folder's name stay part of it. The
// interpreter expands %NAME% on its command line even inside quotes, so a
// folder whose name holds a "%" would name another file; the batch file is
// then named from the working directory, where the command starts.
std::string batch_command(const std::string& batch) {
    if (batch.find('%') == std::string::npos) return "\"" + batch + "\"";
    return "\".\\" + batch.substr(batch.rfind('\\') + 1) + "\"";
}

}  // namespace

namespace {

// The first of the characters outside double quotes, from position n (a
// quote left open runs to the end of the line, as for cmd).
std::size_t find_outside_quotes(std::string_view line, std::string_view chars, std::size_t n) {
    bool quoted = false;
    for (std::size_t i = n; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (!quoted && chars.find(line[i]) != std::string_view::npos) return i;
    }
    return std::string_view::npos;
}

// A line that the runner does itself as a folder change: "cd" or "chdir"
// followed by a blank, a tab, "\", "/" or a double quote, and then a folder
// name alone. That name is no command word, so a folder such as
// "C:\Program Files (x86)\MERVA" does not make batch mode; a rest holding a
// command separator or a redirection ("cd work & echo done> done.txt") is
// more than a folder name, unless it stands inside double quotes
// (cd "C:\A&B (1)\MERVA").
bool folder_change_line(std::string_view line) {
    for (std::size_t n : {std::size_t(2), std::size_t(5)}) {
        if (line.size() <= n || !keyword(line, n == 2 ? "cd" : "chdir", n)) continue;
        const char next = line[n];
        if (next != ' ' && next != '\t' && next != '\\' && next != '/' && next != '"') continue;
        return find_outside_quotes(line, "&|<>", n) == std::string_view::npos;
    }
    return false;
}

// The folder of a cd line: the rest after the keyword, trimmed, its double
// quotes taken away (cmd's cd takes a quoted name as one name).
std::string folder_argument(std::string_view line, std::size_t n) {
    std::string arg = rest(line, n);
    if (arg.find('"') == std::string::npos) return arg;
    std::string out;
    for (char c : arg)
        if (c != '"') out += c;
    return rt::alltrim(out);
}

// Runs the batch file. On Windows the file holds the command text in ASCII
// (batch_in_ascii), and the letters it took out are handed over in the
// environment for the run.
void run_batch(const std::string& batch, const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const auto& [name, value] : vars) rt::platform::setenv(name, value);
    run(batch_command(batch));
    for (const auto& [name, value] : vars) rt::platform::setenv(name, "");
}

}  // namespace

bool is_batch_text(std::string_view commands) {
    for (const std::string& piece : ctoa(commands, "\r\n")) {
        const std::string line = rt::alltrim(piece);
        if (folder_change_line(line)) continue;
        const std::string lower = rt::lower(line);
        for (std::string_view t : kBatchTokens)
            if (lower.find(t) != std::string::npos) return true;
    }
    return false;
}

bool run_item(const rt::Value& commands_arg, const rt::Value& title_arg) {
    RT_PROC("RUN_ITEM");
    const std::string commands = commands_arg.text();
    const std::string batch = std::string(1, rt::fs::curdrive()) + ":" + rt::fs::dirname() + "\\" + "$cmd.bat";

    const std::string screen = rt::con::savescreen(0, 0, rt::con::maxrow(), rt::con::maxcol());
    const int cursor = rt::con::setcursor();
    const std::string colour = rt::con::setcolor();

    std::string title = title_arg.is_nil() ? std::string("MERVA") : title_arg.text();
    if (!title.empty()) {
        title = rt::alltrim(title);
        for (char& c : title)
            if (c == '"') c = '\'';
        title = rt::to_1251("\"" + title + "\"");
    }
    rt::tracelog({rt::Value("sTitle"), rt::Value(title)});

    rt::sequence([&] {
        if (is_batch_text(commands)) {
            paint_desktop();
            rt::fs::ferase(batch);
            RT_LINE;
            AsciiBatch text{commands, {}};
            if (rt::platform::is_windows()) text = batch_in_ascii(commands);
            if (rt::fs::memowrit(batch, "@echo off\r\n" + text.text) && rt::fs::file(batch)) {
                rt::tracelog({rt::Value("run2"), rt::Value(batch)});
                RT_LINE;
                run_batch(batch, text.vars);
            }
            return;
        }
        for (const std::string& piece : ctoa(commands, "\r\n")) {
            const std::string line = rt::alltrim(piece);
            if (line.empty()) continue;
            if (keyword(line, "cd", 2) || keyword(line, "chdir", 5)) {
                std::string arg = folder_argument(line, keyword(line, "cd", 2) ? 2 : 5);
                if (arg.size() >= 2 && arg[1] == ':' && disk_change(arg)) arg = arg.substr(2);
                if (!arg.empty() && rt::fs::chdir_working(arg) != 0) rt::do_break();
            } else if (line.size() == 2 && line[1] == ':') {
                if (!disk_change(line)) rt::do_break();
            } else if (keyword(line, "md", 2) || keyword(line, "mkdir", 5)) {
                std::string arg = rest(line, keyword(line, "md", 2) ? 2 : 5);
                if (rt::fs::makedir(arg) != 0) rt::do_break();
            } else if (keyword(line, "rem ", 4)) {
                // a remark
            } else {
                paint_desktop();
                rt::tracelog({rt::Value("run3"), rt::Value(line)});
                RT_LINE;
                run(line);
            }
        }
    });

    rt::con::restscreen(0, 0, rt::con::maxrow(), rt::con::maxcol(), screen);
    rt::con::setcursor(cursor);
    rt::con::setcolor(colour);
    return true;
}

}  // namespace merva

RT_FUNC(RUN_ITEM) { return merva::run_item(args[0], args.given(1) ? args[1] : rt::Value()); }
