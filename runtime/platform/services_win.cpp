// The shell and registry services on Windows: the registry API, the shell's
// link object (IShellLinkW saved through IPersistFile) and the known-folder
// call for the desktop.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <knownfolders.h>

#include <cstdlib>

#include "rt/text.h"
#include "services_internal.h"

namespace rt::platform::detail {

namespace {

// Sends the CP866 text through UTF-16 and copies each char16_t into a wchar_t, which on Windows is
// the same 16-bit unit.
std::wstring wide(std::string_view cp866) {
    std::u16string u = rt::to_utf16(cp866);
    return std::wstring(u.begin(), u.end());
}

// Reads the wide buffer as char16_t in place, which holds because wchar_t is UTF-16 on Windows.
std::string narrow(std::wstring_view w) {
    return rt::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

// COM for this thread, for the one call.
class Com {
public:
    // Keeps the init result so that CoUninitialize pairs only with a successful init; S_FALSE
    // (already initialised) counts as success and is balanced too.
    Com() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~Com() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;

private:
    HRESULT hr_;
};

template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

}  // namespace

// Always writes under HKEY_CURRENT_USER; write_registry has already refused any other root. The
// key is created if missing and opened only for setting values.
bool os_set_registry(const RegistryValue& v) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(v.key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc;
    const std::wstring name = wide(v.name);
    if (v.is_number) {
        const DWORD d = v.number;
        rc = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
    } else {
        const std::wstring text = wide(v.text);
        // The size is in bytes and counts the terminating null: "ab" gives (2 + 1) * 2 = 6.
        rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

long os_save_shortcut(const Shortcut& s) {
    // Declared before the Released holders, so those are destroyed first and the interfaces are
    // released before COM is uninitialised.
    Com com;
    Released<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link.p));
    if (FAILED(hr)) return hr;
    link.p->SetPath(wide(s.target).c_str());
    link.p->SetArguments(wide(s.arguments).c_str());
    link.p->SetWorkingDirectory(wide(s.working_dir).c_str());
    link.p->SetDescription(wide(s.description).c_str());
    link.p->SetShowCmd(s.window_style);
    if (!s.icon.empty()) {
        // "file,index": the index after the last comma, 0 when there is none.
        std::string file = s.icon;
        int index = 0;
        if (auto comma = file.rfind(','); comma != std::string::npos) {
            index = std::atoi(file.c_str() + comma + 1);
            file.resize(comma);
        }
        link.p->SetIconLocation(wide(file).c_str(), index);
    }
    Released<IPersistFile> persist;
    hr = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist.p));
    if (FAILED(hr)) return hr;
    hr = persist.p->Save(wide(s.file).c_str(), TRUE);
    // Any success code becomes 0, which ShortcutObject reads as saved. A failing HRESULT is
    // returned as is.
    return FAILED(hr) ? hr : 0;
}

std::string os_special_folder(std::string_view name) {
    std::string upper;
    // ASCII-only upper case, so "Desktop" matches. Every other name gives "".
    for (char c : name) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (upper != "DESKTOP") return {};
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path))) out = narrow(path);
    // The buffer is freed whether or not the call succeeded, as the API requires.
    CoTaskMemFree(path);
    return out;
}

}  // namespace rt::platform::detail
