// The shell functions a translated batch file calls for cmd's own commands.
// They are written here once, as fixed text: the translation hands them only
// data (file names, folder names, Windows names for messages), so that a word
// of the batch text is never in a command position of the shell. The tools
// they start are found through the PATH the script started with
// ($merva_tools), so a "set PATH=" line of the batch changes where programs
// are found, as under cmd, but never which tool deletes a file.
#include <cctype>
#include <string>
#include <string_view>

#include "process_internal.h"

namespace rt::process::detail {

namespace {

struct Helper {
    std::string_view name;
    std::string_view text;
};

// In dependency order: a helper only calls those before it.
constexpr Helper kHelpers[] = {
    // A message of cmd on the error output; the errorlevel becomes 1.
    {"merva_err", R"sh(merva_err() { printf '%s\n' "$@" >&2; merva_el=1; return 1; }
)sh"},
    // A command of cmd that this system does not carry out: its message, and
    // the errorlevel cmd gives a command it does not know.
    {"merva_refuse", R"sh(merva_refuse() { printf '%s\n' "$1" >&2; merva_el=9009; return 1; }
)sh"},
    // A question answered on standard input: 0 for Y, 1 for N or no answer.
    {"merva_yn", R"sh(merva_yn() {
local a
while :; do
printf '%s' "$1"
IFS= read -r a || { echo; return 1; }
case $a in [yY]*) return 0 ;; [nN]*) return 1 ;; esac
done
}
)sh"},
    // Read-only: the owner may not write, whoever runs the script (root too).
    {"merva_ro", R"sh(merva_ro() {
local m
m=$(PATH=$merva_tools ls -ld -- "$1" 2>/dev/null) || return 1
case $m in ??w*) return 1 ;; esac
return 0
}
)sh"},
    // A program found as cmd finds it: a path runs as it is; a name is looked
    // for in the current folder, then in each folder of PATH ("x.exe" also as
    // "x"); only a file that may be executed counts. Not found: cmd's message
    // and 9009. The program's exit code is the errorlevel.
    {"merva_run", R"sh(merva_run() {
local n p s l d x
n=$1; shift; p=
case $n in
*/*) [ -f "$n" ] && p=$n ;;
*) s=$n
case $n in *.[eE][xX][eE]|*.[cC][oO][mM]) s=${n%.*} ;; esac
l=.:$PATH
while [ -z "$p" ] && [ -n "$l" ]; do
d=${l%%:*}
case $l in *:*) l=${l#*:} ;; *) l= ;; esac
[ -n "$d" ] || d=.
for x in "$d/$n" "$d/$s"; do
if [ -f "$x" ] && [ -x "$x" ]; then p=$x; break; fi
done
done ;;
esac
if [ -z "$p" ]; then
printf "'%s' is not recognized as an internal or external command,\noperable program or batch file.\n" "$n" >&2
merva_el=9009; return 1
fi
"$p" "$@" 4>&-
merva_el=$?
return $merva_el
}
)sh"},
    // A program named by a value known only now: a Windows path is mapped
    // through the drive table first (on the drive given first).
    {"merva_runv", R"sh(merva_runv() {
local n=$2
case $n in *\\*|?:*) n=$(merva_host "$1" "$n") ;; esac
shift 2
merva_run "$n" "$@"
}
)sh"},
    // "cd": a relative folder is the current folder's child, never one
    // CDPATH names.
    {"merva_cd", R"sh(merva_cd() {
local d=$1
case $d in /*) ;; *) d=./$d ;; esac
CDPATH= cd -- "$d" 2>/dev/null || merva_err 'The system cannot find the path specified.'
}
)sh"},
    // "md": the folder as the text names it, its host name; the folders
    // above it are made too; an existing one is cmd's error.
    {"merva_md", R"sh(merva_md() {
if [ -e "$2" ]; then merva_err "A subdirectory or file $1 already exists."; return 1; fi
PATH=$merva_tools mkdir -p -- "$2" 2>/dev/null || merva_err 'Access is denied.'
}
)sh"},
    // One file of "del": flags (F force, P ask, R only read-only ones, W only
    // writable ones), its Windows name, its host name.
    {"merva_del1", R"sh(merva_del1() {
case $1 in *R*) merva_ro "$3" || return 0 ;; *W*) merva_ro "$3" && return 0 ;; esac
case $1 in *P*) merva_yn "$2, Delete (Y/N)? " || return 0 ;; esac
if merva_ro "$3"; then
case $1 in *[FR]*) ;; *) printf '%s\n' "$2" 'Access is denied.' >&2; return 0 ;; esac
fi
PATH=$merva_tools rm -f -- "$3" 2>/dev/null || printf '%s\n' "$2" 'Access is denied.' >&2
}
)sh"},
    // "del" of every file in a folder: cmd's question first, unless Q; names
    // starting with "." (hidden) only with A.
    {"merva_delin", R"sh(merva_delin() {
local o=$1 w=$2 g
case $o in *[QP]*) ;; *) merva_yn "$w\\*, Are you sure (Y/N)? " || return 0 ;; esac
for g in "$3"/* "$3"/.*; do
case ${g##*/} in .|..) continue ;; .*) case $o in *A*) ;; *) continue ;; esac ;; esac
[ -f "$g" ] || [ -L "$g" ] || continue
merva_del1 "$o" "$w\\${g##*/}" "$g"
done
}
)sh"},
    // "del": flags (N: one name, given whole as the Windows name; else the
    // Windows folder, ending in "\", of a pattern's names), the Windows name,
    // then the names (a pattern already expanded; one that matched nothing
    // stays as written). A folder named means the files in it; folders a
    // pattern matches are left.
    {"merva_del", R"sh(merva_del() {
local o=$1 w=$2 f n; shift 2
for f do
case $o in *N*) n=$w ;; *) n=$w${f##*/} ;; esac
if [ -d "$f" ]; then
case $o in *N*) merva_delin "$o" "$n" "$f" ;; esac
continue
fi
if [ ! -e "$f" ] && [ ! -L "$f" ]; then printf 'Could Not Find %s\n' "$n" >&2; continue; fi
merva_del1 "$o" "$n" "$f"
done
return 0
}
)sh"},
    // "copy": mode (y overwrites, p asks first), the Windows target, the host
    // target, the sources. A read-only target is never written.
    {"merva_copy", R"sh(merva_copy() {
local m=$1 w=$2 d=$3 n=0 f t tw; shift 3
if [ $# -gt 1 ] && [ ! -d "$d" ]; then
merva_refuse 'copy: joining several files into one is not carried out on this system'; return 1
fi
for f do
if [ -d "$f" ] || [ ! -f "$f" ]; then printf 'The system cannot find the file specified.\n' >&2; continue; fi
t=$d; tw=$w
if [ -d "$d" ]; then t=$d/${f##*/}; tw=$w\\${f##*/}; fi
if [ -e "$t" ]; then
if [ "$t" -ef "$f" ]; then printf 'The file cannot be copied onto itself.\n' >&2; continue; fi
if merva_ro "$t"; then printf 'Access is denied.\n' >&2; continue; fi
case $m in p) merva_yn "Overwrite $tw? (Yes/No/All): " || continue ;; esac
fi
PATH=$merva_tools cp -- "$f" "$t" && n=$((n + 1))
done
printf '%9d file(s) copied.\n' $n
if [ $n -gt 0 ]; then merva_el=0; else merva_el=1; return 1; fi
}
)sh"},
    // "ren": the new name (a bare name), then the files; never over a name
    // that exists.
    {"merva_ren", R"sh(merva_ren() {
local n=$1 f t; shift
for f do
if [ ! -e "$f" ] && [ ! -L "$f" ]; then merva_err 'The system cannot find the file specified.'; continue; fi
case $f in */*) t=${f%/*}/$n ;; *) t=$n ;; esac
if [ -e "$t" ] || [ -L "$t" ]; then merva_err 'A duplicate file name exists, or the file cannot be found.'; continue; fi
PATH=$merva_tools mv -- "$f" "$t" 2>/dev/null || merva_err 'Access is denied.'
done
}
)sh"},
    // "ren *.a *.b": each file's name up to its last "." with the new extension.
    {"merva_renx", R"sh(merva_renx() {
local e=$1 f b; shift
for f do
b=${f##*/}
case $b in *.*) b=${b%.*} ;; esac
merva_ren "$b$e" "$f"
done
}
)sh"},
    // "move": mode (y overwrites, p asks first), the Windows target, the host
    // target, the sources. An existing file is replaced only by a file, and a
    // read-only one never.
    {"merva_move", R"sh(merva_move() {
local m=$1 w=$2 d=$3 n=0 k=0 f t tw; shift 3
if [ $# -gt 1 ] && [ ! -d "$d" ]; then merva_err 'Cannot move multiple files to a single file.'; return 1; fi
for f do
if [ ! -e "$f" ] && [ ! -L "$f" ]; then merva_err 'The system cannot find the file specified.'; continue; fi
t=$d; tw=$w
if [ -d "$d" ]; then t=$d/${f##*/}; tw=$w\\${f##*/}; fi
if [ -e "$t" ] || [ -L "$t" ]; then
if [ -d "$f" ] || [ -d "$t" ] || merva_ro "$t"; then merva_err 'Access is denied.'; continue; fi
case $m in p) merva_yn "Overwrite $tw? (Yes/No/All): " || continue ;; esac
fi
if PATH=$merva_tools mv -f -- "$f" "$t" 2>/dev/null; then
if [ -d "$t" ]; then k=$((k + 1)); else n=$((n + 1)); fi
else merva_err 'Access is denied.'; fi
done
[ $k -eq 0 ] || printf '%9d dir(s) moved.\n' $k
[ $n -eq 0 ] && [ $k -gt 0 ] || printf '%9d file(s) moved.\n' $n
}
)sh"},
    // "rd": flags (S the whole tree, Q without asking), the folders as the
    // text names them (for the question), the host folders.
    {"merva_rd", R"sh(merva_rd() {
local o=$1 w=$2 f; shift 2
for f do
if [ ! -e "$f" ]; then merva_err 'The system cannot find the file specified.'; continue; fi
if [ ! -d "$f" ]; then merva_err 'The directory name is invalid.'; continue; fi
case $o in
*S*) case $o in *Q*) ;; *) merva_yn "$w, Are you sure (Y/N)? " || continue ;; esac
PATH=$merva_tools rm -rf -- "$f" 2>/dev/null || merva_err 'Access is denied.' ;;
*) PATH=$merva_tools rmdir -- "$f" 2>/dev/null || merva_err 'The directory is not empty.' ;;
esac
done
}
)sh"},
    // "type": each file's bytes as they are.
    {"merva_type", R"sh(merva_type() {
local f
for f do
if [ -d "$f" ]; then merva_err 'Access is denied.'; continue; fi
if [ ! -f "$f" ]; then merva_err 'The system cannot find the file specified.'; continue; fi
[ $# -eq 1 ] || printf '\n%s\n\n\n' "${f##*/}" >&2
PATH=$merva_tools cat -- "$f"
done
}
)sh"},
    // "dir": B for bare names; the Windows folder; the folder or the expanded
    // pattern. Names starting with "." are hidden, as cmd hides such files.
    {"merva_dir", R"sh(merva_dir() {
local b=$1 w=$2 f n=0 k=0 s=0 z t; shift 2
if [ $# -eq 1 ] && [ -d "$1" ]; then
z=$1; set -- "$z"/*
[ "$b" = B ] || set -- "$z/." "$z/.." "$@"
fi
[ "$b" = B ] || printf ' Directory of %s\n\n' "$w"
for f do
case ${f##*/} in .|..) [ "$b" = B ] && continue ;; .*) continue ;; esac
[ -e "$f" ] || continue
if [ "$b" = B ]; then printf '%s\n' "${f##*/}"; n=$((n + 1)); continue; fi
t=$(PATH=$merva_tools date -r "$f" '+%m/%d/%Y  %I:%M %p' 2>/dev/null)
if [ -d "$f" ]; then printf '%s    <DIR>          %s\n' "$t" "${f##*/}"; k=$((k + 1)); continue; fi
z=$(PATH=$merva_tools wc -c <"$f" 2>/dev/null | tr -d ' ')
printf '%s %17s %s\n' "$t" "$z" "${f##*/}"
n=$((n + 1)); s=$((s + z))
done
if [ $((n + k)) -eq 0 ]; then merva_err 'File Not Found'; return 1; fi
[ "$b" = B ] || printf '%16d File(s) %14d bytes\n%16d Dir(s)\n' $n $s $k
}
)sh"},
    // "pause": cmd's prompt, then one key from the terminal (in raw mode for
    // that key), then a new line.
    {"merva_pause", R"sh(merva_pause() { printf '%s' 'Press any key to continue . . . '; )sh"
                    R"sh(merva_tty=$(stty -g 2>/dev/null); stty -icanon -echo min 1 time 0 2>/dev/null; )sh"
                    R"sh(dd bs=1 count=1 >/dev/null 2>&1; [ -n "$merva_tty" ] && stty "$merva_tty" 2>/dev/null; echo; }
)sh"},
    // "if exist": any of the names the pattern gives exists.
    {"merva_exist", R"sh(merva_exist() { for merva_f do [ -e "$merva_f" ] && return 0; done; return 1; }
)sh"},
    // "if /i a==b": the two texts compared without regard to case.
    {"merva_ieq", R"sh(merva_ieq() { [ "$(printf '%s' "$1" | PATH=$merva_tools tr A-Z a-z)" = )sh"
                  R"sh("$(printf '%s' "$2" | PATH=$merva_tools tr A-Z a-z)" ]; }
)sh"},
    // A called batch file: its function runs with the call's arguments as
    // %1..%9; calls nested deeper than cmd allows end the script as cmd does.
    {"merva_call", R"sh(merva_depth=0
merva_call() { merva_depth=$((merva_depth + 1)); if [ $merva_depth -gt 200 ]; then )sh"
                   R"sh(printf '%s\n' '****** B A T C H   R E C U R S I O N  exceeds STACK limits ******' >&2; )sh"
                   R"sh(merva_exit 255; fi; "$@"; merva_depth=$((merva_depth - 1)); return $merva_el; }
)sh"},
};

bool uses(std::string_view text, std::string_view name) {
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        std::size_t end = at + name.size();
        char next = end < text.size() ? text[end] : ' ';
        if (!(std::isalnum(static_cast<unsigned char>(next)) || next == '_')) return true;
    }
    return false;
}

}  // namespace

std::string helpers_for(std::string_view body, std::string (*host_function)()) {
    // Later helpers call earlier ones: walk back, taking each one that the
    // body or a helper already taken calls.
    constexpr std::size_t n = sizeof kHelpers / sizeof kHelpers[0];
    bool take[n] = {};
    std::string seen(body);
    for (std::size_t i = n; i-- > 0;) {
        if (!uses(seen, kHelpers[i].name)) continue;
        take[i] = true;
        seen += kHelpers[i].text;
    }
    std::string out;
    if (uses(seen, "merva_host")) out += host_function();
    for (std::size_t i = 0; i < n; ++i)
        if (take[i]) out += kHelpers[i].text;
    return out;
}

}  // namespace rt::process::detail
