#!/usr/bin/env bash
# Builds everything and runs every test. QV_WERROR=1 in the environment makes every compiler
# warning an error (CI does so).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DQV_WERROR="${QV_WERROR:-OFF}" >/dev/null
cmake --build "$here/build" -j"$(nproc)"
ctest --test-dir "$here/build" --output-on-failure -j"$(nproc)"
