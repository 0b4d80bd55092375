#!/usr/bin/env bash
# Builds the expression compiler's fuzz target with clang and runs it for a
# bounded time over the seed corpus. Exits non-zero when it finds a crash,
# a leak, a timeout or running out of memory; the input is left in
# build/fuzz/artifacts/.
#
#   fuzz/run.sh [--seconds N] [--no-build] [--exe PATH]   (default 60 s)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=60
build=1
exe=
while (($#)); do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --exe) exe=$2; shift 2 ;;
    *) echo "usage: $0 [--seconds N] [--no-build] [--exe PATH]" >&2; exit 2 ;;
  esac
done
out=$root/build/fuzz
if ((build)); then
  # std::source_location needs clang 15 or later (Debian: clang-16 and libclang-rt-16-dev).
  cxx=${FUZZ_CXX:-}
  if [[ -z $cxx ]]; then
    for c in clang++-16 clang++-15 clang++; do
      command -v "$c" >/dev/null && { cxx=$c; break; }
    done
  fi
  cmake -S "$here" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DMERVA_FUZZ=ON -DMERVA_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$out" --target macro_fuzz
fi
[[ -n $exe ]] || exe=$out/macro_fuzz
# The seed corpus stays as it is; new inputs go to a scratch copy.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/corpus/* "$work"/
mkdir -p "$out/artifacts"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
"$exe" "$work" -dict="$here/macro.dict" -max_total_time="$seconds" -max_len=4096 \
  -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/" -print_final_stats=1
