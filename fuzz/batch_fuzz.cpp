// Fuzz target of the batch interpreter on the dry host: any text is read
// and carried out without crashing or hanging (the dry host bounds the
// steps, and each step costs at most linear time in the text); every path
// it would change lies inside the drive table; every program it would
// start is named by the text (or by a batch file the text calls).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

#include "rt/cmd.h"
#include "rt/fs.h"
#include "rt/text.h"

namespace {

std::string g_dir;  // the scratch folder PATH names, as a program path

[[noreturn]] void fail(const std::string& why, std::string_view text) {
    std::fprintf(stderr, "batch_fuzz: %s\nin: %.*s\n", why.c_str(), static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A small folder of a batch file and programs with the dictionary's
    // names, so lookups reach both answers without scanning the host's own
    // folders. The current folder stays: libFuzzer's paths may be relative.
    static bool ready = [] {
        static char dir[] = "/tmp/batch_fuzz.XXXXXX";
        static const char* const names[] = {"setup.bat", "tool.cmd", "prog"};
        if (!mkdtemp(dir)) std::abort();
        for (const char* name : names)
            if (std::FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "w")) {
                if (name == names[0]) std::fputs("@echo off\r\nif \"%1\"==\"\" goto end\r\ncopy %1 %~2\r\n:end\r\n", f);
                std::fclose(f);
            }
        std::atexit([] {
            for (const char* name : names) std::remove((std::string(dir) + "/" + name).c_str());
            rmdir(dir);
        });
        rt::fs::init();
        g_dir = rt::fs::from_host(dir);
        return true;
    }();
    (void)ready;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    rt::cmd::DryHost host;
    host.env = {"PATH=" + g_dir, "PATHEXT=.COM;.EXE;.BAT;.CMD", "TEMP=" + g_dir};
    host.steps = 2000 + static_cast<long>(size) * 4;
    host.input = "y\r\nn\r\n";
    std::string file = g_dir + "\\input.bat";
    // The text reaches the interpreter both as a batch file and as a line.
    if (std::FILE* f = std::fopen((rt::fs::host_path(file)).c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    rt::cmd::run_batch(host, file);
    rt::cmd::DryHost line;
    line.env = host.env;
    line.steps = host.steps;
    std::string first(text.substr(0, text.find('\n')));
    rt::cmd::run_line(line, first);
    const std::string upper_text = rt::upper(text) + "\nSETUP TOOL PROG";
    for (const rt::cmd::DryHost* h : {&host, &line}) {
        for (const std::string& entry : h->log) {
            auto blank = entry.find(' ');
            std::string what = entry.substr(0, blank), rest = entry.substr(blank + 1);
            if (what == "trace" || what == "sleep") continue;
            std::string path = rest.substr(0, rest.find(' '));
            if (what == "start") {
                // Paths may hold blanks: the program is the part up to its last "\" and name.
                std::string name = rt::upper(path.substr(path.rfind('\\') + 1));
                name = name.substr(0, name.find('.'));
                if (upper_text.find(name) == std::string::npos)
                    fail("started a program the text does not name: " + entry, text);
            }
            if (path.size() < 3 || path[1] != ':' || rt::fs::host_path(path.substr(0, 3)).empty())
                fail("a path outside the drive table: " + entry, text);
        }
    }
    return 0;
}
