// Files, folders and drives as the program sees them: Windows paths and error
// codes on every platform. Each test works in a scratch folder: on POSIX its
// two halves are mounted as drives M: and N: through MERVA_DRIVES; on Windows
// the first half is reached through its own path on the temp drive and the
// second through Z: where Wine maps the host's root there.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fixtures.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/platform.h"
#include "rt/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace sfs = std::filesystem;
using rt::literals::operator""_866;

std::string u8(const sfs::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

sfs::path from_u8(std::string_view s) { return sfs::path(std::u8string(s.begin(), s.end())); }

std::string slurp(const sfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const sfs::path& p, std::string_view bytes) {
    sfs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string names(const std::vector<rt::fs::DirEntry>& list) {
    std::string out;
    for (auto& e : list) out += (out.empty() ? "" : ",") + e.name;
    return out;
}

class Fs : public ::testing::Test {
protected:
    sfs::path host;     // the scratch folder
    std::string M, MD;  // program path of host/m and its drive ("M:" and "M:" on POSIX)
    std::string N, ND;  // the same for host/n on another drive; N empty when there is none

    void SetUp() override {
        static std::atomic<int> serial{0};
        saved_cwd_ = sfs::current_path();
        host = sfs::temp_directory_path() / ("merva-fs-" + std::to_string(now_id()) + "-" + std::to_string(serial++));
        sfs::create_directories(host / "m");
        sfs::create_directories(host / "n");
#ifdef _WIN32
        rt::fs::init();
        M = rt::fs::from_host(u8(host / "m"));
        MD = M.substr(0, 2);
        N = wine_z_path(host / "n");
        if (!N.empty()) ND = N.substr(0, 2);
#else
        const char* env = std::getenv("MERVA_DRIVES");
        had_env_ = env != nullptr;
        if (env) saved_env_ = env;
        std::string drives = "C=/;M=" + u8(host / "m") + ";N=" + u8(host / "n");
        ::setenv("MERVA_DRIVES", drives.c_str(), 1);
        rt::fs::init();
        M = MD = "M:";
        N = ND = "N:";
#endif
        ASSERT_TRUE(rt::fs::isdir(M + "\\")) << M;
    }

    void TearDown() override {
        std::error_code ec;
        sfs::current_path(saved_cwd_, ec);
#ifndef _WIN32
        if (had_env_) ::setenv("MERVA_DRIVES", saved_env_.c_str(), 1);
        else ::unsetenv("MERVA_DRIVES");
#endif
        rt::fs::init();
        for (auto it = sfs::recursive_directory_iterator(host, ec); it != sfs::recursive_directory_iterator();
             it.increment(ec))
            sfs::permissions(it->path(), sfs::perms::owner_write, sfs::perm_options::add, ec);
        sfs::remove_all(host, ec);
    }

    // "{M}" "{MD}" "{N}" "{ND}" "{nd}" (N's drive in lower case) in a case.
    std::string T(std::string s) const {
        std::string nd = ND;
        if (!nd.empty()) nd[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(nd[0])));
        for (auto [key, val] :
             {std::pair<std::string, std::string>{"{MD}", MD}, {"{ND}", ND}, {"{nd}", nd}, {"{M}", M}, {"{N}", N}}) {
            for (std::size_t p; (p = s.find(key)) != std::string::npos;) s.replace(p, key.size(), val);
        }
        return s;
    }

    sfs::path hp(std::string_view utf8_rel) const { return host / from_u8(utf8_rel); }

    // The process's own directory in program form ("M:\\MENU").
    static std::string process_dir() { return rt::fs::from_host(u8(sfs::current_path())); }

private:
    sfs::path saved_cwd_;
    std::string saved_env_;
    bool had_env_ = false;

    static long long now_id() {
#ifdef _WIN32
        return static_cast<long long>(GetCurrentProcessId());
#else
        return static_cast<long long>(::getpid());
#endif
    }

#ifdef _WIN32
    // Under Wine the host's "/" is drive Z:, so the scratch folder can be
    // reached through a second drive as well.
    static std::string wine_z_path(const sfs::path& p) {
        using Fn = char*(CDECL*)(LPCWSTR);
        auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                                              "wine_get_unix_file_name")));
        if (!fn) return "";
        char* unix_path = fn(p.wstring().c_str());
        if (!unix_path) return "";
        std::string s = unix_path;
        HeapFree(GetProcessHeap(), 0, unix_path);
        for (char& c : s)
            if (c == '/') c = '\\';
        std::string z = "Z:" + rt::from_utf8(s);
        return rt::fs::isdir(z) && !rt::iequal(z.substr(0, 2), rt::fs::truename(u8(p)).substr(0, 2)) ? z : "";
    }
#endif
};

// ---- names and drives ------------------------------------------------------

