#!/usr/bin/env bash
# Fails unless the shared library needs nothing but glibc at run time: the C
# library, the maths library and the dynamic loader (which is where glibc puts
# __tls_get_addr and _dl_find_object, used by the statically linked C++
# runtime and unwinder). No libstdc++, no libgcc_s, no text relocations.
set -euo pipefail
library="$1"
dynamic=$(readelf -d "$library")
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
status=0
for name in $needed; do
    case "$name" in
        libc.so.6 | libm.so.6 | ld-linux-x86-64.so.2) ;;
        *)
            echo "unexpected NEEDED entry: $name" >&2
            status=1
            ;;
    esac
done
if printf '%s\n' "$dynamic" | grep -q TEXTREL; then
    echo "$library has text relocations" >&2
    status=1
fi
printf 'NEEDED: %s\n' $needed
exit $status
