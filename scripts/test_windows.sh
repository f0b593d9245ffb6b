#!/usr/bin/env bash
# Cross-builds the Windows DLL (kelmo_ffi.dll), the C-interface tests
# (tests/ffi), the header check and the example hosts with MinGW-w64, checks
# the DLL's export and import tables, and runs the programs under Wine; then
# compares the pose dumps of Windows and Linux, building the native dump in
# build/release (configured as scripts/test.sh does) when it is missing.
# Installs the Debian packages it needs when they are missing.
#   scripts/test_windows.sh            (KELMO_JOBS sets the build jobs)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source_dir=$(pwd)
jobs=${KELMO_JOBS:-$(nproc)}
out=build/windows
started=$SECONDS

# C-interface tests whose results on Windows differ from Linux only in the
# last bits of a single-precision sine, cosine, arc tangent or arc cosine.
# The engine rounds these once from the double-precision functions of the C
# runtime (MinGW-w64's, linked in, on Windows; glibc's on Linux), which agree,
# so none is expected; a test would be listed with its difference and the
# Linux assertion would stay as it is. Empty: no test is skipped.
known_differences=()

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 cmake make binutils
    g++ zlib1g-dev libgtest-dev)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg -s "$package" 2>/dev/null | grep -q '^Status: install ok installed$'; then
        missing+=("$package")
    fi
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
installed=$SECONDS

release=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
if command -v ccache >/dev/null; then
    release+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
toolchain=$source_dir/cmake/toolchains/mingw-w64-x86_64.cmake
common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" "${release[@]}")

# The native pose dump the Windows one is compared with.
native_dump=build/release/kelmo_pose_dump
if [ ! -x "$native_dump" ]; then
    echo "building the native $native_dump"
    if [ ! -f build/release/CMakeCache.txt ]; then
        cmake -S . -B build/release "${release[@]}" -DKELMO_SANITIZE=OFF >/dev/null
    fi
    cmake --build build/release -j"$jobs" --target kelmo_pose_dump >/dev/null
fi

# GoogleTest for Windows, from the sources Debian ships.
gtest=$out/googletest
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest/build" "${common[@]}" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
        -DCMAKE_INSTALL_PREFIX="$source_dir/$gtest/install" >/dev/null
    cmake --build "$gtest/build" -j"$jobs" >/dev/null
    cmake --install "$gtest/build" >/dev/null
fi

# The programs link their C++ runtime statically, like the DLL, so that Wine
# needs nothing but kelmo_ffi.dll next to them. Test discovery would run the
# programs at build time; it is left to ctest, which this script does not use.
cmake -S . -B "$out" "${common[@]}" -DKELMO_BUILD_TESTS=ON -DKELMO_BUILD_EXAMPLES=ON -DKELMO_BUILD_BENCH=OFF \
    -DGTest_DIR="$source_dir/$gtest/install/lib/cmake/GTest" -DCMAKE_EXE_LINKER_FLAGS=-static \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
