#!/usr/bin/env bash
# The Debian package installed as a user installs it: builds the .deb of this build with cpack,
# installs it with dpkg -i, runs the installed programs (versions, the manual pages, qvcc on the
# installed sample, qvv and qv98 in a terminal with settings that name the sample module
# installed beside them, the module's Makefile against the installed header) and removes the
# package again.
# Needs root and dpkg (Debian); skipped with a message otherwise. Runs of it on one machine take
# turns (a lock file). The lock file notes while this test has the package installed, so a run
# that was killed is cleaned up by the next one; a package named qv installed otherwise is left
# alone.
#   check_package.sh BUILD_DIR
set -uo pipefail
build="$(cd "$1" && pwd)" || exit 1
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null || skip "no dpkg on this machine"
command -v cpack >/dev/null || skip "no cpack"
command -v dpkg-shlibdeps >/dev/null || skip "no dpkg-shlibdeps (dpkg-dev) to find the package's dependencies"
command -v man >/dev/null || skip "no man (man-db) to look the manual pages up"
command -v tmux >/dev/null || skip "no tmux to run the installed programs in a terminal"

lock=/tmp/qv-package-check.lock
[ -L "$lock" ] && fail "$lock is a symbolic link"
exec 9>>"$lock" || fail "cannot open $lock"
flock 9
INSTALLED_NOTE="qv installed by check_package.sh"
note_installed() { if [ "$1" -eq 1 ]; then echo "$INSTALLED_NOTE" >"$lock"; else : >"$lock"; fi; }
noted_installed() { [ "$(head -n 1 "$lock" 2>/dev/null)" = "$INSTALLED_NOTE" ]; }

# dpkg refuses at once while another dpkg or apt holds its lock (a machine installing packages
# beside the tests): it is asked again every second for up to DPKG_LOCK_WAIT seconds.
DPKG_LOCK_WAIT="${DPKG_LOCK_WAIT:-300}"
dpkg_waiting() {
  local out="$work/dpkg.log" waited=0
  while :; do
    dpkg "$@" >"$out" 2>&1 && return 0
    grep -qiE "lock.*(locked|held)|locked by another process|status database is locked" "$out" || return 1
    if [ "$waited" -ge "$DPKG_LOCK_WAIT" ]; then
      echo "dpkg's lock was held by another process for ${DPKG_LOCK_WAIT} s; gave up on: dpkg $*" >>"$out"
      return 1
    fi
    [ "$waited" -eq 0 ] && echo "waiting for dpkg's lock, held by another process"
    sleep 1
    waited=$((waited + 1))
  done
}

work="$(mktemp -d)"
installed=0
cleanup() {
  [ -S "$work/tmux.sock" ] && tmux -S "$work/tmux.sock" kill-server >/dev/null 2>&1
  if [ "$installed" -eq 1 ] && dpkg_waiting -P qv; then note_installed 0; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

if dpkg -s qv >/dev/null 2>&1; then
  noted_installed || skip "a package named qv is installed already; it is left alone"
  echo "removing the package a killed run of this test left installed"
  dpkg_waiting -P qv || { cat "$work/dpkg.log"; fail "dpkg -P of the package left installed"; }
fi
note_installed 0

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb="$(ls "$work"/out/*.deb 2>/dev/null | head -1)"
[ -n "$deb" ] || fail "cpack made no .deb"
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Depends Recommends
recommends=", $(dpkg-deb -f "$deb" Recommends)"
for r in libarchive13 lhasa unzip zip p7zip-full libarchive-tools xz-utils bzip2 less vim; do
  case "$recommends," in *", $r,"*) ;; *) fail "$r is not in Recommends" ;; esac
done
# Stripped: the programs carry no symbol table.
if command -v readelf >/dev/null; then
  dpkg-deb -x "$deb" "$work/unpacked"
  for p in qvv qv98 qvcc; do
    sections="$(LC_ALL=C readelf -S "$work/unpacked/usr/bin/$p" 2>&1)" || fail "readelf -S on $p: $sections"
    case "$sections" in *" .symtab "*) fail "/usr/bin/$p in the package is not stripped" ;; esac
  done
fi

# Images that leave the manual pages out at install (path-exclude in /etc/dpkg/dpkg.cfg.d) keep
# these: the programs' pages are part of what the package is for.
note_installed 1
installed=1
dpkg_waiting --path-include='/usr/share/man/*' -i "$deb" || { cat "$work/dpkg.log"; fail "dpkg -i"; }

for p in qvv qv98 qvcc; do
  out="$("$p" --version 2>&1)" || fail "$p --version: $out"
  case "$out" in "$p "*) ;; *) fail "$p --version said '$out'" ;; esac
  [ "$(command -v "$p")" = "/usr/bin/$p" ] || fail "$p is not /usr/bin/$p"
