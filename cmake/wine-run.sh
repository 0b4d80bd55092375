#!/usr/bin/env bash
# Runs a Windows executable of the cross build under Wine; CMake uses it as
# CMAKE_CROSSCOMPILING_EMULATOR, so CTest and test discovery go through it.
#
#   wine-run.sh PROGRAM.exe [ARG]...   run it; the exit code is the program's
#   wine-run.sh --prefix [ROOT]        make sure the prefix exists, print its path
#
# The prefix lives in ROOT/prefix with HOME ROOT/home, so nothing touches the
# user's own home. ROOT is $MERVA_WINE_ROOT, else the folder "wine" in the
# build folder that holds the program (found by its CMakeCache.txt). The
# prefix is created once (wineboot -i) under a lock, so parallel test jobs
# wait for the first one instead of racing it.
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

ensure_prefix() {
  local root=$1
  local prefix=$root/prefix
  [[ -e $prefix/.merva-ready ]] && return 0
  mkdir -p "$root/home" || return 1
  (
    flock -w 600 9 || { echo "wine-run.sh: timed out waiting for $root/lock" >&2; exit 1; }
    [[ -e $prefix/.merva-ready ]] && exit 0
    rm -rf "$prefix"
    echo "wine-run.sh: creating the Wine prefix $prefix" >&2
    HOME=$root/home WINEPREFIX=$prefix timeout 600 wineboot -i </dev/null >/dev/null 2>&1 9>&-
    # Let the server write the registry out before anyone copies the prefix.
    HOME=$root/home WINEPREFIX=$prefix timeout 120 wineserver -w 9>&-
    [[ -f $prefix/system.reg ]] || { echo "wine-run.sh: wineboot failed in $prefix" >&2; exit 1; }
    : >"$prefix/.merva-ready"
  ) 9>"$root/lock"
}

if [[ ${1:-} == --prefix ]]; then
  root=${2:-${MERVA_WINE_ROOT:-}}
  [[ -n $root ]] || { echo "usage: wine-run.sh --prefix ROOT" >&2; exit 2; }
  ensure_prefix "$root" || exit 1
  printf '%s\n' "$root/prefix"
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

exec wine "$@"
