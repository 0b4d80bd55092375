// Table engine figures, side by side in one run: shared and exclusive
// appends, a full scan, a filtered scan and index seeks, against the same
// work done by python3-dbf on this machine and against the floor of the
// lock scheme (the lock calls and writes one shared append needs, nothing
// else).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/rdd.h"
#include "rt/sets.h"

namespace rdd = rt::rdd;
using rt::Value;

namespace {

constexpr int kRecords = 100000;
constexpr int kSeeks = 10000;
constexpr int kRounds = 7;      // of the seeks, on both sides
constexpr int kCommits = 2000;  // appends each followed by a DBCOMMIT

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Rows {name, type, len, dec} of the benchmark table.
Value structure() {
    auto row = [](const char* n, const char* t, int l, int d) {
        return Value::array({Value(n), Value(t), Value(l), Value(d)});
    };
    return Value::array({row("NAME", "C", 20, 0), row("PRICE", "N", 10, 2), row("DAY", "D", 8, 0),
                         row("OK", "L", 1, 0)});
}

std::string key_of(int i) {
    char b[32];
    std::snprintf(b, sizeof b, "K%07d", (i * 7919) % kRecords);
    return b;
}

// `n` appends, each with a DBCOMMIT after it when asked (which forces the
// table to disk).
double appends(const std::string& path, bool shared, int n = kRecords, bool commit = false) {
    rdd::create_table(path, structure());
    rdd::use_area(true, path, "B", Value(shared), false);
    const rt::Date day = rt::make_date(2024, 5, 17);
    double t0 = now();
    for (int i = 0; i < n; ++i) {
        rdd::append();
        rdd::fieldput(1, Value(key_of(i)));
        rdd::fieldput(2, Value(i * 0.25, 2));
        rdd::fieldput(3, Value(day));
        rdd::fieldput(4, Value(i % 2 == 0));
        if (commit) rdd::commit();
    }
    rdd::close_area();
    return n / (now() - t0);
}

// The lock scheme's own cost of one shared append.
double floor_appends(const std::string& host) {
    int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::string header(32 + 4 * 32 + 2, '\0');
    header[0] = 3;
    (void)!::pwrite(fd, header.data(), header.size(), 0);
    const std::size_t reclen = 40;
    std::string rec(reclen, ' ');
    rec.push_back('\x1A');
    auto lk = [fd](short type, off_t at, off_t len, int cmd) {
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = at;
        fl.l_len = len;
        return ::fcntl(fd, cmd, &fl);
    };
    off_t held = 0;
    double t0 = now();
    for (int i = 0; i < kRecords; ++i) {
        lk(F_WRLCK, 1000000000, 1, F_OFD_SETLKW);
        struct stat st;
        ::fstat(fd, &st);
        const off_t c = (st.st_size - static_cast<off_t>(header.size())) / static_cast<off_t>(reclen);
        (void)!::pwrite(fd, rec.data(), rec.size(), static_cast<off_t>(header.size()) + c * static_cast<off_t>(reclen));
        unsigned char cnt[7] = {124,
                                5,
                                17,
                                static_cast<unsigned char>((c + 1) & 0xFF),
                                static_cast<unsigned char>(((c + 1) >> 8) & 0xFF),
                                static_cast<unsigned char>(((c + 1) >> 16) & 0xFF),
                                0};
        (void)!::pwrite(fd, cnt, 7, 1);
        if (held) lk(F_UNLCK, held, 1, F_OFD_SETLK);
        held = 1000000000 + c + 1;
        lk(F_WRLCK, held, 1, F_OFD_SETLK);
        lk(F_UNLCK, 1000000000, 1, F_OFD_SETLK);
    }
    double rate = kRecords / (now() - t0);
    ::close(fd);
    return rate;
}

double scan(const std::string& path, const char* filter) {
    rdd::use_area(true, path, "S", Value(false), true);
    if (filter) rdd::set_filter(Value(rt::macro::compile_block(filter)), filter);
    double t0 = now();
    long seen = 0;
    double sum = 0;
    for (rdd::go_top(); !rdd::eof(); rdd::skip(1)) {
        for (int f = 1; f <= 4; ++f) {
            Value v = rdd::fieldget(f);
            if (v.is_number()) sum += v.num();
        }
        ++seen;
    }
    double rate = kRecords / (now() - t0);
    if (seen == 0 || sum < 0) std::printf("(nothing scanned)\n");
    rdd::close_area();
    return rate;
}

// The first round of seeks (the index pages still on disk) and the best of
// kRounds rounds (a round takes a few milliseconds, so one alone measures the
// machine's other load more than the index).
std::pair<double, double> seeks(const std::string& path, const std::string& index) {
    rdd::use_area(true, path, "K", Value(false), true);
    if (!rdd::set_index(index)) {
        rdd::close_area();
        return {0, 0};
    }
    double first = 0, best = 0;
    for (int round = 0; round < kRounds; ++round) {
        int hits = 0;
        double t0 = now();
        for (int i = 0; i < kSeeks; ++i) hits += rdd::seek(Value(key_of(i * 13)), Value(false)) ? 1 : 0;
        const double rate = kSeeks / (now() - t0);
        if (round == 0) first = rate;
        best = std::max(best, rate);
        if (hits != kSeeks) std::printf("(only %d of %d seeks found their key)\n", hits, kSeeks);
    }
    rdd::close_area();
    return {first, best};
}

// python3-dbf's figures, by name, from the peer script.
std::map<std::string, double> peer(const std::filesystem::path& dir) {
    std::map<std::string, double> out;
    const char* py = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::string cmd = std::string(py) + " " BENCH_TABLES_DIR "/peer.py '" + dir.string() + "' " +
                      std::to_string(kRecords) + " " + std::to_string(kSeeks) + " " + std::to_string(kRounds);
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char name[64];
        double v;
        while (std::fscanf(p, "%63s %lf", name, &v) == 2) out[name] = v;
        pclose(p);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path dir = argc > 1 ? std::filesystem::path(argv[1])
                                         : std::filesystem::temp_directory_path() / "merva-bench-tables";
    std::filesystem::create_directories(dir);
    rt::fs::init();
    rt::errorblock(rt::make_block("BENCH", [](rt::Args& a) -> Value {
        if (rt::Error* e = rt::as_error(a[0]))
            std::printf("error %d %s\n", e->gencode, rt::cstr(e->description).c_str());
        return false;
    }));
    const std::string win = rt::fs::from_host(dir.string());
    const std::string shared = win + "\\shared.dbf", exclusive = win + "\\excl.dbf";

    std::map<std::string, double> ours;
    ours["floor_shared_append"] = floor_appends((dir / "floor.dbf").string());
    ours["shared_append"] = appends(shared, true);
    ours["exclusive_append"] = appends(exclusive, false);
    ours["shared_append_commit"] = appends(win + "\\commit.dbf", true, kCommits, true);
    ours["scan"] = scan(exclusive, nullptr);
    ours["filter_scan"] = scan(exclusive, "PRICE > 100 .AND. OK");
    // The index over the names.
    rdd::use_area(true, exclusive, "X", Value(false), false);
    bool indexed = rdd::create_index(win + "\\excl.ntx", "NAME", Value(), false);
    rdd::close_area();
    if (indexed) std::tie(ours["seek_first_round"], ours["seek"]) = seeks(exclusive, win + "\\excl.ntx");

    // "--no-peer" skips python3-dbf (profiling runs).
    std::map<std::string, double> them;
    if (!(argc > 2 && std::string(argv[2]) == "--no-peer")) them = peer(dir);
    std::printf("%-22s %14s %14s %10s\n", "per second", "merva", "python3-dbf", "ratio");
    for (const auto& [name, rate] : ours) {
        auto it = them.find(name);
        if (it != them.end() && it->second > 0)
            std::printf("%-22s %14.0f %14.0f %9.1fx\n", name.c_str(), rate, it->second, rate / it->second);
        else std::printf("%-22s %14.0f %14s\n", name.c_str(), rate, "-");
    }
    std::printf("shared appends / floor: %.2f\n", ours["shared_append"] / ours["floor_shared_append"]);
    rdd::close_all();
    std::filesystem::remove_all(dir);
    return 0;
}
