// TRANSFORM: a value laid out by a picture ("@" functions and a template).
#include <cmath>
#include <string>

#include "rt/dates.h"
#include "rt/text.h"
#include "rt/transform.h"
#include "rt/value.h"

namespace rt {

namespace {

struct Picture {
    std::string funcs;  // upper case, without the "@"
    std::string tmpl;   // the template
    bool has(char f) const { return funcs.find(f) != std::string::npos; }
};

Picture split(std::string_view pic) {
    Picture p;
    if (!pic.empty() && pic[0] == '@') {
        std::size_t sp = pic.find(' ');
        p.funcs = upper(pic.substr(1, sp == std::string_view::npos ? std::string_view::npos : sp - 1));
        if (sp != std::string_view::npos) p.tmpl = std::string(pic.substr(sp + 1));
    } else {
        p.tmpl = std::string(pic);
    }
    return p;
}

std::string transform_text(const std::string& s, const Picture& p) {
    bool all_upper = p.has('!');
    std::string in = all_upper ? upper(s) : s;
    if (p.tmpl.empty()) return in;
    std::string out;
    if (p.has('R')) {
        // Template characters take the text's characters in turn; the others are inserted.
        std::size_t k = 0;
        for (char c : p.tmpl) {
            if (template_slot(c)) {
                char ch = k < in.size() ? in[k++] : ' ';
                out += c == '!' ? static_cast<char>(upper_ch(static_cast<unsigned char>(ch))) : ch;
            } else {
                out += c;
            }
        }
        return out;
    }
    // Each template character copies the character at its place ("!" in upper
    // case), any other character replaces it; the result is as long as the text.
    out = in;
    for (std::size_t i = 0; i < out.size() && i < p.tmpl.size(); ++i) {
        char c = p.tmpl[i];
        if (c == '!') out[i] = static_cast<char>(upper_ch(static_cast<unsigned char>(out[i])));
        else if (!template_slot(c)) out[i] = c;
    }
    return out;
}

bool digit_slot(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

// A number the template cannot hold: its digit places and commas become
// asterisks, the point and the other characters stay.
std::string overflow_in_template(const std::string& t) {
    std::string out = t;
    for (char& c : out)
        if (digit_slot(c) || c == ',') c = '*';
    return out;
}

// A number in a template of 9 # * $ , . and other characters.
std::string number_in_template(double v, const Picture& p) {
    const std::string& t = p.tmpl;
    std::size_t point = t.find('.');
    int dec = 0;
    if (point != std::string::npos)
        for (std::size_t i = point + 1; i < t.size(); ++i)
            if (digit_slot(t[i])) ++dec;
    std::string text = fixed_text(v, dec);
    bool minus = !text.empty() && text[0] == '-';
    if (minus) text.erase(0, 1);
    std::size_t dot = text.find('.');
    std::string ip = text.substr(0, dot), fp = dot == std::string::npos ? "" : text.substr(dot + 1);
    bool zero_int = ip == "0";
    bool lead_zeros = p.has('L') || p.has('0');

    std::string out = t;
    std::size_t int_end = point == std::string::npos ? t.size() : point;
    // Fraction digits, left to right.
    std::size_t k = 0;
    for (std::size_t i = int_end; i < t.size(); ++i)
        if (i != point && digit_slot(t[i])) out[i] = k < fp.size() ? fp[k++] : '0';
    // Integer digits, right to left; a comma shows only with digits left of it.
    long d = static_cast<long>(ip.size()) - 1;
    bool have_slot = false;
    for (std::size_t i = 0; i < int_end; ++i)
        if (digit_slot(t[i])) have_slot = true;
    if (zero_int && !have_slot) d = -1;  // ".99" shows 0.5 as ".50"
    auto filler = [&](char c) { return lead_zeros ? '0' : c == '*' ? '*' : c == '$' ? '$' : ' '; };
    long first_digit = -1;  // leftmost position holding a digit
    for (std::size_t i = int_end; i-- > 0;) {
        char c = t[i];
        if (digit_slot(c)) {
            if (d >= 0) {
                out[i] = ip[static_cast<std::size_t>(d--)];
                first_digit = static_cast<long>(i);
            } else {
                out[i] = filler(c);
            }
        } else if (c == ',') {
            out[i] = d >= 0 ? ',' : filler(c);
        }
    }
    bool overflow = d >= 0;
    if (minus && !overflow && !p.has('(') && !p.has('X')) {
        // The sign takes the free place left of the first digit.
        long place = -1;
        for (long i = first_digit - 1; i >= 0; --i) {
            char c = t[static_cast<std::size_t>(i)];
            if (digit_slot(c) || c == ',') {
                place = i;
                break;
            }
        }
        if (place < 0) {
            overflow = true;
        } else if (lead_zeros) {
            // Leading zeros: the sign goes first.
            std::size_t first_slot = 0;
            while (first_slot < int_end && !digit_slot(t[first_slot])) ++first_slot;
            out[first_slot] = '-';
        } else {
            out[static_cast<std::size_t>(place)] = '-';
        }
    }
    if (overflow) return overflow_in_template(t);
    if (minus && p.has('(')) {
        std::size_t first = out.find_first_not_of(' ');
        if (first != std::string::npos && first > 0) out[first - 1] = '(';
        else out.insert(out.begin(), '(');
        out += ')';
    }
    return out;
}

std::string transform_number(const Value& n, const Picture& p) {
    double v = n.num();
    std::string out;
    if (!std::isfinite(v)) {
        // Infinite or not a number: shown as a number too large for the picture.
        out = p.tmpl.empty() ? str(n) : overflow_in_template(p.tmpl);
    } else if (p.tmpl.empty()) {
        out = str(n);
        if (p.has('L') || p.has('0')) {
            std::size_t first = out.find_first_not_of(' ');
            bool minus = first != std::string::npos && out[first] == '-';
            for (std::size_t i = 0; i < first && first != std::string::npos; ++i) out[i] = '0';
            if (minus) {
                out[first] = '0';
                out[0] = '-';
            }
        }
        if (v < 0 && p.has('(')) {
            std::string body = alltrim(out);
            if (!body.empty() && body[0] == '-') body.erase(0, 1);
            out = padl("(" + body + ")", static_cast<long>(out.size()));
        }
    } else {
        out = number_in_template(v, p);
    }
    if (p.has('Z') && v == 0) out = std::string(out.size(), ' ');
    if (p.has('E')) {
        for (char& c : out) c = c == '.' ? ',' : c == ',' ? '.' : c;
    }
    if (p.has('B')) {
        std::string body = ltrim(out);
        out = body + std::string(out.size() - body.size(), ' ');
    }
    if (p.has('C') && v > 0) out += " CR";
    if (p.has('X') && v < 0) out += " DB";
    return out;
}

std::string transform_date(Date d, const Picture& p) {
    if (p.has('E')) {
        // British order, whatever the date format.
        if (d.jd == 0) return date_rules().century ? "  /  /    " : "  /  /  ";
        std::string s = dtos(d);
        return s.substr(6, 2) + "/" + s.substr(4, 2) + "/" + (date_rules().century ? s.substr(0, 4) : s.substr(2, 2));
    }
    return dtoc(d);
}

}  // namespace

// A template letter that takes a character of the value; the others are
// shown as they stand.
bool template_slot(char c) {
    switch (c) {
        case '9':
        case '#':
        case 'A':
        case 'a':
        case 'N':
        case 'n':
        case 'X':
        case 'x':
        case 'L':
        case 'l':
        case 'Y':
        case 'y':
        case '!': return true;
        default: return false;
    }
}

std::string transform(const Value& v, const Value& picture) {
    Picture p = split(picture.text());
    switch (v.type()) {
        case Type::Text: return transform_text(v.text(), p);
        case Type::Number: return transform_number(v, p);
        case Type::Date: return transform_date(v.date(), p);
        case Type::Logical: {
            bool yes_no = p.has('Y') || (!p.tmpl.empty() && (p.tmpl[0] == 'Y' || p.tmpl[0] == 'y'));
            return yes_no ? (v.log() ? "Y" : "N") : (v.log() ? "T" : "F");
        }
        default: return {};
    }
}

}  // namespace rt
