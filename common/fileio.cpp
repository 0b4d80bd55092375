#include "fileio.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/text.h"
#include "service.h"

using namespace rt::literals;
namespace fs = rt::fs;

namespace merva {

namespace {

// A name as the host's file library takes it (UTF-8 on every platform).
std::filesystem::path host(std::string_view name) {
    std::string h = fs::host_path(name);
    return std::filesystem::path(std::u8string(h.begin(), h.end()));
}

// The first occurrence of `eol` in `buf`; an empty line end never occurs.
std::size_t find_eol(std::string_view buf, std::string_view eol) {
    return eol.empty() ? std::string_view::npos : buf.find(eol);
}

}  // namespace

// ---- the read-ahead --------------------------------------------------------

namespace {

constexpr long kAheadBlock = 65536;

std::vector<ReadAhead*>& read_aheads() {
    static std::vector<ReadAhead*> list;
    return list;
}

// The innermost read-ahead active on a handle, or null.
ReadAhead* ahead_of(int h) {
    auto& list = read_aheads();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->handle() == h) return *it;
    return nullptr;
}

// Hands the handle back from its read-ahead before it is used directly.
void direct(int h) {
    if (ReadAhead* a = ahead_of(h)) a->hand_back();
}

long long os_pos(int h) { return fs::fseek(h, 0, 1); }

// The size of the file, the handle left at `pos`.
long long os_size_at(int h, long long pos) {
    const long long size = fs::fseek(h, 0, 2);
    if (size >= 0) fs::fseek(h, pos, 0);
    return size;
}

}  // namespace

ReadAhead::ReadAhead(int h) : h_(h) { read_aheads().push_back(this); }

ReadAhead::~ReadAhead() {
    hand_back();
    auto& list = read_aheads();
    list.erase(std::find(list.begin(), list.end(), this));
}

void ReadAhead::check() {
    const std::uint64_t now = fs::change_count();
    if (!stale_ && now == changes_) return;
    if (stale_) pos_ = os_pos(h_);
    size_ = pos_ < 0 ? -1 : os_size_at(h_, pos_);
    start_ = pos_;
    buf_.clear();
    eof_ = false;
    changes_ = now;
    stale_ = false;
}

long long ReadAhead::pos() {
    check();
    return pos_;
}

long long ReadAhead::size() {
    check();
    return size_;
}

std::string_view ReadAhead::read(long amount) {
    check();
    if (pos_ < 0 || amount <= 0) return {};
    if (pos_ < start_ || pos_ > start_ + static_cast<long long>(buf_.size())) {
        start_ = pos_;
        buf_.clear();
        eof_ = false;
    }
    std::size_t off = static_cast<std::size_t>(pos_ - start_);
    const std::size_t want = static_cast<std::size_t>(amount);
    if (buf_.size() - off < want && !eof_) {
        // Keep only what lies ahead, then read on from the end of the buffer.
        buf_.erase(0, off);
        start_ = pos_;
        off = 0;
        while (buf_.size() < want && !eof_) {
            const long ask = std::max(kAheadBlock, static_cast<long>(want - buf_.size()));
            fs::fseek(h_, start_ + static_cast<long long>(buf_.size()), 0);
            const long got = std::max(0L, fs::fread(h_, block_, ask));
            if (got < ask) eof_ = true;
            buf_.append(block_, 0, static_cast<std::size_t>(got));
        }
    }
    const std::size_t n = std::min(want, buf_.size() - off);
    pos_ += static_cast<long long>(n);
    return std::string_view(buf_).substr(off, n);
}

void ReadAhead::seek(long long pos) {
    check();
    pos_ = pos;
}

void ReadAhead::hand_back() {
    if (stale_) return;
    if (pos_ >= 0) fs::fseek(h_, pos_, 0);
    stale_ = true;
}

// ---- handles ---------------------------------------------------------------

