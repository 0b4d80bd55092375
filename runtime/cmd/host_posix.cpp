// The system's host on POSIX: files through rt::fs's drive table (every
// path a program path, mapped by rt::fs::host_path), programs through fork
// and execve (never a shell: a file execve refuses is no program), the
// terminal in its own encoding, pipes and captured output between forked
// children.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

#include "rt/cmd.h"
#include "rt/fs.h"
#include "rt/platform.h"
#include "rt/text.h"
#include "rt/tracelog.h"

extern char** environ;

namespace rt::cmd {

namespace {

// Writes all n bytes, resuming after partial writes and retrying a write cut short by a signal
// (EINTR). Returns false on any other error or on a write that reports zero bytes; the rest then
// stays unwritten.
bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// Handles 0, 1 and 2 of a child made the given ones, every other closed
// but `keep` (which must lie above them all).
void take_io(Io io, int keep) {
    // Each handle is copied to 10 or above before the dup2 calls, so a source that is itself 0, 1
    // or 2 is not overwritten first. With in=0, out=2 and err=1, dup2(out, 1) would otherwise
    // replace 1 before err is read. The copies are never keep, so the closing steps below always
    // remove them.
    int in = fcntl(io.in, F_DUPFD, 10), out = fcntl(io.out, F_DUPFD, 10), err = fcntl(io.err, F_DUPFD, 10);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Together these close every handle except 0, 1, 2 and keep, so the program inherits nothing
    // else even where a handle lacks close-on-exec.
    for (int fd = 3; fd < keep; ++fd) close(fd);
    rt::platform::close_descriptors_from(keep + 1);
}

// A child that runs `side` and hands its whole result over `status`.
pid_t fork_side(const Host::Side& side, Io io, int status, std::initializer_list<int> close_fds) {
    // The parent gets the child's pid, or -1 when fork fails. The child closes the listed pipe
    // ends so the other side sees end of file, and restores default SIGPIPE so writing into a pipe
    // whose reader is gone ends the child.
    pid_t pid = fork();
    if (pid != 0) return pid;
    for (int fd : close_fds) close(fd);
    signal(SIGPIPE, SIG_DFL);
    int rc = side(io);
    // The whole int goes over the status pipe because an exit status keeps only the low 8 bits: a
    // result of 256 would exit as 0. _exit skips the exit handlers and stdio flushing that the
    // child inherited.
    write_all(status, reinterpret_cast<const char*>(&rc), sizeof rc);
    _exit(rc & 255);
}

// Retries a wait cut short by a signal. Gives the exit code, or 128 plus the signal number for a
// killed child (SIGKILL, 9, gives 137), and -1 when waitpid fails for any other reason.
int wait_for(pid_t pid) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Only a full-size read counts. A child that died or failed before writing leaves the pipe empty,
// so the wait code passed as fallback is used. fd is closed in every case.
int status_of(int fd, int fallback) {
    int rc = 0;
    ssize_t n;
    do n = ::read(fd, &rc, sizeof rc);
    while (n < 0 && errno == EINTR);
    close(fd);
    return n == static_cast<ssize_t>(sizeof rc) ? rc : fallback;
}

class SystemHost : public Host {
public:
    // Builds the environment as the program sees it. Entries are converted by rt::from_utf8, PATH
    // becomes a semicolon list of program paths and TEMP and TMP are mapped to program paths, with
    // both names supplied when missing. Every other entry passes through unchanged.
    std::vector<std::string> environment() override {
        std::vector<std::string> env;
        bool temp = false, tmp = false;
        for (char** e = environ; e && *e; ++e) {
            std::string s = rt::from_utf8(*e);
            std::string name = rt::upper(s.substr(0, s.find('=')));
            std::string value = s.find('=') == std::string::npos ? std::string() : s.substr(s.find('=') + 1);
            if (name == "PATH") {
                std::string list;
                // Skips the five bytes of "PATH=" in the raw entry, so each folder reaches
                // from_host as host bytes rather than converted text.
                std::string host = *e + 5;
                // Looping while b <= size also visits an empty last entry; after the last entry b
                // is size + 1. Folders that from_host cannot map come back empty and are left out.
                for (std::size_t b = 0; b <= host.size();) {
                    auto k = host.find(':', b);
                    if (k == std::string::npos) k = host.size();
                    std::string d = host.substr(b, k - b);
                    b = k + 1;
                    if (d.empty() || d[0] != '/') continue;  // "." and relative entries name no fixed folder
                    std::string p = rt::fs::from_host(d);
                    if (!p.empty()) list += (list.empty() ? "" : ";") + p;
                }
                // The name keeps its own case, so "Path=/usr/bin:/bin" becomes "Path=" followed by
                // the mapped folders joined with ';'.
                env.push_back(s.substr(0, 4) + "=" + list);
                continue;
            }
            if (name == "TEMP" || name == "TMP") {
                // An absolute value is mapped from the raw bytes after "NAME="; a relative one is
                // kept as converted. An empty value, or one that is not an existing folder, is
                // dropped, and the fallback below supplies one.
                std::string p = !value.empty() && value[0] == '/' ? rt::fs::from_host(*e + name.size() + 1) : value;
                if (p.empty() || !rt::fs::isdir(p)) continue;
                (name == "TEMP" ? temp : tmp) = true;
                env.push_back(name + "=" + p);
                continue;
            }
            env.push_back(s);
        }
        // The fallback is TMPDIR if it maps to an existing folder, else /tmp, else the current
        // folder. Both missing names get the same folder.
        if (!temp || !tmp) {
            std::string folder;
            const char* t = std::getenv("TMPDIR");
            for (const char* c : {t, "/tmp"}) {
                if (!c || !*c) continue;
                std::string p = rt::fs::from_host(c);
                if (!p.empty() && rt::fs::isdir(p)) {
                    folder = p;
                    break;
                }
            }
            if (folder.empty()) folder = rt::fs::cwd();
            if (!temp) env.push_back("TEMP=" + folder);
            if (!tmp) env.push_back("TMP=" + folder);
        }
        return env;
    }

