// The POSIX terminal back end: raw mode on the controlling terminal, the
// alternate screen, UTF-8 output of only the changed cells, keys and xterm
// SGR mouse reports decoded from the input bytes, and the terminal given back
// on every way out (restore(), exit, fatal and terminating signals). A stop
// (SIGTSTP) gives the terminal back as an exit does; the continue (SIGCONT)
// takes it again and repaints the whole screen. SIGINT is a break request.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "backends.h"
#include "key_decoder.h"
#include "rt/text.h"
#include "screen_encoder.h"
#include "terminfo.h"

namespace rt::con {

namespace {

// What puts the terminal back as it was: attributes, mouse reporting off,
// wrapping on, the user's cursor shown, the normal screen.
constexpr char kRestoreSeq[] = "\x1b[0m\x1b[?1003l\x1b[?1006l\x1b[?1000l\x1b[?7h\x1b[0 q\x1b[?25h\x1b[?1049l";
// The same for a child process, which runs on the program's own screen.
constexpr char kHandOverSeq[] = "\x1b[0m\x1b[?1003l\x1b[?1006l\x1b[?1000l\x1b[?7h\x1b[0 q\x1b[?25h";
constexpr char kAltScreenSeq[] = "\x1b[?1049h";
// Taking the terminal: no wrapping, cleared, cursor hidden.
constexpr char kEnterSeq[] = "\x1b[?7l\x1b[0m\x1b[2J\x1b[?25l";
constexpr char kMouseOnSeq[] = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";
constexpr char kMouseOffSeq[] = "\x1b[?1003l\x1b[?1006l\x1b[?1000l";

// State the signal handlers read: only plain data, set before they are installed.
volatile sig_atomic_t g_raw = 0;        // the terminal is in our raw mode now
volatile sig_atomic_t g_alt = 0;        // the alternate screen is on
volatile sig_atomic_t g_key_modes = 0;  // modified keys asked for as sequences
volatile sig_atomic_t g_kitty = 0;      // the kitty keyboard protocol is pushed
volatile sig_atomic_t g_break = 0;      // SIGINT came
volatile sig_atomic_t g_resized = 0;    // SIGWINCH came
volatile sig_atomic_t g_continued = 0;  // SIGCONT came: take the terminal again
int g_out_fd = -1;
int g_in_fd = -1;
int g_wake_fd = -1;  // write end of the self-pipe that wakes wait_event
struct termios g_saved;

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGQUIT};
struct sigaction g_old_actions[sizeof(kFatalSignals) / sizeof(kFatalSignals[0])];
struct sigaction g_old_int, g_old_winch, g_old_tstp, g_old_cont, g_old_xfsz;
bool g_handlers = false;

// The stack the fatal-signal handler runs on: a stack overflow's SIGSEGV
// finds no room on the program's own stack, and the terminal must still
// come back.
alignas(16) char g_signal_stack[256 * 1024];
stack_t g_old_signal_stack;

void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                struct pollfd pf = {fd, POLLOUT, 0};
                ::poll(&pf, 1, 100);
                continue;
            }
            return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Async-signal-safe: write only.
