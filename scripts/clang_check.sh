#!/usr/bin/env bash
# Compiles everything with clang as well, every warning an error (CI runs it after the tests).
# Nothing is run: clang lacks GCC's -fexec-charset=CP932, so its programs would carry UTF-8 texts.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$here" -B "$here/build-clang" -DCMAKE_BUILD_TYPE=Release -DQV_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build "$here/build-clang" -j"$(nproc)"
