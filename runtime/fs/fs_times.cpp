// File times and the whole-file copy that keeps them (FILESTATS, __COPYFILE).
#include <optional>

#include "fs_internal.h"

namespace rt::fs {

namespace {

constexpr std::int64_t kNs = 1000000000;

// Rounds nanoseconds down to whole seconds, also below zero: -1 ns gives -1, not 0, so times
// before 1970 round the same way as later ones.
std::int64_t floor_seconds(std::int64_t ns) { return ns >= 0 ? ns / kNs : -((-ns + kNs - 1) / kNs); }

// Local seconds back to UTC seconds: the offset is taken at the guessed UTC
// time, once more near a change of the clock.
std::int64_t utc_of_local(std::int64_t local) {
    // First guess: the offset is measured with `local` read as UTC. For example, local 7200 with a
    // one-hour offset gives utc 3600.
    std::int64_t utc = local - (detail::os_local_seconds(local) - local);
    // The offset is measured again at the guess, which corrects it when the guess falls on the
    // other side of a clock change.
    return local - (detail::os_local_seconds(utc) - utc);
}

std::optional<Stats> stats_of(std::string_view path) {
    detail::Stamp st;
    if (detail::os_stamp(truename(path), st) != 0) return std::nullopt;
    Stats out;
    // Attribute letters always come in the order R, H, S, D, A; a file with none of them gets an
    // empty string.
    if (st.readonly) out.attributes += 'R';
    if (st.hidden) out.attributes += 'H';
    if (st.system) out.attributes += 'S';
    if (st.dir) out.attributes += 'D';
    if (st.archive) out.attributes += 'A';
    out.size = st.size;
    out.modified = detail::os_local_seconds(floor_seconds(st.modified));
    out.accessed = detail::os_local_seconds(floor_seconds(st.accessed));
    // A zero creation time stands for none, so the modified time is used instead.
    out.created = st.created ? detail::os_local_seconds(floor_seconds(st.created)) : out.modified;
    return out;
}

}  // namespace

constinit Seam<std::optional<Stats>(std::string_view)> stats{&stats_of};

int set_times(std::string_view path, std::optional<std::int64_t> created, std::optional<std::int64_t> accessed,
              std::optional<std::int64_t> modified) {
    const std::string full = truename(path);
    detail::Stamp st;
    if (int e = detail::os_stamp(full, st)) return e;
    // Only the times given are replaced, as UTC nanoseconds. The others keep the values just read,
    // because os_set_times writes all three.
    if (created) st.created = utc_of_local(*created) * kNs;
    if (accessed) st.accessed = utc_of_local(*accessed) * kNs;
    if (modified) st.modified = utc_of_local(*modified) * kNs;
    return detail::os_set_times(full, st);
}

int copy_times(std::string_view source, std::string_view target) {
    detail::Stamp st;
    if (int e = detail::os_stamp(truename(source), st)) return e;
    return detail::os_set_times(truename(target), st);
}

int copy_file(std::string_view source, std::string_view target, char* failed) {
    auto fail = [&](char step, int code) {
        if (failed) *failed = step;
        // A zero code is reported as err::WriteFault, so a failure never returns 0. When `failed`
        // is not null it gets the step: o, c, r or w.
        return code ? code : err::WriteFault;
    };
    const int in = fopen(source, 0);
    if (in < 0) return fail('o', ferror());
    const int out = fcreate(target, 0);
    if (out < 0) {
        const int e = ferror();
        fclose(in);
        return fail('c', e);
    }
    int code = 0;
    char step = 0;
    std::string buf;
    for (;;) {
        const long n = fread(in, buf, 65536);
        if (n < 0 || ferror() != 0) {
            code = ferror(), step = 'r';
            break;
        }
        if (n == 0) break;
        if (fwrite(out, buf) != n) {
            code = ferror(), step = 'w';
            break;
        }
    }
    fclose(in);
    // A failed close of the target counts as a write failure only when no earlier step failed, so
    // the first error is the one returned.
    if (!fclose(out) && step == 0) code = ferror(), step = 'w';
    if (step) return fail(step, code);
    // The times last, so that the writes above do not change them again.
    copy_times(source, target);
    return 0;
}

}  // namespace rt::fs
