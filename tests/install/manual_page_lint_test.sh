#!/usr/bin/env bash
# The manual page formats without a warning, with every checker this machine has (groff, as man
# uses it, and mandoc's lint); skipped (77) when there is none:
#   manual_page_lint_test.sh MANUAL_PAGE
set -euo pipefail

manual=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

checked=0
if command -v groff >/dev/null; then
    # -ww: every warning; -z: format, print nothing. Warnings go to standard error.
    groff -man -ww -z -Tutf8 "$manual" 2>"$work/groff"
    if [[ -s $work/groff ]]; then
        echo "FAIL: groff warns:" >&2
        cat "$work/groff" >&2
        exit 1
    fi
    checked=1
fi
if command -v mandoc >/dev/null; then
    if ! mandoc -Tlint -W warning "$manual" >"$work/mandoc" 2>&1; then
        echo "FAIL: mandoc warns:" >&2
        cat "$work/mandoc" >&2
        exit 1
    fi
    checked=1
fi
if ((checked == 0)); then
    echo "neither groff nor mandoc is installed: nothing checks the manual page" >&2
    exit 77
fi
echo "manual page: no warnings"
