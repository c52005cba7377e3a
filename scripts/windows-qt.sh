#!/usr/bin/env bash
# Builds Qt 6 for 64-bit Windows (mingw-w64, posix threads, cmake/mingw-w64-x86_64.cmake and so its
# hardening flags), of the version the Linux build uses, statically (a program links Qt, its platform
# plug-in and its QML plug-ins into one .exe), with only the modules and features the Hub uses:
#   qtbase (Core, Gui with the Windows platform plug-in, Test), qtdeclarative (Qml, QmlModels, Quick,
#   QuickTemplates2, QuickTest) and qtsvg (Svg).
# qtbase comes from Debian's source package (Debian's patches applied) as scripts/windows-deps.sh fetches
# the other libraries; qtdeclarative and qtsvg from Debian's source packages where the archive serves
# them, else from a folder of Qt's upstream source tarballs of the same version, HUB_QT_SOURCES, checked
# against the SHA256SUMS file beside them. The host tools (moc, rcc, qmltyperegistrar, qmlcachegen, qsb)
# are Debian's own of the same version.
#
# Qt is installed into one cache entry, outside the clone, for each source and build flags:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/brindlecot-hub/mingw-w64/qt6-<version>-<flags hash>/
# Qt's installed files name that folder, so Qt is installed there straight away, module by module, and
# the entry counts as built only once its BUILD-INFO, written last, is there. Its build folders live
# beside it (<entry>.build/, removed once the entry is done): a run that is stopped (SIGTERM, at any
# moment) goes on from where it stopped on the next run, and two runs never build one entry at once.
#
#   scripts/windows-qt.sh OUT.cmake    writes OUT.cmake: HUB_QT_PREFIX = the entry, for windows/
#
# Exits non-zero, writing no OUT.cmake, when Qt could not be built or the build was stopped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
triplet=x86_64-w64-mingw32
cc="$triplet-gcc-posix"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/brindlecot-hub/mingw-w64"
jobs="${HUB_JOBS:-$(nproc)}"
# shellcheck source=windows-sources.sh
source "$root/scripts/windows-sources.sh"

# module  Debian source package  the Linux build's package whose version is matched (for qtbase and
# qtdeclarative their host tools, which must be of the same version and come from the same sources)
modules=(
  "qtbase         qt6-base         qt6-base-dev-tools"
  "qtdeclarative  qt6-declarative  qt6-declarative-dev-tools"
  "qtsvg          qt6-svg          qt6-svg-dev"
)

# --- The builds: each module's configure step gets its source, its build folder and the prefix ------
# Everything these functions pass to the build is part of the cache key (their text is hashed).
# The toolchain file is the copy inside the entry: Qt's installed qt.toolchain.cmake loads it by its
# path, which must outlive the clone that built the entry.
configure_qtbase() {  # SRC BUILD PREFIX
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$3/lib/cmake/hub/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$3" -DBUILD_SHARED_LIBS=OFF \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_widgets=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_network=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_testlib=ON \
    -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF -DFEATURE_vulkan=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_direct2d=OFF -DFEATURE_freetype=OFF -DFEATURE_icu=OFF \
    -DFEATURE_glib=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_harfbuzz=OFF
}

configure_qtdeclarative() {  # SRC BUILD PREFIX
  "$3/bin/qt-cmake" -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$3" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_quick_particles=OFF -DFEATURE_qml_debug=OFF -DFEATURE_qml_profiler=OFF \
    -DFEATURE_qml_preview=OFF -DFEATURE_qml_xmllistmodel=OFF -DFEATURE_qml_network=OFF \
    -DFEATURE_quickcontrols2_basic=OFF -DFEATURE_quickcontrols2_fusion=OFF \
    -DFEATURE_quickcontrols2_imagine=OFF -DFEATURE_quickcontrols2_material=OFF \
    -DFEATURE_quickcontrols2_universal=OFF -DFEATURE_quickcontrols2_macos=OFF \
    -DFEATURE_quickcontrols2_ios=OFF -DFEATURE_quickcontrols2_windows=OFF \
    -DFEATURE_quicktemplates2_calendar=OFF -DFEATURE_quick_designer=OFF
}

configure_qtsvg() {  # SRC BUILD PREFIX
  "$3/bin/qt-cmake" -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$3" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
}

