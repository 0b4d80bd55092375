// Fuzz target of the terminal's key decoder: any bytes a terminal may send
// (keys, cut and broken escape sequences, UTF-8, mouse reports, pasted text)
// decode without crashing or hanging, and every byte is decided: once no
// byte has come for the decoder's wait, nothing is left pending. Each event
// is a key code or a mouse event on the screen's side of the origin, and no
// event is made from nothing. Bytes that come in pieces decode as when they
// come at once, as long as no piece boundary lands inside a sequence longer
// than the decoder keeps waiting for.
//
// The first byte of the input chooses where the pieces are cut and whether
// the decoder's wait runs out between them; the rest is what the terminal sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "../runtime/console/key_decoder.h"

namespace term = rt::con::term;
using rt::con::InputEvent;

namespace {

constexpr std::int64_t kWait = term::KeyDecoder::kEscWaitMs;

void must(bool ok) {
    if (!ok) std::abort();
}

bool same(const InputEvent& a, const InputEvent& b) {
    return a.key == b.key && a.mouse == b.mouse && a.row == b.row && a.col == b.col;
}

// Takes the events complete at `now`, each checked.
void take(term::KeyDecoder& d, std::int64_t now, std::vector<InputEvent>& out) {
    InputEvent ev;
    while (d.next(ev, now)) {
        must(ev.key != 0);
        if (ev.mouse) must(ev.row >= 0 && ev.col >= 0);
        out.push_back(ev);
    }
}

// Feeds `bytes` in pieces of `step` (all at once when 0), `gap` ms apart,
// then lets the wait run out; every byte must be decided by then.
std::vector<InputEvent> decode(std::string_view bytes, std::size_t step, std::int64_t gap) {
    term::KeyDecoder d;
    std::vector<InputEvent> out;
    std::int64_t now = 1000;
    if (step == 0) step = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        d.feed(bytes.substr(at, step), now);
        take(d, now, out);
        const int hint = d.wait_hint(now);
        must(hint >= -1 && hint <= kWait);
        now += gap;
    }
    now += kWait;
    take(d, now, out);
    must(d.wait_hint(now) == -1);
    must(out.size() <= bytes.size());
    return out;
}

// Whether a piece boundary may land inside a sequence so long that the
// decoder stops waiting for its end (a run of parameter bytes): then the
// pieces may rightly decode otherwise than the whole.
bool has_long_parameters(std::string_view bytes) {
    std::size_t run = 0;
    for (unsigned char c : bytes) {
        run = c >= 0x20 && c <= 0x3F ? run + 1 : 0;
        if (run >= 15) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t step = (data[0] & 0x0F) + 1;
    const bool late = data[0] & 0x10;  // the wait runs out between the pieces
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::vector<InputEvent> whole = decode(bytes, 0, 0);
    const std::vector<InputEvent> pieces = decode(bytes, step, late ? kWait : 0);
    if (!late && !has_long_parameters(bytes)) {
        must(whole.size() == pieces.size());
        for (std::size_t i = 0; i < whole.size(); ++i) must(same(whole[i], pieces[i]));
    }
    return 0;
}
