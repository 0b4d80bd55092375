// The Windows console back end: a screen buffer of its own (the console's
// alternate screen) written with WriteConsoleOutputW where cells changed,
// console input events turned into runtime key codes and mouse events, and
// the original buffer and modes given back on every way out.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

#include "backends.h"
#include "rt/text.h"
#include "key_map.h"
#include "win_input.h"

namespace rt::con {

namespace {

namespace wc = wincon;
// The wincon translation layer keeps its own copies of the virtual-key codes. key_event hands it
// the console's raw codes, so the build stops here if any copy differs from windows.h.
static_assert(wc::VkBack == VK_BACK && wc::VkTab == VK_TAB && wc::VkReturn == VK_RETURN && wc::VkShift == VK_SHIFT &&
              wc::VkControl == VK_CONTROL && wc::VkMenu == VK_MENU && wc::VkPause == VK_PAUSE &&
              wc::VkCapital == VK_CAPITAL && wc::VkEscape == VK_ESCAPE && wc::VkPrior == VK_PRIOR &&
              wc::VkNext == VK_NEXT && wc::VkEnd == VK_END && wc::VkHome == VK_HOME && wc::VkLeft == VK_LEFT &&
              wc::VkUp == VK_UP && wc::VkRight == VK_RIGHT && wc::VkDown == VK_DOWN && wc::VkInsert == VK_INSERT &&
              wc::VkDelete == VK_DELETE && wc::VkLWin == VK_LWIN && wc::VkRWin == VK_RWIN && wc::VkApps == VK_APPS &&
              wc::VkF1 == VK_F1 && wc::VkF12 == VK_F12 && wc::VkNumLock == VK_NUMLOCK && wc::VkScroll == VK_SCROLL);
// Control-key state bits, checked for the same reason: dwControlKeyState goes unchanged into
// wincon::modifiers and wincon::key_code.
static_assert(wc::RightAlt == RIGHT_ALT_PRESSED && wc::LeftAlt == LEFT_ALT_PRESSED &&
              wc::RightCtrl == RIGHT_CTRL_PRESSED && wc::LeftCtrl == LEFT_CTRL_PRESSED &&
              wc::ShiftKey == SHIFT_PRESSED);
// Button and event-flag bits, which mouse_event passes unchanged to MouseState::translate.
static_assert(wc::Button1 == FROM_LEFT_1ST_BUTTON_PRESSED && wc::ButtonRight == RIGHTMOST_BUTTON_PRESSED &&
              wc::Button2 == FROM_LEFT_2ND_BUTTON_PRESSED && wc::Moved == MOUSE_MOVED &&
              wc::DoubleClick == DOUBLE_CLICK && wc::Wheeled == MOUSE_WHEELED && wc::HWheeled == MOUSE_HWHEELED);

// Set to 1 by on_ctrl on the handler thread and cleared by take_break; it is a LONG so the
// Interlocked calls can work on it. wait_event reads it before every wait.
volatile LONG g_break = 0;

HANDLE g_break_event = nullptr;  // set with g_break, wakes wait_event

// Ctrl+C reaches the program as a key (processed input is off); a Ctrl+C
// event that comes all the same (some consoles send both) is swallowed.
// Ctrl+Break is a break request.
BOOL WINAPI on_ctrl(DWORD type) {
    // The console calls this handler on a thread of its own, so the flag is set with an
    // interlocked write and the event wakes the waiting thread. Returning TRUE for Ctrl+C and
    // Ctrl+Break keeps the default handler from ending the process. Any other event type (close,
    // logoff, shutdown) returns FALSE and goes on to the next handler.
    if (type == CTRL_BREAK_EVENT) {
        InterlockedExchange(&g_break, 1);
        if (g_break_event) SetEvent(g_break_event);
    }
    return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
}

class WinBackend;
// The backend restore_at_exit gives back. Each constructor points it at itself, and a destructor
// clears it only if it still points there.
WinBackend* g_active = nullptr;
// Declared before the class because the constructor registers it with atexit.
void restore_at_exit();

// Example: attr 0x9E becomes 0x1E with blink on, which drops the bright background, and stays 0x9E
// with blink off.
WORD console_attr(std::uint8_t attr, bool blink) {
    // The console's colour bits are the attribute's; bit 7 is a bright
    // background, which a blinking setting cannot show.
    return static_cast<WORD>(blink ? (attr & 0x7F) : attr);
}

class WinBackend final : public Backend {
public:
    WinBackend() {
        // Each byte's glyph is taken once from to_display_ucs. A cell holds a single WCHAR, so a
        // code point above 0xFFFF shows as '?', and so does a control code below 0x20.
        for (int b = 0; b < 256; ++b) {
            char32_t u = rt::to_display_ucs(static_cast<unsigned char>(b));
            glyph_[b] = u < 0x20 || u > 0xFFFF ? L'?' : static_cast<WCHAR>(u);
        }
        // CONIN$ and CONOUT$ name the console itself, so input and output reach it even when the
        // standard handles are redirected.
        in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
        orig_out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
        // in_mode_ holds the input mode as it was, which suspend and give_back put back.
        has_in_ = in_ != INVALID_HANDLE_VALUE && GetConsoleMode(in_, &in_mode_);
        CONSOLE_SCREEN_BUFFER_INFO bi;
        has_out_ = orig_out_ != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(orig_out_, &bi);
        if (has_out_) {
            // Rows and columns come from the visible window, not from the whole buffer with its
            // scrollback.
            int rows = bi.srWindow.Bottom - bi.srWindow.Top + 1;
            int cols = bi.srWindow.Right - bi.srWindow.Left + 1;
            // Inheritable: a child's output goes to this buffer (suspend()).
            SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            out_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                             CONSOLE_TEXTMODE_BUFFER, nullptr);
            if (out_ != INVALID_HANDLE_VALUE) {
                // own_buffer_ tells give_back and the destructor whether out_ is a separate handle
                // to switch away from and close.
                own_buffer_ = true;
                // No scroll bars: the buffer is as large as the window.
                SMALL_RECT w{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
                SetConsoleScreenBufferSize(out_, COORD{static_cast<SHORT>(cols), static_cast<SHORT>(rows)});
                SetConsoleWindowInfo(out_, TRUE, &w);
            } else {
                // No second buffer: keep what the window shows and put it back at the end.
                out_ = orig_out_;
                // Only the window's rectangle is saved, with the cursor, so give_back can rewrite
                // exactly what was visible.
                saved_rect_ = bi.srWindow;
                saved_cursor_pos_ = bi.dwCursorPosition;
                saved_.resize(static_cast<std::size_t>(rows * cols));
                SMALL_RECT r = saved_rect_;
                if (!ReadConsoleOutputW(orig_out_, saved_.data(),
                                        COORD{static_cast<SHORT>(cols), static_cast<SHORT>(rows)}, COORD{0, 0}, &r))
                    saved_.clear();
            }
            // Saved from the original buffer in either case. give_back restores it in the fallback
            // case, and suspend borrows its size.
            GetConsoleCursorInfo(orig_out_, &saved_cursor_);
        }
        g_active = this;
        // Manual-reset, created once per process: it stays signalled until take_break resets it.
        if (!g_break_event) g_break_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(on_ctrl, TRUE);
        // Static, so restore_at_exit is registered only once however many backends are made.
        static bool at_exit = false;
        if (!at_exit) {
            at_exit = true;
            std::atexit(restore_at_exit);
        }
        // take() switches the input mode and the active buffer; at this point valid_ is false, so
        // the first present writes the whole window.
        take();
    }

