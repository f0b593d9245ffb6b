#!/usr/bin/env bash
# Builds the libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it on the sample skeletons.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-60}
out=build/fuzz
mkdir -p "$out/corpus"
cp samples/*.json "$out/corpus/"
clang++ -std=c++20 -O1 -g -ffp-contract=off -fsanitize=fuzzer,address,undefined -Ikelmo-core/src \
    $(find kelmo-core/src -name '*.cpp' | sort) tests/fuzz/skeleton_fuzz.cpp -lz -o "$out/skeleton_fuzz"
"$out/skeleton_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 "$out/corpus"
