// Fuzz target of the batch translation (batch_to_sh): any text gives a
// script without crashing or hanging, the script grows linearly with the
// text, and nothing of the text reaches the shell as code. The translated
// lines (after the fixed helpers) are read as the shell reads them: single
// quotes hold data; every "$" must be one of the expansions the translation
// writes ("$1", "${NAME}", "${1:+"$1"}", "$merva_el" ...); no backquote;
// and every word outside quotes must be one the translation writes itself
// (its keywords and helpers, the function of a called batch file, a
// validated variable name, a number, a glob's "*" and "?", a redirection).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include <unistd.h>

#include "rt/fs.h"
#include "rt/process.h"

namespace {

[[noreturn]] void fail(const char* why, const std::string& script, std::size_t at) {
    std::fprintf(stderr, "batch_fuzz: %s at %zu in:\n%s\n", why, at, script.c_str());
    std::abort();
}

const std::regex& word_rule() {
    static const std::regex rule(
        "merva_[a-z0-9_]+(=([0-9]+|e))?|merva_bat[0-9]+\\(\\)|[A-Z_][A-Z0-9_]*=?|[0-9]+|if|then|fi|while|do|done|case|in|esac|break|"
        "continue|return|unset|export|!|\\[|\\]|-n|-ge|-lt|=|:|echo|pwd|printf|[-A-Z]+N?|[?*0-9]+\\)|"
        "[12]?(>>?|<)(/dev/null)?|[12]?>&[12]|[*?]+|[ypBb-]");
    return rule;
}

class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}

    void script() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '\'') single();
            else if (c == '\\' && i_ + 1 < s_.size() && s_[i_ + 1] == '\'')
                i_ += 2, quoted_ = true;  // the '\'' of a quote
            else if (c == '"') dquoted();
            else if (c == '`') fail("a backquote", s_, i_);
            else if (c == '$') dollar();
            else if (c == ' ' || c == '\n' || c == '\t' || c == ';' || c == '&' || c == '|' || c == '{' || c == '}')
                end_word(), ++i_;
            else if (c == '(' && word_.empty()) end_word(), ++i_;
            else if (c == ')' && word_.empty()) ++i_;
            else word_ += c, ++i_;
        }
        end_word();
    }

private:
    void single() {
        auto close = s_.find('\'', i_ + 1);
        if (close == std::string::npos) fail("an open single quote", s_, i_);
        i_ = close + 1;
        quoted_ = true;
    }

    // Inside double quotes only the translation's own expansions.
    void dquoted() {
        static const std::regex expansion("\"(\\$[0-9*@]|\\$\\{[A-Z_][A-Z0-9_]*(\\+1)?\\}|\\$merva_el)\"");
        std::smatch m;
        // Up to the closing quote: a variable's name may be as long as its line.
        auto close = s_.find('"', i_ + 1);
        std::string rest = s_.substr(i_, close == std::string::npos ? 0 : close - i_ + 1);
        if (std::regex_search(rest, m, expansion, std::regex_constants::match_continuous)) {
            i_ += static_cast<std::size_t>(m.length(0));
            quoted_ = true;
            return;
        }
        const std::string host = "\"$(merva_host ";
        if (s_.compare(i_, host.size(), host) == 0 && i_ + host.size() + 2 < s_.size() &&
            s_[i_ + host.size() + 1] == ' ') {
            // "$(merva_host D <data>)": the data is quoted text and expansions.
            i_ += host.size() + 2;
            while (i_ < s_.size() && s_[i_] != ')') {
                if (s_[i_] == '\'') single();
                else if (s_.compare(i_, 2, "\\'") == 0) i_ += 2;  // the '\'' of a quote
                else if (s_[i_] == '"') dquoted();
                else fail("text in a mapped path", s_, i_);
            }
            if (s_.compare(i_, 2, ")\"") != 0) fail("an open mapped path", s_, i_);
            i_ += 2;
            quoted_ = true;
            return;
        }
        fail("a double-quoted text the translation does not write", s_, i_);
    }

    void dollar() {
        static const std::regex unquoted(
            "\\$\\{([0-9]|[A-Z_][A-Z0-9_]*):\\+\"\\$(\\{[A-Z_][A-Z0-9_]*\\}|[0-9])\"\\}|"
            "\\$merva_(at|el)");
        std::smatch m;
        // "$merva_at" and "$merva_el", or "${...}" up to its closing brace
        // (whose word, in "${X:+"${X}"}", holds a brace of its own).
        auto close = s_.compare(i_, 2, "${") == 0 ? s_.find('}', i_ + 1) : std::string::npos;
        if (close != std::string::npos && s_.substr(i_, close - i_).find(":+\"${") != std::string::npos)
            close = s_.find('}', close + 1);
        std::string rest = s_.substr(i_, close == std::string::npos ? 16 : close - i_ + 1);
        if (!std::regex_search(rest, m, unquoted, std::regex_constants::match_continuous))
            fail("a $ the translation does not write", s_, i_);
        i_ += static_cast<std::size_t>(m.length(0));
        quoted_ = true;
    }

    void end_word() {
        if (!word_.empty() && !std::regex_match(word_, word_rule()))
            fail(("an unquoted word the translation does not write: " + word_).c_str(), s_, i_);
        word_.clear();
        quoted_ = false;
    }

    const std::string& s_;
    std::size_t i_ = 0;
    std::string word_;
    bool quoted_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The translation looks each command up in the current folder and on
    // PATH, as cmd does. PATH is set to a small scratch folder holding a
    // batch file and a program of the dictionary's names, so both answers
    // are reached without scanning the host's own folders (thousands of
    // names) for every new word. The current folder stays: libFuzzer's
    // corpus and artifact paths may be relative to it.
    static bool ready = [] {
        static char dir[] = "/tmp/batch_fuzz.XXXXXX";
        static const char* const names[] = {"setup.bat", "tool.cmd", "prog"};
        if (!mkdtemp(dir)) std::abort();
        for (const char* name : names)
            if (std::FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "w")) {
                // The called batch file's own lines are translated into the script too.
                if (name == names[0]) std::fputs("@echo off\r\nif \"%1\"==\"\" goto end\r\ncopy %1 %~2\r\n:end\r\n", f);
                std::fclose(f);
            }
        setenv("PATH", dir, 1);
        std::atexit([] {
            for (const char* name : names) std::remove((std::string(dir) + "/" + name).c_str());
            rmdir(dir);
        });
        rt::fs::init();
        return true;
    }();
    (void)ready;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string script = rt::process::batch_to_sh(text);
    const std::string mark = "# batch\n";
    auto at = script.find(mark);
    if (at == std::string::npos) std::abort();
    std::string body = script.substr(at + mark.size());
    // Linear: a few hundred bytes of script at most for each byte of text
    // (a one-letter name of "del a,a,a" becomes a helper call with its full
    // Windows name), whatever the text holds.
    if (body.size() > 64 + size * (200 + rt::fs::cwd().size())) {
        std::fprintf(stderr, "batch_fuzz: %zu bytes of text gave %zu bytes of script\n", size, body.size());
        std::abort();
    }
    Reader(body).script();
    return 0;
}
