#!/usr/bin/env bash
# Builds qvv (or the program named as the first argument: qvv, qv98, qvcc) and starts it in
# the directory this script was called from. Further arguments go to the program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prog="qvv"
case "${1:-}" in qvv|qv98|qvcc) prog="$1"; shift ;; esac
"$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target "$prog" >/dev/null
exec "$here/build/$prog" "$@"