    int open(const std::string& path, char mode, int& err) override {
        // 'r' opens read-only. 'a' appends and any other mode truncates, and both create the file
        // with 0666 before the umask. O_CLOEXEC keeps these handles out of started programs unless
        // take_io copies them onto 0, 1 or 2.
        int flags = mode == 'r' ? O_RDONLY : O_WRONLY | O_CREAT | (mode == 'a' ? O_APPEND : O_TRUNC);
        flags |= O_CLOEXEC;
        if (path == "NUL") return ::open("/dev/null", flags);
        if (path == "CON") {
            // O_NOCTTY keeps the opened terminal from becoming the controlling one. Without a
            // terminal, a copy of standard input (for 'r') or standard output is returned, placed
            // at 3 or above.
            int fd = ::open("/dev/tty", flags | O_NOCTTY);
            return fd >= 0 ? fd : fcntl(mode == 'r' ? 0 : 1, F_DUPFD_CLOEXEC, 3);
        }
        std::string host = rt::fs::host_path(path);
        std::string folder = path.substr(0, std::max<std::size_t>(3, path.rfind('\\')));
        // err is 3 when the path has no host mapping or its folder is missing. It is 5 when the
        // target is a folder or read-only, and 2 when the folder exists but the file does not.
        if (host.empty()) return err = 3, -1;
        // These checks run before ::open, so a read-only file is refused before O_TRUNC could
        // empty it.
        if (mode != 'r') {
            if (!rt::fs::isdir(folder)) return err = 3, -1;
            if (rt::fs::isdir(path)) return err = 5, -1;
            auto st = rt::fs::stats(path);
            if (st && st->attributes.find('R') != std::string::npos) return err = 5, -1;
        }
        int fd = ::open(host.c_str(), flags, 0666);
        if (fd < 0) {
            err = errno == ENOENT ? (rt::fs::isdir(folder) ? 2 : 3) : 5;
            return -1;
        }
        struct stat st {};
        // POSIX lets O_RDONLY open a folder, so a folder opened for reading is closed and refused.
        if (mode == 'r' && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            return err = 5, -1;
        }
        return fd;
    }

