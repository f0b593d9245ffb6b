#!/usr/bin/env bash
# Builds the release tree and runs the example host on the sample skeleton.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DKELMO_SANITIZE=OFF
cmake --build build/release -j"$(nproc)"

host=build/release/examples/kelmo_inspect
if [ -x "$host" ]; then
    exec "$host" samples/hero.json
fi
echo "no example host is built yet"