long long filetop(int h) {
    direct(h);
    return fs::fseek(h, 0, 0);
}
long long filebottom(int h) {
    direct(h);
    return fs::fseek(h, 0, 2);
}
long long filepos(int h) {
    if (ReadAhead* a = ahead_of(h)) return a->pos();
    return os_pos(h);
}

long long filesize(int h) {
    direct(h);
    return os_size_at(h, os_pos(h));
}

namespace {

// The bytes of a handle as the line reader takes them: straight from the
// handle, or from its read-ahead.
struct HandleBytes {
    int h;
    std::string got;
    long long pos() { return os_pos(h); }
    long long size_at(long long pos) { return os_size_at(h, pos); }
    std::string_view read(long amount) {
        fs::fread(h, got, amount);
        return got;
    }
    void seek(long long pos) { fs::fseek(h, pos, 0); }
};

struct AheadBytes {
    ReadAhead& a;
    long long pos() { return a.pos(); }
    long long size_at(long long) { return a.size(); }
    std::string_view read(long amount) { return a.read(amount); }
    void seek(long long pos) { a.seek(pos); }
};

template <class Bytes>
std::string read_lines(Bytes&& src, int lines, long maxlen, std::string_view eol) {
    long long pos = src.pos();
    const long long size = pos < 0 ? -1 : src.size_at(pos);
    std::string result;
    if (pos < 0 || size < 0) return result;  // an invalid handle reads as an empty file
    long long amount = std::max(0LL, std::min<long long>(maxlen, size - pos));
    bool last = false;
    for (int pass = 0; pass < lines && amount > 0 && !last; ++pass) {
        const std::string_view got = src.read(static_cast<long>(amount));
        const long n = static_cast<long>(got.size());
        // The read lands in a buffer of blanks as long as the amount asked for.
        std::string padded;
        std::string_view buf = got;
        if (n < amount) {
            last = true;
            padded = got;
            padded.resize(static_cast<std::size_t>(amount), ' ');
            buf = padded;
        }
        std::size_t p = find_eol(buf, eol);
        if (p == std::string::npos) {
            result.append(got);
            pos += n;
        } else {
            result.append(buf.substr(0, p));
            pos += static_cast<long long>(p + eol.size());
            src.seek(pos);
        }
        if (!last && size - pos < maxlen) amount = std::max(0LL, size - pos);
    }
    return result;
}

}  // namespace

std::string freadln(int h, int lines, long maxlen, std::string_view eol) {
    // Its frame, without finding the module's name again for every line.
    static const std::string module = rt::module_of(__FILE__);
    rt::ProcFrame frame("FREADLN", module, __LINE__);
    if (ReadAhead* a = ahead_of(h)) return read_lines(AheadBytes{*a}, lines, maxlen, eol);
    return read_lines(HandleBytes{h}, lines, maxlen, eol);
}

long fskipln(int h, long lines, std::string_view eol, long block) {
    RT_PROC("FSKIPLN");
    direct(h);
    long long pos = os_pos(h);
    const long long size = pos < 0 ? -1 : os_size_at(h, pos);
    if (pos < 0 || size < 0 || block <= 0) return 0;
    long long amount = std::max(0LL, std::min<long long>(block, size - pos));
    long skipped = 0;
    std::string previous;
    bool first = true, previous_found = false;
    while (skipped < lines && amount > 0) {
        std::string buf;
        long n = std::max(0L, fs::fread(h, buf, static_cast<long>(amount)));
        if (n < amount) amount = 0;
        bool found = false;
        std::string this_block = buf;
        if (!first && !previous_found && !eol.empty()) {
            // A line end that straddles the two reads.
            std::string joined = previous + buf;
            std::size_t p = joined.find(eol);
            if (p != std::string::npos && p < previous.size()) {
                long long back = static_cast<long long>(p + eol.size()) -
                                 static_cast<long long>(previous.size() + buf.size());
                pos = fs::fseek(h, back, 1);
                ++skipped;
                this_block = joined.substr(0, p + eol.size());
                found = true;
            }
        }
        if (!found) {
            std::size_t p = find_eol(buf, eol);
            if (p == std::string::npos) {
                pos += n;
            } else {
                pos = fs::fseek(h, static_cast<long long>(p + eol.size()) - n, 1);
                ++skipped;
                found = true;
            }
        }
        if (size - pos < amount) amount = std::max(0LL, size - pos);
        previous = std::move(this_block);
        previous_found = found;
        first = false;
    }
    return skipped;
}