void write_from_signal(const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(g_out_fd, p, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            break;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// The keyboard modes back as they were: the kitty protocol popped, modified
// keys as the terminal sends them by default. Async-signal-safe.
void key_modes_off() {
    if (g_kitty) {
        g_kitty = 0;
        write_from_signal(term::kKittyPopSeq, sizeof(term::kKittyPopSeq) - 1);
    }
    if (g_key_modes) {
        g_key_modes = 0;
        write_from_signal(term::kModifyKeysOffSeq, sizeof(term::kModifyKeysOffSeq) - 1);
    }
}

// Async-signal-safe: writes and tcsetattr only.
void restore_from_signal() {
    key_modes_off();
    if (g_alt) {
        g_alt = 0;
        write_from_signal(kRestoreSeq, sizeof(kRestoreSeq) - 1);
    }
    if (g_raw) {
        g_raw = 0;
        ::tcsetattr(g_in_fd, TCSANOW, &g_saved);
    }
}

void wake() {
    if (g_wake_fd >= 0) {
        char b = 'w';
        [[maybe_unused]] ssize_t w = ::write(g_wake_fd, &b, 1);
    }
}

void on_fatal(int sig, siginfo_t* info, void*) {
    int saved_errno = errno;
    restore_from_signal();
    // Hand the signal to whatever handled it before us (the default action,
    // or a sanitizer's report).
    for (std::size_t i = 0; i < sizeof(kFatalSignals) / sizeof(kFatalSignals[0]); ++i)
        if (kFatalSignals[i] == sig) ::sigaction(sig, &g_old_actions[i], nullptr);
    bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info && info->si_code > 0;
    errno = saved_errno;
    if (!fault) ::raise(sig);  // a fault repeats by itself on return
}

void on_int(int) {
    int saved_errno = errno;
    g_break = 1;
    wake();
    errno = saved_errno;
}

void on_winch(int) {
    int saved_errno = errno;
    g_resized = 1;
    wake();
    errno = saved_errno;
}

// A stop: the terminal goes back to the user's modes and screen, then the
// process stops as the default action would. It goes on here once continued,
// or at once when the system drops the stop (a process group that no shell
// watches is never stopped by it); either way the terminal is taken again.
void on_tstp(int) {
    int saved_errno = errno;
    restore_from_signal();
    struct sigaction dfl, mine;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTSTP, &dfl, &mine);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    ::raise(SIGTSTP);
    ::sigaction(SIGTSTP, &mine, nullptr);
    g_continued = 1;
    wake();
    errno = saved_errno;
}

// After any stop (also SIGSTOP): the program's loop takes the terminal again.
void on_cont(int) {
    int saved_errno = errno;
    g_continued = 1;
    wake();
    errno = saved_errno;
}

void install_handlers() {
    if (g_handlers) return;
    g_handlers = true;
    stack_t stack;
    stack.ss_sp = g_signal_stack;
    stack.ss_size = sizeof g_signal_stack;
    stack.ss_flags = 0;
    ::sigaltstack(&stack, &g_old_signal_stack);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESETHAND | SA_ONSTACK;
    for (std::size_t i = 0; i < sizeof(kFatalSignals) / sizeof(kFatalSignals[0]); ++i) {
        ::sigaction(kFatalSignals[i], nullptr, &g_old_actions[i]);
        // A signal the parent set to be ignored (nohup) stays ignored.
        if (g_old_actions[i].sa_handler == SIG_IGN && !(g_old_actions[i].sa_flags & SA_SIGINFO)) continue;
        ::sigaction(kFatalSignals[i], &sa, nullptr);
    }
    struct sigaction si;
    std::memset(&si, 0, sizeof si);
    sigemptyset(&si.sa_mask);
    // A write past the file-size limit (ulimit -f) fails with an error the
    // writer handles, instead of ending the program with the terminal raw.
    si.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &si, &g_old_xfsz);
    si.sa_flags = SA_RESTART;
    si.sa_handler = on_int;
    ::sigaction(SIGINT, &si, &g_old_int);
    si.sa_handler = on_winch;
    ::sigaction(SIGWINCH, &si, &g_old_winch);
    si.sa_handler = on_cont;
    ::sigaction(SIGCONT, &si, &g_old_cont);
    // A shell without job control starts its jobs with stops ignored: so be it.
    ::sigaction(SIGTSTP, nullptr, &g_old_tstp);
    if (g_old_tstp.sa_handler != SIG_IGN) {
        si.sa_handler = on_tstp;
        ::sigaction(SIGTSTP, &si, nullptr);
    }
}

void remove_handlers() {
    if (!g_handlers) return;
    g_handlers = false;
    for (std::size_t i = 0; i < sizeof(kFatalSignals) / sizeof(kFatalSignals[0]); ++i)
        ::sigaction(kFatalSignals[i], &g_old_actions[i], nullptr);
    ::sigaction(SIGINT, &g_old_int, nullptr);
    ::sigaction(SIGWINCH, &g_old_winch, nullptr);
    ::sigaction(SIGTSTP, &g_old_tstp, nullptr);
    ::sigaction(SIGCONT, &g_old_cont, nullptr);
    ::sigaction(SIGXFSZ, &g_old_xfsz, nullptr);
    ::sigaltstack(&g_old_signal_stack, nullptr);
}

// The terminal the program draws on: the controlling terminal, else a
// standard input that is a terminal; -1 when there is none.
int open_terminal(bool& owned) {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    owned = fd >= 0;
    if (fd >= 0) return fd;
    return ::isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
}

