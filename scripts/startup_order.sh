#!/usr/bin/env bash
# Writes src/app/startup_order.txt: the functions of qvv and qv98 that run from start to the
# first screen and in the idle loop, sorted by name (so that a new list differs little). The
# programs' link places them together (src/app/CMakeLists.txt), so that start-up maps a few
# pages of code instead of most of the program. Run it after larger changes to the start-up
# path; a stale list still links, it only places less of the code well.
#
#   scripts/startup_order.sh [build-dir]     (needs valgrind and tmux; default build/)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
for tool in valgrind callgrind_control tmux; do
  command -v "$tool" >/dev/null || { echo "startup_order.sh: $tool is needed" >&2; exit 1; }
done
work="$(mktemp -d)"
session="qv-order-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT
# A small directory, and a large one (the listing is examined by helper threads and its memory
# handed back afterwards only from some size on).
mkdir -p "$work/dir" "$work/big" "$work/cnf"
for i in $(seq -f %05g 0 299); do echo x > "$work/dir/F$i.DAT"; done
for i in $(seq -f %05g 0 1499); do echo x > "$work/big/F$i.DAT"; done
# The built-in settings, and settings compiled by qvcc (as the start benchmark runs them).
printf '@environ\nmaxfiles = 30000\n@end\n' > "$work/cnf.src"
"$build/qvcc" "$work/cnf.src" "$work/cnf" >/dev/null

order="$work/order"
: > "$order"
for run in qvv:dir qv98:dir qvv:dir:cnf qv98:dir:cnf qvv:big:cnf qv98:big:cnf; do
  IFS=: read -r prog dir settings <<< "$run"
  cnf=""
  [ -n "$settings" ] && cnf="QVCNF='$work/cnf'"
  bin="$build/$prog"
  [ -x "$bin" ] || { echo "startup_order.sh: $bin is not built" >&2; exit 1; }
  out="$work/${run//:/-}.callgrind"
  tmux new-session -d -s "$session" -x 80 -y 25 \
    "cd '$work/$dir' && QVDRIVES='C=$work/$dir' HOME='$work' $cnf exec valgrind --tool=callgrind \
     --demangle=no --compress-strings=no --callgrind-out-file='$out' '$bin' 2>/dev/null"
  # The first screen is up once the file count shows; then a few idle seconds.
  for _ in $(seq 1 120); do
    tmux capture-pane -t "$session" -p 2>/dev/null | grep -q "Files" && break
    sleep 0.5
  done
  sleep 3
  callgrind_control -d "$(tmux list-panes -t "$session" -F '#{pane_pid}')" >/dev/null 2>&1
  sleep 2
  tmux kill-session -t "$session" 2>/dev/null || true
  # Function names of the program's own object ("'2" marks a recursion level in callgrind's
  # output, not part of the name).
  cat "$out".* 2>/dev/null | awk -v obj="/$prog" '
    /^ob=/ { ob = substr($0, 4) }
    /^fn=/ { if (substr(ob, length(ob) - length(obj) + 1) == obj) print substr($0, 4) }' \
    | sed "s/'[0-9]*\$//" >> "$order"
done
grep -v '^(below main)$\|^0x' "$order" | LC_ALL=C sort -u > "$here/src/app/startup_order.txt"
echo "startup_order.sh: $(wc -l < "$here/src/app/startup_order.txt") functions"
