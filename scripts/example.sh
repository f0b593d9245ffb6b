#!/usr/bin/env bash
# Builds the example hosts and runs them on the sample skeleton: the
# inspector prints its summary, the player plays an animation (default
# "attack", 60 frames at 60 Hz) and prints what each frame produced.
#   scripts/example.sh [animation [frames [dt]]]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DKELMO_SANITIZE=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target kelmo_inspect kelmo_player >/dev/null
build/release/examples/kelmo_inspect samples/hero.json
echo
exec build/release/examples/kelmo_player samples/hero.json "${1:-attack}" "${2:-60}" "${3:-0.0166667}"
