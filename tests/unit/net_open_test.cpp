// Shared table opening without dialogs: table spec strings, logical names
// through the setup table and its in-memory copy, the open modes of NET_USE
// and DBOPEN, and program folders from the table CFG.
#include "net_open_support.h"

#include "rt/memvar.h"

using rt::Value;
using test::NetTest;

namespace {

TEST(TableSpecs, NamesIndexesAndAliasAsTheSpecGivesThem) {
    struct Case {
        const char* spec;
        const char* table;
        std::vector<std::string> indexes;
        const char* alias;
    } cases[] = {
        {"CFG/CFG", "CFG", {"CFG"}, ""},
        {" cust / i1 , i2 ", "cust", {"i1", "i2"}, ""},
        {"cust;i1,i2;ALIAS c2", "cust", {"i1", "i2"}, "c2"},
        // Two parts: the last one is one more name, never split at ",".
        {"cust;alias C2", "cust", {}, "C2"},
        {"cust;i1,i2", "cust", {"i1,i2"}, ""},
        {"cust;i1;i2,i3", "cust", {"i1", "i2,i3"}, ""},
        // With "/" in the first part its indexes win; the middle part is not used.
        {"cust/i1;x;y", "cust", {"i1", "y"}, ""},
        {"cust;i1;DELETE", "cust", {"i1"}, ""},
        {"cust;i1;xDeletex", "cust", {"i1"}, ""},
        {"cust/,i1,,i2", "cust", {"i1", "i2"}, ""},
        {"ALIASa;cust", "cust", {}, "a"},
        {"&tname/&iname;ALIAS&aname", "&tname", {"&iname"}, "&aname"},
        {";;", "", {}, ""},
        {"ALIASx", "", {}, "x"},
    };
    for (const Case& c : cases) {
        const merva::TableSpec s = merva::parse_table_spec(c.spec);
        EXPECT_EQ(s.table, c.table) << c.spec;
        EXPECT_EQ(s.indexes, c.indexes) << c.spec;
        EXPECT_EQ(s.alias, c.alias) << c.spec;
    }
}

TEST(TableSpecs, SetupFoldersLoseBlanksAndOneTrailingSlash) {
    EXPECT_EQ(merva::setup_folder("C: \\DATA\\ "), "C:\\DATA");
    EXPECT_EQ(merva::setup_folder("C:\\DATA\\\\"), "C:\\DATA\\");
    EXPECT_EQ(merva::setup_folder("   "), "");
}

// ---- logical names -----------------------------------------------------------------

class NetOpn : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        setup({{"cust", "C: \\DATA\\ ", 1},
               {"excl", "D:\\X", 0},
               {"odd", "", 7},
               {"based", "E:\\B", 1, " real "},
               {"custxxxx", "F:\\LONG", 0},
               {"hidden", "G:\\H", 0, "", 1}});
    }
    // NET_OPN through the registry, the name by reference.
    static Value opn(std::string& name, Value path_flag = Value(), Value force = Value()) {
        auto cell = std::make_shared<Value>(name);
        rt::Args a{Value(rt::Cell(cell))};
        if (!path_flag.is_nil()) a.push(path_flag);
        else a.push_missing();
        if (!force.is_nil()) a.push(force);
        const Value answer = rt::call("NET_OPN", a);
        name = cell->text();
        return answer;
    }
};

TEST_F(NetOpn, DirectLookupsGiveModeFolderAndBaseName) {
    struct Case {
        const char* name;
        double mode;
        const char* netpath;
        const char* with_path;
        const char* name_after;
    } cases[] = {
        {"cust", 1, "C:\\DATA", "C:\\DATA\\", "cust"},
        {"CUST", 1, "C:\\DATA", "C:\\DATA\\", "CUST"},
        {"excl", 0, "D:\\X", "D:\\X\\", "excl"},
        {"odd", 7, "", "", "odd"},
        {"based", 1, "E:\\B", "E:\\B\\", "real"},
        {"custxxxxyyy", 0, "F:\\LONG", "F:\\LONG\\", "custxxxxyyy"},
        {"missing", 1, "", "", "missing"},
        // A row left out of the cache is still a row of the table.
        {"hidden", 0, "G:\\H", "G:\\H\\", "hidden"},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(opn(name).num(), c.mode) << c.name;
        EXPECT_EQ(netpath(), c.netpath) << c.name;
        EXPECT_EQ(name, c.name_after) << c.name;
        name = c.name;
        EXPECT_EQ(rt::cstr(opn(name, Value(true))), c.with_path) << c.name;
        EXPECT_EQ(netpath(), c.netpath) << c.name;
    }
    // The setup table is closed again and the caller's area selected.
    EXPECT_EQ(rt::rdd::current_area(), 1);
    EXPECT_EQ(rt::rdd::area_of("Set"), 0);
}

