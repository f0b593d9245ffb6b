#!/usr/bin/env bash
# Prints the functions the public header declares for export (every
# declaration that starts with KELMO_API), one name a line, sorted.
set -euo pipefail
sed -nE 's/^KELMO_API [^(]*[^A-Za-z0-9_](kelmo_[A-Za-z0-9_]+)[[:space:]]*\(.*/\1/p' "$1" | sort -u
