// The program frame and files and folders, callable by name.
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/platform.h"

using namespace rt;

RT_FUNC(HB_ARGC) { return platform::argc(); }
// Index 0 gives the executable's path, and an index out of range gives empty text.
RT_FUNC(HB_ARGV) { return platform::argv(int_arg(args, 0)); }
RT_FUNC(HB_PROGNAME) { return platform::exe_path(); }
RT_FUNC(GETENV) { return platform::getenv(str_arg(args, 0)); }
// GETE is the same lookup as GETENV, as DISKNAME is to CURDRIVE and DIRMAKE is to MAKEDIR.
RT_FUNC(GETE) { return platform::getenv(str_arg(args, 0)); }
RT_FUNC(OS) { return platform::os_name(); }
RT_FUNC(NETNAME) { return platform::netname(); }

RT_FUNC(TRUENAME) { return fs::truename(str_arg(args, 0)); }
RT_FUNC(ISDIR) { return fs::isdir(str_arg(args, 0)); }
RT_FUNC(HB_DIREXISTS) { return fs::isdir(str_arg(args, 0)); }
RT_FUNC(FILE) { return fs::file(str_arg(args, 0)); }
RT_FUNC(CURDRIVE) { return std::string(1, fs::curdrive()); }
RT_FUNC(DISKNAME) { return std::string(1, fs::curdrive()); }
RT_FUNC(DIRNAME) {
    std::string d = str_arg(args, 0);
    // An empty argument passes drive 0 to fs::dirname.
    return fs::dirname(d.empty() ? 0 : d[0]);
}
RT_FUNC(CURDIR) {
    std::string d = str_arg(args, 0);
    std::string dir = fs::dirname(d.empty() ? 0 : d[0]);
    // The first character of the folder text is dropped, and a folder of one character or none
    // gives empty text.
    return dir.size() > 1 ? dir.substr(1) : std::string();
}
RT_FUNC(DIRCHANGE) { return fs::chdir_working(str_arg(args, 0)); }
RT_FUNC(DISKCHANGE) {
    std::string d = str_arg(args, 0);
    // An empty drive argument answers false without calling fs::diskchange.
    return !d.empty() && fs::diskchange(d[0]);
}
RT_FUNC(DISKREADY) {
    std::string d = str_arg(args, 0);
    // With no drive letter given, the current drive is checked.
    return fs::diskready(d.empty() ? fs::curdrive() : d[0]);
}
RT_FUNC(ISDISK) {
    std::string d = str_arg(args, 0);
    return !d.empty() && fs::drive_exists(d[0]);
}
RT_FUNC(MAKEDIR) { return fs::makedir(str_arg(args, 0)); }
RT_FUNC(DIRMAKE) { return fs::makedir(str_arg(args, 0)); }
RT_FUNC(DIRREMOVE) { return fs::dirremove(str_arg(args, 0)); }
RT_FUNC(FERROR) { return fs::ferror(); }
RT_FUNC(FOPEN) { return fs::fopen(str_arg(args, 0), int_arg(args, 1, 0)); }
RT_FUNC(FCREATE) { return fs::fcreate(str_arg(args, 0), int_arg(args, 1, 0)); }
RT_FUNC(FCLOSE) { return fs::fclose(int_arg(args, 0, -1)); }
RT_FUNC(FREAD) {
    // FREAD(handle, @buffer, count): the bytes read replace the start of the buffer.
    std::string got;
    long n = fs::fread(int_arg(args, 0, -1), got, static_cast<long>(num_arg(args, 2)));
    if (n > 0) {
        std::string buf = args[1].text();
        // A shorter buffer is padded with blanks; reading "xy" into "abcdefg" gives "xycdefg", and
        // reading "hello" into "abc" gives "hello".
        if (buf.size() < got.size()) buf.resize(got.size(), ' ');
        buf.replace(0, got.size(), got);
        args.set_ref(1, buf);
    }
    // The by-reference buffer is written back only when bytes were read, and a failed read counts
    // as 0.
    return n < 0 ? 0 : n;
}
RT_FUNC(FREADSTR) {
    std::string got;
    long n = fs::fread(int_arg(args, 0, -1), got, static_cast<long>(num_arg(args, 1)));
    if (n <= 0) return std::string();
    auto z = got.find('\0');
    // The text stops at the first NUL byte read.
    return z == std::string::npos ? got : got.substr(0, z);
}
RT_FUNC(FWRITE) {
    std::string data = args[1].text();
    // A count cuts the data to that length, a negative count writes nothing, and a count past the
    // end keeps all of it.
    if (args[2].is_number()) data = data.substr(0, static_cast<std::size_t>(std::max(0LL, args[2].integer())));
    long n = fs::fwrite(int_arg(args, 0, -1), data);
    return n < 0 ? 0 : n;
}
RT_FUNC(FSEEK) {
    return static_cast<long long>(fs::fseek(int_arg(args, 0, -1), static_cast<long long>(num_arg(args, 1)),
                                            int_arg(args, 2, 0)));
}
RT_FUNC(FCOMMIT) {
    fs::fcommit(int_arg(args, 0, -1));
    return {};
}
RT_FUNC(MEMOREAD) { return fs::memoread(str_arg(args, 0)); }
RT_FUNC(MEMOWRIT) { return fs::memowrit(str_arg(args, 0), str_arg(args, 1), log_arg(args, 2, true)); }
// fs's success flag becomes 0 for success and -1 for failure, here and in FRENAME.
RT_FUNC(FERASE) { return fs::ferase(str_arg(args, 0)) ? 0 : -1; }
RT_FUNC(FRENAME) { return fs::frename(str_arg(args, 0), str_arg(args, 1)) ? 0 : -1; }
