// The function-key bar: building, editing and drawing a key bar.
// A key bar is {{key-number colour, label colour}, plain, Shift, Ctrl, Alt}:
// four legends of 80 characters, ten cells of a two-character key number and
// a six-character label.
#include <string>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/memvar.h"
#include "rt/text.h"
#include "service.h"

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