TEST_F(NetOpn, EmptyNamesAndMissingFilesOrVariables) {
    std::string empty;
    EXPECT_EQ(opn(empty).num(), 2);
    EXPECT_EQ(rt::call("NET_OPN").num(), 2);

    // Without the index file the table is not read: shared, current folder.
    std::filesystem::remove(dir.host() / "setup.ntx");
    std::string name = "excl";
    EXPECT_EQ(opn(name).num(), 1);
    EXPECT_EQ(netpath(), "");

    // The host variables are read unguarded: their absence is the run-time
    // error for a variable that does not exist.
    rt::publics_clear();
    errors.clear();
    opn(name);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().gencode, static_cast<int>(rt::Gen::NoVar));
}

TEST_F(NetOpn, TheCacheHoldsRowsInOrderAndIsLookedUpInstead) {
    // A deleted row is hidden by SET DELETED as every record walk hides it.
    rt::rdd::use_area(false, dir.win("setup"), "S", Value(false), false);
    rt::rdd::go_to(3);
    rt::rdd::set_deleted(true);
    rt::rdd::close_area();
    rt::set(rt::set_no::Deleted, Value(true));

    rt::call("SET2ARR");
    const Value arr = rt::var_get("ARR_SET");
    ASSERT_TRUE(arr.is_array());
    auto column = [&](std::size_t i) {
        std::vector<std::string> out;
        for (const Value& v : *rt::at1(arr, i).arr()) out.push_back(v.is_text() ? v.text() : rt::alltrim(rt::cstr(v)));
        return out;
    };
    EXPECT_EQ(column(1), (std::vector<std::string>{"cust    ", "excl    ", "based   ", "custxxxx"}));
    EXPECT_EQ(column(2), (std::vector<std::string>{"C:\\DATA", "D:\\X", "E:\\B", "F:\\LONG"}));
    EXPECT_EQ(column(3), (std::vector<std::string>{"1", "0", "1", "0"}));

    // Through the cache the table is not read and BASE does not reach the name.
    std::filesystem::remove(dir.host() / "setup.dbf");
    std::string name = "based";
    EXPECT_EQ(rt::cstr(opn(name, Value(true))), "E:\\B\\");
    EXPECT_EQ(name, "based");
    name = "hidden";
    EXPECT_EQ(opn(name).num(), 1);
    EXPECT_EQ(netpath(), "");
}

TEST_F(NetOpn, TheForceFlagReadsTheTableWhileTheCacheExists) {
    rt::call("SET2ARR");
    // A row changed later is seen only when forced.
    rt::rdd::use_area(false, dir.win("setup"), "S", Value(false), false);
    rt::rdd::go_to(1);
    rt::rdd::fieldput(3, Value(0));
    rt::rdd::close_area();
    std::string name = "cust";
    EXPECT_EQ(opn(name).num(), 1);
    EXPECT_EQ(opn(name, Value(), Value(true)).num(), 0);
    name = "based";
    opn(name, Value(), Value(true));
    EXPECT_EQ(name, "real");
}

// ---- NET_USE ------------------------------------------------------------------------

class NetUse : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        std::filesystem::create_directories(dir.host() / "data");
        for (const char* name : {"cust", "excl", "odd", "real"}) {
            const std::string path = table(std::string("data\\") + name + ".dbf",
                                           {row("NAME", "C", 8), row("N", "N", 3)},
                                           {{Value("b"), Value(2)}, {Value("a"), Value(1)}});
            index(path, dir.win(std::string("data\\") + name + ".ntx"), "NAME");
            index(path, dir.win(std::string("data\\") + name + "2.ntx"), "STR(N, 3)");
        }
        const std::string data = dir.win("data");
        setup({{"cust", data + "\\", 1}, {"excl", data, 0}, {"odd", data, 7}, {"based", data, 1, "real"}});
    }
    static void use(const char* spec, Value exclusive = Value(), Value lookup = Value()) {
        rt::Args a{Value(spec)};
        a.push(exclusive);
        if (!lookup.is_nil()) a.push(lookup);
        rt::call("NET_USE", a);
    }
    std::string data(const char* file) const { return dir.win(std::string("data\\") + file); }
};

