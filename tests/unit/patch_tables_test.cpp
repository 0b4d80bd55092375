// The installer's patches of the suite's tables, against tables written by
// another program (python3-dbf, a Debian package) and read back by it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <cstdio>
#include <filesystem>
#include <set>

#include <unistd.h>

#include "menu_install.patch.h"
#include "rdd_support.h"
#include "rt/fs.h"
#include "rt/sets.h"
#include "rt/text.h"

using rt::Value;
using namespace rt::literals;
namespace n = rt::set_no;

namespace {

// The peer: makes a table from a JSON description, and checks a patched
// table against the records it had before.
constexpr const char* kPeer = R"PY(
import dbf, sys, json, datetime, os
here = os.path.dirname(os.path.abspath(sys.argv[0]))

def value(v):
    if isinstance(v, str): return v.rstrip()
    if v is None or isinstance(v, bool): return v
    if isinstance(v, (datetime.date,)): return v.isoformat()
    return float(v)

def dump(name):
    t = dbf.Table(os.path.join(here, name), codepage='cp866')
    t.open()
    names = [f.upper() for f in t.field_names]
    recs = [{'deleted': dbf.is_deleted(r), 'values': dict(zip(names, [value(r[f]) for f in t.field_names]))}
            for r in t]
    structure = [s.upper() for s in t.structure()]
    t.close()
    return structure, recs

cmd = sys.argv[1]
if cmd == 'make':
    spec = json.load(open(os.path.join(here, sys.argv[2])))
    t = dbf.Table(os.path.join(here, spec['table']), spec['structure'], dbf_type='db3', codepage='cp866')
    t.open(mode=dbf.READ_WRITE)
    for row in spec['rows']:
        t.append(tuple(datetime.date.fromisoformat(v) if isinstance(v, str) and v.startswith('D:') is False
                       and len(v) == 10 and v[4] == '-' and v[7] == '-' else v for v in row))
    for i in spec.get('deleted', []):
        dbf.delete(t[i])
    t.close()
    json.dump(dump(spec['table']), open(os.path.join(here, spec['table'] + '.before'), 'w'))
    print('made')
elif cmd == 'check':
    # check TABLE STRUCTURE KEYS...: the structure (upper case, '; ' between
    # fields) and, record by record, every old value, the deleted mark and
    # the value of KEYS.
    name, want = sys.argv[2], sys.argv[3]
    keys = sys.argv[4:]
    before = json.load(open(os.path.join(here, name + '.before')))
    structure, recs = dump(name)
    problems = []
    if '; '.join(structure) != want:
        problems.append('structure ' + '; '.join(structure))
    if len(recs) != len(before[1]):
        problems.append('records %d of %d' % (len(recs), len(before[1])))
    for i, (old, new) in enumerate(zip(before[1], recs)):
        if old['deleted'] != new['deleted']:
            problems.append('record %d deleted mark' % (i + 1))
        for f, v in old['values'].items():
            if f != 'KEYS' and new['values'].get(f) != v:
                problems.append('record %d field %s: %r' % (i + 1, f, new['values'].get(f)))
        if i < len(keys) and str(new['values'].get('KEYS')) != keys[i]:
            problems.append('record %d KEYS: %r' % (i + 1, new['values'].get('KEYS')))
    print('\n'.join(problems) if problems else 'intact')
elif cmd == 'rows':
    for r in dump(sys.argv[2])[1]:
        print(('*' if r['deleted'] else ' ') + '|'.join(str(v) for v in r['values'].values()))
elif cmd == 'hold':
    # hold TABLE OFFSET SECONDS: one byte locked as another program does it,
    # for SECONDS, or until its input ends when SECONDS is 0.
    import fcntl, time
    fd = os.open(os.path.join(here, sys.argv[2]), os.O_RDWR)
    fcntl.lockf(fd, fcntl.LOCK_EX, 1, int(sys.argv[3]))
    open(os.path.join(here, 'held'), 'w').close()
    if float(sys.argv[4]) > 0:
        time.sleep(float(sys.argv[4]))
    else:
        sys.stdin.read()
)PY";

