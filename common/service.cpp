// The colour palette COLR and the screen and keyboard helpers beside it:
// the drop shadow, the type-ahead, the key wait with its bindings and the
// program's end. The module's other files: service.text.cpp (the small text
// functions), service.alert.cpp (the message box with buttons) and
// service.keybar.cpp (the function-key bar).
#include "service.h"

#include <algorithm>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/text.h"

namespace merva {

namespace {

// The palette's two variants, index 1 first.
const char* const kColourSet[89] = {
    "W/N",     "N/W",   "BG+/B", "B/BG",   "N/G",    "G/N",    "R/N",    "N/R",    "RB/N",  "N/RB*",
    "G/R",     "GR+/G", "W+/R",  "R/G",    "RB+/R",  "G+/RB",  "W/B",    "B/W",    "W+/BG", "R/W",
    "GR+/BG",  "G+/B",  "RB/BG", "R+/B",   "GR+/B",  "GR+/N",  "R/BG",   "G+/R",   "BG+/N", "BG/W",
    "W+/B",    "R+/N",  "W/W",   "W+/RB",  "GR+/R",  "R/GR*",  "GR+/W",  "W+/RB*", "RB+/N", "B+/W",
    "B+/N",    "BG/N",  "RB/W",  "GR/W",   "B/G",    "W+/G",   "RB/G",   "G/B",    "RB+/B", "BG/B",
    "BG/R",    "W/R",   "N/BG",  "R+/GR*", "BG+/RB", "GR+/RB", "G/GR*",  "N/GR*",  "B/GR*", "B+/GR*",
    "RB+/GR*", "B/B",   "W+/N",  "G/W",    "BG+/W",  "W+/W",   "N/B*",   "BG+/B*", "G+/B*", "GR+/B*",
    "W/B*",    "W+/B*", "N/R*",  "BG+/R*", "GR+/R*", "W+/R*",  "N/W*",   "B/W*",   "W/W*",  "B+/W*",
    "R+/W*",   "N/BG*", "B/BG*", "B+/BG*", "W/N*",   "N/N*",   "GR+/N*", "BG+/N*", "W+/N*"};

const char* const kMonoSet[89] = {
    "W/N",   "N/W",   "W+/N",  "N/W",   "N/W",   "W/N",   "W/N",   "N/W",   "W/N",   "N/W*",  "N/W",   "N+/W", "W+/W",
    "N/W",   "N+/W",  "N+/W",  "W/N",   "N/W",   "W+/W",  "N/W",   "N+/W",  "W+/N",  "N/W",   "W+/N",  "W+/N", "W+/N",
    "N/W",   "N+/W",  "W+/N",  "N/W",   "W+/N",  "W+/N",  "W/W",   "W+/W",  "N+/W",  "N/W*",  "N+/W",  "W/W*", "W+/N",
    "N+/W",  "W+/N",  "W/N",   "N/W",   "N/W",   "N/W",   "N+/W",  "N/W",   "W/N",   "W+/N",  "W/N",   "N/W",  "N/W",
    "W+/W",  "N+/W*", "N+/W",  "N+/W",  "N/W*",  "N/W*",  "N/W*",  "N+/W*", "N+/W*", "N/N",   "W+/N",  "N/W",  "W+/W",
    "W+/W",  "W/N*",  "W+/N*", "W+/N*", "W+/N*", "W+/N*", "W+/N*", "W/N*",  "W+/N*", "W+/N*", "W+/N*", "N/W*", "N/W*",
    "N+/W*", "N/W*",  "N/W*",  "N/W*",  "N/W*",  "N/W*",  "W/N*",  "N/N*",  "W+/N*", "W+/N*", "W+/N*"};

}  // namespace

namespace {

// The palette's key sits near the start of a small file: only the first
// kCfgHead bytes are read, so a huge file costs no more than a small one.
constexpr long kCfgHead = 8192;

// The file's text as MEMOREAD gives it, cut to its head: "" when it cannot be
// opened; a final 0x1A dropped when the whole file was read.
std::string cfg_head(const std::string& path) {
    int h = rt::fs::fopen(path, 0);
    if (h < 0) return "";
    std::string text;
    rt::fs::fread(h, text, kCfgHead + 1);
    rt::fs::fclose(h);
    if (text.size() > static_cast<std::size_t>(kCfgHead)) text.resize(kCfgHead);
    else if (!text.empty() && text.back() == '\x1A') text.pop_back();
    return text;
}

}  // namespace

std::string palette_flag(const std::string& cfgfile) {
    std::string flag = "1";
    // A folder, a device or a FIFO is a file that cannot be read: its reading
    // might never end (a FIFO without a writer, /dev/zero).
    if (!rt::fs::plain_file(cfgfile)) return flag;
    std::string text = cfg_head(cfgfile);
    auto key = rt::blank(text) ? std::string::npos : rt::upper(text).find("COLOR=");
    if (key != std::string::npos) {
        // The character after the first "COLOR=", empty when the key ends the file.
        flag = text.substr(key + 6, 1);
        return flag;
    }
    // Without the key the flag is the file's first byte, read through an
    // open for reading and writing: a file that cannot be opened so counts as "1".
    int h = rt::fs::fopen(cfgfile, 2);
    if (h >= 0 && rt::fs::ferror() == 0) {
        std::string byte;
        if (rt::fs::fread(h, byte, 1) == 1) flag = byte;
        rt::fs::fclose(h);
    }
    return flag;
}

void color() {
    RT_PROC("COLOR");
    rt::Value cfg_var = rt::var_get("CFGFILE");
    std::string cfg = cfg_var.text();
    bool colour = rt::con::iscolor() && palette_flag(cfg) == "1";
    const char* const* set = colour ? kColourSet : kMonoSet;
    rt::Array items;
    items.reserve(89);
    for (int i = 0; i < 89; ++i) items.emplace_back(set[i]);
    rt::public_declare("COLR", rt::Value::array(std::move(items)));
}

std::string colr(int index) { return rt::at1(rt::var_get("COLR"), static_cast<std::size_t>(index)).text(); }
int colr_attr(int index) { return rt::con::attr_of(colr(index)); }

void sha_shadow(int top, int left, int bottom, int right) {
    RT_PROC("SHA_SHADOW");
    const int attr = rt::con::iscolor() ? 8 : 7;
    const int maxrow = rt::con::maxrow(), maxcol = rt::con::maxcol();
    // Each strip is read, its attribute bytes replaced and written back;
    // the characters under the shadow stay.
    auto recolour = [attr](int t, int l, int b, int r) {
        std::string cells = rt::con::savescreen(t, l, b, r);
        for (std::size_t i = 1; i < cells.size(); i += 2) cells[i] = static_cast<char>(attr);
        rt::con::restscreen(t, l, b, r, cells);
    };
    int row = std::min(bottom + 1, maxrow);
    recolour(row, left + 2, row, std::min(right + 2, maxcol));
    if (top + 1 <= bottom) recolour(top + 1, std::min(right + 1, maxcol), bottom, std::min(right + 2, maxcol));
}

void keyb(const rt::Value& keys, bool append) {
    RT_PROC("KEYB");
    if (!append) rt::keyboard_clear();
    if (keys.is_number()) rt::keyput(keys.as_int());
    else if (keys.is_text() || keys.is_array()) rt::keyboard(keys, true);
}

int inkeywait(const rt::Value& seconds, const rt::Value& argument) {
    RT_PROC("INKEYWAIT");
    int k = seconds.is_number() ? rt::inkey(seconds.num()) : rt::inkey();
    rt::Value block = rt::setkey(k);
    if (block.is_block()) {
        rt::Args a{argument};
        RT_LINE;
        rt::eval_block(block.block(), a);
    }
    return k != 0 ? rt::lastkey() : 0;
}

void quit_program(const rt::Value& code) {
    RT_PROC("QUIT");
    if (code.is_number()) rt::errorlevel(code.as_int());
    rt::quit();
}

rt::Value* array_element(const rt::Value& array, const rt::Value& index) {
    const rt::Value& a = array.deref();
    if (a.is_array() && index.is_number()) {
        long long i = index.integer();
        if (i >= 1 && static_cast<std::size_t>(i) <= a.arr()->size())
            return &(*a.arr())[static_cast<std::size_t>(i - 1)];
    }
    rt::Error e = rt::new_error(static_cast<int>(rt::Gen::Bound), "Bound error", "array access", 1132);
    e.args = rt::Value::array({a, index});
    rt::raise(e);
    return nullptr;
}

}  // namespace merva

RT_FUNC(COLOR) {
    merva::color();
    return {};
}
RT_FUNC(SHA_SHADOW) {
    merva::sha_shadow(rt::int_arg(args, 0), rt::int_arg(args, 1), rt::int_arg(args, 2), rt::int_arg(args, 3));
    return {};
}
RT_FUNC(KEYB) {
    merva::keyb(args[0], args.given(1) && !args[1].is_nil());
    return {};
}
RT_FUNC(INKEYWAIT) { return merva::inkeywait(args[0], args[1]); }
RT_FUNC(QUIT) { merva::quit_program(args[0]); }