void fcpyfrompos(int src, int dst) {
    RT_PROC("FCPYFROMPOS");
    direct(src);
    direct(dst);
    long long pos = os_pos(src);
    const long long size = pos < 0 ? -1 : os_size_at(src, pos);
    if (pos < 0 || size < 0) return;
    long long block = std::min(128LL, size - pos);
    while (block > 0) {
        std::string buf;
        long n = std::max(0L, fs::fread(src, buf, static_cast<long>(block)));
        bool last = n < block;
        pos += n;
        if (size - pos < block) block = size - pos;
        // Nothing read, nothing written: an empty write would cut the target.
        if (n == 0 || fs::fwrite(dst, buf) < n || last) break;
    }
}

// ---- files by name ---------------------------------------------------------

int filecomp(std::string_view first, std::string_view second) {
    RT_PROC("FILECOMP");
    auto a = fs::directory(first);
    if (a.empty()) return -1;
    auto b = fs::directory(second);
    if (b.empty()) return -2;
    // Dates and "hh:mm:ss" times compared in that order are the time stamps to the second.
    if (a[0].size == b[0].size && a[0].mtime == b[0].mtime) return 0;
    return a[0].mtime > b[0].mtime ? 1 : 2;
}

namespace {

bool same_file(std::string_view a, std::string_view b) {
    if (rt::iequal(fs::truename(a), fs::truename(b))) return true;
    std::error_code ec;
    return std::filesystem::equivalent(host(a), host(b), ec) && !ec;
}

// A free name in the target's folder for the copy in progress.
std::string temp_beside(const std::string& target) {
    std::string folder = target.substr(0, target.find_last_of('\\') + 1);
    static unsigned counter = 0;
    for (int tries = 0; tries < 4096; ++tries) {
        char name[16];
        std::snprintf(name, sizeof name, "~FC%05X.TMP", (counter++ * 2654435761u) & 0xFFFFF);
        std::string path = folder + name;
        if (!fs::exists(path)) return path;
    }
    return {};
}

// Removes a file on every way out unless it was kept.
struct EraseUnlessKept {
    std::string path;
    bool kept = false;
    ~EraseUnlessKept() {
        if (!kept && !path.empty()) fs::ferase(path);
    }
};

// Offers a failed step of the copy to the error handler: true to try again.
bool retry_copy(int gencode, std::string_view what, const std::string& file, int oscode) {
    rt::Error e = rt::new_error(gencode, what, "FILECOPY", gencode == int(rt::Gen::Open) ? 1004 : 1005);
    e.filename = file;
    e.oscode = oscode;
    e.canretry = true;
    e.candefault = true;
    e.subsystem = "BASE";
    rt::Value answer = rt::raise(e);
    return answer.is_logical() && answer.log();
}

// Copies the bytes of `source` into the created `temp`; false when it failed
// and the error handler chose not to try again.
bool copy_bytes(const std::string& source, const std::string& temp) {
    for (;;) {
        int in = fs::fopen(source, 0);
        if (in < 0) {
            if (retry_copy(int(rt::Gen::Open), "Open error", source, fs::ferror())) continue;
            return false;
        }
        int out = fs::fopen(temp, 1);
        if (out < 0) {
            int e = fs::ferror();
            fs::fclose(in);
            if (retry_copy(int(rt::Gen::Create), "Create error", temp, e)) continue;
            return false;
        }
        bool ok = true;
        int failed_gen = 0, oscode = 0;
        std::string failed_file;
        std::string buf;
        for (;;) {
            long n = fs::fread(in, buf, 65536);
            if (fs::ferror() != 0) {
                ok = false, failed_gen = int(rt::Gen::Read), oscode = fs::ferror(), failed_file = source;
                break;
            }
            if (n <= 0) break;
            if (fs::fwrite(out, buf) != n) {
                ok = false, failed_gen = int(rt::Gen::Write), oscode = fs::ferror(), failed_file = temp;
                break;
            }
        }
        if (!fs::fclose(out) && ok)
            ok = false, failed_gen = int(rt::Gen::Write), oscode = fs::ferror(), failed_file = temp;
        fs::fclose(in);
        if (ok) return true;
        // Start again from an empty copy.
        int h = fs::fcreate(temp, 0);
        if (h >= 0) fs::fclose(h);
        if (!retry_copy(failed_gen, failed_gen == int(rt::Gen::Read) ? "Read error" : "Write error", failed_file,
                        oscode))
            return false;
    }
}

// The copy gets the source's creation, last-access and last-write times, as
// the runtime's __COPYFILE gives them.
void copy_time(const std::string& source, const std::string& target) { fs::copy_times(source, target); }

}  // namespace

