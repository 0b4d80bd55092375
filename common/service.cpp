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
    "W/N",    "N/W",     "BG+/B",  "B/BG",   "N/G",    "G/N",    "R/N",    "N/R",    "RB/N",
    "N/RB*",  "G/R",     "GR+/G",  "W+/R",   "R/G",    "RB+/R",  "G+/RB",  "W/B",    "B/W",
    "W+/BG",  "R/W",     "GR+/BG", "G+/B",   "RB/BG",  "R+/B",   "GR+/B",  "GR+/N",  "R/BG",
    "G+/R",   "BG+/N",   "BG/W",   "W+/B",   "R+/N",   "W/W",    "W+/RB",  "GR+/R",  "R/GR*",
    "GR+/W",  "W+/RB*",  "RB+/N",  "B+/W",   "B+/N",   "BG/N",   "RB/W",   "GR/W",   "B/G",
    "W+/G",   "RB/G",    "G/B",    "RB+/B",  "BG/B",   "BG/R",   "W/R",    "N/BG",   "R+/GR*",
    "BG+/RB", "GR+/RB",  "G/GR*",  "N/GR*",  "B/GR*",  "B+/GR*", "RB+/GR*", "B/B",   "W+/N",
    "G/W",    "BG+/W",   "W+/W",   "N/B*",   "BG+/B*", "G+/B*",  "GR+/B*", "W/B*",   "W+/B*",
    "N/R*",   "BG+/R*",  "GR+/R*", "W+/R*",  "N/W*",   "B/W*",   "W/W*",   "B+/W*",  "R+/W*",
    "N/BG*",  "B/BG*",   "B+/BG*", "W/N*",   "N/N*",   "GR+/N*", "BG+/N*", "W+/N*"};

const char* const kMonoSet[89] = {
    "W/N",    "N/W",    "W+/N",   "N/W",    "N/W",    "W/N",    "W/N",    "N/W",    "W/N",
    "N/W*",   "N/W",    "N+/W",   "W+/W",   "N/W",    "N+/W",   "N+/W",   "W/N",    "N/W",
    "W+/W",   "N/W",    "N+/W",   "W+/N",   "N/W",    "W+/N",   "W+/N",   "W+/N",   "N/W",
    "N+/W",   "W+/N",   "N/W",    "W+/N",   "W+/N",   "W/W",    "W+/W",   "N+/W",   "N/W*",
    "N+/W",   "W/W*",   "W+/N",   "N+/W",   "W+/N",   "W/N",    "N/W",    "N/W",    "N/W",
    "N+/W",   "N/W",    "W/N",    "W+/N",   "W/N",    "N/W",    "N/W",    "W+/W",   "N+/W*",
    "N+/W",   "N+/W",   "N/W*",   "N/W*",   "N/W*",   "N+/W*",  "N+/W*",  "N/N",    "W+/N",
    "N/W",    "W+/W",   "W+/W",   "W/N*",   "W+/N*",  "W+/N*",  "W+/N*",  "W+/N*",  "W+/N*",
    "W/N*",   "W+/N*",  "W+/N*",  "W+/N*",  "N/W*",   "N/W*",   "N+/W*",  "N/W*",   "N/W*",
    "N/W*",   "N/W*",   "N/W*",   "W/N*",   "N/N*",   "W+/N*",  "W+/N*",  "W+/N*"};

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
    if (top + 1 <= bottom)
        recolour(top + 1, std::min(right + 1, maxcol), bottom, std::min(right + 2, maxcol));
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

}  // namespace merva

RT_FUNC(COLOR) {
    merva::color();
    return {};
}
RT_FUNC(SHA_SHADOW) {
    merva::sha_shadow(rt::int_arg(args, 0), rt::int_arg(args, 1), rt::int_arg(args, 2),
                      rt::int_arg(args, 3));
    return {};
}
RT_FUNC(KEYB) {
    merva::keyb(args[0], args.given(1) && !args[1].is_nil());
    return {};
}
RT_FUNC(INKEYWAIT) { return merva::inkeywait(args[0], args[1]); }
RT_FUNC(QUIT) { merva::quit_program(args[0]); }

// ---- small text functions ----------------------------------------------------

