#!/usr/bin/env bash
# `cmake --install` of the build into an empty prefix puts exactly the programs and the files
# that document them and put the window on the desktop there (no test programs, libraries,
# headers, parvex-service or benchmarks), and they pass installed_tree.sh's checks:
#   install_files_test.sh CMAKE BUILD_DIR
set -euo pipefail
export LC_ALL=C
unset DESTDIR # the files go under the prefix alone

cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# shellcheck source=installed_tree.sh
source "$(dirname "$0")/installed_tree.sh"

if ! log=$("$cmake" --install "$build" --prefix "$prefix" 2>&1); then
    echo "$log" >&2
    exit 1
fi
check_installed_tree "$prefix"
echo "installed: $(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort | paste -sd ' ' -)"
