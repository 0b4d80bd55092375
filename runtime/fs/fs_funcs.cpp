// Folder listings callable by name: DIRECTORY and ISDIRECTORY.
#include <cstdio>

#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/text.h"

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int32_t kJulian1970 = 2440588;  // the day number of 1970-01-01

// Local seconds since 1970 as a date and an "hh:mm:ss" text.
rt::Date date_of(std::int64_t t) {
    std::int64_t days = t >= 0 ? t / kDay : -((-t + kDay - 1) / kDay);
    return rt::Date{static_cast<std::int32_t>(kJulian1970 + days)};
}

std::string time_of(std::int64_t t) {
    std::int64_t s = ((t % kDay) + kDay) % kDay;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    return buf;
}

}  // namespace

// DIRECTORY(pattern, attributes): one row {name, size, date, "hh:mm:ss",
// attribute letters} per entry; folders only with "D" among the attributes.
// A pattern ending in "\" lists everything in that folder.
RT_FUNC(DIRECTORY) {
    const bool with_dirs = rt::upper(rt::str_arg(args, 1)).find('D') != std::string::npos;
    rt::Array rows;
    for (const rt::fs::DirEntry& e : rt::fs::directory(rt::str_arg(args, 0), with_dirs))
        rows.push_back(rt::Value::array({rt::Value(e.name), rt::Value(static_cast<long long>(e.size)),
                                         rt::Value(date_of(e.mtime)), rt::Value(time_of(e.mtime)),
                                         rt::Value(rt::fs::attributes(e))}));
    return rt::Value::array(std::move(rows));
}

RT_FUNC(ISDIRECTORY) { return rt::fs::isdir(rt::str_arg(args, 0)); }

// FILESTATS(name, @attributes, @size, @creation date, @creation time,
// @last-access date, @last-access time): times are seconds since midnight.
// False when the name does not exist (the references are left alone).
RT_FUNC(FILESTATS) {
    const auto st = rt::fs::stats(rt::str_arg(args, 0));
    if (!st) return false;
    auto seconds = [](std::int64_t t) { return static_cast<long long>(((t % kDay) + kDay) % kDay); };
    args.set_ref(1, rt::Value(st->attributes));
    args.set_ref(2, rt::Value(static_cast<long long>(st->size)));
    args.set_ref(3, rt::Value(date_of(st->created)));
    args.set_ref(4, rt::Value(seconds(st->created)));
    args.set_ref(5, rt::Value(date_of(st->accessed)));
    args.set_ref(6, rt::Value(seconds(st->accessed)));
    return true;
}

// __COPYFILE(source, target): the copy gets the source's times. A failed
// step is offered to the error handler with retry and default; the default
// gives false.
RT_FUNC(__COPYFILE) {
    const std::string source = rt::str_arg(args, 0), target = rt::str_arg(args, 1);
    for (;;) {
        char step = 0;
        const int code = rt::fs::copy_file(source, target, &step);
        if (code == 0) return true;
        struct Kind {
            rt::Gen gen;
            const char* what;
            int subcode;
        };
        const Kind k = step == 'o'   ? Kind{rt::Gen::Open, "Open error", 1004}
                       : step == 'c' ? Kind{rt::Gen::Create, "Create error", 1005}
                       : step == 'r' ? Kind{rt::Gen::Read, "Read error", 1005}
                                     : Kind{rt::Gen::Write, "Write error", 1005};
        rt::Error e = rt::new_error(int(k.gen), k.what, "__COPYFILE", k.subcode);
        e.filename = step == 'o' || step == 'r' ? source : target;
        e.oscode = code;
        e.canretry = true;
        e.candefault = true;
        e.subsystem = "BASE";
        const rt::Value answer = rt::raise(e);
        if (!(answer.is_logical() && answer.log())) return false;
    }
}
