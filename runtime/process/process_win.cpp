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

#include "process_internal.h"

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

// A program run apart is run as the program's own debuggee: a fault in it
// comes here as its last chance, and it is ended at once, instead of the
// system's fault report or debugger (Wine's prints a trace and reads the
// program's file meanwhile) holding it and its file. The file handles that
// the debug events bring are closed, so nothing keeps the program's file
// open once it has ended.
int run_apart(std::string_view program, const std::vector<std::string>& args, double seconds) {
    const std::wstring path = wide(program);
    std::wstring line = quoted_arg(path);
    for (const std::string& a : args) line += L" " + quoted_arg(wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const BOOL started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW | DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &si, &pi);
    SetErrorMode(mode);
    if (!started) return kNotStarted;
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    int code = kTooLong;
    bool ended = false, ending = false, loader_break = false;
    while (!ended) {
        const ULONGLONG now = GetTickCount64();
        if (!ending && now >= deadline) {
            TerminateProcess(pi.hProcess, 1);
            ending = true;
        }
        DEBUG_EVENT ev{};
        const DWORD wait = ending ? 5000 : static_cast<DWORD>(deadline - now);
        if (!WaitForDebugEvent(&ev, wait)) {
            if (ending) break;  // gone without a word
            continue;
        }
        DWORD answer = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
                break;
            case EXCEPTION_DEBUG_EVENT:
                if (!ev.u.Exception.dwFirstChance) {
                    // Nothing in the program handled it: it ends here.
                    if (!ending) code = static_cast<int>(ev.u.Exception.ExceptionRecord.ExceptionCode);
                    TerminateProcess(pi.hProcess, 1);
                    ending = true;
                } else if (!loader_break && ev.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
                    loader_break = true;  // the system's stop for a new debuggee
                } else {
                    answer = DBG_EXCEPTION_NOT_HANDLED;  // the program's own handlers first
                }
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                if (!ending) code = static_cast<int>(ev.u.ExitProcess.dwExitCode);
                ended = true;
                break;
            default: break;
        }
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, answer);
    }
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

int run_line(std::string_view cmdline) {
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
    return run_line(line);
}

}  // namespace rt::process