TEST_F(Fs, TruenameResolvesAgainstEachDrivesFolder) {
    sfs::create_directories(host / "m" / "MENU");
    sfs::create_directories(host / "n" / "DATA" / "SUB");
    ASSERT_EQ(rt::fs::dirchange(M + "\\MENU"), 0);
    ASSERT_TRUE(rt::fs::diskchange(MD[0]));
    EXPECT_EQ(rt::fs::cwd(), M + "\\MENU");

    struct Case {
        std::string in, want;
    };
    const Case same_drive[] = {
        {"x.txt", "{M}\\MENU\\x.txt"},
        {"..\\x", "{M}\\x"},
        {".\\a\\.\\b\\..\\c", "{M}\\MENU\\a\\c"},
        {"a\\\\b\\\\\\c\\", "{M}\\MENU\\a\\b\\c"},
        {"a/b/c", "{M}\\MENU\\a\\b\\c"},
        {"Mixed\\CaSe.Txt", "{M}\\MENU\\Mixed\\CaSe.Txt"},
        {"name.txt   ", "{M}\\MENU\\name.txt"},
        {"dots...\\x", "{M}\\MENU\\dots\\x"},
        {std::string("Папка\\..\\Файл.txt"_866), "{M}\\MENU\\" + std::string("Файл.txt"_866)},
        {"", "{M}\\MENU"},
        {"\\x", "{MD}\\x"},
        {"\\..\\..\\x", "{MD}\\x"},
        {"\\", "{MD}\\"},
        {"{MD}", "{M}\\MENU"},
        {"{MD}y", "{M}\\MENU\\y"},
        {"{M}\\MENU\\..\\..", rt::fs::truename(M + "\\..")},
    };
    for (const auto& c : same_drive) EXPECT_EQ(rt::fs::truename(T(c.in)), T(c.want)) << "in: " << T(c.in);
    EXPECT_EQ(rt::fs::truename(MD + "\\..\\.."), MD + "\\");

    if (N.empty()) GTEST_SKIP() << "no second drive here";
    ASSERT_EQ(rt::fs::dirchange(N + "\\DATA\\SUB"), 0);
    EXPECT_EQ(rt::fs::curdrive(), MD[0]) << "changing another drive's folder keeps the drive";
    EXPECT_EQ(rt::fs::dirname(ND[0]), N.substr(2) + "\\DATA\\SUB");
    EXPECT_EQ(rt::fs::dirname(), (M.size() > 2 ? M.substr(2) : "") + "\\MENU");
    const Case other_drive[] = {
        {"{ND}x", "{N}\\DATA\\SUB\\x"}, {"{ND}..\\y", "{N}\\DATA\\y"}, {"{ND}", "{N}\\DATA\\SUB"},
        {"{ND}\\", "{ND}\\"},           {"{nd}\\Y\\z", "{ND}\\Y\\z"},
    };
    for (const auto& c : other_drive) EXPECT_EQ(rt::fs::truename(T(c.in)), T(c.want)) << "in: " << T(c.in);

    // Once N is current, relative names follow N and M keeps its folder.
    ASSERT_TRUE(rt::fs::diskchange(ND[0]));
    EXPECT_EQ(rt::fs::cwd(), N + "\\DATA\\SUB");
    EXPECT_EQ(rt::fs::truename("x"), N + "\\DATA\\SUB\\x");
    EXPECT_EQ(rt::fs::truename(MD + "x"), M + "\\MENU\\x");
}

#ifdef _WIN32
// The drives are read again (as at every reset) while another drive's
// folder, as the process was given it, is long: the folder comes back as it
// is, and nothing was written past a buffer of the process heap on the way.
TEST_F(Fs, ReadingTheDrivesAgainKeepsALongFolderAndTheHeapWhole) {
    if (N.empty()) GTEST_SKIP() << "no second drive here";
    std::string deep = N;
    sfs::path host_deep = host / "n";
    // Long, but within what the system keeps as a drive's folder (MAX_PATH).
    while (deep.size() < 200) {
        const std::string part = "folder-of-a-long-path-" + std::to_string(deep.size());
        deep += "\\" + part;
        host_deep /= part;
    }
    sfs::create_directories(host_deep);
    const wchar_t var[4] = {L'=', static_cast<wchar_t>(ND[0]), L':', 0};
    // Folders of every length up to it, so that a write past the end of a
    // buffer lands on each place after it once.
    for (std::size_t n = 3; n <= deep.size(); ++n) {
        ASSERT_TRUE(SetEnvironmentVariableW(var, std::wstring(deep.begin(), deep.begin() + n).c_str()));
        rt::fs::init();
        ASSERT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr)) << n;
    }
    EXPECT_EQ(rt::fs::dirname(ND[0]), deep.substr(2));
    SetEnvironmentVariableW(var, nullptr);
    rt::fs::init();
}
#endif

