// Commands on POSIX: "/bin/sh -c", the terminal handed to the child (a
// process group of its own in the terminal's foreground, as a shell's job),
// SIGINT and SIGQUIT ignored by the program while the child runs, SIGTERM and
// SIGHUP passed on to it, batch files run through their shell conversion.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "process_internal.h"
#include "rt/console.h"
#include "rt/fs.h"
#include "rt/process.h"
#include "rt/text.h"
#include "rt/tracelog.h"

extern char** environ;

namespace rt::process {

namespace {

// The words of a command line, double quotes removed (CP866).
std::vector<std::string> split(std::string_view s) {
    std::vector<std::string> out;
    std::string w;
    bool quoted = false, in_word = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word) out.push_back(w);
            w.clear();
            in_word = false;
            continue;
        }
        w += c;
        in_word = true;
    }
    if (in_word) out.push_back(w);
    return out;
}

// The command that runs now, for the handlers of SIGTERM and SIGHUP: its
// process id, whether it leads a process group of its own, the terminal it
// was given, and the handlers those signals had before.
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_child_group = 0;
int g_child_tty = -1;
struct sigaction g_before_term, g_before_hup;

// SIGTERM or SIGHUP while a command runs: the signal goes on to the
// command's process group, the command gets a moment to end (2 s at most),
// the terminal's foreground comes back to the program, and then the signal
// takes its course as it would have without a command (the console's handler
// gives the terminal back and the program ends). Async-signal-safe.
void on_end_signal(int sig) {
    const pid_t child = g_child;
    if (child > 0) {
        const pid_t target = g_child_group ? -child : child;
        ::kill(target, sig);
        ::kill(target, SIGCONT);  // a stopped command hears it too
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            pid_t r = ::waitpid(child, &status, WNOHANG);
            if (r == child || (r < 0 && errno != EINTR)) break;
            struct timespec pause = {0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        if (g_child_group) ::tcsetpgrp(g_child_tty, ::getpgrp());  // SIGTTOU is blocked meanwhile
        g_child = 0;
    }
    ::sigaction(sig, sig == SIGTERM ? &g_before_term : &g_before_hup, nullptr);
    ::raise(sig);
}

// While a command runs: SIGINT and SIGQUIT are ignored (they are the
// command's, as in a shell), SIGTERM and SIGHUP are passed on to it (above),
// and SIGTTOU is blocked, so the program may take the terminal's foreground
// back from the command's group.
class ChildSignals {
public:
    ChildSignals() {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGINT, &ign, &old_int_);
        sigaction(SIGQUIT, &ign, &old_quit_);
        struct sigaction pass {};
        pass.sa_handler = on_end_signal;
        sigemptyset(&pass.sa_mask);
        sigaddset(&pass.sa_mask, SIGTERM);
        sigaddset(&pass.sa_mask, SIGHUP);
        for (auto [sig, before] : {std::pair{SIGTERM, &g_before_term}, std::pair{SIGHUP, &g_before_hup}}) {
            sigaction(sig, nullptr, before);
            // A signal the program was started to ignore (nohup) stays ignored.
            if (before->sa_handler != SIG_IGN || (before->sa_flags & SA_SIGINFO)) sigaction(sig, &pass, nullptr);
        }
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &old_mask_);
    }
    ~ChildSignals() {
        g_child = 0;
        sigaction(SIGTERM, &g_before_term, nullptr);
        sigaction(SIGHUP, &g_before_hup, nullptr);
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGQUIT, &old_quit_, nullptr);
        sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    ChildSignals(const ChildSignals&) = delete;
    ChildSignals& operator=(const ChildSignals&) = delete;

private:
    struct sigaction old_int_ {
    }, old_quit_{};
    sigset_t old_mask_;
};

// The controlling terminal, when the program is in its foreground: then a
// command runs as a shell's job does, in a process group of its own in the
// terminal's foreground, so that the terminal's signals and a signal passed
// on reach it and whatever it started. Else (-1) it runs in the program's group.
int foreground_terminal() {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && ::tcgetpgrp(fd) == ::getpgrp()) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Waits for the command to end; the exit code (128 + signal when killed).
// A command of its own group stopped by the suspend key stops the program
// with it, as a job of the user's shell; once the program is continued, the
// command goes on in the foreground.
int wait_child(pid_t pid, int tty) {
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, tty >= 0 ? WUNTRACED : 0);
        if (r < 0 && errno == EINTR) continue;
        if (r != pid) return -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        if (WIFSTOPPED(status)) {
            tcsetpgrp(tty, getpgrp());
            raise(SIGTSTP);  // returns at once where nobody watches for stops
            tcsetpgrp(tty, pid);
            kill(-pid, SIGCONT);
        }
    }
}