// Each test writes its tables through the peer script in the fixture's folder, runs
// merva::patch_param or merva::patch_setting on that folder, and then checks three things: the
// peer's reading of the result, the trace log and the folder's file list. It also checks the
// errors that TableTest collected.
class PatchTables : public test::TableTest {
protected:
    // The order matters: TableTest::SetUp prepares the folder before peer.py is written into it.
    // Tracing goes to merva.log, so tests can search it for the failure texts. Setting Deleted to
    // true hides deleted records, and the setting tests rely on that to skip a deleted MM record.
    void SetUp() override {
        TableTest::SetUp();
        dir.write("peer.py", kPeer);
        rt::set(n::TraceFile, dir.win("merva.log"));
        rt::set(n::Trace, true);
        rt::set(n::Deleted, true);  // as the program runs: deleted records hidden
    }

    // Runs the peer with stderr merged into the result, so a Python traceback shows up in a failed
    // comparison. One trailing newline is dropped, so single-line answers such as "made" or
    // "intact" compare exactly.
    std::string python(const std::string& args) const {
        std::string out = test::command_output("/usr/bin/python3 '" + (dir.host() / "peer.py").string() + "' " + args +
                                               " 2>&1");
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // A table written by the peer: its structure in the peer's notation,
    // rows as JSON arrays, and the positions (from 0) of deleted records.
    void make(const std::string& table, const std::string& structure, const std::string& rows,
              const std::string& deleted = "[]") {
        // The spec is built by plain concatenation, so the table and structure must not hold
        // quotes, and rows and deleted must already be JSON array text. ASSERT_EQ inside this void
        // helper only returns from make, so the calling test goes on after a failed make.
        dir.write("spec.json", "{\"table\": \"" + table + "\", \"structure\": \"" + structure +
                                   "\", \"rows\": " + rows + ", \"deleted\": " + deleted + "}");
        ASSERT_EQ(python("make spec.json"), "made");
    }
    // The structure is single-quoted because it holds spaces and semicolons. keys is passed as it
    // stands, so callers give shell words, one per record in order. For example, "'F1 F2' 'Ж' ''"
    // gives three words, and the last one, empty, matches a blank KEYS, because the peer strips
    // trailing spaces.
    std::string check(const std::string& table, const std::string& structure, const std::string& keys = {}) {
        return python("check " + table + " '" + structure + "' " + keys);
    }
    std::string trace() const { return dir.read_log("merva.log"); }
    // The whole log is read on each call, so a test that removes merva.log and sets TraceFile
    // again sees only what was written afterwards.
    bool traced(const std::string& label) const { return trace().find(label) != std::string::npos; }
    // The folder's files, less the test's own.
    std::set<std::string> files() const {
        // Every *.before snapshot is dropped, as well as the three helper files. Anything else in
        // the folder, such as a scratch table left over by a patch, makes the set comparisons in
        // the tests fail.
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.host())) {
            const std::string name = e.path().filename().string();
            if (name != "peer.py" && name != "spec.json" && name != "merva.log" &&
                name.find(".before") == std::string::npos)
                out.insert(name);
        }
        return out;
    }
    // The folder in its Windows form, which is the base the patch functions take.
    std::string base() const { return dir.win(); }

    // Another program holding one byte of a table locked for some seconds,
    // or (0 seconds) until the holder goes.
    class Holder {
    public:
        // Starts the peer's hold command with a pipe to its stdin. It then polls every 25 ms, up
        // to 200 times (about 5 s), for the "held" marker, which the peer creates only after lockf
        // returns. If the marker never appears, the constructor still returns, and holding()
        // reports false.
        Holder(const PatchTables& t, const std::string& table, long long offset, double seconds) : t_(t) {
            const std::string cmd = "/usr/bin/python3 '" + (t.dir.host() / "peer.py").string() + "' hold " + table +
                                    " " + std::to_string(offset) + " " + std::to_string(seconds);
            pipe_ = popen(cmd.c_str(), "w");
            for (int i = 0; i < 200 && !t.dir.exists("held"); ++i) usleep(25000);
        }
        // pclose closes the pipe, which ends a 0-second holder's stdin read, and waits for the
        // peer to exit. The lock is therefore gone when the destructor returns. Removing the
        // marker makes the next Holder wait for a fresh one.
        ~Holder() {
            if (pipe_) pclose(pipe_);
            std::filesystem::remove(t_.dir.host() / "held");
        }
        bool holding() const { return t_.dir.exists("held"); }

    private:
        const PatchTables& t_;
        FILE* pipe_ = nullptr;
    };
};

