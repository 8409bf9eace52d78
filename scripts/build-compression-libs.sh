#!/usr/bin/env bash
# Builds the decoding libraries of xz, zstd and bzip2 (liblzma, libzstd,
# libbz2) as static libraries for the programs that cannot link Debian's
# own: the Linux release program (musl) and the Windows program (MinGW-w64,
# i686). Debian's source packages are fetched with `apt-get source` (a
# deb-src entry is added beside the machine's own entries when there is
# none) and built outside the tree's sources, once:
#
#   build/deps/src/                 the unpacked source packages
#   build/deps/<target>/include     zstd.h, lzma.h and lzma/, bzlib.h
#   build/deps/<target>/lib         libzstd.a, liblzma.a, libbz2.a
#   build/deps/<target>/NOTICES     their licenses, which the release packages
#                                   carry with the program's own
#   build/deps/<target>/built       written last: the recipe's number and
#                                   the source versions
#
#   scripts/build-compression-libs.sh [--check] TARGET...   TARGET: musl, mingw
#
# --check exits 0 when every target named is built. Only the decoders are
# built where the library's build allows it (liblzma and libzstd), without
# documentation, programs or translations; the host program links Debian's
# own packages (liblzma-dev, libzstd-dev, libbz2-dev) instead.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps=$root/build/deps
packages=(xz-utils libzstd bzip2)
# Raised whenever the way the libraries are built changes, so that what an
# earlier recipe built is built again.
recipe=3

check_only=0
if [ "${1:-}" = "--check" ]; then
  check_only=1
  shift
fi
[ "$#" -gt 0 ] || { echo "usage: $0 [--check] musl|mingw..." >&2; exit 2; }

missing=()
for target in "$@"; do
  case "$target" in
    musl|mingw) grep -qsx "recipe $recipe" "$deps/$target/built" || missing+=("$target") ;;
    *) echo "unknown target: $target" >&2; exit 2 ;;
  esac
done
[ "${#missing[@]}" -eq 0 ] && exit 0
[ "$check_only" -eq 1 ] && exit 1

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# A deb-src entry for every deb entry of the machine's sources, written the
# way they are: deb822 files (*.sources) and one-line lists (*.list).
add_source_entries() {
  local list=/etc/apt/sources.list.d/kevra2-deb-src
  local own
  own=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v "^$list" || true)
  if [ -n "$own" ]; then
    # shellcheck disable=SC2086
    cat $own | sed -e 's/^Types:.*$/Types: deb-src/' | "${sudo_cmd[@]}" tee "$list.sources" >/dev/null
  fi
  if grep -qs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list; then
    grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list | sed -e 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee "$list.list" >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -q
}

fetch_sources() {
  mkdir -p "$deps/src"
  local name
  for name in "${packages[@]}"; do
    if ! ls -d "$deps/src/$name"-*/ >/dev/null 2>&1; then
      if ! apt-cache showsrc "$name" 2>/dev/null | grep -q '^Package:'; then
        add_source_entries
      fi
      (cd "$deps/src" && apt-get source -q "$name" >/dev/null)
    fi
  done
}

source_dir() { ls -d "$deps/src/$1"-*/ | head -1; }

