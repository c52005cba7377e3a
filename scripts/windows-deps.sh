#!/usr/bin/env bash
# Builds the third-party libraries of the Hub's logic for 64-bit Windows (mingw-w64, posix threads,
# cmake/mingw-w64-x86_64.cmake), each from Debian's own source package (Debian's patches applied) of the
# version the Linux build uses, with only the features the Hub uses:
#   zlib, libcurl (Schannel, HTTP and HTTPS only, Windows' IDN), libarchive (zip reading, zlib only),
#   libsodium, libpng, libjpeg-turbo, pugixml, fmt. libarchive and libpng link the zlib built here.
# Each library goes into a cache folder outside the clone, one entry per source version and build flags:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/brindlecot-hub/mingw-w64/<source>-<version>-<flags hash>/{include,lib}
# so a machine builds each once; a run that finds them all takes well under a second. The missing ones
# are built side by side, sharing one make job server of HUB_JOBS (default: nproc) jobs.
#
#   scripts/windows-deps.sh OUT.cmake    writes OUT.cmake: HUB_DEP_<library> = its folder, for windows/
#
# Sources come through `apt-get source` with a private deb-src list made from the machine's own apt
# sources, a private index and a private download cache (scripts/windows-sources.sh): the machine's apt
# set-up stays as it is.
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
root="$(cd "$(dirname "$0")/.." && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
triplet=x86_64-w64-mingw32
cc="$triplet-gcc-posix"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/brindlecot-hub/mingw-w64"
mingw_root="/usr/$triplet"
jobs="${HUB_JOBS:-$(nproc)}"
# The compiler's hardening flags, as the toolchain file gives them to everything CMake builds with it
# (the stack protector, fortified C library calls); the libraries built here with their own build
# systems get them too, and windows/CMakeLists.txt checks each library for them.
hardening="$(sed -nE 's/^set\(HUB_MINGW_COMPILE_HARDENING "([^"]*)"\)$/\1/p' "$toolchain")"
[ -n "$hardening" ] || {
  echo "windows-deps: no HUB_MINGW_COMPILE_HARDENING line in $toolchain" >&2
  exit 1
}

# library  Debian source package  the Linux build's package whose version is matched
libraries=(
  "zlib        zlib           zlib1g-dev"
  "curl        curl           libcurl4-openssl-dev"
  "libarchive  libarchive     libarchive-dev"
  "libsodium   libsodium      libsodium-dev"
  "libjpeg     libjpeg-turbo  libjpeg62-turbo-dev"
  "libpng      libpng1.6      libpng-dev"
  "fmt         fmtlib         libfmt-dev"
  "pugixml     pugixml        libpugixml-dev"
)

# The libraries that link zlib: built after it, against its build here, whose cache folder is part of
# their cache key (HUB_WINDEPS_ZLIB, set once zlib's version is known).
zlib_users=(libarchive libpng)
uses_zlib() {  # LIBRARY
  [[ " ${zlib_users[*]} " == *" $1 "* ]]
}

# --- The builds: each gets the unpacked source, a build folder and the prefix to fill ---------------
# Everything these functions pass to the build is part of the cache key (their text is hashed).
# Optimised as Debian builds them (-O2; CMake's Release alone would mean -O3, which costs more to compile).
cmake_configure() {  # SRC BUILD PREFIX ARGS...
  cmake -S "$1" -B "$2" -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$3" -DBUILD_SHARED_LIBS=OFF "${@:4}"
}
# Ninja takes no part in make's job server: it gets the whole number (libraries overlap in their
# configure steps, which run one check at a time).
ninja_build() {  # BUILD TARGET
  ninja -C "$1" -j "$jobs" "$2"
}

# Most of a source's compile time in curl and libarchive goes on <windows.h> and the library's own setup
# header, which every source includes first: that header is precompiled beside itself, where gcc finds
# and uses it in its place (when the flags differ it is not used, and -Winvalid-pch says so).
precompile() {  # DIR HEADER COMMAND: COMMAND compiles one of the library's sources in DIR
  local words=() flags=() w skip=0
  read -r -a words <<<"$3"
  for w in "${words[@]}"; do
    if ((skip)); then
      skip=0
    elif [[ "$w" == @(-c|-o|-MT|-MF) ]]; then
      skip=1
    elif [ "$w" != -MD ]; then
      flags+=("$w")
    fi
  done
  (cd "$1" && "${flags[@]}" -x c-header "$2" -o "$2.gch")
}

# curl's own makefile for GCC on Windows (lib/Makefile.mk, with lib/config-win32.h): no configure step,
# whose checks cost more than the library's compilation. HTTP_ONLY leaves HTTP and HTTPS; international
# host names go out in their ASCII form through Windows' own IdnToAscii (winidn).
build_curl() {
  mkdir -p "$1/lib/$triplet"
  local make_lib=(env CC=gcc-posix CROSSPREFIX="$triplet-" CFLAGS="-O2 $hardening -Winvalid-pch"
    CPPFLAGS="-DHTTP_ONLY -DCURL_STATICLIB" make -C "$1/lib" -f Makefile.mk CFG=-schannel-sspi-ipv6-winidn)
  precompile "$1/lib" curl_setup.h "$("${make_lib[@]}" -s -n -B "$triplet/url.o" | grep -m1 -- ' -c url\.c')"
  "${make_lib[@]}" libcurl.a
  mkdir -p "$3/lib" "$3/include/curl"
  cp "$1"/lib/libcurl.a "$3/lib/"
  cp "$1"/include/curl/*.h "$3/include/curl/"
}

# The library alone (no shared library, examples or tests), as zlib's own CMake build makes it.
build_zlib() {
  cmake_configure "$1" "$2" "$3" -DSKIP_INSTALL_FILES=ON
  ninja_build "$2" zlibstatic
  mkdir -p "$3/lib" "$3/include"
  cp "$2"/libzlibstatic.a "$3/lib/libz.a"
  cp "$1"/zlib.h "$2"/zconf.h "$3/include/"
}

build_libarchive() {
  # The Hub reads zip archives only: the readers of every other format and the filters of whole-archive
  # compression (and the tables that name them all) are left out of the library's sources. The library
  # itself uses the raw and empty readers; the writers stay, as its table of them names each one.
  sed -E -i '/^\s*archive_read_support_format_(zip|raw|empty)\.c/b
    /^\s*archive_(read_support_filter|write_add_filter)_none\.c/b
    /^\s*archive_(read_support_format|read_support_filter|write_add_filter)(_[a-z0-9_]+)?\.c/d
    /^\s*archive_read_(append_filter|set_format)\.c|^\s*archive_write_set_format_filter_by_ext\.c/d' \
    "$1/libarchive/CMakeLists.txt"
  grep -q archive_read_support_format_tar "$1/libarchive/CMakeLists.txt" && return 1
  # Whether zlib was built with ZLIB_WINAPI is a check that runs a program (CMake 3.25 crashes on it
  # when cross-compiling); on x86-64 there is one calling convention, so the answer does not matter.
  cmake_configure "$1" "$2" "$3" -DENABLE_ZLIB=ON -DZLIB_INCLUDE_DIR="$HUB_WINDEPS_ZLIB/include" \
    -DZLIB_LIBRARY="$HUB_WINDEPS_ZLIB/lib/libz.a" -DZLIB_WINAPI=OFF \
    -DZLIB_WINAPI_WITH_LIB="$HUB_WINDEPS_ZLIB/lib/libz.a" \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF -DPOSIX_REGEX_LIB=NONE -DENABLE_ICONV=OFF \
    -DENABLE_XATTR=OFF -DENABLE_ACL=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF \
    -DENABLE_INSTALL=OFF "-DCMAKE_C_FLAGS=$hardening -Winvalid-pch"
  precompile "$2" "$1/libarchive/archive_platform.h" \
    "$(ninja -C "$2" -t commands archive_static | grep -m1 -- ' -c .*/archive_read\.c$')"
  ninja_build "$2" archive_static
  mkdir -p "$3/lib" "$3/include"
  cp "$2"/libarchive/libarchive_static.a "$3/lib/libarchive.a"
  cp "$1"/libarchive/archive.h "$1"/libarchive/archive_entry.h "$3/include/"
}

build_libsodium() {
  # Debian's source has no configure script: made here, as Debian's build does.
  (cd "$1" && autoreconf -fi)
  (cd "$2" && "$1/configure" --host=$triplet CC="$cc" CFLAGS="-O2 $hardening" --prefix="$3" --disable-shared \
    --enable-static --disable-dependency-tracking)
  make -C "$2"
  make -C "$2" install
  rm -rf "$3/lib/pkgconfig" "$3/lib/libsodium.la"
}

build_libjpeg() {
  cmake_configure "$1" "$2" "$3" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
    -DWITH_SIMD=OFF -DWITH_ARITH_ENC=OFF -DWITH_ARITH_DEC=ON
  ninja_build "$2" jpeg-static
  mkdir -p "$3/lib" "$3/include"
  cp "$2"/libjpeg.a "$3/lib/"
  cp "$2"/jconfig.h "$1"/jpeglib.h "$1"/jmorecfg.h "$1"/jerror.h "$3/include/"
}

build_libpng() {
  cmake_configure "$1" "$2" "$3" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -DZLIB_INCLUDE_DIR="$HUB_WINDEPS_ZLIB/include" -DZLIB_LIBRARY="$HUB_WINDEPS_ZLIB/lib/libz.a"
  ninja_build "$2" png_static
  mkdir -p "$3/lib" "$3/include"
  cp "$2"/libpng16.a "$3/lib/libpng.a"
  cp "$1"/png.h "$1"/pngconf.h "$2"/pnglibconf.h "$3/include/"
}

build_fmt() {
  cmake_configure "$1" "$2" "$3" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=OFF -DFMT_FUZZ=OFF
  ninja_build "$2" fmt
  mkdir -p "$3/lib" "$3/include"
  cp "$2"/libfmt.a "$3/lib/"
  cp -r "$1"/include/fmt "$3/include/"
}

build_pugixml() {
  cmake_configure "$1" "$2" "$3" -DPUGIXML_BUILD_TESTS=OFF
  ninja_build "$2" pugixml-static
  mkdir -p "$3/lib" "$3/include"
  cp "$2"/libpugixml.a "$3/lib/"
  cp "$1"/src/pugixml.hpp "$1"/src/pugiconfig.hpp "$3/include/"
}

# --- Names and keys ----------------------------------------------------------------------------------
field() {  # LIBRARY N: the Nth column of its row
  table_field libraries "$@"
}

# What the build depends on besides the source: the build function, the compiler, the toolchain file
# and, for a library that links zlib, the zlib build it links.
flags_hash() {  # LIBRARY
  {
    declare -f cmake_configure ninja_build precompile "build_$1"
    "$cc" --version | head -n1
    cat "$toolchain"
    if uses_zlib "$1"; then echo "zlib: ${HUB_WINDEPS_ZLIB:?the zlib build is not known yet}"; fi
  } | sha256sum | cut -c1-12
}

entry() {  # LIBRARY SOURCE_VERSION: the cache folder of that build (the epoch's colon left out)
  echo "$cache/$(field "$1" 1)-${2#*:}-$(flags_hash "$1")"
}

# The source version of the installed Linux package, if it is installed.
linux_version() {  # LIBRARY
  installed_source_version "$(field "$1" 2)"
}

# --- Sources -----------------------------------------------------------------------------------------
# shellcheck source=windows-sources.sh
source "$root/scripts/windows-sources.sh"

# --- One library (run by the job server) ---------------------------------------------------------------
build_one() {  # LIBRARY SOURCE_VERSION
  local lib="$1" version="$2" dest pkg work start=$SECONDS
  dest="$(entry "$lib" "$version")"
  pkg="$(field "$lib" 1)"
  mkdir -p "$cache/tmp" "$cache/logs"
  exec {lock}>"$dest.lock"
  flock "$lock"
  [ -d "$dest" ] && return 0 # another run built it meanwhile
  work="$(mktemp -d "$cache/tmp/$lib.XXXXXX")"
  local log="$cache/logs/$lib.log" status=0
  # The steps stop at the first failure: errexit holds in this subshell because it is not a condition.
  set +e
  (
    set -e
    dpkg-source -x "$cache/sources/${pkg}_${version#*:}.dsc" "$work/src"
    mkdir -p "$work/build" "$work/prefix"
    "build_$lib" "$work/src" "$work/build" "$work/prefix"
  ) >"$log" 2>&1
  status=$?
  set -e
  if ((status != 0)); then
    tail -n 40 "$log" >&2
    echo "windows-deps: $lib $version failed; the whole log is $log" >&2
    rm -rf "$work"
    return 1
  fi
  {
    echo "source: $pkg $version (Debian, patches applied)"
    echo "compiler: $("$cc" --version | head -n1)"
    declare -f "build_$lib"
  } >"$work/prefix/BUILD-INFO"
  mv "$work/prefix" "$dest"
  # The processor time of the build's processes (the second line of `times`: children's user, system).
  local cpu
  times >"$work/times"
  cpu="$(tail -n1 "$work/times" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] }
    printf "%d", t }')"
  rm -rf "$work"
  echo "   $lib $version built in $((SECONDS - start)) s (processor time $cpu s)"
}