// The trace text patch_param leaves when it gives up: errors arose while updating param.dbf. It is
// searched for in its code page 866 form, as the log holds it.
const std::string kParamFailed = "возникли ошибки при обновлении базы param.dbf"_866;

TEST_F(PatchTables, ParamWithoutKeysGetsItLastAndKeepsRecordsMemosAndDeletedMarks) {
    // Records 1 and 3 (counted from 0) are deleted. The 1500-character memo of the third record is
    // longer than one 512-byte dBASE III memo block, so memo chains that span several blocks must
    // survive the rebuild.
    make("param.dbf", "NAME C(10); QTY N(6,2); DAY D; OK L; NOTE M",
         R"([["Иван", 12.5, "2024-05-17", true, "Привет\r\nмир"],
             ["", -3.25, null, false, ""],
             ["long", 999.99, "2000-02-29", false, ")" +
             std::string(1500, 'y') + R"("],
             ["Пётр", 0, null, true, "второй"]])",
         "[1, 3]");
    merva::patch_param(base());
    // KEYS C(30) must come after the last old field. The four '' words expect each new KEYS to
    // read blank. The peer also compares every old value, memo and deleted mark against the
    // .before snapshot.
    EXPECT_EQ(check("param.dbf", "NAME C(10); QTY N(6,2); DAY D; OK L; NOTE M; KEYS C(30)", "'' '' '' ''"), "intact");
    // Only the table and its memo may remain: no scratch table or backup copy.
    EXPECT_EQ(files(), (std::set<std::string>{"param.dbf", "param.dbt"}));
    EXPECT_FALSE(traced(kParamFailed)) << trace();
    EXPECT_TRUE(errors.empty());
}

