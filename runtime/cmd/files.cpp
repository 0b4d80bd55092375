// cmd's file commands: del, copy, ren, move, md, rd, type and dir, each on
// the program's paths (rt::fs) with cmd's switches, questions and messages.
// Changes go through the host; listings and tests of existence read the
// files themselves.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "interp.h"
#include "rt/fs.h"
#include "rt/sysinfo.h"
#include "rt/text.h"

namespace rt::cmd::detail {

namespace {

// cmd's answer to a command without the names it needs.
constexpr std::string_view kSyntaxError = "The syntax of the command is incorrect.\r\n";

// cmd's message for a name no drive holds: a network path (53) or one that
// leaves the drive table (3).
std::string no_path(bool unc) { return message(unc ? 53 : 3) + "\r\n"; }

// True when the text holds a "*" or "?", so the name is a pattern to list through
// rt::fs::directory rather than a single path to test directly.
bool wild(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// The switches (lower case, "/x" or "/a:r") and the other words of a
// command's text.
struct Args {
    // sw holds each switch lower-cased, in the order typed; names holds every other word as typed,
    // quotes included, for the caller to unquote.
    std::vector<std::string> sw, names;
};
// A word counts as switches only when it starts with "/" and is longer than one character, so a
// lone "/" lands in names. Each piece runs from one "/" to the next; the search starts at b + 1 so
// the piece keeps its own slash. For example, "/Q/f x" gives sw {"/q", "/f"} and names {"x"}, and
// "/a:r/s" gives {"/a:r", "/s"}.
Args split(std::string_view rest) {
    Args a;
    for (const std::string& w : words(rest)) {
        if (w.size() > 1 && w[0] == '/') {
            // "/q/f" is two switches.
            std::size_t b = 0;
            while (b < w.size()) {
                std::size_t e = w.find('/', b + 1);
                if (e == std::string::npos) e = w.size();
                a.sw.push_back(lower(w.substr(b, e - b)));
                b = e;
            }
        } else {
            a.names.push_back(w);
        }
    }
    return a;
}

// Returns everything before the last backslash. When that backslash is at index 2 or less, it
// keeps the first three characters so a root keeps its slash: "C:\x.txt" gives "C:\" and
// "C:\a\b.txt" gives "C:\a". With no backslash, rfind yields npos and the whole string comes back.
std::string folder_part(const std::string& full) {
    auto k = full.rfind('\\');
    return k <= 2 ? full.substr(0, 3) : full.substr(0, k);
}
// With no backslash, npos + 1 wraps to 0 and the whole string is the name.
std::string name_part(const std::string& full) { return full.substr(full.rfind('\\') + 1); }
// Adds a backslash only when the folder does not already end in one, so "C:\" and "x" give "C:\x".
// The folder must not be empty, since back() is called on it.
std::string join(const std::string& folder, const std::string& name) {
    return folder + (folder.back() == '\\' ? "" : "\\") + name;
}

// True only for an existing entry whose attribute text has R and lacks D, so a read-only folder
// does not count.
bool readonly(const std::string& full) {
    auto st = rt::fs::stats(full);
    return st && st->attributes.find('R') != std::string::npos && st->attributes.find('D') == std::string::npos;
}

// Groups the digits in threes from the right: 1234567 gives "1,234,567". The check on the previous
// character keeps "-123" from becoming "-,123", because at i = 1 the remaining length is 3 but
// s[0] is the sign.
std::string commas(std::int64_t v) {
    std::string s = std::to_string(v), r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i && (s.size() - i) % 3 == 0 && s[i - 1] != '-') r += ',';
        r += s[i];
    }
    return r;
}

// Right-aligns the count in nine columns: counted(3, "file(s) copied.") gives eight spaces, "3
// file(s) copied." and CRLF.
std::string counted(int n, const char* what) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%9d %s\r\n", n, what);
    return buf;
}

// cmd's new name for a file from a template ("*.bak", "?x*", "*.").
std::string templated(const std::string& name, const std::string& mask) {
    // Walks the mask with j as the position reached in the name, and afterwards trims trailing
    // dots and spaces. Trace for "report.txt" with "*.bak": the star takes "report" up to the last
    // ".", the dot moves j past the name's dot, and each of b, a, k replaces one name character,
    // giving "report.bak". With "*." the result "report." is trimmed to "report".
    std::string r;
    std::size_t j = 0;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        char c = mask[i];
        if (c == '*') {
            // A final star copies the rest of the name.
            if (i + 1 >= mask.size()) {
                r += name.substr(j);
                j = name.size();
            } else {
                // Otherwise the star takes the name up to the last occurrence of the mask's next
                // character, compared case-insensitively. If that character is absent, or occurs
                // only before j, the star takes the rest of the name.
                auto k = rt::upper(name).rfind(rt::upper(std::string(1, mask[i + 1])));
                if (k == std::string::npos || k < j) k = name.size();
                r += name.substr(j, k - j);
                j = k;
            }
        } else if (c == '?') {
            // A "?" copies one name character, but never a dot, and copies nothing once the name
            // is used up.
            if (j < name.size() && name[j] != '.') r += name[j++];
        } else if (c == '.') {
            // A dot in the mask moves the name position past the name's next dot, or to its end if
            // there is none.
            r += '.';
            auto k = name.find('.', j);
            j = k == std::string::npos ? name.size() : k + 1;
        } else {
            // A literal character stands in for one name character, unless the name is at a dot,
            // which it keeps for the mask's dot.
            r += c;
            if (j < name.size() && name[j] != '.') ++j;
        }
    }
    while (!r.empty() && (r.back() == '.' || r.back() == ' ')) r.pop_back();
    return r;
}

}  // namespace

