// Small helpers shared by the index tests: an index in memory, key texts of
// numbers, and the expected order of entries.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../../runtime/rdd/ntx.h"

namespace ntxtest {

namespace ntx = rt::rdd::ntx;

// An index over a memory file.
struct Tree {
    ntx::MemoryFile file;
    std::unique_ptr<ntx::Index> ix;
    explicit Tree(int key_size, bool unique = false, bool descending = false) {
        ntx::CreateSpec spec;
        spec.expr = "KEY";
        spec.key_size = key_size;
        spec.unique = unique;
        spec.descending = descending;
        ix = ntx::Index::create(file, spec);
    }
};

// The number as a key text of `k` bytes: zero-padded digits, blanks after.
inline std::string numkey(int n, int k) {
    std::string s = std::to_string(n);
    s.insert(0, s.size() < 6 ? 6 - s.size() : 0, '0');
    s.resize(static_cast<std::size_t>(k), ' ');
    return s;
}

// Entries sorted as the index keeps them.
inline std::vector<ntx::Entry> sorted(std::vector<ntx::Entry> v, bool descending = false) {
    std::sort(v.begin(), v.end(), [&](const ntx::Entry& a, const ntx::Entry& b) {
        int c = ntx::compare_keys(a.key, b.key);
        if (descending) c = -c;
        return c != 0 ? c < 0 : a.rec < b.rec;
    });
    return v;
}

// The tree passes the consistency walk and holds exactly `want`, and a
// cursor walks it the same way forward and back.
inline void expect_holds(ntx::Index& ix, const std::vector<ntx::Entry>& want) {
    ntx::Check c = ix.check();
    ASSERT_TRUE(c.ok) << c.problem;
    ASSERT_EQ(c.walk, want);
    ntx::Cursor cur(ix);
    std::vector<ntx::Entry> fwd, back;
    for (bool on = cur.first(); on; on = cur.next()) fwd.push_back({cur.key(), cur.rec()});
    for (bool on = cur.last(); on; on = cur.prev()) back.push_back({cur.key(), cur.rec()});
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(fwd, want);
    EXPECT_EQ(back, want);
}

}  // namespace ntxtest
