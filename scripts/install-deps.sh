#!/usr/bin/env bash
# Installs the Debian packages that building and testing every deliverable
# needs, skipping whatever is already present. Run as root (or with sudo).
set -euo pipefail

# package names, one per tool the build or the tests use
packages=(
  build-essential cmake make python3 git
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev llvm
  g++-mingw-w64-i686
  wine wine32:i386
  dosbox
  gzip pigz zopfli p7zip-full
  tar libarchive-tools busybox
  valgrind hyperfine time
  zlib1g-dev
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# wine32 lives in the i386 architecture
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