TEST_F(NetUse, OpenModesFollowTheSetupTableAndTheExclusiveArgument) {
    struct Case {
        const char* spec;
        Value exclusive;
        const char* file;
        bool shared;
    } cases[] = {
        {"cust/cust", Value(), "cust.dbf", true},     {"cust/cust", Value(true), "cust.dbf", false},
        {"cust/cust", Value("x"), "cust.dbf", false}, {"cust/cust", Value(0), "cust.dbf", true},
        {"excl/excl", Value(), "excl.dbf", false},    {"excl/excl", Value(false), "excl.dbf", false},
    };
    for (const Case& c : cases) {
        use(c.spec, c.exclusive);
        ASSERT_TRUE(rt::rdd::used()) << c.spec;
        EXPECT_EQ(others_may_open(data(c.file)), c.shared) << c.spec << " " << rt::cstr(c.exclusive);
        rt::rdd::close_area();
    }
    // The folder comes from the setup table, with "\" appended in NETPATH.
    EXPECT_EQ(netpath(), dir.win("data") + "\\");
}

TEST_F(NetUse, IndexesAliasAndTheBaseName) {
    use("cust;cust2,cust;ALIAS c2");
    ASSERT_TRUE(rt::rdd::used());
    EXPECT_EQ(alias(), "C2");
    EXPECT_EQ(rt::rdd::order_key(1), "STR(N, 3)");
    EXPECT_EQ(rt::rdd::order_key(2), "NAME");
    EXPECT_EQ(rt::rdd::order_key(3), "");
    rt::rdd::go_top();
    EXPECT_EQ(rt::rdd::fieldget(2).num(), 1);

    // A BASE field names the real file.
    use("based/real;DELETE");
    ASSERT_TRUE(rt::rdd::used());
    EXPECT_EQ(alias(), "REAL");
    EXPECT_EQ(rt::rdd::order_key(1), "NAME");

    // The lookup name decides the mode; the table name keeps its own name.
    use("cust", Value(), Value("excl"));
    ASSERT_TRUE(rt::rdd::used());
    EXPECT_EQ(alias(), "CUST");
    EXPECT_FALSE(others_may_open(data("cust.dbf")));
    EXPECT_EQ(rt::rdd::order_key(1), "");
}

TEST_F(NetUse, IndirectNamesAreEvaluated) {
    rt::public_declare("TNAME", Value("cust"));
    rt::public_declare("INAME", Value("cust2"));
    rt::public_declare("ANAME", Value("ind"));
    use("&tname/&iname;ALIAS&aname");
    ASSERT_TRUE(rt::rdd::used());
    EXPECT_EQ(alias(), "IND");
    EXPECT_EQ(rt::rdd::order_key(1), "STR(N, 3)");
}

TEST_F(NetUse, AnEmptySpecClosesTheCurrentTable) {
    for (const char* spec : {"", "  ", ";;", "ALIASx;DELETE"}) {
        use("cust/cust");
        ASSERT_TRUE(rt::rdd::used());
        use(spec);
        EXPECT_FALSE(rt::rdd::used()) << '"' << spec << '"';
    }
    use("cust");
    rt::call("NET_USE");
    EXPECT_FALSE(rt::rdd::used());
}

TEST_F(NetUse, AnotherModeOpensNothingAndAMissingFileGoesToTheErrorHandler) {
    use("cust/cust");
    use("odd/odd2");
    // Nothing was opened; the indexes went to the table that stayed open.
    EXPECT_EQ(alias(), "CUST");
    EXPECT_EQ(rt::rdd::order_key(1), "STR(N, 3)");

    rt::rdd::close_area();
    errors.clear();
    use("nosuch/nosuch");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].gencode, static_cast<int>(rt::Gen::Open));
    EXPECT_EQ(errors[0].oscode, rt::fs::err::FileNotFound);
    EXPECT_FALSE(rt::rdd::used());
}

// ---- DBOPEN -------------------------------------------------------------------------

