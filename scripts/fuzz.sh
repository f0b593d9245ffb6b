#!/usr/bin/env bash
# Builds a libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it on the samples.
#   scripts/fuzz.sh [target] [seconds]
# target: skeleton (the default; JSON texts) or kfx (KFX files and bodies).
# A lone number is taken as the seconds, for the skeleton target.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
target=skeleton
if [[ $# -gt 0 && ! $1 =~ ^[0-9]+$ ]]; then target=$1; shift; fi
seconds=${1:-60}
out=build/fuzz
flags=(-std=c++20 -O1 -g -ffp-contract=off -fsanitize=fuzzer,address,undefined -Ikelmo-core/src)
core=$(find kelmo-core/src -name '*.cpp' | sort)
case "$target" in
skeleton)
    mkdir -p "$out/corpus"
    cp samples/*.json "$out/corpus/"
    clang++ "${flags[@]}" $core tests/fuzz/skeleton_fuzz.cpp -lz -o "$out/skeleton_fuzz"
    ;;
kfx)
    # Seeds: the sample file and its inflated body.
    mkdir -p "$out/kfx_corpus"
    cp samples/*.kfx "$out/kfx_corpus/"
    python3 -c 'import sys,zlib; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(zlib.decompress(d[20+int.from_bytes(d[4:8],"little"):]))' \
        samples/hero.kfx "$out/kfx_corpus/hero.body"
    clang++ "${flags[@]}" -DKELMO_FFI_BUILD -Ikelmo-ffi/include -Ikelmo-ffi/src -Itests/kfx $core kelmo-ffi/src/*.cpp \
        tests/kfx/kfx_bytes.cpp tests/fuzz/kfx_fuzz.cpp -lz -o "$out/kfx_fuzz"
    ;;
*) echo "unknown fuzz target: $target (skeleton, kfx)" >&2; exit 2 ;;
esac
corpus=$out/corpus
[[ $target == kfx ]] && corpus=$out/kfx_corpus
"$out/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 "$corpus"
