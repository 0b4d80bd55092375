// Fuzz target of the NTX index reader: any bytes open as an index or give a
// clear error; walks, seeks and the consistency walk end without crashing,
// hanging or reading outside the file. An index the consistency walk finds
// sound stays sound through an insert and a delete, and the delete gives
// back exactly the entries it had.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../runtime/rdd/ntx.h"

namespace ntx = rt::rdd::ntx;

namespace {

// Cursor walks over a file whose pages share children could be long beyond
// any honest file; a fixed number of steps keeps each run short.
constexpr int kSteps = 4096;

void walk(ntx::Index& ix) {
    ntx::Cursor c(ix);
    int n = 0;
    for (bool on = c.first(); on && n < kSteps; on = c.next()) ++n;
    n = 0;
    for (bool on = c.last(); on && n < kSteps; on = c.prev()) ++n;
    c.seek("");
    c.seek("M");
    c.seek(std::string(300, '\xFF'));
}

void must(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ntx::MemoryFile file(std::string(reinterpret_cast<const char*>(data), size));
    std::unique_ptr<ntx::Index> ix;
    try {
        ix = ntx::Index::open(file);
    } catch (const ntx::NtxError&) {
        return 0;
    }
    ntx::Check before = ix->check();
    try {
        walk(*ix);
    } catch (const ntx::NtxError&) {
        must(!before.ok);  // a sound tree walks without complaint
    }
    if (!before.ok || !ix->header().maintainable()) {
        // Changes to a damaged index end in an error or leave it readable.
        try {
            ix->insert("M", 1);
            ix->remove("M", 1);
        } catch (const ntx::NtxError&) {
        }
        ix->check();
        return 0;
    }
    const std::string key = before.walk.empty() ? std::string("K") : before.walk[before.walk.size() / 2].key;
    try {
        bool added = ix->insert(key, 0x7FFFFFFF);
        ntx::Check mid = ix->check();
        must(mid.ok);
        must(mid.entries == before.entries + (added ? 1 : 0));
        if (added) must(ix->remove(key, 0x7FFFFFFF));
        ntx::Check after = ix->check();
        must(after.ok);
        must(after.walk == before.walk);
    } catch (const ntx::NtxError& e) {
        // A sound tree can still refuse a change only for its size.
        must(e.fault == ntx::Fault::TooLarge);
    }
    return 0;
}
