#!/usr/bin/env bash
# Installs what is missing, builds and runs the test stages named (all but those run only when
# named, when none is; stage_table below, or --help, lists them). Ends with the time and CPU
# time of each stage.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# The stages, each declared once, in the order they run: name, the function that runs it,
# "all" when a run that names none includes it, and what it does (--help shows it). usage,
# the name check and the run are derived from this table; the README's stage list is held to
# --help by tests/scripts/test_test_command.py.
stage_table=(
    "style|style_suite|all|clang-format and clang-tidy over the tree"
    "main|main_suite|all|the main suite: contract, unit, GL, map tool and the real game under Xvfb, and the Python of scripts/ and the bill of materials (build/)"
    "sanitizers|sanitized_suite|all|the native suites (contract, unit, GL and map) under ASan and UBSan (build-asan/)"
    "fuzzing|fuzz_suite|all|a bounded libFuzzer run of each fuzz target (build-fuzz/)"
    "package|package_suite|all|the Debian source and binary packages built, installed, played and purged (root on Debian only)"
    "windows|windows_suite|all|the Windows build (build-windows/) under Wine: its file layer, the game driven by the e2e harness, and the map tool"
    "reproducible|reproducible_suite|named|only when named: the .deb and the Windows zip built twice, here and in a second clone in another folder with another umask, locale and time zone, compared byte for byte (diffoscope shows a difference), and the bill of materials in each checked"
    "chroot|chroot_suite|named|only when named: the Debian package built from its source package in a clean chroot with only its Build-Depends, and cross-built there for arm64, lintian on both, and the autopkgtest tests in another clean chroot (root on Debian only)"
    "arm64|arm64_suite|named|only when named: the arm64 package (the chroot stage's, or built as it builds it) installed in an arm64 root and run under qemu-user against the amd64 build: its postinst's landscape byte for byte, the GL probe, the packaged game's first frames (root only)"
)
stage_names=()
declare -A stage_function stage_default stage_about
for row in "${stage_table[@]}"; do
    IFS='|' read -r name function default about <<<"$row"
    stage_names+=("$name")
    stage_function[$name]=$function
    stage_default[$name]=$default
    stage_about[$name]=$about
done

