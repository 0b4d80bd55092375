#include "cmd_quote.h"

#include "rt/text.h"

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

namespace {

bool beyond_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// What ends a word of a command line for cmd.
bool word_end(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '&':
        case '|':
        case '<':
        case '>':
        case '(':
        case ')':
        case ',':
        case ';':
        case '=': return true;
        default: return false;
    }
}

// One line of the batch, without its line end.
class AsciiLine {
public:
    AsciiLine(std::string_view line, AsciiBatch& out) : line_(line), out_(out) {}

    void run() {
        std::size_t first = line_.find_first_not_of(" \t@");
        if (first != std::string_view::npos && line_[first] == ':') return raw(line_.size());
        while (at_ < line_.size()) {
            const char c = line_[at_];
            if (c == '%') {
                percent();
            } else if (word_end(c)) {
                end_word();
                out_.text += c;
                ++at_;
            } else {
                word();
            }
        }
    }

private:
    void raw(std::size_t n) {
        out_.text += line_.substr(at_, n);
        at_ += n;
    }

    // "%%x", "%1", "%~dp0", "%*" and "%name%" as they are.
    void percent() {
        const std::string_view rest = line_.substr(at_ + 1);
        if (rest.empty()) return raw(1);
        if (rest[0] == '%') return raw(rest.size() > 1 ? 3 : 2);
        if ((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '*' || rest[0] == '~') return raw(1);
        const std::size_t close = rest.find('%');
        raw(close == std::string_view::npos ? 1 : close + 2);
    }

    // A word up to its end; its letters beyond ASCII replaced unless the
    // word is a name inside the batch.
    void word() {
        std::size_t end = at_;
        while (end < line_.size() && !word_end(line_[end]) && line_[end] != '%') ++end;
        const std::string_view w = line_.substr(at_, end - at_);
        const bool inner = w[0] == ':' || prev_ == "goto" || prev_ == "defined" || name_of_set();
        const std::string lower = rt::lower(w[0] == '@' ? w.substr(1) : w);
        if (inner) {
            raw(w.size());
        } else {
            for (std::size_t i = 0; i < w.size();) {
                std::size_t j = i;
                while (j < w.size() && beyond_ascii(w[j])) ++j;
                if (j == i) {
                    out_.text += w[i++];
                    continue;
                }
                out_.text += "%" + var_for(w.substr(i, j - i)) + "%";
                i = j;
            }
            at_ = end;
        }
        // A word directly followed by "%" goes on after the reference.
        if (at_ < line_.size() && line_[at_] == '%') return;
        if (lower == "set") set_ = true;
        else if (set_ && lower != "/a" && lower != "/p") set_ = false;
        prev_ = lower;
    }

    void end_word() {
        if (line_[at_] == '=') set_ = false;
    }

    // The word after "set" (and its /a or /p) names a variable up to "=".
    bool name_of_set() const { return set_ && line_.find('=', at_) != std::string_view::npos; }

    std::string var_for(std::string_view letters) {
        for (const auto& [name, value] : out_.vars)
            if (value == letters) return name;
        out_.vars.emplace_back("MERVA_U" + std::to_string(out_.vars.size() + 1), std::string(letters));
        return out_.vars.back().first;
    }

    std::string_view line_;
    AsciiBatch& out_;
    std::size_t at_ = 0;
    std::string prev_;
    bool set_ = false;
};

}  // namespace

AsciiBatch batch_in_ascii(std::string_view text) {
    AsciiBatch out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find_first_of("\r\n", from);
        if (end == std::string_view::npos) end = text.size();
        AsciiLine(text.substr(from, end - from), out).run();
        std::size_t next = text.find_first_not_of("\r\n", end);
        if (next == std::string_view::npos) next = text.size();
        out.text += text.substr(end, next - end);
        from = next;
    }
    return out;
}

}  // namespace merva
