#!/usr/bin/env bash
# Fails unless every symbol the shared library defines in its dynamic symbol
# table is a kelmo_* function or object.
set -euo pipefail
library="$1"
symbols=$(nm -D --defined-only "$library" | awk '{ print $NF }')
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
printf '%s\n' "$symbols"
