// The small text functions: CTOA, CFERROR, FZERO, and the jump state of
// JUMP and FBRK kept in the host's variables.
#include <string>
#include <string_view>
#include <vector>

#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/memvar.h"
#include "rt/text.h"
#include "service.h"

namespace merva {

using namespace rt::literals;

namespace {

// The argument error of AT, raised for CTOA given something other than text.
rt::Value at_argument_error(const rt::Value& text, const rt::Value& delimiter) {
    // The error lists the delimiter before the text and allows a substitute, so the handler's
    // answer is what raise returns.
    rt::Error e = rt::new_error(static_cast<int>(rt::Gen::Arg), "Argument error", "AT", 1108);
    e.args = rt::Value::array({delimiter, text});
    e.cansubstitute = true;
    return rt::raise(e);
}

// A host variable that must exist: its cell, after the error for a missing
// variable (retry allowed) when there is none.
rt::Cell need_var(std::string_view name) {
    // Each retry looks the variable up again; any answer other than a logical true ends the loop
    // with a null cell.
    for (;;) {
        if (rt::Cell c = rt::find_var(name)) return c;
        rt::Error e = rt::new_error(static_cast<int>(rt::Gen::NoVar), "Variable does not exist", name, 1003);
        e.canretry = true;
        rt::Value answer = rt::raise(e);
        if (!(answer.is_logical() && answer.log())) return nullptr;
    }
}

// A null slot means array_element has already raised the bound error, so nothing is stored.
void store_element(const rt::Value& array, int index, rt::Value v) {
    if (rt::Value* slot = array_element(array, index)) *slot = std::move(v);
}

}  // namespace

std::vector<std::string> ctoa(std::string_view text, std::string_view delimiter) {
    std::vector<std::string> pieces;
    if (!delimiter.empty()) {
        // Each pass cuts one piece and the delimiter off the front; for example "a;;b;" with ";"
        // gives "a", "", "b" and then the final empty piece.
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
    // The table is searched in order; a code not in it, such as 7, gets the generic prefix
    // followed by "7".
    for (const auto& t : kTexts)
        if (t.code == code) return std::string(t.text);
    return std::string("Ошибка N "_866) + std::to_string(code);
}

std::string fzero(const rt::Value& value_arg, const rt::Value& width) {
    RT_PROC("FZERO");
    // A NIL value is treated as empty text, so FZERO() with no arguments returns "".
    const rt::Value value = value_arg.is_nil() ? rt::Value("") : value_arg;
    if (value.is_text()) {
        // The default width is the length before trimming; for example " 12" keeps width 3 and
        // gives "012".
        long w = width.is_number() ? static_cast<long>(width.integer()) : static_cast<long>(value.text().size());
        return rt::padl(rt::alltrim(value.text()), w, '0');
    }
    if (value.is_number()) {
        // A number's default width is the length of its plain string form; a zero or negative
        // width gives "".
        long w = width.is_number() ? static_cast<long>(width.integer()) : static_cast<long>(rt::str(value).size());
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
    // The third element of SMP is the index into SPAR of a coded text. Its first character goes to
    // PRSTK as a value, the next three to SMP[1] as text, and the three after that to SMP[2] as a
    // value.
    const rt::Value* index = array_element(*smp, 3);
    if (!index) return;
    const rt::Value* code_cell = array_element(*spar, *index);
    if (!code_cell) return;
    const std::string code = code_cell->deref().text();
    // When a code is too short, its missing parts come out empty instead of failing.
    auto part = [&](std::size_t from, std::size_t n) {
        return from < code.size() ? code.substr(from, n) : std::string();
    };
    rt::var_set("PRSTK", rt::val(part(0, 1)));
    store_element(*smp, 1, part(1, 3));
    store_element(*smp, 2, rt::val(part(4, 3)));
}

void fbrk(const rt::Value& digit_arg, const rt::Value& code_arg, const rt::Value& number_arg,
          const rt::Value& brk_arg) {
    RT_PROC("FBRK");
    rt::Value digit = digit_arg, code = code_arg, number = number_arg;
    // A NIL argument falls back to the current state: PRSTK for the digit, SMP[1] for the code and
    // SMP[2] for the number.
    if (digit.is_nil())
        if (rt::Cell c = need_var("PRSTK")) digit = c->deref();
    rt::Cell smp = (code.is_nil() || number.is_nil()) ? need_var("SMP") : nullptr;
    if (code.is_nil() && smp)
        if (const rt::Value* v = array_element(*smp, 1)) code = v->deref();
    if (number.is_nil() && smp)
        if (const rt::Value* v = array_element(*smp, 2)) number = v->deref();
    const rt::Value brk = brk_arg.is_nil() ? rt::Value(0) : brk_arg;

    rt::var_set("PRSTK", digit);
    // When the code and number were both given, SMP was not looked up yet, so it is fetched only
    // now for the stores.
    if (!smp) smp = need_var("SMP");
    if (smp) {
        store_element(*smp, 1, code);
        store_element(*smp, 2, number);
    }
    // A NIL brk counts as 0, and the break runs only when rt::empty finds brk not empty.
    if (!rt::empty(brk)) rt::do_break();
}

}  // namespace merva

RT_FUNC(CTOA) {
    const rt::Value& text = args[0];
    rt::Value delimiter = args[1].is_nil() ? rt::Value(";") : args[1];
    // Non-text input raises AT's argument error and then yields a one-element array holding the
    // text, or "" when the text is not text.
    if (!text.is_text() || !delimiter.is_text()) {
        merva::at_argument_error(text, delimiter);
        return rt::Value::array({text.is_text() ? text : rt::Value("")});
    }
    rt::Array out;
    for (auto& piece : merva::ctoa(text.text(), delimiter.text())) out.emplace_back(std::move(piece));
    return rt::Value::array(std::move(out));
}
// CFERROR takes no argument and describes the last file error code.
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