# Mends of Qt 6.4.2's own build faults, applied to the unpacked source (each checks that it applied).
patch_qtbase() {  # SRC
  # Gui compiles its DirectWrite font database only with direct2d, but the Windows platform plug-in
  # constructs it with directwrite3 alone: without direct2d no static program links (an undefined
  # QWindowsDirectWriteFontDatabase). The plug-in's use gets the same condition as Gui's.
  local f="$1/src/plugins/platforms/windows/qwindowsintegration.cpp"
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' "$f"
  [ "$(grep -c '^#if QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)$' "$f")" -eq 2 ]
  # Debian's source leaves out src/3rdparty/wintab, which the plug-in's tablet support includes: that
  # support is off (tabletevent, in configure_qtbase).
}

patch_qtdeclarative() {  # SRC
  # Qt 6.4.2 adds every Controls style, Dialogs, the native style, Layouts, Shapes, the Labs modules
  # and the test utilities whatever the features say: the Hub uses none of them, and they are half of
  # qtdeclarative's compilation. Qml, QmlModels, Quick, QuickTemplates2, QuickTest and the tools'
  # modules stay.
  local f="$1/src/CMakeLists.txt"
  sed -E -i '/^\s*add_subdirectory\((quicklayouts|quicktestutils|quickshapes|quickcontrols2impl|quickcontrols2|quickdialogs2|quicknativestyle|quickcontrolstestutils|labs)\)\s*$/d' "$f"
  if grep -Eq 'add_subdirectory\((quicklayouts|quickcontrols2|labs)\)' "$f"; then return 1; fi
  grep -q 'add_subdirectory(quicktemplates2)' "$f"
}

patch_qtsvg() {  # SRC
  :
}

# --- Names and keys ----------------------------------------------------------------------------------
field() {  # MODULE N: the Nth column of its row
  table_field modules "$@"
}

# The source version of the installed Linux package, if it is installed.
linux_version() {  # MODULE
  installed_source_version "$(field "$1" 2)"
}

# Qt's own version of a Debian version: 6.4.2+dfsg-10 -> 6.4.2.
upstream_of() {
  local v="${1#*:}"
  v="${v%-*}"
  echo "${v%%[+~]*}"
}

# What the build depends on: the sources (one line each, "MODULE deb VERSION" or "MODULE upstream
# SHA256"), the build functions, the compiler and the toolchain file.
flags_hash() {  # SOURCES
  {
    echo "$1"
    declare -f configure_qtbase configure_qtdeclarative configure_qtsvg patch_qtbase patch_qtdeclarative \
      patch_qtsvg build_module
    "$cc" --version | head -n1
    cat "$toolchain"
  } | sha256sum | cut -c1-12
}

entry_of() {  # QT_VERSION SOURCES
  echo "$cache/qt6-$1-$(flags_hash "$2")"
}

# The upstream tarball of a module in HUB_QT_SOURCES, checked against its SHA256SUMS; prints its path.
upstream_tarball() {  # MODULE QT_VERSION
  local dir="${HUB_QT_SOURCES:-}" name="$1-everywhere-src-$2.tar.xz" sum
  if [ -z "$dir" ] || [ ! -e "$dir/$name" ]; then
    echo "windows-qt: the archive serves no source of $(field "$1" 1) $2, and there is no $name" \
      "in HUB_QT_SOURCES (${dir:-unset})" >&2
    return 1
  fi
  sum="$(awk -v n="$name" '$2 == n || $2 == "*" n { print $1 }' "$dir/SHA256SUMS" 2>/dev/null)"
  if [ -z "$sum" ] || [ "$(sha256sum <"$dir/$name" | cut -d' ' -f1)" != "$sum" ]; then
    echo "windows-qt: $dir/$name does not match its line in $dir/SHA256SUMS" >&2
    return 1
  fi
  echo "$dir/$name"
}

