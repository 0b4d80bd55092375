#!/usr/bin/env bash
# Builds the fuzz targets (the expression compiler, the NTX index reader, the
# DBF and DBT readers, the terminal's key decoder and the batch interpreter)
# with clang and runs each for its share of a bounded time over its seed
# corpus. Exits non-zero when one finds a crash, a leak, a timeout or
# running out of memory; the input is left in build/fuzz/artifacts/.
#
#   fuzz/run.sh [--seconds N] [--no-build] [--bin DIR]   (default 60 s in all)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=60
build=1
bin=
while (($#)); do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --bin) bin=$2; shift 2 ;;
    *) echo "usage: $0 [--seconds N] [--no-build] [--bin DIR]" >&2; exit 2 ;;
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
  cmake --build "$out" --target macro_fuzz ntx_fuzz dbf_fuzz keys_fuzz batch_fuzz
fi
[[ -n $bin ]] || bin=$out
mkdir -p "$out/artifacts"
# target, seed corpus, longest input, extra options
run() {
  local exe=$bin/$1 corpus=$2 max_len=$3
  shift 3
  # The seed corpus stays as it is; new inputs go to a scratch copy.
  local work
  work=$(mktemp -d)
  cp "$corpus"/* "$work"/
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$exe" "$work" "$@" -max_total_time="$share" -max_len="$max_len" \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/" -print_final_stats=1 || {
    rm -rf "$work"
    return 1
  }
  rm -rf "$work"
}
share=$(( seconds / 5 > 0 ? seconds / 5 : 1 ))
run macro_fuzz "$here/corpus" 4096 -dict="$here/macro.dict"
run ntx_fuzz "$here/ntx_corpus" 16384
run dbf_fuzz "$here/dbf_corpus" 16384
run keys_fuzz "$here/keys_corpus" 1024 -dict="$here/keys.dict"
run batch_fuzz "$here/batch_corpus" 4096 -dict="$here/batch.dict"