TEST_F(Fs, DirchangeCodesAndTheProcessFolder) {
    sfs::create_directories(host / "m" / "MENU" / "EXE");
    spit(host / "m" / "MENU" / "plain.txt", "x");
    ASSERT_EQ(rt::fs::dirchange(M + "\\MENU"), 0);
    ASSERT_TRUE(rt::fs::diskchange(MD[0]));

    struct Case {
        const char* path;
        int code;
    };
    const Case cases[] = {
        {"NOPE", 2},         // missing, its folder there
        {"NOPE\\X", 3},      // its folder missing too
        {"plain.txt", 267},  // not a folder
        {"exe", 0},          // case does not matter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::fs::dirchange(c.path), c.code) << c.path;
        EXPECT_EQ(rt::fs::ferror(), c.code) << c.path;
    }
    // The folder is kept as it was spelled; a failed change leaves it alone.
    EXPECT_EQ(rt::fs::cwd(), M + "\\MENU\\exe");
    // The process's own directory follows, so child processes start there.
    EXPECT_TRUE(rt::iequal(process_dir(), M + "\\MENU\\EXE")) << process_dir();
    ASSERT_EQ(rt::fs::dirchange(".."), 0);
    EXPECT_TRUE(rt::iequal(process_dir(), M + "\\MENU")) << process_dir();

    EXPECT_TRUE(rt::fs::diskready(MD[0]));
    EXPECT_TRUE(rt::fs::drive_exists(static_cast<char>(std::tolower(MD[0]))));
    char missing = 0;
    for (char d = 'Y'; d >= 'D' && !missing; --d)
        if (!rt::fs::drive_exists(d)) missing = d;
    ASSERT_NE(missing, 0);
    EXPECT_FALSE(rt::fs::diskready(missing));
    EXPECT_FALSE(rt::fs::diskchange(missing));
    EXPECT_EQ(rt::fs::curdrive(), MD[0]);
    EXPECT_EQ(rt::fs::dirchange(std::string(1, missing) + ":\\"), 3);
    EXPECT_EQ(rt::fs::dirname(missing), "");

    if (N.empty()) return;
    sfs::create_directories(host / "n" / "W");
    ASSERT_EQ(rt::fs::dirchange(N + "\\W"), 0);
    EXPECT_TRUE(rt::iequal(process_dir(), M + "\\MENU")) << "N is not current";
    ASSERT_TRUE(rt::fs::diskchange(ND[0]));
    EXPECT_EQ(rt::fs::cwd(), N + "\\W");
    EXPECT_TRUE(rt::iequal(process_dir(), N + "\\W")) << process_dir();
}

TEST_F(Fs, NamesMatchWithoutRegardToCase) {
    spit(hp("m/Menu/Exe/Prog.Txt"), "prog");
    spit(hp("m/Папка/Файл.txt"), "cyr");
    ASSERT_EQ(rt::fs::dirchange(M + "\\"), 0);

    struct Case {
        std::string path, want;
    };
    const Case reads[] = {
        {"{M}\\Menu\\Exe\\Prog.Txt", "prog"},
        {"{M}\\MENU\\EXE\\PROG.TXT", "prog"},
        {"{M}\\menu\\exe\\prog.txt", "prog"},
        {"{M}\\" + std::string("ПАПКА\\ФАЙЛ.TXT"_866), "cyr"},
        {"{M}\\" + std::string("папка\\файл.txt"_866), "cyr"},
    };
    for (const auto& c : reads) EXPECT_EQ(rt::fs::memoread(T(c.path)), c.want) << T(c.path);
    EXPECT_TRUE(rt::fs::isdir(M + "\\MENU\\EXE"));
    EXPECT_TRUE(rt::fs::file(M + "\\menu\\EXE\\*.TXT"));

    // A new name goes into the existing folders and keeps the given spelling.
    ASSERT_TRUE(rt::fs::memowrit(M + "\\MENU\\EXE\\NEW.TXT", "n", false));
    EXPECT_EQ(slurp(host / "m" / "Menu" / "Exe" / "NEW.TXT"), "n");
    EXPECT_EQ(names(rt::fs::directory(M + "\\MENU\\EXE\\*.*")), "NEW.TXT,Prog.Txt");
    EXPECT_EQ(rt::fs::from_host(u8(host / "m" / "Menu" / "Exe")), M + "\\Menu\\Exe");

#ifndef _WIN32
    // Host names that differ in case only: the exact spelling wins.
    spit(hp("m/dup.txt"), "lower");
    spit(hp("m/DUP.TXT"), "upper");
    EXPECT_EQ(rt::fs::memoread("M:\\dup.txt"), "lower");
    EXPECT_EQ(rt::fs::memoread("M:\\DUP.TXT"), "upper");
    // Components that do not exist keep the given spelling.
    EXPECT_EQ(rt::fs::host_path("M:\\MENU\\exe\\None\\x.TXT"), u8(host / "m/Menu/Exe/None/x.TXT"));
    EXPECT_EQ(rt::fs::host_path("M:\\"), u8(host / "m"));
    EXPECT_EQ(rt::fs::host_path("Q:\\x"), "");
    // Back from the host: the drive with the longest root, C for the rest.
    EXPECT_EQ(rt::fs::from_host(u8(host / "m")), "M:\\");
    EXPECT_EQ(rt::fs::from_host(u8(host / "n" / "a" / ".." / "b")), "N:\\b");
    std::string on_c = "C:" + rt::from_utf8(u8(host));
    for (char& c : on_c)
        if (c == '/') c = '\\';
    EXPECT_EQ(rt::fs::from_host(u8(host)), on_c);
    EXPECT_EQ(rt::fs::from_host(u8(host / "m" / "Папка")), "M:\\" + std::string("Папка"_866));
#endif
}

