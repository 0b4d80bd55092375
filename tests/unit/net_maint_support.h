// Shared by the maintenance and table-creation tests: a table fixture in a
// scratch folder that is also the current folder, with the palette set up
// for the message boxes; file listings; and a child process whose files may
// not grow past a limit (a full disk).
#pragma once

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "rdd_support.h"
#include "rt/memvar.h"
#include "rt/sets.h"
#include "service.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace test {

class MaintTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        rt::public_declare("CFGFILE", "C:\\no\\such\\plorex.txt");
        merva::color();
        // The host's names of its setup table; no such table is here, so every
        // name opens from the current folder.
        rt::public_declare("SET_UP", "setup");
        rt::public_declare("ISET_UP", "isetup");
        rt::set(11, rt::Value(true));  // SET DELETED ON, as the program runs
        here.reset();
        here = std::make_unique<InFolder>(dir.win());
    }
    void TearDown() override {
        TableTest::TearDown();
        here.reset();
    }
    // The names of the files in the scratch folder, lower case.
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.host())) {
            std::string n = e.path().filename().string();
            for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (n != "peer.py") out.insert(n);
        }
        return out;
    }
    std::string bytes(const std::string& name) const { return dir.read(name); }
    // A table's field rows as "NAME C 10 0;..." followed by its record count.
    std::string structure_of(const std::string& file) {
        EXPECT_TRUE(use(file, "CHECK", true, true));
        std::string s;
        const rt::Value rows = fn("DBSTRUCT");
        for (const rt::Value& r : *rows.arr())
            s += rt::at1(r, 1).text() + " " + rt::at1(r, 2).text() + " " + std::to_string(rt::at1(r, 3).as_int()) +
                 " " + std::to_string(rt::at1(r, 4).as_int()) + ";";
        s += std::to_string(rt::rdd::lastrec());
        fn("DBCLOSEAREA");
        return s;
    }

    std::unique_ptr<InFolder> here;
};

#ifndef _WIN32
// Runs `body` in a child process in which no file may grow past `limit`
// bytes (a write past it fails as on a full disk); the child's exit code
// (body's answer), 99 when it ended another way.
inline int with_file_limit(long limit, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        setrlimit(RLIMIT_FSIZE, &rl);
        int rc = 98;
        try {
            rc = body();
        } catch (...) {
            rc = 97;
        }
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}
#endif

}  // namespace test
