#!/usr/bin/env bash
# Installs what is missing, builds and runs the test stages named (all when none is): style
# (clang-format, clang-tidy), the main suite (unit, GL, map tool and the real game under Xvfb),
# the unit, GL and map suites again under AddressSanitizer and UndefinedBehaviorSanitizer, a
# bounded libFuzzer run of each fuzz target, as root on Debian, the Debian package installed,
# played and purged, and the Windows build under Wine. Ends with the time of each stage.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
    cat <<'EOF'
usage: scripts/test.sh [STAGE...]
Installs what is missing, then runs the named stages in this order (all but reproducible when
none is named) and prints the time of each:
  style       clang-format and clang-tidy over the tree
  main        the main suite: contract, unit, GL, map tool and the real game under Xvfb (build/)
  sanitizers  the contract, unit, GL and map suites under ASan and UBSan (build-asan/)
  fuzzing     a bounded libFuzzer run of each fuzz target (build-fuzz/)
  package     the Debian package built, installed, played and purged (root on Debian only)
  windows     the Windows build (build-windows/) under Wine: its file layer, the game driven by
              the e2e harness, and the map tool
  reproducible
              only when named: the .deb and the Windows zip built twice, here and in a second
              clone in another folder with another umask, locale and time zone, compared byte
              for byte (diffoscope shows a difference), and the bill of materials in each checked
EOF
}

# reproducible builds both artefacts twice more, so it runs only when named.
all_stages=(style main sanitizers fuzzing package windows)
chosen=()
for arg in "$@"; do
    case "$arg" in
    -h | --help)
        usage
        exit 0
        ;;
    style | main | sanitizers | fuzzing | package | windows | reproducible) chosen+=("$arg") ;;
    *)
        echo "scripts/test.sh: unknown stage '$arg'" >&2
        usage >&2
        exit 2
        ;;
    esac
