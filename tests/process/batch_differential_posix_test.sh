#!/usr/bin/env bash
# The batch runner against cmd: every row of batch_differential.py runs
# through Wine's cmd.exe and through the program's runner in scratch folders
# (the root of drive M:) with decoy files and links; the files (names, bytes,
# modes), the files the links lead to, and the output must match the row.
# Extra arguments go to the script (--rows TEXT, say).
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${MERVA_BATCH_DEMO:?the merva_batch_demo executable to test}"
: "${MERVA_WINE_ROOT:?the folder of the Wine prefix}"
exec python3 "$here/batch_differential.py" "$@" "$MERVA_BATCH_DEMO" "$MERVA_WINE_ROOT"