    ~WinBackend() override {
        // restore runs first so the modes and the active buffer are given back while the handles
        // are still open.
        restore();
        if (g_active == this) g_active = nullptr;
        // In the fallback case out_ is the same handle as orig_out_, so it is closed only through
        // orig_out_.
        if (own_buffer_ && out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
        if (orig_out_ != INVALID_HANDLE_VALUE) CloseHandle(orig_out_);
        if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    }

    const char* name() const override { return "windows"; }

    // Besides the size, this records the window's origin in the buffer. present, suspend and
    // mouse_event use that origin to map model coordinates to buffer coordinates and back. Without
    // an output the size is reported as 25 by 80.
    void device_size(int& rows, int& cols) override {
        CONSOLE_SCREEN_BUFFER_INFO bi;
        if (has_out_ && GetConsoleScreenBufferInfo(out_, &bi)) {
            rows = bi.srWindow.Bottom - bi.srWindow.Top + 1;
            cols = bi.srWindow.Right - bi.srWindow.Left + 1;
            win_top_ = bi.srWindow.Top;
            win_left_ = bi.srWindow.Left;
        } else {
            rows = 25;
            cols = 80;
        }
    }

    bool set_size(int rows, int cols) override {
        // The limit of 32767 is the largest value a SHORT in COORD can hold.
        if (!has_out_ || restored_ || rows < 1 || cols < 1 || rows > 32767 || cols > 32767) return false;
        CONSOLE_SCREEN_BUFFER_INFO bi;
        if (!GetConsoleScreenBufferInfo(out_, &bi)) return false;
        COORD largest = GetLargestConsoleWindowSize(out_);
        if (largest.X > 0 && largest.Y > 0 && (cols > largest.X || rows > largest.Y)) return false;
        // The console rejects a buffer smaller than its window, and a window larger than its
        // buffer. Example: going from 30x120 to 50x80, the window shrinks to 30x80, the buffer
        // becomes 50x80, then the window opens to 50x80.
        int cur_rows = bi.srWindow.Bottom - bi.srWindow.Top + 1;
        int cur_cols = bi.srWindow.Right - bi.srWindow.Left + 1;
        // Shrink the window first, size the buffer, then open the window to it.
        SMALL_RECT small{0, 0, static_cast<SHORT>(std::min(cur_cols, cols) - 1),
                         static_cast<SHORT>(std::min(cur_rows, rows) - 1)};
        SetConsoleWindowInfo(out_, TRUE, &small);
        bool ok = SetConsoleScreenBufferSize(out_, COORD{static_cast<SHORT>(cols), static_cast<SHORT>(rows)});
        SMALL_RECT full{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
        ok = SetConsoleWindowInfo(out_, TRUE, &full) && ok;
        // Forces the next present to write the whole window.
        valid_ = false;
        int r = 0, c = 0;
        device_size(r, c);
        // Success means the size read back from the console is the one asked for, not just that
        // the calls returned TRUE.
        return ok && r == rows && c == cols;
    }

    void present(const Screen& s) override {
        if (!has_out_ || restored_ || suspended_) return;
        int dev_rows = 0, dev_cols = 0;
        device_size(dev_rows, dev_cols);
        // A partial write is only correct when the console still shows shown_ at the same size and
        // blink setting. Any change, or damage to the whole model, takes the full path.
        bool full = !valid_ || s.rows != shown_.rows || s.cols != shown_.cols || s.blink != shown_.blink ||
                    dev_rows != dev_rows_ || dev_cols != dev_cols_ || s.all_damaged();
        // The model is clipped to the device. Example: a 25x80 model on a 30x100 window fills rows
        // 0–24 and columns 0–79; every other cell is written as a blank with attribute 0x07.
        const int rows = std::min(s.rows, dev_rows), cols = std::min(s.cols, dev_cols);
        if (full) {
            // The whole window in one write; what the model does not cover is blank.
            std::vector<CHAR_INFO> all(static_cast<std::size_t>(dev_rows * dev_cols));
            for (auto& ci : all) {
                ci.Char.UnicodeChar = L' ';
                ci.Attributes = 0x07;
            }
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const Cell& cell = s.at(r, c);
                    CHAR_INFO& ci = all[static_cast<std::size_t>(r * dev_cols + c)];
                    ci.Char.UnicodeChar = glyph_[cell.ch];
                    ci.Attributes = console_attr(cell.attr, s.blink);
                }
            // The rectangle sits at the window origin that device_size just read, so a scrolled
            // window gets the write where it is visible.
            SMALL_RECT rect{static_cast<SHORT>(win_left_), static_cast<SHORT>(win_top_),
                            static_cast<SHORT>(win_left_ + dev_cols - 1), static_cast<SHORT>(win_top_ + dev_rows - 1)};
            WriteConsoleOutputW(out_, all.data(), COORD{static_cast<SHORT>(dev_cols), static_cast<SHORT>(dev_rows)},
                                COORD{0, 0}, &rect);
        } else {
            // Each row from its first to its last changed cell, as the model's
            // damage record has them.
            std::vector<CHAR_INFO> line(static_cast<std::size_t>(cols));
            for (int r = 0; r < rows; ++r) {
                RowDamage d = s.damage(r);
                // A row is skipped if it has no damage or if its damage starts right of the
                // clipped width; the last changed column is clipped to cols-1.
                if (!d.any() || d.first >= cols) continue;
                const int first = d.first, last = std::min(d.last, cols - 1);
                for (int c = first; c <= last; ++c) {
                    const Cell& cell = s.at(r, c);
                    CHAR_INFO& ci = line[static_cast<std::size_t>(c - first)];
                    ci.Char.UnicodeChar = glyph_[cell.ch];
                    ci.Attributes = console_attr(cell.attr, s.blink);
                }
                SMALL_RECT rect{static_cast<SHORT>(win_left_ + first), static_cast<SHORT>(win_top_ + r),
                                static_cast<SHORT>(win_left_ + last), static_cast<SHORT>(win_top_ + r)};
                WriteConsoleOutputW(out_, line.data(), COORD{static_cast<SHORT>(last - first + 1), 1}, COORD{0, 0},
                                    &rect);
            }
        }
        // The cursor.
        bool show = s.cursor != CursorNone && s.inside(s.cur_row, s.cur_col) && s.cur_row < dev_rows &&
                    s.cur_col < dev_cols;
        // dwSize is the percentage of the cell the cursor fills: 25 for CursorNormal, 100 for
        // CursorSpecial1 and 50 for any other visible shape.
        DWORD size = s.cursor == CursorNormal ? 25 : s.cursor == CursorSpecial1 ? 100 : 50;
        if (full || show != cursor_shown_ || (show && size != cursor_size_)) {
            // When hiding, the last shown size is passed, because dwSize must stay in 1–100 even
            // for an invisible cursor.
            CONSOLE_CURSOR_INFO ci{show ? size : cursor_size_, show ? TRUE : FALSE};
            SetConsoleCursorInfo(out_, &ci);
            cursor_shown_ = show;
            if (show) cursor_size_ = size;
        }
        // The position is set only while the cursor is visible and has moved, or after a full
        // write.
        if (show && (full || s.cur_row != cursor_row_ || s.cur_col != cursor_col_)) {
            SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(win_left_ + s.cur_col),
                                                 static_cast<SHORT>(win_top_ + s.cur_row)});
            cursor_row_ = s.cur_row;
            cursor_col_ = s.cur_col;
        }
        // A copy of the model as drawn. The next present compares its size against it, and
        // repaint_after_resize redraws from it.
        shown_ = s;
        dev_rows_ = dev_rows;
        dev_cols_ = dev_cols;
        valid_ = true;
    }

