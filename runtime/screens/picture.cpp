// Pictures of the field object: the edit text of a value, what each of its
// positions takes, and the value an edit text stands for. The text a field
// shows is TRANSFORM's, so a field and TRANSFORM lay a value out alike.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "rt/dates.h"
#include "rt/get.h"
#include "rt/sets.h"
#include "rt/text.h"

namespace rt::screens {

namespace {

bool digit_slot(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

// The picture TRANSFORM lays the edit text out with: the functions that
// change how a number or date reads (European, leading zeros), not those that
// only decorate a shown value (CR, DB, left-justified, blank zero, brackets).
Value edit_picture_text(const EditPicture& p, std::string_view keep) {
    std::string f;
    for (char c : p.funcs)
        if (keep.find(c) != std::string_view::npos) f += c;
    std::string out;
    if (!f.empty()) out = "@" + f + (p.tmpl.empty() ? "" : " ");
    return Value(out + p.tmpl);
}

// A number's default template: one digit place per character of its STR, the point kept.
std::string number_template(const Value& v) {
    std::string s = str(v);
    for (char& c : s) c = c == '.' ? '.' : '9';
    return s;
}

EditLayout number_layout(const Value& v, const EditPicture& p) {
    EditLayout l;
    l.type = 'N';
    EditPicture q = p;
    if (q.tmpl.empty()) q.tmpl = number_template(v);
    bool neg_zero = v.num() == 0 && std::signbit(v.num());
    l.buffer = transform(Value(neg_zero ? 0.0 : v.num(), v.dec()), edit_picture_text(q, "EL0"));
    l.mask.resize(q.tmpl.size());
    for (std::size_t i = 0; i < q.tmpl.size(); ++i) {
        char c = q.tmpl[i];
        l.mask[i] = c == '#' ? '#' : digit_slot(c) ? '9' : c == '.' ? '.' : '\x01';
        if (c == '.' && l.dec_pos == 0) l.dec_pos = static_cast<int>(i) + 1;
    }
    l.buffer.resize(l.mask.size(), ' ');
    if (l.dec_pos)
        for (std::size_t i = static_cast<std::size_t>(l.dec_pos); i < l.mask.size(); ++i)
            if (template_slot(l.mask[i])) ++l.decimals;
    if (p.has('Z') && v.num() == 0 && !neg_zero) {
        for (std::size_t i = 0; i < l.buffer.size(); ++i)
            if (template_slot(l.mask[i])) l.buffer[i] = ' ';
    }
    if (neg_zero) {
        // A sign typed before any digit stays in front of the number.
        std::size_t first = l.buffer.find_first_not_of(' ');
        if (first != std::string::npos && first > 0 && template_slot(l.mask[first - 1])) l.buffer[first - 1] = '-';
    }
    return l;
}

EditLayout text_layout(const Value& v, const EditPicture& p) {
    EditLayout l;
    l.type = 'C';
    const std::string& s = v.text();
    char fill = p.has('!') ? '!' : 'X';
    if (p.tmpl.empty()) {
        l.buffer = p.has('!') ? upper(s) : s;
        l.mask.assign(s.size(), fill);
        return l;
    }
    if (p.has('R')) {
        // The template's own characters are shown between the value's; its
        // places beyond the value's length are left out.
        std::string t;
        std::size_t slots = 0;
        for (char c : p.tmpl) {
            if (template_slot(c)) {
                if (slots == s.size()) break;
                ++slots;
            }
            t += c;
        }
        EditPicture q = p;
        q.tmpl = t;
        l.buffer = transform(v, edit_picture_text(q, "R!"));
        l.mask = t;
        for (char& c : l.mask)
            if (!template_slot(c)) c = '\x01';
        return l;
    }
    // The template's places go over the value's; past it every place takes anything.
    l.buffer = transform(v, edit_picture_text(p, "!"));
    l.mask = p.tmpl.substr(0, std::min(p.tmpl.size(), s.size()));
    l.mask.resize(s.size(), fill);
    for (char& c : l.mask)
        if (!template_slot(c)) c = '\x01';
    return l;
}

EditLayout date_layout(const Value& v, const EditPicture& p) {
    EditLayout l;
    l.type = 'D';
    Value pic = edit_picture_text(p, "E");
    l.buffer = transform(v, pic);
    // The places of the digits, read from a date that has a digit everywhere.
    std::string sample = transform(Value(make_date(2011, 11, 11)), pic);
    l.mask = sample;
    for (char& c : l.mask) c = is_digit(static_cast<unsigned char>(c)) ? '9' : '\x01';
    l.buffer.resize(l.mask.size(), ' ');
    return l;
}

EditLayout logical_layout(const Value& v, const EditPicture& p) {
    EditLayout l;
    l.type = 'L';
    bool yes_no = p.has('Y') || (!p.tmpl.empty() && (p.tmpl[0] == 'Y' || p.tmpl[0] == 'y'));
    l.buffer = yes_no ? (v.log() ? "Y" : "N") : (v.log() ? "T" : "F");
    l.mask = yes_no ? "Y" : "L";
    return l;
}

// A date read in British order (day, month, year) whatever the date format.
Date british_date(std::string_view s, Date near) {
    Value old = set(set_no::DateFormat);
    set(set_no::DateFormat, Value(century() ? "dd/mm/yyyy" : "dd/mm/yy"));
    Date d = ctod(s, near);
    set(set_no::DateFormat, old);
    return d;
}

}  // namespace

EditPicture parse_picture(std::string_view picture) {
    EditPicture p;
    if (picture.empty() || picture[0] != '@') {
        p.tmpl = std::string(picture);
        return p;
    }
    std::size_t sp = picture.find(' ');
    std::string f = upper(picture.substr(1, sp == std::string_view::npos ? std::string_view::npos : sp - 1));
    if (sp != std::string_view::npos) p.tmpl = std::string(picture.substr(sp + 1));
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != 'S') {
            p.funcs += f[i];
            continue;
        }
        long n = 0;
        while (i + 1 < f.size() && std::isdigit(static_cast<unsigned char>(f[i + 1]))) {
            n = std::min(n * 10 + (f[i + 1] - '0'), 100000L);
            ++i;
        }
        p.scroll = static_cast<int>(n);
    }
    return p;
}

