#!/usr/bin/env bash
# Every option parvex-cli's help names, in either language, is described in the manual page and
# offered by the bash completion; every environment variable it names is in the manual page:
#   help_documented_test.sh PARVEX_CLI MANUAL_PAGE COMPLETION_SCRIPT
set -euo pipefail
export LC_ALL=C # bytes: the Chinese help's characters are never taken for letters

program=$1
manual=$2
completion=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for lang in en cn; do
    PARVEX_HOME=$work/home "$program" --data-dir "$work/data" --lang "$lang" --help \
        >>"$work/help"
done

# An option is a word of dashes and letters that stands alone; "-" alone (standard input) and
# the hyphen inside a word are not options.
words() {
    grep -oE -- '(^|[^[:alnum:]_-])--?[a-z][a-z0-9-]*' "$1" | sed -E 's/^[^-]+//' | sort -u
}
mapfile -t options < <(words "$work/help")
mapfile -t variables < <(grep -oE '\bPARVEX_[A-Z_]+' "$work/help" | sort -u)

# A help that no longer parses must not pass for lack of options.
for known in --help --version --lang --data-dir; do
    if [[ " ${options[*]} " != *" $known "* ]]; then
        echo "FAIL: '$known' not found in the help; options found: ${options[*]}" >&2
        exit 1
    fi
done

# The manual page as its reader sees it: \- is a dash, font changes are not text.
sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/\\f\(..//g' "$manual" >"$work/manual"
words "$work/manual" >"$work/manual-options"
words "$completion" >"$work/completion-options"

failures=0
for option in "${options[@]}"; do
    for source in manual completion; do
        if ! grep -qxF -- "$option" "$work/$source-options"; then
            echo "FAIL: the help names $option but the $source does not" >&2
            failures=$((failures + 1))
        fi
    done
done
for variable in "${variables[@]}"; do
    if ! grep -qw -- "$variable" "$work/manual"; then
        echo "FAIL: the help names $variable but the manual page does not" >&2
        failures=$((failures + 1))
    fi
done
if ((failures > 0)); then
    exit 1
fi
echo "documented: ${options[*]} ${variables[*]}"
