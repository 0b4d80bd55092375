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
#include <string>
#include <utility>
#include <vector>

#include "process_internal.h"
#include "rt/console.h"
#include "rt/fs.h"
#include "rt/process.h"
#include "rt/text.h"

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

bool is_batch_name(std::string_view name) {
    if (name.size() < 4) return false;
    std::string ext = rt::lower(name.substr(name.size() - 4));
    return ext == ".bat" || ext == ".cmd";
}

// The first word of a command line (quoted or not) and the text after it.
void first_word(std::string_view line, std::string& word, std::string_view& rest) {
    std::size_t i = line.find_first_not_of(" \t");
    word.clear();
    if (i == std::string_view::npos) {
        rest = {};
        return;
    }
    bool quoted = false;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t')) break;
        word += c;
    }
    rest = line.substr(i);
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
    struct sigaction old_int_ {}, old_quit_ {};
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

// Runs /bin/sh with the arguments (UTF-8) in the host folder of the current
// folder, the terminal handed over; the exit code (128 + signal when killed).
int spawn_shell(const std::vector<std::string>& sh_args) {
    std::vector<std::string> argv_s{"/bin/sh"};
    argv_s.insert(argv_s.end(), sh_args.begin(), sh_args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string dir = rt::fs::host_path(rt::fs::cwd());
    struct rlimit rl {};
    int max_fd = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                     ? static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 65536))
                     : 4096;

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
#ifdef SYS_close_range
            if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
                for (int fd = 3; fd < max_fd; ++fd) close(fd);
            if (!dir.empty() && chdir(dir.c_str()) != 0) {
                // The folder has gone: the child starts where the program is.
            }
            execv("/bin/sh", argv.data());
            _exit(127);
        }
        if (pid > 0) {
            if (tty >= 0) {
                // Both sides set the group, whichever runs first.
                setpgid(pid, pid);
                tcsetpgrp(tty, pid);
            }
            g_child_tty = tty;
            g_child_group = tty >= 0;
            g_child = pid;
            code = wait_child(pid, tty);
            if (tty >= 0) tcsetpgrp(tty, getpgrp());
            g_child = 0;
        }
    }
    if (tty >= 0) close(tty);
    con::backend().resume();
    con::force_flush();
    return code;
}

}  // namespace

int run_batch(std::string_view path, std::string_view args) {
    if (!rt::fs::file(path)) {
        std::string line = "\"" + std::string(path) + "\"";
        if (!args.empty() && args[0] != ' ') line += ' ';
        line += args;
        return spawn_shell({"-c", rt::to_utf8(line)});
    }
    std::vector<std::string> a{"-c", batch_to_sh(rt::fs::memoread(path)), rt::to_utf8(path)};
    for (const std::string& w : split(args)) a.push_back(rt::to_utf8(w));
    return spawn_shell(a);
}

int run(std::string_view cmdline) {
    std::string word;
    std::string_view rest;
    first_word(cmdline, word, rest);
    if (is_batch_name(word) && rt::fs::file(word)) return run_batch(word, rest);
    if (!word.empty() && word.find_first_of(".:\\/") == std::string::npos && rt::fs::file(word + ".bat"))
        return run_batch(word + ".bat", rest);
    // A program named by a Windows path (C:\Tools\x, quoted or not) runs
    // by its host path, which the shell takes as one word whatever it holds.
    if (word.find('\\') != std::string::npos || (word.size() > 2 && word[1] == ':')) {
        std::string host = rt::fs::file(word) ? rt::fs::host_path(word) : std::string();
        if (!host.empty()) return spawn_shell({"-c", detail::sh_quote(host) + rt::to_utf8(rest)});
    }
    return spawn_shell({"-c", rt::to_utf8(cmdline)});
}

}  // namespace rt::process