// Host names with characters code page 866 lacks read with the stand-in
// and still lead back to the same host entries: listed, changed into (the
// process follows), opened, written and named back from the host.
TEST_F(Fs, HostNamesOutsideTheCodePageAreReached) {
    const std::string S(1, rt::fs::kStandIn);
    struct Case {
        const char* host;     // UTF-8
        std::string program;  // how the program reads it
    };
    std::vector<Case> cases = {
        {"café", "caf" + S},
        {"日本", S + S},
        {"Отчёты 🙂", std::string("Отчёты "_866) + S},
    };
#ifndef _WIN32
    cases.push_back({"bad\xE9name", "bad" + S + "name"});  // not UTF-8 at all
#endif
    for (const Case& c : cases) spit(host / "m" / from_u8(c.host) / "in.txt", c.host);
    ASSERT_EQ(rt::fs::dirchange(M + "\\"), 0);

    std::string listed;
    for (const auto& e : rt::fs::directory(M + "\\*.*", true)) listed += e.name + "|";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const std::string dir = M + "\\" + c.program;
        const sfs::path hdir = host / "m" / from_u8(c.host);
        EXPECT_NE(listed.find(c.program + "|"), std::string::npos) << listed;
        EXPECT_EQ(rt::fs::from_host(u8(hdir)), dir);
        EXPECT_EQ(rt::fs::host_path(dir + "\\in.txt"), u8(hdir / "in.txt"));
        EXPECT_TRUE(rt::fs::isdir(rt::upper(dir)));
        EXPECT_EQ(rt::fs::memoread(dir + "\\in.txt"), c.host);
        EXPECT_EQ(names(rt::fs::directory(dir + "\\*.TXT")), "in.txt");

        ASSERT_EQ(rt::fs::chdir_working(dir), 0);
        EXPECT_EQ(rt::fs::cwd(), dir);
        EXPECT_TRUE(sfs::equivalent(sfs::current_path(), hdir));
        EXPECT_EQ(process_dir(), dir);
        EXPECT_EQ(rt::fs::memoread("in.txt"), c.host);
        ASSERT_TRUE(rt::fs::memowrit("new.txt", "n", false));
        EXPECT_EQ(slurp(hdir / "new.txt"), "n");
        ASSERT_EQ(rt::fs::makedir("sub"), 0);
        ASSERT_EQ(rt::fs::chdir_working("sub"), 0);
        ASSERT_EQ(rt::fs::chdir_working(".."), 0);
        EXPECT_TRUE(sfs::equivalent(sfs::current_path(), hdir));
        ASSERT_EQ(rt::fs::chdir_working(M + "\\"), 0);
        EXPECT_TRUE(rt::fs::frename(dir + "\\new.txt", dir + "\\renamed.txt"));
        EXPECT_TRUE(rt::fs::ferase(dir + "\\renamed.txt"));
        EXPECT_EQ(rt::fs::dirremove(dir + "\\sub"), 0);
        EXPECT_FALSE(sfs::exists(hdir / "sub"));
    }

    // Two names that read alike: the first by its host name is reached, the
    // same one every time; a real "caf■" is reached as spelled.
    spit(hp("m/cafè/in.txt"), "grave");
    EXPECT_EQ(rt::fs::memoread(M + "\\caf" + S + "\\in.txt"), "grave");
    spit(host / "m" / from_u8("caf■") / "in.txt", "square");
    EXPECT_EQ(rt::fs::memoread(M + "\\caf" + S + "\\in.txt"), "square");
    // A name with the stand-in that reads as no entry is a new name as spelled.
    ASSERT_EQ(rt::fs::makedir(M + "\\new" + S), 0);
    EXPECT_TRUE(sfs::is_directory(host / "m" / from_u8("new■")));
}

TEST_F(Fs, PatternsFileAndDirectory) {
    spit(hp("m/LIST/a.txt"), "aaa");
    spit(hp("m/LIST/B.TXT"), "bbbbb");
    spit(hp("m/LIST/c.dat"), "c");
    spit(hp("m/LIST/noext"), "");
    sfs::create_directories(host / "m" / "LIST" / "Sub");
    ASSERT_EQ(rt::fs::dirchange(M + "\\"), 0);
    ASSERT_TRUE(rt::fs::diskchange(MD[0]));

    struct Dir {
        std::string pattern;
        bool dirs;
        const char* want;
    };
    const Dir dirs[] = {
        {"LIST\\*.txt", false, "a.txt,B.TXT"},
        {"LIST\\*.*", false, "a.txt,B.TXT,c.dat,noext"},
        {"LIST\\*", false, "a.txt,B.TXT,c.dat,noext"},
        {"LIST\\", false, "a.txt,B.TXT,c.dat,noext"},
        {"LIST\\*.*", true, ".,..,a.txt,B.TXT,c.dat,noext,Sub"},
        {"list\\?.TXT", false, "a.txt,B.TXT"},
        {"LIST\\*.", false, "noext"},
        {"LIST\\c.*", false, "c.dat"},
        {"LIST\\sub", true, "Sub"},
        {"LIST\\sub", false, ""},
        {"LIST\\zz*", false, ""},
        {"NOPE\\*.*", false, ""},
        {"{MD}LIST\\*.TXT", false, "a.txt,B.TXT"},
        {"L*\\*.*", false, ""},
    };
    for (const auto& d : dirs) EXPECT_EQ(names(rt::fs::directory(T(d.pattern), d.dirs)), d.want) << T(d.pattern);

    auto list = rt::fs::directory("LIST\\*.*", true);
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[3].name, "B.TXT");
    EXPECT_EQ(list[3].size, 5);
    EXPECT_FALSE(list[3].dir);
    EXPECT_TRUE(list[6].dir);
    if (!rt::platform::is_windows()) {
        // A drive's root has no "." or "..".
        EXPECT_EQ(names(rt::fs::directory("M:\\*.*", true)), "LIST");
    }

    struct File {
        const char* pattern;
        bool want;
    };
    const File files[] = {
        {"LIST\\a.txt", true},  {"LIST\\A.TXT", true},     {"LIST\\*.dat", true}, {"LIST\\n?ext", true},
        {"LIST\\*.xyz", false}, {"LIST\\nope.txt", false}, {"LIST\\Sub", false},  // a folder is not a file ...
        {"LIST\\S*", false},                                                      // ... with wildcards either
        {"LIST", false},        {"NOPE\\*.*", false},
    };
    for (const auto& f : files) EXPECT_EQ(rt::fs::file(f.pattern), f.want) << f.pattern;

    EXPECT_TRUE(rt::fs::exists("LIST\\Sub"));
    EXPECT_TRUE(rt::fs::exists("list\\b.txt"));
    EXPECT_FALSE(rt::fs::exists("LIST\\gone"));
    EXPECT_TRUE(rt::fs::isdir("LIST\\SUB"));
    EXPECT_FALSE(rt::fs::isdir("LIST\\B.TXT"));
    EXPECT_TRUE(rt::fs::isdir(MD + "\\"));
    EXPECT_EQ(rt::fs::file_size("LIST\\b.txt"), 5);
    EXPECT_EQ(rt::fs::file_size("LIST\\noext"), 0);
    EXPECT_EQ(rt::fs::file_size("LIST\\Sub"), std::nullopt);
    EXPECT_EQ(rt::fs::file_size("LIST\\gone"), std::nullopt);
}

