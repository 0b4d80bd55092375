/*
 * Keeps one process-wide model of the screen (cells, cursor, five colour attributes and the count
 * of open DISPBEGIN batches) and hands it to a Backend only when presenting. Every drawing routine
 * writes cells through put_cell or Screen::set and then calls touched, which either presents at
 * once or leaves the change pending; force_flush does the actual present and clears the damage.
 * install swaps back ends and rebuilds the model at the device's size, and backend() installs a
 * headless one on first use. Colours travel as text such as "W+/B*" and become one-byte
 * attributes, foreground in the low nibble and background in the high one.
 */
#include "rt/console.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "backends.h"
#include "rt/headless.h"
#include "rt/reset.h"
#include "rt/text.h"

namespace rt::con {

namespace {

// The colour setting's five positions: standard, enhanced, border, background, unselected.
constexpr int kDefaultColors[5] = {0x07, 0x70, 0x00, 0x00, 0x70};

// The single shared model; disp counts open batches, dirty marks changes not yet presented, and
// last_present holds the back end's clock at the last present.
struct State {
    std::unique_ptr<Backend> backend;
    Screen screen;
    int colors[5] = {0x07, 0x70, 0x00, 0x00, 0x70};
    int disp = 0;
    bool dirty = true;
    std::int64_t last_present = 0;
    std::string exit_text;
    std::string clipboard;  // the program's own, where the device has none
    // When the oldest change not yet presented was made; -1: none waits.
    std::int64_t dirty_since = -1;
};

// A function-local static, so the State is built on first use whichever file calls in first.
State& st() {
    static State s;
    return s;
}

// When changes are presented. Drawing shows at once when nothing was
// presented in the last 30 ms, so that a message drawn before long work
// shows; more drawing within those 30 ms waits for the next key wait, or
// goes out with the first change 30 ms after the oldest one waiting
// (progress windows). A DISPBEGIN batch that ends and a cursor move wait in
// any case, so that all that a key draws goes out in one write.
void touched(bool may_wait = false) {
    State& s = st();
    s.dirty = true;
    // Without a back end only the flag is set and nothing is timed.
    if (!s.backend) return;
    std::int64_t now = s.backend->now_ms();
    if (s.dirty_since < 0) s.dirty_since = now;
    // Inside a batch nothing presents, but dirty_since keeps the time of the first change.
    // Example: last present at 100, a change at 110 waits (10 < 30) and sets dirty_since to 110; a
    // change at 140 presents, since 140 - 110 reaches 30.
    if (s.disp > 0) return;
    if (now - s.dirty_since >= 30 || (!may_wait && now - s.last_present >= 30)) flush();
}

// Cells off the screen are dropped silently, which is how every single-cell write is clipped; attr
// keeps only its low byte.
void put_cell(int r, int c, unsigned char ch, int attr) {
    Screen& sc = st().screen;
    if (!sc.inside(r, c)) return;
    sc.set(r, c, Cell{ch, static_cast<std::uint8_t>(attr)});
}

// Clips a rectangle to the screen; false when nothing is left (an inverted
// rectangle is empty).
bool clip(int& t, int& l, int& b, int& r) {
    // Example on 25 rows by 80 columns: t=-2, l=5, b=3, r=90 becomes 0, 5, 3, 79.
    const Screen& sc = st().screen;
    if (t > b || l > r) return false;
    t = std::max(t, 0);
    l = std::max(l, 0);
    b = std::min(b, sc.rows - 1);
    r = std::min(r, sc.cols - 1);
    return t <= b && l <= r;
}

// Reads one side of a colour: B, G and R OR in bits 1, 2 and 4, W all three, N counts as given
// with no bits, and '+' and '*' set bright and blink for the whole pair. An unknown character
// clears ok but scanning goes on.
int letter_bits(std::string_view part, bool& ok, bool& bright, bool& blink, bool& given) {
    int bits = 0;
    given = false;
    for (char ch : part) {
        switch (upper_ch(static_cast<unsigned char>(ch))) {
            case 'N': given = true; break;
            case 'B':
                bits |= 1;
                given = true;
                break;
            case 'G':
                bits |= 2;
                given = true;
                break;
            case 'R':
                bits |= 4;
                given = true;
                break;
            case 'W':
                bits |= 7;
                given = true;
                break;
            case '+': bright = true; break;
            case '*': blink = true; break;
            case ' ': break;
            default:
                if (ch >= '0' && ch <= '9') {
                    // The first digit makes the whole part a number masked to 0..15 and ends the
                    // scan: "14" gives 14, "20" gives 4.
                    bits = std::atoi(std::string(part).c_str()) & 0x0F;
                    given = true;
                    return bits;
                }
                ok = false;
        }
    }
    return bits;
}

}  // namespace

// Uses steady_clock, which never goes backwards, so the 30 ms presenting windows are not upset by
// clock changes.
std::int64_t Backend::now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
// Zero or negative lengths return at once.
void Backend::sleep_ms(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Installing a headless back end here means drawing before install_default goes to a model that is
// never shown, rather than failing.
Backend& backend() {
    State& s = st();
    if (!s.backend) install(make_headless_backend());
    return *s.backend;
}
Screen& screen() { return st().screen; }

// The back end being replaced is restored first. Colours, the batch count and the program's
// clipboard are reset, so installing also discards a batch left open.
void install(std::unique_ptr<Backend> b) {
    State& s = st();
    if (s.backend) s.backend->restore();
    s.backend = std::move(b);
    int rows = 25, cols = 80;
    // Rows and cols start at 25 and 80, so a back end that leaves them unchanged gets that size;
    // the clamp then keeps the model between 1 and 500 each way.
    s.backend->device_size(rows, cols);
    rows = std::clamp(rows, 1, 500);
    cols = std::clamp(cols, 1, 500);
    Screen fresh;
    fresh.rows = rows;
    fresh.cols = cols;
    fresh.cells.assign(static_cast<std::size_t>(rows * cols), Cell{});
    s.screen = std::move(fresh);
    std::copy(std::begin(kDefaultColors), std::end(kDefaultColors), s.colors);
    s.disp = 0;
    s.dirty = true;
    s.clipboard.clear();
    // Counted as just presented: the start-up drawing goes out as one paint,
    // not a blank screen first.
    s.last_present = s.backend->now_ms();
    s.dirty_since = -1;
}

// A non-empty MERVA_HEADLESS forces the headless back end. Otherwise the platform's back end is
// used; when it is null (no terminal) this answers false and leaves the current state untouched.
bool install_default() {
    const char* h = std::getenv("MERVA_HEADLESS");
    if (h && *h) {
        install(make_headless_backend());
        return true;
    }
#ifdef _WIN32
    std::unique_ptr<Backend> b = make_windows_backend();
#else
    std::unique_ptr<Backend> b = make_posix_backend();
#endif
    if (!b) return false;
    install(std::move(b));
    return true;
}

// Pending drawing is presented before restore, so the last frame shows. The exit text is printed
// only after the terminal is restored and is then cleared; the back end stays installed.
void shutdown() {
    State& s = st();
    if (!s.backend) return;
    if (s.dirty) force_flush();
    s.backend->restore();
    if (!s.exit_text.empty()) s.backend->print_after_restore(s.exit_text);
    s.exit_text.clear();
}

// Replaces any earlier text; only shutdown prints it.
void leave_on_exit(std::string text) { st().exit_text = std::move(text); }

// A fresh model on the back end in use, as installing it made one: blank
// cells of the device's size, the default colours, the cursor at the top
// left, no batch open, the program's own clipboard empty, no text kept for
// the exit; the input and a break request the device holds are dropped.
RT_ON_RESET(Console) {
    State& s = st();
    s.exit_text.clear();
    if (!s.backend) return;
    // Moving the back end out first makes install see none installed, so it skips restore and the
    // device stays in drawing mode while the model is rebuilt.
    std::unique_ptr<Backend> b = std::move(s.backend);
    b->drain_input();
    b->take_break();
    install(std::move(b));
}

// Presents even inside an open batch, and goes through backend(), so it may install the headless
// back end.
void force_flush() {
    State& s = st();
    Backend& b = backend();
    b.present(s.screen);
    s.screen.clear_damage();
    s.dirty = false;
    s.last_present = b.now_ms();
    s.dirty_since = -1;
}

// Like force_flush, this ignores an open batch; it only skips the present when nothing changed.
void flush_pending() {
    if (st().dirty) force_flush();
}

// Honours an open batch: nothing goes out until the last DISPEND.
void flush() {
    State& s = st();
    if (s.disp > 0 || !s.dirty) return;
    force_flush();
}

// ---- colours ---------------------------------------------------------------

int color_to_attr(std::string_view pair, int fallback) {
    // Only the text before the first comma counts; '/' splits foreground from background. A bad
    // letter, or nothing given at all, answers the fallback, and sides not given keep the
    // fallback's bits. Example: "+/R" with fallback 0x07 gives 0x0F after the bright step, then
    // 0x4F once background 4 is put in.
    std::string_view p = pair;
    auto comma = p.find(',');
    if (comma != std::string_view::npos) p = p.substr(0, comma);
    auto slash = p.find('/');
    std::string_view fg = p.substr(0, slash);
    std::string_view bg = slash == std::string_view::npos ? std::string_view{} : p.substr(slash + 1);
    bool ok = true, bright = false, blink = false, fg_given = false, bg_given = false;
    int f = letter_bits(fg, ok, bright, blink, fg_given);
    int b = letter_bits(bg, ok, bright, blink, bg_given);
    if (!ok) return fallback;
    if (!fg_given && !bg_given && !bright && !blink) return fallback;
    int attr = fallback;
    // A numeric foreground can already carry bit 8; '+' ORs it in as well.
    if (fg_given || bright) attr = (attr & 0xF0) | (fg_given ? f : (attr & 0x07)) | (bright ? 8 : 0);
    if (bg_given || blink) attr = (attr & 0x0F) | ((bg_given ? b : ((attr >> 4) & 7)) << 4) | (blink ? 0x80 : 0);
    return attr & 0xFF;
}

// Inverse of color_to_attr for letters: 0x4F gives "W+/R", and bit 0x80 adds '*'.
std::string attr_to_color(int attr) {
    static const char* const kNames[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
    std::string s = kNames[attr & 7];
    if (attr & 8) s += '+';
    s += '/';
    s += kNames[(attr >> 4) & 7];
    if (attr & 0x80) s += '*';
    return s;
}

// With the defaults this gives "W/N,N/W,N/N,N/N,N/W".
std::string setcolor() {
    const State& s = st();
    std::string out;
    for (int i = 0; i < 5; ++i) {
        if (i) out += ',';
        out += attr_to_color(s.colors[i]);
    }
    return out;
}

// Answers the previous setting. Each part is parsed against its position's current value, so "+"
// alone brightens what is there; blank parts keep their value, and only five parts are read.
// Setting the enhanced colour also copies it into the unselected one, which a fifth part then
// overrides. Example: "W/B,GR+/R" sets 0x17 and 0x4E, and the unselected colour becomes 0x4E too.
std::string setcolor(std::string_view spec) {
    std::string old = setcolor();
    State& s = st();
    if (spec.empty()) {
        std::copy(std::begin(kDefaultColors), std::end(kDefaultColors), s.colors);
        return old;
    }
    int pos = 0;
    bool unselected_given = false;
    std::size_t start = 0;
    // start may equal the size, so a trailing comma gives one more empty part, which leaves that
    // position unchanged.
    while (pos < 5 && start <= spec.size()) {
        auto comma = spec.find(',', start);
        std::string_view part = spec.substr(start,
                                            comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!alltrim(part).empty()) {
            s.colors[pos] = color_to_attr(part, s.colors[pos]);
            if (pos == 4) unselected_given = true;
            if (pos == 1 && !unselected_given) s.colors[4] = s.colors[1];
        }
        ++pos;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return old;
}

// Positions outside 0..4 take the nearest end.
int color_attr(int position) { return st().colors[std::clamp(position, 0, 4)]; }

// A blank colour is the standard colour; anything else is parsed against it, so "/B" keeps the
// standard foreground.
int attr_of(std::string_view color) {
    if (alltrim(color).empty()) return st().colors[0];
    return color_to_attr(color, st().colors[0]);
}

// Returns the n-th pair, counted from 1, up to its comma and untrimmed; empty when n is below 1 or
// there are fewer pairs. Example: ("W/N,N/W", 2) gives "N/W".
std::string color_pair(std::string_view colours, int n) {
    for (int i = 1; i <= n; ++i) {
        const auto comma = colours.find(',');
        if (i == n) return std::string(colours.substr(0, comma));
        if (comma == std::string_view::npos) break;
        colours.remove_prefix(comma + 1);
    }
    return {};
}

// ---- drawing ---------------------------------------------------------------

int maxrow() { return st().screen.rows - 1; }
int maxcol() { return st().screen.cols - 1; }
bool iscolor() { return backend().is_color(); }

// The back end's answer to set_size is ignored. The model keeps the overlapping top-left cells,
// the cursor is pulled inside, and everything is repainted; when the model already has the size,
// it answers true with no repaint.
bool setmode(int rows, int cols) {
    if (rows < 1 || cols < 1 || rows > 500 || cols > 500) return false;
    backend().set_size(rows, cols);
    Screen& sc = st().screen;
    if (sc.rows == rows && sc.cols == cols) return true;
    std::vector<Cell> cells(static_cast<std::size_t>(rows * cols));
    for (int r = 0; r < std::min(rows, sc.rows); ++r)
        for (int c = 0; c < std::min(cols, sc.cols); ++c) cells[static_cast<std::size_t>(r * cols + c)] = sc.at(r, c);
    sc.cells = std::move(cells);
    sc.rows = rows;
    sc.cols = cols;
    sc.cur_row = std::min(sc.cur_row, rows - 1);
    sc.cur_col = std::min(sc.cur_col, cols - 1);
    sc.damage_all();
    touched();
    return true;
}

int setcursor() { return st().screen.cursor; }
// Shapes outside 0..4 leave the cursor unchanged, but the old shape is still answered.
int setcursor(int shape) {
    int old = st().screen.cursor;
    if (shape >= 0 && shape <= 4) st().screen.cursor = shape;
    touched();
    return old;
}

bool setblink() { return st().screen.blink; }
bool setblink(bool on) {
    bool old = st().screen.blink;
    if (on != old) st().screen.damage_all();  // the bright backgrounds change
    st().screen.blink = on;
    touched();
    return old;
}

int row() { return st().screen.cur_row; }
int col() { return st().screen.cur_col; }

// Coordinates are not clamped, so the cursor may sit off the screen. may_wait keeps a cursor move
// alone from presenting.
void setpos(int r, int c) {
    Screen& sc = st().screen;
    sc.cur_row = r;
    sc.cur_col = c;
    touched(true);
}
void devpos(int r, int c) { setpos(r, c); }

// Characters past the right edge are dropped; nothing wraps.
void put_text(int r, int c, std::string_view text, int attr) {
    for (std::size_t i = 0; i < text.size(); ++i)
        put_cell(r, c + static_cast<int>(i), static_cast<unsigned char>(text[i]), attr);
    touched();
}

void devout(std::string_view text, int attr) {
    Screen& sc = st().screen;
    put_text(sc.cur_row, sc.cur_col, text, attr);
    // The column advances by the full length even past the edge, capped at 100000 per call so the
    // int cannot overflow.
    sc.cur_col += static_cast<int>(std::min<std::size_t>(text.size(), 100000));
}
void devout(std::string_view text) { devout(text, st().colors[0]); }
void devout_color(std::string_view text, std::string_view color) { devout(text, attr_of(color)); }

// Corners are put in order first. Missing border characters repeat the last one given, and with
// none given the border is blank. A one-row box gets only its top line, and a one-column box only
// its left side.
void dispbox(int t, int l, int b, int r, std::string_view chars, int attr) {
    if (t > b) std::swap(t, b);
    if (l > r) std::swap(l, r);
    auto ch = [&](std::size_t i) {
        return static_cast<unsigned char>(i < chars.size() ? chars[i] : (chars.empty() ? ' ' : chars.back()));
    };
    // Border characters: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left.
    for (int c = l; c <= r; ++c) {
        put_cell(t, c, c == l ? ch(0) : c == r ? ch(2) : ch(1), attr);
        if (b != t) put_cell(b, c, c == l ? ch(6) : c == r ? ch(4) : ch(5), attr);
    }
    for (int rr = t + 1; rr < b; ++rr) {
        put_cell(rr, l, ch(7), attr);
        if (r != l) put_cell(rr, r, ch(3), attr);
    }
    if (chars.size() >= 9) {
        // Only the part on the screen is filled.
        int ft = t + 1, fl = l + 1, fb = b - 1, fr = r - 1;
        if (ft <= fb && fl <= fr && clip(ft, fl, fb, fr))
            for (int rr = ft; rr <= fb; ++rr)
                for (int c = fl; c <= fr; ++c) put_cell(rr, c, ch(8), attr);
    }
    // The cursor ends inside the box's top-left corner, even when no ninth character filled the
    // box.
    setpos(t + 1, l + 1);
}

// Positive vert moves content up: row rr takes the old row rr + vert, and cells with no source
// become blanks in the standard colour. A zero shift, or one as large as the region, blanks it.
// Example: vert=1 over rows 0..24 gives row 0 the old row 1 and leaves row 24 blank.
void scroll(int t, int l, int b, int r, int vert, int horiz) {
    if (!clip(t, l, b, r)) return;
    int attr = st().colors[0];
    Screen& sc = st().screen;
    int h = b - t + 1, w = r - l + 1;
    std::vector<Cell> old;
    old.reserve(static_cast<std::size_t>(h * w));
    for (int rr = t; rr <= b; ++rr)
        for (int c = l; c <= r; ++c) old.push_back(sc.at(rr, c));
    for (int rr = 0; rr < h; ++rr)
        for (int c = 0; c < w; ++c) {
            int sr = rr + vert, scn = c + horiz;
            Cell cell{' ', static_cast<std::uint8_t>(attr)};
            if ((vert != 0 || horiz != 0) && sr >= 0 && sr < h && scn >= 0 && scn < w && std::abs(vert) < h &&
                std::abs(horiz) < w)
                cell = old[static_cast<std::size_t>(sr * w + scn)];
            sc.set(t + rr, l + c, cell);
        }
    touched();
}

void scroll_all() {
    scroll(0, 0, maxrow(), maxcol());
    setpos(0, 0);
}

// Two bytes per cell, character then attribute, row by row over the clipped region; 2 rows by 3
// columns give 12 bytes.
std::string savescreen(int t, int l, int b, int r) {
    std::string out;
    if (!clip(t, l, b, r)) return out;
    const Screen& sc = st().screen;
    out.reserve(static_cast<std::size_t>((b - t + 1) * (r - l + 1) * 2));
    for (int rr = t; rr <= b; ++rr)
        for (int c = l; c <= r; ++c) {
            out += static_cast<char>(sc.at(rr, c).ch);
            out += static_cast<char>(sc.at(rr, c).attr);
        }
    return out;
}

// Reads pairs in the order savescreen writes them; the region is clipped the same way.
void restscreen(int t, int l, int b, int r, std::string_view cells) {
    if (!clip(t, l, b, r)) return;
    std::size_t i = 0;
    for (int rr = t; rr <= b; ++rr)
        for (int c = l; c <= r; ++c) {
            if (i + 1 >= cells.size()) {  // a short text restores what it holds
                touched();
                return;
            }
            put_cell(rr, c, static_cast<unsigned char>(cells[i]), static_cast<unsigned char>(cells[i + 1]));
            i += 2;
        }
    touched();
}

int screenattr(int r, int c) {
    const Screen& sc = st().screen;
    // Off the screen the attribute is 0.
    return sc.inside(r, c) ? sc.at(r, c).attr : 0;
}
std::string screenchar(int r, int c) {
    const Screen& sc = st().screen;
    return sc.inside(r, c) ? std::string(1, static_cast<char>(sc.at(r, c).ch)) : std::string();
}
// Runs across rows: with 80 columns, c=78 and count 4 read (r,78), (r,79), (r+1,0) and (r+1,1). It
// stops at the end of the screen.
std::string screenstr(int r, int c, int count) {
    const Screen& sc = st().screen;
    std::string out;
    for (int i = 0; i < count; ++i) {
        int rr = r + (c + i) / sc.cols, cc = (c + i) % sc.cols;
        if (!sc.inside(rr, cc)) break;
        out += static_cast<char>(sc.at(rr, cc).ch);
        out += static_cast<char>(sc.at(rr, cc).attr);
    }
    return out;
}

// Recolours the clipped region and keeps its characters.
void shadow(int t, int l, int b, int r, int attr) {
    if (!clip(t, l, b, r)) return;
    Screen& sc = st().screen;
    for (int rr = t; rr <= b; ++rr)
        for (int c = l; c <= r; ++c) sc.set(rr, c, Cell{sc.at(rr, c).ch, static_cast<std::uint8_t>(attr)});
    touched();
}

// Box 5,10,10,30 shades row 11 in columns 12..32, and columns 31..32 in rows 6..10.
void box_shadow(int t, int l, int b, int r, int attr) {
    shadow(b + 1, l + 2, b + 1, r + 2, attr);
    shadow(t + 1, r + 1, b, r + 2, attr);
}

// Batches nest; only the outermost DISPEND releases them.
void dispbegin() { ++st().disp; }
// A DISPEND with no batch open does nothing.
void dispend() {
    State& s = st();
    // The batch is shown at the next key wait, with whatever else the key draws.
    if (s.disp > 0 && --s.disp == 0 && s.dirty) touched(true);
}
int dispcount() { return st().disp; }

namespace {
// Past the last row the whole screen scrolls up one and the cursor stays on the last row.
void new_line() {
    Screen& sc = st().screen;
    sc.cur_col = 0;
    if (++sc.cur_row > sc.rows - 1) {
        scroll(0, 0, sc.rows - 1, sc.cols - 1, 1, 0);
        sc.cur_row = sc.rows - 1;
    }
}
}  // namespace

// '\n', '\r' and '\a' move the cursor or ring instead of drawing. Text wraps at the right edge.
// Before each character the row is pulled onto the screen and a negative column counts as 0.
void qqout(std::string_view text) {
    Screen& sc = st().screen;
    const int attr = st().colors[0];
    for (char ch : text) {
        if (ch == '\n') {
            new_line();
            continue;
        }
        if (ch == '\r') {
            sc.cur_col = 0;
            continue;
        }
        if (ch == '\a') {
            bell();
            continue;
        }
        if (sc.cur_col > sc.cols - 1) new_line();
        sc.cur_row = std::clamp(sc.cur_row, 0, sc.rows - 1);
        put_cell(sc.cur_row, std::max(sc.cur_col, 0), static_cast<unsigned char>(ch), attr);
        sc.cur_col = std::max(sc.cur_col, 0) + 1;
    }
    touched();
}

void qout(std::string_view text) {
    // The new line comes before the text, not after it.
    new_line();
    qqout(text);
}

void bell() {
    flush_pending();  // the ring comes with what was drawn before it
    backend().bell(0, 0);
}

namespace {
// The device's clipboard is read first; the program's own copy is used only when that read fails.
std::string clipboard_text() {
    std::string text;
    if (backend().clipboard_read(text)) return text;
    return st().clipboard;
}

// The program's copy is always kept, so a later read still finds it when the device has no
// clipboard.
void clipboard_put(std::string_view cp866) {
    st().clipboard.assign(cp866);
    backend().clipboard_write(cp866);
}
}  // namespace

// constinit makes both hooks bound before any dynamic initialisation runs.
constinit Seam<std::string()> clipboard{&clipboard_text};
constinit Seam<void(std::string_view)> set_clipboard{&clipboard_put};

// Off the screen this answers a default Cell.
Cell cell(int r, int c) {
    const Screen& sc = st().screen;
    return sc.inside(r, c) ? sc.at(r, c) : Cell{};
}
// Characters only, no attributes; an empty text for a row off the screen.
std::string row_text(int r) {
    const Screen& sc = st().screen;
    std::string out;
    if (r < 0 || r >= sc.rows) return out;
    for (int c = 0; c < sc.cols; ++c) out += static_cast<char>(sc.at(r, c).ch);
    return out;
}

}  // namespace rt::con
