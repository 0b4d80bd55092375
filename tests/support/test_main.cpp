// Test entry: every test runs on the headless console, in a scratch folder,
// and starts from rt::reset().
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <utility>

#include "fixtures.h"
#include "rt/fs.h"
#include "rt/headless.h"
#include "rt/start.h"

namespace {

// Before each case, whatever ran before it in this process: the scratch
// folder is the current folder again, every service is as a fresh start has
// it (rt::reset) and the console is a new headless one of 25x80 in colour.
// A case asks for nothing of this, and no case depends on the ones before.
class FreshStart : public testing::EmptyTestEventListener {
public:
    explicit FreshStart(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void OnTestStart(const testing::TestInfo&) override {
        std::filesystem::current_path(folder_);
        rt::reset();
        rt::con::install_headless();
    }

private:
    std::filesystem::path folder_;
};

}  // namespace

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
    testing::UnitTest::GetInstance()->listeners().Append(new FreshStart(cwd.host()));
    int rc = RUN_ALL_TESTS();
    // The files the last case left open are closed before its folder goes.
    rt::reset();
    std::filesystem::current_path(started);
    for (const auto& e : std::filesystem::directory_iterator(cwd.host())) {
        std::cerr << "a test wrote into its current folder: " << e.path().filename().string() << "\n";
        rc = 1;
    }
    return rc;
}
