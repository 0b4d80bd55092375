// DBT memo files: 512-byte blocks, block 0 the header with the next free
// block, each text from the start of a block up to 0x1A 0x1A. Writing always
// appends; the caller serialises the appends (the table's append lock).
// docs/FORMATS.md (part 2) describes the file.
#pragma once

#include <cstdint>
#include <string>

#include "dbf.h"

namespace rt::rdd {

class Dbt {
public:
    static constexpr std::uint32_t kBlock = 512;

    Dbt() = default;
    ~Dbt();
    Dbt(const Dbt&) = delete;
    Dbt& operator=(const Dbt&) = delete;

    bool open(const std::string& path, bool shared, bool readonly, Failure& why);
    void close();
    bool is_open() const { return handle_ >= 0; }
    const std::string& path() const { return path_; }
    static bool create(const std::string& path, Failure& why);

    // The text starting at block b; "" for block 0. `warning` gets a note
    // when the pointer or the text is damaged.
    std::string read(std::uint32_t b, std::string* warning = nullptr) const;
    // Appends the text and answers its first block; false with `why` when
    // the host refuses or the text cannot be stored (it holds 0x1A).
    bool append(const std::string& text, std::uint32_t& block, Failure& why);
    // Forces what was written to disk; false with the host's code in `err`.
    bool flush(int& err);

private:
    std::string path_;
    int handle_ = -1;
    std::intptr_t native_ = -1;
};

}  // namespace rt::rdd