// What the terminal named by $TERM can do, from its compiled terminfo entry
// (searched where the terminfo library searches); nothing when none is found.
term::TermCaps terminal_caps() {
    const char* t = std::getenv("TERM");
    std::string term = t ? t : "";
    if (term.empty() || term.find('/') != std::string::npos || term[0] == '.') return {};
    std::vector<std::string> dirs;
    auto add_env = [&](const char* var, const char* suffix) {
        const char* v = std::getenv(var);
        if (v && *v) dirs.push_back(std::string(v) + suffix);
    };
    add_env("TERMINFO", "");
    add_env("HOME", "/.terminfo");
    if (const char* list = std::getenv("TERMINFO_DIRS")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            auto colon = rest.find(':');
            std::string_view d = rest.substr(0, colon);
            if (!d.empty()) dirs.emplace_back(d);
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) dirs.emplace_back(d);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
    term::TermCaps caps;
    bool found = false;
    for (const std::string& d : dirs) {
        for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
            int fd = ::open((d + "/" + sub + "/" + term).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            std::string entry(32768, '\0');  // the format's own limit
            ssize_t n = ::read(fd, entry.data(), entry.size());
            ::close(fd);
            if (n <= 0) continue;
            entry.resize(static_cast<std::size_t>(n));
            caps = term::caps_from_terminfo(entry);
            found = true;
            break;
        }
        if (found) break;
    }
    // Inside tmux (whatever $TERM says) a repeat only repeats an ASCII character.
    const char* tmux = std::getenv("TMUX");
    if ((tmux && *tmux) || term.rfind("tmux", 0) == 0 || term.rfind("screen", 0) == 0) caps.rep_ascii_only = true;
    return caps;
}

class PosixBackend;
PosixBackend* g_active = nullptr;
void restore_at_exit();

class PosixBackend final : public Backend {
public:
    PosixBackend(int fd, bool owned) : caps_(terminal_caps()), encoder_(caps_) {
        in_fd_ = out_fd_ = fd;
        if (owned) tty_fd_ = fd;
        has_tty_ = ::tcgetattr(in_fd_, &saved_) == 0;
        int p[2];
        if (::pipe(p) == 0) {
            wake_rd_ = p[0];
            wake_wr_ = p[1];
            for (int pfd : p) {
                ::fcntl(pfd, F_SETFL, ::fcntl(pfd, F_GETFL) | O_NONBLOCK);
                ::fcntl(pfd, F_SETFD, FD_CLOEXEC);
            }
        }
        const char* t = std::getenv("TERM");
        std::string term = t ? t : "";
        // A terminal of that kind takes xterm's private modes (mouse
        // reports, the keyboard modes); the Linux console and the old ones do not.
        mouse_capable_ = !(term.empty() || term == "dumb" || term == "linux" || term.rfind("vt", 0) == 0);
        g_out_fd = out_fd_;
        g_in_fd = in_fd_;
        g_wake_fd = wake_wr_;
        if (has_tty_) g_saved = saved_;
        g_active = this;
        install_handlers();
        static bool at_exit = false;
        if (!at_exit) {
            at_exit = true;
            std::atexit(restore_at_exit);
        }
        take();
        read_size();
    }

    ~PosixBackend() override {
        restore();
        if (g_active == this) g_active = nullptr;
        g_wake_fd = -1;
        if (wake_rd_ >= 0) ::close(wake_rd_);
        if (wake_wr_ >= 0) ::close(wake_wr_);
        if (tty_fd_ >= 0) ::close(tty_fd_);
    }

    const char* name() const override { return "posix"; }

    void device_size(int& rows, int& cols) override {
        read_size();
        rows = rows_;
        cols = cols_;
    }

    bool set_size(int rows, int cols) override {
        if (restored_ || rows < 1 || cols < 1) return false;
        std::string seq = "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(cols) + "t";
        write_all(out_fd_, seq.data(), seq.size());
        encoder_.invalidate();
        return true;
    }

    void present(const Screen& s) override {
        if (restored_ || suspended_) return;
        if (g_continued) take_after_stop();
        if (g_resized) read_size();
        std::string out = encoder_.update(s, rows_, cols_);
        if (!out.empty()) write_all(out_fd_, out.data(), out.size());
    }