EditLayout edit_layout(const Value& v, const EditPicture& p) {
    switch (v.type()) {
        case Type::Number: return number_layout(v, p);
        case Type::Text: return text_layout(v, p);
        case Type::Date: return date_layout(v, p);
        case Type::Logical: return logical_layout(v, p);
        default: {
            EditLayout l;
            l.type = v.type_letter();
            return l;
        }
    }
}

Value untransform(const EditLayout& l, const EditPicture& p, const Value& original) {
    switch (l.type) {
        case 'N': {
            std::string digits;
            bool neg = false;
            for (std::size_t i = 0; i < l.buffer.size(); ++i) {
                char c = l.buffer[i];
                if (static_cast<int>(i) + 1 == l.dec_pos) {
                    digits += '.';
                } else if (template_slot(l.mask[i])) {
                    if (c >= '0' && c <= '9') digits += c;
                    else if (c == '-' || c == '(') neg = true;
                }
            }
            double v = digits.empty() ? 0 : std::strtod(digits.c_str(), nullptr);
            if (neg && v != 0) v = -v;
            return Value(v == 0 ? 0.0 : v, l.decimals);
        }
        case 'C': {
            std::string out;
            if (p.has('R') && !p.tmpl.empty()) {
                for (std::size_t i = 0; i < l.buffer.size(); ++i)
                    if (template_slot(l.mask[i])) out += l.buffer[i];
                const std::string& s = original.text();
                if (out.size() < s.size()) out += s.substr(out.size());
            } else {
                out = l.buffer;
            }
            return Value(std::move(out));
        }
        case 'D': {
            if (l.buffer.find_first_not_of(" ") == std::string::npos ||
                alltrim(l.buffer).find_first_not_of("./- ") == std::string::npos)
                return Value(Date{});
            // A two-digit year left as it was keeps the century of the
            // field's value: editing the day of 15/12/2026 gives no 1926.
            const Date near = original.is_date() ? original.date() : Date{};
            return Value(p.has('E') ? british_date(l.buffer, near) : ctod(l.buffer, near));
        }
        case 'L': {
            unsigned char c = upper_ch(static_cast<unsigned char>(l.buffer.empty() ? ' ' : l.buffer[0]));
            return Value(c == 'T' || c == 'Y');
        }
        default: return original;
    }
}

char accept_char(const EditLayout& l, const EditPicture& p, std::size_t i, char ch) {
    if (i >= l.mask.size() || !template_slot(l.mask[i])) return 0;
    unsigned char c = static_cast<unsigned char>(ch);
    bool number = l.type == 'N';
    switch (l.mask[i]) {
        case '9':
            if (is_digit(c) && c < 128) break;
            if (number && ch == '-') break;
            return 0;
        case '#':
            if ((is_digit(c) && c < 128) || ch == ' ' || ch == '-' || (!number && ch == '+')) break;
            return 0;
        case 'A':
        case 'a':
            if (!is_alpha(c)) return 0;
            break;
        case 'N':
        case 'n':
            if (!is_alpha(c) && !is_digit(c)) return 0;
            break;
        case 'L':
        case 'l': {
            unsigned char u = upper_ch(c);
            if (u != 'T' && u != 'F' && u != 'Y' && u != 'N') return 0;
            c = u;
            break;
        }
        case 'Y':
        case 'y': {
            unsigned char u = upper_ch(c);
            if (u != 'Y' && u != 'N') return 0;
            c = u;
            break;
        }
        case '!': c = upper_ch(c); break;
        default: break;
    }
    if (p.has('!')) c = upper_ch(c);
    return static_cast<char>(c);
}

}  // namespace rt::screens