    void close(int h) override {
        // Handles 0, 1 and 2 are never closed, so handing back a standard handle leaves it usable.
        if (h > 2) ::close(h);
    }

    // Returns the byte count, 0 at end of file or -1 on error, retrying a read cut short by a
    // signal.
    long read(int h, char* buf, long n) override {
        for (;;) {
            ssize_t k = ::read(h, buf, static_cast<std::size_t>(n));
            if (k < 0 && errno == EINTR) continue;
            return static_cast<long>(k);
        }
    }

    // Text for a terminal is converted to UTF-8; files and pipes get the bytes unchanged.
    void write(int h, std::string_view bytes) override {
        if (terminal(h)) {
            std::string u = rt::to_utf8(bytes);
            write_all(h, u.data(), u.size());
        } else {
            write_all(h, bytes.data(), bytes.size());
        }
    }

    bool terminal(int h) override { return isatty(h) == 1; }

    int erase(const std::string& path, bool force) override {
        if (force) {
            // del /f: the read-only attribute goes first, as on Windows.
            std::string host = rt::fs::host_path(path);
            struct stat st {};
            // lstat with S_ISREG limits this to a regular file lacking owner write permission, so
            // a symlink's target is never changed. The owner write bit is added and all other bits
            // are kept.
            if (!host.empty() && lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
                chmod(host.c_str(), (st.st_mode & 07777) | S_IWUSR);
        }
        // nonzero turns an rt::fs error of 0 into 5, so a failed erase never reports success.
        return rt::fs::ferase(path) ? 0 : nonzero(rt::fs::ferror());
    }
    int rename(const std::string& from, const std::string& to) override {
        return rt::fs::frename(from, to) ? 0 : nonzero(rt::fs::ferror());
    }
    int make_dir(const std::string& path) override { return rt::fs::makedir(path); }
    int remove_dir(const std::string& path) override {
        int rc = rt::fs::dirremove(path);
        return rc == 32 ? 145 : rc;
    }
    // As on Windows, the copy keeps the source's read-only attribute.
    int copy(const std::string& from, const std::string& to) override {
        // Write bits are cleared only after a successful copy, only when the source lacks owner
        // write permission, and only when the destination is a regular file rather than a symlink.
        int rc = rt::fs::copy_file(from, to);
        if (rc) return rc;
        std::string src = rt::fs::host_path(from), dst = rt::fs::host_path(to);
        struct stat st {
        }, dt{};
        if (!src.empty() && !dst.empty() && stat(src.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR) &&
            lstat(dst.c_str(), &dt) == 0 && S_ISREG(dt.st_mode))
            chmod(dst.c_str(), (dt.st_mode & 07777) & ~(S_IWUSR | S_IWGRP | S_IWOTH));
        return 0;
    }

    // Runs a program directly with execve. The path is mapped and each argument converted to
    // UTF-8; PATH is rewritten from semicolon-separated program paths to colon-separated host
    // paths; other variables are converted to UTF-8. Returns kNotRun when the path has no mapping,
    // the pipe or fork fails, or execve refuses the file. Otherwise it returns the exit code with
    // /wait, else 0.
    int start(const Program& p) override {
        std::string file = rt::fs::host_path(p.path);
        if (file.empty()) return kNotRun;
        std::vector<std::string> argv_s{file};
        for (const std::string& a : p.args) argv_s.push_back(rt::to_utf8(a));
        std::vector<std::string> env_s;
        for (const std::string& e : p.env) {
            auto eq = e.find('=');
            // PATH matches in any case, but only with '='; a bare "PATH" goes to the else branch.
            if (rt::upper(e.substr(0, eq)) == "PATH" && eq != std::string::npos) {
                std::string list, value = e.substr(eq + 1);
                for (std::size_t b = 0; b <= value.size();) {
                    auto k = value.find(';', b);
                    if (k == std::string::npos) k = value.size();
                    std::string d = value.substr(b, k - b);
                    b = k + 1;
                    // Quotes are dropped, so "C:\Tools" becomes C:\Tools. Entries that are empty
                    // or unmapped are left out.
                    d.erase(std::remove(d.begin(), d.end(), '"'), d.end());
                    if (d.empty()) continue;
                    std::string h = rt::fs::host_path(d);
                    if (!h.empty()) list += (list.empty() ? "" : ":") + h;
                }
                env_s.push_back("PATH=" + list);
            } else {
                env_s.push_back(rt::to_utf8(e));
            }
        }
        // argv and envp point into argv_s and env_s, which live until execve. All of it is built
        // before fork.
        std::vector<char*> argv, envp;
        for (std::string& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string dir = rt::fs::host_path(p.folder);
        int report[2];
        // The report pipe is close-on-exec. A successful execve closes the child's end, so the
        // parent reads end of file; a failed one writes errno first. A full-size read therefore
        // means the program never ran.
        if (pipe2(report, O_CLOEXEC) != 0) return kNotRun;
        pid_t pid = fork();
        if (pid == 0) {
            // Without /wait the program goes on alone: a grandchild, so
            // nobody waits for it.
            if (!p.wait && fork() != 0) _exit(0);
            // The report handle is moved above every handle in io, so take_io keeps it while
            // closing all others. Without /wait this runs in the grandchild, whose copy keeps the
            // parent's read waiting until execve succeeds or fails.
            int rep = fcntl(report[1], F_DUPFD_CLOEXEC, std::max({p.io.in, p.io.out, p.io.err, report[1]}) + 8);
            take_io(p.io, rep);
            // Ignored signal dispositions survive execve, so these are put back to their defaults.
            for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
            if (!dir.empty() && chdir(dir.c_str()) != 0) {
                // The folder has gone: the program starts where the batch is.
            }
            // There is no PATH search and no shell: file runs exactly as named.
            execve(file.c_str(), argv.data(), envp.data());
            int e = errno;
            write_all(rep, reinterpret_cast<const char*>(&e), sizeof e);
            _exit(127);
        }
        ::close(report[1]);
        if (pid < 0) {
            ::close(report[0]);
            return kNotRun;
        }
        int e = 0;
        ssize_t n;
        // The parent closed its write end above. Otherwise this read could never see end of file.
        do n = ::read(report[0], &e, sizeof e);
        while (n < 0 && errno == EINTR);
        ::close(report[0]);
        // Also reaps the intermediate child of a program started without /wait, which exits with 0
        // at once.
        int code = wait_for(pid);
        if (n == static_cast<ssize_t>(sizeof e)) return kNotRun;
        return p.wait ? code : 0;
    }

    // Left and right run in forked children joined by one pipe, each with a status pipe for its
    // full result. The parent closes both data ends and both status write ends before waiting. The
    // right side then sees end of file once the left exits, and status_of returns when a child
    // dies without writing. A side whose fork failed falls back to kNotRun.
    std::pair<int, int> pipe(const Side& left, const Side& right, Io io) override {
        int fds[2], ls[2], rs[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return {kNotRun, kNotRun};
        if (pipe2(ls, O_CLOEXEC) != 0 || pipe2(rs, O_CLOEXEC) != 0) return {kNotRun, kNotRun};
        pid_t l = fork_side(left, Io{io.in, fds[1], io.err}, ls[1], {fds[0], ls[0], rs[0], rs[1]});
        pid_t r = fork_side(right, Io{fds[0], io.out, io.err}, rs[1], {fds[1], ls[0], ls[1], rs[0]});
        ::close(fds[0]);
        ::close(fds[1]);
        ::close(ls[1]);
        ::close(rs[1]);
        int lc = l > 0 ? wait_for(l) : kNotRun, rc = r > 0 ? wait_for(r) : kNotRun;
        return {status_of(ls[0], lc), status_of(rs[0], rc)};
    }

    // All output is read before waiting, so a child with more output than the pipe holds never
    // blocks while its parent waits for it. Returns the side's full result, or its exit code if
    // none was written.
    int capture(const Side& side, Io io, std::string& out) override {
        int fds[2], st[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return kNotRun;
        if (pipe2(st, O_CLOEXEC) != 0) return kNotRun;
        pid_t pid = fork_side(side, Io{io.in, fds[1], io.err}, st[1], {fds[0], st[0]});
        ::close(fds[1]);
        ::close(st[1]);
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        int code = pid > 0 ? wait_for(pid) : kNotRun;
        return status_of(st[0], code);
    }

    // On a terminal, canonical mode and echo are turned off with VMIN=1, so one byte is read
    // without Enter. The old settings are restored before returning. Returns -1 when nothing could
    // be read.
    int key(int h) override {
        struct termios before {};
        bool tty = tcgetattr(h, &before) == 0;
        if (tty) {
            struct termios raw = before;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(h, TCSANOW, &raw);
        }
        unsigned char c[16];
        long n = read(h, reinterpret_cast<char*>(c), 1);
        long got = n;
        // The rest of a key that sends several bytes (an arrow, a letter in UTF-8).
        if (tty && n == 1 && (c[0] == 0x1B || c[0] >= 0xC0)) {
            // Further bytes are taken while each arrives within 30 ms, up to 16 in all. An escape
            // sequence's extra bytes are consumed and dropped, so an arrow key returns 0x1B.
            struct pollfd pf {
                h, POLLIN, 0
            };
            while (got < 16 && poll(&pf, 1, 30) == 1 && read(h, reinterpret_cast<char*>(c + got), 1) == 1) ++got;
        }
        if (tty) tcsetattr(h, TCSANOW, &before);
        if (n != 1) return -1;
        // For a UTF-8 lead byte, the gathered bytes are converted and the first byte of the result
        // returned. If conversion gives nothing, the raw lead byte is returned.
        if (tty && c[0] >= 0xC0) {
            std::string k = rt::from_utf8(std::string_view(reinterpret_cast<char*>(c), static_cast<std::size_t>(got)));
            return k.empty() ? c[0] : static_cast<unsigned char>(k[0]);
        }
        return c[0];
    }

    // 1.25 seconds splits into tv_sec 1 and tv_nsec 250000000. nanosleep writes the time left back
    // into t, so an interrupted sleep resumes with only the remainder.
    void sleep(double seconds) override {
        struct timespec t {};
        t.tv_sec = static_cast<time_t>(seconds);
        t.tv_nsec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e9);
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }

    // UTC seconds plus the local zone's offset: at UTC+2, 7200 seconds are added. date_text and
    // clock_text read the result as local time.
    std::int64_t now_ms() override {
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        struct tm local {};
        time_t secs = ts.tv_sec;
        localtime_r(&secs, &local);
        return (static_cast<std::int64_t>(ts.tv_sec) + local.tm_gmtoff) * 1000 + ts.tv_nsec / 1000000;
    }

    void trace(std::string_view text) override { rt::tracelog({rt::Value("__RUN"), rt::Value(std::string(text))}); }

private:
    // Turns an error code of 0 into 5.
    static int nonzero(int code) { return code ? code : 5; }
};

}  // namespace

std::unique_ptr<Host> system_host() { return std::make_unique<SystemHost>(); }

}  // namespace rt::cmd
