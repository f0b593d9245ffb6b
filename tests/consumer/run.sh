#!/usr/bin/env bash
# Uses kelmo the ways a project takes it in, each step its own test:
#   run.sh install      BUILD WORK VERSION  - installs BUILD into WORK/prefix
#   run.sh find_package BUILD WORK VERSION  - CMake project, find_package
#   run.sh pkg_config   BUILD WORK VERSION  - cc with pkg-config's flags
#   run.sh subdirectory BUILD WORK VERSION  - CMake project, add_subdirectory
# Each consumer builds the quick start program and runs it on the sample
# skeleton. The C and C++ compilers (and launcher) of the kelmo build are
# passed on through CC, CXX and KELMO_COMPILER_LAUNCHER.
set -euo pipefail
mode=$1 build=$2 work=$3 version=$4
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
sample=$source_dir/samples/hero.json
prefix=$work/prefix
major=${version%%.*}

cmake_args=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
[ -n "${CC:-}" ] && cmake_args+=("-DCMAKE_C_COMPILER=$CC")
[ -n "${CXX:-}" ] && cmake_args+=("-DCMAKE_CXX_COMPILER=$CXX")
if [ -n "${KELMO_COMPILER_LAUNCHER:-}" ]; then
    cmake_args+=("-DCMAKE_C_COMPILER_LAUNCHER=$KELMO_COMPILER_LAUNCHER" "-DCMAKE_CXX_COMPILER_LAUNCHER=$KELMO_COMPILER_LAUNCHER")
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The quick start prints the header's version and draws the sample.
check_quick_start() {
    local output
    output=$("$@" "$sample")
    printf '%s\n' "$output"
    grep -q "^kelmo $version: [1-9][0-9]* vertices, [1-9][0-9]* indices$" <<<"$output" ||
        fail "unexpected quick start output"
    grep -q "^texture [0-9]*, blend [0-3]: [1-9][0-9]* indices" <<<"$output" || fail "no draw command printed"
}

case "$mode" in
install)
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix"
    libdir=$(dirname "$(find "$prefix" -name "libkelmo_ffi.so.$version")")
    [ -d "$libdir" ] || fail "libkelmo_ffi.so.$version not installed"
    [ "$(readlink "$libdir/libkelmo_ffi.so.$major")" = "libkelmo_ffi.so.$version" ] || fail "no SONAME link"
    [ "$(readlink "$libdir/libkelmo_ffi.so")" = "libkelmo_ffi.so.$major" ] || fail "no development link"
    soname=$(readelf -d "$libdir/libkelmo_ffi.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "libkelmo_ffi.so.$major" ] || fail "SONAME is '$soname'"
    echo "SONAME: $soname"
    for file in include/kelmo_ffi.h include/kelmo_ffi_version.h; do
        [ -f "$prefix/$file" ] || fail "$file not installed"
    done
    [ -n "$(find "$prefix" -path '*/cmake/kelmo/kelmoConfig.cmake')" ] || fail "kelmoConfig.cmake not installed"
    [ -n "$(find "$prefix" -path '*/cmake/kelmo/kelmoConfigVersion.cmake')" ] || fail "version file not installed"
    [ -n "$(find "$prefix" -path '*/pkgconfig/kelmo_ffi.pc')" ] || fail "kelmo_ffi.pc not installed"
    ;;
find_package)
    dir=$work/find_package
    rm -rf "$dir"
    cmake -S "$source_dir/tests/consumer" -B "$dir" "${cmake_args[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
        -DKELMO_CONSUMER_MODE=find_package | tee "$dir.log"
    grep -q "found kelmo $version in $prefix/" "$dir.log" || fail "kelmo $version not found in $prefix"
    cmake --build "$dir"
    check_quick_start "$dir/quick_start"
    ;;
pkg_config)
    dir=$work/pkg_config
    rm -rf "$dir" && mkdir -p "$dir"
    export PKG_CONFIG_PATH
    PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name kelmo_ffi.pc)")
    [ "$(pkg-config --modversion kelmo_ffi)" = "$version" ] || fail "pkg-config reports another version"
    libdir=$(pkg-config --variable=libdir kelmo_ffi)
    # As the README says: an rpath finds the library at run time, or
    # LD_LIBRARY_PATH does.
    # shellcheck disable=SC2046
    ${CC:-cc} -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags kelmo_ffi) \
        "$source_dir/examples/kelmo_quick_start.c" $(pkg-config --libs kelmo_ffi) -Wl,-rpath,"$libdir" \
        -o "$dir/quick_start"
    check_quick_start env -u LD_LIBRARY_PATH "$dir/quick_start"
    # shellcheck disable=SC2046
    ${CC:-cc} -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags kelmo_ffi) \
        "$source_dir/examples/kelmo_quick_start.c" $(pkg-config --libs kelmo_ffi) -o "$dir/quick_start_plain"
    check_quick_start env LD_LIBRARY_PATH="$libdir" "$dir/quick_start_plain"
    ;;
subdirectory)
    dir=$work/subdirectory
    rm -rf "$dir"
    # GTest and Google Benchmark are hidden from the configure step: looking
    # for either would fail it.
    cmake -S "$source_dir/tests/consumer" -B "$dir" "${cmake_args[@]}" -DKELMO_CONSUMER_MODE=subdirectory \
        --no-warn-unused-cli -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    # Nothing but the library's targets (and CMake's own) in the build.
    stray=$(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' | grep -v '\.[ois]$' |
        grep -v -x -E 'all|clean|depend|edit_cache|rebuild_cache|install(/local|/strip)?|list_install_components' |
        grep -v -x -E 'kelmo-core|kelmo_ffi|kelmo_ffi_internal|quick_start' || true)
    [ -z "$stray" ] || fail "targets beyond the library in the consumer's build:" $stray
    cmake --build "$dir" -j4
    [ -f "$dir/kelmo/libkelmo_ffi.so.$version" ] || fail "the library is not built in the consumer's kelmo folder"
    if find "$dir" -maxdepth 1 -name 'libkelmo*' | grep -q .; then fail "kelmo output in the consumer's top folder"; fi
    [ ! -e "$dir/examples" ] && [ ! -e "$dir/bench" ] || fail "kelmo folders in the consumer's top folder"
    ctest --test-dir "$dir" -N | tee "$dir.tests"
    grep -q "Total Tests: 0" "$dir.tests" || fail "kelmo's tests exist in the consumer's build"
    check_quick_start "$dir/quick_start"
    # Embedded, kelmo installs nothing unless KELMO_INSTALL is on.
    rm -rf "$dir/prefix"
    cmake --install "$dir" --prefix "$dir/prefix" >/dev/null
    [ -z "$(find "$dir/prefix" -type f 2>/dev/null)" ] || fail "the embedded kelmo installed files:" \
        $(find "$dir/prefix" -type f)
    cmake "$dir" -DKELMO_INSTALL=ON >/dev/null
    cmake --install "$dir" --prefix "$dir/prefix" >/dev/null
    [ -f "$dir/prefix/include/kelmo_ffi.h" ] && find "$dir/prefix" -name "libkelmo_ffi.so.$version" | grep -q . ||
        fail "KELMO_INSTALL=ON installed no library and header"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "consumer $mode: ok"