TEST_F(PatchTables, NarrowerKeysInAnyCaseIsWidenedWithItsValues) {
    // A lower-case "keys" C(20) is taken as the KEYS field. It is widened to C(30) where it
    // stands, first, and each value survives, including the Cyrillic one and the deleted third
    // record's.
    make("param.dbf", "keys C(20); NOTE M; NAME C(5)",
         R"([["F1 F2", "memo one", "a"], ["Ж", "", "b"], ["", "memo три", "c"]])", "[2]");
    merva::patch_param(base());
    EXPECT_EQ(check("param.dbf", "KEYS C(30); NOTE M; NAME C(5)", "'F1 F2' 'Ж' ''"), "intact");
    EXPECT_EQ(files(), (std::set<std::string>{"param.dbf", "param.dbt"}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(PatchTables, ParamLeftAsItIsWhenKeysFitsOrWouldLoseData) {
    // Each case gives the structure, the peer's rows or nullptr for a table the test builds
    // itself, and whether the failure text is expected. In every case the file must stay byte for
    // byte the same.
    struct Case {
        const char* structure;
        const char* rows;
        bool failure_traced;
    } cases[] = {
        {"KEYS C(30); NAME C(4)", R"([["abc", "x"]])", false},                // already right
        {"KEYS N(30,0)", nullptr, false},                                     // width and decimals count, not the type
        {"KEYS N(10,2)", R"([[12.34]])", true},                               // decimals would be cut
        {"KEYS C(40)", R"([["1234567890123456789012345678901234"]])", true},  // text would be cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structure);
        // Each case starts with no table and no log. TraceFile is set again after the log is
        // removed, so traced() sees only this case's patch.
        std::filesystem::remove(dir.host() / "param.dbf");
        std::filesystem::remove(dir.host() / "merva.log");
        rt::set(n::TraceFile, dir.win("merva.log"));
        if (c.rows) {
            make("param.dbf", c.structure, c.rows);
        } else {  // wider than the peer writes numbers: a table of our own
            // A single record with KEYS set to 7 is written through the runtime, because the peer
            // cannot write a numeric field this wide.
            TableTest::make("param.dbf", {row("KEYS", "N", 30)});
            ASSERT_TRUE(use(dir.win("param.dbf"), "P", false));
            fn("DBAPPEND");
            fn("FIELDPUT", {Value(1), Value(7)});
            fn("DBCLOSEAREA");
        }
        const std::string before = dir.read("param.dbf");
        merva::patch_param(base());
        EXPECT_EQ(dir.read("param.dbf"), before);
        EXPECT_EQ(traced(kParamFailed), c.failure_traced) << trace();
        // No memo file appears, since none of these structures has a memo field.
        EXPECT_EQ(files(), (std::set<std::string>{"param.dbf"}));
        EXPECT_TRUE(errors.empty());
    }
}

// The rebuilt table loses nothing the old file held: the header's code page
// mark and reserved bytes, a record written past the header's count with
// its memo, and the raw bytes of the other fields (a logical '?' stays '?').
TEST_F(PatchTables, RebuildKeepsTheHeaderMarkRecordsPastTheCountAndRawBytes) {
    // The second record ("два") is the deleted one.
    make("param.dbf", "NAME C(6); OK L; NOTE M",
         R"([["один", true, "первая заметка"], ["два", false, "вторая"], ["три", true, "третья заметка"]])", "[1]");
    std::string bytes = dir.read("param.dbf");
    // Reads a little-endian 16-bit word, the byte order of the dBASE header.
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    };
    // Bytes 8-9 of the header hold the header length, and bytes 10-11 hold the record length.
    const std::size_t hlen = u16(8), reclen = u16(10);
    ASSERT_EQ(static_cast<unsigned char>(bytes[29]), 0x26) << "the peer marks code page 866";
    bytes[14] = 0x01;                    // a reserved byte another program uses
    // A record starts with its one-byte deletion mark and NAME C(6) fills bytes 1-6, so hlen + 7
    // is the OK byte of the first record.
    bytes[hlen + 0 * reclen + 7] = '?';  // OK of the first record: not set
    // Only the low byte of the 32-bit record count at bytes 4-7 is changed. The count drops from 3
    // to 2, while the third record's bytes stay in the file.
    bytes[4] = 2;                        // a writer died before it counted the third record
    dir.write("param.dbf", bytes);
    // The memo is read after the edits, so the final comparison shows that the rebuild rewrote no
    // memo block.
    const std::string memo = dir.read("param.dbt");

    EXPECT_TRUE(merva::patch_param(base()));
    EXPECT_FALSE(traced(kParamFailed)) << trace();
    const std::string after = dir.read("param.dbf");
    ASSERT_GT(after.size(), 32u);
    // This range includes the reserved byte 14 set above and the code page mark at byte 29. Byte
    // 0, checked next, is the version byte.
    EXPECT_EQ(after.substr(12, 20), bytes.substr(12, 20)) << "header bytes 12-31";
    EXPECT_EQ(static_cast<unsigned char>(after[0]), static_cast<unsigned char>(bytes[0]));
    EXPECT_EQ(dir.read("param.dbt"), memo);
    // KEYS adds a 32-byte field descriptor, so the header grows, and records must be found at the
    // new header length rather than at hlen.
    const std::size_t new_hlen = static_cast<unsigned char>(after[8]) | static_cast<unsigned char>(after[9]) << 8;
    // The third record, found past the old count, is now counted: 3, not 2.
    EXPECT_EQ(after[4], 3) << "every whole record counted";
    // NAME and OK keep their places ahead of the appended KEYS, so new_hlen + 7 is again the first
    // record's OK byte, still '?'.
    EXPECT_EQ(after[new_hlen + 7], '?');
    // The peer reads '?' as None. The deleted second record shows '*', and each line ends with '|'
    // followed by the blank new KEYS.
    EXPECT_EQ(python("rows param.dbf"),
              " один|None|первая заметка|\n"
              "*два|False|вторая|\n"
              " три|True|третья заметка|");
}

// A table whose memo file is missing is not rebuilt: the patch fails, and
// neither file appears or changes.
TEST_F(PatchTables, ParamWhoseMemoFileIsMissingIsLeftAlone) {
    make("param.dbf", "NAME C(4); NOTE M", R"([["a", "текст"]])");
    // Without param.dbt, the NOTE M field has no memo file.
    std::filesystem::remove(dir.host() / "param.dbt");
    const std::string before = dir.read("param.dbf");
    EXPECT_FALSE(merva::patch_param(base()));
    EXPECT_EQ(dir.read("param.dbf"), before);
    EXPECT_TRUE(traced(kParamFailed)) << trace();
    EXPECT_EQ(files(), (std::set<std::string>{"param.dbf"}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(PatchTables, WiderKeysWhoseTextsFitIsNarrowed) {
    // The deleted first record is checked too: "short" fits in 30, so the field narrows, and both
    // values survive.
    make("param.dbf", "KEYS C(40)", R"([["short"], [""]])", "[0]");
    merva::patch_param(base());
    EXPECT_EQ(check("param.dbf", "KEYS C(30)", "short ''"), "intact");
}

TEST_F(PatchTables, DamagedOrHeldParamIsLeftWholeWithATraceRecord) {
    // A damaged table: its bytes stay and nothing is left beside it.
    dir.write("param.dbf", "this is no table at all");
    // The content is no dBASE header at all.
    merva::patch_param(base());
    EXPECT_EQ(dir.read("param.dbf"), "this is no table at all");
    EXPECT_TRUE(traced(kParamFailed));
    EXPECT_EQ(files(), (std::set<std::string>{"param.dbf"}));
    EXPECT_TRUE(errors.empty());

    // A table another program has open is not rebuilt under it.
    std::filesystem::remove(dir.host() / "param.dbf");
    make("param.dbf", "NAME C(4)", R"([["a"]])");
    const std::string before = dir.read("param.dbf");
    // The log is reset, so the next traced() reflects only the open-table case.
    std::filesystem::remove(dir.host() / "merva.log");
    rt::set(n::TraceFile, dir.win("merva.log"));
    // A second handle keeps param.dbf open while patch_param runs and is closed only after it
    // returns.
    const int other = rt::fs::fopen(dir.win("param.dbf"), 2 | 64);
    ASSERT_GE(other, 0);
    merva::patch_param(base());
    rt::fs::fclose(other);
    EXPECT_EQ(dir.read("param.dbf"), before);
    EXPECT_TRUE(traced(kParamFailed));
    EXPECT_EQ(files(), (std::set<std::string>{"param.dbf"}));
    EXPECT_TRUE(errors.empty());

    // A table whose memo file another program holds.
    make("param.dbf", "NAME C(4); NOTE M", R"([["a", "text"]])");
    const int memo = rt::fs::fopen(dir.win("param.dbt"), 0 | 64);
    ASSERT_GE(memo, 0);
    merva::patch_param(base());
    rt::fs::fclose(memo);
    EXPECT_EQ(check("param.dbf", "NAME C(4); NOTE M"), "intact");
}

TEST_F(PatchTables, ScratchTableTakesAFreeNameAndSuiteFilesStay) {
    // A suite table tmp.dbf with its memo, and an index tmp1.ntx, already occupy those names. The
    // patch must use a free name for its scratch table and leave these three files byte for byte
    // the same.
    make("tmp.dbf", "OTHER C(3); NOTE M", R"([["x", "suite memo"]])");
    dir.write("tmp1.ntx", "suite index");
    const std::string tmp_dbf = dir.read("tmp.dbf"), tmp_dbt = dir.read("tmp.dbt");
    make("param.dbf", "NAME C(4); NOTE M", R"([["a", "param memo"]])");
    merva::patch_param(base());
    EXPECT_EQ(check("param.dbf", "NAME C(4); NOTE M; KEYS C(30)"), "intact");
    EXPECT_EQ(dir.read("tmp.dbf"), tmp_dbf);
    EXPECT_EQ(dir.read("tmp.dbt"), tmp_dbt);
    EXPECT_EQ(dir.read("tmp1.ntx"), "suite index");
    EXPECT_EQ(files(), (std::set<std::string>{"param.dbf", "param.dbt", "tmp.dbf", "tmp.dbt", "tmp1.ntx"}));
}

TEST_F(PatchTables, IndexesOverKeysAreReportedAndOthersStayValid) {
    // NAME values are stored out of order (b, a, c), so the first entry of the NAME index is
    // record 2.
    make("param.dbf", "NAME C(6); KEYS C(10)", R"([["b", "k2"], ["a", "k1"], ["c", "k3"]])");
    ASSERT_TRUE(use(dir.win("param.dbf"), "PARAM", false));
    // One index is built over UPPER(KEYS) and another over NAME, both in the NTX files named.
    fn("DBCREATEINDEX", {Value(dir.win("bykeys.ntx")), Value("UPPER(KEYS)"), Value()});
    fn("DBCREATEINDEX", {Value(dir.win("byname.ntx")), Value("NAME"), Value()});
    fn("DBCLOSEAREA");
    ASSERT_TRUE(errors.empty());
    merva::patch_param(base());
    EXPECT_EQ(check("param.dbf", "NAME C(6); KEYS C(30)", "k2 k1 k3"), "intact");
    const std::string log = trace();
    // The log must ask for bykeys.ntx to be rebuilt (the index on field KEYS needs rebuilding) and
    // must never name byname.ntx.
    EXPECT_NE(log.find("индекс по полю KEYS нужно перестроить"_866), std::string::npos) << log;
    EXPECT_NE(log.find("bykeys.ntx"), std::string::npos) << log;
    EXPECT_EQ(log.find("byname.ntx"), std::string::npos) << log;
    // Records kept their numbers, so the index over NAME still leads to them.
    ASSERT_TRUE(use(dir.win("param.dbf"), "PARAM", true));
    fn("DBSETINDEX", {Value(dir.win("byname.ntx"))});
    fn("DBGOTOP");
    // byname.ntx still leads first to "a", record 2, whose KEYS now reads k1 padded to the
    // 30-character width.
    EXPECT_EQ(fn("RECNO").num(), 2);
    EXPECT_EQ(field_text(2), std::string("k1") + std::string(28, ' '));
}

TEST_F(PatchTables, MissingBaseOrTableIsSkippedQuietly) {
    // A folder that does not exist, then the empty test folder: neither call traces a failure, and
    // no file is created.
    merva::patch_param(dir.win("NOWHERE"));
    merva::patch_param(base());
    EXPECT_FALSE(traced(kParamFailed));
    EXPECT_TRUE(files().empty());
}

const std::string kSettingFailed = "возникли ошибки при обновлении базы setting.dbf"_866;
// All four fields that patch_setting writes, plus a memo that the new records leave blank.
constexpr const char* kSetting = "KP C(2); NAME C(30); PATH C(40); ZIP1 C(14); NOTE M";

TEST_F(PatchTables, SettingWithoutMmAndUuGetsBothRecordsMmFirst) {
    // AA stays first, and MM then UU are appended. PATH is the install folder followed by "\MENU"
    // or "\UPD".
    make("setting.dbf", kSetting, R"([["AA", "Другое", "C:\\A", "AA.ZIP", "своё"]])");
    merva::patch_setting(base(), "C:\\SUITE\\MERVA");
    EXPECT_EQ(python("rows setting.dbf"),
              " AA|Другое|C:\\A|AA.ZIP|своё\n"
              " MM|Главное меню|C:\\SUITE\\MERVA\\MENU|MM##_##@.ZIP|\n"
              " UU|Установка новых версий|C:\\SUITE\\MERVA\\UPD|UU##_##@.ZIP|");
    EXPECT_FALSE(traced(kSettingFailed)) << trace();
    EXPECT_TRUE(errors.empty());
}

TEST_F(PatchTables, SettingPathsUnderADriveRootHaveOneSeparator) {
    make("setting.dbf", kSetting, "[]");
    // With the root "R:\" as the install folder, the paths are R:\MENU and R:\UPD, with no doubled
    // backslash.
    merva::patch_setting(base(), "R:\\");
    EXPECT_EQ(python("rows setting.dbf"),
              " MM|Главное меню|R:\\MENU|MM##_##@.ZIP|\n"
              " UU|Установка новых версий|R:\\UPD|UU##_##@.ZIP|");
}

TEST_F(PatchTables, SettingRewritesTheFirstVisibleRecordOfEachCodeInAnyCase) {
    // Row 0 is deleted and hidden, so the lower-case "mm" in row 1 is the first visible MM. It is
    // rewritten, keeping its KP case and its memo. The later "MM" stays as it was, and "uu" is
    // filled in rather than a new UU being appended.
    make("setting.dbf", kSetting,
         R"([["MM", "удалённая", "X", "X", "a"], ["mm", "старое", "Y", "Y", "b"], ["MM", "второе", "Z", "Z", "c"],
             ["uu", "", "", "", "d"]])",
         "[0]");
    merva::patch_setting(base(), "D:\\S");
    EXPECT_EQ(python("rows setting.dbf"),
              "*MM|удалённая|X|X|a\n"
              " mm|Главное меню|D:\\S\\MENU|MM##_##@.ZIP|b\n"
              " MM|второе|Z|Z|c\n"
              " uu|Установка новых версий|D:\\S\\UPD|UU##_##@.ZIP|d");
    EXPECT_TRUE(errors.empty());
}

TEST_F(PatchTables, SettingWhoseLocksAnotherProgramHoldsEndsWithATraceRecordAndStaysWhole) {
    struct Case {
        const char* what;
        const char* rows;
        long long offset;  // the byte the other program holds
        const char* after;
    } cases[] = {
        // The MM record is locked: the lock dialog has no box to draw, UU is not looked at.
        {"record lock", R"([["MM", "n", "p", "z", "m"]])", 1000000001LL, " MM|n|p|z|m"},
        // The record an append would add is locked: the append is refused.
        {"new record's lock", R"([["AA", "n", "p", "z", "m"]])", 1000000002LL, " AA|n|p|z|m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir.host() / "merva.log");
        rt::set(n::TraceFile, dir.win("merva.log"));
        make("setting.dbf", kSetting, c.rows);
        const std::string before = dir.read("setting.dbf");
        {
            // Seconds 0 keeps the lock until the inner block ends, so the lock outlasts
            // patch_setting. The destructor releases it before the table is read back.
            Holder other(*this, "setting.dbf", c.offset, 0);
            ASSERT_TRUE(other.holding());
            merva::patch_setting(base(), "C:\\S");
        }
        EXPECT_TRUE(traced(kSettingFailed)) << trace();
        EXPECT_EQ(dir.read("setting.dbf"), before);
        EXPECT_EQ(python("rows setting.dbf"), c.after);
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(PatchTables, SettingWaitsWhileAnotherProgramAppends) {
    make("setting.dbf", kSetting, R"([["MM", "n", "p", "z", "m"]])");
    {
        // The holder exits after one second, so patch_setting must wait rather than fail: there is
        // no failure trace, and both records are written.
        Holder other(*this, "setting.dbf", 1000000000LL, 1);  // the append lock, for a second
        ASSERT_TRUE(other.holding());
        merva::patch_setting(base(), "C:\\S");
    }
    EXPECT_EQ(python("rows setting.dbf"),
              " MM|Главное меню|C:\\S\\MENU|MM##_##@.ZIP|m\n"
              " UU|Установка новых версий|C:\\S\\UPD|UU##_##@.ZIP|");
    EXPECT_FALSE(traced(kSettingFailed)) << trace();
}

TEST_F(PatchTables, SettingWithoutItsFieldsEndsWithATraceRecord) {
    make("setting.dbf", "KP C(2); NAME C(30)", R"([["AA", "x"]])");
    const std::string before = dir.read("setting.dbf");
    merva::patch_setting(base(), "C:\\S");
    EXPECT_TRUE(traced(kSettingFailed));
    EXPECT_EQ(dir.read("setting.dbf"), before);
    EXPECT_TRUE(errors.empty());
}

// A value longer than its field is never stored cut: the table stays as it
// was, whether the record is there or would be new, and the reason names the
// field and the record. A value that just fits is written whole.
TEST_F(PatchTables, SettingValueLongerThanItsFieldLeavesTheTableAsItWas) {
    // The install path is 55 characters long, so "\MENU" makes 60: one more than PATH C(59), and
    // an exact fit for C(60).
    const std::string suite = "C:\\Очень длинное имя каталога для проверки ширины\\MERVA"_866;  // 55
    struct Case {
        const char* what;
        const char* structure;
        const char* rows;
        std::string install;
        std::string why;  // "" when it fits
    } cases[] = {
        {"PATH of MM, the record there", "KP C(2); NAME C(30); PATH C(59); ZIP1 C(14)", R"([["MM", "n", "p", "z"]])",
         suite, "поле PATH (59) короче значения MM"_866},
        {"NAME of UU: MM, which fits, is not written either", "KP C(2); NAME C(20); PATH C(60); ZIP1 C(14)",
         R"([["MM", "n", "p", "z"]])", "C:\\S", "поле NAME (20) короче значения UU"_866},
        {"ZIP1 of MM, no records", "KP C(2); NAME C(30); PATH C(60); ZIP1 C(11)", "[]", "C:\\S",
         "поле ZIP1 (11) короче значения MM"_866},
        {"just fits", "KP C(2); NAME C(22); PATH C(60); ZIP1 C(12)", "[]", suite, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir.host() / "merva.log");
        make("setting.dbf", c.structure, c.rows);
        const std::string before = dir.read("setting.dbf");
        // why starts as "unset", so the test sees that success leaves it empty.
        std::string why = "unset";
        EXPECT_EQ(merva::patch_setting(base(), c.install, &why), c.why.empty());
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(traced(kSettingFailed), !c.why.empty()) << trace();
        if (!c.why.empty()) {
            EXPECT_EQ(dir.read("setting.dbf"), before);
        } else {
            // The install path is converted with rt::to_utf8 to match the peer's printed rows.
            // There is no memo field, so each line has four values.
            EXPECT_EQ(python("rows setting.dbf"), " MM|Главное меню|" + rt::to_utf8(c.install) +
                                                      "\\MENU|MM##_##@.ZIP\n" + " UU|Установка новых версий|" +
                                                      rt::to_utf8(c.install) + "\\UPD|UU##_##@.ZIP");
        }
        EXPECT_TRUE(errors.empty());
    }
}

}  // namespace
#endif