    bool wait_event(int timeout_ms, InputEvent& ev) override {
        std::int64_t start = now_ms();
        bool looked = false;
        // The modifier state on entry. A change to it, made by read_records, ends the wait.
        const int mods = mods_;
        for (;;) {
            if (!queue_.empty()) {
                ev = queue_.front();
                queue_.pop_front();
                return true;
            }
            // A modifier pressed or released alone ends the wait without a
            // key, so that whatever follows the shift state sees it at once.
            if (mods_ != mods) return false;
            std::int64_t now = now_ms();
            DWORD wait = INFINITE;
            // A negative timeout waits without end. looked makes sure the input is polled at least
            // once, even with a timeout of 0: the first pass waits 0 ms and the second returns
            // false. Example: with 100 ms, a record read at 40 ms leaves a wait of 60 ms.
            if (timeout_ms >= 0) {
                std::int64_t left = start + timeout_ms - now;
                if (left <= 0 && looked) return false;
                wait = left <= 0 ? 0 : static_cast<DWORD>(left);
            }
            looked = true;
            // Without input the call sleeps. An endless wait returns false after one second so the
            // caller gets control back. A timed wait sleeps out its time, and the next pass
            // returns false.
            if (!has_in_ || restored_) {
                sleep_ms(wait == INFINITE ? 1000 : static_cast<int>(wait));
                if (timeout_ms < 0) return false;
                continue;
            }
            // A break request ends the wait; the caller decides what it means.
            if (g_break) return false;
            HANDLE waits[2] = {in_, g_break_event};
            // The break event joins the wait only once it exists. When it fires, the loop goes
            // round to the g_break check, which returns false.
            DWORD rc = WaitForMultipleObjects(g_break_event ? 2 : 1, waits, FALSE, wait);
            if (rc == WAIT_TIMEOUT) continue;
            if (rc == WAIT_OBJECT_0 + 1) continue;
            // A failed wait turns input off for good, so later passes take the sleeping branch.
            if (rc != WAIT_OBJECT_0) {
                has_in_ = false;
                continue;
            }
            // The records read may queue events, change only mods_, or do nothing.
            read_records();
        }
    }

