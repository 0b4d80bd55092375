// Small fixtures shared by the tests: a scratch folder, a fresh runtime state.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rt/console.h"
#include "rt/fs.h"
#include "rt/headless.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/sets.h"
#include "rt/text.h"

namespace test {

// A folder of its own under the host's temporary folder, removed at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& host() const { return host_; }
    // The folder as the program names it ("C:\tmp\merva-test-1234").
    std::string win() const;
    // A program path inside it.
    std::string win(std::string_view name) const { return win() + "\\" + std::string(name); }
    // Writes a file of raw bytes (CP866 text as it is).
    void write(const std::string& rel, std::string_view bytes) const;
    std::string read(const std::string& rel) const;
    // A log the program wrote: its bytes, and after them every failed open
    // of a log since the case began (rt::fs::log_refusals), so that a log
    // that lacks records says why in the test's failure.
    std::string read_log(const std::string& rel) const;
    bool exists(const std::string& rel) const;

private:
    std::filesystem::path host_;
};

// Puts every service back as a fresh start has it (rt::reset) on a fresh
// headless console, 25x80 in colour unless asked otherwise.
rt::con::Headless& fresh_runtime(int rows = 25, int cols = 80, bool color = true);

// A fresh runtime with the palette set up from no configuration file, and,
// with `background`, a known screen under the dialogs: every cell 'x' in
// attribute 0x07.
rt::con::Headless& fresh_palette_screen(bool background = true);

// Runs the current folder change for the scope of the object.
class InFolder {
public:
    explicit InFolder(const std::string& win_path);
    ~InFolder();

private:
    char drive_;
    std::string folder_;
};

}  // namespace test

#include "rt/funcs.h"

namespace test {

// Replaces a function of the registry for the scope of the object (a test's
// stand-in for a function the code under test calls by name).
class ScopedFunc {
public:
    ScopedFunc(std::string name, rt::Func fn) : name_(std::move(name)) {
        if (const rt::FuncInfo* f = rt::find_func(name_)) {
            old_ = f->fn;
            module_ = f->module;
            pure_ = f->pure;
        }
        rt::register_func(name_, fn, "test");
    }
    ~ScopedFunc();

private:
    std::string name_;
    rt::Func old_ = nullptr;
    std::string module_;
    bool pure_ = false;
};

}  // namespace test

namespace test {
// The command line (the program as called, then the arguments) and the
// executable's path as they were come back at the end of the scope: a
// fresh start leaves the command line alone, so a case that sets one keeps
// it to itself.
class ScopedArgs {
public:
    ScopedArgs();
    ~ScopedArgs();
    ScopedArgs(const ScopedArgs&) = delete;
    ScopedArgs& operator=(const ScopedArgs&) = delete;

private:
    std::vector<std::string> args_;
    std::string exe_;
};

// Sets (or, with nullptr, removes) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();

private:
    std::string name_;
    std::string old_;
    bool had_;
};
}  // namespace test

#include <memory>

namespace test {
// A drive table of the test's own (MERVA_DRIVES, "C=/x;D=/y") for the scope;
// the drive table and the current folders are read again at both ends, and
// the host's current folder is put back.
// Small whole executable images with `tail` inside: a PE image (headers up
// to 0x200, a section there and one holding the tail) and an ELF executable
// (one segment, the tail, two section headers); whole_image is the one of
// the platform the tests run on.
std::string pe_image(const std::string& tail);
std::string elf_image(const std::string& tail);
std::string whole_image(const std::string& tail);

class ScopedDrives {
public:
    explicit ScopedDrives(const std::string& table);
    ~ScopedDrives();

private:
    std::filesystem::path cwd_;
    std::unique_ptr<ScopedEnv> env_;
};
}  // namespace test

#include <initializer_list>
#include <vector>

namespace test {
// An array of texts, one of whole numbers and one of logicals.
inline rt::Value texts(const std::vector<std::string>& items) {
    rt::Array a;
    for (const auto& s : items) a.push_back(rt::Value(s));
    return rt::Value::array(std::move(a));
}
inline rt::Value nums(std::initializer_list<int> items) {
    rt::Array a;
    for (int n : items) a.push_back(rt::Value(n));
    return rt::Value::array(std::move(a));
}
inline rt::Value logicals(std::initializer_list<bool> items) {
    rt::Array a;
    for (bool b : items) a.push_back(rt::Value(b));
    return rt::Value::array(std::move(a));
}

// A saved 80-column screen (character and attribute byte per cell, as
// SAVESCREEN gives it) read back by row and column.
struct CellShot {
    std::string cells;
    unsigned char ch(int r, int c) const {
        return static_cast<unsigned char>(cells[static_cast<std::size_t>((r * 80 + c) * 2)]);
    }
    int attr(int r, int c) const {
        return static_cast<unsigned char>(cells[static_cast<std::size_t>((r * 80 + c) * 2 + 1)]);
    }
    std::string text(int r, int c, int n) const {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(ch(r, c + i));
        return s;
    }
};
}  // namespace test

#ifndef _WIN32
namespace test {
// Runs a command through the shell and gives what it wrote to its standard
// output (a peer program such as python3-dbf reading our files).
std::string command_output(const std::string& cmd);
}  // namespace test
#endif
