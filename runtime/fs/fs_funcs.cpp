// Folder listings callable by name: DIRECTORY and ISDIRECTORY.
#include <cstdio>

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