namespace merva {

using namespace rt::literals;

namespace {

// The argument error of AT, raised for CTOA given something other than text.
rt::Value at_argument_error(const rt::Value& text, const rt::Value& delimiter) {
    rt::Error e = rt::new_error(static_cast<int>(rt::Gen::Arg), "Argument error", "AT", 1108);
    e.args = rt::Value::array({delimiter, text});
    e.cansubstitute = true;
    return rt::raise(e);
}

// A host variable that must exist: its cell, after the error for a missing
// variable (retry allowed) when there is none.
rt::Cell need_var(std::string_view name) {
    for (;;) {
        if (rt::Cell c = rt::find_var(name)) return c;
        rt::Error e = rt::new_error(static_cast<int>(rt::Gen::NoVar), "Variable does not exist", name, 1003);
        e.canretry = true;
        rt::Value answer = rt::raise(e);
        if (!(answer.is_logical() && answer.log())) return nullptr;
    }
}

// The element of an array the jump state reads or writes; null after the
// array-access error.
rt::Value* element(const rt::Value& array, const rt::Value& index) {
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

void store_element(const rt::Value& array, int index, rt::Value v) {
    if (rt::Value* slot = element(array, index)) *slot = std::move(v);
}

rt::Value val(std::string_view s) { return rt::call("VAL", {rt::Value(s)}); }

}  // namespace

std::vector<std::string> ctoa(std::string_view text, std::string_view delimiter) {
    std::vector<std::string> pieces;
    if (!delimiter.empty()) {
        for (std::size_t p; (p = text.find(delimiter)) != std::string_view::npos;) {
            pieces.emplace_back(text.substr(0, p));
            text.remove_prefix(p + delimiter.size());
        }
    }
    pieces.emplace_back(text);
    return pieces;
}

std::string cferror(int code) {
    static const struct {
        int code;
        std::string_view text;
    } kTexts[] = {
        {0, "Завершение успешное"_866},
        {2, "Файл не найден"_866},
        {3, "Маршрут не найден"_866},
        {4, "Открыто слишком много файлов"_866},
        {5, "Доступ невозможен"_866},
        {6, "Ошибочное управление"_866},
        {8, "Недостаточно памяти"_866},
        {15, "Ошибочно задан дисковод"_866},
        {19, "Попытка осуществить запись на диск, защищенный от записи"_866},
        {21, "Дисковод не готов"_866},
        {23, "Ошибка CRC в данных"_866},
        {29, "Ошибка записи"_866},
        {30, "Ошибка чтения"_866},
        {32, "Нарушение совместного использования"_866},
        {33, "Нарушение защиты"_866},
    };
    for (const auto& t : kTexts)
        if (t.code == code) return std::string(t.text);
    return std::string("Ошибка N "_866) + std::to_string(code);
}

std::string fzero(const rt::Value& value_arg, const rt::Value& width) {
    RT_PROC("FZERO");
    const rt::Value value = value_arg.is_nil() ? rt::Value("") : value_arg;
    if (value.is_text()) {
        long w = width.is_number() ? static_cast<long>(width.integer()) : static_cast<long>(value.text().size());
        return rt::padl(rt::alltrim(value.text()), w, '0');
    }
    if (value.is_number()) {
        long w = width.is_number() ? static_cast<long>(width.integer())
                                   : static_cast<long>(rt::str(value).size());
        if (w <= 0) return {};
        return rt::padl(rt::alltrim(rt::str(value, static_cast<int>(w), 0)), w, '0');
    }
    return {};
}

void jump() {
    RT_PROC("JUMP");  // its frame's scope: a PRSTK created here does not outlive the call
    rt::Cell spar = need_var("SPAR");
    rt::Cell smp = need_var("SMP");
    if (!spar || !smp) return;
    const rt::Value* index = element(*smp, 3);
    if (!index) return;
    const rt::Value* code_cell = element(*spar, *index);
    if (!code_cell) return;
    const std::string code = code_cell->deref().text();
    auto part = [&](std::size_t from, std::size_t n) {
        return from < code.size() ? code.substr(from, n) : std::string();
    };
    rt::var_set("PRSTK", val(part(0, 1)));
    store_element(*smp, 1, part(1, 3));
    store_element(*smp, 2, val(part(4, 3)));
}

void fbrk(const rt::Value& digit_arg, const rt::Value& code_arg, const rt::Value& number_arg,
          const rt::Value& brk_arg) {
    RT_PROC("FBRK");
    rt::Value digit = digit_arg, code = code_arg, number = number_arg;
    if (digit.is_nil())
        if (rt::Cell c = need_var("PRSTK")) digit = c->deref();
    rt::Cell smp = (code.is_nil() || number.is_nil()) ? need_var("SMP") : nullptr;
    if (code.is_nil() && smp)
        if (const rt::Value* v = element(*smp, 1)) code = v->deref();
    if (number.is_nil() && smp)
        if (const rt::Value* v = element(*smp, 2)) number = v->deref();
    const rt::Value brk = brk_arg.is_nil() ? rt::Value(0) : brk_arg;

    rt::var_set("PRSTK", digit);
    if (!smp) smp = need_var("SMP");
    if (smp) {
        store_element(*smp, 1, code);
        store_element(*smp, 2, number);
    }
    if (!rt::call("EMPTY", {brk}).log()) rt::do_break();
}

}  // namespace merva

RT_FUNC(CTOA) {
    const rt::Value& text = args[0];
    rt::Value delimiter = args[1].is_nil() ? rt::Value(";") : args[1];
    if (!text.is_text() || !delimiter.is_text()) {
        merva::at_argument_error(text, delimiter);
        return rt::Value::array({text.is_text() ? text : rt::Value("")});
    }
    rt::Array out;
    for (auto& piece : merva::ctoa(text.text(), delimiter.text())) out.emplace_back(std::move(piece));
    return rt::Value::array(std::move(out));
}
RT_FUNC(CFERROR) { return merva::cferror(rt::fs::ferror()); }
RT_FUNC(FZERO) { return merva::fzero(args[0], args[1]); }
RT_FUNC(JUMP) {
    merva::jump();
    return {};
}
RT_FUNC(FBRK) {
    merva::fbrk(args[0], args[1], args[2], args[3]);
    return {};
}

// ---- the function-key bar: building, editing and drawing a key bar ------------
// A key bar is {{key-number colour, label colour}, plain, Shift, Ctrl, Alt}:
// four legends of 80 characters, ten cells of a two-character key number and
// a six-character label.

namespace merva {

namespace {

constexpr std::size_t kBarWidth = 80, kCell = 8, kLabel = 6;

std::string bar_template() {
    std::string t;
    for (int k = 1; k <= 10; ++k) t += rt::padl(std::to_string(k), 2) + std::string(kLabel, ' ');
    return t;
}

// A legend from a list of entries "<digit><label>"; each entry in the
// caller's list is padded or cut to 7 characters on the way.
std::string bar_legend(const rt::Value& list) {
    std::string bar = bar_template();
    if (!list.is_array()) return bar;
    for (rt::Value& item : *list.arr()) {
        if (!item.deref().is_text()) continue;
        std::string entry = rt::padr(item.deref().text(), 1 + kLabel);
        item = entry;
        const char c = entry[0];
        const std::size_t key = (c >= '1' && c <= '9') ? static_cast<std::size_t>(c - '0') : 10;
        bar.replace((key - 1) * kCell + 2, kLabel, entry.substr(1));
    }
    return bar;
}

}  // namespace

rt::Value onortnew(const rt::Value& plain, const rt::Value& shift, const rt::Value& ctrl, const rt::Value& alt,
                   const rt::Value& number_colour, const rt::Value& label_colour) {
    RT_PROC("ONORTNEW");
    rt::Value colours = rt::Value::array({number_colour.is_nil() ? rt::Value(colr(1)) : number_colour,
                                          label_colour.is_nil() ? rt::Value(colr(53)) : label_colour});
    return rt::Value::array({colours, bar_legend(plain), bar_legend(shift), bar_legend(ctrl), bar_legend(alt)});
}

void onortdisp(const rt::Value& keybar) {
    RT_PROC("ONORTDISP");
    const rt::Value& colours = rt::at1(keybar, 1);
    const rt::Value& plain = rt::at1(keybar, 2);
    if (!plain.is_text()) return;
    const std::string& text = plain.text();
    const int number_attr = rt::con::attr_of(rt::at1(colours, 1).text());
    const int label_attr = rt::con::attr_of(rt::at1(colours, 2).text());
    const int row = rt::con::maxrow();
    for (std::size_t col = 0; col < kBarWidth; col += kCell) {
        rt::con::devpos(row, static_cast<int>(col));
        rt::con::devout(col < text.size() ? text.substr(col, 2) : "", number_attr);
        rt::con::devpos(row, static_cast<int>(col + 2));
        rt::con::devout(col + 2 < text.size() ? text.substr(col + 2, kLabel) : "", label_attr);
    }
}

void fnort(const rt::Value& key, const rt::Value& on, const rt::Value& label_on, const rt::Value& label_off,
           const rt::Value& name) {
    RT_PROC("FNORT");
    if (!key.is_number()) return;
    rt::Cell var = rt::find_var(name.is_text() ? name.text() : std::string("nort"));
    if (!var) return;
    // Only a key of the four legends and a legend of full width are changed;
    // anything else is left as it is.
    const long long k = key.integer();
    if (k < 1 || k > 40) return;
    const rt::Value& keybar = var->deref();
    const auto bar = static_cast<std::size_t>((k - 1) / 10 + 2);
    if (!keybar.is_array() || keybar.arr()->size() < bar) return;
    rt::Value& legend = (*keybar.arr())[bar - 1];
    if (!legend.is_text() || legend.text().size() < kBarWidth) return;
    const rt::Value& label = (on.is_logical() && !on.log()) ? label_off : label_on;
    std::string text = legend.text();
    text.replace(static_cast<std::size_t>((k - 1) % 10) * kCell + 2, kLabel,
                 rt::padr(label.is_text() ? label.text() : std::string(), kLabel));
    legend = text;
}

}  // namespace merva

RT_FUNC(ONORTNEW) { return merva::onortnew(args[0], args[1], args[2], args[3], args[4], args[5]); }
RT_FUNC(ONORTDISP) {
    merva::onortdisp(args[0]);
    return {};
}
RT_FUNC(FNORT) {
    merva::fnort(args[0], args[1], args[2], args[3], args[4]);
    return "";
}