// The script in a file of its own, already unlinked, read from its start:
// a script of any size reaches the shell, whatever the argument limit.
// -1 when no temporary file can be made.
int script_file(const std::string& script) {
    std::vector<std::string> dirs;
    if (const char* t = std::getenv("TMPDIR"); t && *t) dirs.emplace_back(t);
    dirs.emplace_back("/tmp");
    for (const std::string& d : dirs) {
        std::string name = d + "/merva-XXXXXX";
        int fd = mkstemp(name.data());
        if (fd < 0) continue;
        unlink(name.c_str());
        std::size_t done = 0;
        while (done < script.size()) {
            ssize_t n = write(fd, script.data() + done, script.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (done == script.size() && lseek(fd, 0, SEEK_SET) == 0) return fd;
        close(fd);
    }
    return -1;
}

// A child that could not be started, as the trace log keeps it.
void trace_failure(const char* what, int err) {
    rt::tracelog({rt::Value("__RUN"), rt::Value(std::string(what) + ": " + std::strerror(err))});
}

// The environment of a command: the program's own, with TEMP and TMP added
// where it lacks them (Windows always sets both; a batch file's
// "del %TEMP%\*.tmp" must not reach a drive's root): the folder the
// program keeps its own temporary files in, as a program path.
std::vector<std::string> command_environment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    const char* tmpdir = std::getenv("TMPDIR");
    std::string temp = rt::fs::from_host(tmpdir && *tmpdir ? tmpdir : "/tmp");
    for (const char* name : {"TEMP", "TMP"})
        if (!std::getenv(name) && !temp.empty()) env.push_back(std::string(name) + "=" + rt::to_utf8(temp));
    return env;
}

// The errorlevel a translated script hands over whole on descriptor 4 (its
// exit code keeps only the low 8 bits): it replaces the exit code when its
// low bits agree with it.
int whole_code(int fd, int code) {
    if (fd < 0 || code < 0) return code;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string text;
    char buf[256];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > 4096) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::string last = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    if (last.empty() || last.size() > 10 || last.find_first_not_of("0123456789") != std::string::npos) return code;
    long long whole = std::stoll(last);
    return (whole & 255) == code && whole <= 0x7FFFFFFF ? static_cast<int>(whole) : code;
}

// The lines of cmd's own commands that a translation does not carry out,
// each as the trace log keeps it (the script says so on the terminal).
void trace_refused(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) rt::tracelog({rt::Value("__RUN"), rt::Value("not carried out: " + l)});
}