    bool wait_event(int timeout_ms, InputEvent& ev) override {
        std::int64_t start = now_ms();
        bool looked = false;  // the terminal is read at least once, even for a 0 timeout
        const int mods = decoder_.modifiers();
        for (;;) {
            std::int64_t now = now_ms();
            if (decoder_.next(ev, now)) return true;
            // A modifier pressed or released alone ends the wait without a
            // key, so that whatever follows the shift state sees it at once.
            if (decoder_.modifiers() != mods) return false;
            if (g_continued && !suspended_ && !restored_) {
                take_after_stop();
                present(screen());
            }
            if (g_resized) repaint_after_resize();
            // A break request ends the wait; the caller decides what it means.
            if (g_break) return false;
            int left = -1;
            if (timeout_ms >= 0) {
                std::int64_t l = start + timeout_ms - now;
                if (l <= 0 && looked) return false;
                left = l <= 0 ? 0 : static_cast<int>(l);
            }
            looked = true;
            int hint = decoder_.wait_hint(now);
            int wait = left;
            if (hint >= 0 && (wait < 0 || hint < wait)) wait = hint;
            if (input_closed_ || restored_) {
                // Nothing will come: wait out the time (a second when unlimited).
                sleep_ms(wait < 0 ? 1000 : wait);
                if (timeout_ms < 0) return false;
                continue;
            }
            struct pollfd pf[2] = {{in_fd_, POLLIN, 0}, {wake_rd_, POLLIN, 0}};
            int rc = ::poll(pf, wake_rd_ >= 0 ? 2 : 1, wait);
            if (rc < 0) {
                if (errno == EINTR) continue;
                input_closed_ = true;
                continue;
            }
            if (rc == 0) continue;
            if (wake_rd_ >= 0 && (pf[1].revents & POLLIN)) {
                char drain[64];
                while (::read(wake_rd_, drain, sizeof drain) > 0) {
                }
            }
            if (pf[0].revents & (POLLIN | POLLHUP | POLLERR)) read_input();
        }
    }

    bool take_break() override {
        if (!g_break) return false;
        g_break = 0;
        return true;
    }

    void drain_input() override {
        // Whatever the terminal has delivered by now is read and forgotten,
        // together with the keys the decoder still holds; the press before
        // them still pairs with the next one into a double click.
        read_pending();
        decoder_.drop_pending();
    }

    // The child runs on the program's screen: the terminal's own modes, the
    // default colours, wrapping and a visible cursor where the model has it.
    void suspend() override {
        if (restored_ || suspended_) return;
        const Screen& s = screen();
        key_modes_off();
        std::string seq = kHandOverSeq;
        seq += "\x1b[" + std::to_string(std::max(s.cur_row, 0) + 1) + ";" + std::to_string(std::max(s.cur_col, 0) + 1) +
               "H";
        write_all(out_fd_, seq.data(), seq.size());
        g_raw = 0;
        if (has_tty_) ::tcsetattr(in_fd_, TCSADRAIN, &saved_);
        suspended_ = true;
    }

    void resume() override {
        if (restored_ || !suspended_) return;
        suspended_ = false;
        take();
        decoder_.reset();
        read_size();
    }

    void restore() override {
        if (restored_) return;
        give_back();
        restored_ = true;
        remove_handlers();
    }

    void print_after_restore(std::string_view cp866) override {
        if (!restored_ || cp866.empty()) return;
        std::string out;
        for (char c : rt::to_utf8(cp866)) {
            if (c == '\n') out += '\r';
            out += c;
        }
        write_all(out_fd_, out.data(), out.size());
    }

    void set_mouse(bool on) override {
        if (on == mouse_) return;
        mouse_ = on;
        if (restored_ || suspended_) return;
        if (on) write_all(out_fd_, kMouseOnSeq, sizeof(kMouseOnSeq) - 1);
        else write_all(out_fd_, kMouseOffSeq, sizeof(kMouseOffSeq) - 1);
    }

    bool has_mouse() const override { return mouse_capable_; }
    bool is_color() const override { return term::shows_colour(caps_); }

    int modifiers() override {
        read_pending();
        return term::kbdstat_bits(decoder_.modifiers());
    }

    // A terminal has one bell and no tones: it rings for either, and the
    // tone's length passes as the runtime's pause.
    int bell(int freq_hz, int /*ms*/) override {
        if (freq_hz >= 0 && !restored_ && !suspended_) write_all(out_fd_, "\a", 1);
        return 0;
    }

    // The copy also goes to the terminal's own clipboard (OSC 52), which a
    // terminal takes where its user allows it and ignores otherwise.
    void clipboard_write(std::string_view cp866) override {
        if (restored_ || suspended_ || !mouse_capable_) return;
        std::string seq = term::osc52_seq(cp866);
        if (!seq.empty()) write_all(out_fd_, seq.data(), seq.size());
    }

private:
    // Modified keys as sequences, and the kitty protocol where the terminal
    // has said it speaks it (else the question).
    void key_modes_on() {
        if (!mouse_capable_) return;
        write_all(out_fd_, term::kModifyKeysOnSeq, sizeof(term::kModifyKeysOnSeq) - 1);
        g_key_modes = 1;
        if (decoder_.kitty()) kitty_on();
        else write_all(out_fd_, term::kKittyQuerySeq, sizeof(term::kKittyQuerySeq) - 1);
    }

