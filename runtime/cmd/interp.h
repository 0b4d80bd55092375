// The interpreter's state and the commands it carries out, shared by its
// files: interp.cpp (reading, expansion, control, variables), files.cpp
// (the file commands), utilities.cpp (Windows' small programs).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cmd_internal.h"
#include "rt/cmd.h"

namespace rt::cmd::detail {

// A batch file's text, read once however often it is called: its lines
// and, for each label (lower case), the lines after each of its places.
struct Script {
    std::string text;
    std::vector<std::size_t> starts;  // where each line starts
    std::unordered_map<std::string, std::vector<std::size_t>> labels;
    std::string_view line(std::size_t n) const;
};

class Interp {
public:
    explicit Interp(Host& host);
    int batch(std::string_view path, std::string_view args);
    int line(std::string_view text);

    // ---- for the commands -------------------------------------------------
    Host& host;
    void out(const Io& io, std::string_view text) { host.write(io.out, text); }
    void err(const Io& io, std::string_view text) { host.write(io.err, text); }
    // The full program path of a name from the current folders; "" for a
    // UNC path (`unc` set) or a name no drive can hold.
    std::string full(std::string_view name, bool* unc = nullptr) const;
    std::string cwd() const;
    char drive() const { return drive_; }
    std::string folder_of(char d) const;
    // Ends the whole batch at this line: the message on the error output, a
    // trace record, errorlevel 9009.
    int refuse(std::string_view what);
    int errorlevel = 0;
    bool batch_mode() const { return !frames_.empty(); }
    std::string get(std::string_view name, bool* found = nullptr) const;
    void set_var(std::string_view name, std::string_view value);
    // A yes/no (or other letters') answer read from the input: the letter
    // given (upper case), or 0 at the end of the input.
    char ask(const Io& io, std::string_view question, std::string_view letters);
    // The whole of a file's bytes; false when it cannot be read.
    bool read_file(const std::string& path, std::string& bytes);
    // All of standard input.
    std::string read_all(int h);

    // File commands (files.cpp) and utilities (utilities.cpp): each gets
    // the text after its name and returns its result (0 for success).
    int del(std::string_view rest, const Io& io);
    int copy(std::string_view rest, const Io& io);
    int ren(std::string_view rest, const Io& io);
    int move(std::string_view rest, const Io& io);
    int md(std::string_view rest, const Io& io);
    int rd(std::string_view rest, const Io& io);
    int type(std::string_view rest, const Io& io);
    int dir(std::string_view rest, const Io& io);
    // A Windows utility by its bare name: -1 when `name` is none of them.
    int utility(const std::string& name, std::string_view rest, const Io& io);
    static bool is_utility(const std::string& name);

private:
    struct Var {
        std::string name, value;
    };
    using Env = std::map<std::string, Var>;  // by upper-case name
    struct Local {
        Env env;
        bool delayed;
        char drive;
        std::array<std::string, 26> folders;
        std::size_t frame;
    };
    struct Frame {
        std::shared_ptr<const Script> script;
        std::string name;  // %0 as given
        std::string full;  // the file's full path
        std::vector<std::string> args;
        std::size_t shift = 0;
        std::string all;  // %*
        std::size_t line = 0;
        std::size_t locals = 0;  // setlocals open when it started
    };
    enum class Jump { None, Goto, Return, Exit, Chain };

    Env env_;
    bool delayed_ = false;
    bool echo_ = true;
    char drive_ = 'C';
    std::array<std::string, 26> folders_;
    std::vector<Local> locals_;
    std::vector<std::unique_ptr<Frame>> frames_;
    std::vector<std::string> pushed_;
    Jump jump_ = Jump::None;
    std::string label_;
    int exit_code_ = 0;
    std::unique_ptr<Frame> chain_;
    std::map<std::string, std::weak_ptr<const Script>> scripts_;
    std::uint32_t random_;
    int depth_ = 0;  // nested runs of nodes and calls
    bool refused_ = false;
    Io base_;              // the handles the batch itself was given
    std::string current_;  // the line that runs, as the file has it

    std::shared_ptr<const Script> script_of(const std::string& full);
    int run_frame(std::unique_ptr<Frame> f);
    void end_locals(std::size_t to);
    // Expansions.
    std::string percent(std::string_view line);
    bool lookup(std::string_view spec, std::string& value);  // NAME, NAME:~a,b, NAME:a=b
    std::string delayed(std::string_view text);
    std::string arg(std::size_t n) const;
    std::string modifiers(std::string_view mods, std::string value, std::string_view path_var, bool zero);
    std::string dynamic(std::string_view upper_name, bool& found) const;

    // Running the tree.
    int exec(const Node& n, Io io);
    int exec_simple(const Node& n, Io io);
    int exec_if(const Node& n, Io io);
    int exec_for(const Node& n, Io io);
    using Body = std::function<void(const std::vector<std::pair<char, std::string>>&)>;
    void for_f(const Node& n, const std::string& set, Io io, const Body& body);
    bool open_redirs(const std::vector<Redir>& rs, Io& io, std::vector<int>& opened, const Io& base);
    int command(std::string_view text, const Io& io, bool called);
    int program(const std::string& word, std::string_view tail, const Io& io, bool called, bool wait = true);
    std::string find_program(const std::string& name);
    bool stopped() const { return jump_ != Jump::None; }

    // cmd's own commands.
    int echo(std::string_view rest, const Io& io);
    int set(std::string_view rest, const Io& io);
    int set_a(std::string_view expr, const Io& io);
    int cd(std::string_view rest, const Io& io, bool push);
    int call(std::string_view rest, const Io& io);
    int go(std::string_view rest, const Io& io);
    int exit(std::string_view rest);
    int setlocal(std::string_view rest);
    int endlocal();
    int shift(std::string_view rest);
    int pause(const Io& io);
    int start(std::string_view rest, const Io& io);
    int change_drive(char d, const Io& io);
    std::string prompt_text() const;
};

// The names of cmd's own commands.
bool builtin(std::string_view lower_name);

}  // namespace rt::cmd::detail