// ---- del -----------------------------------------------------------------------------

int Interp::del(std::string_view rest, const Io& io) {
    Args a = split(rest);
    bool p = false, f = false, s = false, q = false;
    std::string attrs;
    bool attr_given = false;
    for (const std::string& w : a.sw) {
        if (w == "/p") p = true;
        else if (w == "/f") f = true;
        else if (w == "/s") s = true;
        else if (w == "/q") q = true;
        else if (w.rfind("/a", 0) == 0) {
            attr_given = true;
            // "/a:rh" gives "rh", "/ar" gives "r", and "/a" alone gives an empty text.
            attrs = w.substr(w.size() > 2 && w[2] == ':' ? 3 : 2);
        } else return refuse("del " + w);
    }
    // With no names, del gives cmd's syntax message and errorlevel 1.
    if (a.names.empty()) {
        err(io, kSyntaxError);
        return errorlevel = 1;
    }
    // The attributes asked for: "r" read-only only, "-r" writable only.
    bool want_ro = false, want_rw = false;
    // A "-" negates the letter after it. "r" sets want_ro, "-r" sets want_rw, "a" is accepted with
    // no effect, and any other letter is refused. A trailing "-" just ends the loop.
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        bool neg = attrs[i] == '-';
        if (neg && ++i >= attrs.size()) break;
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(attrs[i])));
        if (c == 'r') (neg ? want_rw : want_ro) = true;
        else if (c != 'a') return refuse("del /a:" + attrs);
    }
    if (attr_given && attrs.empty()) f = true;  // /a alone: every file, read-only ones too
    // Each name is handled on its own: a failure prints its message and moves on. del returns 0 at
    // the end and leaves errorlevel untouched, even after errors.
    for (const std::string& word : a.names) {
        std::string name = unquote(word);
        bool unc = false;
        std::string full_name = full(name, &unc);
        if (full_name.empty()) {
            err(io, no_path(unc));
            continue;
        }
        std::string folder = folder_part(full_name), mask = name_part(full_name);
        // A name that is a folder, or that ends in a slash, means every file in that folder; the
        // mask becomes "*".
        bool whole = rt::fs::isdir(full_name) || name.back() == '\\' || name.back() == '/';
        if (whole) {
            folder = full_name;
            mask = "*";
        }
        // The folder named or implied must exist, or cmd's message 3 is printed.
        if (!rt::fs::isdir(folder)) {
            err(io, message(3) + "\r\n");
            continue;
        }
        // Asks once before a whole-folder delete unless /q or /p is given; /p already asks for
        // each file.
        if (whole || mask == "*" || mask == "*.*") {
            if (!q && !p && ask(io, join(folder, "*") + ", Are you sure (Y/N)? ", "YN") != 'Y') continue;
        }
        // With /s, the subfolders are gathered breadth first, and the list stops growing at
        // 100000. Only entries whose path stays inside their parent are followed, so a link to a
        // folder elsewhere is not walked.
        std::vector<std::string> folders{folder};
        for (std::size_t k = 0; s && k < folders.size() && folders.size() < 100000; ++k)
            for (const rt::fs::DirEntry& e : rt::fs::directory(join(folders[k], "*"), true))
                if (e.dir && e.name != "." && e.name != ".." &&
                    rt::fs::same_or_inside(join(folders[k], e.name), folders[k]))
                    folders.push_back(join(folders[k], e.name));
        // Records whether the mask matched anything in any folder; it decides the "Could Not Find"
        // message.
        bool any = false;
        for (const std::string& fo : folders) {
            for (const rt::fs::DirEntry& e : rt::fs::directory(join(fo, mask), false)) {
                // A host name that Windows cannot hold (a "*" in it, say) is
                // no file cmd could have matched: it stays.
                if (wild(mask) && e.name.find_first_of("*?\"<>|:") != std::string::npos) continue;
                any = true;
                std::string target = join(fo, e.name);
                bool ro = readonly(target);
                // The /a filter: /a:r keeps only read-only files and /a:-r only writable ones.
                if ((want_ro && !ro) || (want_rw && ro)) continue;
                if (p && ask(io, target + ", Delete (Y/N)? ", "YN") != 'Y') continue;
                // A read-only file needs /f, or /a:r asking for read-only files; otherwise cmd's
                // denial is printed and the file stays.
                if (ro && !f && !want_ro) {
                    err(io, target + "\r\nAccess is denied.\r\n");
                    continue;
                }
                // A nonzero return from the host is a message code, printed under the file's path.
                // With /s, each file deleted is reported instead.
                int rc = host.erase(target, ro);
                if (rc) err(io, target + "\r\n" + message(rc) + "\r\n");
                else if (s) out(io, "Deleted file - " + target + "\r\n");
            }
        }
        // The "Could Not Find" message applies only to a name or pattern; a whole folder that held
        // nothing is silent.
        if (!any && !whole) err(io, "Could Not Find " + full_name + "\r\n");
    }
    return 0;
}

