#!/usr/bin/env bash
# Fails when an engine file includes a header of a higher layer. The engine's
# folders, lowest first: base < skeleton < pose < constraints < runtime, and
# pose < render; json and kfx read into the skeleton (kfx writes its summary
# with json's writer). The C interface sits above them all and may include
# any of them; no engine file includes anything of it.
#
#   check_layers.sh SOURCE_DIR    checks the checkout at SOURCE_DIR
#   check_layers.sh --self-test   breaks each rule once in a scratch tree and
#                                 fails unless every break is reported
set -euo pipefail

# The folders each engine folder may include from.
declare -A may=(
    [base]="base"
    [skeleton]="base skeleton"
    [pose]="base skeleton pose"
    [constraints]="base skeleton pose constraints"
    [runtime]="base skeleton pose constraints runtime"
    [render]="base skeleton pose render"
    [json]="base skeleton json"
    [kfx]="base skeleton json kfx"
)

# Prints one line per include that runs upwards (or out of the engine) below
# $1/kelmo-core/src; fails when there is one.
check() {
    local src="$1/kelmo-core/src" status=0 dir folder file line target
    for dir in "$src"/*/; do
        folder=$(basename "$dir")
        if [[ -z "${may[$folder]+set}" ]]; then
            echo "kelmo-core/src/$folder: a folder the layer table of $0 does not list" >&2
            status=1
            continue
        fi
        while IFS=: read -r file line target; do
            if [[ "$target" != */* || " ${may[$folder]} " != *" ${target%%/*} "* ]]; then
                echo "${file#"$1"/}:$line: $folder includes \"$target\", which is not below it" >&2
                status=1
            fi
        done < <(grep -rHn --include='*.hpp' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" |
            sed 's/^\([^:]*\):\([0-9]*\):.*"\([^"]*\)".*/\1:\2:\3/')
    done
    return $status
}

if [[ "${1:-}" != "--self-test" ]]; then
    check "$1"
    echo "includes run downwards only"
    exit 0
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# One tree a case: "folder include" writes kelmo-core/src/folder/f.cpp with
# that include beside an allowed one.
tree() {
    rm -rf "$scratch/kelmo-core"
    mkdir -p "$scratch/kelmo-core/src/$1"
    printf '#include "base/math.hpp"\n#include "%s"\n' "$2" >"$scratch/kelmo-core/src/$1/f.cpp"
}
status=0
for allowed in "base base/math.hpp" "runtime constraints/constraints.hpp" "render pose/pose.hpp" "kfx json/writer.hpp"; do
    tree $allowed
    check "$scratch" 2>/dev/null || { echo "self-test: $allowed was refused" >&2; status=1; }
done
for broken in "pose runtime/runtime.hpp" "runtime render/render.hpp" "constraints runtime/curve.hpp" \
    "render runtime/runtime.hpp" "json pose/pose.hpp" "skeleton json/reader.hpp" "base kelmo_ffi.h" \
    "tools base/math.hpp"; do
    tree $broken
    if check "$scratch" 2>/dev/null; then
        echo "self-test: $broken went unreported" >&2
        status=1
    fi
done
[[ $status -eq 0 ]] && echo "every broken layer was reported"
exit $status