# build_target TARGET: the three libraries, compiled by that target's C
# compiler, into build/deps/TARGET.
build_target() {
  local target=$1 cc ar host threads
  case "$target" in
    musl)  cc=musl-gcc; ar=ar; host=; threads=posix ;;
    mingw) cc=i686-w64-mingw32-gcc-win32; ar=i686-w64-mingw32-gcc-ar-win32; host=i686-w64-mingw32
           threads=vista ;;
  esac
  local out=$deps/$target work=$deps/scratch/$target
  rm -rf "$out" "$work"
  mkdir -p "$out/include" "$out/lib" "$work"
  # Each function in a section of its own, so that the programs' link
  # leaves out what they never call (the compressors libbz2 holds).
  local cflags="-O2 -ffunction-sections -fdata-sections"
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  [ "$jobs" -le 8 ] || jobs=8

  # liblzma: the decoders and the three checks, threads for the
  # multi-block decoder. Its sources are compiled with
  # liblzma-small-copies.h first (short match copies in line, not through
  # the C library's memcpy: 12% of an xz extraction's time with musl); the
  # configure tests without it.
  mkdir -p "$work/xz"
  cp "$root/scripts/liblzma-small-copies.h" "$work/xz/"
  (cd "$work/xz" && "$(source_dir xz-utils)configure" -q ${host:+--host="$host"} CC="$cc" CFLAGS="$cflags" \
      --prefix="$out" --disable-shared --enable-static --disable-encoders \
      --enable-decoders=lzma1,lzma2,delta,x86,powerpc,ia64,arm,armthumb,arm64,sparc \
      --enable-checks=crc32,crc64,sha256 --disable-microlzma --disable-lzip-decoder \
      --enable-threads="$threads" --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
      --disable-lzma-links --disable-scripts --disable-doc --disable-nls --disable-rpath \
      --disable-dependency-tracking >/dev/null &&
    make -s -j"$jobs" -C src/liblzma CFLAGS="$cflags -include ../../liblzma-small-copies.h" >/dev/null &&
    make -s -C src/liblzma install >/dev/null)

  # libzstd: the decompressor alone, no legacy formats.
  cp -r "$(source_dir libzstd)lib" "$work/zstd"
  make -s -j"$jobs" -C "$work/zstd" libzstd.a CC="$cc" AR="$ar" CFLAGS="$cflags" \
      ZSTD_LIB_COMPRESSION=0 ZSTD_LEGACY_SUPPORT=0 >/dev/null
  cp "$work/zstd/libzstd.a" "$out/lib/"
  cp "$work/zstd/zstd.h" "$work/zstd/zstd_errors.h" "$out/include/"

  # libbz2: its library sources, compiled directly (its makefile builds the
  # programs and runs their tests too). On Windows its header declares the
  # functions as imports of a DLL unless BZ_EXPORT is defined, as its own
  # sources do. MinGW's own printf (and the locale functions it needs) would
  # come with its messages; msvcrt's is the one the program imports. GCC
  # turns the move-to-front loops of its decoder into calls of memmove,
  # which musl's and msvcrt's do byte by byte for the few bytes each moves:
  # kept as loops, the static program decodes bzip2 in 3.4 s where it took
  # 5.5 s (glibc's memmove, with a shared libbz2: 3.2 s).
  local bz bzflags="$cflags -fno-tree-loop-distribute-patterns"
  bz=$(source_dir bzip2)
  if [ "$target" = mingw ]; then bzflags+=" -D__USE_MINGW_ANSI_STDIO=0"; fi
  mkdir -p "$work/bzip2"
  (cd "$work/bzip2" &&
    printf '%s\n' blocksort huffman crctable randtable compress decompress bzlib |
      xargs -P "$jobs" -I{} "$cc" $bzflags -D_FILE_OFFSET_BITS=64 -c "$bz{}.c" -o {}.o &&
    "$ar" rcs "$out/lib/libbz2.a" ./*.o)
  cp "$bz/bzlib.h" "$out/include/"

  {
    echo "The program includes the decoders of three libraries, built from"
    echo "Debian's source packages:"
    echo
    echo "liblzma ($(basename "$(source_dir xz-utils)")) is in the public domain."
    echo
    echo "libzstd ($(basename "$(source_dir libzstd)")):"
    echo
    cat "$(source_dir libzstd)LICENSE"
    echo
    echo "libbz2 ($(basename "$bz")):"
    cat "$bz/LICENSE"
  } >"$out/NOTICES"

  rm -rf "$work"
  rmdir "$deps/scratch" 2>/dev/null || true
  local name
  {
    echo "recipe $recipe"
    for name in "${packages[@]}"; do basename "$(source_dir "$name")"; done
  } >"$out/built"
}

fetch_sources
for target in "${missing[@]}"; do
  echo "building liblzma, libzstd and libbz2 for $target"
  build_target "$target"
done
