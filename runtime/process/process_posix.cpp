// Commands on POSIX: the batch interpreter (rt/cmd.h) in a child process,
// the terminal handed to it (a process group of its own in the terminal's
// foreground, as a shell's job), SIGINT and SIGQUIT ignored by the program
// while the child runs, SIGTERM and SIGHUP passed on to its whole group.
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
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "process_internal.h"
#include "rt/cmd.h"
#include "rt/console.h"
#include "rt/fs.h"
#include "rt/platform.h"
#include "rt/process.h"
#include "rt/text.h"
#include "rt/tracelog.h"

extern char** environ;

namespace rt::process {

namespace {

// The command that runs now, for the handlers of SIGTERM and SIGHUP: its
// process id, whether it leads a process group of its own, the terminal it
// was given, and the handlers those signals had before.
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_child_group = 0;
int g_child_tty = -1;
struct sigaction g_before_term, g_before_hup;

// SIGTERM or SIGHUP while a command runs: the signal goes on to the
// command's whole process group (the interpreter and every program it
// started), which gets 2 s to end; SIGKILL then ends whatever is left, the
// program waits for the group, takes the terminal's foreground back, and
// the signal takes its course as it would have without a command (the
// console's handler gives the terminal back and the program ends).
// Async-signal-safe.
void on_end_signal(int sig) {
    const pid_t child = g_child;
    if (child > 0) {
        const pid_t target = g_child_group ? -child : child;
        ::kill(target, sig);
        ::kill(target, SIGCONT);  // a stopped command hears it too
        bool reaped = false;
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (!reaped) {
                pid_t r = ::waitpid(child, &status, WNOHANG);
                reaped = r == child || (r < 0 && errno == ECHILD);
            }
            if (reaped && ::kill(target, 0) != 0) break;  // nothing of the group is left
            struct timespec pause = {0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        ::kill(target, SIGKILL);
        if (!reaped) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        for (int i = 0; i < 30 && ::kill(target, 0) == 0; ++i) {
            struct timespec pause = {0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        if (g_child_tty >= 0) ::tcsetpgrp(g_child_tty, ::getpgrp());  // SIGTTOU is blocked meanwhile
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
            // Continued: the stop gave the user's screen back; the command
            // goes on on the program's screen again, drawn as it was when
            // the command began, in the terminal's usual modes.
            con::backend().resume();
            con::force_flush();
            con::backend().suspend();
            tcsetpgrp(tty, pid);
            kill(-pid, SIGCONT);
        }
    }
}

// A child that could not be started, as the trace log keeps it.
void trace_failure(const char* what, int err) {
    rt::tracelog({rt::Value("__RUN"), rt::Value(std::string(what) + ": " + std::strerror(err))});
}

// The errorlevel the interpreter hands over whole on its pipe (its exit
// code keeps only the low 8 bits): it replaces the exit code when its low
// bits agree with it.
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
    if (text.empty() || text.size() > 11 || text.find_first_not_of("-0123456789") != std::string::npos) return code;
    long long whole = std::stoll(text);
    return (whole & 255) == code && whole <= 0x7FFFFFFF && whole >= -0x7FFFFFFF ? static_cast<int>(whole) : code;
}

// Runs the batch interpreter in a child of its own (a fork: a crash or an
// exit there never takes the program with it), the terminal handed over:
// the child leads a process group of its own, in the terminal's
// foreground when the program has the terminal, and the programs the
// batch starts belong to it. `body` carries the batch out with the
// system's host. The errorlevel whole (128 + signal when the child was
// killed); -1 when no child process can be made.
int spawn_interpreter(const std::function<int(rt::cmd::Host&)>& body) {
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
            setpgid(0, 0);
            if (tty >= 0) tcsetpgrp(tty, getpid());
            for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ}) signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            // None of the program's own files but the standard ones (their
            // locks stay the program's) and the pipe of the errorlevel.
            int cod = whole[1] >= 0 ? fcntl(whole[1], F_DUPFD_CLOEXEC, 3) : -1;
            if (cod >= 0 && cod != 3) {
                dup2(cod, 3);
                fcntl(3, F_SETFD, FD_CLOEXEC);
                cod = 3;
            }
            rt::platform::close_descriptors_from(cod >= 0 ? 4 : 3);
            std::string dir = rt::fs::host_path(rt::fs::cwd());
            if (!dir.empty() && chdir(dir.c_str()) != 0) {
                // The folder has gone: the batch starts where the program is.
            }
            int rc = body(*rt::cmd::system_host());
            std::string text = std::to_string(rc) + "\n";
            if (cod >= 0 && write(cod, text.data(), text.size()) < 0) {
            }
            _exit(rc & 255);
        }
        if (whole[1] >= 0) close(whole[1]);
        if (pid < 0) trace_failure("fork", errno);
        if (pid > 0) {
            setpgid(pid, pid);  // both sides set the group, whichever runs first
            if (tty >= 0) tcsetpgrp(tty, pid);
            g_child_tty = tty;
            g_child_group = 1;
            g_child = pid;
            code = whole_code(whole[0], wait_child(pid, tty));
            if (tty >= 0) tcsetpgrp(tty, getpgrp());
            g_child = 0;
        }
    }
    if (whole[0] >= 0) close(whole[0]);
    if (tty >= 0) close(tty);
    con::backend().resume();
    con::force_flush();
    return code;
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
        rt::platform::close_descriptors_from(3);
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
    std::string p(path), a(args);
    return spawn_interpreter([&](rt::cmd::Host& host) { return rt::cmd::run_batch(host, p, a); });
}

int run_line(std::string_view cmdline) {
    std::string line(cmdline);
    return spawn_interpreter([&](rt::cmd::Host& host) { return rt::cmd::run_line(host, line); });
}

}  // namespace rt::process
