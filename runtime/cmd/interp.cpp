// The interpreter's core: reading a batch file line by line (a block as one
// line), the % and ! expansions, running the parsed tree with its
// redirections and operators, and cmd's commands of control and variables.
#include "interp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "rt/fs.h"
#include "rt/text.h"

namespace rt::cmd::detail {

namespace {

constexpr std::size_t kMaxFrames = 400;  // nested calls
constexpr int kMaxDepth = 400;           // nested commands (blocks, ifs, calls)

// Backslash and slash both count as separators.
bool sep(char c) { return c == '\\' || c == '/'; }

bool wild(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace

std::string up(std::string_view s) { return rt::upper(s); }

// Parses a number as cmd does: blanks trimmed, optional sign, 0x for hex, a leading 0 for octal,
// else decimal. Any other character, or a digit too large for the base, fails. The magnitude
// saturates at 4294967295 before the sign: "-010" gives -8, "08" fails and "0" alone is decimal 0.
bool number(std::string_view s, long long& v) {
    std::string t = trim(s);
    if (t.empty()) return false;
    bool neg = false;
    std::size_t i = 0;
    if (t[0] == '-' || t[0] == '+') {
        neg = t[0] == '-';
        ++i;
    }
    if (i >= t.size()) return false;
    int base = 10;
    if (t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (t.size() > i + 1 && t[i] == '0') {
        base = 8;
        ++i;
    }
    if (i >= t.size()) return false;
    unsigned long long r = 0;
    for (; i < t.size(); ++i) {
        int d;
        char c = t[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        if (d >= base) return false;
        r = r * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (r > 0xFFFFFFFFull) r = 0xFFFFFFFFull;
    }
    v = neg ? -static_cast<long long>(r) : static_cast<long long>(r);
    return true;
}

namespace {

// The civil date of a day count since 1970.
void civil(long long days, int& y, int& m, int& d) {
    // Days are counted from 1 March of year 0, so a leap day falls at the end of a year. 146097
    // days make one 400-year era, and negative counts are floored. Day 0 traces to doy 306 and mp
    // 10, giving 1 January 1970.
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long doe = days - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

// n must match a name exactly, case included.
bool builtin(std::string_view n) {
    static const char* const names[] = {"echo",   "rem",      "set",      "if",     "for",   "goto",    "call",
                                        "exit",   "setlocal", "endlocal", "shift",  "pushd", "popd",    "cd",
                                        "chdir",  "md",       "mkdir",    "rd",     "rmdir", "del",     "erase",
                                        "copy",   "ren",      "rename",   "move",   "type",  "dir",     "start",
                                        "pause",  "cls",      "title",    "color",  "ver",   "chcp",    "path",
                                        "prompt", "mode",     "break",    "verify", "vol",   "date",    "time",
                                        "mklink", "assoc",    "ftype",    "dpath",  "keys",  "endlocal"};
    for (const char* k : names)
        if (n == k) return true;
    return false;
}

// n must be below starts.size(). Trailing CR and LF are cut, so CRLF and LF files read alike.
std::string_view Script::line(std::size_t n) const {
    std::size_t b = starts[n];
    std::size_t e = n + 1 < starts.size() ? starts[n + 1] : text.size();
    while (e > b && (text[e - 1] == '\n' || text[e - 1] == '\r')) --e;
    return std::string_view(text).substr(b, e - b);
}

// A date and time of a local time in milliseconds, as cmd shows them.
std::string date_text(std::int64_t ms, bool weekday) {
    // Days are floored, so -1 ms falls on 31 December 1969. The names begin at Thursday because
    // day 0 was one: 86400000 ms gives "Fri 01/02/1970".
    long long days = ms / 86400000;
    if (ms < 0 && ms % 86400000) --days;
    int y, m, d;
    civil(days, y, m, d);
    static const char* const names[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", m, d, y);
    std::string r = buf;
    if (weekday) r = std::string(names[((days % 7) + 7) % 7]) + " " + r;
    return r;
}

std::string clock_text(std::int64_t ms, bool hundredths) {
    // Kept non-negative for negative ms. With hundredths the hour is blank-padded, as in "
    // 9:05:03.07". Otherwise a 12-hour clock shows hour 0 as 12 AM and hour 13 as 01 PM.
    long long in_day = ((ms % 86400000) + 86400000) % 86400000;
    int h = static_cast<int>(in_day / 3600000), mi = static_cast<int>(in_day / 60000 % 60),
        s = static_cast<int>(in_day / 1000 % 60), cs = static_cast<int>(in_day / 10 % 100);
    char buf[32];
    if (hundredths) std::snprintf(buf, sizeof buf, "%2d:%02d:%02d.%02d", h, mi, s, cs);
    else std::snprintf(buf, sizeof buf, "%02d:%02d %s", h % 12 == 0 ? 12 : h % 12, mi, h < 12 ? "AM" : "PM");
    return buf;
}

Interp::Interp(Host& h) : host(h) {
    // The search for '=' starts at the second character, so a name that begins with '=' stays
    // whole. Entries with no '=' are skipped, and empty values are not kept, because set_var
    // erases them.
    for (const std::string& e : host.environment()) {
        auto eq = e.find('=', 1);
        if (eq == std::string::npos) continue;
        set_var(e.substr(0, eq), e.substr(eq + 1));
    }
    drive_ = rt::fs::curdrive();
    // Each drive letter keeps its own current folder. The current drive gets its root when it has
    // none, and random_ is seeded from the clock.
    for (char d = 'A'; d <= 'Z'; ++d) folders_[d - 'A'] = rt::fs::dirname(d);
    if (folders_[drive_ - 'A'].empty()) folders_[drive_ - 'A'] = "\\";
    random_ = static_cast<std::uint32_t>(host.now_ms());
}

// ---- names and variables ----------------------------------------------------

std::string Interp::folder_of(char d) const {
    // An empty folder stands for the root.
    std::string f = folders_[d - 'A'];
    return f.empty() ? "\\" : f;
}

std::string Interp::cwd() const { return std::string(1, drive_) + ":" + folder_of(drive_); }

// Returns empty for a UNC name (two leading separators, with *unc set), for a bad drive letter and
// for a missing drive. A relative rest is joined to that drive's folder before truename: with C:
// at \work, "x.txt" becomes C:\work\x.txt, while "D:\a" stays on D.
std::string Interp::full(std::string_view name, bool* unc) const {
    if (unc) *unc = false;
    if (name.size() >= 2 && sep(name[0]) && sep(name[1])) {
        if (unc) *unc = true;
        return {};
    }
    char d = drive_;
    std::string_view rest = name;
    if (name.size() >= 2 && name[1] == ':') {
        char l = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        if (l < 'A' || l > 'Z') return {};
        d = l;
        rest = name.substr(2);
    }
    if (!rt::fs::drive_exists(d)) return {};
    std::string base = std::string(1, d) + ":";
    if (rest.empty() || !sep(rest[0])) base += folder_of(d) + "\\";
    base += rest;
    return rt::fs::truename(base);
}

// Keys are uppercased so names match in any case, while the name as written is kept. An empty
// value removes the variable, as "set X=" does.
void Interp::set_var(std::string_view name, std::string_view value) {
    std::string key = up(name);
    if (value.empty()) env_.erase(key);
    else env_[key] = Var{std::string(name), std::string(value)};
}

// Used only when no variable of that name is set, so a set variable hides these. RANDOM steps a
// linear congruential generator in random_, changed through const_cast because get is const. It
// returns bits 16 to 30 of that value, a number from 0 to 32767.
std::string Interp::dynamic(std::string_view n, bool& found) const {
    found = true;
    if (n == "CD") return cwd();
    if (n == "ERRORLEVEL") return std::to_string(errorlevel);
    if (n == "DATE") return date_text(host.now_ms(), true);
    if (n == "TIME") return clock_text(host.now_ms(), true);
    if (n == "RANDOM") {
        auto& r = const_cast<std::uint32_t&>(random_);
        r = r * 1103515245u + 12345u;
        return std::to_string((r >> 16) & 0x7FFF);
    }
    if (n == "CMDEXTVERSION") return "2";
    found = false;
    return {};
}

std::string Interp::get(std::string_view name, bool* found) const {
    auto it = env_.find(up(name));
    bool f = it != env_.end();
    std::string v = f ? it->second.value : dynamic(up(name), f);
    if (found) *found = f;
    return v;
}

// Resolves NAME, NAME:~a,b, NAME:from=to and NAME:*from=to. An unset name or malformed modifier
// gives false, which callers treat as undefined.
bool Interp::lookup(std::string_view spec, std::string& value) {
    auto colon = spec.find(':');
    std::string_view name = spec.substr(0, colon);
    if (name.empty()) return false;
    bool found = false;
    std::string v = get(name, &found);
    if (!found) return false;
    if (colon == std::string_view::npos) {
        value = v;
        return true;
    }
    std::string_view mod = spec.substr(colon + 1);
    if (!mod.empty() && mod[0] == '~') {
        std::string_view nums = mod.substr(1);
        auto comma = nums.find(',');
        long long a = 0, b = 0;
        if (!number(nums.substr(0, comma), a)) return false;
        bool has_b = comma != std::string_view::npos;
        if (has_b && !number(nums.substr(comma + 1), b)) return false;
        // A negative start counts from the end; b is a length, or when negative an offset from the
        // end; the range is then clamped. For "abcdef", ~1,3 gives bcd, ~-2 gives ef and ~0,-1
        // gives abcde.
        long long len = static_cast<long long>(v.size());
        if (a < 0) a = std::max(0LL, len + a);
        if (a > len) a = len;
        long long e = !has_b ? len : b < 0 ? len + b : a + b;
        e = std::clamp(e, a, len);
        value = v.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(e - a));
        return true;
    }
    auto eq = mod.find('=');
    if (eq == std::string_view::npos) return false;
    std::string from(mod.substr(0, eq)), to(mod.substr(eq + 1));
    bool star = !from.empty() && from[0] == '*';
    if (star) from.erase(0, 1);
    if (from.empty()) {
        value = v;
        return true;
    }
    // Matching uses uppercased copies, so it ignores case, while text is copied from the original.
    // The star form replaces everything through the first match: *b=X on aabcc gives Xcc.
    // Otherwise every match is replaced: -=+ on a-b-c gives a+b+c.
    std::string uv = up(v), uf = up(from), r;
    std::size_t at = 0;
    if (star) {
        auto k = uv.find(uf);
        value = k == std::string::npos ? v : to + v.substr(k + from.size());
        return true;
    }
    for (auto k = uv.find(uf); k != std::string::npos; k = uv.find(uf, at)) {
        r += v.substr(at, k - at) + to;
        at = k + from.size();
    }
    value = r + v.substr(at);
    return true;
}

// n counts past the frame's shift, so shift moves %0 too. A missing parameter is empty.
std::string Interp::arg(std::size_t n) const {
    if (frames_.empty()) return {};
    const Frame& f = *frames_.back();
    std::size_t k = f.shift + n;
    return k < f.args.size() ? f.args[k] : std::string();
}

// One pair of quotes is stripped. For parameter 0 with a path modifier, the batch's full path is
// used. With path_var, each ';' entry of that variable is tried in turn and the first existing
// match wins; if none exists the result is empty. Items are joined with single blanks in the order
// attributes, time, size, path.
std::string Interp::modifiers(std::string_view mods, std::string v, std::string_view path_var, bool zero) {
    if (v.size() >= 1 && v.front() == '"') v.erase(0, 1);
    if (!v.empty() && v.back() == '"') v.pop_back();
    if (zero && !frames_.empty() && mods.find_first_of("fdpnxsatz") != std::string_view::npos) v = frames_.back()->full;
    if (!path_var.empty()) {
        std::string found;
        std::string list = get(path_var);
        std::size_t b = 0;
        while (!v.empty() && found.empty() && b <= list.size()) {
            std::size_t e = list.find(';', b);
            if (e == std::string::npos) e = list.size();
            std::string d = trim(unquote(list.substr(b, e - b)));
            b = e + 1;
            if (d.empty()) continue;
            std::string f = full(d + "\\" + v);
            if (!f.empty() && rt::fs::exists(f)) found = f;
        }
        if (found.empty()) return {};
        v = found;
        if (mods.empty()) return v;
    }
    if (mods.empty()) return v;
    if (v.empty()) return {};
    std::string f = full(v);
    if (f.empty()) return {};
    std::string out;
    auto add = [&](const std::string& s) {
        if (!out.empty() && !s.empty()) out += ' ';
        out += s;
    };
    bool has = [&](char c) { return mods.find(c) != std::string_view::npos; }('a');
    auto st = (has || mods.find_first_of("tz") != std::string_view::npos) ? rt::fs::stats(f) : std::nullopt;
    if (has && st) {
        // A nine-character mask with d, r and a in its first three places for the attribute
        // letters D, R and A.
        std::string a = "---------";
        if (st->attributes.find('D') != std::string::npos) a[0] = 'd';
        if (st->attributes.find('R') != std::string::npos) a[1] = 'r';
        if (st->attributes.find('A') != std::string::npos) a[2] = 'a';
        add(a);
    }
    // The modification time, in seconds, is scaled to milliseconds and shown as a date and a
    // 12-hour time. The size is given only when the entry is not a folder.
    if (mods.find('t') != std::string_view::npos && st)
        add(date_text(st->modified * 1000, false) + " " + clock_text(st->modified * 1000, false));
    if (mods.find('z') != std::string_view::npos && st && st->attributes.find('D') == std::string::npos)
        add(std::to_string(st->size));
    std::string path;
    auto slash = f.rfind('\\');
    std::string name = f.substr(slash + 1);
    auto dot = name.rfind('.');
    if (mods.find('f') != std::string_view::npos) {
        path = f;
    } else {
        if (mods.find('d') != std::string_view::npos) path += f.substr(0, 2);
        if (mods.find('p') != std::string_view::npos) path += f.substr(2, slash - 1);
        if (mods.find('n') != std::string_view::npos) path += name.substr(0, dot);
        if (mods.find('x') != std::string_view::npos && dot != std::string::npos) path += name.substr(dot);
    }
    if (mods.find_first_of("fdpnx") != std::string_view::npos) add(path);
    return out;
}

// cmd's first reading of a line: %% is %, %0..%9 and %* the parameters,
// %~ with modifiers, %NAME% with its substring and replacement forms. In a
// batch file an undefined %NAME% is empty and a lone % goes; on a command
// line both stay as they are.
std::string Interp::percent(std::string_view s) {
    const bool batch = batch_mode();
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Parameter forms are read only in a batch file. %% is a literal %, so 100%% gives 100%.
        if (batch && i + 1 < s.size()) {
            char n = s[i + 1];
            if (n == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (n >= '0' && n <= '9') {
                out += arg(static_cast<std::size_t>(n - '0'));
                ++i;
                continue;
            }
            if (n == '*') {
                out += frames_.back()->all;
                ++i;
                continue;
            }
            // Modifier letters are taken in either case, then an optional $VAR: for a path search,
            // then the parameter digit. Anything else throws, and the caller refuses the line.
            if (n == '~') {
                std::size_t k = i + 2;
                while (k < s.size() &&
                       std::string_view("fdpnxsatz")
                               .find(static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])))) !=
                           std::string_view::npos)
                    ++k;
                std::string path_var;
                if (k < s.size() && s[k] == '$') {
                    auto colon = s.find(':', k);
                    if (colon != std::string_view::npos) {
                        path_var = std::string(s.substr(k + 1, colon - k - 1));
                        k = colon + 1;
                    }
                }
                if (k < s.size() && s[k] >= '0' && s[k] <= '9') {
                    // For the $ form, the modifiers end at the '$'. A digit of 0 lets modifiers()
                    // use the batch's own full path.
                    std::string mods = lower(s.substr(i + 2, (path_var.empty() ? k : s.find('$', i)) - i - 2));
                    out += modifiers(mods, arg(static_cast<std::size_t>(s[k] - '0')), path_var, s[k] == '0');
                    i = k;
                    continue;
                }
                // cmd's "invalid use of the path operator": the line is not read.
                throw std::string(
                    "The following usage of the path operator in batch-parameter substitution is "
                    "invalid: " +
                    std::string(s.substr(i, std::min<std::size_t>(k - i + 1, s.size() - i))));
            }
        }
        // A % with no partner is dropped in a batch file and kept on a command line.
        auto close = s.find('%', i + 1);
        if (close == std::string_view::npos) {
            if (!batch) out += c;
            continue;
        }
        std::string_view inside = s.substr(i + 1, close - i - 1);
        std::string value;
        auto colon = inside.find(':');
        // For %X:~1% with X unset, the scan resumes after the ':', so ~1% is read again as text
        // and its % may pair with a later one.
        if (batch && colon != std::string_view::npos && colon > 0 && colon + 1 < inside.size() &&
            inside.substr(0, colon).find('%') == std::string_view::npos) {
            bool set = false;
            get(inside.substr(0, colon), &set);
            if (!set) {
                // An undefined name with a part after ':' loses "%NAME:" only;
                // the rest is read again as text.
                i += colon + 1;
                continue;
            }
        }
        // In a batch file an unknown name vanishes along with both % signs. On a command line only
        // the % is copied and the scan goes on, so %NOPE% stays as written.
        if (!inside.empty() && lookup(inside, value)) {
            out += value;
            i = close;
        } else if (batch) {
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

// Works only with delayed expansion on and a '!' present. A caret then drops itself and keeps the
// next character literally, even a '!'. An unset !NAME! is empty in a batch file and kept as
// written on a command line.
std::string Interp::delayed(std::string_view s) {
    if (!delayed_ || s.find('!') == std::string_view::npos) return std::string(s);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '^') {
            if (i + 1 < s.size()) out += s[++i];
            continue;
        }
        if (c != '!') {
            out += c;
            continue;
        }
        auto close = s.find('!', i + 1);
        if (close == std::string_view::npos) {
            // A lone ! goes in a batch file; what follows it stays.
            if (!batch_mode()) out += c;
            continue;
        }
        std::string value;
        std::string_view inside = s.substr(i + 1, close - i - 1);
        if (lookup(inside, value)) out += value;
        else if (!batch_mode()) out += "!" + std::string(inside) + "!";
        i = close;
    }
    return out;
}

// ---- the batch file -----------------------------------------------------------

std::shared_ptr<const Script> Interp::script_of(const std::string& full_path) {
    // Scripts are cached by uppercased full path through weak pointers. A file stays shared while
    // any frame runs it and is read afresh once none does. The text ends at the first 0x1A byte.
    std::string key = up(full_path);
    if (auto it = scripts_.find(key); it != scripts_.end())
        if (auto s = it->second.lock()) return s;
    std::string bytes;
    if (!read_file(full_path, bytes)) return nullptr;
    auto s = std::make_shared<Script>();
    auto eof = bytes.find('\x1A');
    if (eof != std::string::npos) bytes.resize(eof);
    s->text = std::move(bytes);
    const std::string& t = s->text;
    // starts holds the offset of every line. Text after the last newline is a line, but a final
    // newline adds no empty one.
    for (std::size_t b = 0; b < t.size();) {
        s->starts.push_back(b);
        auto nl = t.find('\n', b);
        b = nl == std::string::npos ? t.size() : nl + 1;
    }
    // A label is a ':' after blanks and '@', followed by a name that ends at a delimiter or at + :
    // & | < >. Names are lowercased and map to the line after the label, in ascending order, as
    // run_frame's upper_bound needs. "::" lines give no name.
    for (std::size_t n = 0; n < s->starts.size(); ++n) {
        std::string_view l = s->line(n);
        std::size_t k = 0;
        while (k < l.size() && (blank(l[k]) || l[k] == '@')) ++k;
        if (k >= l.size() || l[k] != ':') continue;
        std::size_t e = ++k;
        while (e < l.size() && !delim(l[e]) && l[e] != '+' && l[e] != ':' && l[e] != '&' && l[e] != '|' &&
               l[e] != '<' && l[e] != '>')
            ++e;
        if (e > k) s->labels[lower(l.substr(k, e - k))].push_back(n + 1);
    }
    scripts_[key] = s;
    return s;
}

// Returns false only when the open fails; a read error just ends the data.
bool Interp::read_file(const std::string& path, std::string& bytes) {
    int e = 0;
    int h = host.open(path, 'r', e);
    if (h < 0) return false;
    char buf[65536];
    for (long n; (n = host.read(h, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
    host.close(h);
    return true;
}

std::string Interp::read_all(int h) {
    std::string r;
    char buf[65536];
    for (long n; (n = host.read(h, buf, sizeof buf)) > 0;) r.append(buf, static_cast<std::size_t>(n));
    return r;
}

// Restores setlocal snapshots newest first until `to` remain: variables, delayed expansion, drive
// and folders.
void Interp::end_locals(std::size_t to) {
    while (locals_.size() > to) {
        Local& l = locals_.back();
        env_ = std::move(l.env);
        delayed_ = l.delayed;
        drive_ = l.drive;
        folders_ = l.folders;
        locals_.pop_back();
    }
}

// $ codes are read in any case. Unknown codes are dropped and a lone trailing $ is kept, so the
// default $P$G with C: at \work gives C:\work>.
std::string Interp::prompt_text() const {
    bool found = false;
    std::string p = get("PROMPT", &found);
    if (!found) p = "$P$G";
    std::string r;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '$' || i + 1 >= p.size()) {
            r += p[i];
            continue;
        }
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(p[++i])));
        if (c == 'P') r += cwd();
        else if (c == 'G') r += '>';
        else if (c == 'L') r += '<';
        else if (c == '$') r += '$';
        else if (c == '_') r += "\r\n";
        else if (c == 'N') r += drive_;
    }
    return r;
}

// A line as cmd shows it under "echo on": rebuilt from its tree, each
// command followed by a blank and its redirections as "1>name". Empty
// when the line holds a block, an if or a for (shown as the file has it).
static std::string shown(const Node& n) {
    // A redirection >out.txt shows as 1>out.txt, and 2>&1 keeps its form; input redirections from
    // 0 show no number. One child that cannot be shown empties the whole line, so run_frame falls
    // back to the file's text.
    switch (n.kind) {
        case Node::Simple: {
            std::string t = trim(n.text) + " ";
            for (const Redir& r : n.redirs) {
                std::string op = r.op == 'a' ? ">>" : r.op == '&' ? ">&" : std::string(1, r.op);
                if (r.op == '<') t += (r.fd == 0 ? "" : std::to_string(r.fd)) + "<" + r.target + " ";
                else t += std::to_string(r.fd) + op + r.target + " ";
            }
            return t;
        }
        case Node::Seq:
        case Node::And:
        case Node::Or:
        case Node::Pipe: {
            const char* glue = n.kind == Node::Seq   ? " & "
                               : n.kind == Node::And ? " && "
                               : n.kind == Node::Or  ? " || "
                                                     : " | ";
            std::string t;
            for (const NodeP& k : n.kids) {
                std::string one = shown(*k);
                if (one.empty()) return {};
                t += (t.empty() ? "" : glue) + one;
            }
            return t;
        }
        default: return {};
    }
}

// Frames run in a loop rather than by recursion: Jump::Chain replaces the finished frame with
// chain_. Each line is percent-expanded and parsed (pulling in later lines for an open block),
// echoed when echo is on and run. A pending goto then moves f.line.
int Interp::run_frame(std::unique_ptr<Frame> first) {
    std::unique_ptr<Frame> next = std::move(first);
    while (next) {
        // The limit ends the whole run with errorlevel 255. jump_ stays at Exit, so every outer
        // frame stops as well.
        if (frames_.size() >= kMaxFrames) {
            host.write(2, "****** B A T C H   R E C U R S I O N  exceeds STACK limits ******\r\n");
            jump_ = Jump::Exit;
            exit_code_ = errorlevel = 255;
            return errorlevel;
        }
        // Setlocal levels opened by this file end with it; this count is where end_locals stops.
        next->locals = locals_.size();
        frames_.push_back(std::move(next));
        // Each file's lines nest on their own: the depth counts within a line.
        int outer_depth = depth_;
        depth_ = 0;
        Frame& f = *frames_.back();
        const Script& s = *f.script;
        while (!stopped() && f.line < s.starts.size()) {
            // tick is asked once per line and once per command; false ends the batch as refused.
            if (!host.tick()) {
                refuse("a batch that runs this long");
                break;
            }
            std::string_view raw = s.line(f.line++);
            std::size_t k = 0;
            while (k < raw.size() && blank(raw[k])) ++k;
            // Lines starting with ':' are labels or comments and never run.
            if (k >= raw.size() || raw[k] == ':') continue;
            current_ = std::string(raw);
            std::string error;
            NodeP node;
            try {
                std::string text = percent(raw);
                // An open block pulls the following lines, each percent-expanded as it is read.
                // Every % in a block is therefore expanded before any of it runs.
                auto more = [&](std::string& buf) {
                    if (f.line >= s.starts.size()) return false;
                    std::string_view l = s.line(f.line++);
                    current_ += "\n" + std::string(l);
                    buf += '\n';
                    buf += percent(l);
                    return true;
                };
                node = parse(std::move(text), more, error);
            } catch (const std::string& m) {
                error = m;
            }
            // A parse or expansion error is printed and ends the batch.
            if (!node) {
                host.write(base_.err, error + "\r\n");
                refuse(error);
                break;
            }
            if (echo_ && !node->quiet && node->kind != Node::Empty) {
                std::string t = shown(*node);
                // Lines holding an if, a for or a block are echoed as the file has them, with
                // blanks trimmed.
                if (t.empty()) t = trim(current_.substr(current_.find_first_not_of(" \t")));
                out(base_, "\r\n" + prompt_text() + t + "\r\n");
            }
            exec(*node, base_);
            if (jump_ == Jump::Goto) {
                jump_ = Jump::None;
                std::string l = label_;
                // goto :eof ends this file the way a return does.
                if (l == "eof") {
                    jump_ = Jump::Return;
                    break;
                }
                auto it = s.labels.find(l);
                if (it == s.labels.end()) {
                    host.write(2, "The system cannot find the batch label specified - " + label_ + "\r\n");
                    errorlevel = 1;
                    exit_code_ = 1;
                    jump_ = Jump::Exit;
                    break;
                }
                // The first such label after this line, else the first of all.
                auto at = std::upper_bound(it->second.begin(), it->second.end(), f.line - 1);
                f.line = at == it->second.end() ? it->second.front() : *at;
            }
        }
        // A Return is consumed here. Exit stays set, so callers stop as well.
        end_locals(f.locals);
        frames_.pop_back();
        depth_ = outer_depth;
        if (jump_ == Jump::Return) jump_ = Jump::None;
        if (jump_ == Jump::Chain) {
            jump_ = Jump::None;
            next = std::move(chain_);
        }
    }
    return errorlevel;
}

// %0 is the word as typed, quotes included. %* is the arguments trimmed, with leading delimiters
// dropped. After an exit, exit_code_ is the result rather than errorlevel.
int Interp::batch(std::string_view path, std::string_view args) {
    std::string word(path);
    std::string f = full(unquote(path));
    auto script = f.empty() ? nullptr : script_of(f);
    if (!script) {
        err(base_, "The system cannot find the file specified.\r\n");
        return errorlevel = 1;
    }
    auto frame = std::make_unique<Frame>();
    frame->script = script;
    frame->name = word;
    frame->full = f;
    frame->args = words(args);
    frame->args.insert(frame->args.begin(), word);
    frame->all = trim(args);
    while (!frame->all.empty() && delim(frame->all[0])) frame->all.erase(0, 1);
    run_frame(std::move(frame));
    return jump_ == Jump::Exit ? exit_code_ : errorlevel;
}

// CRs are removed and no further lines are offered, so a block must close on this line.
int Interp::line(std::string_view text) {
    std::string t(text);
    t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
    std::string error;
    NodeP node;
    current_ = t;
    try {
        node = parse(percent(t), nullptr, error);
    } catch (const std::string& m) {
        error = m;
    }
    if (!node) {
        host.write(base_.err, error + "\r\n");
        refuse(error);
        return exit_code_;
    }
    exec(*node, base_);
    return jump_ == Jump::Exit ? exit_code_ : errorlevel;
}

// The message and trace are written only for the first refusal. Every call still sets errorlevel
// and the exit code to kRefused and ends the run.
int Interp::refuse(std::string_view what) {
    if (!refused_) {
        std::string line = current_;
        std::replace(line.begin(), line.end(), '\n', ' ');
        line = trim(line);
        host.write(2, std::string(what) + ": not carried out on this system; the batch ends here.\r\n");
        host.trace("not carried out: " + line);
    }
    refused_ = true;
    jump_ = Jump::Exit;
    exit_code_ = errorlevel = kRefused;
    return kRefused;
}

// ---- running the tree ----------------------------------------------------

int Interp::exec(const Node& n, Io io) {
    // Every command passes the nesting limit and the host tick here. Depth counts this call in
    // depth_ and undoes it on every return.
    if (stopped()) return 0;
    if (depth_ >= kMaxDepth) return refuse("commands nested this deep");
    if (!host.tick()) return refuse("a batch that runs this long");
    struct Depth {
        int& d;
        explicit Depth(int& x) : d(x) { ++d; }
        ~Depth() { --d; }
    } depth(depth_);
    switch (n.kind) {
        case Node::Empty: return 0;
        case Node::Simple: return exec_simple(n, io);
        case Node::Block: {
            Io cur = io;
            std::vector<int> opened;
            int rc = 0;
            // Redirections on a block apply to every command inside it and are closed afterwards.
            // If one fails, errorlevel becomes 1 and nothing runs.
            if (open_redirs(n.redirs, cur, opened, io)) {
                for (const NodeP& k : n.kids) {
                    rc = exec(*k, cur);
                    if (stopped()) break;
                }
            } else {
                rc = errorlevel = 1;
            }
            for (int h : opened) host.close(h);
            return rc;
        }
        case Node::Seq: {
            int rc = 0;
            for (const NodeP& k : n.kids) {
                rc = exec(*k, io);
                if (stopped()) break;
            }
            return rc;
        }
        // && runs the right side only on a zero result and || only on a non-zero one; neither runs
        // once the run has stopped.
        case Node::And: {
            int rc = exec(*n.kids[0], io);
            return !stopped() && rc == 0 ? exec(*n.kids[1], io) : rc;
        }
        case Node::Or: {
            int rc = exec(*n.kids[0], io);
            return !stopped() && rc != 0 ? exec(*n.kids[1], io) : rc;
        }
        case Node::Pipe: {
            // Each side runs in a forked child, so a refusal there cannot set this process's
            // refused_. The side reports kRefusedSide instead, and an exit inside it reports
            // exit_code_.
            auto side = [&](const Node& k) {
                return [this, &k](Io sio) {
                    int rc = exec(k, sio);
                    return refused_ ? kRefusedSide : (jump_ == Jump::Exit ? exit_code_ : rc);
                };
            };
            auto [l, r] = host.pipe(side(*n.kids[0]), side(*n.kids[1]), io);
            if (l == kRefusedSide || r == kRefusedSide) {
                // Setting refused_ first makes refuse skip its message and only set the exit
                // state.
                refused_ = true;  // the side has said so and left its record
                return refuse("");
            }
            // errorlevel is the right side's result, or kRefused if that side never ran.
            errorlevel = r == Host::kNotRun ? kRefused : r;
            return errorlevel;
        }
        case Node::If: return exec_if(n, io);
        case Node::For: return exec_for(n, io);
    }
    return 0;
}

// Redirections apply in order. n>&m copies the handle as already redirected, so ">f 2>&1" sends
// both streams to f, while "2>&1 >f" leaves errors on the old output. Copying from a number other
// than 0, 1 or 2 is skipped.
bool Interp::open_redirs(const std::vector<Redir>& rs, Io& io, std::vector<int>& opened, const Io& base) {
    for (const Redir& r : rs) {
        int h;
        if (r.op == '&') {
            int from = r.target[0] - '0';
            h = from == 0 ? io.in : from == 1 ? io.out : from == 2 ? io.err : -1;
            if (h < 0) continue;
        } else {
            std::string t = delayed(r.target);
            std::string p = unquote(t);
            std::string lp = lower(p);
            int e = 0;
            std::string target;
            bool unc = false;
            // NUL and CON, with or without a colon, become the device names host.open handles. Any
            // other target becomes a full path; an empty result gives message 53 for a UNC name
            // and 3 otherwise.
            if (lp == "nul" || lp == "con" || lp == "nul:" || lp == "con:") target = up(p.substr(0, 3));
            else target = full(p, &unc);
            if (target.empty()) {
                err(base, message(unc ? 53 : 3) + "\r\n");
                return false;
            }
            h = host.open(target, r.op == '<' ? 'r' : r.op == 'a' ? 'a' : 'w', e);
            if (h < 0) {
                err(base, message(e) + "\r\n");
                return false;
            }
            // Opened handles are recorded for the caller to close, including when a later
            // redirection fails and false is returned.
            opened.push_back(h);
        }
        // An fd other than 0, 1 or 2 changes nothing.
        if (r.fd == 0) io.in = h;
        else if (r.fd == 1) io.out = h;
        else if (r.fd == 2) io.err = h;
    }
    return true;
}

// Delayed expansion happens here, at run time, after parsing. A failed redirection gives
// errorlevel 1 and the command does not run.
int Interp::exec_simple(const Node& n, Io io) {
    Io cur = io;
    std::vector<int> opened;
    int rc;
    if (!open_redirs(n.redirs, cur, opened, io)) {
        rc = errorlevel = 1;
    } else {
        rc = command(delayed(n.text), cur, false);
    }
    for (int h : opened) host.close(h);
    return rc;
}

int Interp::exec_if(const Node& n, Io io) {
    std::string left = delayed(n.left), right = delayed(n.right);
    bool r = false;
    // NUL and CON always exist. A path ending in \nul tests that its folder exists. A wildcard in
    // the last part is true when any entry other than . and .. matches.
    if (n.op == "exist") {
        std::string p = unquote(left);
        std::string lp = lower(p);
        if (lp == "nul" || lp == "con") {
            r = true;
        } else if (lp.size() >= 4 && lp.compare(lp.size() - 4, 4, "\\nul") == 0) {
            std::string f = full(p.substr(0, p.size() - 4));
            r = !f.empty() && rt::fs::isdir(f);
        } else {
            std::string f = full(p);
            if (f.empty()) r = false;
            else if (wild(f.substr(f.rfind('\\') + 1))) {
                for (const rt::fs::DirEntry& e : rt::fs::directory(f, true))
                    if (e.name != "." && e.name != "..") r = true;
            } else r = rt::fs::exists(f);
        }
    } else if (n.op == "defined") {
        // defined looks only at set variables, so a dynamic name like CD counts only when set.
        r = env_.count(up(left)) > 0;
    } else if (n.op == "errorlevel" || n.op == "cmdextversion") {
        long long v;
        // errorlevel n is true when errorlevel is n or more; cmdextversion compares 2 the same
        // way. A non-number refuses the batch.
        if (!number(left, v)) return refuse("if " + n.op + " with " + left);
        r = (n.op == "errorlevel" ? errorlevel : 2) >= v;
    } else if (n.op == "==") {
        r = n.nocase ? rt::iequal(left, right) : left == right;
    } else {
        long long a, b;
        int c;
        // When both sides are numbers they compare numerically; otherwise they compare as text,
        // uppercased with /i. So 10 gtr 9 is true and 10 gtr 9a is false.
        if (number(left, a) && number(right, b)) c = a < b ? -1 : a > b ? 1 : 0;
        else {
            std::string x = n.nocase ? up(left) : left, y = n.nocase ? up(right) : right;
            c = x < y ? -1 : x > y ? 1 : 0;
        }
        const std::string& o = n.op;
        r = o == "equ"   ? c == 0
            : o == "neq" ? c != 0
            : o == "lss" ? c < 0
            : o == "leq" ? c <= 0
            : o == "gtr" ? c > 0
                         : c >= 0;
    }
    // The result, negated by not, picks the command or the else part. When neither runs the result
    // is 0.
    if (n.negate) r = !r;
    if (r) return exec(*n.kids[0], io);
    if (n.kids.size() > 1) return exec(*n.kids[1], io);
    return 0;
}

namespace {

// A text with the for-variables put in: %v, and %~[modifiers]v.
std::string put_vars(const std::string& t, const std::vector<std::pair<char, std::string>>& vars,
                     const std::function<std::string(std::string_view, const std::string&)>& mods) {
    // %v becomes its value; variable letters match with case.
    if (t.find('%') == std::string::npos) return t;
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '%' || i + 1 >= t.size()) {
            out += t[i];
            continue;
        }
        bool done = false;
        for (const auto& [v, value] : vars) {
            if (t[i + 1] == v) {
                out += value;
                ++i;
                done = true;
                break;
            }
        }
        if (done) continue;
        // After %~, the run of lowercase modifier letters is shortened from its end until a
        // variable letter follows. So with variable a, %~fa applies f to a. With no match the % is
        // copied as text.
        if (t[i + 1] == '~') {
            std::size_t k = i + 2;
            while (k < t.size() && std::string_view("fdpnxsatz").find(t[k]) != std::string_view::npos) ++k;
            // The longest run of modifiers that a variable follows.
            for (std::size_t e = k; e >= i + 2 && !done; --e) {
                char at = e < t.size() ? t[e] : '\0';
                for (const auto& [v, value] : vars)
                    if (at == v) {
                        out += mods(t.substr(i + 2, e - i - 2), value);
                        i = e;
                        done = true;
                        break;
                    }
                // Stops at the start of the run so e never wraps below it.
                if (e == i + 2) break;
            }
            if (done) continue;
        }
        out += t[i];
    }
    return out;
}

}  // namespace

int Interp::exec_for(const Node& n, Io io) {
    const char var = n.var;
    int rc = 0;
    // The body is cloned with the variables put into its texts and then run; rc keeps the last
    // run's result.
    auto body = [&](const std::vector<std::pair<char, std::string>>& vars) {
        auto f = [&](const std::string& t) {
            return put_vars(t, vars, [&](std::string_view m, const std::string& v) {
                return modifiers(lower(m), v, {}, false);
            });
        };
        NodeP b = clone(*n.kids[0], f);
        rc = exec(*b, io);
    };
    std::string set = delayed(n.set);
    // Reads start, step and end, with missing ones left at 0. (1,2,7) gives 1 3 5 7, a negative
    // step counts down, and a zero step runs the body once.
    if (n.sw == "/l") {
        std::vector<std::string> w = words(set);
        long long v[3] = {0, 0, 0};
        for (std::size_t i = 0; i < 3 && i < w.size(); ++i) number(w[i], v[i]);
        for (long long x = v[0]; v[1] >= 0 ? x <= v[2] : x >= v[2]; x += v[1]) {
            body({{var, std::to_string(x)}});
            if (stopped() || v[1] == 0) break;
        }
        return rc;
    }
    if (n.sw == "/f") {
        for_f(n, set, io, body);
        return rc;
    }
    std::vector<std::string> roots{""};
    if (n.sw == "/r") {
        // Lists the root and every folder below it depth first, each folder before its subfolders.
        // Pushing in reverse keeps the listing's order among siblings. The walk stops once past
        // 100000 folders.
        std::string root = full(unquote(n.arg.empty() ? std::string(".") : n.arg));
        if (root.empty()) return rc;
        roots.clear();
        std::vector<std::string> todo{root};
        while (!todo.empty()) {
            std::string d = todo.back();
            todo.pop_back();
            roots.push_back(d);
            auto list = rt::fs::directory(d + (d.back() == '\\' ? "" : "\\") + "*", true);
            for (auto it = list.rbegin(); it != list.rend(); ++it)
                if (it->dir && it->name != "." && it->name != "..")
                    todo.push_back(d + (d.back() == '\\' ? "" : "\\") + it->name);
            if (roots.size() > 100000) break;
        }
    }
    for (const std::string& root : roots) {
        for (const std::string& item : words(set)) {
            std::string p = unquote(item);
            std::string prefix = root.empty() ? "" : root + (root.back() == '\\' ? "" : "\\");
            // A word without wildcards is used whether or not it exists: as typed (quotes kept)
            // without /r, and as folder\word in each folder under /r.
            if (!wild(p)) {
                if (n.sw == "/d" && !root.empty()) continue;
                body({{var, root.empty() ? item : prefix + p}});
            } else {
                std::string f = full(prefix + p);
                if (f.empty()) continue;
                // Matches keep the folder part as typed, so src\*.c gives src\a.c. /d takes only
                // folders, every other form only files.
                std::string shown = root.empty() ? p.substr(0, p.find_last_of("\\/:") + 1) : prefix;
                if (root.empty() && p.find_last_of("\\/:") == std::string::npos) shown.clear();
                for (const rt::fs::DirEntry& e : rt::fs::directory(f, n.sw == "/d")) {
                    if (e.name == "." || e.name == ".." || (n.sw == "/d") != e.dir) continue;
                    body({{var, shown + e.name}});
                    if (stopped()) return rc;
                }
            }
            if (stopped()) return rc;
        }
    }
    return rc;
}

}  // namespace rt::cmd::detail
