#!/usr/bin/env bash
# Fails unless the Windows DLL exports exactly the functions the header
# declares (all kelmo_*) and imports nothing but KERNEL32 and the C runtime
# (msvcrt, or the UCRT: ucrtbase and its api-ms-win-crt-* forwarders).
#   check_dll.sh kelmo_ffi.dll kelmo_ffi.h   (OBJDUMP names the objdump)
set -euo pipefail
dll=$1 header=$2
dump=$("${OBJDUMP:-x86_64-w64-mingw32-objdump}" -p "$dll")
status=0

exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -nE 's/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]+([^[:space:]]+).*/\1/p' | sort -u)
declared=$(bash "$(dirname "${BASH_SOURCE[0]}")/header_functions.sh" "$header")
if [ -z "$exports" ]; then
    echo "no exports in $dll" >&2
    status=1
elif [ "$exports" != "$declared" ]; then
    echo "exports of $dll (<) differ from the declarations of $header (>):" >&2
    diff <(printf '%s\n' "$exports") <(printf '%s\n' "$declared") >&2 || true
    status=1
fi

imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
for name in $imports; do
    case "${name,,}" in
        kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
        *)
            echo "unexpected import: $name" >&2
            status=1
            ;;
    esac
done
echo "exports: $(printf '%s\n' "$exports" | wc -l) functions, all declared by the header"
printf 'imports: %s\n' $imports
exit $status
