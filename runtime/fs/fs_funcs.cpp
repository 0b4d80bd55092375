// Folder listings callable by name: DIRECTORY and ISDIRECTORY.
#include <cstdio>

#include "rt/dates.h"
#include "rt/errors.h"
#include "rt/fs.h"
#include "rt/funcs.h"
#include "rt/text.h"

namespace {

// Local seconds since 1970 as an "hh:mm:ss" text.
std::string time_of(std::int64_t t) {
    const int s = rt::seconds_of_day(t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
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
                                         rt::Value(rt::date_of_time(e.mtime)), rt::Value(time_of(e.mtime)),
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
    args.set_ref(1, rt::Value(st->attributes));
    args.set_ref(2, rt::Value(static_cast<long long>(st->size)));
    args.set_ref(3, rt::Value(rt::date_of_time(st->created)));
    args.set_ref(4, rt::Value(rt::seconds_of_day(st->created)));
    args.set_ref(5, rt::Value(rt::date_of_time(st->accessed)));
    args.set_ref(6, rt::Value(rt::seconds_of_day(st->accessed)));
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
