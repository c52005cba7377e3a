# shellcheck shell=bash disable=SC2154
# Debian source packages for the Windows builds (sourced by scripts/windows-deps.sh and
# scripts/windows-qt.sh): `apt-get source` with a private deb-src list made from the machine's own apt
# sources, a private index and a private download cache under $cache, so that the machine's apt set-up
# stays as it is. The caller sets `cache` (the mingw-w64 cache folder) before sourcing this file.
apt_dir="$cache/apt"
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root"
  -o "Debug::NoLocking=1" -q)

# A column of a table of rows (an array whose rows are words, the first naming the row): the column N of
# the row KEY.
table_field() {  # TABLE KEY N
  local -n rows="$1"
  local row f
  for row in "${rows[@]}"; do
    read -r -a f <<<"$row"
    if [ "${f[0]}" = "$2" ]; then
      echo "${f[$3]}"
      return
    fi
  done
  return 1
}

# The source version of the installed Linux package, if it is installed.
installed_source_version() {  # PACKAGE
  dpkg-query -W -f='${db:Status-Abbrev} ${source:Version}\n' "$1" 2>/dev/null | awk '$1 == "ii" { print $2 }'
}

# The private index is shared by every script and clone that builds for mingw-w64: one at a time
# rewrites or reads it (apt's own locking is off, as it would need the machine's lock folders).
apt_lock() {
  mkdir -p "$cache"
  exec {apt_lock_fd}>"$cache/apt.lock"
  flock "$apt_lock_fd"
}
apt_unlock() {
  flock -u "$apt_lock_fd"
  exec {apt_lock_fd}>&-
}

# A deb-src twin of every configured archive (same URIs, suites and components), and its index.
update_source_index() {
  rm -rf "$apt_dir/sources.list.d"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$cache/logs"
  : >"$apt_dir/sources.list"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >>"$apt_dir/sources.list"
  done
  apt-get "${apt_opts[@]}" update >"$cache/logs/apt-update.log" 2>&1 ||
    { cat "$cache/logs/apt-update.log" >&2; return 1; }
}

# Downloads the source package into $cache/sources and prints the version it got: the Linux package's
# own version if the archive still has it, else the archive's newest of the same upstream version
# (a newer Debian revision: security fixes), else, with no Linux package installed, the newest.
newest_first() {  # Debian versions, one a line, sorted newest first
  local list=() v i
  while read -r v; do
    i=0
    while ((i < ${#list[@]})) && dpkg --compare-versions "${list[i]}" gt "$v"; do i=$((i + 1)); done
    list=("${list[@]:0:i}" "$v" "${list[@]:i}")
  done
  ((${#list[@]} == 0)) || printf '%s\n' "${list[@]}"
}

# Whether every file that a downloaded .dsc names is there too: where the archive serves a .dsc but not
# its tarballs, a download that failed still leaves the .dsc behind.
source_complete() {  # DSC
  [ -e "$1" ] || return 1
  local name
  while read -r name; do
    [ -e "$(dirname "$1")/$name" ] || return 1
  done < <(awk '/^Files:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $3 }' "$1")
}

fetch_source() {  # SOURCE_PACKAGE WANTED_VERSION [quiet]: quiet says nothing when none comes
  local pkg="$1" wanted="$2" upstream v
  local candidates=()
  [ -z "$wanted" ] || candidates+=("$wanted")
  upstream="${wanted#*:}"
  upstream="${upstream%-*}"
  while read -r v; do
    [ "$v" != "$wanted" ] || continue
    local u="${v#*:}"
    [ -z "$wanted" ] || [ "${u%-*}" = "$upstream" ] && candidates+=("$v")
  done < <(apt-cache "${apt_opts[@]}" showsrc "$pkg" 2>/dev/null |
    awk -v p="$pkg" '/^Package:/ { ok = ($2 == p) } ok && /^Version:/ { print $2 }' | newest_first)
  mkdir -p "$cache/sources" "$cache/logs"
  for v in "${candidates[@]}"; do
    if source_complete "$cache/sources/${pkg}_${v#*:}.dsc" ||
      (cd "$cache/sources" && apt-get "${apt_opts[@]}" source --download-only "$pkg=$v" \
        >>"$cache/logs/apt-source.log" 2>&1); then
      echo "$v"
      return 0
    fi
  done
  [ -n "${3:-}" ] || echo "$(basename "$0" .sh): no source package of $pkg ${wanted:-} could be downloaded" \
    "(see $cache/logs/apt-source.log)" >&2
  return 1
}
