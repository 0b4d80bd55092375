// 10,000 seeks over 100,000 keys: through an NTX index in a file (its pages
// cached, the header read again for every seek as another program's change
// would require), through one in memory, and through an in-memory
// std::multimap doing the same seeks. Prints the time per seek of each, best
// of several rounds, and the ratios to the multimap.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../../runtime/rdd/ntx.h"

namespace ntx = rt::rdd::ntx;

namespace {

constexpr int kKeys = 100000;
constexpr int kSeeks = 10000;
constexpr int kRounds = 7;
constexpr int kKeySize = 10;

std::string key_text(std::uint32_t n) {
    char b[16];
    std::snprintf(b, sizeof b, "%010u", n);
    return std::string(b, kKeySize);
}

// Time per seek of one pass over the probes.
template <class Seek>
double pass_ns(Seek&& seek, const std::vector<std::string>& probes, long& hits) {
    hits = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& p : probes) hits += seek(p) ? 1 : 0;
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    return ns / static_cast<double>(probes.size());
}

void fill(ntx::Index& ix, const std::vector<std::string>& keys) {
    ix.begin();
    for (std::size_t i = 0; i < keys.size(); ++i) ix.insert(keys[i], static_cast<std::uint32_t>(i + 1));
    ix.commit();
}

}  // namespace

int main() {
    std::mt19937 gen(20261215);
    std::uniform_int_distribution<std::uint32_t> any(0, 999999999);
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i) keys.push_back(key_text(any(gen)));
    // Half the probes are keys of the index, half most likely not.
    std::vector<std::string> probes;
    for (int i = 0; i < kSeeks; ++i) probes.push_back(i % 2 ? keys[gen() % keys.size()] : key_text(any(gen)));

    std::multimap<std::string, std::uint32_t> mm;
    for (std::size_t i = 0; i < keys.size(); ++i) mm.emplace(keys[i], static_cast<std::uint32_t>(i + 1));

    ntx::CreateSpec spec{"KEY", kKeySize, 0, false, false, ""};
    ntx::MemoryFile mem;
    auto in_memory = ntx::Index::create(mem, spec);
    fill(*in_memory, keys);

    const auto path = std::filesystem::temp_directory_path() / ("bench-ntx-" + std::to_string(gen()) + ".ntx");
    double file_ns = 1e300, mem_ns = 1e300, mm_ns = 1e300;
    long hits_file = 0, hits_mem = 0, hits_mm = 0;
    {
        ntx::PlainFile file(path.string(), true);
        auto on_disk = ntx::Index::create(file, spec);
        fill(*on_disk, keys);
        ntx::Cursor cf(*on_disk), cm(*in_memory);
        // The three take turns in every round, so that a busy machine slows
        // them alike.
        for (int r = 0; r < kRounds; ++r) {
            mm_ns = std::min(mm_ns, pass_ns(
                                        [&](const std::string& p) {
                                            auto it = mm.lower_bound(p);
                                            return it != mm.end() && it->first.compare(0, p.size(), p) == 0;
                                        },
                                        probes, hits_mm));
            mem_ns = std::min(mem_ns, pass_ns([&](const std::string& p) { return cm.seek(p); }, probes, hits_mem));
            file_ns = std::min(file_ns, pass_ns([&](const std::string& p) { return cf.seek(p); }, probes, hits_file));
        }
    }
    std::filesystem::remove(path);

    std::printf("%d seeks over %d keys of %d bytes, ns per seek (best of %d rounds):\n", kSeeks, kKeys, kKeySize,
                kRounds);
    std::printf("  %-40s %9.1f ns\n", "std::multimap in memory", mm_ns);
    std::printf("  %-40s %9.1f ns  ratio %6.1f\n", "NTX index in memory", mem_ns, mem_ns / mm_ns);
    std::printf("  %-40s %9.1f ns  ratio %6.1f\n", "NTX index in a file", file_ns, file_ns / mm_ns);
    if (hits_file != hits_mm || hits_mem != hits_mm) {
        std::printf("the seeks disagree: %ld %ld %ld found\n", hits_mm, hits_mem, hits_file);
        return 1;
    }
    return 0;
}