examples=()
for source in examples/*.c; do
    examples+=("$(basename "$source" .c)")
done
cmake --build "$out" -j"$jobs" --target kelmo_ffi kelmo_ffi_tests kelmo_header_check_c kelmo_pose_dump \
    "${examples[@]}"
built=$SECONDS

OBJDUMP=x86_64-w64-mingw32-objdump bash tests/check_dll.sh "$out/kelmo_ffi.dll" kelmo-ffi/include/kelmo_ffi.h

# Wine: a prefix of our own, no debug output, the DLL found next to the
# programs or through WINEPATH.
export WINEPREFIX=$source_dir/$out/wine WINEDEBUG=-all WINEPATH="Z:$source_dir/$out"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
"$wine" wineboot --init >/dev/null 2>&1 || true
status=0

"$wine" "$out/kelmo_header_check_c.exe" || { echo "header check failed under Wine" >&2; status=1; }

filter="*"
if [ "${#known_differences[@]}" -gt 0 ]; then
    filter="-$(IFS=:; echo "${known_differences[*]}")"
    echo "skipped under Wine (last-bit differences of the C runtime's maths): ${known_differences[*]}"
fi
# The tests run with a watchdog: a process that has not ended 20 s after its
# summary (a host hanging in its exit) fails the run.
log=$out/ffi_tests.log
"$wine" "$out/kelmo_ffi_tests.exe" --gtest_filter="$filter" --gtest_brief=1 >"$log.raw" 2>&1 &
tests_pid=$!
waited=0
while kill -0 "$tests_pid" 2>/dev/null && ! grep -q '^\[  PASSED  \]\|^\[  FAILED  \]' "$log.raw" && [ "$waited" -lt 600 ]; do
    sleep 1
    waited=$((waited + 1))
done
for _ in $(seq 20); do
    kill -0 "$tests_pid" 2>/dev/null || break
    sleep 1
done
if kill -0 "$tests_pid" 2>/dev/null; then
    kill "$tests_pid" 2>/dev/null || true
    wait "$tests_pid" 2>/dev/null || true
    echo "kelmo_ffi_tests.exe did not end after its summary" >&2
    status=1
elif ! wait "$tests_pid"; then
    status=1
fi
tr -d '\r' <"$log.raw" | tee "$log"
grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log" || status=1
# The same tests as the native build has, when there is one.
listed=$("$wine" "$out/kelmo_ffi_tests.exe" --gtest_list_tests | tr -d '\r' | grep -c '^  ' || true)
native=build/release/kelmo_ffi_tests
if [ -x "$native" ]; then
    native_listed=$("$native" --gtest_list_tests | grep -c '^  ' || true)
    echo "C-interface tests: $listed under Wine, $native_listed in the native build"
    [ "$listed" = "$native_listed" ] || { echo "the test counts differ" >&2; status=1; }
fi

# The examples, as their tests run them on Linux.
sample=$source_dir/samples/hero.json
run_example() {
    local name=$1 pattern=$2
    shift 2
    local output
    output=$("$wine" "$out/examples/$name.exe" "$@" 2>&1 | tr -d '\r' || true)
    if grep -Pzq "(?s)$pattern" <<<"$output"; then
        echo "$name: ok"
    else
        echo "$name failed under Wine:" >&2
        printf '%s\n' "$output" | tail -5 >&2
        status=1
    fi
}
run_example kelmo_player "frame 59: vertices [0-9]+, indices [0-9]+, commands [0-9]+, events 1: swing" \
    "$sample" attack 60 0.0166667
run_example kelmo_player "playing 跃起挥斩 \\(animation 0\\).*events 1: slash_hit.*frame 59: vertices 120, indices 120, commands 9, events 0" \
    --demo
run_example kelmo_player "playing 待机呼吸 \\(animation 1\\)" --demo 1 2 0.5
run_example kelmo_inspect "bones: 23" "$sample"
run_example kelmo_inspect '^\{"name":"青铜偶人 · 跃起挥斩","bones":\[.*"update_order":\[[0-9,]+\]\}\n$' --meta --demo
run_example kelmo_quick_start "kelmo [0-9.]+: [1-9][0-9]* vertices, [1-9][0-9]* indices\ntexture " "$sample"
run_example kelmo_draw_calls "event swing\n.*draw 0: texture 1 \\(hero, 512x512\\), blend Multiply.*texture 50 \\(runtime atlas page\\)" "$sample"

# The engine computes its transcendental functions itself (rounded once from
# double precision), so the platforms must agree bit for bit: the pose dumps
# of the sample skeleton, bone transforms and render buffers of every frame,
# are required to be byte-identical.
if [ -x "$native_dump" ]; then
    "$native_dump" "$sample" >"$out/pose_linux.txt"
    "$wine" "$out/kelmo_pose_dump.exe" "$sample" | tr -d '\r' >"$out/pose_windows.txt"
    if [ -s "$out/pose_linux.txt" ] && cmp -s "$out/pose_linux.txt" "$out/pose_windows.txt"; then
        echo "Linux and Windows on the sample skeleton: byte-identical pose dumps ($(wc -l <"$out/pose_linux.txt") frames)"
    else
        echo "Linux and Windows differ on the sample skeleton: $(awk -f tools/compare_dumps.awk "$out/pose_linux.txt" "$out/pose_windows.txt")" >&2
        status=1
    fi
else
    echo "no native $native_dump to compare the Windows pose dump with" >&2
    status=1
fi

wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
[ -z "$wineserver" ] || "$wineserver" -w

echo "windows: packages $((installed - started)) s, build $((built - installed)) s, checks and Wine $((SECONDS - built)) s"
exit $status