// ---- copy and move ---------------------------------------------------------------------

int Interp::copy(std::string_view rest, const Io& io) {
    Args a = split(rest);
    // Questions before overwriting are on by default only outside batch mode.
    bool ask_first = !batch_mode(), binary = false;
    // COPYCMD is read before the switches, so a "/-y" on the command line still turns the
    // questions back on.
    if (lower(get("COPYCMD")).find("/y") != std::string::npos) ask_first = false;
    for (const std::string& w : a.sw) {
        if (w == "/y") ask_first = false;
        else if (w == "/-y") ask_first = true;
        else if (w == "/b") binary = true;
        else if (w != "/v" && w != "/z") return refuse("copy " + w);
    }
    // The sources, those joined by "+" in one group.
    std::vector<std::vector<std::string>> groups;
    // Set when a "+" ended the previous piece, so the next name joins the last group. "a+b c" and
    // "a + b c" both give the groups {a, b} and {c}: a bare "+" word splits into two empty parts,
    // which only set this flag.
    bool join_next = false;
    for (const std::string& w : a.names) {
        std::vector<std::string> parts;
        std::string cur;
        bool quoted = false;
        for (char c : w) {
            // Quotes are kept in the piece but toggle a flag, so a "+" inside quotes stays part of
            // the name.
            if (c == '"') quoted = !quoted;
            if (c == '+' && !quoted) {
                parts.push_back(cur);
                cur.clear();
                continue;
            }
            cur += c;
        }
        parts.push_back(cur);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].empty()) {
                join_next = true;
                continue;
            }
            if ((i > 0 || join_next) && !groups.empty()) groups.back().push_back(unquote(parts[i]));
            else groups.push_back({unquote(parts[i])});
            join_next = false;
        }
        if (!parts.empty() && parts.back().empty()) join_next = true;
    }
    // One group means sources copied to the current folder, and two mean sources and a target.
    // Anything else, or a target joined with "+", is a syntax error.
    if (groups.empty() || groups.size() > 2) {
        err(io, kSyntaxError);
        return errorlevel = 1;
    }
    std::string target = groups.size() == 2 ? groups[1][0] : std::string(".");
    if (groups.size() == 2 && groups[1].size() > 1) {
        err(io, kSyntaxError);
        return errorlevel = 1;
    }
    bool unc = false;
    std::string t = full(target, &unc);
    if (t.empty()) {
        err(io, no_path(unc) + counted(0, "file(s) copied."));
        return errorlevel = 1;
    }
    // The target is a folder when one exists there or when it was typed with a trailing backslash.
    const bool to_dir = rt::fs::isdir(t) || target.back() == '\\';
    // The source files.
    // Each with its name as copy writes it: the folder as the source gave it.
    std::vector<std::string> files, given;
    bool shown = groups[0].size() > 1;
    for (const std::string& s : groups[0]) {
        std::string f = full(s, &unc);
        // A source that resolves to no path is skipped without a message.
        if (f.empty()) continue;
        // The source as typed, up to and including its last "\", "/" or ":", so echoed names keep
        // the user's form: "..\x\*.txt" echoes as "..\x\a.txt". For a folder source, the prefix is
        // the name itself with a backslash added when needed.
        std::string prefix = s.substr(0, s.find_last_of("\\/:") + 1);
        if (rt::fs::isdir(f)) {
            f = join(f, "*");
            prefix = s.empty() || s.back() == '\\' || s.back() == '/' || s.back() == ':' ? s : s + "\\";
        }
        if (wild(name_part(f))) shown = true;
        for (const rt::fs::DirEntry& e : rt::fs::directory(f, false)) {
            files.push_back(join(folder_part(f), e.name));
            given.push_back(prefix + e.name);
        }
    }
    if (files.empty()) {
        err(io, "The system cannot find the file specified.\r\n");
        out(io, counted(0, "file(s) copied."));
        return errorlevel = 1;
    }
    // Decides whether dest may be written. Yes when nothing is there; "Access is denied." for a
    // folder or a read-only file; otherwise a question when questions are on. "All" turns
    // questions off for the rest of this copy.
    auto may_write = [&](const std::string& dest) {
        if (!rt::fs::exists(dest)) return true;
        if (rt::fs::isdir(dest) || readonly(dest)) {
            err(io, "Access is denied.\r\n");
            return false;
        }
        if (ask_first) {
            char c = ask(io, "Overwrite " + dest + "? (Yes/No/All): ", "YNA");
            if (c == 'A') ask_first = false;
            return c == 'Y' || c == 'A';
        }
        return true;
    };
    int count = 0;
    // The joining branch runs when the target is not a folder and either several files matched or
    // the first group had several names, so "copy *.txt all.txt" writes one file.
    if (!to_dir && (files.size() > 1 || groups[0].size() > 1)) {
        // Files joined into one: each read up to its end-of-file mark.
        bool onto_first = rt::fs::place_key(files[0]) == rt::fs::place_key(t);
        if (!onto_first && !may_write(t)) {
            out(io, counted(0, "file(s) copied."));
            return errorlevel = 1;
        }
        int e = 0;
        int h = host.open(t, onto_first ? 'a' : 'w', e);
        if (h < 0) {
            err(io, message(e) + "\r\n" + counted(0, "file(s) copied."));
            return errorlevel = 1;
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            out(io, given[i] + "\r\n");
            if (i == 0 && onto_first) continue;
            // Any other source that is the target itself is skipped, so the file is never read
            // into itself.
            if (rt::fs::place_key(files[i]) == rt::fs::place_key(t)) continue;
            std::string bytes;
            read_file(files[i], bytes);
            // In text mode each file is cut at its first 0x1A byte. find gives npos when there is
            // none, and the min keeps the whole file.
            if (!binary) bytes.resize(std::min(bytes.size(), bytes.find('\x1A')));
            host.write(h, bytes);
        }
        // Text mode closes the joined file with a single 0x1A mark.
        if (!binary) host.write(h, "\x1A");
        host.close(h);
        // The joined output counts as one file copied, whatever the number of sources.
        out(io, counted(1, "file(s) copied."));
        return errorlevel = 0;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& f = files[i];
        // With a file target, the joining branch has taken every multi-file case, so exactly one
        // file reaches this point.
        std::string dest = to_dir ? join(t, name_part(f)) : t;
        if (shown) out(io, given[i] + "\r\n");
        if (rt::fs::place_key(dest) == rt::fs::place_key(f)) {
            err(io, "The file cannot be copied onto itself.\r\n");
            continue;
        }
        if (!may_write(dest)) continue;
        int rc = host.copy(f, dest);
        if (rc) {
            err(io, message(rc) + "\r\n");
            continue;
        }
        ++count;
    }
    out(io, counted(count, "file(s) copied."));
    // Errorlevel is 0 when at least one file was copied and 1 when none was.
    return errorlevel = count > 0 ? 0 : 1;
}

