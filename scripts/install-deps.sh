#!/usr/bin/env bash
# Installs the Debian packages one or more kinds of work need, skipping
# whatever is already present; `apt-get update` runs only when something is
# missing. Run as root (or with sudo).
#
#   scripts/install-deps.sh [GROUP...]        GROUP: build, dist, test, bench (default: test)
#   scripts/install-deps.sh --check GROUP...  exit 0 when every package of the groups is present
#                                             (and, for dist and test, the libraries are built)
#
#   build  the host program alone (make extract, make host): compiler, CMake,
#          make, and Debian's liblzma, libzstd and libbz2 it links
#   dist   the release programs and their packages (make dist, make linux),
#          and the three libraries built for them from Debian's source
#          packages (scripts/build-compression-libs.sh, once, in build/deps)
#   test   everything make test builds and runs (includes build and dist)
#   bench  the benchmark against other extractors (make bench; includes build)
set -euo pipefail

group_build=(build-essential cmake make liblzma-dev libzstd-dev libbz2-dev)
# musl-tools: the C library the Linux release program is linked with
# statically; linux-libc-dev: the kernel's headers it is compiled with.
group_dist=(python3 g++-mingw-w64-i686 dpkg-dev musl-tools linux-libc-dev)
group_test=(
  git
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev llvm
  wine wine32:i386
  dosbox
  gzip pigz zopfli p7zip-full
  xz-utils zstd bzip2 lbzip2 pbzip2
  tar libarchive-tools busybox pax perl
  valgrind
  zlib1g-dev
  mandoc lintian man-db
)
group_bench=(python3 time hyperfine tar libarchive-tools busybox gzip pigz libdeflate-tools isal xz-utils zstd bzip2 lbzip2)

usage() {
  echo "usage: $0 [--check] [build|dist|test|bench]..." >&2
  exit 2
}

check_only=0
if [ "${1:-}" = "--check" ]; then
  check_only=1
  shift
fi
groups=("$@")
if [ "${#groups[@]}" -eq 0 ]; then groups=(test); fi

packages=()
libraries=0   # whether the release programs' libraries are wanted too
for g in "${groups[@]}"; do
  case "$g" in
    build) packages+=("${group_build[@]}") ;;
    dist)  packages+=("${group_build[@]}" "${group_dist[@]}"); libraries=1 ;;
    test)  packages+=("${group_build[@]}" "${group_dist[@]}" "${group_test[@]}"); libraries=1 ;;
    bench) packages+=("${group_build[@]}" "${group_bench[@]}") ;;
    *) usage ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    case " ${missing[*]-} " in
      *" $p "*) ;;
      *) missing+=("$p") ;;
    esac
  fi
done

build_libraries() {
  if [ "$libraries" -eq 1 ]; then
    bash "$(dirname "$0")/build-compression-libs.sh" "$@" musl mingw
  fi
}

if [ "${#missing[@]}" -eq 0 ]; then
  if [ "$check_only" -eq 1 ]; then
    build_libraries --check
  else
    build_libraries
  fi
  exit
fi
if [ "$check_only" -eq 1 ]; then
  exit 1
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# wine32 lives in the i386 architecture
case " ${missing[*]} " in
  *:i386*)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      "${sudo_cmd[@]}" dpkg --add-architecture i386
    fi
    ;;
esac

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
build_libraries
