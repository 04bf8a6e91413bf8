#!/usr/bin/env bash
# CI: the installed tool and its Debian package.
#
# Builds the README's release preset (the executable alone) and fails on any
# compiler warning; checks the man page with groff; installs into a temporary
# prefix and runs the sample from there; builds the .deb with cpack, checks its
# metadata, runs lintian on it (no errors, no warnings), unpacks it into a
# temporary root and runs the sample from there; checks the bash completion. Quiet on success but for a few summary lines;
# on failure it shows what failed and the output of the step.
#
# DUNAR_PACKAGE_BUILD_DIR: the build directory (default build/release, the
# preset's own).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "package check FAILED at line $LINENO" >&2' ERR
log=$work/log

fail() {
  echo "package check FAILED: $*" >&2
  if [ -s "$log" ]; then
    echo "--- output ---" >&2
    cat "$log" >&2
    echo "--------------" >&2
  fi
  exit 1
}

# Runs a command with its output in $log; fails with that output if the
# command does.
step() {
  local what=$1
  shift
  "$@" >"$log" 2>&1 || fail "$what (status $?): $*"
}

# Fails unless $log holds the extended regular expression $2.
expect_in_log() {
  grep -Eq -- "$2" "$log" || fail "$1: expected /$2/ in the output"
}

# --- what a fresh machine lacks ----------------------------------------------
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
command -v groff >/dev/null || need+=(groff-base)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)
command -v gzip >/dev/null || need+=(gzip)
command -v lintian >/dev/null || need+=(lintian)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  step "apt-get update" apt-get update -qq </dev/null
  step "apt-get install ${need[*]}" apt-get install -y -qq --no-install-recommends "${need[@]}" </dev/null
fi

