#!/usr/bin/env bash
# The Debian package installed as a user installs it: builds the .deb of this build with cpack,
# installs it with dpkg -i, runs the installed programs (versions, the manual page, qvcc on the
# installed sample, the sample module beside the programs) and removes the package again.
# Needs root and dpkg (Debian); skipped with a message otherwise. Runs of it on one machine take
# turns (a lock file), and a package named qv that was installed before is left alone.
#   check_package.sh BUILD_DIR
set -uo pipefail
build="$1"
skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null || skip "no dpkg on this machine"
command -v cpack >/dev/null || skip "no cpack"
command -v dpkg-shlibdeps >/dev/null || skip "no dpkg-shlibdeps (dpkg-dev) to find the package's dependencies"
command -v man >/dev/null || skip "no man (man-db) to look the manual pages up"

exec 9>/tmp/qv-package-check.lock
flock 9
if dpkg -s qv >/dev/null 2>&1; then skip "a package named qv is installed already; it is left alone"; fi

work="$(mktemp -d)"
installed=0
cleanup() {
  [ "$installed" -eq 1 ] && dpkg -P qv >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAILED: $*"; exit 1; }
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb="$(ls "$work"/out/*.deb 2>/dev/null | head -1)"
[ -n "$deb" ] || fail "cpack made no .deb"
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Depends Recommends

dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; installed=1; fail "dpkg -i"; }
installed=1

for p in qvv qv98 qvcc; do
  out="$("$p" --version 2>&1)" || fail "$p --version: $out"
  case "$out" in "$p "*) ;; *) fail "$p --version said '$out'" ;; esac
  [ "$(command -v "$p")" = "/usr/bin/$p" ] || fail "$p is not /usr/bin/$p"
done
for page in qvv qv98 qvcc qv.cnf; do
  man -w "$page" >/dev/null 2>&1 || fail "man -w $page finds no manual page"
done
[ -f /usr/share/qv/qv.src ] || fail "/usr/share/qv/qv.src missing"
mkdir -p "$work/cnf"
cp /usr/share/qv/qv.src "$work/cnf/"
(cd "$work/cnf" && qvcc qv.src >"$work/qvcc.log" 2>&1) || { cat "$work/qvcc.log"; fail "qvcc on the installed sample"; }
[ "$(stat -c %s "$work/cnf/QV.CNF")" -eq 9440 ] || fail "QV.CNF of the installed sample is not 9440 bytes"
for m in HELLO.QVX APMBIOS.QVX; do
  [ -f "/usr/bin/$m" ] || fail "/usr/bin/$m missing: qvx = $m would find nothing"
  head -c 4 "/usr/bin/$m" | grep -q "ELF" || fail "/usr/bin/$m is not a shared object"
done

dpkg -P qv >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -P"; }
installed=0
[ ! -e /usr/bin/qvv ] || fail "/usr/bin/qvv left behind after dpkg -P"
echo "installed, ran and removed $(basename "$deb")"
