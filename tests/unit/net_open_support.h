// Shared by the table-opening tests: a scratch folder with small tables, a
// setup table that maps logical names, and an error block that records what
// was raised and answers a refused shared open as the program's error
// handler does (NETERR set, the open left to fail quietly).
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "errorsys.h"
#include "net.h"
#include "rdd_support.h"
#include "rt/fs.h"

namespace test {

class NetTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        rt::set(rt::set_no::SoftSeek, rt::Value(true));
        rt::set(rt::set_no::Exact, rt::Value(true));
        recorder.emplace(errors, [this](const rt::Value& error) -> rt::Value {
            rt::Error* e = rt::as_error(error);
            if (on_error) on_error(*e);
            if (e->gencode == 21 && e->oscode == rt::fs::err::SharingViolation && e->candefault)
                return merva::deferror(error);
            return answer;
        });
    }

    // A table with the given structure and records (one value per field).
    std::string table(const std::string& name, std::vector<rt::Value> structure,
                      const std::vector<std::vector<rt::Value>>& records) {
        const std::string path = make(name, std::move(structure));
        fill(path, records);
        return path;
    }
    void fill(const std::string& path, const std::vector<std::vector<rt::Value>>& records) {
        const int back = rt::rdd::select_area(0);
        rt::rdd::use_area(false, path, "FILL", rt::Value(false), false);
        for (const auto& rec : records) {
            rt::rdd::append();
            for (std::size_t i = 0; i < rec.size(); ++i)
                if (!rec[i].is_nil()) rt::rdd::fieldput(static_cast<int>(i + 1), rec[i]);
        }
        rt::rdd::close_area();
        rt::rdd::select_area(back);
    }
    void index(const std::string& table_path, const std::string& ntx, const std::string& key) {
        const int back = rt::rdd::select_area(0);
        rt::rdd::use_area(false, table_path, "IDX", rt::Value(false), false);
        fn("DBCREATEINDEX", {rt::Value(ntx), rt::Value(key), rt::Value(), rt::Value(false)});
        rt::rdd::close_area();
        rt::rdd::select_area(back);
    }

    struct SetupRow {
        const char* name;
        std::string path;
        int mode;
        const char* base = "";
        int pu = 0;
    };
    // The setup table "setup" (NAMEF, PATH, PRIZNAK, BASE, P_U) in `folder`
    // of the scratch folder, indexed on NAMEF, named by SET_UP and ISET_UP.
    void setup(const std::vector<SetupRow>& rows, const std::string& folder = "") {
        const std::string base = folder.empty() ? std::string("setup") : folder + "\\setup";
        if (!folder.empty()) {
            std::string host = folder;
            std::replace(host.begin(), host.end(), '\\', '/');
            std::filesystem::create_directories(dir.host() / host);
        }
        std::vector<std::vector<rt::Value>> recs;
        for (const SetupRow& r : rows)
            recs.push_back({rt::Value(r.name), rt::Value(r.path), rt::Value(r.mode), rt::Value(r.base),
                            rt::Value(r.pu)});
        const std::string path = table(base + ".dbf",
                                       {row("NAMEF", "C", 8), row("PATH", "C", 60), row("PRIZNAK", "N", 1),
                                        row("BASE", "C", 12), row("P_U", "N", 1)},
                                       recs);
        index(path, dir.win(base + ".ntx"), "NAMEF");
        rt::public_declare("SET_UP", rt::Value(dir.win(base)));
        rt::public_declare("ISET_UP", rt::Value(dir.win(base)));
    }

    // Whether a second opener could open the table shared just now.
    bool others_may_open(const std::string& path) {
        const int back = rt::rdd::select_area(0);
        rt::rdd::neterr(false);
        const bool ok = rt::rdd::use_area(false, path, "PROBE", rt::Value(true), true);
        rt::rdd::close_area();
        rt::rdd::select_area(back);
        rt::rdd::neterr(false);
        return ok;
    }
    // Holds a table exclusively in a work area far from the others (a second user).
    int hold(const std::string& path) {
        const int back = rt::rdd::select_area(kHolderArea);
        rt::rdd::use_area(false, path, "HOLDER", rt::Value(false), false);
        const int area = rt::rdd::current_area();
        rt::rdd::select_area(back);
        return area;
    }
    static void release(int area) {
        const int back = rt::rdd::select_area(area);
        rt::rdd::close_area();
        rt::rdd::select_area(back);
    }
    static std::string alias() { return rt::rdd::area_info(rt::rdd::current_area()).alias; }
    static std::string netpath() {
        const rt::Value v = rt::var_get("NETPATH");
        return v.is_text() ? v.text() : std::string();
    }

    static constexpr int kHolderArea = 99;
    std::function<void(const rt::Error&)> on_error;
};

}  // namespace test
