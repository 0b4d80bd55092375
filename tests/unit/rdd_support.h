// Shared by the table tests: a scratch folder, and an error block that
// records what the table engine raised. The case starts, as every case does,
// from a fresh runtime (every table closed, area 1 selected).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../../runtime/rdd/killpoint.h"
#include "fixtures.h"
#include "rt/sets.h"
#include "recording.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/rdd.h"
#include "rt/start.h"

namespace test {

class TableTest : public testing::Test {
protected:
    void SetUp() override {
        recorder.emplace(errors, [this](const rt::Value&) { return answer; });
    }
    // The tables are closed while their folder is still there.
    void TearDown() override { rt::reset(); }

    // Calls a registered function by name.
    static rt::Value fn(std::string_view name, rt::Args args = {}) { return rt::call(name, std::move(args)); }
    // A table of the given rows {name, type, len, dec} in the scratch folder.
    std::string make(const std::string& name, std::vector<rt::Value> rows) {
        const std::string path = dir.win(name);
        fn("DBCREATE", {rt::Value(path), rt::Value::array(std::move(rows))});
        return path;
    }
    static rt::Value row(const char* name, const char* type, int len, int dec = 0) {
        return rt::Value::array({rt::Value(name), rt::Value(type), rt::Value(len), rt::Value(dec)});
    }
    // Opens in a new area: shared (true/false) and read-only.
    static bool use(const std::string& path, const std::string& alias, bool shared, bool readonly = false) {
        fn("DBUSEAREA",
           {rt::Value(true), rt::Value(), rt::Value(path), rt::Value(alias), rt::Value(shared), rt::Value(readonly)});
        return rt::rdd::used();
    }
    // A text field of the current record, and the text of an expression.
    static std::string field_text(int pos) {
        const rt::Value v = fn("FIELDGET", {rt::Value(pos)});
        return v.text();
    }
    static std::string eval_text(std::string_view expr) {
        const rt::Value v = rt::macro::eval(expr);
        return v.text();
    }
    // Writes a file of the scratch folder in place (many damaged copies:
    // truncating a file to nothing first makes some file systems flush it).
    void put(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path p = dir.host() / name;
        std::FILE* f = std::fopen(p.string().c_str(), std::filesystem::exists(p) ? "r+b" : "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::filesystem::resize_file(p, bytes.size());
    }
    int last_gencode() const { return errors.empty() ? 0 : errors.back().gencode; }

    ScratchDir dir;
    std::vector<rt::Error> errors;
    rt::Value answer = false;  // what the error block answers
    std::optional<RecordErrors> recorder;
};

// Tables whose writes a test stops at a kill point or fails: a rebuild
// after such a stop is noted in the trace log, kept in the scratch folder,
// and no kill point outlives the case.
class KilledTableTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        rt::set(rt::set_no::TraceFile, rt::Value(dir.win("trace.log")));
    }
    void TearDown() override {
        rt::rdd::io::kill_after(-1);
        TableTest::TearDown();
    }
};

}  // namespace test
