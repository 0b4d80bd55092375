// Money amounts in Russian words. PEREVOD keeps its working state in private
// variables (SRUB, SSTROKA, RAZ, RUBL and the tables MN, MS, MRAZ) that TRI
// and FND read and write by name, so the two workers only run inside a
// conversion; called on their own, their first read raises the error for a
// missing variable.
#include "desk.words.h"

#include <cmath>
#include <string>
#include <string_view>

#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/text.h"

using namespace rt::literals;
using rt::Value;

namespace merva {

namespace {

// Five groups of three digits: roubles, thousands, millions, milliards, trillions.
constexpr std::size_t kMaxWholeDigits = 15;

Value texts(std::initializer_list<rt::Lit> items) {
    rt::Array a;
    for (rt::Lit s : items) a.push_back(Value(s.str()));
    return Value::array(std::move(a));
}

Value number_keys() {
    rt::Array a;
    for (int i = 1; i <= 19; ++i) a.push_back(Value(std::to_string(i)));
    for (int i = 20; i <= 90; i += 10) a.push_back(Value(std::to_string(i)));
    for (int i = 100; i <= 900; i += 100) a.push_back(Value(std::to_string(i)));
    return Value::array(std::move(a));
}

Value number_words() {
    return texts({"один "_866,        "два "_866,        "три "_866,          "четыре "_866,       "пять "_866,
                  "шесть "_866,       "семь "_866,       "восемь "_866,       "девять "_866,       "десять "_866,
                  "одиннадцать "_866, "двенадцать "_866, "тринадцать "_866,   "четырнадцать "_866, "пятнадцать "_866,
                  "шестнадцать "_866, "семнадцать "_866, "восемнадцать "_866, "девятнадцать "_866, "двадцать "_866,
                  "тридцать "_866,    "сорок "_866,      "пятьдесят "_866,    "шестьдесят "_866,   "семьдесят "_866,
                  "восемьдесят "_866, "девяносто "_866,  "сто "_866,          "двести "_866,       "триста "_866,
                  "четыреста "_866,   "пятьсот "_866,    "шестьсот "_866,     "семьсот "_866,      "восемьсот "_866,
                  "девятьсот "_866});
}

// The ending of a group word for the index of the group's lowest-order word:
// column 0 for "1", 1 for "2" to "4", 2 for every other key.
int ending_column(std::size_t index) { return index == 1 ? 0 : index <= 4 ? 1 : 2; }

// The group word: the group's stem from MRAZ and the ending for the index.
std::string group_word(long long group, std::size_t index) {
    static const rt::Lit roubles[] = {"ь "_866, "я "_866, "ей "_866};
    static const rt::Lit thousands[] = {"а "_866, "и "_866, " "_866};
    static const rt::Lit larger[] = {" "_866, "а "_866, "ов "_866};
    const rt::Lit* endings = group == 1 ? roubles : group == 2 ? thousands : larger;
    const Value mraz = desk_var("MRAZ");
    const Value& stem = rt::at1(mraz, static_cast<std::size_t>(group > 0 ? group : 0));
    return stem.text() + endings[ending_column(index)];
}

// FND(key): puts the key's word in front of STRI, preceded by the group word
// when it is the group's first word; false when the key is none of the 36.
bool fnd(const Value& key) {
    RT_PROC("FND");
    const Value mn = desk_var("MN");
    std::size_t index = 0;
    if (mn.is_array() && key.is_text())
        for (std::size_t i = 0; i < mn.arr()->size() && index == 0; ++i)
            if ((*mn.arr())[i].is_text() && (*mn.arr())[i].text() == key.text()) index = i + 1;
    if (index == 0) return false;

    const Value stri = desk_var("STRI");
    std::string words = stri.is_text() ? stri.text() : std::string();
    if (words.empty()) {
        const Value raz = desk_var("RAZ");
        const long long group = raz.is_number() ? raz.integer() : 0;
        if (group == 1) rt::var_set("RUBL", Value(group_word(1, index)));
        else words = group_word(group, index);
    }
    const Value ms = desk_var("MS");
    rt::var_set("STRI", Value(rt::at1(ms, index).text() + words));
    return true;
}

// TRI(digits): the words of one group of up to three digits, hundreds first.
std::string tri(const Value& digits) {
    RT_PROC("TRI");
    rt::private_declare("STRI", Value(""));
    const std::string d = rt::padl(digits.is_text() ? digits.text() : std::string(), 3, '0');
    const std::string h(1, d[0]), t(1, d[1]), u(1, d[2]);
    if (!fnd(Value(t + u)) && fnd(Value(u))) fnd(Value(t + "0"));
    fnd(Value(h + "00"));
    const Value stri = desk_var("STRI");
    return stri.is_text() ? stri.text() : std::string();
}

// Replaces every occurrence of `from` in `s` with `to`.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string kopeck_ending(const std::string& kop) {
    if (kop[0] == '1') return "ек"_866;
    if (kop[1] == '1') return "йка"_866;
    if (kop[1] >= '2' && kop[1] <= '4') return "йки"_866;
    return "ек"_866;
}

}  // namespace

