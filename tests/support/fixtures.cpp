/*
 * Implements the shared test helpers declared in fixtures.h. A scratch folder gets a unique
 * temporary name and is removed with its contents at the end. Several scoped guards save some
 * state when built and put it back when destroyed: the current drive and folder, a registered
 * function, the command line, an environment variable and the drive table. It also builds a fresh
 * runtime on a headless console, a palette screen, and small PE or ELF images that carry a tail,
 * and on non-Windows hosts it reads a shell command's output.
 */
#include "fixtures.h"

#include <atomic>
#include <random>

#include "rt/console.h"
#include "rt/platform.h"
#include "rt/start.h"
#include "service.h"
#include "rt/errors.h"

namespace test {

ScratchDir::ScratchDir() {
    // The process-wide counter keeps names distinct inside one run even if random_device repeats a
    // value, and the random part keeps concurrent test processes apart.
    static std::atomic<int> counter{0};
    std::random_device rd;
    auto name = "merva-test-" + std::to_string(rd()) + "-" + std::to_string(counter++);
    host_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(host_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Owner rights are added to the folder and to everything under it first, so that a case that
    // left a file or folder read-only cannot stop remove_all. Every error goes into ec, so the
    // destructor never throws.
    std::filesystem::permissions(host_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (auto& e : std::filesystem::recursive_directory_iterator(host_, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    std::filesystem::remove_all(host_, ec);
}

std::string ScratchDir::win() const { return rt::fs::from_host(host_.string()); }

void ScratchDir::write(const std::string& rel, std::string_view bytes) const {
    auto p = host_ / rel;
    // A relative name with subfolders, such as "a/b.txt", gets its folders made first. Otherwise
    // opening the stream would fail and nothing would be written.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDir::read(const std::string& rel) const {
    std::ifstream f(host_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string ScratchDir::read_log(const std::string& rel) const {
    std::string text = read(rel);
    // A missing file reads as an empty string, so the marker tells a log that was never written
    // apart from one that is empty.
    if (!exists(rel)) text += "\n[no file " + rel + "]";
    for (const std::string& why : rt::fs::log_refusals()) text += "\n[refused: " + why + "]";
    return text;
}

bool ScratchDir::exists(const std::string& rel) const { return std::filesystem::exists(host_ / rel); }

rt::con::Headless& fresh_runtime(int rows, int cols, bool color) {
    rt::reset();
    // The reset comes before the install, so the new headless console is the one the fresh state
    // uses.
    return rt::con::install_headless(rows, cols, color);
}

// The drive and folder are saved before anything changes. A path such as "D:\x" then also switches
// the current drive to its letter.
InFolder::InFolder(const std::string& win_path) : drive_(rt::fs::curdrive()), folder_(rt::fs::cwd()) {
    rt::fs::dirchange(win_path);
    if (win_path.size() >= 2 && win_path[1] == ':') rt::fs::diskchange(win_path[0]);
}
InFolder::~InFolder() {
    rt::fs::diskchange(drive_);
    rt::fs::dirchange(folder_);
}

}  // namespace test

namespace test {
ScopedFunc::~ScopedFunc() {
    if (old_) rt::register_func(name_, old_, module_ + ".cpp", pure_);
    else rt::unregister_func(name_);
}
}  // namespace test

#include <cstdlib>

namespace test {
namespace {
void put_env(const std::string& name, const char* value) {
#ifdef _WIN32
    // On Windows, _putenv_s with an empty value removes the variable, which stands in for
    // unsetenv.
    _putenv_s(name.c_str(), value ? value : "");
#else
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
#endif
}
}  // namespace

ScopedArgs::ScopedArgs() : exe_(rt::platform::exe_path()) {
    // The loop runs from 0 through argc inclusive: index 0 is the program as called and the rest
    // are the arguments.
    for (int i = 0; i <= rt::platform::argc(); ++i) args_.push_back(rt::platform::argv(i));
}
ScopedArgs::~ScopedArgs() { rt::platform::set_args(args_, exe_); }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into old_ before put_env runs, because the pointer getenv returned
    // may not survive the change.
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    put_env(name_, value);
}
ScopedEnv::~ScopedEnv() { put_env(name_, had_ ? old_.c_str() : nullptr); }
}  // namespace test

namespace test {
ScopedDrives::ScopedDrives(const std::string& table)
    : cwd_(std::filesystem::current_path()), env_(std::make_unique<ScopedEnv>("MERVA_DRIVES", table.c_str())) {
    rt::fs::init();
}
ScopedDrives::~ScopedDrives() {
    // The environment variable is put back before rt::fs::init runs, so that init reads the drive
    // table as it was.
    env_.reset();
    std::filesystem::current_path(cwd_);
    rt::fs::init();
}
}  // namespace test

namespace test {

rt::con::Headless& fresh_palette_screen(bool background) {
    rt::con::Headless& h = fresh_runtime();
    // CFGFILE names a file that does not exist, so merva::color() sets the palette up without a
    // configuration file.
    rt::public_declare("CFGFILE", "C:\\no\\such\\plorex.txt");
    merva::color();
    if (background) rt::con::dispbox(0, 0, 24, 79, "xxxxxxxxx", 0x07);
    return h;
}

}  // namespace test

namespace test {

namespace {

// Little-endian integers written into a byte string.
void put_le(std::string& b, std::size_t at, std::uint64_t v, int n) {
    // Byte i gets bits 8i to 8i+7 of v. For example, v = 0x8664 with n = 2 writes 0x64 and then
    // 0x86.
    for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// A small whole PE image: headers up to 0x200, a section of 0x200 bytes
// there and a second one holding `tail` right after it.
std::string pe_image(const std::string& tail) {
    // The 0x400 bytes hold the headers up to 0x200 and the first section from 0x200 to 0x400. The
    // tail is appended at 0x400, which is where the second section's entry points.
    std::string b(0x400, '\0');
    b[0] = 'M', b[1] = 'Z';
    // Offset 0x3C of the DOS header holds the offset of the PE signature, which is written at
    // 0x80.
    put_le(b, 0x3C, 0x80, 4);
    b.replace(0x80, 4, std::string("PE\0\0", 4));
    put_le(b, 0x84, 0x8664, 2);      // machine
    put_le(b, 0x86, 2, 2);           // two sections
    put_le(b, 0x94, 0xF0, 2);        // optional header size
    put_le(b, 0x96, 0x0022, 2);      // an executable image
    put_le(b, 0x98, 0x20B, 2);       // PE32+
    put_le(b, 0x98 + 60, 0x200, 4);  // size of the headers
    // The section table follows the optional header. Each 40-byte entry has its raw data size at
    // +16 and its file offset at +20.
    const std::size_t table = 0x98 + 0xF0;
    b.replace(table, 5, ".text");
    put_le(b, table + 16, 0x200, 4);
    put_le(b, table + 20, 0x200, 4);
    b.replace(table + 40, 5, ".data");
    put_le(b, table + 40 + 16, tail.size(), 4);
    put_le(b, table + 40 + 20, 0x400, 4);
    return b + tail;
}

// A small whole ELF executable: its header, one segment over the file's
// bytes up to the section headers, `tail`, and two section headers.
std::string elf_image(const std::string& tail) {
    // The 120 bytes are the 64-byte ELF64 header followed by one 56-byte program header, so the
    // tail starts at file offset 120.
    std::string b(120, '\0');
    b.replace(0, 4,
              "\x7F"
              "ELF");
    b[4] = 2, b[5] = 1, b[6] = 1;
    put_le(b, 16, 2, 2);                  // an executable
    put_le(b, 32, 64, 8);                 // program headers at 64
    put_le(b, 40, 120 + tail.size(), 8);  // section headers after the tail
    // These set the program header entry size (56) and count (1), and the section header entry
    // size (64) and count (2).
    put_le(b, 54, 56, 2);
    put_le(b, 56, 1, 2);
    put_le(b, 58, 64, 2);
    put_le(b, 60, 2, 2);
    put_le(b, 64, 1, 4);  // a loadable segment
    // The segment's file size covers everything up to the section headers: 120 header bytes plus
    // the tail.
    put_le(b, 64 + 32, 120 + tail.size(), 8);
    // The first of the two 64-byte section headers stays all zero as the null entry. The second
    // one gives the type at +4, the offset at +24 and the size at +32, pointing at the tail.
    std::string sections(128, '\0');
    put_le(sections, 64 + 4, 1, 4);  // the tail's section
    put_le(sections, 64 + 24, 120, 8);
    put_le(sections, 64 + 32, tail.size(), 8);
    return b + tail + sections;
}

std::string whole_image(const std::string& tail) {
    return rt::platform::is_windows() ? pe_image(tail) : elf_image(tail);
}

}  // namespace test

#ifndef _WIN32
#include <cstdio>

namespace test {
std::string command_output(const std::string& cmd) {
    std::string out;
    // If popen fails, the result is an empty string. Otherwise the output is read in 4096-byte
    // chunks until fread returns 0.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}
}  // namespace test
#endif