class DbOpen : public NetUse {
protected:
    Value open(Value area, const char* file, const char* flags, Value indexes = Value(), const char* lookup = "",
               const char* alias = "") {
        return rt::call("DBOPEN", {area, Value(file), Value(lookup), Value(alias), Value(flags), indexes});
    }
    // Whether the current table refuses writes as a read-only open does.
    bool refuses_writes() {
        errors.clear();
        rt::rdd::go_top();
        rt::rdd::fieldput(2, Value(9));
        rt::rdd::commit();
        return !errors.empty() && errors.back().gencode == static_cast<int>(rt::Gen::ReadOnly);
    }
};

TEST_F(DbOpen, FlagsAndTheSetupModeDecideTheOpen) {
    struct Case {
        const char* file;
        const char* flags;
        bool shared, readonly;
    } cases[] = {
        {"excl", "", true, false},                                 // empty flags: shared whatever the mode
        {"cust", "E", false, false},  {"excl", "R", false, true},  // neither E nor S: the setup mode
        {"cust", "r", true, true},    {"excl", "S", true, false},
        {"excl", "ES", false, false}, {"odd", "W", false, false},  // another mode counts as not shared
        {"cust", "QW", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(open(Value(2), c.file, c.flags).log()) << c.file << " " << c.flags;
        EXPECT_EQ(rt::rdd::current_area(), 2);
        EXPECT_EQ(others_may_open(data((std::string(c.file) + ".dbf").c_str())), c.shared) << c.file << " " << c.flags;
        EXPECT_EQ(refuses_writes(), c.readonly) << c.file << " " << c.flags;
    }
    // The error block in force before is in force again.
    const Value before = rt::errorblock();
    open(Value(2), "cust", "");
    EXPECT_EQ(rt::errorblock().block().get(), before.block().get());
}

TEST_F(DbOpen, AreaAloneClosesIndexesFromTheArrayAndTheLookupName) {
    EXPECT_TRUE(open(Value(3), "cust", "", Value::array({Value(" cust2 "), Value("cust")}), "", "C3").log());
    EXPECT_EQ(alias(), "C3");
    EXPECT_EQ(rt::rdd::order_key(1), "STR(N, 3)");
    EXPECT_EQ(rt::rdd::order_key(2), "NAME");

    // The area alone (by alias): the table there is closed.
    rt::rdd::select_area(1);
    EXPECT_TRUE(rt::call("DBOPEN", {Value("C3")}).log());
    EXPECT_EQ(rt::rdd::current_area(), 3);
    EXPECT_FALSE(rt::rdd::used());
    EXPECT_TRUE(rt::call("DBOPEN").log());

    // The lookup name decides the mode; the file name stays.
    EXPECT_TRUE(open(Value(1), "cust", "R", Value(), "excl").log());
    EXPECT_EQ(alias(), "CUST");
    EXPECT_FALSE(others_may_open(data("cust.dbf")));
}

TEST_F(DbOpen, QuietFlagsReportAHeldTableAsFalseWithNetErr) {
    const int holder = hold(data("cust.dbf"));
    for (const char* flags : {"W", "Q", "SW"}) {
        errors.clear();
        rt::rdd::neterr(false);
        EXPECT_FALSE(open(Value(1), "cust", flags).log()) << flags;
        EXPECT_TRUE(rt::rdd::neterr()) << flags;
        EXPECT_FALSE(rt::rdd::used()) << flags;
        // "W" answers the refusal itself; "Q" leaves it to the standing handler.
        EXPECT_EQ(errors.size(), std::string(flags).find('Q') != std::string::npos ? 1u : 0u) << flags;
    }
    // OPENDBFQ hands any other error to the previous block with retry and
    // default switched off.
    errors.clear();
    EXPECT_FALSE(open(Value(1), "nosuch", "W").log());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].oscode, rt::fs::err::FileNotFound);
    EXPECT_FALSE(errors[0].canretry);
    EXPECT_FALSE(errors[0].candefault);
    release(holder);
}

// ---- program folders ----------------------------------------------------------------

