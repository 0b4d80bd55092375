#!/usr/bin/env bash
# The batch interpreter against cmd: every row of batch_differential.py runs
# through Wine's cmd.exe and through the program's runner (the interpreter)
# in scratch folders with decoy files; the results must match.
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${MERVA_BATCH_DEMO:?the merva_batch_demo executable to test}"
: "${MERVA_WINE_ROOT:?the folder of the Wine prefix}"
exec python3 "$here/batch_differential.py" "$MERVA_BATCH_DEMO" "$MERVA_WINE_ROOT"
