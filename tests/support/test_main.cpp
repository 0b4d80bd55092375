// Test entry: every test runs on the headless console, in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "fixtures.h"
#include "rt/fs.h"
#include "rt/headless.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The tests run in a folder of their own, so that nothing written by a
    // relative name (the default error log and trace log, for instance) lands
    // in the folder they were started from. A file left there afterwards is a
    // test that wrote into its current folder: it fails the run.
    test::ScratchDir cwd;
    const auto started = std::filesystem::current_path();
    std::filesystem::current_path(cwd.host());
    rt::fs::init();
    rt::con::install_headless();
    int rc = RUN_ALL_TESTS();
    std::filesystem::current_path(started);
    for (const auto& e : std::filesystem::directory_iterator(cwd.host())) {
        std::cerr << "a test wrote into its current folder: " << e.path().filename().string() << "\n";
        rc = 1;
    }
    return rc;
}