int Interp::move(std::string_view rest, const Io& io) {
    Args a = split(rest);
    // Unlike copy, move reads no COPYCMD and accepts only /y and /-y.
    bool ask_first = !batch_mode();
    for (const std::string& w : a.sw) {
        if (w == "/y") ask_first = false;
        else if (w == "/-y") ask_first = true;
        else return refuse("move " + w);
    }
    if (a.names.empty() || a.names.size() > 2) {
        err(io, kSyntaxError);
        return errorlevel = 1;
    }
    std::string target = a.names.size() == 2 ? unquote(a.names[1]) : std::string(".");
    bool unc = false;
    std::string t = full(target, &unc), s = full(unquote(a.names[0]), &unc);
    if (t.empty() || s.empty()) {
        err(io, no_path(unc));
        return errorlevel = 1;
    }
    std::vector<rt::fs::DirEntry> list;
    // A plain name of an existing folder moves that folder as one entry. Otherwise the name is
    // listed as a pattern, with "." and ".." dropped.
    if (!wild(name_part(s)) && rt::fs::isdir(s)) {
        rt::fs::DirEntry e;
        e.name = name_part(s);
        e.dir = true;
        list.push_back(e);
    } else {
        for (rt::fs::DirEntry& e : rt::fs::directory(s, true))
            if (e.name != "." && e.name != "..") list.push_back(std::move(e));
    }
    if (list.empty()) {
        err(io, "The system cannot find the file specified.\r\n");
        return errorlevel = 1;
    }
    const bool to_dir = rt::fs::isdir(t);
    // Several entries can only go into an existing folder.
    if (list.size() > 1 && !to_dir) {
        err(io, "Cannot move multiple files to a single file.\r\n");
        return errorlevel = 1;
    }
    int files = 0, dirs = 0, failed = 0;
    for (const rt::fs::DirEntry& e : list) {
        std::string from = join(folder_part(s), e.name);
        std::string dest = to_dir ? join(t, e.name) : t;
        // A different entry already at dest is refused when either side is a folder or dest is
        // read-only. Otherwise, after an optional question, dest is erased first so the rename can
        // take its place.
        if (rt::fs::exists(dest) && rt::fs::place_key(dest) != rt::fs::place_key(from)) {
            if (e.dir || rt::fs::isdir(dest) || readonly(dest)) {
                err(io, "Access is denied.\r\n");
                ++failed;
                continue;
            }
            if (ask_first) {
                char c = ask(io, "Overwrite " + dest + "? (Yes/No/All): ", "YNA");
                if (c == 'A') ask_first = false;
                if (c != 'Y' && c != 'A') continue;
            }
            if (int rc = host.erase(dest, false)) {
                err(io, message(rc) + "\r\n");
                ++failed;
                continue;
            }
        }
        int rc = host.rename(from, dest);
        // When the rename fails for a file and the first characters of the two full paths differ,
        // the file is copied and its source erased instead. Folders get no such fallback.
        if (rc && !e.dir && from[0] != dest[0]) {
            rc = host.copy(from, dest);
            if (!rc) rc = host.erase(from, false);
        }
        if (rc) {
            err(io, message(rc) + "\r\n");
            ++failed;
            continue;
        }
        (e.dir ? dirs : files)++;
    }
    if (dirs) out(io, counted(dirs, "dir(s) moved."));
    // The file line is printed when files moved or when no folders did, so a run that moved
    // nothing still prints "0 file(s) moved.".
    if (files || !dirs) out(io, counted(files, "file(s) moved."));
    // Only real failures set errorlevel 1; an entry skipped by a "No" answer does not.
    return errorlevel = failed ? 1 : 0;
}