# --- Resolving the sources (the archive is asked only when no finished entry is known) ---------------
# Prints the sources' lines. qtbase must come from Debian; the others may come from HUB_QT_SOURCES.
resolve_sources() {  # QT_VERSION
  local m pkg wanted v tarball lines=""
  apt_lock
  update_source_index || { apt_unlock; return 1; }
  for m in qtbase qtdeclarative qtsvg; do
    pkg="$(field "$m" 1)"
    wanted="$(linux_version "$m")"
    if v="$(fetch_source "$pkg" "$wanted" "$([ "$m" = qtbase ] || echo quiet)")" &&
      [ "$(upstream_of "$v")" = "$1" ]; then
      lines+="$m deb $v"$'\n'
    elif [ "$m" != qtbase ] && tarball="$(upstream_tarball "$m" "$1")"; then
      lines+="$m upstream $(sha256sum <"$tarball" | cut -d' ' -f1)"$'\n'
    else
      apt_unlock
      return 1
    fi
  done
  apt_unlock
  printf '%s' "$lines"
}

# --- One module: unpacked, patched, configured, built and installed, each step resumable ------------
# A step's result is taken only when its own mark is there: the source folder appears by a rename
# once unpacked and patched, the configure step marks its build folder at its end (a build folder
# without the mark is configured afresh), ninja goes on from where it stopped, and the module's
# done-stamp is written after its install.
child=""
run() {  # COMMAND...: in the background, so that a SIGTERM to this script stops it at once
  (
    set -e
    "$@"
  ) &
  child=$!
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}
descendants() {  # PID: its processes' ids, children first
  local c
  for c in $(ps -o pid= --ppid "$1"); do
    descendants "$c"
    echo "$c"
  done
}
on_term() {
  # The whole process group may have had the signal already (ninja stops its compilers itself); a
  # signal to this script alone reaches every process of the build too.
  if [ -n "$child" ]; then
    local pids
    mapfile -t pids < <(descendants "$child")
    kill -TERM "${pids[@]}" "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  echo "windows-qt: stopped$(progress); the next run goes on from there" >&"$stderr"
  exit 143
}
exec {stderr}>&2
trap on_term TERM INT HUP

