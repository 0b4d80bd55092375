/*
 * A back end that draws nowhere: present keeps a copy of the last screen and counts presents, and
 * bell records each ring. Input comes from a script queued by key, keys, mouse and
 * modifiers_after. wait_event plays that script against a simulated clock, and poll_event only
 * takes events already delivered.
 */
#include "rt/headless.h"

#include "backends.h"

namespace rt::con {

Headless::Headless(int rows, int cols, bool color) : rows_(rows), cols_(cols), color_(color) {}

bool Headless::set_size(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    return true;
}

void Headless::present(const Screen& s) {
    shown_ = s;
    ++presents_;
}

bool Headless::take_break() {
    bool b = break_;
    break_ = false;
    return b;
}

// A pending break blocks every event. With a timeout of 20 and the next key due after 50, it
// answers false, adds 20 to the clock and leaves 30 to wait. An empty script with an endless wait
// throws ScriptExhausted instead of hanging. A modifier entry updates modifiers_ and answers
// false.
bool Headless::wait_event(int timeout_ms, InputEvent& ev) {
    if (break_) return false;
    if (!delivered_.empty()) {
        ev = delivered_.front();
        delivered_.pop_front();
        return true;
    }
    if (script_.empty()) {
        if (timeout_ms < 0) throw ScriptExhausted();
        clock_ += timeout_ms;
        return false;
    }
    Scripted& next = script_.front();
    if (timeout_ms >= 0 && next.after_ms > timeout_ms) {
        next.after_ms -= timeout_ms;
        clock_ += timeout_ms;
        return false;
    }
    clock_ += next.after_ms;
    ev = next.ev;
    int mods = next.modifiers;
    script_.pop_front();
    if (mods >= 0) {
        modifiers_ = mods;
        return false;
    }
    return true;
}

bool Headless::poll_event(InputEvent& ev) {
    if (break_ || delivered_.empty()) return false;
    ev = delivered_.front();
    delivered_.pop_front();
    return true;
}

void Headless::modifiers_after(int bits, int after_ms) { script_.push_back({InputEvent{}, after_ms, bits}); }

// Holds no tone: the runtime passes its length as a pause on the clock.
int Headless::bell(int freq_hz, int ms) {
    rings_.push_back(Ring{freq_hz, ms});
    return 0;
}

void Headless::key(int code, int after_ms) { script_.push_back({InputEvent{code, false, 0, 0}, after_ms}); }
void Headless::keys(std::string_view text) {
    for (unsigned char c : text) key(c);
}
void Headless::mouse(int code, int row, int col, int after_ms) {
    script_.push_back({InputEvent{code, true, row, col}, after_ms});
}

std::unique_ptr<Backend> make_headless_backend() { return std::make_unique<Headless>(); }

Headless& install_headless(int rows, int cols, bool color) {
    auto b = std::make_unique<Headless>(rows, cols, color);
    Headless& ref = *b;
    install(std::move(b));
    return ref;
}

Headless* headless() { return dynamic_cast<Headless*>(&backend()); }

}  // namespace rt::con
