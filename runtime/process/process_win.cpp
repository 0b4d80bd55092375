// Commands on Windows: "%COMSPEC% /s /c "line"" through CreateProcessW, the
// console handed to the child (the program ignores Ctrl+C meanwhile) and
// taken back; the screen model is shown again afterwards.
#include <windows.h>

#include <cwchar>
#include <string>

#include "rt/console.h"
#include "rt/fs.h"
#include "rt/process.h"
#include "rt/text.h"

namespace rt::process {

namespace {

std::wstring wide(std::string_view cp866) {
    std::u16string u = rt::to_utf16(cp866);
    return std::wstring(u.begin(), u.end());
}

// While the child runs, Ctrl+C and Ctrl+Break are the child's alone. A
// handler (unlike ignoring them outright) is not inherited by the child.
BOOL WINAPI ignore_break(DWORD type) { return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT; }

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted_arg(const std::wstring& a) {
    if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

int run_apart(std::string_view program, const std::vector<std::string>& args, double seconds) {
    const std::wstring path = wide(program);
    std::wstring line = quoted_arg(path);
    for (const std::string& a : args) line += L" " + quoted_arg(wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The error mode is inherited: a fault in the child ends it without a
    // dialog that would wait for somebody.
    const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const BOOL started =
        CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    SetErrorMode(mode);
    if (!started) return kNotStarted;
    CloseHandle(pi.hThread);
    int code = kTooLong;
    if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(seconds * 1000)) == WAIT_OBJECT_0) {
        DWORD exit_code = 0;
        code = GetExitCodeProcess(pi.hProcess, &exit_code) ? static_cast<int>(exit_code) : kNotStarted;
    } else {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hProcess);
    return code;
}

int run(std::string_view cmdline) {
    std::wstring comspec;
    if (const wchar_t* c = _wgetenv(L"COMSPEC"); c && *c) comspec = c;
    else comspec = L"cmd.exe";
    // "/s /c" with the whole line in one more pair of quotes: the interpreter
    // takes off exactly those two, so quoted paths inside stay as they are.
    std::wstring line = L"\"" + comspec + L"\" /s /c \"" + wide(cmdline) + L"\"";
    std::wstring dir = wide(rt::fs::cwd());

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};

    con::force_flush();
    con::backend().suspend();
    SetConsoleCtrlHandler(ignore_break, TRUE);
    int code = -1;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.empty() ? nullptr : dir.c_str(),
                       &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD exit_code = 0;
        if (GetExitCodeProcess(pi.hProcess, &exit_code)) code = static_cast<int>(exit_code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    SetConsoleCtrlHandler(ignore_break, FALSE);
    con::backend().resume();
    con::force_flush();
    return code;
}

int run_batch(std::string_view path, std::string_view args) {
    std::string line = "\"" + std::string(path) + "\"";
    if (!args.empty() && args[0] != ' ') line += ' ';
    line += args;
    return run(line);
}

}  // namespace rt::process
