// The small programs of a Windows system folder that batch files use: more,
// sort, find, timeout, choice, ping (as a wait) and cmd /c are carried out
// here; the others are refused by name, so a bare name never starts the
// host's program of that name (GNU find is no Windows find).
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "interp.h"
#include "rt/fs.h"
#include "rt/text.h"

namespace rt::cmd::detail {

namespace {

// The names a bare command is refused by; refused_name compares them exactly and case-sensitively,
// so a name is found here only in the lowercase spelling listed.
const char* const kRefused[] = {
    "findstr",     "xcopy",    "attrib",   "where",      "tree",     "fc",       "comp",       "tasklist",  "taskkill",
    "shutdown",    "format",   "diskpart", "chkdsk",     "label",    "subst",    "robocopy",   "reg",       "sc",
    "net",         "netsh",    "ipconfig", "systeminfo", "whoami",   "cipher",   "icacls",     "cacls",     "expand",
    "replace",     "clip",     "certutil", "schtasks",   "wmic",     "bcdedit",  "powershell", "cscript",   "wscript",
    "msiexec",     "regsvr32", "rundll32", "runas",      "doskey",   "help",     "print",      "recover",   "forfiles",
    "hostname",    "notepad",  "explorer", "control",    "taskmgr",  "mshta",    "bitsadmin",  "setx",      "takeown",
    "runonce",     "wevtutil", "sfc",      "defrag",     "convert",  "mountvol", "fsutil",     "openfiles", "query",
    "logoff",      "msg",      "arp",      "route",      "tracert",  "nslookup", "netstat",    "pathping",  "getmac",
    "driverquery", "gpupdate", "gpresult", "vssadmin",   "wbadmin",  "compact",  "makecab",    "extrac32",  "edit",
    "edlin",       "debug",    "append",   "graftabl",   "keyb",     "mem",      "share",      "sort32",    "timeout32",
    "xcopy32",     "waitfor",  "pnputil",  "dism",       "cleanmgr", "mmc",      "regedit",    "msconfig",  "lodctr",
    "unlodctr",    "wusa",     "qprocess", "quser",      "tscon",    "rwinsta",  "shadow",     "change",    "bootcfg",
    "cmdkey",      "ftp",      "tftp",     "telnet",     "finger",   "rcp",      "rexec",      "rsh",       "lpr",
    "lpq",         "nbtstat",  "mode32",   "chglogon",   "tzutil",   "w32tm",    "auditpol",   "secedit",   "klist",
    "ksetup",      "dcdiag",   "nltest",   "dsquery",    "csvde",    "ldifde",   "repadmin"};

// A linear scan over the whole table; an empty name matches nothing.
bool refused_name(const std::string& n) {
    return std::any_of(std::begin(kRefused), std::end(kRefused), [&](const char* k) { return n == k; });
}

// The lines of a text (CR LF or LF), without their ends.
std::vector<std::string> lines_of(const std::string& t) {
    std::vector<std::string> out;
    // The loop stops once b reaches the end, so a final newline adds no empty line: "a\r\nb\n"
    // gives {"a","b"}, "a\n\n" gives {"a",""}, and an empty text gives no lines at all.
    for (std::size_t b = 0; b < t.size();) {
        auto nl = t.find('\n', b);
        std::string l = t.substr(b, nl == std::string::npos ? std::string::npos : nl - b);
        // Only one CR directly before the LF is removed; a CR anywhere else in the line stays.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(std::move(l));
        b = nl == std::string::npos ? t.size() : nl + 1;
    }
    return out;
}

// Plain decimal digits only: a sign, a space or an empty string makes it false.
bool is_number(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

// True for the seven programs carried out in utility and for every refused name, so such a name is
// handled here and never looked up as a host program.
bool Interp::is_utility(const std::string& n) {
    static const char* const done[] = {"more", "sort", "find", "timeout", "choice", "ping", "cmd"};
    return refused_name(n) || std::any_of(std::begin(done), std::end(done), [&](const char* k) { return n == k; });
}

// Each handled program stores its exit code in errorlevel and returns it; -1 means the name is not
// one of these programs.
int Interp::utility(const std::string& name, std::string_view rest, const Io& io) {
    if (name == "more") {
        std::vector<std::string> ws = words(rest, false);
        std::string text;
        // With no file named, more copies standard input; with several, their bytes are joined in
        // order before splitting into lines.
        if (ws.empty()) text = read_all(io.in);
        for (const std::string& w : ws) {
            if (w[0] == '/' || w[0] == '+') return refuse("more " + w);
            std::string bytes;
            std::string f = full(unquote(w));
            if (f.empty() || !read_file(f, bytes)) {
                err(io, "Cannot access file " + full(unquote(w)) + "\r\n");
                return errorlevel = 1;
            }
            text += bytes;
        }
        std::string o;
        // Every line end comes out as CR LF, and a last line without a newline gets one.
        for (const std::string& l : lines_of(text)) o += l + "\r\n";
        out(io, o);
        return errorlevel = 0;
    }
    if (name == "sort") {
        bool reverse = false;
        std::string file;
        for (const std::string& w : words(rest, false)) {
            // /r and /reverse in any case are the only switches; any other word starting with / or
            // +, or a second file name, is refused.
            if (lower(w) == "/r" || lower(w) == "/reverse") reverse = true;
            else if (w[0] == '/' || w[0] == '+') return refuse("sort " + w);
            else if (file.empty()) file = unquote(w);
            else return refuse("sort with two files");
        }
        std::string text;
        if (file.empty()) text = read_all(io.in);
        else if (std::string f = full(file); f.empty() || !read_file(f, text)) {
            err(io, "The system cannot find the file specified.\r\n");
            return errorlevel = 1;
        }
        std::vector<std::string> ls = lines_of(text);
        // Drops the one empty line a blank line at the end of the text leaves, so it is not sorted
        // to the top.
        if (!ls.empty() && ls.back().empty()) ls.pop_back();
        // Lines compare by their uppercase copies and the sort is stable, so "b","A","a" becomes
        // "A","a","b": the two a-lines keep their input order, and do so under /r as well.
        std::stable_sort(ls.begin(), ls.end(), [&](const std::string& a, const std::string& b) {
            std::string x = rt::upper(a), y = rt::upper(b);
            return reverse ? y < x : x < y;
        });
        std::string o;
        for (const std::string& l : ls) o += l + "\r\n";
        out(io, o);
        return errorlevel = 0;
    }
    if (name == "find") {
        bool v = false, i = false, c = false, n = false;
        std::string needle;
        bool have = false;
        std::vector<std::string> files;
        for (const std::string& w : words(rest, false)) {
            std::string l = lower(w);
            // The first word that starts with a quote is the string to look for. Any plain word
            // before it is a format error (code 2), and words after it are file names.
            if (!have && w[0] == '"') {
                // An unclosed quote is still taken: "abc without its closing quote searches for
                // abc.
                needle = w.size() >= 2 && w.back() == '"' ? w.substr(1, w.size() - 2) : w.substr(1);
                have = true;
            } else if (l == "/v") v = true;
            else if (l == "/i") i = true;
            else if (l == "/c") c = true;
            else if (l == "/n") n = true;
            else if (w[0] == '/') return refuse("find " + w);
            else if (!have) {
                err(io, "FIND: Parameter format not correct\r\n");
                return errorlevel = 2;
            } else files.push_back(unquote(w));
        }
        if (!have) {
            err(io, "FIND: Parameter format not correct\r\n");
            return errorlevel = 2;
        }
        auto search = [&](const std::string& text, std::string& o) {
            int count = 0, at = 0;
            std::vector<std::string> ls = lines_of(text);
            if (!ls.empty() && ls.back().empty()) ls.pop_back();
            for (const std::string& l : ls) {
                ++at;
                // An empty string is in no line: find /c /v "" counts them all.
                bool hit = !needle.empty() && (i ? rt::upper(l).find(rt::upper(needle)) != std::string::npos
                                                 : l.find(needle) != std::string::npos);
                // Without /v a line is kept when it holds the string; with /v when it does not.
                if (hit == v) continue;
                ++count;
                // The number under /n counts every line, printed or not: with lines x, ab, b and
                // the string b, the output is [2]ab and [3]b.
                if (!c) o += (n ? "[" + std::to_string(at) + "]" : std::string()) + l + "\r\n";
            }
            return count;
        };
        int total = 0;
        std::string o;
        // Standard input gets no header and, under /c, only the bare count. Each file gets a
        // "---------- NAME" header with the name as typed, uppercased, and the count after a
        // colon.
        if (files.empty()) {
            total = search(read_all(io.in), o);
            if (c) o += std::to_string(total) + "\r\n";
        }
        int rc = 0;
        for (const std::string& fname : files) {
            std::string f = full(fname);
            std::string text;
            // A name that does not resolve, is not a file or cannot be read is reported, and the
            // remaining files are still searched.
            if (f.empty() || !rt::fs::file(f) || !read_file(f, text)) {
                err(io, "File not found - " + fname + "\r\n");
                rc = 1;
                continue;
            }
            std::string part;
            int k = search(text, part);
            total += k;
            o += "\r\n---------- " + rt::upper(fname) + (c ? ": " + std::to_string(k) + "\r\n" : "\r\n") + part;
        }
        out(io, o);
        // A missing file gives 2 whatever else matched. Otherwise 0 when any line was counted
        // (under /v, a line without the string) and 1 when none was.
        return errorlevel = rc ? 2 : total > 0 ? 0 : 1;
    }
    if (name == "timeout") {
        std::vector<std::string> ws = words(rest, false);
        // -2 marks a time not yet given. It is also what remains when /t carries no number, and
        // the range check below rejects it.
        long long secs = -2;
        // /nobreak is accepted but changes nothing: both forms wait the same way.
        bool nobreak = false;
        for (std::size_t k = 0; k < ws.size(); ++k) {
            std::string l = lower(ws[k]);
            if (l == "/t" && k + 1 < ws.size()) {
                std::string t = ws[++k];
                // After /t only digits or exactly -1 are taken. A bare number counts only while no
                // time has been set, so a second one is refused.
                if (is_number(t) || (t[0] == '-' && t == "-1")) secs = std::atoll(t.c_str());
            } else if (l == "/nobreak") nobreak = true;
            else if (is_number(l) && secs == -2) secs = std::atoll(l.c_str());
            else return refuse("timeout " + ws[k]);
        }
        (void)nobreak;
        if (secs < -1 || secs > 99999) {
            err(io, "ERROR: Invalid syntax. Default option is not allowed more than '1' time(s).\r\n");
            return errorlevel = 1;
        }
        // -1 waits for one key through host.key instead of sleeping.
        if (secs == -1) {
            out(io, "\r\nPress any key to continue ...");
            host.key(io.in);
            out(io, "\r\n");
            return errorlevel = 0;
        }
        out(io, "\r\nWaiting for " + std::to_string(secs) + " seconds, press a key to continue ...");
        host.sleep(static_cast<double>(secs));
        out(io, "\r\n");
        return errorlevel = 0;
    }
    if (name == "choice") {
        // YN is the default set. /c takes its letters as the next word or after "/c:", uppercased;
        // /cs is accepted and ignored.
        std::string letters = "YN", text;
        bool hide = false;
        std::vector<std::string> ws = words(rest, false);
        for (std::size_t k = 0; k < ws.size(); ++k) {
            std::string l = lower(ws[k]);
            if (l == "/c" && k + 1 < ws.size()) letters = rt::upper(unquote(ws[++k]));
            else if (l.rfind("/c:", 0) == 0) letters = rt::upper(unquote(ws[k].substr(3)));
            else if (l == "/m" && k + 1 < ws.size()) text = unquote(ws[++k]);
            else if (l == "/n") hide = true;
            else if (l == "/cs") {
            } else return refuse("choice " + ws[k]);
        }
        if (letters.empty()) return refuse("choice /c with no letters");
        std::string prompt = text.empty() ? std::string() : text + " ";
        if (!hide) {
            prompt += "[";
            // The letters are listed with commas: /c abc /m "Go" shows "Go [A,B,C]?". /n leaves
            // only the message.
            for (std::size_t k = 0; k < letters.size(); ++k) prompt += (k ? "," : "") + std::string(1, letters[k]);
            prompt += "]?";
        }
        out(io, prompt);
        for (;;) {
            int key = host.key(io.in);
            // A negative key, which ends the wait with no key, gives 255.
            if (key < 0) {
                out(io, "\r\n");
                return errorlevel = 255;
            }
            char up = static_cast<char>(rt::upper_ch(static_cast<unsigned char>(key)));
            // A key not in the set is ignored and the wait goes on. The code is the 1-based
            // position of the first occurrence: with YN, an n gives 2.
            auto at = letters.find(up);
            if (at != std::string::npos) {
                out(io, std::string(1, up) + "\r\n");
                return errorlevel = static_cast<int>(at) + 1;
            }
        }
    }
    if (name == "ping") {
        // The usual wait of a batch file: N echo requests a second apart.
        long long count = 4;
        std::string target;
        std::vector<std::string> ws = words(rest, false);
        for (std::size_t k = 0; k < ws.size(); ++k) {
            std::string l = lower(ws[k]);
            // -n and /n take the next word as the count only when it is all digits. A -w value is
            // skipped, any other switch is refused, and the last plain word becomes the target.
            if ((l == "-n" || l == "/n") && k + 1 < ws.size() && is_number(ws[k + 1]))
                count = std::atoll(ws[++k].c_str());
            else if ((l == "-w" || l == "/w") && k + 1 < ws.size() && is_number(ws[k + 1])) ++k;
            else if (l[0] == '-' || l[0] == '/') return refuse("ping " + ws[k]);
            else target = ws[k];
        }
        // Only the loopback names are pinged; any other target, or none, is refused.
        if (target != "127.0.0.1" && lower(target) != "localhost" && target != "::1") return refuse("ping " + target);
        // A count of 0 becomes 1, and large ones are capped so the wait stays bounded.
        count = std::clamp(count, 1LL, 100000LL);
        std::string addr = target == "::1" ? "::1" : "127.0.0.1";
        out(io, "\r\nPinging " + addr + " with 32 bytes of data:\r\n");
        for (long long k = 0; k < count; ++k) {
            // Replies are a second apart with none before the first, so -n 6 waits five seconds.
            if (k) host.sleep(1);
            out(io, "Reply from " + addr + ": bytes=32 time<1ms TTL=128\r\n");
        }
        out(io, "\r\nPing statistics for " + addr + ":\r\n    Packets: Sent = " + std::to_string(count) +
                    ", Received = " + std::to_string(count) +
                    ", Lost = 0 (0% loss),\r\nApproximate round trip times in milli-seconds:\r\n"
                    "    Minimum = 0ms, Maximum = 0ms, Average = 0ms\r\n");
        return errorlevel = 0;
    }
    if (name == "cmd") {
        std::string r = trim(rest);
        // Only /c in either case is taken; any other first word, such as /k, is refused by that
        // word.
        std::string l = lower(r.substr(0, 2));
        if (l != "/c") return refuse("cmd " + r.substr(0, r.find(' ')));
        std::string line = trim(r.substr(2));
        // One pair of outer quotes goes, so cmd /c "echo hi" runs echo hi.
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
        // The inner interpreter gets this one's environment, drive, folders and streams by
        // assignment, and nothing is assigned back after its line has run.
        Interp inner(host);
        inner.env_ = env_;
        inner.drive_ = drive_;
        inner.folders_ = folders_;
        inner.base_ = io;
        int code = inner.line(line);
        // A refusal inside the inner line marks this interpreter refused as well.
        if (inner.refused_) {
            refused_ = true;
            return refuse("");
        }
        return errorlevel = code;
    }
    // Refused names reach here because no branch above handles them.
    if (refused_name(name)) return refuse(name + " (a program of Windows)");
    return -1;
}

}  // namespace rt::cmd::detail