done
if [ ${#chosen[@]} -eq 0 ]; then
    chosen=("${all_stages[@]}")
fi
chosen_list=" ${chosen[*]} "
wanted() { [[ "$chosen_list" == *" $1 "* ]]; }

started=$SECONDS
"$root/scripts/install-deps.sh" test || exit 1
timings=("install: $((SECONDS - started)) s")
jobs="$(nproc)"
# Compiled through ccache when it is there (the test profile installs it).
mapfile -t cache < <("$root/scripts/compiler-cache.sh" --cmake-flags)
fuzz_seconds="${KESTAVO_FUZZ_SECONDS:-35}"
passed=0
failed=0
# CPU seconds the finished children of this shell have used: user + system, fields 16 and 17
# of its /proc stat line, in clock ticks.
children_cpu() {
    local fields
    read -ra fields <<<"$(cut -d')' -f2- "/proc/$$/stat")"
    echo $(((fields[13] + fields[14]) / $(getconf CLK_TCK)))
}
stage() {
    local name="$1"
    shift
    local begun=$SECONDS cpu_before
    cpu_before=$(children_cpu)
    echo "=== $name"
    if "$@"; then
        passed=$((passed + 1))
        echo "=== $name: passed"
    else
        failed=$((failed + 1))
        echo "=== $name: FAILED"
    fi
    # CPU time well under twice the wall time on 2 cores means the stage waited.
    timings+=("$name: $((SECONDS - begun)) s ($(($(children_cpu) - cpu_before)) s of CPU)")
}

# Formatting of every C++ file, then clang-tidy (.clang-tidy) over every file the main build
# compiles; needs only a configured build's compile_commands.json.
style_suite() {
    local files
    mapfile -t files < <(cd "$root" && git ls-files '*.cpp' '*.h')
    (cd "$root" && clang-format --dry-run --Werror "${files[@]}") || return 1
    # clang-tidy runs over the unity sources of a configured (never built) folder: each batch
    # parses the heavy headers once instead of once a file, a quarter of the time, with the same
    # checks on the same code (the folder lies under the root, so .clang-tidy applies). The
    # batches include .cpp files by design, so that one finding is silenced there and checked
    # over the tree instead.
    if (cd "$root" && git grep -nE '^\s*#\s*include\s*["<][^">]*\.(c|cc|cpp|cxx)[">]' -- \
        '*.cpp' '*.h'); then
        echo "style: a source includes an implementation file (bugprone-suspicious-include)"
        return 1
    fi
    # A temporary folder that could not be made must stop a script: an empty path would put its
    # files in /.
    if (cd "$root" && git grep -nE '\$\(mktemp[^)]*\)"?[[:space:]]*$' -- '*.sh'); then
        echo "style: an unchecked mktemp (add || return 1, || exit 1 or || fail)"
        return 1
    fi
    local tidy="$root/build-tidy"
    (cd "$root" && cmake --preset tidy >/dev/null) || return 1
    find "$tidy" -name 'unity_*.cxx' -exec sed -i -E \
        's|^(#include ".*")$|// NOLINTNEXTLINE(bugprone-suspicious-include)\n\1|' {} +
    # As run-clang-tidy, but a batch that passed before with the same input is not checked again.
    "$root/scripts/tidy-cached.py" "$tidy" "$root/(heightfile|src|tools|tests|bench)/|$tidy/" "$jobs" \
        >"$tidy/clang-tidy.log" 2>&1
    local status=$?
    grep -E "(warning|error):" "$tidy/clang-tidy.log" | sort -u
    return $status
}

main_suite() {
    "$root/scripts/build.sh" && (cd "$root" && ctest --preset release -j"$jobs")
}

sanitized_suite() {
    local build="$root/build-asan"
    # -O1: the sanitizers see the same faults, and the suites run several times faster than -O0.
    # clang: it builds and runs the sanitized suites in two thirds of GCC's time, and the tree is
    # then compiled by both compilers.
    (cd "$root" && cmake --preset asan "${cache[@]}" >/dev/null) || return 1
    (cd "$root" && cmake --build --preset asan -j"$jobs") || return 1
    # CTest spreads the contract, unit, GL and map tests over both cores, with the sanitizers'
    # options; the end-to-end tests need the Release game and run in the main suite only.
    (cd "$root" && ctest --preset asan -j"$jobs") >"$build/ctest.log" 2>&1
    local status=$?
    if [ $status -ne 0 ]; then
        cat "$build/ctest.log"
    else
        grep -E "tests passed|Total Test time" "$build/ctest.log"
    fi
    return $status
}

fuzz_suite() {
    local build="$root/build-fuzz"
    (cd "$root" && cmake --preset fuzz "${cache[@]}" >/dev/null) || return 1
    (cd "$root" && cmake --build --preset fuzz -j"$jobs") || return 1
    # Both targets at once, one per core.
    local pids=() target
    for target in height_file:height png_import:png; do
        fuzz_one "$build" "${target%%:*}" "${target##*:}" &
        pids+=($!)
    done
    local status=0 pid
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    return $status
}

fuzz_one() { # BUILD NAME CORPUS
    local build="$1" name="$2" corpus="$3" work
    work=$(mktemp -d) || return 1
    cp -r "$root/tests/fuzz/corpus/$corpus/." "$work/"
    local log="$build/fuzz-$name.log" status=0
    UBSAN_OPTIONS=halt_on_error=1 ASAN_OPTIONS=detect_leaks=0 \
        "$build/tests/fuzz/fuzz_$name" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
        -artifact_prefix="$build/fuzz-$name-" "$work" >"$log" 2>&1 || status=1
    echo "fuzz_$name for ${fuzz_seconds} s:"
    tail -n 12 "$log"
    rm -rf "$work"
    return $status
}

# Builds, installs, plays and purges the Debian package; it installs system-wide, so only as
# root on Debian.
package_suite() {
    if [ "$(id -u)" -ne 0 ] || [ ! -f /etc/debian_version ]; then
        echo "package stage skipped: it installs the package, so it runs only as root on Debian"
        return 0
    fi
    # The package is made from the build the main suite tested, configured as that suite has it
    # when this stage runs alone.
    "$root/scripts/build.sh" --configure-only || return 1
    KESTAVO_PACKAGE_BUILD="$root/build" "$root/tests/package/install-test.sh"
}

# The Windows build (docs/windows.md), cross-compiled against the static libraries of
# scripts/windows-deps.sh (built once into a cache) and run under Wine on a private X server:
# the file layer's tests, the game through launchers driven by the same e2e harness as the
# Linux game, which it is compared with, and the map tool.
windows_suite() {
    local build
    # The stage tests the game's Windows build, not how whole the archive is today: it takes
    # the fallback (every file still verified; what was built is said and recorded in the
    # prefix's components.json). A release zip does not, unless its maker says so.
    build=$(KESTAVO_WINDOWS_DEPS_FALLBACK="${KESTAVO_WINDOWS_DEPS_FALLBACK:-1}" \
        "$root/scripts/windows-build.sh" kestavo kestavo-map windows_file_tests game_data \
            message-box-text hold-file) || return 1
    "$root/scripts/build.sh" kestavo kestavo-map x-close-request game_data >/dev/null || return 1
    local wine="$root/tests/windows/wine-run.sh" launchers="$build/launchers" program
    # A Wine prefix of this build's own, so one wineserver: two clones' stages sharing one
    # ended each other's games whenever either stopped its session (docs/windows.md).
    local -x KESTAVO_WINEPREFIX="${KESTAVO_WINEPREFIX:-$build/wine-prefix}"
    mkdir -p "$launchers"
    # Quoted by bash itself (%q), so a clone path with quotes, spaces or $ stays one word.
    for program in src/kestavo tools/kestavo-map tests/windows/message-box-text \
        tests/windows/hold-file; do
        printf '#!/bin/bash\nexport KESTAVO_WINEPREFIX=%q\nexec %q %q "$@"\n' \
            "$KESTAVO_WINEPREFIX" "$wine" "$build/$program.exe" >"$launchers/${program##*/}"
        chmod +x "$launchers/${program##*/}"
    done
    local status=0
    "$wine" "$build/tests/windows/windows_file_tests.exe" --gtest_brief=1 || status=1
    (
        cd "$root/tests/e2e" &&
            PYTHONPATH="$root/tests" KESTAVO_BIN="$launchers/kestavo" KESTAVO_MAP_EXE="$launchers/kestavo-map" \
                KESTAVO_WINDOW_MANAGER=1 KESTAVO_WINE_RUN="$wine" \
                KESTAVO_CLOSE="$root/build/tests/x-close-request" \
                KESTAVO_FONT="$build/data/fon.ttf" KESTAVO_LINUX_BIN="$root/build/src/kestavo" \
                KESTAVO_LINUX_MAP="$root/build/tools/kestavo-map" \
                python3 -m unittest test_windows test_windows_names test_play.PlayOnGroundTest
    ) || status=1
    "$wine" --stop
    return $status
}

# The .deb and the zip, each built twice from this commit (docs/reproducible.md).
# The zip's dependencies as the windows stage takes them (see there).
reproducible_suite() {
    KESTAVO_WINDOWS_DEPS_FALLBACK="${KESTAVO_WINDOWS_DEPS_FALLBACK:-1}" \
        "$root/tests/reproducible/rebuild.sh" deb windows
}

wanted style && stage "style" style_suite
wanted main && stage "main suite" main_suite
wanted sanitizers && stage "sanitizers" sanitized_suite
wanted fuzzing && stage "fuzzing" fuzz_suite
wanted package && stage "package" package_suite
wanted windows && stage "windows" windows_suite
wanted reproducible && stage "reproducible" reproducible_suite
echo "stage times:"
printf '  %s\n' "${timings[@]}" "total: $((SECONDS - started)) s"
echo "test stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