if [ "${1:-}" = "--build" ]; then
  build_one "$2" "$3"
  exit
fi

# --- Main --------------------------------------------------------------------------------------------
[ $# -eq 1 ] || {
  echo "usage: $0 OUT.cmake" >&2
  exit 2
}
out="$1"
start=$SECONDS
mkdir -p "$cache/versions" "$cache/logs"

declare -A version=()
missing=()
# zlib's row comes first: once its build is known, so are the keys of the libraries that link it.
export HUB_WINDEPS_ZLIB=""
for row in "${libraries[@]}"; do
  read -r lib _ <<<"$row"
  wanted="$(linux_version "$lib")"
  alias="$cache/versions/$(field "$lib" 1)_${wanted:-newest}"
  if [ -n "$wanted" ] && [ -s "$alias" ] && { ! uses_zlib "$lib" || [ -n "$HUB_WINDEPS_ZLIB" ]; } &&
    [ -d "$(entry "$lib" "$(cat "$alias")")" ]; then
    version[$lib]="$(cat "$alias")"
    [ "$lib" != zlib ] || HUB_WINDEPS_ZLIB="$(entry zlib "${version[zlib]}")"
  else
    missing+=("$lib")
  fi
done

if ((${#missing[@]})); then
  echo "   building for mingw-w64: ${missing[*]} (into $cache)"
  apt_lock
  update_source_index
  rules=""
  for lib in "${missing[@]}"; do
    wanted="$(linux_version "$lib")"
    v="$(fetch_source "$(field "$lib" 1)" "$wanted")"
    [ -z "$wanted" ] || echo "$v" >"$cache/versions/$(field "$lib" 1)_$wanted"
    [ "$v" = "$wanted" ] || echo "   $lib: the archive has no source of $wanted; building $v"
    version[$lib]="$v"
    [ "$lib" != zlib ] || HUB_WINDEPS_ZLIB="$(entry zlib "$v")"
    if [ ! -d "$(entry "$lib" "$v")" ]; then
      rules+=".PHONY: $lib"$'\n'"all: $lib"$'\n'"$lib:"$'\n\t'"+@\"\$(SCRIPT)\" --build $lib '$v'"$'\n'
      # Built after the zlib it links, when that is built in this run too.
      if uses_zlib "$lib" && [[ "$rules" == *$'\n'"zlib:"* ]]; then rules+="$lib: zlib"$'\n'; fi
    fi
  done
  apt_unlock
  if [ -n "$rules" ]; then
    mk="$(mktemp "$cache/logs/jobs.XXXXXX.mk")"
    printf '.PHONY: all\nall:\n%s' "$rules" >"$mk"
    status=0
    SCRIPT="$script" make -s --no-print-directory -j "$jobs" -f "$mk" all || status=$?
    rm -f "$mk"
    ((status == 0)) || exit "$status"
  fi
fi

tmp_out="$out.tmp"
{
  echo "# Written by scripts/windows-deps.sh: the mingw-w64 builds of the third-party libraries."
  for row in "${libraries[@]}"; do
    read -r lib _ <<<"$row"
    echo "set(HUB_DEP_${lib} \"$(entry "$lib" "${version[$lib]}")\")"
    echo "set(HUB_DEP_${lib}_VERSION \"${version[$lib]}\")"
  done
} >"$tmp_out"
mv "$tmp_out" "$out"
echo "   mingw-w64 libraries ready in $((SECONDS - start)) s ($cache)"