    void kitty_on() {
        if (g_kitty || restored_ || suspended_) return;
        write_all(out_fd_, term::kKittyPushSeq, sizeof(term::kKittyPushSeq) - 1);
        g_kitty = 1;
    }

    // Raw mode and the alternate screen; the next present repaints everything.
    void take() {
        if (has_tty_) {
            struct termios raw = saved_;
            raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                                  IXOFF);
            raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
            raw.c_cflag |= CS8;
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            ::tcsetattr(in_fd_, TCSANOW, &raw);
        }
        if (!g_alt) write_all(out_fd_, kAltScreenSeq, sizeof(kAltScreenSeq) - 1);
        g_alt = 1;
        write_all(out_fd_, kEnterSeq, sizeof(kEnterSeq) - 1);
        if (mouse_) write_all(out_fd_, kMouseOnSeq, sizeof(kMouseOnSeq) - 1);
        key_modes_on();
        g_raw = 1;
        encoder_.invalidate();
    }

    // After a stop and continue: the terminal is ours again, and the keys
    // typed to the shell meanwhile are not the program's.
    void take_after_stop() {
        g_continued = 0;
        if (restored_ || suspended_) return;
        if (has_tty_) ::tcflush(in_fd_, TCIFLUSH);
        decoder_.reset();
        take();
        read_size();
    }

    // Cooked mode, the normal screen and the cursor back.
    void give_back() {
        key_modes_off();
        g_raw = 0;
        g_alt = 0;
        write_all(out_fd_, kRestoreSeq, sizeof(kRestoreSeq) - 1);
        if (has_tty_) ::tcsetattr(in_fd_, TCSADRAIN, &saved_);
    }

    // Reads into the decoder whatever the terminal has delivered by now, without waiting.
    void read_pending() {
        if (input_closed_ || restored_ || suspended_) return;
        for (int i = 0; i < 64; ++i) {
            struct pollfd pf = {in_fd_, POLLIN, 0};
            if (::poll(&pf, 1, 0) <= 0 || !(pf.revents & (POLLIN | POLLHUP | POLLERR))) break;
            if (!read_input()) break;
        }
    }

    // Reads what the terminal has into the decoder; false when it is gone.
    bool read_input() {
        char buf[4096];
        ssize_t n = ::read(in_fd_, buf, sizeof buf);
        if (n > 0) {
            decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), now_ms());
            if (decoder_.kitty()) kitty_on();  // the terminal has answered the question
            return true;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_closed_ = true;  // the terminal is gone
        return false;
    }

    void read_size() {
        g_resized = 0;
        struct winsize ws;
        std::memset(&ws, 0, sizeof ws);
        if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            rows_ = ws.ws_row;
            cols_ = ws.ws_col;
            return;
        }
        const char* l = std::getenv("LINES");
        const char* c = std::getenv("COLUMNS");
        rows_ = l && std::atoi(l) > 0 ? std::atoi(l) : 25;
        cols_ = c && std::atoi(c) > 0 ? std::atoi(c) : 80;
    }

    // After SIGWINCH: draw the last model again on the terminal as it is now.
    void repaint_after_resize() {
        read_size();
        if (restored_ || suspended_ || !encoder_.valid()) return;
        Screen last = encoder_.shown();
        encoder_.invalidate();
        std::string out = encoder_.update(last, rows_, cols_);
        write_all(out_fd_, out.data(), out.size());
    }

    int tty_fd_ = -1, in_fd_ = -1, out_fd_ = -1;
    int wake_rd_ = -1, wake_wr_ = -1;
    bool has_tty_ = false;
    struct termios saved_ {};
    bool suspended_ = false, restored_ = false, mouse_ = false, mouse_capable_ = false;
    bool input_closed_ = false;
    int rows_ = 25, cols_ = 80;
    term::KeyDecoder decoder_;
    term::TermCaps caps_;
    term::ScreenEncoder encoder_;
};

void restore_at_exit() {
    if (g_active) g_active->restore();
}

}  // namespace

std::unique_ptr<Backend> make_posix_backend() {
    bool owned = false;
    int fd = open_terminal(owned);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixBackend>(fd, owned);
}

}  // namespace rt::con