done
for page in qvv qv98 qvcc qv.cnf; do
  where="$(man -w "$page" 2>/dev/null)" || fail "man -w $page finds no manual page"
  case "$where" in /usr/share/man/*) [ -f "$where" ] || fail "man -w $page names $where, which is missing" ;;
    *) fail "man -w $page found $where, not the installed page" ;; esac
done
[ -f /usr/share/qv/qv.src ] || fail "/usr/share/qv/qv.src missing"
mkdir -p "$work/cnf"
cp /usr/share/qv/qv.src "$work/cnf/"
(cd "$work/cnf" && qvcc qv.src >"$work/qvcc.log" 2>&1) || { cat "$work/qvcc.log"; fail "qvcc on the installed sample"; }
[ "$(stat -c %s "$work/cnf/QV.CNF")" -eq 9440 ] || fail "QV.CNF of the installed sample is not 9440 bytes"

# Settings that name the sample module and nothing beside them: the installed programs find it
# beside themselves in /usr/bin. The module gives the free key '?' a box that sums up the files.
mkdir -p "$work/mod/cnf" "$work/mod/home" "$work/mod/drive"
printf '@cmds\nqvx = HELLO.QVX\n@end\n' >"$work/mod/qv.src"
qvcc "$work/mod/qv.src" "$work/mod/cnf" >"$work/qvcc.log" 2>&1 || { cat "$work/qvcc.log"; fail "qvcc on settings naming HELLO.QVX"; }
[ -f "$work/mod/cnf/QV.CNF" ] || fail "qvcc wrote no QV.CNF for the settings naming HELLO.QVX"
printf 'inner' >"$work/mod/drive/INNER.TXT"
sock="$work/tmux.sock"
export LC_ALL=C.UTF-8
screen() { tmux -S "$sock" capture-pane -p -t qv 2>/dev/null; }
# Waits up to 30 s for a text on the screen (a loaded machine can be slow).
wait_for() {
  local i
  for i in $(seq 1 150); do
    screen | grep -qF "$1" && return 0
    sleep 0.2
  done
  return 1
}
wait_quiet() {
  local before now i
  before="$(screen)"
  for i in $(seq 1 50); do
    sleep 0.3
    now="$(screen)"
    [ "$now" = "$before" ] && return 0
    before="$now"
  done
}
for p in qvv qv98; do
  tmux -S "$sock" -u new-session -d -s qv -x 80 -y 25 \
    "cd '$work/mod/drive' && exec env TERM=xterm-256color LANG=C.UTF-8 QVDRIVES='C=$work/mod/drive' \
     HOME='$work/mod/home' XDG_RUNTIME_DIR='$work/mod/home' QVCNF='$work/mod/cnf' /usr/bin/$p" ||
    fail "tmux could not start $p"
  wait_for "INNER" || { screen; fail "installed $p shows no file list"; }
  wait_quiet
  tmux -S "$sock" send-keys -t qv '?'
  wait_for "ファイル     1 個  5 バイト" ||
    { screen; fail "installed $p did not load /usr/bin/HELLO.QVX: '?' showed no file totals"; }
  tmux -S "$sock" kill-server >/dev/null 2>&1
  sleep 0.2
done

# The module sources build as installed: make from the installed place finds the installed
# header, and so does a copy of them elsewhere.
make -n -C /usr/share/qv/qvx >"$work/make.log" 2>&1 || { cat "$work/make.log"; fail "make -n in /usr/share/qv/qvx"; }
if command -v cc >/dev/null && command -v make >/dev/null; then
  cp -r /usr/share/qv/qvx "$work/own"
  make -C "$work/own" HELLO.QVX >"$work/make.log" 2>&1 || { cat "$work/make.log"; fail "make of a copy of /usr/share/qv/qvx"; }
  head -c 4 "$work/own/HELLO.QVX" | grep -q "ELF" || fail "the copy's make built no shared object"
fi

# The same install again while another process holds dpkg's lock for a few seconds: dpkg is
# asked again until the lock is free.
if command -v perl >/dev/null; then
  perl -e 'use Fcntl; $| = 1; open(my $f, "+<", "/var/lib/dpkg/lock-frontend") or die "open: $!";
           my $lock = pack("s s x4 q q i x4", F_WRLCK, 0, 0, 0, 0);
           fcntl($f, F_SETLKW, $lock) or die "fcntl: $!"; print "held\n"; sleep 3;' >"$work/holder.log" 2>&1 &
  holder=$!
  for _ in $(seq 1 100); do grep -q held "$work/holder.log" && break; sleep 0.1; done
  grep -q held "$work/holder.log" || { cat "$work/holder.log"; fail "could not take dpkg's lock to test the waiting"; }
  out="$(dpkg_waiting --path-include='/usr/share/man/*' -i "$deb")" || { cat "$work/dpkg.log"; fail "dpkg -i while the lock was held"; }
  wait "$holder"
  case "$out" in *"waiting for dpkg's lock"*) ;; *) fail "dpkg -i did not wait for the lock: $out" ;; esac
fi

dpkg_waiting -P qv || { cat "$work/dpkg.log"; fail "dpkg -P"; }
installed=0
note_installed 0
for f in /usr/bin/qvv /usr/bin/HELLO.QVX /usr/share/man/man1/qvv.1.gz /usr/share/man/man1/qvv.1 /usr/include/qvx.h; do
  [ ! -e "$f" ] || fail "$f left behind after dpkg -P"
done
echo "installed, ran and removed $(basename "$deb")"
