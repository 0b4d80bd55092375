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

}  // namespace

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