// ---- ren ------------------------------------------------------------------------------

int Interp::ren(std::string_view rest, const Io& io) {
    Args a = split(rest);
    // ren takes no switches: the first one given is refused.
    if (!a.sw.empty()) return refuse("ren " + a.sw[0]);
    if (a.names.size() != 2) {
        err(io, kSyntaxError);
        return errorlevel = 1;
    }
    std::string to = unquote(a.names[1]);
    // The new name must be a bare name, with no folder part or drive colon.
    if (to.find_first_of("\\/:") != std::string::npos) {
        err(io, kSyntaxError);
        return errorlevel = 1;
    }
    bool unc = false;
    std::string s = full(unquote(a.names[0]), &unc);
    if (s.empty()) {
        err(io, no_path(unc));
        return errorlevel = 1;
    }
    std::vector<std::string> names;
    // A plain name is renamed only if it exists. A pattern renames every listed entry, folders
    // included.
    if (!wild(name_part(s))) {
        if (rt::fs::exists(s)) names.push_back(name_part(s));
    } else {
        for (const rt::fs::DirEntry& e : rt::fs::directory(s, true))
            if (e.name != "." && e.name != "..") names.push_back(e.name);
    }
    if (names.empty()) {
        err(io, "The system cannot find the file specified.\r\n");
        return errorlevel = 1;
    }
    int rc = 0;
    std::string folder = folder_part(s);
    for (const std::string& n : names) {
        // Example: "ren *.txt *.bak" turns "a.txt" into "a.bak" (see templated).
        std::string new_name = templated(n, to);
        std::string from = join(folder, n), dest = join(folder, new_name);
        // Refused when the template yields nothing, or when dest exists under a name that differs
        // from the old one other than by case. So "ren a.txt A.TXT" goes through and changes only
        // the case.
        if (new_name.empty() || (rt::fs::exists(dest) && !rt::iequal(n, new_name))) {
            err(io, "A duplicate file name exists, or the file\r\ncannot be found.\r\n");
            rc = 1;
            continue;
        }
        if (int e = host.rename(from, dest)) {
            err(io, message(e) + "\r\n");
            rc = 1;
        }
    }
    // On success ren returns 0 and leaves errorlevel as it was.
    if (rc) errorlevel = 1;
    return rc;
}

// ---- md and rd --------------------------------------------------------------------------

int Interp::md(std::string_view rest, const Io& io) {
    // md reads no switches; any given are ignored.
    Args a = split(rest);
    if (a.names.empty()) {
        err(io, kSyntaxError);
        return errorlevel = 1;
    }
    int rc = 0;
    for (const std::string& w : a.names) {
        std::string name = unquote(w);
        bool unc = false;
        std::string f = full(name, &unc);
        if (f.empty()) {
            err(io, no_path(unc));
            rc = 1;
            continue;
        }
        // A name that already exists, as a file or a folder, is refused on its own while the other
        // names go on.
        if (rt::fs::exists(f)) {
            err(io, "A subdirectory or file " + name + " already exists.\r\n");
            rc = 1;
            continue;
        }
        // The folders between, each made when it is not there.
        for (std::size_t k = 3; k <= f.size(); ++k) {
            if (k < f.size() && f[k] != '\\') continue;
            std::string part = f.substr(0, k);
            if (rt::fs::isdir(part)) continue;
            if (int e = host.make_dir(part)) {
                // Codes 183 and 80 from the host are reported as message 5, any other code as
                // itself. The walk stops at the first failure for that name.
                err(io, message(e == 183 || e == 80 ? 5 : e) + "\r\n");
                rc = 1;
                break;
            }
        }
    }
    if (rc) errorlevel = 1;
    return rc;
}

