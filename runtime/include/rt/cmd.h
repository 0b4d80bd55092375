// An interpreter of cmd's batch language: a batch file or a command line is
// read as cmd reads it (its % expansions first, then its quotes, carets,
// operators, blocks and redirections) and carried out here, with cmd's own
// commands done by the interpreter itself and programs started directly,
// never through a shell. Text is code page 866 throughout; paths are the
// program's Windows paths (rt::fs), so no path leaves the drive table.
//
// Every effect goes through a Host: files changed, programs started, the
// console, the clock. The system's host does them (POSIX: rt::fs and
// fork/execve); the dry host records what would be done, for tests and the
// fuzz target. A form the interpreter does not carry out exactly, or a
// syntax error, ends the whole batch at that line with errorlevel 9009,
// a message on the error output and a trace record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rt::cmd {

// The standard handles a command reads and writes (host handles).
struct Io {
    int in = 0, out = 1, err = 2;
};

class Host {
public:
    virtual ~Host() = default;

    // The environment a batch starts with, CP866 "NAME=value": PATH as a
    // Windows list ("C:\BIN;D:\TOOLS"), TEMP and TMP set to a folder that
    // exists inside the drive table.
    virtual std::vector<std::string> environment() = 0;

    // A file opened for a command: 'r' read, 'w' made or emptied, 'a'
    // appended to. The device names NUL and CON are the null device and the
    // terminal. A handle, or -1 with a Windows error code in `err` (a
    // read-only target is 5 for whoever runs the batch).
    virtual int open(const std::string& path, char mode, int& err) = 0;
    virtual void close(int h) = 0;
    virtual long read(int h, char* buf, long n) = 0;  // 0 at the end, -1 on an error
    // CP866 bytes; a terminal gets them in its own encoding.
    virtual void write(int h, std::string_view bytes) = 0;
    virtual bool terminal(int h) = 0;

    // Changes to files and folders (full program paths): 0 or a Windows
    // error code. `force` erases a read-only file too.
    virtual int erase(const std::string& path, bool force) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
    virtual int make_dir(const std::string& path) = 0;
    virtual int remove_dir(const std::string& path) = 0;
    virtual int copy(const std::string& from, const std::string& to) = 0;

    // A program file started with its arguments (split as the program's
    // runtime splits its command line), the batch's environment and its
    // current folder. The exit code; kNotRun when the system does not run
    // the file as a program.
    static constexpr int kNotRun = -1000000;
    struct Program {
        std::string path;  // the full program path of the file
        std::vector<std::string> args;
        std::vector<std::string> env;  // CP866 "NAME=value", PATH as a Windows list
        std::string folder;            // the current folder
        Io io;
        bool wait = true;
    };
    virtual int start(const Program& p) = 0;

    // The two sides of a pipe, each run apart (its changes to the
    // interpreter's state are its own, as in cmd) with the handles to use;
    // their results.
    using Side = std::function<int(Io)>;
    virtual std::pair<int, int> pipe(const Side& left, const Side& right, Io io) = 0;
    // One side run apart with its standard output collected.
    virtual int capture(const Side& side, Io io, std::string& out) = 0;

    // One key read from the handle (a terminal in raw mode), -1 at the end.
    virtual int key(int h) = 0;
    virtual void sleep(double seconds) = 0;
    // The local time now, in milliseconds since 1970.
    virtual std::int64_t now_ms() = 0;
    // A record of the trace log.
    virtual void trace(std::string_view text) = 0;
    // Asked before each line and command: false ends the batch (a dry run
    // bounds its work so).
    virtual bool tick() { return true; }
};

// A batch file with its argument text (%1 ...) and a command line, carried
// out in the current folder (rt::fs::cwd()); the errorlevel at the end. The
// current folders the batch changes are its own (rt::fs is left alone).
int run_batch(Host& host, std::string_view path, std::string_view args = {});
int run_line(Host& host, std::string_view line);

// The errorlevel of a batch that was ended for a form not carried out.
inline constexpr int kRefused = 9009;

// The system's host: files through rt::fs, programs through fork and execve
// (POSIX).
std::unique_ptr<Host> system_host();

// A host that does nothing but record: each change as "erase C:\A.TXT",
// "write C:\A.TXT", "append ...", "rename X -> Y", "md X", "rd X",
// "copy X -> Y", "start C:\BIN\TOOL arg ...". Reads (listings, existence,
// file contents) go to the real files; standard input reads `input`, the
// standard output and error go to `output`; the clock stands still and
// sleeps take no time.
class DryHost : public Host {
public:
    DryHost();
    ~DryHost() override;
    std::vector<std::string> log;
    std::string input;
    std::string output;
    std::vector<std::string> env = {"PATH=", "PATHEXT=.COM;.EXE;.BAT;.CMD"};
    // A program started gives this code.
    int program_code = 0;
    // The lines and commands a run may take before it is ended.
    long steps = 100000;
    bool tick() override { return --steps >= 0; }

    std::vector<std::string> environment() override;
    int open(const std::string& path, char mode, int& err) override;
    void close(int h) override;
    long read(int h, char* buf, long n) override;
    void write(int h, std::string_view bytes) override;
    bool terminal(int h) override;
    int erase(const std::string& path, bool force) override;
    int rename(const std::string& from, const std::string& to) override;
    int make_dir(const std::string& path) override;
    int remove_dir(const std::string& path) override;
    int copy(const std::string& from, const std::string& to) override;
    int start(const Program& p) override;
    std::pair<int, int> pipe(const Side& left, const Side& right, Io io) override;
    int capture(const Side& side, Io io, std::string& out) override;
    int key(int h) override;
    void sleep(double seconds) override;
    std::int64_t now_ms() override;
    void trace(std::string_view text) override;

private:
    struct Handle;
    std::vector<std::unique_ptr<Handle>> handles_;
    std::size_t input_at_ = 0;
    Handle* handle(int h);
};

}  // namespace rt::cmd