// ---- handles ---------------------------------------------------------------

TEST_F(Fs, OpenAndCreateErrorCodes) {
    spit(hp("m/plain.txt"), "plain");
    sfs::create_directories(host / "m" / "FOLDER");
    ASSERT_EQ(rt::fs::dirchange(M + "\\"), 0);
    ASSERT_TRUE(rt::fs::diskchange(MD[0]));
    int ro = rt::fs::fcreate("ro.txt", 1);
    ASSERT_GE(ro, 0);
    EXPECT_EQ(rt::fs::fwrite(ro, "r"), 1) << "the new handle writes though the file is read-only";
    ASSERT_TRUE(rt::fs::fclose(ro));
    auto entry = rt::fs::directory("ro.txt");
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_TRUE(entry[0].readonly);

    struct Case {
        const char* path;
        int mode;
        int code;
    };
    const Case cases[] = {
        {"nope.txt", 0, 2},       {"NODIR\\x.txt", 0, 3}, {"plain.txt\\x", 0, 3}, {"ro.txt", 2, 5},
        {"ro.txt", 1, 5},         {"ro.txt", 0, 0},       {"FOLDER", 0, 5},       {"plain.txt", 3, 12},
        {"PLAIN.TXT", 2 + 64, 0}, {"pl*.txt", 0, 123},    {"a|b.txt", 2, 123},
    };
    for (const auto& c : cases) {
        rt::fs::set_ferror(-1);
        int h = rt::fs::fopen(c.path, c.mode);
        EXPECT_EQ(rt::fs::ferror(), c.code) << c.path << " mode " << c.mode;
        EXPECT_EQ(h >= 0, c.code == 0) << c.path << " mode " << c.mode;
        if (h >= 0) rt::fs::fclose(h);
    }
    EXPECT_EQ(rt::fs::fcreate("NODIR\\x.txt"), -1);
    EXPECT_EQ(rt::fs::ferror(), 3);
    EXPECT_EQ(rt::fs::fcreate("ro.txt"), -1);
    EXPECT_EQ(rt::fs::ferror(), 5);
    EXPECT_EQ(rt::fs::fcreate("what?.txt"), -1);
    EXPECT_EQ(rt::fs::ferror(), 123);
    std::error_code ec;
    EXPECT_FALSE(sfs::exists(host / "m" / "what?.txt", ec));
    EXPECT_EQ(rt::fs::memoread("ro.txt"), "r");
    EXPECT_FALSE(rt::fs::ferase("ro.txt"));
    EXPECT_EQ(rt::fs::ferror(), 5);
}

#ifndef _WIN32
// The opens for logs never follow a link at the name: a create puts a fresh
// file in its place (a link that leads nowhere too), an open refuses it; the
// file a link led to is never touched. The ordinary opens follow links.
TEST_F(Fs, LogOpensNeverFollowALinkAtTheName) {
    spit(hp("m/target.txt"), "TARGET");
    sfs::create_symlink("target.txt", host / "m" / "link.txt");
    sfs::create_symlink("target.txt", host / "m" / "kept.txt");
    sfs::create_symlink("missing.txt", host / "m" / "dangling.txt");
    ASSERT_EQ(rt::fs::dirchange(M + "\\"), 0);
    ASSERT_TRUE(rt::fs::diskchange(MD[0]));

    for (int mode : {0, 1, 2}) {
        rt::fs::set_ferror(-1);
        EXPECT_EQ(rt::fs::fopen_nolink("link.txt", mode), -1) << mode;
        EXPECT_EQ(rt::fs::ferror(), 5) << mode;
    }
    for (const char* name : {"link.txt", "dangling.txt"}) {
        int h = rt::fs::fcreate_nolink(name);
        ASSERT_GE(h, 0) << name;
        EXPECT_EQ(rt::fs::fwrite(h, "LOG"), 3) << name;
        EXPECT_TRUE(rt::fs::fclose(h));
        EXPECT_FALSE(sfs::is_symlink(host / "m" / name)) << name;
        EXPECT_EQ(slurp(host / "m" / name), "LOG") << name;
        int again = rt::fs::fopen_nolink(name, 2);
        EXPECT_GE(again, 0) << name;
        rt::fs::fclose(again);
    }
    EXPECT_EQ(slurp(host / "m" / "target.txt"), "TARGET");
    EXPECT_FALSE(sfs::exists(host / "m" / "missing.txt"));
    int h = rt::fs::fopen("kept.txt", 0);
    ASSERT_GE(h, 0);
    std::string got;
    EXPECT_EQ(rt::fs::fread(h, got, 10), 6);
    EXPECT_EQ(got, "TARGET");
    rt::fs::fclose(h);
}
#endif