bool filecopy(std::string_view source_arg, std::string_view target_arg, bool skip_same) {
    RT_PROC("FILECOPY");
    if (skip_same && filecomp(source_arg, target_arg) == 0) return true;
    if (!fs::file(source_arg)) return false;
    const std::string source = fs::truename(source_arg), target = fs::truename(target_arg);
    // A file copied onto itself already is its copy.
    if (same_file(source, target)) return true;
    // An existing target must be writable; it is not touched until the copy is complete.
    if (fs::exists(target)) {
        if (fs::isdir(target)) return false;
        int h = fs::fopen(target, 1);
        if (h < 0) return false;
        fs::fclose(h);
    }
    EraseUnlessKept temp{temp_beside(target)};
    if (temp.path.empty()) return false;
    int h = fs::fcreate(temp.path, 0);
    if (h < 0) {
        temp.path.clear();
        return false;
    }
    fs::fclose(h);
    RT_LINE;
    if (!copy_bytes(source, temp.path)) return false;
    copy_time(source, temp.path);
    // The old target steps aside, the copy takes its name, the old one goes.
    EraseUnlessKept aside;
    if (fs::exists(target)) {
        aside.path = temp_beside(target);
        if (aside.path.empty() || !fs::frename(target, aside.path)) {
            aside.kept = true;
            return false;
        }
    }
    if (!fs::frename(temp.path, target)) {
        if (!aside.path.empty()) fs::frename(aside.path, target);
        aside.kept = true;
        return false;
    }
    temp.kept = true;
    return true;
}

bool fileappend(std::string_view source, std::string_view target) {
    RT_PROC("FILEAPPEND");
    bool result = false;
    int in = -1, out = -1;
    rt::sequence([&] {
        in = fs::fopen(source, 0);
        if (in < 0) return;  // nothing to append: false
        out = fs::fopen(target, 2);
        if (out < 0) out = fs::fcreate(target, 0);
        if (out < 0) rt::do_break();
        fs::fseek(out, 0, 2);
        std::string buf;
        for (;;) {
            long n = std::max(0L, fs::fread(in, buf, 512));
            if (n == 512) {
                fs::fwrite(out, buf);
                continue;
            }
            if (n > 0) fs::fwrite(out, buf);
            break;
        }
        result = true;
    });
    if (out >= 0) fs::fclose(out);
    if (in >= 0) fs::fclose(in);
    return result;
}

bool filerename(std::string_view from, std::string_view to) {
    RT_PROC("FILERENAME");
    if (!fs::file(from)) return false;
    return fs::frename(rt::rtrim(from), rt::rtrim(to));
}

void filedelete(std::string_view name) {
    RT_PROC("FILEDELETE");
    if (fs::file(name)) fs::ferase(name);
}