usage() {
    echo "usage: scripts/test.sh [STAGE...]"
    echo "Installs what is missing, then runs the named stages in this order (all but those run"
    echo "only when named, when none is) and prints the time and CPU time of each:"
    local name line first
    for name in "${stage_names[@]}"; do
        first=true
        while IFS= read -r line; do
            if $first && [ ${#name} -le 10 ]; then
                printf '  %-10s  %s\n' "$name" "$line"
            elif $first; then
                printf '  %s\n%14s%s\n' "$name" "" "$line"
            else
                printf '%14s%s\n' "" "$line"
            fi
            first=false
        done < <(fold -s -w 80 <<<"${stage_about[$name]}" | sed 's/ *$//')
    done
}

chosen=()
for arg in "$@"; do
    case "$arg" in
    -h | --help)
        usage
        exit 0
        ;;
    esac
    if [[ " ${stage_names[*]} " != *" $arg "* ]] || [[ "$arg" == *" "* ]] || [ -z "$arg" ]; then
        echo "scripts/test.sh: unknown stage '$arg'" >&2
        usage >&2
        exit 2
    fi
    chosen+=("$arg")
done
if [ ${#chosen[@]} -eq 0 ]; then
    for name in "${stage_names[@]}"; do
        [ "${stage_default[$name]}" = all ] && chosen+=("$name")
    done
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
    # CTest spreads the native suites (the contract, unit, GL and map tests, label native) over
    # the cores, with the sanitizers' options; the end-to-end tests need the Release game and
    # the Python tests build nothing, so both run in the main suite only.
    (cd "$root" && ctest --preset asan -j"$jobs") >"$build/ctest.log" 2>&1
    local status=$?
    if [ $status -ne 0 ]; then
        cat "$build/ctest.log"
    else
        grep -E "tests passed|sec\*proc|Total Test time" "$build/ctest.log"
    fi
    return $status
}

fuzz_suite() {
    local build="$root/build-fuzz"
    (cd "$root" && cmake --preset fuzz "${cache[@]}" >/dev/null) || return 1
    (cd "$root" && cmake --build --preset fuzz -j"$jobs") || return 1
    # Every target of the fuzz label (tests/fuzz/CMakeLists.txt) at once, one per core.
    (cd "$root" && KESTAVO_FUZZ_SECONDS="$fuzz_seconds" ctest --preset fuzz -j"$jobs") \
        >"$build/ctest.log" 2>&1
    local status=$?
    local log
    for log in "$build"/fuzz-*.log; do
        echo "${log##*/} (${fuzz_seconds} s):"
        tail -n 12 "$log"
    done
    grep -E "tests passed|tests failed|Total Test time" "$build/ctest.log"
    return $status
}

# Builds the source package, from it the Debian package (build-pkg/), then installs, plays and
# purges it; it installs system-wide, so only as root on Debian.
package_suite() {
    if [ "$(id -u)" -ne 0 ] || [ ! -f /etc/debian_version ]; then
        echo "package stage skipped: it installs the package, so it runs only as root on Debian"
        return 0
    fi
    "$root/tests/package/install-test.sh"
}

# The Windows build (docs/windows.md), cross-compiled against the static libraries of
# scripts/windows-deps.sh (built once into a cache) and run under Wine on a private X server:
# the file layer's tests, and the game and map tool through launchers driven by the same e2e
# harness as the Linux game, which they are compared with (the Linux build provides it and the
# close-request tool). The tests are those of the windows label (tests/windows/CMakeLists.txt).
windows_suite() {
    local build
    # The stage tests the game's Windows build, not how whole the archive is today: it takes
    # the fallback (every file still verified; what was built is said and recorded in the
    # prefix's components.json). A release zip does not, unless its maker says so.
    build=$(KESTAVO_WINDOWS_DEPS_FALLBACK="${KESTAVO_WINDOWS_DEPS_FALLBACK:-1}" \
        "$root/scripts/windows-build.sh" windows_tests) || return 1
    "$root/scripts/build.sh" kestavo kestavo-map x-close-request game_data >/dev/null || return 1
    # The tests' Wine prefix (tests/windows/CMakeLists.txt: the build's own, unless
    # KESTAVO_WINEPREFIX names one), whose wineserver the stage ends.
    local -x KESTAVO_WINEPREFIX="${KESTAVO_WINEPREFIX:-$build/wine-prefix}"
    local status=0
    # One test at a time: they share the Wine prefix (the tests' resource lock).
    (cd "$root" && ctest --preset windows --test-dir "$build") || status=1
    "$root/tests/windows/wine-run.sh" --stop
    return $status
}

# The .deb and the zip, each built twice from this commit (docs/reproducible.md).
# The zip's dependencies as the windows stage takes them (see there).
reproducible_suite() {
    KESTAVO_WINDOWS_DEPS_FALLBACK="${KESTAVO_WINDOWS_DEPS_FALLBACK:-1}" \
        "$root/tests/reproducible/rebuild.sh" deb windows
}

# The Debian package as Debian's build daemons and CI make and test it (docs/debian.md): a few
# minutes and a whole build system downloaded, so only when named.
chroot_suite() {
    if [ "$(id -u)" -ne 0 ] || [ ! -f /etc/debian_version ]; then
        echo "chroot stage skipped: it makes chroots, so it runs only as root on Debian"
        return 0
    fi
    "$root/tests/package/chroot-build.sh" --cross arm64
}

# The arm64 package under qemu-user (docs/arm64.md); it makes its root with mmdebstrap and mounts
# into it, so only as root.
arm64_suite() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "arm64 stage skipped: it makes and mounts a Debian system, so it runs only as root"
        return 0
    fi
    "$root/tests/arm64/run.sh"
}

for name in "${stage_names[@]}"; do
    wanted "$name" && stage "$name" "${stage_function[$name]}"
done
echo "stage times:"
printf '  %s\n' "${timings[@]}" "total: $((SECONDS - started)) s"
echo "test stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
