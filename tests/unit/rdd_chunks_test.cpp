// The chunk cache of exclusive opens: reads come from whole chunks read
// once, writes go into the chunks they touch, and what the file does not
// hold is never answered from memory.
#include <gtest/gtest.h>

#include <string>

#include "../../runtime/rdd/chunks.h"
#include "rt/fs.h"
#include "fixtures.h"

namespace {

namespace rdd = rt::rdd;

class Chunks : public testing::Test {
protected:
    // A file of `n` bytes 'a', 'b', ... opened through the runtime.
    void make(std::size_t n) {
        std::string body;
        for (std::size_t i = 0; i < n; ++i) body.push_back(static_cast<char>('a' + i % 26));
        bytes = body;
        dir.write("c.bin", body);
        handle = rt::fs::fopen(dir.win("c.bin"), 2);
        ASSERT_GE(handle, 0);
        native = rt::fs::native_handle(handle);
    }
    void TearDown() override {
        if (handle >= 0) rt::fs::fclose(handle);
    }
    std::string read(rdd::ChunkCache& c, std::uint64_t off, std::size_t n, bool& ok) {
        std::string out(n, '?');
        ok = c.read(native, off, out.data(), n);
        return out;
    }
    // Writes to the file behind the cache's back.
    void poke(std::uint64_t off, const std::string& s) {
        int err = 0;
        ASSERT_EQ(rt::fs::write_at(native, off, s.data(), static_cast<long>(s.size()), err),
                  static_cast<long>(s.size()));
    }
    test::ScratchDir dir;
    std::string bytes;
    int handle = -1;
    std::intptr_t native = -1;
};

TEST_F(Chunks, ReadsComeFromWholeChunksOrNotAtAll) {
    make(100);
    rdd::ChunkCache c;
    c.reset(10, 16, 4);  // chunks [10,26) [26,42) ...
    struct Row {
        std::uint64_t off;
        std::size_t n;
        bool ok;
    } rows[] = {
        {10, 16, true},   // a whole chunk
        {30, 4, true},    // inside one
        {24, 4, false},   // across two
        {4, 2, false},    // before the base
        {90, 10, true},   // the last chunk, to the end of the file
        {95, 10, false},  // past the end
    };
    for (const Row& r : rows) {
        bool ok = false;
        std::string got = read(c, r.off, r.n, ok);
        EXPECT_EQ(ok, r.ok) << r.off;
        if (ok) {
            EXPECT_EQ(got, bytes.substr(r.off, r.n)) << r.off;
        }
    }
    // Kept chunks are not read again: a change behind the cache's back does
    // not show (exclusive opens have none), until the chunk is forgotten.
    poke(30, "ZZ");
    bool ok = false;
    EXPECT_EQ(read(c, 30, 2, ok), bytes.substr(30, 2));
    c.forget(31, 1);
    EXPECT_EQ(read(c, 30, 2, ok), "ZZ");
}

TEST_F(Chunks, WritesGoIntoTheChunksTheyTouch) {
    make(40);
    rdd::ChunkCache c;
    c.reset(0, 16, 8);
    bool ok = false;
    for (std::uint64_t off : {0u, 16u, 32u}) read(c, off, 1, ok);  // all three chunks kept
    // Across a chunk boundary.
    const std::string w = "0123456789";
    poke(12, w);
    c.wrote(12, w.data(), w.size());
    bytes.replace(12, w.size(), w);
    EXPECT_EQ(read(c, 0, 16, ok), bytes.substr(0, 16));
    EXPECT_EQ(read(c, 16, 16, ok), bytes.substr(16, 16));
    // Appending right after the file's end grows the last chunk.
    poke(40, "XYZ");
    c.wrote(40, "XYZ", 3);
    bytes += "XYZ";
    EXPECT_EQ(read(c, 32, 11, ok), bytes.substr(32, 11));
    EXPECT_TRUE(ok);
    // A write past a hole drops the chunk: the hole is the file's business.
    poke(46, "Q");
    c.wrote(46, "Q", 1);
    std::string tail = read(c, 32, 15, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(tail.substr(0, 11), bytes.substr(32, 11));
    EXPECT_EQ(tail.substr(14), "Q");
}

}  // namespace