namespace {

// One console line: the cursor goes to the start of the next row.
void console_line(std::string_view text) {
    int r = rt::con::row() + 1;
    if (r > rt::con::maxrow()) {
        rt::con::scroll(0, 0, rt::con::maxrow(), rt::con::maxcol(), 1);
        r = rt::con::maxrow();
    }
    rt::con::devpos(r, 0);
    rt::con::devout(text);
}

void report(std::string_view what, std::string_view name) {
    rt::con::setcolor(colr(1));
    rt::con::scroll_all();
    rt::con::setpos(0, 0);
    int code = fs::ferror();
    console_line("");
    console_line(std::string(what) + std::string(name));
    console_line(rt::str(rt::Value(code)));
}

}  // namespace

void postoffice(std::string_view name, std::string_view mark) {
    RT_PROC("POSTOFFICE");
    int in = fs::fopen(name, 0);
    if (in < 0) report("Ошибка открытия файла "_866, name);
    int out = -1;
    for (;;) {
        long long before = filepos(in);
        std::string line = freadln(in, 1, 250);
        long long after = filepos(in);
        if (before < 0 || after <= before) break;  // the end of the file
        std::string target;
        for (char c : line)
            if (c != ' ' && c != '\r' && c != '\n') target += c;
        if (!target.empty() && rt::text_equal(target.substr(0, 1), mark, true)) {
            std::string cleaned;
            for (char c : target)
                if (c != mark[0]) cleaned += c;
            target = cleaned;
        } else {
            target.clear();
        }
        if (!target.empty()) {
            if (out >= 0) fs::fclose(out);
            out = fs::fopen(target, 2);
            if (out < 0) out = fs::fcreate(target, 0);
            if (out < 0) report("Ошибка создания файла "_866, target);
            fs::fseek(out, 0, 2);
            continue;
        }
        // A data line keeps the line end it had in the source.
        if (out >= 0) {
            bool had_eol = after - before > static_cast<long long>(line.size());
            fs::fwrite(out, had_eol ? line + std::string(kCrLf) : line);
        }
    }
    if (out >= 0) fs::fclose(out);
    if (in >= 0) fs::fclose(in);
}

}  // namespace merva

// ---- by name ---------------------------------------------------------------

namespace {
int handle_arg(const rt::Args& a, std::size_t i) { return rt::int_arg(a, i, -1); }
std::string eol_arg(const rt::Args& a, std::size_t i) {
    return a[i].is_text() ? a[i].text() : std::string(merva::kCrLf);
}
}  // namespace

RT_FUNC(FREADLN) {
    return merva::freadln(handle_arg(args, 0), rt::int_arg(args, 1, 1), static_cast<long>(rt::num_arg(args, 2, 80)),
                          eol_arg(args, 3));
}
RT_FUNC(FSKIPLN) {
    return merva::fskipln(handle_arg(args, 0), static_cast<long>(rt::num_arg(args, 1, 1)), eol_arg(args, 2),
                          static_cast<long>(rt::num_arg(args, 3, 128)));
}
RT_FUNC(FCPYFROMPOS) {
    merva::fcpyfrompos(handle_arg(args, 0), handle_arg(args, 1));
    return {};
}
RT_FUNC(FILETOP) { return merva::filetop(handle_arg(args, 0)); }
RT_FUNC(FILEBOTTOM) { return merva::filebottom(handle_arg(args, 0)); }
RT_FUNC(FILEPOS) { return merva::filepos(handle_arg(args, 0)); }
RT_FUNC(FILESIZE) { return merva::filesize(handle_arg(args, 0)); }
RT_FUNC(FILECOMP) { return merva::filecomp(rt::str_arg(args, 0), rt::str_arg(args, 1)); }
RT_FUNC(FILECOPY) { return merva::filecopy(rt::str_arg(args, 0), rt::str_arg(args, 1), !args[2].is_nil()); }
RT_FUNC(FILEAPPEND) { return merva::fileappend(rt::str_arg(args, 0), rt::str_arg(args, 1)); }
RT_FUNC(FILERENAME) { return merva::filerename(rt::str_arg(args, 0), rt::str_arg(args, 1)); }
RT_FUNC(FILEDELETE) {
    merva::filedelete(rt::str_arg(args, 0));
    return {};
}
RT_FUNC(POSTOFFICE) {
    merva::postoffice(rt::str_arg(args, 0), rt::str_arg(args, 1));
    return {};
}