int Interp::rd(std::string_view rest, const Io& io) {
    Args a = split(rest);
    bool s = false, q = false;
    for (const std::string& w : a.sw) {
        if (w == "/s") s = true;
        else if (w == "/q") q = true;
        else return refuse("rd " + w);
    }
    if (a.names.empty()) {
        err(io, kSyntaxError);
        return errorlevel = 1;
    }
    int rc = 0;
    for (const std::string& w : a.names) {
        std::string name = unquote(w);
        bool unc = false;
        std::string f = full(name, &unc);
        // Prints the message for a code and marks the run failed; the loop then goes on to the
        // next name.
        auto fail = [&](int code) {
            err(io, message(code) + "\r\n");
            rc = 1;
        };
        if (f.empty()) {
            fail(unc ? 53 : 3);
            continue;
        }
        if (!rt::fs::exists(f)) {
            fail(2);
            continue;
        }
        if (!rt::fs::isdir(f)) {
            fail(267);
            continue;
        }
        // The current folder, or any folder that holds it, is refused.
        if (rt::iequal(f, cwd()) || rt::fs::same_or_inside(cwd(), f)) {
            fail(32);
            continue;
        }
        if (!s) {
            // Without /s only an empty folder can go, and a code 5 from the host is reported as
            // 145.
            if (int e = host.remove_dir(f)) fail(e == 5 ? 145 : e);
            continue;
        }
        if (!q && ask(io, name + ", Are you sure (Y/N)? ", "YN") != 'Y') continue;
        // The tree from the bottom up; a link to a folder elsewhere goes
        // itself, never what it leads to.
        std::vector<std::pair<std::string, bool>> order;  // path, whether to remove as a folder
        // A stack walk in which each folder is recorded before its contents. Reading the order
        // backwards therefore removes files and inner folders before the folder that holds them.
        // The walk stops once a million entries are recorded.
        std::vector<std::string> todo{f};
        while (!todo.empty() && order.size() < 1000000) {
            std::string d = todo.back();
            todo.pop_back();
            order.emplace_back(d, true);
            for (const rt::fs::DirEntry& e : rt::fs::directory(join(d, "*"), true)) {
                if (e.name == "." || e.name == "..") continue;
                std::string p = join(d, e.name);
                // A subfolder is walked only when its path stays inside d and its place_key
                // differs from d's. Anything else is recorded for erasing as a single entry.
                if (e.dir && rt::fs::same_or_inside(p, d) && !rt::iequal(rt::fs::place_key(p), rt::fs::place_key(d)))
                    todo.push_back(p);
                else order.emplace_back(p, false);
            }
        }
        // Every removal is tried even after a failure; only the first error code is reported.
        int first = 0;
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            int e = it->second ? host.remove_dir(it->first) : host.erase(it->first, true);
            if (e && !first) first = e;
        }
        if (first) fail(first);
    }
    if (rc) errorlevel = 1;
    return rc;
}

// ---- type ----------------------------------------------------------------------------------

int Interp::type(std::string_view rest, const Io& io) {
    Args a = split(rest);
    if (a.names.empty()) {
        err(io, kSyntaxError);
        return errorlevel = 1;
    }
    std::vector<std::string> files;
    int rc = 0;
    for (const std::string& w : a.names) {
        std::string name = unquote(w);
        bool unc = false;
        std::string f = full(name, &unc);
        if (f.empty()) {
            err(io, no_path(unc));
            rc = 1;
            continue;
        }
        // A plain name is checked directly: a folder gives "Access is denied.", and a missing file
        // gives the not-found message. A pattern is expanded into every matching file.
        if (!wild(name_part(f))) {
            if (rt::fs::isdir(f)) {
                err(io, "Access is denied.\r\n");
                rc = 1;
            } else if (!rt::fs::file(f)) {
                err(io, "The system cannot find the file specified.\r\n");
                // The second line only when type was given more than one name.
                if (a.names.size() > 1) err(io, "Error occurred while processing: " + name + ".\r\n");
                rc = 1;
            } else {
                files.push_back(f);
            }
            continue;
        }
        for (const rt::fs::DirEntry& e : rt::fs::directory(f, false)) files.push_back(join(folder_part(f), e.name));
    }
    for (const std::string& f : files) {
        // With more than one file or name, each file's name is written to the error stream as a
        // heading, so the output stream carries only the contents.
        if (files.size() > 1 || a.names.size() > 1) err(io, "\r\n" + f.substr(f.rfind('\\') + 1) + "\r\n\r\n\r\n");
        int e = 0;
        int h = host.open(f, 'r', e);
        if (h < 0) {
            err(io, message(e) + "\r\n");
            rc = 1;
            continue;
        }
        // The contents are copied unchanged in 64 KiB pieces straight to io.out through the host,
        // with no text-mode handling.
        char buf[65536];
        for (long n; (n = host.read(h, buf, sizeof buf)) > 0;)
            host.write(io.out, std::string_view(buf, static_cast<std::size_t>(n)));
        host.close(h);
    }
    if (rc) errorlevel = 1;
    return rc;
}