version=$(sed -n 's/^project(dunar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
sample=$root/examples/SAMPLE.EXE

# Runs the dunar at $1 as a user would: --version, and the sample listed,
# tested and extracted in a fresh directory, each with status 0.
check_dunar() {
  local dunar=$1 where=$2 dir
  step "$where: dunar --version" "$dunar" --version
  expect_in_log "$where: dunar --version" "^dunar $version\$"
  dir=$(mktemp -d "$work/run.XXXX")
  step "$where: dunar SAMPLE.EXE -V" bash -c 'cd "$1" && "$2" "$3" -V' _ "$dir" "$dunar" "$sample"
  expect_in_log "$where: dunar SAMPLE.EXE -V" '^README\.TXT +324 +Stored'
  step "$where: dunar SAMPLE.EXE -T" bash -c 'cd "$1" && "$2" "$3" -T' _ "$dir" "$dunar" "$sample"
  [ "$(grep -c 'Ok' "$log")" -eq 5 ] || fail "$where: dunar SAMPLE.EXE -T: expected 5 entries Ok"
  step "$where: dunar SAMPLE.EXE -R out/" bash -c 'cd "$1" && mkdir out && "$2" "$3" -R out/' _ "$dir" "$dunar" "$sample"
  [ "$(find "$dir/out" -type f | wc -l)" -eq 5 ] || fail "$where: extracting the sample: expected 5 files"
}

# Fails unless the man page at $1 (compressed when it ends in .gz) is
# warning-free for groff and renders.
check_man_page() {
  local page=$1 where=$2
  if [[ $page == *.gz ]]; then
    gzip -dc "$page" >"$work/man.1" || fail "$where: gzip -dc $page"
    page=$work/man.1
  fi
  step "$where: groff -man -ww -z" groff -man -ww -z "$page"
  [ ! -s "$log" ] || fail "$where: groff -man -ww -z reports warnings"
  step "$where: groff -man -Tutf8" groff -man -Tutf8 -P-cbu -ww "$page"
  grep -q 'EXIT STATUS' "$log" || fail "$where: the man page rendered by groff lacks EXIT STATUS"
  if command -v man >/dev/null; then
    step "$where: man -l" env MAN_DISABLE_SECCOMP=1 MANWIDTH=80 man -l "$page"
    expect_in_log "$where: man -l" '^NAME'
  fi
  grep -q "^\.TH DUNAR 1 .*\"dunar $version\"" "$page" || fail "$where: the man page's title line does not name dunar $version"
}

# --- the README's first command: the release preset, no warning ---------------
build=${DUNAR_PACKAGE_BUILD_DIR:-build/release}
step "configure the release preset" cmake --preset release -B "$build"
step "build the release preset" cmake --build "$build" -j2
if grep -q 'warning:' "$log"; then fail "the release build prints compiler warnings"; fi
[ -x "$build/dunar" ] || fail "no $build/dunar after the release build"

# --- the man page as it stands in the source ------------------------------------
check_man_page man/dunar.1 "man/dunar.1"

# --- cmake --install into a temporary prefix --------------------------------------
prefix=$work/prefix
step "cmake --install" cmake --install "$build" --prefix "$prefix"
for f in bin/dunar share/man/man1/dunar.1.gz share/doc/dunar/README.md share/doc/dunar/LICENSE \
         share/bash-completion/completions/dunar; do
  [ -f "$prefix/$f" ] || fail "cmake --install: $f is missing"
done
check_dunar "$prefix/bin/dunar" "installed"
check_man_page "$prefix/share/man/man1/dunar.1.gz" "installed man page"

# --- the Debian package ------------------------------------------------------------
step "cpack -G DEB" bash -c 'cd "$1" && cpack -G DEB -B "$2"' _ "$build" "$work/deb"
deb=$(find "$work/deb" -maxdepth 1 -name 'dunar_*.deb')
[ -n "$deb" ] && [ "$(echo "$deb" | wc -l)" -eq 1 ] || fail "cpack made no single dunar_*.deb"
step "dpkg-deb -I" dpkg-deb -I "$deb"
expect_in_log "package metadata" '^ Package: dunar$'
expect_in_log "package metadata" "^ Version: $version\$"
expect_in_log "package metadata" '^ Section: utils$'
expect_in_log "package metadata" '^ Maintainer: .+<.+@.+>$'
expect_in_log "package metadata" '^ Description: .+'
expect_in_log "package metadata (dependencies from dpkg-shlibdeps)" '^ Depends: .*libc6'
depends=$(dpkg-deb -f "$deb" Depends)
step "dpkg-deb -c" dpkg-deb -c "$deb"
for f in usr/bin/dunar usr/share/man/man1/dunar.1.gz usr/share/doc/dunar/README.md usr/share/doc/dunar/copyright \
         usr/share/doc/dunar/changelog.gz usr/share/bash-completion/completions/dunar; do
  expect_in_log "package contents" " \\./$f\$"
done
# The licence is the copyright file; the changelog names this version.
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/dunar/copyright >"$work/copyright"
grep -q '^License: Expat$' "$work/copyright" || fail "the copyright file does not give the Expat (MIT) licence"
grep -q "Permission is hereby granted" "$work/copyright" || fail "the copyright file lacks the licence text"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/dunar/changelog.gz | gzip -dc | head -1 >"$log"
expect_in_log "the Debian changelog" "^dunar \\($version\\) "

# --- lintian: no errors and no warnings (informational tags are listed) ---------
step "lintian" lintian --fail-on error,warning --tag-display-limit 0 -I "$deb"
lintian_infos=$(grep -c '^I: ' "$log" || true)
step "dpkg-deb -x" dpkg-deb -x "$deb" "$work/root"
check_dunar "$work/root/usr/bin/dunar" "unpacked package"
check_man_page "$work/root/usr/share/man/man1/dunar.1.gz" "packaged man page"

# --- bash completion ---------------------------------------------------------------
completion=$prefix/share/bash-completion/completions/dunar
step "bash -n on the completion" bash -n "$completion"
mkdir "$work/completion"
touch "$work/completion/GAMES.EXE" "$work/completion/OLD.ARC" "$work/completion/notes.txt"
# Prints the completion's words for a command line whose last word is being
# completed, sorted, on one line.
complete_words() {
  (cd "$work/completion" && bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _dunar
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "' _ "$completion" "$@")
}
# $1: the expected words, in any order.
check_completion() {
  local expected got
  : >"$log"
  expected=$(printf '%s\n' $1 | LC_ALL=C sort | tr '\n' ' ')
  shift
  got=$(complete_words "$@")
  [ "$got" = "$expected" ] || fail "completion of '$*': expected '$expected', got '$got'"
}
options="-C -CM -E -L -N -P -PA -PB -R -T -V -X"
check_completion "--charset= --json --help -h --version -- -Q $options" dunar -
check_completion "-Q $options" dunar X.EXE -
check_completion "$options" dunar X.EXE -Q -
check_completion "auto utf8 raw" dunar --charset =
check_completion "GAMES.EXE OLD.ARC" dunar ''
check_completion "GAMES.EXE OLD.ARC notes.txt" dunar GAMES.EXE -V ''

echo "package: release preset built without warnings; man page clean for groff -man -ww"
echo "package: cmake --install and $(basename "$deb") (Depends: $depends) both run dunar $version and the sample"
echo "package: lintian reports no errors and no warnings ($lintian_infos informational tags)"
echo "package: bash completion answers for host options, program files and the program's options"
