#!/usr/bin/env bash
# Builds the Release programs and runs every benchmark program, each printing its figures, then
# prints one table of the goals they measured (their lines starting with "RESULT").
#
#   ./bench.sh              every benchmark
#   ./bench.sh start tree   only those whose program name holds one of the words
#
# The benchmarks compare with programs of the machine where they are installed (nnn, mc, less,
# grep, ls, find, cp, rm, mtools) and say so where one is missing. They take a few minutes; run
# them on a quiet machine, the figures are times: the load of the machine is printed before and
# after. QV_BENCH_BUILD names another build directory (default ./build), QV_BENCH_JOBS the
# build's jobs (default: every processor).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${QV_BENCH_BUILD:-$here/build}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON >/dev/null || exit 1
cmake --build "$build" -j"${QV_BENCH_JOBS:-$(nproc)}" >/dev/null || { echo "bench.sh: the build failed" >&2; exit 1; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT

wanted() {
  local name="$1"
  for w in "${selected[@]}"; do
    case "$name" in *"$w"*) return 0 ;; esac
  done
  return 1
}
selected=("$@")

run() {
  local name
  name="$(basename "$1")"
  [ ${#selected[@]} -gt 0 ] && ! wanted "$name" && return
  echo
  echo "=== $name"
  "$@" 2>&1 | tee -a "$log"
  local rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || echo "RESULT $name ended with status $rc | - | - | runs to the end | NOT MET" | tee -a "$log"
}

# Every benchmark program of the build; those that need arguments get them, the others run
# as they are (so a new benchmark is run without being added here).
mapfile -t benches < <(find "$build" -type f -executable -name 'qv_*bench*' -not -path '*/CMakeFiles/*' | sort)
for b in "${benches[@]}"; do
  case "$(basename "$b")" in
    qv_term_bench)
      run "$b" "$(find "$build" -type f -executable -name term_test_child | head -1)" "$build/term_trivial" ;;
    *)
      run "$b" ;;
  esac
done

echo
echo "=== Summary (load after: $(cut -d' ' -f1-3 /proc/loadavg))"
grep '^RESULT ' "$log" | sed 's/^RESULT //' | awk -F' [|] ' '
  { for (i = 1; i <= 5; ++i) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END {
    split("figure|qv|beside|goal|", head, "|")
    for (i = 1; i <= 5; ++i) if (length(head[i]) > w[i]) w[i] = length(head[i])
    printf "%-*s  %*s  %-*s  %-*s  %s\n", w[1], head[1], w[2], head[2], w[3], head[3], w[4], head[4], head[5]
    for (r = 1; r <= NR; ++r)
      printf "%-*s  %*s  %-*s  %-*s  %s\n", w[1], cell[r, 1], w[2], cell[r, 2], w[3], cell[r, 3], w[4], cell[r, 4], cell[r, 5]
  }'
