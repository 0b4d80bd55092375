// The decoder of the bytes a terminal sends (keys in their escape sequences,
// UTF-8, xterm mouse reports, the kitty keyboard protocol) into runtime key
// codes and mouse events, and the sequences that ask a terminal for the keys
// it can tell apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "key_map.h"
#include "rt/console.h"

namespace rt::con::term {

// What the back end writes to ask a terminal for the keys it can tell apart:
// modified keys as CSI sequences where the plain byte would be ambiguous
// (Ctrl+Backspace, Ctrl+Enter; xterm's and tmux's modifyOtherKeys), and the
// question whether it speaks the kitty keyboard protocol.
inline constexpr char kModifyKeysOnSeq[] = "\x1b[>4;1m";
inline constexpr char kModifyKeysOffSeq[] = "\x1b[>4m";
inline constexpr char kKittyQuerySeq[] = "\x1b[?u";
// The kitty keyboard protocol, once the terminal said it has it: every key as
// an escape code with its press, repeat and release, modifiers alone
// included, its base-layout key and its text; pushed on the terminal's stack
// of modes and popped on every way out.
inline constexpr char kKittyPushSeq[] = "\x1b[>31u";
inline constexpr char kKittyPopSeq[] = "\x1b[<u";

// Turns the bytes read from a terminal into runtime key codes and mouse
// events. Bytes may come split over several reads; a sequence that stops
// short (a lone ESC, the start of a CSI) is decided once no byte has come for
// kEscWaitMs.
class KeyDecoder {
public:
    static constexpr int kEscWaitMs = 50;
    static constexpr int kDoubleClickMs = 500;

    // The terminal answered that it speaks the kitty keyboard protocol (the
    // back end then pushes it); from then on the modifier state follows its
    // reports.
    bool kitty() const { return kitty_; }
    // The modifiers held now (ModShift, ModAlt, ModCtrl), as far as the
    // terminal reports them: only the kitty protocol reports a modifier
    // pressed or released alone; without it this stays 0.
    int modifiers() const { return mods_; }

    void feed(std::string_view bytes, std::int64_t now_ms);
    // The next event, if one is complete at now_ms.
    bool next(InputEvent& ev, std::int64_t now_ms);
    // Milliseconds until buffered bytes that form no event yet must be
    // decided (0: now); -1 when nothing waits.
    int wait_hint(std::int64_t now_ms) const;
    // Forgets buffered bytes and events (after a child process ran).
    void reset();
    // Forgets buffered bytes and events, the keys typed ahead, but keeps
    // what the device is known to be in: the last press, so that the next
    // one can still make a double click, and the modifiers held.
    void drop_pending();

private:
    std::size_t parse(const unsigned char* p, std::size_t n, bool expired);
    std::size_t parse_esc(const unsigned char* p, std::size_t n, bool expired);
    std::size_t parse_csi(const unsigned char* p, std::size_t n, bool expired);
    std::size_t parse_ss3(const unsigned char* p, std::size_t n, bool expired);
    void csi_key(std::string_view params, unsigned char final_byte);
    void kitty_event(int code, int mods, bool release);
    void mouse(int b, int x, int y, bool press);
    void key(int code);

    std::string buf_;
    std::deque<InputEvent> out_;
    std::int64_t last_byte_ms_ = 0;
    // The last button press, for double clicks.
    int press_btn_ = -1;
    int press_row_ = 0, press_col_ = 0;
    std::int64_t press_ms_ = 0;
    bool press_was_double_ = false;
    int held_btn_ = 0;  // X10 reports do not say which button was released
    bool kitty_ = false;
    int mods_ = 0;
};

}  // namespace rt::con::term
