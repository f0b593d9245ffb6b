#!/usr/bin/env bash
# Builds a libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, which stops at the first finding) and runs it.
#   scripts/fuzz.sh [target] [seconds] [libFuzzer options...]
# target: skeleton (the default; JSON skeleton texts, loaded, played and
# rendered; seeds: the samples), kfx (KFX files and bodies) or command
# (command texts against an instance of the sample skeleton, through the C
# interface; seeds: tests/fuzz/command_seeds.txt). A lone number is taken as
# the seconds, for the skeleton target.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
target=skeleton
if [[ $# -gt 0 && ! $1 =~ ^[0-9]+$ ]]; then target=$1; shift; fi
seconds=${1:-60}
[[ $# -gt 0 ]] && shift
out=build/fuzz
flags=(-std=c++20 -O1 -g -ffp-contract=off -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -Ikelmo-core/src)
# The version header, generated as the CMake build generates it.
version=$(sed -n 's/^project(kelmo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
IFS=. read -r major minor patch <<< "$version"
mkdir -p "$out/include"
sed -e "s/@PROJECT_VERSION_MAJOR@/$major/" -e "s/@PROJECT_VERSION_MINOR@/$minor/" \
    -e "s/@PROJECT_VERSION_PATCH@/$patch/" -e "s/@PROJECT_VERSION@/$version/" \
    kelmo-ffi/include/kelmo_ffi_version.h.in > "$out/include/kelmo_ffi_version.h"
ffi=(-DKELMO_FFI_BUILD -Ikelmo-ffi/include -I"$out/include" -Ikelmo-ffi/src)
core=$(find kelmo-core/src -name '*.cpp' | sort)
options=(-max_len=65536)
case "$target" in
skeleton)
    corpus=$out/corpus
    mkdir -p "$corpus"
    cp samples/*.json "$corpus/"
    clang++ "${flags[@]}" $core tests/fuzz/skeleton_fuzz.cpp -lz -o "$out/skeleton_fuzz"
    ;;
kfx)
    # Seeds: the sample file and its inflated body.
    corpus=$out/kfx_corpus
    mkdir -p "$corpus"
    cp samples/*.kfx "$corpus/"
    python3 -c 'import sys,zlib; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(zlib.decompress(d[20+int.from_bytes(d[4:8],"little"):]))' \
        samples/hero.kfx "$corpus/hero.body"
    clang++ "${flags[@]}" "${ffi[@]}" -Itests/kfx $core kelmo-ffi/src/*.cpp \
        tests/kfx/kfx_bytes.cpp tests/fuzz/kfx_fuzz.cpp -lz -o "$out/kfx_fuzz"
    ;;
command)
    # Seeds: one command per line.
    corpus=$out/command_corpus
    mkdir -p "$corpus"
    n=0
    while IFS= read -r line; do
        n=$((n + 1))
        printf '%s' "$line" > "$corpus/seed_$n"
    done < tests/fuzz/command_seeds.txt
    clang++ "${flags[@]}" "${ffi[@]}" -DKELMO_SAMPLE_SKELETON="\"$PWD/samples/hero.json\"" $core \
        kelmo-ffi/src/*.cpp tests/fuzz/command_fuzz.cpp -lz -o "$out/command_fuzz"
    options=(-max_len=8192 -dict=tests/fuzz/command.dict)
    ;;
*) echo "unknown fuzz target: $target (skeleton, kfx, command)" >&2; exit 2 ;;
esac
"$out/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 "${options[@]}" "$@" "$corpus"