# How far the build got: the module it was building, ninja's last step in its log, the modules done.
building=""
built=()
waiting=""
progress() {
  [ -z "$waiting" ] || printf ' while another run was building it'
  [ -n "$building" ] || return 0
  local step
  step="$(grep -ao '^\[[0-9]*/[0-9]*\]' "$work_dir/logs/$building.log" 2>/dev/null | tail -n1 | tr -d '[]')"
  printf ' in %s' "$building"
  if [ -n "$step" ]; then
    printf ', %s of the %s build steps it had left done' "${step%/*}" "${step#*/}"
  else
    printf ' (before its build steps)'
  fi
  ((${#built[@]} == 0)) || printf ', %s built' "${built[*]}"
}

build_module() {  # MODULE HOW SOURCE WORK PREFIX: HOW is deb or upstream, SOURCE a .dsc or a tarball
  local m="$1" src="$4/src/$1" build="$4/build/$1"
  if [ ! -d "$src" ]; then
    rm -rf "$src.new"
    mkdir -p "$src.new"
    if [ "$2" = deb ]; then
      dpkg-source -x "$3" "$src.new/tree"
    else
      tar -xf "$3" -C "$src.new"
      mv "$src.new"/*/ "$src.new/tree"
    fi
    "patch_$m" "$src.new/tree"
    mv "$src.new/tree" "$src"
    rm -rf "$src.new"
  fi
  if [ ! -e "$build/configured" ]; then
    rm -rf "$build"
    "configure_$m" "$src" "$build" "$5"
    : >"$build/configured"
  fi
  ninja -C "$build" -j "$jobs"
  cmake --install "$build"
}

# Processor time of this script's ended children, in seconds: cutime and cstime of /proc/PID/stat
# (counted after the command name), read from outside any subshell's own view.
children_cpu() {
  local f
  f="$(sed 's/.*) //' "/proc/$$/stat")"
  # shellcheck disable=SC2086
  set -- $f
  echo $(((${14} + ${15}) / $(getconf CLK_TCK)))
}

work_dir=""
build_qt() {  # QT_VERSION SOURCES ENTRY
  local work="$3.build" line m how id source start cpu0 log
  work_dir="$work"
  mkdir -p "$3/lib/cmake/hub" "$work/logs"
  # Copied once: a newer copy would make every module's build configure itself again when it resumes
  # (the toolchain file is an input of its build.ninja), and Qt's configure step rewrites files that
  # some of its objects depend on. The cache key holds the file's text, so the copy never differs.
  if [ ! -e "$3/lib/cmake/hub/mingw-w64-x86_64.cmake" ]; then
    cp "$toolchain" "$3/lib/cmake/hub/mingw-w64-x86_64.cmake.new"
    mv "$3/lib/cmake/hub/mingw-w64-x86_64.cmake.new" "$3/lib/cmake/hub/mingw-w64-x86_64.cmake"
  fi
  local rows=() status
  mapfile -t rows <<<"$2"
  for line in "${rows[@]}"; do
    read -r m how id <<<"$line"
    if [ -e "$work/$m.done" ]; then
      built+=("$m")
      continue
    fi
    if [ "$how" = deb ]; then
      source="$cache/sources/$(field "$m" 1)_${id#*:}.dsc"
      if [ ! -d "$work/src/$m" ] && ! source_complete "$source"; then
        apt_lock
        if ! update_source_index || ! fetch_source "$(field "$m" 1)" "$id" >/dev/null; then
          apt_unlock
          return 1
        fi
        apt_unlock
      fi
    else
      source="$(upstream_tarball "$m" "$1")" || [ -d "$work/src/$m" ] || return 1
    fi
    log="$work/logs/$m.log"
    building="$m"
    echo "   Qt for Windows: building $m (log: $log)"
    start=$SECONDS
    cpu0="$(children_cpu)"
    status=0
    set +e
    run build_module "$m" "$how" "$source" "$work" "$3" >>"$log" 2>&1
    status=$?
    set -e
    if ((status != 0)); then
      tail -n 40 "$log" >&2
      echo "windows-qt: $m failed; the whole log is $log" >&2
      return 1
    fi
    : >"$work/$m.done"
    building=""
    built+=("$m")
    echo "   Qt for Windows: $m built in $((SECONDS - start)) s (processor time $(($(children_cpu) - cpu0)) s)"
  done
  {
    echo "Qt $1 for mingw-w64, static, built by scripts/windows-qt.sh from:"
    echo "$2"
    echo "compiler: $("$cc" --version | head -n1)"
  } >"$3/BUILD-INFO.new"
  mv "$3/BUILD-INFO.new" "$3/BUILD-INFO"
  # The build folders (about 4 GB) have served their purpose once the entry is done.
  rm -rf "$work"
}

# --- Main --------------------------------------------------------------------------------------------
[ $# -eq 1 ] || {
  echo "usage: $0 OUT.cmake" >&2
  exit 2
}
out="$1"
start=$SECONDS
linux="$(linux_version qtbase)"
[ -n "$linux" ] || {
  echo "windows-qt: qt6-base-dev-tools is not installed (scripts/packages-windows.txt): Qt for Windows" \
    "is built of its version" >&2
  exit 1
}
version="$(upstream_of "$linux")"
mkdir -p "$cache/versions" "$cache/logs"
# The sources that the last resolution found for this Linux version: with them, a finished entry is
# known without asking the archive.
alias="$cache/versions/qt6_$linux"
sources=""
[ ! -s "$alias" ] || sources="$(cat "$alias")"
if [ -z "$sources" ] || [ ! -e "$(entry_of "$version" "$sources")/BUILD-INFO" ]; then
  if [ -z "$sources" ] || [ ! -d "$(entry_of "$version" "$sources").build" ]; then
    sources="$(resolve_sources "$version")"
    printf '%s\n' "$sources" >"$alias.new"
    mv "$alias.new" "$alias"
  fi
  entry="$(entry_of "$version" "$sources")"
  exec {lock}>"$entry.lock"
  waiting=1
  flock "$lock"
  waiting=""
  # Another run may have finished it meanwhile.
  if [ ! -e "$entry/BUILD-INFO" ]; then
    echo "   building Qt $version for mingw-w64 (into $entry)"
    build_qt "$version" "$sources" "$entry"
    echo "   Qt $version for mingw-w64 built in $((SECONDS - start)) s"
  fi
fi
entry="$(entry_of "$version" "$sources")"
{
  echo "# Written by scripts/windows-qt.sh: Qt for mingw-w64."
  echo "set(HUB_QT_PREFIX \"$entry\")"
} >"$out.tmp"
mv "$out.tmp" "$out"
echo "   Qt $version for mingw-w64 ready in $((SECONDS - start)) s ($entry)"
