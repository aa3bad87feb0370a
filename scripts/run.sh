#!/usr/bin/env bash
# Sets up the packages, builds everything and starts the program in the user's folder:
#   $KX_HOME, else ${XDG_DATA_HOME:-$HOME/.local/share}/kestrovane
# The folder is readable by its owner only. The starter application (kxstarter) makes there what is
# missing of it: the metadata, the local store with the built-in users, the desktop form and
# kestrovane.ini; what exists is never overwritten.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
# KX_RUN_BUILT=1 starts the program already built in the test tree, build/ (the walk after the tests does).
# Otherwise the program is built at -O2 with its benchmarks in a tree of its own, build-run/, so that
# switching between this command and scripts/test.sh (libraries at -O1) never rebuilds either tree.
if [ "${KX_RUN_BUILT:-0}" != 1 ]; then
  export KX_BUILD_DIR=${KX_BUILD_DIR:-build-run}
  bash scripts/deps.sh
  bash scripts/build.sh -DKX_BENCH=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
fi
build=${KX_BUILD_DIR:-build}
case $build in /*) ;; *) build=$repo/$build ;; esac
home=${KX_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/kestrovane}
umask 077
mkdir -p "$home"
chmod 700 "$home"
echo "Kestrovane folder: $home"
# A folder the builder cannot complete (a store that does not open) is said here; the program still
# starts and says it again at login.
if ! "$build/app/kxstarter" --dir "$home"; then
  echo "The starter application in $home could not be completed (see above and $home/kxstarter.log)." >&2
fi
# The report viewer is looked up in the working folder ([reperts] viewer, default kxrepview): the built
# one is linked there, so reports open (and print through CUPS's default printer) from the program.
ln -sfn "$build/tools/kxrepview" "$home/kxrepview"
cd "$home"
exec "$build/app/kestrovane"
