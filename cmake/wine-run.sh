#!/usr/bin/env bash
# Runs a Windows executable of the cross build under Wine; CMake uses it as
# CMAKE_CROSSCOMPILING_EMULATOR, so CTest and test discovery go through it.
#
#   wine-run.sh PROGRAM.exe [ARG]...     run it; the exit code is the program's
#   wine-run.sh --prefix [ROOT [LOCALE]] make sure the prefix exists, print its path
#
# The prefix lives in ROOT/prefix with HOME ROOT/home, so nothing touches the
# user's own home. ROOT is $MERVA_WINE_ROOT, else the folder "wine" in the
# build folder that holds the program (found by its CMakeCache.txt). The
# prefix is created once (wineboot -i) under a lock, so parallel test jobs
# wait for the first one instead of racing it.
#
# With a LOCALE (ru_RU.UTF-8, say) it is a second prefix, ROOT/prefix-LOCALE,
# made under that Unix locale; Wine takes its code pages (the OEM one that
# its cmd reads batch files in) from the locale of each of its processes, so
# its programs must run under the locale too: after the path come the
# environment settings for them, one a line (LANG=..., and LOCPATH=... when
# the system lacks the locale and it was generated into ROOT/locale).
set -u

export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= WINEARCH=win64

build_root_of() {
  local d
  d=$(cd "$(dirname "$1")" 2>/dev/null && pwd) || return 1
  while [[ $d != / ]]; do
    [[ -f $d/CMakeCache.txt ]] && { printf '%s' "$d"; return 0; }
    d=$(dirname "$d")
  done
  return 1
}

# locale_env ROOT LOCALE: the settings that make LOCALE the locale of a
# process; a locale the system lacks is generated into ROOT/locale (once).
locale_env() {
  local root=$1 loc=$2
  local want=${loc%%.*}.$(tr -d -- - <<<"${loc#*.}" | tr '[:upper:]' '[:lower:]')
  echo "LANG=$loc"
  locale -a 2>/dev/null | grep -qixF -- "$want" && return 0
  if [[ ! -e $root/locale/$loc/.merva-ready ]]; then
    mkdir -p "$root/locale" || return 1
    localedef -i "${loc%%.*}" -f "${loc#*.}" "$root/locale/$loc" >/dev/null 2>&1
    if [[ ! -f $root/locale/$loc/LC_CTYPE ]]; then
      echo "wine-run.sh: the locale $loc is not installed and localedef could not make it" >&2
      return 1
    fi
    : >"$root/locale/$loc/.merva-ready"
  fi
  echo "LOCPATH=$root/locale"
}

# ensure_prefix ROOT [LOCALE]: the prefix exists; prints the settings of LOCALE.
ensure_prefix() {
  local root=$1 loc=${2:-}
  local prefix=$root/prefix${loc:+-$loc}
  if [[ ! -e $prefix/.merva-ready ]]; then
    mkdir -p "$root/home" || return 1
    (
      flock -w 600 9 || { echo "wine-run.sh: timed out waiting for $root/lock" >&2; exit 1; }
      [[ -e $prefix/.merva-ready ]] && exit 0
      settings=()
      if [[ -n $loc ]]; then
        lines=$(locale_env "$root" "$loc" 9>&-) || exit 1
        mapfile -t settings <<<"$lines"
      fi
      rm -rf "$prefix"
      echo "wine-run.sh: creating the Wine prefix $prefix" >&2
      env -u LC_ALL "${settings[@]}" HOME="$root/home" WINEPREFIX="$prefix" \
        timeout 600 wineboot -i </dev/null >/dev/null 2>&1 9>&-
      # Let the server write the registry out before anyone copies the prefix.
      HOME=$root/home WINEPREFIX=$prefix timeout 120 wineserver -w 9>&-
      [[ -f $prefix/system.reg ]] || { echo "wine-run.sh: wineboot failed in $prefix" >&2; exit 1; }
      : >"$prefix/.merva-ready"
    ) 9>"$root/lock" || return 1
  fi
  [[ -z $loc ]] || locale_env "$root" "$loc"
}

if [[ ${1:-} == --prefix ]]; then
  root=${2:-${MERVA_WINE_ROOT:-}}
  loc=${3:-}
  [[ -n $root ]] || { echo "usage: wine-run.sh --prefix ROOT [LOCALE]" >&2; exit 2; }
  settings=$(ensure_prefix "$root" "$loc") || exit 1
  printf '%s\n' "$root/prefix${loc:+-$loc}"
  [[ -n $settings ]] && printf '%s\n' "$settings"
  exit 0
fi

[[ $# -ge 1 ]] || { echo "usage: wine-run.sh PROGRAM.exe [ARG]..." >&2; exit 2; }

root=${MERVA_WINE_ROOT:-}
if [[ -z $root ]]; then
  if build=$(build_root_of "$1"); then
    root=$build/wine
  else
    root=${TMPDIR:-/tmp}/merva-wine-$(id -u)
  fi
fi
ensure_prefix "$root" || exit 1

export HOME=$root/home WINEPREFIX=$root/prefix

# Wine starts its own services (services.exe, explorer.exe ...) with the first
# program on a new server and hands them that program's output. CTest reads a
# test's output until every holder has closed it, so each test would last
# until those services end. Hence the server is started here, to stay 60 s
# past its last program, and the services on it with no output of ours.
(
  flock -w 600 9 || exit 1
  if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    timeout 300 wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
  fi
  exit 0
) 9>"$root/lock" || { echo "wine-run.sh: timed out waiting for $root/lock" >&2; exit 1; }

# A console program that the test starts gets a console host from Wine
# (conhost.exe), which takes this script's standard error. On a loaded
# machine one now and then outlives the program that used it, and would keep
# CTest waiting for the end of the test's output until the test's time ran
# out. So the program writes into a file that is copied out as it grows, and
# the test ends when the program does, whoever still holds the file.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
wine "$@" <&0 >"$out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null' INT TERM HUP
tail -n +1 -s 0.1 --pid="$pid" -f "$out"
wait "$pid"
status=$?
rm -f "$out"
exit "$status"
