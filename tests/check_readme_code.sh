#!/usr/bin/env bash
# Fails unless the document shows the source file word for word: the fenced
# code block that follows the line "<!-- code: NAME -->" (NAME is the file's
# name) must equal the file.
#   check_readme_code.sh README.md examples/kelmo_quick_start.c
set -euo pipefail
document=$1 file=$2
name=$(basename "$file")
block=$(awk -v marker="<!-- code: $name -->" '
    $0 == marker { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }
' "$document")
if [ -z "$block" ]; then
    echo "$document has no code block marked <!-- code: $name -->" >&2
    exit 1
fi
if ! diff -u "$file" <(printf '%s\n' "$block"); then
    echo "the code block in $document differs from $file" >&2
    exit 1
fi
echo "$document shows $file"