Value desk_var(std::string_view name) {
    if (rt::Cell c = rt::find_var(name)) return c->deref();
    return rt::macro::eval(name);
}

Value perevod(const rt::Args& args) {
    RT_PROC("PEREVOD");
    const Value& amount = args[0];
    if (!amount.is_number() || !std::isfinite(amount.num())) return rt::ops::arg_error(0, "PEREVOD", args);
    const bool second_form = args.given(1);

    // The whole digits and the kopecks, as STR writes the amount.
    const bool negative = amount.num() < 0;
    const std::string t = rt::ltrim(rt::str(Value(std::fabs(amount.num()), amount.dec())));
    std::string whole = t, kopecks, tail;
    if (const std::size_t dot = t.find('.'); dot != std::string::npos) {
        whole = t.substr(0, dot);
        kopecks = t.substr(dot + 1, 2);
        if (kopecks.size() == 1) kopecks += '0';
        if (second_form) tail = "и 0."_866 + kopecks;
    } else if (second_form) {
        tail = "и 0.00"_866;
    }
    if (whole.size() > kMaxWholeDigits) return rt::ops::arg_error(0, "PEREVOD", args);

    // The working state.
    rt::Cell srub = rt::private_declare("SRUB", Value(whole));
    rt::Cell sstroka = rt::private_declare("SSTROKA", Value(""));
    rt::Cell raz = rt::private_declare("RAZ", Value(1));
    rt::Cell rubl = rt::private_declare("RUBL", Value(""));
    rt::private_declare("MN", number_keys());
    rt::private_declare("MS", number_words());
    rt::private_declare("MRAZ", texts({"рубл"_866, "тысяч"_866, "миллион"_866, "миллиард"_866, "триллион"_866}));

    // Groups from the lowest upward, each one's words in front of the lower ones'.
    while (srub->is_text() && !srub->text().empty()) {
        const std::string digits = srub->text();
        const std::size_t cut = digits.size() > 3 ? digits.size() - 3 : 0;
        RT_LINE;
        const std::string words = tri(Value(digits.substr(cut)));
        *sstroka = Value(words + sstroka->text());
        *srub = Value(digits.substr(0, cut));
        *raz = Value(raz->integer() + 1);
    }

    // The words, the rouble word or the tail, the kopecks.
    std::string words = sstroka->text();
    if (rt::blank(words)) words = "ноль "_866;
    std::string out = negative ? "Минус "_866.str() : std::string();
    out += rt::ltrim(words);
    if (second_form) out += tail;
    else out += rubl->text().empty() ? "рублей "_866.str() : rubl->text();
    if (!second_form && !kopecks.empty()) out += kopecks + " копе"_866 + kopeck_ending(kopecks);

    // Feminine thousands, the capital letter.
    replace_all(out, "один ты"_866, "одна ты"_866);
    replace_all(out, "два ты"_866, "две ты"_866);
    out[0] = static_cast<char>(rt::upper_ch(static_cast<unsigned char>(out[0])));
    return Value(std::move(out));
}

}  // namespace merva

// PEREVOD(amount[, second form]) -> the amount in words
RT_FUNC(PEREVOD) { return merva::perevod(args); }

// PEREVOD_VAL(amount) -> the whole part in words, "и 0." and two digits
RT_FUNC(PEREVOD_VAL) { return merva::perevod(rt::Args{args[0], Value(1)}); }

// TRI(group digits) -> the words of one group (inside a conversion only)
RT_FUNC(TRI) { return Value(merva::tri(args[0])); }

// FND(key) -> whether the key is a number key; its word goes in front of STRI
RT_FUNC(FND) { return merva::fnd(args[0]); }
