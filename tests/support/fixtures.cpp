#include "fixtures.h"

#include <atomic>
#include <random>

#include "rt/bg.h"
#include "rt/console.h"
#include "service.h"
#include "rt/errors.h"

namespace test {

ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    auto name = "merva-test-" + std::to_string(rd()) + "-" + std::to_string(counter++);
    host_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(host_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(host_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    for (auto& e : std::filesystem::recursive_directory_iterator(host_, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(host_, ec);
}

std::string ScratchDir::win() const { return rt::fs::from_host(host_.string()); }

void ScratchDir::write(const std::string& rel, std::string_view bytes) const {
    auto p = host_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDir::read(const std::string& rel) const {
    std::ifstream f(host_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

bool ScratchDir::exists(const std::string& rel) const { return std::filesystem::exists(host_ / rel); }

rt::con::Headless& fresh_runtime(int rows, int cols, bool color) {
    rt::sets_reset();
    rt::publics_clear();
    rt::keyboard_clear();
    rt::errorlevel(0);
    rt::errorblock_clear();
    rt::bg::clear();
    auto& h = rt::con::install_headless(rows, cols, color);
    return h;
}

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
    if (old_) rt::register_func(name_, old_, module_ + ".cpp");
    else rt::unregister_func(name_);
}
}  // namespace test

#include <cstdlib>

namespace test {
namespace {
void put_env(const std::string& name, const char* value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value ? value : "");
#else
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
#endif
}
}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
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
    env_.reset();
    std::filesystem::current_path(cwd_);
    rt::fs::init();
}
}  // namespace test

namespace test {

rt::con::Headless& fresh_palette_screen(bool background) {
    rt::con::Headless& h = fresh_runtime();
    rt::public_declare("CFGFILE", "C:\\no\\such\\plorex.txt");
    merva::color();
    if (background) rt::con::dispbox(0, 0, 24, 79, "xxxxxxxxx", 0x07);
    return h;
}

}  // namespace test
