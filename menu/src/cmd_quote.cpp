#include "cmd_quote.h"

namespace merva {

namespace {

bool special_for_cmd(char c) {
    switch (c) {
        case '&':
        case '|':
        case '<':
        case '>':
        case '^':
        case '(':
        case ')':
        case '%':
        case '"': return true;
        default: return false;
    }
}

// The word as the program's argument parser reads it back: enclosed in
// double quotes, a quote inside as \", backslashes before a quote (the
// inner ones and the closing one) doubled.
std::string argv_quoted(std::string_view word) {
    std::string out = "\"";
    std::size_t slashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            out.append(slashes * 2 + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

}  // namespace

std::string cmd_quote(std::string_view word, CmdContext where) {
    std::string text(word);
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    if (text.empty()) return "\"\"";

    bool plain = true, has_quote = false, has_percent = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || special_for_cmd(c)) plain = false;
        if (c == '"') has_quote = true;
        if (c == '%') has_percent = true;
    }
    if (plain) return text;

    const std::string quoted = argv_quoted(text);
    const bool batch = where == CmdContext::batch_file;
    std::string out;
    if (!has_quote && (batch || !has_percent)) {
        // Inside double quotes cmd.exe takes everything literally but "%".
        for (char c : quoted) {
            out += c;
            if (c == '%') out += '%';
        }
        return out;
    }
    // No quoting state for cmd.exe: each special character is escaped.
    for (char c : quoted) {
        if (c == '%' && batch) {
            out += "%%";
            continue;
        }
        if (special_for_cmd(c)) out += '^';
        out += c;
    }
    return out;
}

}  // namespace merva
