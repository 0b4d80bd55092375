#include "menu_body.h"

#include <algorithm>
#include <cmath>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/text.h"
#include "service.h"

namespace merva {

namespace {

// An element of a list, NIL past its end.
const rt::Value& item(const rt::Value& list, std::size_t i) { return rt::at1(list, i); }

int truncated_half(int n) { return static_cast<int>(std::trunc(n / 2.0)); }

}  // namespace

rt::Value opmessage(const rt::Value& lines, const rt::Value& colours, const rt::Value& position,
                    const rt::Value& alignment, const rt::Value& fit_arg) {
    RT_PROC("OPMESSAGE");
    if (!lines.is_array() || lines.arr()->empty()) return {};
    const std::size_t count = lines.arr()->size();
    const bool fit = fit_arg.is_logical() ? fit_arg.log() : true;

    std::vector<std::string> text(count);
    for (std::size_t i = 0; i < count; ++i) text[i] = item(lines, i + 1).text();

    // One colour string a line.
    std::vector<std::string> colour(count);
    for (std::size_t i = 0; i < count; ++i) {
        rt::Value c;
        if (colours.is_array()) c = item(colours, i + 1);
        else if (colours.is_text()) c = colours;
        else if (colours.is_number() && colours.num() != 0) c = colours;
        if (c.is_number()) colour[i] = colr(static_cast<int>(c.integer()));
        else if (c.is_text()) colour[i] = c.text();
        else colour[i] = colr(i == 0 ? 81 : 2);
    }

    int width = 0;
    for (const auto& t : text) width = std::max(width, static_cast<int>(t.size()));
    width = std::min(width + 2, rt::con::maxcol() + 1 - (fit ? 0 : 2));

    // The position record {row, column, width}.
    rt::Value rec_row, rec_col, rec_width;
    if (position.is_array()) {
        rec_row = item(position, 1);
        rec_col = item(position, 2);
        rec_width = item(position, 3);
    } else {
        if (position.is_number() && position.num() > width) width = static_cast<int>(position.integer());
        rec_width = width;
    }
    if (!rec_row.is_number()) rec_row = {};
    if (!rec_col.is_number()) rec_col = {};

    const int rows = std::min(static_cast<int>(count), rt::con::maxrow() + 1 - (fit ? 0 : 1));

    if (!rec_width.is_number()) rec_width = width;
    else if (rec_width.num() > width) width = static_cast<int>(rec_width.integer());

    if (rec_row.is_nil()) rec_row = truncated_half(rt::con::maxrow() + 1 - (rows + (fit ? 0 : 1)));
    if (rec_col.is_nil()) rec_col = truncated_half(rt::con::maxcol() + 1 - (width + (fit ? 0 : 2)));
    const int row = static_cast<int>(rec_row.integer());
    const int col = static_cast<int>(rec_col.integer());

    for (std::size_t i = 0; i < count; ++i) {
        rt::Value a = alignment.is_array() ? item(alignment, i + 1) : rt::Value();
        std::string how = a.is_text() ? rt::lower(a.text()) : std::string("c");
        std::string shown = text[i];
        if (how == "c") shown = rt::padc(shown, width);
        else if (how == "l") shown = rt::padl(shown, width);
        else if (how == "r") shown = rt::padr(shown, width);
        rt::con::devpos(row + static_cast<int>(i), col);
        rt::con::devout_color(shown, colour[i]);
    }
    RT_LINE;
    sha_shadow(row, col, row + rows - 1, col + width - 1);
    return rt::Value::array({rec_row, rec_col, rec_width});
}

}  // namespace merva

RT_FUNC(OPMESSAGE) { return merva::opmessage(args[0], args[1], args[2], args[3], args[4]); }
