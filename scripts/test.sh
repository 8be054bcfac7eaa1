#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the main suite (unit, GL, map tool and
# the real game under Xvfb), the unit and GL suites again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded libFuzzer run of each fuzz target.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" || exit 1
jobs="$(nproc)"
fuzz_seconds="${KESTAVO_FUZZ_SECONDS:-60}"
passed=0
failed=0
stage() {
    local name="$1"
    shift
    echo "=== $name"
    if "$@"; then
        passed=$((passed + 1))
        echo "=== $name: passed"
    else
        failed=$((failed + 1))
        echo "=== $name: FAILED"
    fi
}

main_suite() {
    "$root/scripts/build.sh" && (cd "$root/build" && ctest --output-on-failure -j"$jobs")
}

sanitized_suite() {
    local build="$root/build-asan"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKESTAVO_SANITIZE=ON \
        -DKESTAVO_DATA_DIR="$build/data" >/dev/null || return 1
    local targets=(unit_tests gl_tests)
    [ -f "$root/tests/map/CMakeLists.txt" ] && targets+=(map_tests)
    cmake --build "$build" -j"$jobs" --target "${targets[@]}" || return 1
    # The X-open retry shim is preloaded ahead of the sanitizer runtime; that is fine here.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:verify_asan_link_order=0
    export KESTAVO_X_RETRY="$root/build/tests/libx-open-retry.so"
    export LSAN_OPTIONS=suppressions="$root/tests/lsan.supp"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    local status=0
    "$build/tests/unit_tests" || status=1
    "$root/tests/with-xvfb.sh" "$build/tests/gl_tests" || status=1
    if [ -x "$build/tests/map/map_tests" ]; then
        (cd "$build/tests/map" && ./map_tests) || status=1
    fi
    return $status
}

fuzz_suite() {
    local build="$root/build-fuzz"
    CXX=clang++-14 CC=clang-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTAVO_FUZZ=ON -DKESTAVO_SANITIZE=ON -DKESTAVO_TESTS=OFF \
        -DKESTAVO_DATA_DIR="$build/data" >/dev/null || return 1
    cmake --build "$build" -j"$jobs" --target fuzz_height_file fuzz_png_import || return 1
    local status=0
    for target in height_file:height png_import:png; do
        local name="${target%%:*}" corpus="${target##*:}"
        local work
        work=$(mktemp -d)
        cp -r "$root/tests/fuzz/corpus/$corpus/." "$work/"
        echo "fuzz_$name for ${fuzz_seconds} s"
        UBSAN_OPTIONS=halt_on_error=1 ASAN_OPTIONS=detect_leaks=0 \
            "$build/tests/fuzz/fuzz_$name" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            -artifact_prefix="$build/fuzz-$name-" "$work" 2>&1 | tail -n 12 || status=1
        rm -rf "$work"
    done
    return $status
}

# Builds, installs, plays and purges the Debian package; it installs system-wide, so only as
# root on Debian.
package_suite() {
    if [ "$(id -u)" -ne 0 ] || [ ! -f /etc/debian_version ]; then
        echo "package stage skipped: it installs the package, so it runs only as root on Debian"
        return 0
    fi
    "$root/tests/package/install-test.sh"
}

stage "main suite" main_suite
stage "sanitizers" sanitized_suite
stage "fuzzing" fuzz_suite
stage "package" package_suite
echo "test stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
