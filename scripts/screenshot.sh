#!/usr/bin/env bash
# Makes the README's pictures again from real runs: qvv and qv98 in a pseudo-terminal (80 x 25)
# on a small sample directory, each screen written as SVG by qv_screenshot (src/platform/term/testing).
#   scripts/screenshot.sh            -> docs/qvv.svg, docs/qv98.svg
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target qvv qv98 qvcc qv_screenshot >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
drive="$work/drive"
mkdir -p "$drive/DOCS" "$drive/src" "$drive/写真" "$work/home" "$work/cnf"
printf 'QV sample\n' > "$drive/README.TXT"
printf 'note\n' > "$drive/MEMO.TXT"
printf 'int main() { return 0; }\n' > "$drive/src/main.c"
head -c 48213 /dev/zero > "$drive/ARCHIVE.ZIP"
head -c 2291 /dev/zero > "$drive/日本語のメモ.txt"
head -c 18402 /dev/zero > "$drive/Quarterly report.text"
head -c 1204 /dev/zero > "$drive/CONFIG.SYS"
head -c 90112 /dev/zero > "$drive/PHOTO001.JPG"
touch -d '2026-12-24 18:30' "$drive"/* "$drive"/*/
cp "$here/examples/qv.src" "$work/cnf/"
(cd "$work/cnf" && "$build/qvcc" qv.src >/dev/null)

mkdir -p "$here/docs"
for program in qvv qv98; do
  "$build/src/platform/term/testing/qv_screenshot" "$here/docs/$program.svg" 80 25 Logdsk "$drive" \
    "QVDRIVES=C=$drive" "HOME=$work/home" "QVCNF=$work/cnf" "TZ=UTC" -- "$build/$program"
  echo "docs/$program.svg"
done
