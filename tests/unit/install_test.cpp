// The installer's pure parts: the suite folder in an executable's path, the
// bytes of the files it writes; the item runner's batch detection for the cd
// line of the first menu; and the suite search over a drive table.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "menu_install.h"
#include "menu_run.h"
#include <map>
#include <optional>

#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/platform.h"
#include "rt/sysinfo.h"

using rt::Value;
using namespace rt::literals;

namespace {

// The cases fix the rule of merva_folder_of: the result runs up to the last path component equal
// to MERVA in any letter case, without the trailing backslash. A component that only contains
// MERVA, such as XMERVA or MERVA2, does not count, and a path without such a component gives "".
// "E:MERVA\" shows that a drive-relative path with no backslash before the name still counts.
TEST(InstallFolders, SuiteFolderOfTheExecutablesPath) {
    struct Case {
        std::string exe_folder, suite;
    } cases[] = {
        {"C:\\SUITE\\MERVA\\NEW\\", "C:\\SUITE\\MERVA"},
        {"C:\\suite\\merva\\new\\", "C:\\suite\\merva"},
        {"D:\\MERVA\\A\\Merva\\B\\", "D:\\MERVA\\A\\Merva"},  // the last one wins
        {"C:\\MERVA\\", "C:\\MERVA"},
        {"C:\\Program Files (x86)\\Merva\\bin\\", "C:\\Program Files (x86)\\Merva"},
        {"C:\\Мои программы\\MERVA\\"_866, "C:\\Мои программы\\MERVA"_866},
        {"C:\\XMERVA\\", ""},  // only a whole folder name counts
        {"c:\\merva\\", "c:\\merva"},
        {"D:\\A\\MERVA\\B\\", "D:\\A\\MERVA"},
        {"C:\\MERVA\\XMERVA\\", "C:\\MERVA"},
        {"C:\\XMERVA\\MERVA\\SUB\\", "C:\\XMERVA\\MERVA"},
        {"E:MERVA\\", "E:MERVA"},
        {"C:\\MERVA2\\", ""},
        {"C:\\SUITE\\", ""},
        {"", ""},
    };
    // Each failure is labelled with its input folder, so a broken case can be told apart in the
    // run's output.
    for (const Case& c : cases) EXPECT_EQ(merva::merva_folder_of(c.exe_folder), c.suite) << c.exe_folder;
}

// The expected bytes fix the format of the written files. Lines end in CR LF. A path holding a
// blank, "&" or a bracket is quoted, and "%" is doubled to "%%". mmenu passes mode=1, upgrade
// passes mode=2, and install passes mode=0 with ipath and mpath. When bytes beyond ASCII remain,
// "chcp 866 >nul" comes just before the first line that holds them.
TEST(InstallFiles, StartBatchFilesAndFirstMenuBytes) {
    // The program lies at MENU\EXE under cyr. This is the layout the expected "%~dp0EXE\merva.exe"
    // assumes, with the batch file itself in MENU.
    const std::string cyr = "C:\\Тест & (1)\\MERVA"_866, cyr_exe = cyr + "\\MENU\\EXE\\merva.exe";
    struct Case {
        const char* name;
        std::string got, want;
    } cases[] = {
        {"first menu, quoted", merva::first_menu_text("C:\\Program Files (x86)\\MERVA"),
         "M: МЕРВА\r\n  cd \"C:\\Program Files (x86)\\MERVA\"\r\n"_866},
        {"first menu with & and brackets", merva::first_menu_text("C:\\A&B (1)\\MERVA"),
         "M: МЕРВА\r\n  cd \"C:\\A&B (1)\\MERVA\"\r\n"_866},
        {"mmenu plain",
         merva::mmenu_bat("C:\\SUITE\\MERVA", "C:\\SUITE\\MERVA\\MENU\\EXE\\merva.exe", "C:\\SUITE\\MERVA"),
         "@echo off\r\ncd /d C:\\SUITE\\MERVA\r\nstart \"MERVA\" C:\\SUITE\\MERVA\\MENU\\EXE\\merva.exe mode=1\r\nexit\r\n"},
        {"upgrade plain", merva::upgrade_bat("D:\\MERVA", "D:\\MERVA\\MENU\\EXE\\merva.exe"),
         "@echo off\r\ncd /d D:\\MERVA\r\nstart \"MERVA\" D:\\MERVA\\MENU\\EXE\\merva.exe mode=2\r\nexit\r\n"},
        {"install plain", merva::install_bat("D:\\MERVA", "E:\\MENUS", "D:\\MERVA\\MENU\\EXE\\merva.exe"),
         "@echo off\r\ncd /d D:\\MERVA\r\nstart \"MERVA\" D:\\MERVA\\MENU\\EXE\\merva.exe mode=0 ipath=D:\\MERVA "
         "mpath=E:\\MENUS\r\nexit\r\n"},
        {"mmenu blanks and brackets",
         merva::mmenu_bat("C:\\Program Files (x86)\\MERVA", "C:\\Program Files (x86)\\MERVA\\MENU\\EXE\\merva.exe",
                          "C:\\Program Files (x86)\\MERVA"),
         "@echo off\r\ncd /d \"C:\\Program Files (x86)\\MERVA\"\r\nstart \"MERVA\" \"C:\\Program Files "
         "(x86)\\MERVA\\MENU\\EXE\\merva.exe\" mode=1\r\nexit\r\n"},
        // Letters beyond ASCII inside the suite: named from the batch file's
        // own folder (MENU\), the file stays ASCII.
        {"mmenu, Cyrillic suite", merva::mmenu_bat(cyr, cyr_exe, cyr),
         "@echo off\r\ncd /d \"%~dp0..\"\r\nstart \"MERVA\" \"%~dp0EXE\\merva.exe\" mode=1\r\nexit\r\n"},
        {"upgrade, Cyrillic suite", merva::upgrade_bat(cyr, cyr_exe),
         "@echo off\r\ncd /d \"%~dp0..\"\r\nstart \"MERVA\" \"%~dp0EXE\\merva.exe\" mode=2\r\nexit\r\n"},
        {"install, Cyrillic suite, menu folder inside it", merva::install_bat(cyr, cyr + "\\MENUS 100%", cyr_exe),
         "@echo off\r\ncd /d \"%~dp0..\"\r\nstart \"MERVA\" \"%~dp0EXE\\merva.exe\" mode=0 \"ipath=%~dp0..\" "
         "\"mpath=%~dp0..\\MENUS 100%%\"\r\nexit\r\n"},
        {"install at a drive's root, Cyrillic program name",
         merva::install_bat("R:\\", "R:\\", "R:\\MENU\\EXE\\мерва.exe"_866),
         "@echo off\r\ncd /d R:\\\r\nchcp 866 >nul\r\nstart \"MERVA\" \"%~dp0EXE\\мерва.exe\" mode=0 ipath=R:\\ "
         "mpath=R:\\\r\nexit\r\n"_866},
        // Letters beyond ASCII outside the suite stay as they are, after a
        // chcp: only the menu folder here.
        {"mmenu, Cyrillic menu folder elsewhere", merva::mmenu_bat("D:\\Меню"_866, cyr_exe, cyr),
         "@echo off\r\nchcp 866 >nul\r\ncd /d D:\\Меню\r\nstart \"MERVA\" \"%~dp0EXE\\merva.exe\" mode=1\r\nexit\r\n"_866},
        {"install with & and % and a Cyrillic menu folder elsewhere",
         merva::install_bat("C:\\A&B 100%\\MERVA", "C:\\Меню пользователя"_866,
                            "C:\\A&B 100%\\MERVA\\MENU\\EXE\\m.exe"),
         "@echo off\r\ncd /d \"C:\\A&B 100%%\\MERVA\"\r\nchcp 866 >nul\r\nstart \"MERVA\" \"C:\\A&B 100%%\\MERVA\\MENU\\EXE\\m.exe\" "
         "mode=0 \"ipath=C:\\A&B 100%%\\MERVA\" \"mpath=C:\\Меню пользователя\"\r\nexit\r\n"_866},
    };
    // Each result is compared byte for byte, labelled with the case name.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// A backslash is added only when the first part does not already end in one, so "R:\" plus "MENU"
// gives "R:\MENU" rather than a doubled separator.
TEST(InstallFiles, PathsAreJoinedWithOneSeparator) {
    EXPECT_EQ(merva::join_path("R:\\", "MENU"), "R:\\MENU");
    EXPECT_EQ(merva::join_path("C:\\SUITE\\MERVA", "MENU"), "C:\\SUITE\\MERVA\\MENU");
    EXPECT_EQ(merva::join_path("C:\\SUITE\\MERVA\\", "UPD\\BASE"), "C:\\SUITE\\MERVA\\UPD\\BASE");
}

// The cd line of a menu moves the menu whatever its folder's name holds.
TEST(InstallFiles, CdLinesAreNotBatchLanguage) {
    // The first three texts are lone cd or CHDIR lines. Their folder names hold brackets, ".exe"
    // or "echo", and none of these makes the text batch. A second line, or a word that only begins
    // with "cd", does make it batch.
    struct Case {
        const char* text;
        bool batch;
    } cases[] = {
        {"cd C:\\Program Files (x86)\\MERVA\r\n", false},
        {"  CHDIR D:\\Old.exe files\\echo\r\n", false},
        {"cd\\(1)\r\n", false},
        {"cd C:\\A (1)\r\ncall b\r\n", true},
        {"cdrom.exe\r\n", true},
        {"prog (x86)\r\n", true},
    };
    for (const Case& c : cases) EXPECT_EQ(merva::is_batch_text(c.text), c.batch) << c.text;
}

#ifndef _WIN32
// ---- the suite search over a drive table ------------------------------------

std::int64_t local(rt::Date d, int secs = 12 * 3600) {
    // Turns a date plus seconds into a count of seconds from a day number. With d.jd = 2440589 and
    // the default noon, the result is 1 * 86400 + 43200 = 129600.
    return static_cast<std::int64_t>(d.jd - 2440588) * 86400 + secs;
}

// SetUp maps drive letters C through H to subfolders of the scratch folder, so the search finds
// those drives and no others.
class SuiteSearch : public testing::Test {
protected:
    void SetUp() override {
        // The table takes the form "C=path;D=path;...", and every folder in it exists before
        // ScopedDrives is built from it.
        std::string table = "C=" + (dir.host() / "c").string();
        for (char d : std::string("DEFGH")) {
            std::filesystem::create_directories(dir.host() / std::string(1, d));
            table += std::string(";") + d + "=" + (dir.host() / std::string(1, d)).string();
        }
        std::filesystem::create_directories(dir.host() / "c");
        drives_ = std::make_unique<test::ScopedDrives>(table);
    }
    // Resets the table in TearDown, which runs before the fixture's scratch folder is destroyed.
    void TearDown() override { drives_.reset(); }

    // A suite on a drive; with a table, its param.dbf of that size last
    // accessed on that day.
    void suite(char drive, std::optional<rt::Date> accessed = {}, std::size_t size = 10) {
        const std::string d(1, drive);
        std::filesystem::create_directories(dir.host() / d / "MERVA");
        // Without a date, only the MERVA folder is made; this is a suite that has no parameter
        // table.
        if (!accessed) return;
        dir.write(d + "/MERVA/NEW_KVAD/BASE/param.dbf", std::string(size, 'x'));
        // The access time is set through the drive-letter path that the search itself uses. The
        // file's time is noon of the given day.
        ASSERT_EQ(rt::fs::set_times(d + ":\\MERVA\\NEW_KVAD\\BASE\\param.dbf", std::nullopt, local(*accessed),
                                    std::nullopt),
                  0);
    }
    // An empty hint stands for no hint at all.
    std::string search(const std::string& hint = "") { return merva::searchmain(Value(hint)); }

    rt::Date today = rt::today();
    // Being 400 days old is enough for the CheckMain cases to treat the table as stale.
    rt::Date last_year{rt::today().jd - 400};
    test::ScratchDir dir;
    std::unique_ptr<test::ScopedDrives> drives_;
};

// Only D passes: its table is non-empty and was accessed today. Blanks around the folder and a
// trailing backslash are ignored. E is stale, F's table is empty, G has no table and H has no
// suite.
TEST_F(SuiteSearch, CheckMainWantsAFreshNonEmptyParamTable) {
    suite('D', today);
    suite('E', last_year);
    suite('F', today, 0);
    suite('G');
    struct Case {
        std::string folder;
        bool passes;
    } cases[] = {
        {"D:\\MERVA", true},  {" D:\\MERVA\\ ", true}, {"E:\\MERVA", false},
        {"F:\\MERVA", false}, {"G:\\MERVA", false},    {"H:\\MERVA", false},
    };
    for (const Case& c : cases) EXPECT_EQ(merva::checkmain(Value(c.folder)), c.passes) << c.folder;
}

TEST_F(SuiteSearch, DrivesScannedFromCToZ) {
    // None.
    EXPECT_EQ(search(), "");
    // With no suite found, the hint comes back as given, even though no such folder exists.
    EXPECT_EQ(search("H:\\HINT"), "H:\\HINT");
    // One, even without tables.
    suite('F');
    // A single suite is taken even though checkmain would reject it.
    EXPECT_EQ(search(), "F:\\MERVA");
    // Several: the one whose table is fresh.
    suite('D', last_year);
    suite('E', today);
    EXPECT_EQ(search(), "E:\\MERVA");
    // Several, none fresh: the hint, else nothing.
    std::filesystem::remove(dir.host() / "E/MERVA/NEW_KVAD/BASE/param.dbf");
    // D is stale and F has no table, so no suite passes and there is no hint to fall back on.
    EXPECT_EQ(search(), "");
    EXPECT_EQ(search("G:\\ELSE"), "G:\\ELSE");
}

TEST_F(SuiteSearch, APassingHintIsTakenWithoutScanning) {
    suite('D', today);
    suite('E', today);
    // probed is static, so the capture-less lambda can reach it. It collects the drive letters
    // probed, in order.
    static std::string probed;
    probed.clear();
    auto disks = rt::standin(rt::fs::drive_exists, [](char letter) {
        probed += letter;
        return true;
    });
    // The hint passes checkmain, so no drive letter is probed at all.
    EXPECT_EQ(search("E:\\MERVA"), "E:\\MERVA");
    EXPECT_EQ(probed, "");
    // A hint that fails makes the search probe every letter from C up to Z.
    search("H:\\NONE");
    EXPECT_EQ(probed, "CDEFGHIJKLMNOPQRSTUVWXYZ");  // never A or B
}

// Several fresh suites: the folders' own dates decide, the last-access date
// first, then the creation date, then the last-access time.
struct FolderDates {
    // Both day fields count days back from today. access_time is seconds after midnight on the
    // access day.
    int access_day, created_day, access_time;
};
// Keyed by the exact path string. A path missing from the map gets all zeros, which means today at
// midnight for both dates.
std::map<std::string, FolderDates> g_dates;
std::optional<rt::fs::Stats> fake_stats(std::string_view path) {
    auto st = rt::fs::stats.real(path);
    // Paths the real stats cannot read stay without statistics. Only paths that exist get the
    // made-up dates.
    if (!st) return st;
    const auto it = g_dates.find(std::string(path));
    const FolderDates d = it != g_dates.end() ? it->second : FolderDates{};
    const rt::Date base = rt::today();
    st->created = local(rt::Date{base.jd - d.created_day}, 0);
    // Example: {1, 3, 50} gives an access at 00:00:50 yesterday and a creation at midnight three
    // days back.
    st->accessed = local(rt::Date{base.jd - d.access_day}, d.access_time);
    return st;
}

TEST_F(SuiteSearch, SeveralFreshSuitesAreToldApartByTheirFolderDates) {
    suite('D', today);
    suite('E', today);
    auto stats = rt::standin(rt::fs::stats, fake_stats);
    struct Case {
        const char* name;
        FolderDates d, e;
        const char* chosen;
    } cases[] = {
        {"later access date", {2, 0, 0}, {1, 9, 0}, "E:\\MERVA"},
        {"equal access dates: later creation", {1, 3, 50}, {1, 4, 90}, "D:\\MERVA"},
        {"equal dates: later access time", {1, 3, 50}, {1, 3, 90}, "E:\\MERVA"},
        {"a full tie keeps the first", {1, 3, 50}, {1, 3, 50}, "D:\\MERVA"},
    };
    for (const Case& c : cases) {
        // The map is replaced whole for each case, so no dates carry over from the previous case.
        g_dates = {{"D:\\MERVA", c.d}, {"E:\\MERVA", c.e}};
        EXPECT_EQ(search(), c.chosen) << c.name;
    }
    // Several passing, none of whose statistics are a folder's: nothing, even with a hint.
    auto no_folder = rt::standin(rt::fs::stats, [](std::string_view path) -> std::optional<rt::fs::Stats> {
        // Upper-casing makes the match case-insensitive. Each path naming a param table gets
        // statistics built from "A", while the suite folders still get the dates from fake_stats.
        if (rt::upper(path).find("PARAM") == std::string::npos) return rt::fs::Stats{"A"};
        return fake_stats(path);
    });
    // Unlike the scan with no passing suite, the hint is not returned here.
    EXPECT_EQ(search("G:\\HINT"), "");
}

// The whole installation on a drive table: a start from outside any MERVA
// folder finds the suite on its drive and installs there.
TEST_F(SuiteSearch, AStartFromElsewhereInstallsIntoTheSuiteFound) {
    test::fresh_palette_screen();
    suite('E');
    dir.write("D/tools/merva", "#!binary");
    test::ScopedArgs saved_args;
    // The program's path lies outside any MERVA folder, so the suite must come from the drive
    // search. E holds the only suite.
    rt::platform::set_args({"D:\\tools\\merva"}, "D:\\tools\\merva");
    auto os = rt::standin(rt::platform::os_name, [] { return std::string("Linux"); });
    // Cleared first, so the check after the run shows install_menu set no error level.
    rt::errorlevel(0);
    rt::sequence([&] { merva::install_menu(Value(""), Value("")); });
    EXPECT_EQ(rt::errorlevel(), 0);
    // The executable is copied byte for byte into MENU\EXE of the suite found and keeps its own
    // name. The written mmenu.bat is the mmenu_bat text followed by one 0x1A byte.
    EXPECT_EQ(dir.read("E/MERVA/MENU/EXE/merva"), "#!binary");
    EXPECT_EQ(dir.read("E/MERVA/MENU/mmenu.bat"),
              merva::mmenu_bat("E:\\MERVA", "E:\\MERVA\\MENU\\EXE\\merva", "E:\\MERVA") + "\x1A");
}
#endif

}  // namespace
