// Small desk utilities: CTOT breaks a text into lines, MODIF finds a free
// file name, MEMSIZE shows free memory and disk space.
#include "desk.h"

#include <cstdio>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/fs.h"
#include "rt/keyboard.h"
#include "rt/macro.h"
#include "rt/sysinfo.h"
#include "rt/text.h"
#include "rt/transform.h"
#include "service.h"

namespace merva {

using namespace rt::literals;
namespace con = rt::con;
using rt::Value;

std::vector<std::string> ctot(std::string_view text, int width, int lines) {
    std::vector<std::string> out;
    const std::size_t w = static_cast<std::size_t>(width < 1 ? 1 : width);
    // Offsets into the text: a long text costs one pass, not a copy per line.
    std::size_t at = 0;
    while (text.size() - at > w) {
        const std::string_view look = text.substr(at, w + 1);
        const std::size_t blank = look.rfind(' ');
        if (blank == std::string_view::npos) {
            out.emplace_back(look.substr(0, w));
            at += w;
        } else {
            out.push_back(rt::padr(look.substr(0, blank), static_cast<long>(w)));
            at += blank + 1;
        }
    }
    out.push_back(rt::padr(text.substr(at), static_cast<long>(w)));

    if (lines > 0) {
        const std::size_t n = static_cast<std::size_t>(lines);
        if (out.size() > n) {
            std::string& last = out[n - 1];
            last = rt::padr(rt::rtrim(last) + " " + out[n], static_cast<long>(w));
            out.resize(n);
        }
        while (out.size() < n) out.emplace_back(w, ' ');
    }
    return out;
}

std::string modif(const std::string& name) {
    const std::size_t slash = name.rfind('\\');
    const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = name.rfind('.');
    // A name without an extension counts up its last two characters.
    if (dot == std::string::npos || dot < from) dot = name.size();
    if (dot < from + 2) return name;
    std::string out = name;
    int count = 0;
    while (count < 100 && rt::fs::file(out)) {
        RT_LINE;
        count = rt::val(out.substr(dot - 2, 2)).as_int() + 1;
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02d", count % 100);
        out.replace(dot - 2, 2, std::string(digits).substr(0, 2));
    }
    return out;
}

namespace {

// A figure in at most five digits and its unit.
struct Shown {
    double value;
    const char* unit;
};

Shown memory_shown(double kb) {
    if (kb >= 1048576) return {static_cast<double>(static_cast<long long>(kb / 1048576)), "gB"};
    if (kb >= 1024) return {static_cast<double>(static_cast<long long>(kb / 1024)), "mB"};
    return {kb, "kB"};
}
Shown disk_shown(double bytes) {
    if (bytes >= 1073741824) return {static_cast<double>(static_cast<long long>(bytes / 1073741824)), "gB"};
    if (bytes >= 1048576) return {static_cast<double>(static_cast<long long>(bytes / 1048576)), "mB"};
    return {static_cast<double>(static_cast<long long>(bytes / 1024)), "kB"};
}

void say(int row, int col, std::string_view text, int colour) {
    con::devpos(row, col);
    con::devout(text, colr_attr(colour));
}

void figure(int row, int right, Shown s) {
    con::devpos(row, right - 9);
    RT_LINE;
    con::devout(rt::transform(Value(s.value, 0), Value("@R 99999")), con::attr_of(colr(37)));
    say(row, right - 3, s.unit, 2);
}

}  // namespace

void memsize() {
    RT_PROC("MEMSIZE");
    const std::string screen = con::savescreen(0, 0, con::maxrow(), con::maxcol());
    rt::keyboard_clear();
    const int left = con::maxcol() - 31, right = con::maxcol() - 3;
    con::dispbox(1, left, 8, right, "         ", colr_attr(2));
    con::dispbox(1, left, 8, right, "┌─┐│┘─└│"_866, colr_attr(2));
    sha_shadow(1, left, 8, right);
    say(2, right - 24, "ОПЕРАТИВНАЯ ПАМЯТЬ"_866, 2);
    say(3, right - 26, "Доступный объем:"_866, 2);
    say(4, right - 26, "Наибольший блок:"_866, 2);
    say(5, right - 26, "Область RUN    :"_866, 2);
    say(6, right - 24, "ДИСКОВОЕ ПРОСТРАНСТВО"_866, 2);
    say(7, right - 26, "Доступный объем:"_866, 2);
    // The free memory stands for each of the three: the available total, the
    // largest block and the room for a program run.
    for (int i = 0; i < 3; ++i) {
        RT_LINE;
        figure(3 + i, right, memory_shown(static_cast<double>(rt::sysinfo::memory_kb())));
    }
    RT_LINE;
    figure(7, right, disk_shown(static_cast<double>(rt::sysinfo::disk_free(rt::fs::curdrive()))));
    rt::inkey(0.0);
    con::restscreen(0, 0, con::maxrow(), con::maxcol(), screen);
    rt::keyboard(Value(std::string(1, '\0')), false);
    rt::inkey();
}

}  // namespace merva

using rt::Value;

// CTOT(text, width, lines) -> array of texts
RT_FUNC(CTOT) {
    RT_PROC("CTOT");
    // The first step compares the text's length with the width: without a
    // number there it fails as that comparison does (a timestamp field's
    // conversion calls CTOT with the text alone and lands here).
    if (!args[1].is_number()) {
        RT_LINE;
        return rt::ops::relation(rt::ops::Rel::Gt, Value(static_cast<int>(args[0].text().size())), args[1]);
    }
    if (!args[0].is_text() || args[1].num() < 1) return rt::ops::arg_error(3101, "CTOT", args);
    rt::Array out;
    for (std::string& line : merva::ctot(args[0].text(), args[1].as_int(), rt::int_arg(args, 2)))
        out.emplace_back(std::move(line));
    return Value::array(std::move(out));
}

// MODIF(file name) -> file name
RT_FUNC(MODIF) {
    RT_PROC("MODIF");
    if (!args[0].is_text()) return rt::ops::arg_error(3101, "MODIF", args);
    return merva::modif(args[0].text());
}

// MEMSIZE() -> NIL
RT_FUNC(MEMSIZE) {
    merva::memsize();
    return {};
}