// A hard link planted at a log's name shares its bytes with the file it was
// made from: the opens for logs treat a file with a second name as they treat
// a symbolic link. A create puts a fresh file of one name in its place, an
// open refuses it, and the other name keeps its bytes. The ordinary opens
// write through.
TEST_F(Fs, LogOpensNeverWriteThroughASecondName) {
    spit(hp("m/victim.txt"), "VICTIM");
    ASSERT_EQ(rt::fs::dirchange(M + "\\"), 0);
    ASSERT_TRUE(rt::fs::diskchange(MD[0]));
    const sfs::path log = host / "m" / "merva.log";
    auto plant = [&] {
        std::error_code ec;
        sfs::remove(log, ec);
        sfs::create_hard_link(host / "m" / "victim.txt", log);
    };

    plant();
    // Wine makes the link but counts every file's names as one.
    if (sfs::hard_link_count(log) != 2u) GTEST_SKIP() << "the host does not count a file's names";
    for (int mode : {0, 1, 2}) {
        rt::fs::set_ferror(-1);
        EXPECT_EQ(rt::fs::fopen_nolink("merva.log", mode), -1) << mode;
        EXPECT_EQ(rt::fs::ferror(), 5) << mode;
    }
    int h = rt::fs::fcreate_nolink("merva.log");
    ASSERT_GE(h, 0);
    EXPECT_EQ(rt::fs::fwrite(h, "LOG"), 3);
    EXPECT_TRUE(rt::fs::fclose(h));
    EXPECT_EQ(sfs::hard_link_count(log), 1u);
    EXPECT_EQ(slurp(log), "LOG");
    EXPECT_EQ(slurp(host / "m" / "victim.txt"), "VICTIM");
    h = rt::fs::fopen_nolink("merva.log", 2);
    EXPECT_GE(h, 0) << "a file of one name opens";
    rt::fs::fclose(h);

    plant();
    h = rt::fs::fopen("merva.log", 2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(rt::fs::fwrite(h, "X"), 1);
    rt::fs::fclose(h);
    EXPECT_EQ(slurp(host / "m" / "victim.txt"), "XICTIM");
}

TEST_F(Fs, ReadWriteSeekAndTruncate) {
    ASSERT_EQ(rt::fs::dirchange(M + "\\"), 0);
    ASSERT_TRUE(rt::fs::diskchange(MD[0]));
    int h = rt::fs::fcreate("io.bin");
    ASSERT_GE(h, 3) << "0, 1 and 2 are the standard streams";
    std::string buf;
    EXPECT_EQ(rt::fs::fwrite(h, "hello world"), 11);
    EXPECT_EQ(rt::fs::fseek(h, 0, 1), 11);
    EXPECT_EQ(rt::fs::fseek(h, 0, 0), 0);
    EXPECT_EQ(rt::fs::fread(h, buf, 5), 5);
    EXPECT_EQ(buf, "hello");
    EXPECT_EQ(rt::fs::fseek(h, -5, 2), 6);
    EXPECT_EQ(rt::fs::fread(h, buf, 100), 5);
    EXPECT_EQ(buf, "world");
    EXPECT_EQ(rt::fs::fread(h, buf, 100), 0);
    EXPECT_EQ(rt::fs::ferror(), 0) << "the end of the file is no error";
    EXPECT_EQ(rt::fs::fseek(h, -1, 0), -1);
    EXPECT_EQ(rt::fs::ferror(), 131);
    EXPECT_EQ(rt::fs::fseek(h, 0, 1), 11) << "a refused seek leaves the position";
    // Writing nothing ends the file at the current position.
    EXPECT_EQ(rt::fs::fseek(h, 5, 0), 5);
    EXPECT_EQ(rt::fs::fwrite(h, ""), 0);
    EXPECT_TRUE(rt::fs::fcommit(h));
    EXPECT_EQ(rt::fs::file_size("io.bin"), 5);
    EXPECT_TRUE(rt::fs::fclose(h));
    EXPECT_FALSE(rt::fs::fclose(h));
    EXPECT_EQ(rt::fs::ferror(), 6);
    EXPECT_EQ(rt::fs::fread(h, buf, 1), 0);
    EXPECT_EQ(rt::fs::ferror(), 6);
    EXPECT_EQ(rt::fs::native_handle(h), -1);

    // Each mode does only what it was opened for.
    int r = rt::fs::fopen("io.bin", 0);
    ASSERT_GE(r, 0);
    EXPECT_EQ(rt::fs::fwrite(r, "x"), 0);
    EXPECT_EQ(rt::fs::ferror(), 5);
    rt::fs::fclose(r);
    int w = rt::fs::fopen("io.bin", 1);
    ASSERT_GE(w, 0);
    EXPECT_EQ(rt::fs::fread(w, buf, 1), 0);
    EXPECT_EQ(rt::fs::ferror(), 5);
    EXPECT_EQ(rt::fs::fwrite(w, "J"), 1);
    rt::fs::fclose(w);
    EXPECT_EQ(rt::fs::memoread("io.bin"), "Jello");
}

TEST_F(Fs, ShareModesRefuseConflictingOpens) {
    spit(hp("m/shared.dbf"), "data");
    ASSERT_EQ(rt::fs::dirchange(M + "\\"), 0);
    ASSERT_TRUE(rt::fs::diskchange(MD[0]));
    struct Case {
        int first, second;
        bool ok;
    };
    const Case cases[] = {
        {16, 0, false}, {0, 16, false}, {2 + 16, 2 + 16, false}, {32, 0, true},
        {32, 1, false}, {48, 1, true},  {48, 0, false},          {64, 2 + 64, true},
        {2, 0, true},   {0, 32, true},  {1, 32, false},          {2 + 64, 48, false},
    };
    for (const auto& c : cases) {
        int a = rt::fs::fopen("shared.dbf", c.first);
        ASSERT_GE(a, 0) << c.first;
        int b = rt::fs::fopen("shared.dbf", c.second);
        EXPECT_EQ(b >= 0, c.ok) << c.first << " then " << c.second;
        EXPECT_EQ(rt::fs::ferror(), c.ok ? 0 : 32) << c.first << " then " << c.second;
        if (b >= 0) rt::fs::fclose(b);
        rt::fs::fclose(a);
        b = rt::fs::fopen("shared.dbf", c.second);
        EXPECT_GE(b, 0) << "closed, the file is free again: " << c.first << " then " << c.second;
        rt::fs::fclose(b);
    }

    // While a handle has the file: no truncating, erasing or renaming it.
    int ex = rt::fs::fopen("shared.dbf", 2 + 16);
    ASSERT_GE(ex, 0);
    EXPECT_EQ(rt::fs::fcreate("shared.dbf"), -1);
    EXPECT_EQ(rt::fs::ferror(), 32);
    EXPECT_FALSE(rt::fs::ferase("shared.dbf"));
    EXPECT_EQ(rt::fs::ferror(), 32);
    EXPECT_FALSE(rt::fs::frename("shared.dbf", "other.dbf"));
    EXPECT_EQ(rt::fs::ferror(), 32);
#ifndef _WIN32
    // Another process is refused too, until the handle is closed.
    auto child_open = [] {
        pid_t pid = ::fork();
        if (pid == 0) {
            int h = rt::fs::fopen("M:\\shared.dbf", 0);
            ::_exit(h >= 0 ? 0 : rt::fs::ferror());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(child_open(), 32);
#endif
    rt::fs::fclose(ex);
#ifndef _WIN32
    EXPECT_EQ(child_open(), 0);
    // A handle opened for reading can still take a write lock (a record
    // lock of a table opened read-only), as on Windows.
    int r = rt::fs::fopen("shared.dbf", 0 + 64);
    ASSERT_GE(r, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 1000000000;
    fl.l_len = 1;
    EXPECT_EQ(::fcntl(static_cast<int>(rt::fs::native_handle(r)), F_OFD_SETLK, &fl), 0);
    rt::fs::fclose(r);
#endif
    EXPECT_EQ(slurp(host / "m" / "shared.dbf"), "data");
}

// ---- whole files and folder changes ----------------------------------------

TEST_F(Fs, MemowritMarksTheEndAndMemoreadDropsIt) {
    ASSERT_EQ(rt::fs::dirchange(M + "\\"), 0);
    ASSERT_TRUE(rt::fs::diskchange(MD[0]));
    spit(hp("m/memo.txt"), "a much longer text than what follows");
    struct Write {
        std::string text;
        bool eof;
        std::string disk;
    };
    const Write writes[] = {
        {"abc", true, "abc\x1A"},
        {"abc", false, "abc"},
        {"", true, "\x1A"},
        {"", false, ""},
        {std::string("Меню\r\n"_866), true, std::string("Меню\r\n"_866) + "\x1A"},
    };
    for (const auto& w : writes) {
        EXPECT_TRUE(rt::fs::memowrit("memo.txt", w.text, w.eof)) << w.text;
        EXPECT_EQ(slurp(host / "m" / "memo.txt"), w.disk) << w.text;
    }
    struct Read {
        std::string disk, text;
    };
    const Read reads[] = {
        {"abc\x1A", "abc"},
        {std::string("a\x1A"
                     "b"),
         std::string("a\x1A"
                     "b")},
        {"abc\x1A\x1A", "abc\x1A"},
        {"", ""},
        {std::string(70000, 'z') + "\x1A", std::string(70000, 'z')},
    };
    for (const auto& r : reads) {
        spit(hp("m/memo.txt"), r.disk);
        EXPECT_EQ(rt::fs::memoread("memo.txt"), r.text) << r.disk.size();
        EXPECT_EQ(rt::fs::ferror(), 0);
    }
    EXPECT_EQ(rt::fs::memoread("missing.txt"), "");
    EXPECT_EQ(rt::fs::ferror(), 2);
    EXPECT_FALSE(rt::fs::memowrit("NODIR\\x.txt", "x"));
    EXPECT_EQ(rt::fs::ferror(), 3);
}

TEST_F(Fs, FolderEraseAndRenameCodes) {
    spit(hp("m/a.txt"), "A");
    spit(hp("m/b.txt"), "B");
    spit(hp("m/FULL/x"), "x");
    ASSERT_EQ(rt::fs::dirchange(M + "\\"), 0);
    ASSERT_TRUE(rt::fs::diskchange(MD[0]));

    struct Case {
        const char* what;
        std::function<int()> run;
        int code;
    };
    const Case cases[] = {
        {"makedir new", [] { return rt::fs::makedir("NEWD"); }, 0},
        {"makedir again", [] { return rt::fs::makedir("NEWD"); }, 183},
        {"makedir other case", [] { return rt::fs::makedir("newd"); }, 183},
        {"makedir on a file", [] { return rt::fs::makedir("a.txt"); }, 183},
        {"makedir no parent", [] { return rt::fs::makedir("NOPE\\CHILD"); }, 3},
        {"dirremove full", [] { return rt::fs::dirremove("FULL"); }, 145},
        {"dirremove a file", [] { return rt::fs::dirremove("a.txt"); }, 267},
        {"dirremove", [] { return rt::fs::dirremove("newd"); }, 0},
        {"dirremove again", [] { return rt::fs::dirremove("NEWD"); }, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(), c.code) << c.what;
        EXPECT_EQ(rt::fs::ferror(), c.code) << c.what;
    }
    ASSERT_EQ(rt::fs::dirchange("FULL"), 0);
    EXPECT_EQ(rt::fs::dirremove(M + "\\FULL"), 32) << "the current folder is in use";
    ASSERT_EQ(rt::fs::dirchange(".."), 0);

    EXPECT_FALSE(rt::fs::frename("a.txt", "B.TXT"));
    EXPECT_EQ(rt::fs::ferror(), 183);
    EXPECT_EQ(rt::fs::memoread("a.txt"), "A");
    EXPECT_EQ(rt::fs::memoread("b.txt"), "B");
    EXPECT_FALSE(rt::fs::frename("gone.txt", "c.txt"));
    EXPECT_EQ(rt::fs::ferror(), 2);
    EXPECT_FALSE(rt::fs::frename("a.txt", "NOPE\\c.txt"));
    EXPECT_EQ(rt::fs::ferror(), 3);
    EXPECT_TRUE(rt::fs::frename("a.txt", "c.txt"));
    EXPECT_FALSE(rt::fs::file("a.txt"));
    EXPECT_EQ(rt::fs::memoread("C.TXT"), "A");
    EXPECT_TRUE(rt::fs::frename("c.txt", "C.TXT")) << "a change of case only";
    EXPECT_EQ(names(rt::fs::directory("c.*")), "C.TXT");
    EXPECT_TRUE(rt::fs::frename("C.TXT", "full\\moved.txt"));
    EXPECT_EQ(rt::fs::memoread("FULL\\MOVED.TXT"), "A");

    EXPECT_FALSE(rt::fs::ferase("gone.txt"));
    EXPECT_EQ(rt::fs::ferror(), 2);
    EXPECT_FALSE(rt::fs::ferase("FULL"));
    EXPECT_EQ(rt::fs::ferror(), 5);
    EXPECT_TRUE(rt::fs::ferase("B.TXT"));
    EXPECT_EQ(rt::fs::ferror(), 0);
    EXPECT_FALSE(sfs::exists(host / "m" / "b.txt"));
}

// A rename onto a name that was free when it looked, but that another
// program took before the move, loses: both files keep their names and bytes.
TEST_F(Fs, ARenameLosesToAFileThatTookTheNameMeanwhile) {
    spit(hp("m/mine.txt"), "MINE");
    ASSERT_EQ(rt::fs::dirchange(M + "\\"), 0);
    ASSERT_TRUE(rt::fs::diskchange(MD[0]));
    int held = 0;
    auto other_first = rt::standin(rt::fs::take_name, [&](const std::string& from, const std::string& to) {
        ++held;
        spit(hp("m/theirs.txt"), "THEIRS");
        return rt::fs::take_name.real(from, to);
    });
    EXPECT_FALSE(rt::fs::frename("mine.txt", "theirs.txt"));
    EXPECT_EQ(held, 1);
    EXPECT_EQ(rt::fs::ferror(), 183);
    EXPECT_EQ(rt::fs::memoread("mine.txt"), "MINE");
    EXPECT_EQ(rt::fs::memoread("theirs.txt"), "THEIRS");
}

}  // namespace

#ifndef _WIN32
// DIRCHANGE with a drive in the path moves the working directory to that
// drive; the per-drive folder change alone keeps the current drive.
TEST(FsWorkingFolder, ChangeWithADriveMakesItCurrent) {
    test::ScratchDir dir;
    std::filesystem::create_directories(dir.host() / "c" / "A");
    std::filesystem::create_directories(dir.host() / "d" / "X");
    test::ScopedDrives drives("C=" + (dir.host() / "c").string() + ";D=" + (dir.host() / "d").string());
    ASSERT_EQ(rt::fs::dirchange("C:\\A"), 0);
    ASSERT_TRUE(rt::fs::diskchange('C'));
    EXPECT_EQ(rt::fs::dirchange("D:\\X"), 0);
    EXPECT_EQ(rt::fs::cwd(), "C:\\A");
    EXPECT_EQ(rt::fs::chdir_working("D:\\X"), 0);
    EXPECT_EQ(rt::fs::cwd(), "D:\\X");
    EXPECT_EQ(rt::call("DIRCHANGE", rt::Args{rt::Value("C:\\A")}).num(), 0);
    EXPECT_EQ(rt::fs::cwd(), "C:\\A");
    EXPECT_NE(rt::fs::chdir_working("D:\\NONE"), 0);
    EXPECT_EQ(rt::fs::cwd(), "C:\\A");  // a failed change moves nothing
}
#endif
