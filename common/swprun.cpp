// The command runner of the common library: SWPRUNCMD runs one command line
// (optionally in another drive and folder, after a free-memory check) and
// takes its exit level from the interpreter or from "errorlvl.log";
// SWPERRLEV keeps that level; EXECUTE quotes the program path of a command
// line, runs it and hands the exit level on as the program's exit code.
#include <memory>
#include <string>
#include <vector>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/platform.h"
#include "rt/process.h"
#include "rt/reset.h"
#include "rt/sets.h"
#include "rt/sysinfo.h"
#include "rt/text.h"
#include "rt/tracelog.h"
#include "service.h"
#include "swprun.h"

using namespace rt::literals;
using rt::Value;

namespace {

constexpr int kTraceSet = 208;
constexpr long long kDefaultMemoryKb = 600;
constexpr std::string_view kLevelFile = "errorlvl.log";

// The exit level of the last command run by SWPRUNCMD.
int g_last_level = 0;

RT_ON_RESET(Program) { g_last_level = 0; }

// Puts the trace setting back on every way out.
class TraceSetting {
public:
    TraceSetting() : old_(rt::set(kTraceSet)) {}
    ~TraceSetting() { rt::set(kTraceSet, old_); }
    TraceSetting(const TraceSetting&) = delete;
    TraceSetting& operator=(const TraceSetting&) = delete;

private:
    Value old_;
};

// A run error of subsystem "RUN", thrown to the try block around it.
[[noreturn]] void run_error(int subcode, const std::string& description) {
    rt::Error e = rt::new_error(0, description, "SWPRUNCMD", subcode);
    e.subsystem = "RUN";
    rt::raise(e);
    throw rt::ThrownError{Value(rt::error_object(std::move(e)))};
}

std::string digits(long long n) { return std::to_string(n); }

// Reads the exit-level file: its first 5 bytes (a byte 0 ends them) as VAL
// reads them; -1 when the file is missing or cannot be opened.
int level_from_file() {
    if (!rt::fs::file(kLevelFile)) return -1;
    int h = rt::fs::fopen(kLevelFile, 0);
    if (h <= 0) return -1;
    std::string got;
    rt::fs::fread(h, got, 5);
    rt::fs::fclose(h);
    rt::fs::ferase(kLevelFile);
    if (auto z = got.find('\0'); z != std::string::npos) got.resize(z);
    const Value n = rt::val(got);
    return n.num() >= 0 ? n.as_int() : -1;
}

// The type-ahead buffer emptied the way the runner does it: Enter put in,
// taken, and every key still waiting taken too.
void drain_keys() {
    rt::keyboard(Value(13), false);
    rt::inkey();
    while (rt::nextkey() != 0) rt::inkey();
}

}  // namespace

