// rt::platform on Windows: the wide command line, the module's file name,
// the version from RtlGetVersion (GetVersionEx is told a false version
// without a manifest), SetErrorMode, the computer name, the console's code
// pages and the filter for unhandled faults.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>

#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/platform.h"
#include "rt/text.h"

namespace rt::platform {

namespace {

std::string narrow(std::wstring_view w) {
    std::u16string u(w.begin(), w.end());
    return rt::from_utf16(u, rt::fs::kStandIn);
}

std::wstring wide(std::string_view cp866) {
    std::u16string u = rt::to_utf16(cp866);
    return std::wstring(u.begin(), u.end());
}

std::string module_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return "";
        if (n < buf.size()) {
            buf.resize(n);
            return narrow(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

// The names Windows versions are known by, from their numbers.
std::string version_name(DWORD major, DWORD minor, DWORD build, bool server) {
    if (major == 10 && minor == 0) {
        if (server) return "Server";
        return build >= 22000 ? "11" : "10";
    }
    if (major == 6) {
        switch (minor) {
            case 0: return server ? "Server 2008" : "Vista";
            case 1: return server ? "Server 2008 R2" : "7";
            case 2: return server ? "Server 2012" : "8";
            case 3: return server ? "Server 2012 R2" : "8.1";
            default: break;
        }
    }
    if (major == 5) return minor == 0 ? "2000" : minor == 1 ? "XP" : "Server 2003";
    return "NT";
}

}  // namespace

void init_from_main(int, char**) {
    std::vector<std::string> args;
    int n = 0;
    LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
    if (w) {
        for (int i = 0; i < n; ++i) args.push_back(narrow(w[i]));
        LocalFree(w);
    }
    std::string exe = module_path();
    set_args(std::move(args), exe.empty() ? exe : rt::fs::truename(exe));
}

std::string getenv(std::string_view name) {
    std::wstring wn = wide(name);
    DWORD n = GetEnvironmentVariableW(wn.c_str(), nullptr, 0);
    if (n == 0) return "";
    std::wstring buf(n, L'\0');
    n = GetEnvironmentVariableW(wn.c_str(), buf.data(), n);
    buf.resize(n);
    return narrow(buf);
}

void setenv(std::string_view name, std::string_view value) {
    const std::wstring v = wide(value);
    SetEnvironmentVariableW(wide(name).c_str(), value.empty() ? nullptr : v.c_str());
}

namespace {
std::string host_os_name() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    bool got = false;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        got = fn && fn(&v) == 0;
    }
    if (!got) return "Windows";
    bool server = v.wProductType != 0 && v.wProductType != VER_NT_WORKSTATION;
    // Appended piece by piece: "literal" + string trips GCC 12 -Wrestrict at -O3.
    std::string out = "Windows";
    for (const std::string& part : {version_name(v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber, server),
                                    std::to_string(v.dwMajorVersion) + '.' + std::to_string(v.dwMinorVersion) + '.' +
                                        std::to_string(v.dwBuildNumber),
                                    narrow(v.szCSDVersion)}) {
        if (part.empty()) continue;
        out += ' ';
        out += part;
    }
    return out;
}
}  // namespace

constinit Seam<std::string()> os_name{&host_os_name};

bool is_windows() { return true; }

unsigned set_error_mode(unsigned mode) { return SetErrorMode(mode); }

std::string netname() {
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buf, &n)) return "";
    return narrow(std::wstring_view(buf, n));
}

namespace {

constexpr UINT kProgramCodePage = 866;

// The pages the console had when the program took it; written before
// g_code_page_taken is set, read after it is taken back, so the console's
// control thread may restore them too.
std::atomic<UINT> g_saved_input_cp{0}, g_saved_output_cp{0};
std::atomic<bool> g_code_page_taken{false};

// Registered after the console back end's handler, so it is called first; it
// only acts on the events after which the process is ended, and lets every
// other handler run.
BOOL WINAPI restore_on_close(DWORD type) {
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        restore_console_code_page();
    return FALSE;
}

}  // namespace

void use_program_code_page() {
    if (g_code_page_taken) return;
    UINT input = GetConsoleCP(), output = GetConsoleOutputCP();
    if (input == 0 || output == 0) return;  // no console
    g_saved_input_cp = input;
    g_saved_output_cp = output;
    SetConsoleCP(kProgramCodePage);
    SetConsoleOutputCP(kProgramCodePage);
    g_code_page_taken = true;
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        SetConsoleCtrlHandler(restore_on_close, TRUE);
        std::atexit(restore_console_code_page);
    }
}

unsigned oem_code_page() { return GetOEMCP(); }

void restore_console_code_page() {
    if (!g_code_page_taken.exchange(false)) return;
    SetConsoleCP(g_saved_input_cp);
    SetConsoleOutputCP(g_saved_output_cp);
}

namespace {

std::atomic<FaultHandler> g_fault_handler{nullptr};

// The fault's stack cannot be unwound up to main(), so the program ends
// here; the steps registered with atexit give the terminal and the code
// pages back.
[[noreturn]] void end_in_filter(int code) { std::exit(code); }

LONG WINAPI fault_filter(EXCEPTION_POINTERS* info) {
    LONG answer = EXCEPTION_CONTINUE_SEARCH;
    if (FaultHandler handler = g_fault_handler) {
        // No C++ exception may leave through the system's frames.
        try {
            answer = handler(info, sizeof *info);
        } catch (const Quit& q) {
            end_in_filter(q.code);
        } catch (const Break&) {
            end_in_filter(errorlevel());  // as at the top: a break-out nothing caught
        } catch (...) {
            end_in_filter(1);  // a raised error, or any other failure
        }
    }
    // Every answer but resuming ends the process.
    if (answer != EXCEPTION_CONTINUE_EXECUTION) restore_console_code_page();
    return answer;
}

}  // namespace

std::uintptr_t set_fault_filter(FaultHandler handler) {
    g_fault_handler = handler;
    return reinterpret_cast<std::uintptr_t>(SetUnhandledExceptionFilter(&fault_filter));
}

}  // namespace rt::platform
