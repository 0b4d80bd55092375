// Commands on POSIX: "/bin/sh -c", the terminal handed to the child, SIGINT
// and SIGQUIT ignored by the program while the child runs, batch files run
// through their shell conversion.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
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
    struct sigaction ign {}, old_int {}, old_quit {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &old_int);
    sigaction(SIGQUIT, &ign, &old_quit);

    int code = -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The child: default signals, the program's own files closed (their
        // locks stay the program's), the current folder, then the shell.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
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
        int status = 0;
        pid_t r;
        do r = waitpid(pid, &status, 0);
        while (r < 0 && errno == EINTR);
        if (r == pid) {
            if (WIFEXITED(status)) code = WEXITSTATUS(status);
            else if (WIFSIGNALED(status)) code = 128 + WTERMSIG(status);
        }
    }

    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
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
