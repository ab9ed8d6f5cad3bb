#!/usr/bin/env bash
# `cmake --install` of the build into an empty prefix puts exactly the files below there (no
# test programs, libraries, headers, parvex-service or benchmarks), the programs executable and
# the rest plain files, and the installed parvex-cli runs:
#   install_files_test.sh CMAKE BUILD_DIR
set -euo pipefail
export LC_ALL=C
unset DESTDIR # the files go under the prefix alone

cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

programs=(
    bin/parvex
    bin/parvex-cli
)
data=(
    share/bash-completion/completions/parvex-cli
    share/man/man1/parvex-cli.1
)

if ! log=$("$cmake" --install "$build" --prefix "$prefix" 2>&1); then
    echo "$log" >&2
    exit 1
fi

installed=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
expected=$(printf '%s\n' "${programs[@]}" "${data[@]}" | sort)
if [[ $installed != "$expected" ]]; then
    echo "FAIL: installed files differ from the expected ones (< expected, > installed):" >&2
    diff <(echo "$expected") <(echo "$installed") >&2 || true
    exit 1
fi

failures=0
for file in "${programs[@]}"; do
    if [[ ! -f $prefix/$file || ! -x $prefix/$file ]]; then
        echo "FAIL: $file is not an executable file" >&2
        failures=$((failures + 1))
    fi
done
for file in "${data[@]}"; do
    if [[ ! -f $prefix/$file || -x $prefix/$file ]]; then
        echo "FAIL: $file is not a plain, non-executable file" >&2
        failures=$((failures + 1))
    fi
done
if ! version=$("$prefix/bin/parvex-cli" --version 2>&1) || [[ $version != parvex-cli\ * ]]; then
    echo "FAIL: the installed parvex-cli --version printed '$version'" >&2
    failures=$((failures + 1))
fi
if ((failures > 0)); then
    exit 1
fi
echo "installed: $(echo "$installed" | paste -sd ' ' -)"