class CfgPath : public NetUse {
protected:
    void SetUp() override {
        NetUse::SetUp();
        const std::string prog = dir.win("prog");
        std::filesystem::create_directories(dir.host() / "prog" / "run");
        std::filesystem::create_directories(dir.host() / "prog" / "set");
        const std::string path = table("cfg.dbf",
                                       {row("CODE", "C", 6), row("PATH", "C", 60), row("P_RUN", "C", 10),
                                        row("P_CON", "C", 10), row("P_SET", "C", 10), row("P_PRV", "C", 10)},
                                       {{Value("PROG"), Value(" " + prog + "\\ "), Value("run\\"), Value("\\con"),
                                         Value(" \\set\\ "), Value("")},
                                        {Value("PRX"), Value("C:\\PRX"), Value(""), Value(""), Value(""), Value("")},
                                        {Value("PR"), Value("C:\\PR\\"), Value(""), Value(""), Value(""), Value("")}});
        index(path, dir.win("cfg.ntx"), "CODE");
        // The program's own setup table in its folder of type 3.
        setup({{"cust", "data", 1}, {"excl", "D:\\other\\", 0}}, "prog\\set");
        rt::public_declare("SET_UP", Value(dir.win("nosuch")));
        rt::public_declare("ISET_UP", Value(dir.win("nosuch")));
        folder = std::make_unique<test::InFolder>(dir.win());
    }
    void TearDown() override {
        rt::rdd::close_all();
        folder.reset();
        NetUse::TearDown();
    }
    static Value cfg(const char* code, int type, bool slash) {
        rt::Args a{Value(code), Value(type)};
        if (slash) a.push(Value(true));
        return rt::call("CFG_PATH", a);
    }
    std::unique_ptr<test::InFolder> folder;
};

TEST_F(CfgPath, FoldersByTypeFromTheTableCfg) {
    const std::string prog = dir.win("prog");
    struct Case {
        const char* code;
        int type;
        bool slash;
        std::string want;
    } cases[] = {
        {"PROG", 1, false, prog + "\\run"},
        {"PROG", 1, true, prog + "\\run\\"},
        {"PROG", 2, false, prog + "\\con"},
        {"PROG", 3, true, prog + "\\set\\"},
        {"PROG", 4, true, prog + "\\"},
        {"PROG", 5, false, prog},
        {"PRX", 3, true, "C:\\PRX\\"},
        {"PR", 1, false, "C:\\PR"},
        {"P", 1, true, ""},
        {"NOPE", 1, true, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(rt::cstr(cfg(c.code, c.type, c.slash)), c.want) << c.code << " " << c.type;
    // CFG was opened for each call and closed again.
    EXPECT_EQ(rt::rdd::area_of("CFG"), 0);
}

TEST_F(CfgPath, AnOpenCfgStaysOpenAndTheCallersAreaIsSelectedAgain) {
    rt::rdd::select_area(4);
    rt::rdd::use_area(false, dir.win("data\\cust"), "MINE", Value(true), false);
    rt::rdd::select_area(2);
    rt::call("NET_USE", {Value("CFG/CFG")});
    rt::rdd::go_bottom();
    rt::rdd::select_area(4);
    EXPECT_EQ(rt::cstr(cfg("PRX", 1, false)), "C:\\PRX");
    EXPECT_EQ(rt::rdd::current_area(), 4);
    EXPECT_EQ(rt::rdd::area_of("CFG"), 2);
}

TEST_F(CfgPath, AnotherProgramsTableFolder) {
    rt::public_declare("SET_UP", Value("mine"));
    rt::public_declare("ISET_UP", Value("imine"));
    const Value got = rt::call("NET_OPNE", {Value("PROG"), Value("cust"), Value(true)});
    EXPECT_EQ(got.text(), dir.win("prog") + "\\run\\data\\");
    EXPECT_EQ(rt::cstr(rt::call("NET_OPNE", {Value("PROG"), Value("excl"), Value(true)})),
              dir.win("prog") + "\\run\\D:\\other\\");
    EXPECT_EQ(rt::cstr(rt::var_get("SET_UP")), "mine");
    EXPECT_EQ(rt::cstr(rt::var_get("ISET_UP")), "imine");

    // Without the path flag the mode is added to a text: the argument error of "+".
    errors.clear();
    rt::call("NET_OPNE", {Value("PROG"), Value("cust")});
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().gencode, static_cast<int>(rt::Gen::Arg));
    EXPECT_EQ(rt::cstr(errors.back().operation), "+");
    EXPECT_EQ(rt::cstr(rt::var_get("SET_UP")), "mine");
}

}  // namespace