namespace merva {

int swperrlev(const Value& level) {
    if (level.is_number()) g_last_level = level.as_int();
    return g_last_level;
}

bool swpruncmd(const std::string& command, long long min_kb, const std::string& folder_arg) {
    RT_PROC("SWPRUNCMD");
    int level = 0;
    bool started = false;
    TraceSetting trace;
    rt::try_block(
        [&] {
            if (command.empty()) run_error(1000, "Не задана команда для исполнения"_866);
            const std::string drive(1, rt::fs::curdrive());
            const std::string folder = rt::fs::dirname(drive[0]);
            std::string work = folder_arg;
            if (work.size() >= 2 && work[1] == ':') {
                if (!rt::fs::diskchange(work[0]))
                    run_error(1001, "Невозможно перейти на диск: "_866 + work.substr(0, 1));
                work.erase(0, 2);
            }
            if (!work.empty() && rt::fs::chdir_working(work) != 0)
                run_error(1002, "Невозможно перейти в каталог на диске "_866 + std::string(1, rt::fs::curdrive()) +
                                    ": " + work);
            if (rt::sysinfo::memory_kb() < min_kb) run_error(1003, "Мало памяти: "_866 + digits(min_kb));
            rt::fs::ferase(kLevelFile);
            RT_LINE;
            started = true;
            level = rt::process::run(command);
            drain_keys();
            if (int from_file = level_from_file(); from_file >= 0) level = from_file;
            if (!drive.empty() && drive[0] != rt::fs::curdrive() && !rt::fs::diskchange(drive[0]))
                run_error(1005, "Невозможно вернуться на диск: "_866 + drive);
            if (!folder.empty() && folder != rt::fs::dirname() && rt::fs::chdir_working(folder) != 0)
                run_error(1006, "Невозможно вернуться в каталог: "_866 + folder + "на диске "_866 + drive);
        },
        [&](const Value& error) {
            rt::set(kTraceSet, Value(true));
            const rt::Error* e = rt::as_error(error);
            if (!e) return;
            rt::tracelog({e->subsystem, Value(e->gencode), Value(e->subcode), e->operation, e->description, e->args});
        });
    swperrlev(Value(level));
    return started;
}

namespace {

// The program path of a command line found and quoted (EXECUTE's preparation).
std::string prepare(const std::string& line) {
    const std::vector<std::string> parts = ctoa(line, "\\");
    std::string acc, program, rest;
    // Below a folder that does not exist nothing exists: from there on the
    // parts are joined as the scan would join them, without looking (a line
    // of thousands of parts costs one look, not one a part).
    bool reachable = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (i > 0 && reachable) reachable = rt::fs::isdir(acc);
        if (!reachable) {
            acc = rt::alltrim(acc + part + " ");
            if (i + 1 < parts.size()) acc += "\\";
            continue;
        }
        const Value number(static_cast<long long>(i + 1));
        if (rt::fs::isdir(acc + part)) {
            rt::tracelog({Value("Dir1"), number, Value(acc + part)});
            acc += part + "\\";
            continue;
        }
        const std::vector<std::string> words = ctoa(part, " ");
        std::size_t found = words.size();
        for (std::size_t j = 0; j < words.size(); ++j) {
            const Value word_number(static_cast<long long>(j + 1));
            if (rt::fs::file(acc + words[j])) {
                rt::tracelog({Value("File2"), word_number, Value(acc + words[j])});
                program = acc + words[j];
                found = j;
                break;
            }
            rt::tracelog({Value("Other2"), word_number, Value(acc + words[j])});
            acc += words[j] + " ";
        }
        if (found + 1 < words.size()) {
            for (std::size_t j = found + 1; j < words.size(); ++j) rest += " " + words[j];
            for (std::size_t k = i + 1; k < parts.size(); ++k) rest += "\\" + parts[k];
            break;
        }
        acc = rt::alltrim(acc);
        if (i + 1 < parts.size()) acc += "\\";
        rt::tracelog({Value("Other1"), number, Value(acc)});
    }
    // The runtime hands the line to the interpreter exactly as it is, so the
    // quoted program path is all the interpreter needs to see.
    const std::string command = program.empty() ? acc : rt::alltrim("\"" + program + "\" " + rest);
    rt::tracelog({Value("End parce"), Value(command), Value(program), Value(rest)});
    return command;
}

void low_memory_report(const std::string& command, long long free_kb) {
    rt::con::qout("");
    rt::con::qout("Ошибка выполнения !"_866);
    rt::con::qout("Мало памяти ("_866 + digits(free_kb) + " кБайт) для выполнения команды"_866);
    rt::con::qout(command);
    rt::con::qout(developers_call_line());
    rt::con::qout("");
    rt::con::qout("Запишите сообщение об ошибке и нажмите любую клавишу ..."_866);
    rt::con::qout("");
    rt::inkey(60);
}

}  // namespace

std::string developers_call_line() {
    const std::string phone = rt::alltrim(rt::platform::getenv("MERVA_SUPPORT_PHONE"));
    if (phone.empty()) return "Сообщите об ошибке разработчикам"_866;
    return "Сообщите об ошибке разработчикам по телефону "_866 + phone;
}

bool execute(const std::string& line, const Value& fail_level, const Value& no_parse) {
    RT_PROC("EXECUTE");
    TraceSetting trace;
    rt::set(kTraceSet, Value(true));
    std::string command = line;
    const bool parse = rt::empty(no_parse);
    if (parse && command.find('"') == std::string::npos && command.find('\\') != std::string::npos) {
        RT_LINE;
        command = prepare(command);
    }
    rt::tracelog({Value(command)});
    bool result = true;
    if (rt::find_func("SWPRUNCMD")) {
        RT_LINE;
        result = swpruncmd(command);
        if (!result && fail_level.is_number()) {
            rt::errorlevel(fail_level.as_int());
            rt::quit();
        }
        rt::errorlevel(swperrlev(Value()));
    } else if (long long free_kb = rt::sysinfo::memory_kb(); free_kb < kDefaultMemoryKb) {
        result = false;
        if (fail_level.is_number()) {
            low_memory_report(command, free_kb);
            rt::errorlevel(fail_level.as_int());
            rt::quit();
        }
    } else {
        RT_LINE;
        rt::process::run(command);
    }
    return result;
}

}  // namespace merva

RT_FUNC(SWPRUNCMD) {
    const long long min_kb = args[1].is_number() ? args[1].integer() : kDefaultMemoryKb;
    return merva::swpruncmd(rt::str_arg(args, 0), min_kb, rt::str_arg(args, 2));
}
RT_FUNC(SWPERRLEV) { return merva::swperrlev(args[0]); }
RT_FUNC(EXECUTE) { return merva::execute(rt::str_arg(args, 0), args[1], args[2]); }
