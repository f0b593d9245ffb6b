#!/usr/bin/env bash
# Fails unless every symbol the shared library defines in its dynamic symbol
# table is a kelmo_* function or object and, given the header, unless the
# exported set is exactly the functions the header declares.
#   check_exports.sh libkelmo_ffi.so [kelmo_ffi.h]
set -euo pipefail
library="$1"
header="${2:-}"
symbols=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort -u)
if [ -z "$symbols" ]; then
    echo "no exported symbols in $library" >&2
    exit 1
fi
stray=$(printf '%s\n' "$symbols" | grep -v '^kelmo_' || true)
if [ -n "$stray" ]; then
    echo "symbols outside the kelmo_ prefix exported by $library:" >&2
    printf '%s\n' "$stray" >&2
    exit 1
fi
if [ -n "$header" ]; then
    declared=$(bash "$(dirname "${BASH_SOURCE[0]}")/header_functions.sh" "$header")
    if [ "$symbols" != "$declared" ]; then
        echo "exports of $library (<) differ from the declarations of $header (>):" >&2
        diff <(printf '%s\n' "$symbols") <(printf '%s\n' "$declared") >&2 || true
        exit 1
    fi
fi
printf '%s\n' "$symbols"
