// Reading the console model back in the screen tests.
#pragma once

#include <string>

#include "rt/console.h"

namespace test {

// The characters of `count` cells of a row, from column `col` on.
inline std::string text_at(int row, int col, int count) {
    std::string s;
    for (int c = col; c < col + count; ++c) s += rt::con::screenchar(row, c);
    return s;
}

}  // namespace test