    int modifiers() override {
        // The records that have come are read (and their keys kept): the
        // last one tells the state.
        DWORD waiting = 0;
        // Reads only when records are pending, so this never blocks. Keys read here stay in queue_
        // for wait_event.
        if (has_in_ && !restored_ && !suspended_ && GetNumberOfConsoleInputEvents(in_, &waiting) && waiting)
            read_records();
        return term::kbdstat_bits(mods_);
    }

    // Beep plays a tone to its end: a long one is played in pieces, so that
    // the runtime can look for the cancel key between them. The time a piece
    // took is what counts (a Beep without a sound device returns at once,
    // and the rest passes as the runtime's pause); where Beep fails, the
    // system's beep rings instead.
    int bell(int freq_hz, int ms) override {
        constexpr int kPieceMs = 250;
        // Example: a 1000 ms request plays 250 ms and returns the time it took, clamped to 0–250.
        // The caller plays the rest with further calls.
        const int piece = std::min(ms, kPieceMs);
        const std::int64_t start = now_ms();
        if (freq_hz > 0 && piece > 0 && Beep(static_cast<DWORD>(freq_hz), static_cast<DWORD>(piece)))
            return static_cast<int>(std::clamp<std::int64_t>(now_ms() - start, 0, piece));
        // Reached when the frequency is 0, the piece is empty, or Beep fails. A negative frequency
        // gives no sound, and the call returns 0.
        if (freq_hz >= 0) MessageBeep(0xFFFFFFFF);
        return 0;
    }

