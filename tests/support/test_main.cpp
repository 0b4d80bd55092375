// Test entry: every test runs on the headless console.
#include <gtest/gtest.h>

#include "rt/fs.h"
#include "rt/headless.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    rt::fs::init();
    rt::con::install_headless();
    return RUN_ALL_TESTS();
}
