#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
pkgs=(g++ clang make cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev
      libfiu-dev fiu-utils libarchive-dev attr tmux locales dosfstools mtools mame-tools fdisk
      lhasa unzip zip p7zip-full libarchive-tools xz-utils less vim lld
      dpkg-dev man-db)
# A newer lld also packs the programs' relocations (less to load at start), where the release has it.
apt-cache show lld-16 >/dev/null 2>&1 && pkgs+=(lld-16)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