// Runs a shell script (UTF-8) in the host folder of the current folder,
// the terminal handed over; `args` are $0, $1 ... The script goes to the
// shell as a file on descriptor 3, which its first line closes; descriptor
// 4 takes the whole errorlevel of a translated batch file. The exit code
// (128 + signal when killed); 127, as for a command the shell cannot run,
// when the shell itself cannot start (also told on the terminal and in the
// trace log); -1 when no child process can be made.
int spawn_shell(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv_s{"/bin/sh", "-c", ". /dev/fd/3"};
    int script_fd = script_file("exec 3<&-\n" + script);
    if (script_fd < 0) {
        trace_failure("temporary file", errno);
        argv_s[2] = script;  // as an argument, within the system's limit
    }
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    if (args.empty()) argv_s.push_back("/bin/sh");
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = command_environment();
    std::vector<char*> envp;
    for (std::string& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string dir = rt::fs::host_path(rt::fs::cwd());
    struct rlimit rl {};
    int max_fd = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                     ? static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 65536))
                     : 4096;
    // The child tells the errno of a failed start through this pipe, which
    // closes by itself when the shell starts.
    int report[2] = {-1, -1};
    if (pipe(report) == 0) {
        fcntl(report[0], F_SETFD, FD_CLOEXEC);
        fcntl(report[1], F_SETFD, FD_CLOEXEC);
    }
    int whole[2] = {-1, -1};
    if (pipe(whole) == 0) {
        fcntl(whole[0], F_SETFD, FD_CLOEXEC);
        fcntl(whole[1], F_SETFD, FD_CLOEXEC);
    }

    con::force_flush();
    con::backend().suspend();
    const int tty = foreground_terminal();
    int code = -1;
    {
        ChildSignals signals;
        pid_t pid = fork();
        if (pid == 0) {
            // The child: a group of its own in the terminal's foreground (its
            // SIGTTOU still blocked for that), default signals, the program's
            // own files closed (their locks stay the program's), the current
            // folder, then the shell.
            if (tty >= 0) {
                setpgid(0, 0);
                tcsetpgrp(tty, getpid());
            }
            for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ}) signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            // The script on descriptor 3, the report pipe above every other,
            // and nothing else of the program's.
            int rep = report[1] >= 0 ? fcntl(report[1], F_DUPFD_CLOEXEC, 10) : -1;
            int scr = script_fd >= 0 ? fcntl(script_fd, F_DUPFD, 10) : -1;
            int cod = whole[1] >= 0 ? fcntl(whole[1], F_DUPFD, 10) : -1;
            if (scr >= 0) dup2(scr, 3);
            else close(3);
            if (cod >= 0) dup2(cod, 4);
            else close(4);
            int from = 5;
            for (auto [lo, hi] :
                 {std::pair<int, int>{from, rep < 0 ? max_fd : rep}, {rep < 0 ? max_fd : rep + 1, max_fd}}) {
#ifdef SYS_close_range
                if (lo < hi && hi == max_fd && syscall(SYS_close_range, static_cast<unsigned>(lo), ~0u, 0u) == 0)
                    continue;
#endif
                for (int fd = lo; fd < hi; ++fd) close(fd);
            }
            report[1] = rep;
            if (!dir.empty() && chdir(dir.c_str()) != 0) {
                // The folder has gone: the child starts where the program is.
            }
            execve("/bin/sh", argv.data(), envp.data());
            int err = errno;
            std::string line = "/bin/sh: " + std::string(std::strerror(err)) + "\n";
            if (write(2, line.data(), line.size()) < 0) {
            }
            if (report[1] >= 0 && write(report[1], &err, sizeof err) < 0) {
            }
            _exit(127);
        }
        if (report[1] >= 0) close(report[1]);
        if (whole[1] >= 0) close(whole[1]);
        if (pid < 0) trace_failure("fork", errno);
        if (pid > 0) {
            if (tty >= 0) {
                // Both sides set the group, whichever runs first.
                setpgid(pid, pid);
                tcsetpgrp(tty, pid);
            }
            g_child_tty = tty;
            g_child_group = tty >= 0;
            g_child = pid;
            int err = 0;
            ssize_t n;
            do n = report[0] >= 0 ? read(report[0], &err, sizeof err) : 0;
            while (n < 0 && errno == EINTR);
            if (n == static_cast<ssize_t>(sizeof err)) trace_failure("/bin/sh", err);
            code = whole_code(whole[0], wait_child(pid, tty));
            if (tty >= 0) tcsetpgrp(tty, getpgrp());
            g_child = 0;
        }
    }
    if (report[0] >= 0) close(report[0]);
    if (whole[0] >= 0) close(whole[0]);
    if (script_fd >= 0) close(script_fd);
    if (tty >= 0) close(tty);
    con::backend().resume();
    con::force_flush();
    return code;
}

// The descriptors from `from` up closed in a child (close_range where the
// system has it).
void close_from(int from) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(from), ~0u, 0u) == 0) return;
#endif
    struct rlimit rl {};
    const int max_fd = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                           ? static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 65536))
                           : 4096;
    for (int fd = from; fd < max_fd; ++fd) close(fd);
}

}  // namespace

int run_apart(std::string_view program, const std::vector<std::string>& args, double seconds) {
    std::vector<std::string> argv_s{rt::fs::host_path(program)};
    for (const std::string& a : args) argv_s.push_back(rt::to_utf8(a));
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return kNotStarted;
    if (pid == 0) {
        // A session of its own, so no terminal; the null device for its
        // standard files; default signals; none of the program's files.
        setsid();
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
        close_from(3);
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    struct timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? kNotStarted : WEXITSTATUS(status);
            return 128 + WTERMSIG(status);
        }
        if (r < 0 && errno != EINTR) return kNotStarted;
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9 >
            seconds) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return kTooLong;
        }
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

int run_batch(std::string_view path, std::string_view args) {
    if (!rt::fs::file(path)) {
        std::string line = "\"" + std::string(path) + "\"";
        if (!args.empty() && args[0] != ' ') line += ' ';
        line += args;
        return run_line(line);
    }
    std::vector<std::string> a{rt::to_utf8(path)};
    for (const std::string& w : split(args)) a.push_back(rt::to_utf8(w));
    std::vector<std::string> refused;
    std::string script = batch_to_sh(rt::fs::memoread(path), true, &refused);
    trace_refused(refused);
    return spawn_shell(script, a);
}

int run_line(std::string_view cmdline) {
    std::vector<std::string> refused;
    std::string script = batch_to_sh(cmdline, false, &refused);
    trace_refused(refused);
    return spawn_shell(script, {});
}

}  // namespace rt::process
