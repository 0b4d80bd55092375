// Fuzz target of the DBF table and DBT memo readers: any bytes open as a
// table or give a clear error; record reads, field values, memo texts and
// the work-area walks end without crashing, hanging or reading outside the
// files, whatever the header's counts and the memo pointers say.
//
// Input: two bytes giving the length of the table file (little endian, cut
// to what there is), the table file's bytes, then the memo file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "../runtime/rdd/dbf.h"
#include "../runtime/rdd/dbt.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/rdd.h"
#include "rt/sets.h"

namespace rdd = rt::rdd;

namespace {

// Walks over any file stay short: a fixed number of steps each way.
constexpr long kSteps = 2048;

struct Files {
    std::filesystem::path host;
    std::string dbf, dbt;  // program paths
    Files() {
        host = std::filesystem::temp_directory_path() / ("merva-dbf-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(host);
        rt::fs::init();
        dbf = rt::fs::from_host((host / "t.dbf").string());
        dbt = rt::fs::from_host((host / "t.dbt").string());
        // Every error of the work-area layer is let fail, as a default answer does.
        rt::errorblock(rt::make_block("FUZZ", [](rt::Args&) -> rt::Value { return false; }));
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(host, ec);
    }
};

void put(const std::filesystem::path& p, const std::uint8_t* data, std::size_t n) {
    std::FILE* f = std::fopen(p.string().c_str(), "wb");
    if (!f) std::abort();
    if (n) std::fwrite(data, 1, n, f);
    std::fclose(f);
}

// The file layer: every record, every field, every memo the fields point at.
void read_files(const Files& files, bool shared) {
    rdd::Dbf table;
    rdd::Failure why;
    if (!table.open(files.dbf, shared, true, why)) {
        if (why.message.empty()) std::abort();  // a refusal always says why
        return;
    }
    rdd::Dbt memo;
    const bool has_memo = table.has_memo() && memo.open(files.dbt, shared, true, why);
    const std::uint32_t n = table.reread_count();
    if (n > table.count_from_size() && table.damage().empty()) std::abort();
    std::string buf(static_cast<std::size_t>(table.record_len()), '\0');
    for (std::uint32_t r = 1; r <= n + 1 && r <= kSteps; ++r) {
        if (!table.read(r, buf.data())) continue;
        for (const rdd::FieldDesc& f : table.fields()) {
            if (f.offset + f.len > table.record_len()) std::abort();
            const char* p = buf.data() + f.offset;
            if (f.type == 'M') {
                std::string warning;
                if (has_memo) memo.read(rdd::memo_block(f, p), &warning);
            } else {
                rdd::decode(f, p);
            }
        }
    }
}

// The work-area layer: a walk down and up, reading every field.
void walk_area(const Files& files) {
    rdd::close_all();
    rdd::select_area(1);
    if (!rdd::use_area(false, files.dbf, "T", rt::Value(false), true)) return;
    auto fields = [] {
        for (int i = 1; i <= rdd::fcount(); ++i) rdd::fieldget(i);
        rdd::deleted();
    };
    long steps = 0;
    for (rdd::go_top(); !rdd::eof() && steps < kSteps; rdd::skip(1), ++steps) fields();
    steps = 0;
    for (rdd::go_bottom(); !rdd::bof() && steps < kSteps; rdd::skip(-1), ++steps) fields();
    rdd::go_to(rdd::lastrec() + 5);
    fields();
    rdd::dbstruct();
    rdd::close_all();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Files files;
    if (size < 2) return 0;
    const std::size_t len = std::min<std::size_t>(size - 2, std::size_t(data[0]) | std::size_t(data[1]) << 8);
    put(files.host / "t.dbf", data + 2, len);
    put(files.host / "t.dbt", data + 2 + len, size - 2 - len);
    read_files(files, true);
    read_files(files, false);
    try {
        walk_area(files);
    } catch (const rt::Break&) {
    }
    return 0;
}
