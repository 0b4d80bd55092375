// The headless console back end for tests: scripted keys and mouse events in,
// the screen model out, a virtual clock.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "rt/console.h"

namespace rt::con {

// Thrown when a test's program waits for a key without limit and the script
// has none left: a test fails instead of hanging.
struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("the key script is exhausted") {}
};

class Headless : public Backend {
public:
    explicit Headless(int rows = 25, int cols = 80, bool color = true);
    const char* name() const override { return "headless"; }
    bool is_color() const override { return color_; }
    void device_size(int& rows, int& cols) override {
        rows = rows_;
        cols = cols_;
    }
    bool set_size(int rows, int cols) override;
    void present(const Screen& s) override;
    bool wait_event(int timeout_ms, InputEvent& ev) override;
    // Only what has been delivered: the script's keys are typed at key waits.
    bool poll_event(InputEvent& ev) override;
    void set_mouse(bool on) override { mouse_ = on; }
    bool has_mouse() const override { return mouse_present_; }
    bool take_break() override;
    void drain_input() override { delivered_.clear(); }
    void print_after_restore(std::string_view cp866) override { left_ += cp866; }
    std::int64_t now_ms() override { return clock_; }
    void sleep_ms(int ms) override {
        if (ms > 0) clock_ += ms;
    }
    int modifiers() override { return modifiers_; }
    int bell(int freq_hz, int ms) override;

    // The script: events are delivered in order; `after_ms` lets virtual
    // time pass before the event arrives.
    void key(int code, int after_ms = 0);
    void keys(std::string_view cp866_text);  // each byte as its key code
    void mouse(int code, int row, int col, int after_ms = 0);
    // The modifiers held (KBDSTAT's bits: 1 Shift, 4 Ctrl, 8 Alt): at once,
    // or as a step of the script that ends the wait it falls in without a
    // key, as a terminal's report of a modifier pressed or released alone does.
    void set_modifiers(int bits) { modifiers_ = bits; }
    void modifiers_after(int bits, int after_ms);
    std::size_t pending() const { return script_.size(); }
    // A break request (SIGINT, Ctrl+Break) that ends the next wait.
    void break_request() { break_ = true; }
    // Keys the device has delivered already and nobody has read: they come
    // before the script, and drain_input() forgets them.
    void delivered(int code) { delivered_.push_back(InputEvent{code, false, 0, 0}); }
    // What was written on the user's screen after restore().
    const std::string& left_text() const { return left_; }

    void set_color(bool c) { color_ = c; }
    void set_mouse_present(bool p) { mouse_present_ = p; }
    int presents() const { return presents_; }
    // The bells rung and tones sounded: frequency 0 for the bell.
    struct Ring {
        int freq_hz, ms;
        bool operator==(const Ring&) const = default;
    };
    const std::vector<Ring>& rings() const { return rings_; }
    const Screen& shown() const { return shown_; }

private:
    struct Scripted {
        InputEvent ev;
        int after_ms;
        int modifiers = -1;  // a modifier change, not an event
    };
    int rows_, cols_;
    bool color_;
    bool mouse_ = false;
    bool mouse_present_ = true;
    std::int64_t clock_ = 0;
    std::deque<Scripted> script_;
    std::deque<InputEvent> delivered_;
    bool break_ = false;
    int modifiers_ = 0;
    std::vector<Ring> rings_;
    std::string left_;
    Screen shown_;
    int presents_ = 0;
};

// Installs a fresh headless back end and a model of its size; returns it.
Headless& install_headless(int rows = 25, int cols = 80, bool color = true);
// The installed back end when it is the headless one, else null.
Headless* headless();

}  // namespace rt::con
