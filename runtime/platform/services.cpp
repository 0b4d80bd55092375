// The shell and registry services: the records kept while recording, and the
// registered SETREGISTRY and CREATEOBJECT ("WScript.Shell").
#include <memory>

#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/platform.h"
#include "rt/reset.h"
#include "rt/text.h"
#include "services_internal.h"

namespace rt::platform {

namespace {

#ifdef _WIN32
bool g_recording = false;
#else
bool g_recording = true;
#endif

}  // namespace

void set_recording(bool on) {
#ifdef _WIN32
    g_recording = on;
#else
    (void)on;
#endif
}
bool recording() { return g_recording; }

std::vector<RegistryValue>& recorded_registry() {
    static std::vector<RegistryValue> r;
    return r;
}
std::vector<Shortcut>& recorded_shortcuts() {
    static std::vector<Shortcut> r;
    return r;
}

// Nothing recorded, and recording as at the start (always on POSIX, where
// the registry and the shell are not there).
RT_ON_RESET(Services) {
#ifdef _WIN32
    g_recording = false;
#endif
    recorded_registry().clear();
    recorded_shortcuts().clear();
}

namespace {

bool write_registry(const RegistryValue& v) {
    if (v.root != RegistryRoot::current_user || v.key.empty()) return false;
    if (g_recording) {
        recorded_registry().push_back(v);
        return true;
    }
    return detail::os_set_registry(v);
}

long write_shortcut(const Shortcut& s) {
    if (g_recording) {
        recorded_shortcuts().push_back(s);
        return 0;
    }
    return detail::os_save_shortcut(s);
}

}  // namespace

constinit Seam<bool(const RegistryValue&)> set_registry{&write_registry};
constinit Seam<long(const Shortcut&)> save_shortcut{&write_shortcut};
constinit Seam<std::string(std::string_view)> special_folder{&detail::os_special_folder};

}  // namespace rt::platform

namespace {

using rt::Value;

// Offers a failed automation call to the error handler; its substitute is
// the call's result (NIL for a logical answer).
Value automation_failure(std::string_view what, std::string_view operation, long code) {
    rt::Error e = rt::new_error(int(rt::Gen::NoFunc), what, operation, 1001);
    e.subsystem = "WINOLE";
    e.oscode = static_cast<int>(code);
    e.candefault = true;
    Value answer = rt::raise(e);
    return answer.is_logical() ? Value() : answer;
}

// The object that WScript.Shell's CreateShortcut gives: its properties, and
// Save writing the .lnk.
class ShortcutObject : public rt::Object {
public:
    explicit ShortcutObject(std::string file) { s_.file = std::move(file); }
    std::string class_name() const override { return "IWSHSHORTCUT"; }
    Value send(std::string_view msg, rt::Args& args) override {
        struct Prop {
            const char* name;
            std::string rt::platform::Shortcut::*field;
        };
        static const Prop kProps[] = {{"TARGETPATH", &rt::platform::Shortcut::target},
                                      {"ARGUMENTS", &rt::platform::Shortcut::arguments},
                                      {"WORKINGDIRECTORY", &rt::platform::Shortcut::working_dir},
                                      {"ICONLOCATION", &rt::platform::Shortcut::icon},
                                      {"DESCRIPTION", &rt::platform::Shortcut::description},
                                      {"FULLNAME", &rt::platform::Shortcut::file}};
        const bool assign = !msg.empty() && msg[0] == '_';
        const std::string_view name = assign ? msg.substr(1) : msg;
        for (const Prop& p : kProps) {
            if (name != p.name) continue;
            if (assign && name != "FULLNAME") s_.*p.field = args[0].text();
            return s_.*p.field;
        }
        if (name == "WINDOWSTYLE") {
            if (assign) s_.window_style = static_cast<int>(args[0].num());
            return s_.window_style;
        }
        if (msg == "SAVE") {
            if (long code = rt::platform::save_shortcut(s_))
                return automation_failure("Could not save the shortcut", "SAVE", code);
            return {};
        }
        return rt::no_method(msg);
    }

private:
    rt::platform::Shortcut s_;
};

class ShellObject : public rt::Object {
public:
    std::string class_name() const override { return "WSCRIPT.SHELL"; }
    Value send(std::string_view msg, rt::Args& args) override {
        if (msg == "SPECIALFOLDERS") return rt::platform::special_folder(args[0].text());
        if (msg == "CREATESHORTCUT") return Value(std::make_shared<ShortcutObject>(args[0].text()));
        return rt::no_method(msg);
    }
};

}  // namespace

// SETREGISTRY(root, key, value name, value): a number as REG_DWORD, a text
// as REG_SZ; false when it could not be written.
RT_FUNC(SETREGISTRY) {
    rt::platform::RegistryValue v;
    v.root = static_cast<rt::platform::RegistryRoot>(rt::int_arg(args, 0, 0));
    v.key = rt::str_arg(args, 1);
    v.name = rt::str_arg(args, 2);
    if (args[3].is_number()) {
        const double n = args[3].num();
        if (n < 0 || n > 4294967295.0) return false;
        v.is_number = true;
        v.number = static_cast<std::uint32_t>(n);
    } else if (args[3].is_text()) {
        v.text = args[3].text();
    } else {
        return false;
    }
    return rt::platform::set_registry(v);
}

// CREATEOBJECT(class name): the automation object "WScript.Shell" with what
// the installer uses of it (SpecialFolders, CreateShortcut). Any other name
// is a run-time error.
RT_FUNC(CREATEOBJECT) {
    const std::string name = rt::upper(rt::alltrim(rt::str_arg(args, 0)));
    if (name != "WSCRIPT.SHELL") return automation_failure("Could not create the object", "CREATEOBJECT", 0);
    return Value(std::make_shared<ShellObject>());
}