// ---- dir ---------------------------------------------------------------------------------------

int Interp::dir(std::string_view rest, const Io& io) {
    std::string opts = get("DIRCMD");
    // DIRCMD's switches come first, so a later /a or /o on the command line replaces them. Flags
    // that were set cannot be cleared.
    Args a = split(opts + " " + std::string(rest));
    bool bare = false, sub = false, wide = false, all = false, low = false;
    std::string attrs, order;
    bool ordered = false;
    for (const std::string& w : a.sw) {
        if (w == "/b") bare = true;
        else if (w == "/s") sub = true;
        else if (w == "/w" || w == "/d") wide = true;
        else if (w == "/l") low = true;
        else if (w == "/p" || w == "/q" || w == "/-c" || w == "/n" || w == "/4" || w == "/x") {
        } else if (w.rfind("/a", 0) == 0) {
            all = true;
            attrs = w.substr(w.size() > 2 && w[2] == ':' ? 3 : 2);
        } else if (w.rfind("/o", 0) == 0) {
            ordered = true;
            order = w.substr(w.size() > 2 && w[2] == ':' ? 3 : 2);
            // A bare /o means "gn": folders first, then by name.
            if (order.empty()) order = "gn";
        } else return refuse("dir " + w);
    }
    (void)all;
    // Each letter, or the letter after a "-", must be one of "drahsilo"; otherwise the whole /a
    // text is refused. A trailing "-" is checked as itself and so is refused.
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        char c = attrs[i] == '-' && i + 1 < attrs.size() ? attrs[i + 1] : attrs[i];
        if (std::string_view("drahsilo").find(static_cast<char>(std::tolower(static_cast<unsigned char>(c)))) ==
            std::string_view::npos)
            return refuse("dir /a:" + attrs);
    }
    // Every letter must hold, or must not hold when preceded by "-". d is a folder, r is
    // read-only, and a is archive on files only. The other accepted letters count as never
    // holding, so "h" drops every entry and "-h" keeps all.
    auto keep = [&](const rt::fs::DirEntry& e) {
        for (std::size_t i = 0; i < attrs.size(); ++i) {
            bool neg = attrs[i] == '-';
            if (neg && ++i >= attrs.size()) break;
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(attrs[i])));
            bool has = c == 'd' ? e.dir : c == 'r' ? e.readonly : c == 'a' ? e.archive && !e.dir : false;
            if (has == neg) return false;
        }
        return true;
    };
    // The sort is stable, so ties keep listing order. The letters are compared in turn and the
    // first that differs decides: n is the name ignoring case, e is the extension from the last
    // dot (a leading dot gives none), s is size, d is mtime, and g puts folders first. A "-"
    // reverses the next letter; unknown letters are ignored. "/o:-s" lists the largest first.
    auto sort = [&](std::vector<rt::fs::DirEntry>& list) {
        if (!ordered) return;
        auto ext = [](const std::string& n) {
            auto d = n.rfind('.');
            return d == std::string::npos || d == 0 ? std::string() : rt::upper(n.substr(d));
        };
        std::stable_sort(list.begin(), list.end(), [&](const rt::fs::DirEntry& x, const rt::fs::DirEntry& y) {
            for (std::size_t i = 0; i < order.size(); ++i) {
                bool rev = order[i] == '-';
                if (rev && ++i >= order.size()) break;
                char c = static_cast<char>(std::tolower(static_cast<unsigned char>(order[i])));
                int r = 0;
                if (c == 'n') r = rt::upper(x.name) < rt::upper(y.name) ? -1 : rt::upper(x.name) > rt::upper(y.name);
                else if (c == 'e') r = ext(x.name) < ext(y.name) ? -1 : ext(x.name) > ext(y.name);
                else if (c == 's') r = x.size < y.size ? -1 : x.size > y.size;
                else if (c == 'd') r = x.mtime < y.mtime ? -1 : x.mtime > y.mtime;
                else if (c == 'g') r = x.dir == y.dir ? 0 : x.dir ? -1 : 1;
                if (rev) r = -r;
                if (r) return r < 0;
            }
            return false;
        });
    };
    if (a.names.empty()) a.names.push_back(".");
    std::int64_t total_files = 0, total_bytes = 0, total_dirs = 0;
    bool found_any = false;
    // The drive of the last name resolved; it names the volume and the disk whose free space is
    // shown.
    char drv = drive_;
    for (const std::string& w : a.names) {
        std::string name = unquote(w);
        bool unc = false;
        std::string f = full(name, &unc);
        if (f.empty()) {
            err(io, no_path(unc));
            errorlevel = 1;
            continue;
        }
        drv = f[0];
        std::string folder = f, mask = "*";
        // A name that is not a folder is split into a folder and a mask to list in it.
        if (!rt::fs::isdir(f)) {
            folder = folder_part(f);
            mask = name_part(f);
        }
        std::vector<std::string> folders{folder};
        for (std::size_t k = 0; sub && k < folders.size() && folders.size() < 100000; ++k)
            for (const rt::fs::DirEntry& e : rt::fs::directory(join(folders[k], "*"), true))
                if (e.dir && e.name != "." && e.name != ".." &&
                    rt::fs::same_or_inside(join(folders[k], e.name), folders[k]))
                    folders.push_back(join(folders[k], e.name));
        // With /s the subfolders are sorted by path ignoring case, and the starting folder stays
        // first.
        if (sub)
            std::sort(folders.begin() + 1, folders.end(),
                      [](const std::string& x, const std::string& y) { return rt::upper(x) < rt::upper(y); });
        // The volume lines are printed once for each name, before its first folder that has
        // entries.
        bool header = false;
        for (const std::string& fo : folders) {
            std::vector<rt::fs::DirEntry> list;
            for (rt::fs::DirEntry& e : rt::fs::directory(join(fo, mask), true)) {
                // "." and ".." are left out of bare and /s listings.
                if ((e.name == "." || e.name == "..") && (bare || sub)) continue;
                if (!keep(e)) continue;
                list.push_back(std::move(e));
            }
            // A folder with nothing kept prints nothing, not even its heading.
            if (list.empty()) continue;
            found_any = true;
            sort(list);
            std::string text;
            if (bare) {
                for (const rt::fs::DirEntry& e : list) {
                    std::string n = low ? rt::lower(e.name) : e.name;
                    // In a bare listing with /s, each entry is printed with its full path.
                    text += (sub ? join(fo, n) : n) + "\r\n";
                }
                out(io, text);
                continue;
            }
            if (!header) {
                text += " Volume in drive " + std::string(1, drv) + " has no label.\r\n";
                text += " Volume Serial Number is 0000-0000\r\n";
                header = true;
            }
            text += "\r\n Directory of " + fo + "\r\n\r\n";
            std::int64_t files = 0, bytes = 0, dirs = 0;
            std::size_t width = 0;
            // Column width is the longest name, plus 2 for a folder's brackets, plus 2 spaces of
            // gap; rows hold 80 / width cells, at least one. A longest name of 10 gives width 12
            // and 6 cells per row.
            for (const rt::fs::DirEntry& e : list) width = std::max(width, e.name.size() + (e.dir ? 2 : 0));
            width += 2;
            std::size_t per_row = std::max<std::size_t>(1, 80 / width), col = 0;
            for (const rt::fs::DirEntry& e : list) {
                std::string n = low ? rt::lower(e.name) : e.name;
                if (e.dir) ++dirs;
                else ++files, bytes += e.size;
                if (wide) {
                    std::string cell = e.dir ? "[" + n + "]" : n;
                    text += cell;
                    if (++col == per_row) {
                        text += "\r\n";
                        col = 0;
                    } else {
                        text += std::string(width - cell.size(), ' ');
                    }
                    continue;
                }
                // mtime is in seconds, and the date and clock helpers take milliseconds.
                std::int64_t ms = e.mtime * 1000;
                std::string when = date_text(ms, false) + "  " + clock_text(ms, false);
                char buf[64];
                if (e.dir) text += when + "    <DIR>          " + n + "\r\n";
                else {
                    // The size, with commas, right-aligned in 17 columns.
                    std::snprintf(buf, sizeof buf, "%17s", commas(e.size).c_str());
                    text += when + " " + buf + " " + n + "\r\n";
                }
            }
            // Ends a wide row that was left partly filled.
            if (wide && col) text += "\r\n";
            char buf[128];
            std::snprintf(buf, sizeof buf, "%16lld File(s) %14s bytes\r\n", static_cast<long long>(files),
                          commas(bytes).c_str());
            text += buf;
            total_files += files;
            total_bytes += bytes;
            total_dirs += dirs;
            out(io, text);
        }
    }
    // When no folder held a kept entry for any name, dir prints "File Not Found" and sets
    // errorlevel 1.
    if (!found_any) {
        err(io, "File Not Found\r\n");
        return errorlevel = 1;
    }
    // The summary counts every folder entry listed in total_dirs ("." and ".." included when
    // shown) and reports free space on drv. With /s, grand totals for files and bytes come first.
    if (!bare) {
        char buf[160];
        std::string text;
        if (sub) {
            std::snprintf(buf, sizeof buf, "\r\n     Total Files Listed:\r\n%16lld File(s) %14s bytes\r\n",
                          static_cast<long long>(total_files), commas(total_bytes).c_str());
            text += buf;
        }
        std::snprintf(buf, sizeof buf, "%16lld Dir(s) %15s bytes free\r\n", static_cast<long long>(total_dirs),
                      commas(rt::sysinfo::disk_free(drv)).c_str());
        text += buf;
        out(io, text);
    }
    return errorlevel = 0;
}

}  // namespace rt::cmd::detail