    // The system clipboard's Unicode text, in CP866 (a character it lacks as "?").
    bool clipboard_read(std::string& cp866) override {
        // On any failure, including a failed GlobalLock, it returns false and leaves cp866
        // unchanged.
        if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr)) return false;
        bool ok = false;
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
            if (auto* w = static_cast<const wchar_t*>(GlobalLock(h))) {
                // Text runs to the first NUL, but never past the allocation's size, even if the
                // NUL is missing.
                const SIZE_T cap = GlobalSize(h) / sizeof(wchar_t);
                SIZE_T n = 0;
                while (n < cap && w[n]) ++n;
                cp866.clear();
                cp866.reserve(n);
                for (SIZE_T i = 0; i < n; ++i) {
                    char32_t c = static_cast<char16_t>(w[i]);
                    // A high and low surrogate pair is joined into one code point: D83D DE00 gives
                    // 0x1F600. A lone surrogate is passed to from_ucs on its own.
                    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(w[i + 1]) - 0xDC00);
                        ++i;
                    }
                    int b = rt::from_ucs(c);
                    cp866 += b >= 0 ? static_cast<char>(b) : '?';
                }
                GlobalUnlock(h);
                ok = true;
            }
        }
        CloseClipboard();
        return ok;
    }

    void clipboard_write(std::string_view cp866) override {
        const std::u16string u = rt::to_utf16(cp866);
        // Room for the UTF-16 text plus its terminating NUL.
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (u.size() + 1) * sizeof(wchar_t));
        if (!mem) return;
        if (auto* w = static_cast<wchar_t*>(GlobalLock(mem))) {
            for (std::size_t i = 0; i < u.size(); ++i) w[i] = static_cast<wchar_t>(u[i]);
            w[u.size()] = 0;
            GlobalUnlock(mem);
            if (OpenClipboard(nullptr)) {
                EmptyClipboard();
                if (SetClipboardData(CF_UNICODETEXT, mem)) mem = nullptr;  // the clipboard owns it now
                CloseClipboard();
            }
        }
        // The memory is freed only if the clipboard did not take it: the lock failed, the
        // clipboard did not open, or SetClipboardData failed.
        if (mem) GlobalFree(mem);
    }

    // The child runs on the program's screen buffer: the console's own input
    // modes, the default colours and a visible cursor where the model has it,
    // and the standard output handles that name the console lead to this buffer.
    void suspend() override {
        if (restored_ || suspended_) return;
        if (has_in_) SetConsoleMode(in_, in_mode_);
        if (has_out_) {
            const Screen& s = screen();
            SetConsoleTextAttribute(out_, 0x07);
            // A saved size of 0 is replaced by 25, since the console rejects 0.
            CONSOLE_CURSOR_INFO ci{saved_cursor_.dwSize ? saved_cursor_.dwSize : 25, TRUE};
            SetConsoleCursorInfo(out_, &ci);
            SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(win_left_ + std::max(s.cur_col, 0)),
                                                 static_cast<SHORT>(win_top_ + std::max(s.cur_row, 0))});
            // The handles are swapped only when there is a separate buffer; in the fallback case
            // out_ already is the original buffer.
            if (own_buffer_)
                for (int i = 0; i < 2; ++i) {
                    const DWORD which = i == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
                    HANDLE h = GetStdHandle(which);
                    DWORD mode = 0;
                    std_saved_[i] = h;
                    // Only handles that are consoles (GetConsoleMode succeeds) are pointed at
                    // out_; redirected files and pipes are kept. std_saved_ holds the handle
                    // either way, so resume puts each one back.
                    if (h != INVALID_HANDLE_VALUE && h && GetConsoleMode(h, &mode)) SetStdHandle(which, out_);
                }
        }
        suspended_ = true;
    }

    void resume() override {
        if (restored_ || !suspended_) return;
        suspended_ = false;
        for (int i = 0; i < 2; ++i)
            if (std_saved_[i]) SetStdHandle(i == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, std_saved_[i]);
        std_saved_[0] = std_saved_[1] = nullptr;
        // take() re-applies the raw input mode and the active buffer, and forces a full repaint
        // over whatever the child wrote.
        take();
    }

    void restore() override {
        if (restored_) return;
        // resume runs first so the standard handles are back before the buffer is given back.
        if (suspended_) resume();
        give_back();
        restored_ = true;
        // The handler is removed last, so after restore Ctrl+C and Ctrl+Break get the console's
        // default handling.
        SetConsoleCtrlHandler(on_ctrl, FALSE);
    }

    void print_after_restore(std::string_view cp866) override {
        if (!restored_ || !has_out_ || cp866.empty()) return;
        std::u16string u;
        // Every LF is preceded by a CR. The text goes to the original buffer, which is active
        // again after restore.
        for (char16_t c : rt::to_utf16(cp866)) {
            if (c == u'\n') u += u'\r';
            u += c;
        }
        // wchar_t is 16 bits on Windows, so copying unit by unit keeps the UTF-16.
        std::wstring w(u.begin(), u.end());
        DWORD written = 0;
        WriteConsoleW(orig_out_, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
    }

    bool take_break() override {
        // The event is reset before the flag is cleared. A break landing between the two calls
        // leaves the flag set and is reported by the next call.
        if (g_break_event) ResetEvent(g_break_event);
        return InterlockedExchange(&g_break, 0) != 0;
    }

    void drain_input() override {
        // Whatever the console has delivered by now is forgotten, with the
        // events already taken from it and not yet read.
        if (has_in_ && !restored_ && !suspended_) FlushConsoleInputBuffer(in_);
        // Emptied even when there is no console input, so queued events never outlive a drain.
        queue_.clear();
    }

    void set_mouse(bool on) override {
        mouse_ = on;
        // While suspended or restored only the flag is stored; take() applies it on the next
        // resume.
        if (!restored_ && !suspended_ && has_in_) SetConsoleMode(in_, input_mode());
    }

    // Reports that console input exists, not that a mouse is attached.
    bool has_mouse() const override { return has_in_; }

private:
    DWORD input_mode() const {
        // No line input, echo or processed input: every key comes as it is.
        DWORD m = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | (in_mode_ & ENABLE_INSERT_MODE);
        if (mouse_) m |= ENABLE_MOUSE_INPUT;  // and no quick edit taking the clicks
        else m |= in_mode_ & ENABLE_QUICK_EDIT_MODE;
        return m;
    }

    void take() {
        if (has_in_) SetConsoleMode(in_, input_mode());
        if (own_buffer_) SetConsoleActiveScreenBuffer(out_);
        valid_ = false;
        // Button state from before a suspend is not carried into new mouse events. mods_ starts
        // from none.
        mouse_state_.reset();
        mods_ = 0;
    }

    void give_back() {
        if (has_in_) SetConsoleMode(in_, in_mode_);
        if (!has_out_) return;
        if (own_buffer_) {
            SetConsoleActiveScreenBuffer(orig_out_);
        } else {
            if (!saved_.empty()) {
                SMALL_RECT r = saved_rect_;
                WriteConsoleOutputW(orig_out_, saved_.data(),
                                    COORD{static_cast<SHORT>(r.Right - r.Left + 1),
                                          static_cast<SHORT>(r.Bottom - r.Top + 1)},
                                    COORD{0, 0}, &r);
            }
            SetConsoleCursorPosition(orig_out_, saved_cursor_pos_);
            SetConsoleCursorInfo(orig_out_, &saved_cursor_);
        }
    }

    void push(int code) {
        // A code of 0 means the record maps to no runtime key, and nothing is queued.
        if (code) queue_.push_back(InputEvent{code, false, 0, 0});
    }

    void translate(const INPUT_RECORD& rec) {
        switch (rec.EventType) {
            case KEY_EVENT: key_event(rec.Event.KeyEvent); break;
            case MOUSE_EVENT: mouse_event(rec.Event.MouseEvent); break;
            // Focus and menu records fall to the default branch and are dropped.
            case WINDOW_BUFFER_SIZE_EVENT: repaint_after_resize(); break;
            default: break;
        }
    }

    void read_records() {
        // At most 64 records per call. Callers read only after the handle is signalled or the
        // event count is above 0, so the read does not block.
        INPUT_RECORD recs[64];
        DWORD n = 0;
        if (!ReadConsoleInputW(in_, recs, 64, &n)) {
            has_in_ = false;
            return;
        }
        for (DWORD i = 0; i < n; ++i) translate(recs[i]);
    }

    void key_event(const KEY_EVENT_RECORD& k) {
        // Every key record, including a modifier pressed or released alone, updates mods_. That
        // update is what ends wait_event without a key.
        mods_ = wincon::modifiers(k.dwControlKeyState);
        auto ch = static_cast<char16_t>(k.uChar.UnicodeChar);
        if (!k.bKeyDown) {
            // A key release may map to a code or to 0, in which case nothing is queued.
            push(wincon::key_up_code(k.wVirtualKeyCode, ch));
            return;
        }
        int code = wincon::key_code(k.wVirtualKeyCode, ch, k.dwControlKeyState);
        // A repeat count of 3 queues three copies of the code; a count of 0 is taken as 1.
        for (WORD i = 0; i < std::max<WORD>(k.wRepeatCount, 1); ++i) push(code);
    }

    void mouse_event(const MOUSE_EVENT_RECORD& m) {
        mods_ = wincon::modifiers(m.dwControlKeyState);
        // Buffer coordinates become window-relative model rows and columns. MouseState appends any
        // events it produces to queue_.
        mouse_state_.translate(m.dwMousePosition.Y - win_top_, m.dwMousePosition.X - win_left_, m.dwButtonState,
                               m.dwEventFlags, queue_);
    }

    void repaint_after_resize() {
        // Nothing is redrawn before the first present; dev_rows_ is 0 until then.
        bool presented = dev_rows_ > 0;
        valid_ = false;
        if (presented && !restored_ && !suspended_) {
            // present assigns shown_ from its argument at the end, so it is given a copy rather
            // than shown_ itself.
            Screen last = shown_;
            present(last);
        }
    }

    // The wide character for each byte, filled in the constructor.
    WCHAR glyph_[256];
    HANDLE in_ = INVALID_HANDLE_VALUE, orig_out_ = INVALID_HANDLE_VALUE, out_ = INVALID_HANDLE_VALUE;
    bool has_in_ = false, has_out_ = false, own_buffer_ = false;
    DWORD in_mode_ = 0;
    CONSOLE_CURSOR_INFO saved_cursor_{25, TRUE};
    COORD saved_cursor_pos_{0, 0};
    SMALL_RECT saved_rect_{0, 0, 0, 0};
    // Used only when no separate buffer could be made; it holds the window contents saved at
    // start.
    std::vector<CHAR_INFO> saved_;
    bool suspended_ = false, restored_ = false, mouse_ = false;
    // False whenever the console may not show shown_, which makes the next present take the full
    // path.
    bool valid_ = false;
    Screen shown_;
    // The device size at the last present, and the window origin from the last device_size call.
    int dev_rows_ = 0, dev_cols_ = 0, win_top_ = 0, win_left_ = 0;
    bool cursor_shown_ = false;
    DWORD cursor_size_ = 25;
    // -1 so the first visible cursor is always positioned.
    int cursor_row_ = -1, cursor_col_ = -1;
    wincon::MouseState mouse_state_;
    std::deque<InputEvent> queue_;
    int mods_ = 0;  // modifier bits of the last input record
    // The standard output and error handles as they were before suspend; nullptr when nothing is
    // to be put back.
    HANDLE std_saved_[2] = {nullptr, nullptr};
};

void restore_at_exit() {
    // restore does nothing a second time, so this is harmless after an explicit restore. After a
    // destructor, g_active is null.
    if (g_active) g_active->restore();
}

}  // namespace

// The only way out of this file to a backend: it builds the console state at once, through the
// constructor.
std::unique_ptr<Backend> make_windows_backend() { return std::make_unique<WinBackend>(); }

}  // namespace rt::con