// ---- folder size and copy --------------------------------------------------
// DIRSIZE and DIRCOPY walk a folder tree, one progress window a level. A
// folder already being walked further up (a symbolic link or junction back
// to it) is not entered again, so a loop in the tree ends.

#include "scan.h"

namespace merva {

namespace {

// The place keys of the folders being walked, outermost first.
class Walk {
public:
    explicit Walk(const std::string& folder) : key_(fs::place_key(folder)) {
        entered_ = std::find(stack().begin(), stack().end(), key_) == stack().end();
        if (entered_) stack().push_back(key_);
    }
    ~Walk() {
        if (entered_) stack().pop_back();
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    bool entered() const { return entered_; }

private:
    static std::vector<std::string>& stack() {
        static std::vector<std::string> s;
        return s;
    }
    std::string key_;
    bool entered_ = false;
};

bool is_subfolder(const fs::DirEntry& e) { return e.dir && !e.name.empty() && e.name[0] != '.'; }

std::string with_sep(std::string folder) {
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
}

}  // namespace

long long dirsize(const std::string& folder_arg) {
    RT_PROC("DIRSIZE");
    long long total = 0;
    const std::string folder = folder_arg.empty() ? folder_arg : with_sep(folder_arg);
    Walk walk(folder.empty() ? "." : folder);
    if (!walk.entered()) return 0;
    const std::vector<fs::DirEntry> list = fs::directory(folder, true);
    const rt::Value state = scan(rt::Value(13), {}, rt::Value(static_cast<long long>(list.size())),
                                 rt::Value(" Размер "_866 + folder + " "), rt::Value(1));
    for (const fs::DirEntry& e : list) {
        RT_LINE;
        total += is_subfolder(e) ? dirsize(folder + e.name) : e.size;
        scanir(state);
    }
    return total;
}

bool dircopy(const std::string& source_arg, const std::string& target_arg, int row, const std::string& mask_arg) {
    RT_PROC("DIRCOPY");
    const std::string mask = mask_arg.empty() ? std::string("*.*") : mask_arg;
    auto prepared = [](const std::string& s) {
        std::string t = rt::alltrim(s);
        return with_sep(t.empty() ? std::string(".") : t);
    };
    const std::string source = prepared(source_arg), target = prepared(target_arg);
    if (source == target || (source == "..\\" && target == ".\\")) return false;
    // Never onto the source itself or into it, however the two are spelled.
    if (fs::same_or_inside(target, source)) return false;
    Walk walk(source);
    if (!walk.entered()) return false;
    const std::vector<fs::DirEntry> list = fs::directory(source + mask, true);
    const rt::Value state = scan(rt::Value(row), {}, rt::Value(static_cast<long long>(list.size())),
                                 rt::Value(" Копирование "_866 + source + " "), rt::Value(1));
    if (target != "..\\" && target != ".\\") fs::makedir(target.substr(0, target.size() - 1));
    for (const fs::DirEntry& e : list) {
        RT_LINE;
        if (is_subfolder(e)) dircopy(source + e.name, target + e.name, row, {});
        // Folders not walked ("." and ".." among them) and what keeps no bytes
        // of its own (a device, a FIFO) are not copied as files.
        else if (!e.dir && fs::plain_file(source + e.name)) filecopy(source + e.name, target + e.name);
        scanir(state);
    }
    return true;
}

}  // namespace merva

RT_FUNC(DIRSIZE) { return merva::dirsize(rt::str_arg(args, 0)); }
RT_FUNC(DIRCOPY) {
    return merva::dircopy(rt::str_arg(args, 0), rt::str_arg(args, 1), rt::int_arg(args, 2, 13), rt::str_arg(args, 3));
}
