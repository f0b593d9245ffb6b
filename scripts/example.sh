#!/usr/bin/env bash
# Builds the example host and runs it on the sample skeleton.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DKELMO_SANITIZE=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target kelmo_inspect >/dev/null
exec build/release/examples/kelmo_inspect samples/hero.json "$@"
