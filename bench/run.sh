#!/usr/bin/env bash
# Measures the game against "floor" programs that do only the unavoidable work, and prints
# each figure beside its floor with the ratio.
#
#   bench/run.sh [BUILD_DIR]                  full run, about 5 to 10 minutes
#   bench/run.sh soak [MINUTES] [BUILD_DIR]   plays the real game for MINUTES (default 10)
#                                             and samples its resident memory every 5 s
#
# BUILD_DIR defaults to build/ beside this folder. Only the game, the test suites' X helpers
# (close request, X-open retry) and the bench targets are built (cmake --build); results are
# kept in BUILD_DIR/bench-results/.
# Environment: BENCH_ROUNDS (start-up rounds, default 5), BENCH_FRAME_RUNS (default 4).
set -euo pipefail

bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$bench_dir/.." && pwd)"
map_bytes=67141636 # 4 * 4097 * 4097
font_source=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

log() { echo "bench: $*" >&2; }

# ---- Building and data ----------------------------------------------------------------------

# Whether the configured build at $1 has target $2.
has_target() {
    grep -q "/CMakeFiles/$2.dir\$" "$1/CMakeFiles/TargetDirectories.txt" 2>/dev/null
}

# Sets bench_bin (where the bench targets are) and game, probe, close_tool, x_retry.
build_targets() {
    local build="$1"
    if [[ ! -f "$build/CMakeCache.txt" ]]; then
        log "no configured build at $build (cmake -S $root -B $build first)"
        exit 1
    fi
    local bench_targets=(kestavo_bench floor_startup floor_frame floor_window swap_probe
        synthetic_map startup_phases)
    local game_targets=(kestavo)
    # The close helper and the X-open retry shim come with the test suites when they are on.
    local helper
    for helper in x-close-request x-open-retry; do
        if has_target "$build" "$helper"; then
            game_targets+=("$helper")
        fi
    done
    if has_target "$build" kestavo_bench; then
        bench_bin="$build/bench"
        cmake --build "$build" -j"$(nproc)" --target "${game_targets[@]}" "${bench_targets[@]}" >&2
    else
        # The top-level CMakeLists does not add bench/ yet: build it on its own beside.
        bench_bin="$build/bench-standalone"
        log "bench/ is not part of $build; building it standalone in $bench_bin"
        local type
        type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
        cmake --build "$build" -j"$(nproc)" --target "${game_targets[@]}" >&2
        cmake -S "$bench_dir" -B "$bench_bin" -DCMAKE_BUILD_TYPE="${type:-Release}" >/dev/null
        cmake --build "$bench_bin" -j"$(nproc)" --target "${bench_targets[@]}" >&2
    fi
    game="$build/src/kestavo"
    probe="$bench_bin/libswap_probe.so"
    close_tool="$build/tests/x-close-request"
    [[ -x "$close_tool" ]] || close_tool=""
    # On this sandbox a few per cent of X connections fail at once and the window library
    # aborts; every measured program (game and floors alike) retries its open through it.
    x_retry=$(find "$build/tests" -maxdepth 1 -name 'libx-open-retry.so' 2>/dev/null | head -n1)
}

# Fills $1/data with the 4097 map and the font; sets map_source.
prepare_data() {
    local work="$1" build="$2"
    mkdir -p "$work/data"
    cp "$font_source" "$work/data/fon.ttf"
    local tool="$build/tools/kestavo-map"
    map_source="synthetic sine hills (bench/synthetic_map)"
    if [[ -x "$tool" ]] && "$tool" generate -o "$work/data/dat.raw" >/dev/null 2>&1 &&
        [[ "$(stat -c %s "$work/data/dat.raw")" == "$map_bytes" ]]; then
        map_source="kestavo-map generate (default map)"
    else
        "$bench_bin/synthetic_map" "$work/data/dat.raw" 4097
    fi
    log "map: $map_source"
}

# ---- Running the game -------------------------------------------------------------------------

wait_for_file() { # FILE SECONDS
    local deadline=$((SECONDS + $2))
    while [[ ! -f "$1" ]]; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

# Asks the game (pid $1) to close like a window manager would, then waits; kills it when it
# does not close in time or no close helper is built.
close_game() {
    local pid="$1" window=""
    if [[ -n "$close_tool" ]]; then
        window=$(xdotool search --name '^Kestavo$' 2>/dev/null | head -n1 || true)
    fi
    if [[ -n "$window" ]]; then
        "$close_tool" "$window" || true
        local deadline=$((SECONDS + 60))
        while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
            sleep 0.2
        done
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# Runs the game with the swap probe until swap $2 (intervals from swap $3 on), report in $1;
# $4 is "polite" or "kill". A game that dies before its report (the sandbox's X connections
# sometimes fail) is started again, up to 3 times.
probe_game() {
    local out="$1" frames="$2" skip="$3" polite="$4" attempt
    for attempt in 1 2 3; do
        rm -f "$out"
        (cd "$work" && SWAP_PROBE_OUT="$out" SWAP_PROBE_FRAMES="$frames" \
            SWAP_PROBE_SKIP="$skip" \
            LD_PRELOAD="$probe${LD_PRELOAD:+:$LD_PRELOAD}" exec "$game" >"$out.log" 2>&1) &
        local pid=$! deadline=$((SECONDS + 300))
        while [[ ! -f "$out" ]] && kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
            sleep 0.05
        done
        if [[ -f "$out" ]]; then
            if [[ "$polite" == polite ]]; then
                close_game "$pid"
            else
                kill "$pid" 2>/dev/null || true
                wait "$pid" 2>/dev/null || true
            fi
            return 0
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        log "the game gave no report (attempt $attempt; see $out.log)"
    done
    return 1
}

# Runs a floor program with the swap probe, again up to 3 times; its own output goes to $1.own.
probe_floor() {
    local out="$1" skip="$2" attempt
    shift 2
    for attempt in 1 2 3; do
        rm -f "$out"
        if (cd "$work" && SWAP_PROBE_OUT="$out" SWAP_PROBE_SKIP="$skip" \
            LD_PRELOAD="$probe${LD_PRELOAD:+:$LD_PRELOAD}" exec "$@" >"$out.own" 2>"$out.log") &&
            [[ -f "$out" ]]; then
            return 0
        fi
        log "$(basename "$1") failed (attempt $attempt; see $out.log)"
    done
    return 1
}

# ---- The measurements, under a private X server -----------------------------------------------

measure() {
    local rounds="${BENCH_ROUNDS:-5}" frame_runs="${BENCH_FRAME_RUNS:-4}"
    local map="$work/data/dat.raw"
    # Swaps 51 to 90: the game's fade-in is over and the ball, one tick per frame, drops
    # through heights 945 to 825 over the middle of the map; the floor draws each of its swaps
    # from the eye the game has at the same swap. Several short runs rather than one long
    # one: other load on the machine comes and goes over tens of seconds.
    local frames=90 skip=50

    glxinfo -B >"$results/glxinfo.txt" 2>&1 || true
    log "start-up: $rounds rounds of game and floor, which goes first alternating"
    for ((i = 1; i <= rounds; i++)); do
        if ((i % 2)); then
            probe_game "$results/startup-game-$i.txt" 1 1 kill || true
        fi
        probe_floor "$results/startup-floor-$i.txt" 1 "$bench_bin/floor_startup" "$map" black ||
            true
        if ((i % 2 == 0)); then
            probe_game "$results/startup-game-$i.txt" 1 1 kill || true
        fi
        (cd "$work" && "$bench_bin/startup_phases" >"$results/phases-game-$i.txt" 2>/dev/null) ||
            true
    done

    log "frames: $frame_runs rounds of game and floor (about 50 s each)"
    for ((i = 1; i <= frame_runs; i++)); do
        probe_game "$results/frame-game-$i.txt" "$frames" "$skip" polite || true
        probe_floor "$results/frame-floor-$i.txt" "$skip" "$bench_bin/floor_frame" "$map" drop \
            "$frames" $((skip + 1)) || true
    done

    log "memory floors"
    for ((i = 1; i <= 3; i++)); do
        probe_floor "$results/memory-window-$i.txt" 1 "$bench_bin/floor_window" || true
        probe_floor "$results/memory-terrain-$i.txt" 1 "$bench_bin/floor_startup" "$map" \
            terrain || true
    done

    log "kestavo_bench (level of detail, tick, frame)"
    (cd "$work" && KESTAVO_BENCH_MAP="$map" "$bench_bin/kestavo_bench" \
        --benchmark_out="$results/kestavo_bench.json" --benchmark_out_format=json \
        >"$results/kestavo_bench.txt" 2>"$results/kestavo_bench.log")
}

# ---- The table --------------------------------------------------------------------------------

print_table() {
    python3 - "$results" "$map_source" "$load_before" "$load_after" <<'EOF'
import glob, json, os, statistics, sys

results, map_source, load_before, load_after = sys.argv[1:5]

def read_kv(path):
    values = {}
    if os.path.exists(path):
        for line in open(path):
            key, sep, value = line.strip().partition("=")
            if sep:
                try:
                    values[key] = float(value)
                except ValueError:
                    pass
    return values

def collect(pattern, key):
    found = [read_kv(p).get(key) for p in sorted(glob.glob(os.path.join(results, pattern)))]
    return [v for v in found if v is not None and v >= 0]

def med(values):
    return statistics.median(values) if values else None

def spread(values, fmt):
    return "" if len(values) < 2 else f"  [{fmt(min(values))} .. {fmt(max(values))}]"

rows = []
def row(name, game, floor, floor_name, fmt, game_values=(), floor_values=()):
    ratio = f"{game / floor:5.2f}" if game is not None and floor else "    -"
    g = fmt(game) if game is not None else "-"
    f = fmt(floor) if floor is not None else "-"
    rows.append((name, g, f, ratio, floor_name,
                 spread(list(game_values), fmt), spread(list(floor_values), fmt)))

s = lambda v: f"{v:.3f} s"
ms = lambda v: f"{v:.1f} ms"
mb = lambda v: f"{v / 1024:.1f} MiB"

game_start = collect("startup-game-*.txt", "first_swap_s")
floor_start = collect("startup-floor-*.txt", "first_swap_s")
row("start-up to first frame", med(game_start), med(floor_start),
    "floor_startup (black frame)", s, game_start, floor_start)
terrain_start = collect("memory-terrain-*.txt", "first_swap_s")
row("  against a terrain first frame", med(game_start), med(terrain_start),
    "floor_startup terrain", s, game_start, terrain_start)
game_cpu0 = collect("startup-game-*.txt", "cpu_at_first_swap_s")
floor_cpu0 = collect("startup-floor-*.txt", "cpu_at_first_swap_s")
row("  CPU time to first frame", med(game_cpu0), med(floor_cpu0), "same", s, game_cpu0, floor_cpu0)

game_frame = collect("frame-game-*.txt", "median_interval_ms")
floor_frame = collect("frame-floor-*.txt", "median_interval_ms")
row("frame at start view", med(game_frame), med(floor_frame),
    "floor_frame drop (208 draws, swap)", ms, game_frame, floor_frame)
game_fcpu = collect("frame-game-*.txt", "median_cpu_per_frame_ms")
floor_fcpu = collect("frame-floor-*.txt", "median_cpu_per_frame_ms")
row("  CPU time per frame", med(game_fcpu), med(floor_fcpu), "same", ms, game_fcpu, floor_fcpu)
game_faults = collect("frame-game-*.txt", "median_faults_per_frame")
floor_faults = collect("frame-floor-*.txt", "median_faults_per_frame")
count = lambda v: f"{v:.0f}"
row("  page faults per frame", med(game_faults), med(floor_faults), "same", count, game_faults,
    floor_faults)
floor_own = collect("frame-floor-*.txt.own", "median_frame_ms")
row("  floor's own glFinish timing", None, med(floor_own), "floor_frame", ms, (), floor_own)

game_mem = collect("frame-game-*.txt", "vmhwm_kb")
window_mem = collect("memory-window-*.txt", "vmhwm_kb")
terrain_mem = collect("memory-terrain-*.txt", "vmhwm_kb")
two_maps_kb = 2 * 67141636 / 1024
formula = med(window_mem) + two_maps_kb if window_mem else None
row("peak resident memory", med(game_mem), formula, "window alone + 2 x 67.1 MB", mb,
    game_mem, [w + two_maps_kb for w in window_mem])
row("  against a measured floor", med(game_mem), med(terrain_mem),
    "floor_startup terrain", mb, game_mem, terrain_mem)

bench = {}
path = os.path.join(results, "kestavo_bench.json")
if os.path.exists(path):
    for b in json.load(open(path)).get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        bench[b["run_name"].split("/min_time")[0]] = (b["real_time"] * scale, b)

def bench_row(name, key, fmt):
    if key in bench:
        value, raw = bench[key]
        extra = f"  ({int(raw['patches'])} patches)" if "patches" in raw else ""
        rows.append((name, fmt(value), "-", "    -", "no floor" + extra, "", ""))

def bench_pair(name, key, floor_key, floor_name, fmt):
    if key in bench and floor_key in bench:
        row(name, bench[key][0], bench[floor_key][0], floor_name, fmt)

bench_pair("read dat.raw (Buffer)", "readMapBuffer", "readMapPlain", "one fread, no zero fill",
           ms)
bench_pair("passes over the samples", "samplePasses", "samplePassFused", "one fused pass", ms)
us = lambda v: f"{v * 1e3:.1f} us"
ns = lambda v: f"{v * 1e6:.0f} ns"
bench_row("tick (World::update)", "tick", us)
bench_row("LOD traversal, centre", "lodTraversal/centre", ns)
bench_row("LOD traversal, corner", "lodTraversal/corner", ns)
bench_row("LOD traversal, far away", "lodTraversal/far_away", ns)
bench_row("World::render + glFinish", "frameStartView", ms)
bench_row("Application::render + glFinish", "frameWithHeadsUp", ms)

width = max(len(r[0]) for r in rows)
print(f"{'figure':<{width}}  {'game':>11}  {'floor':>11}  ratio  floor")
for name, g, f, ratio, floor_name, gs, fs in rows:
    print(f"{name:<{width}}  {g:>11}  {f:>11}  {ratio}  {floor_name}")
print()
print("Spreads (min .. max over runs):")
for name, g, f, ratio, floor_name, gs, fs in rows:
    if gs or fs:
        print(f"  {name.strip():<30} game{gs or ' -'}   floor{fs or ' -'}")
print()
print(f"map: {map_source}")
print(f"load average before: {load_before}   after: {load_after}")

# Where start-up goes: the game's steps against the floor's, medians over the rounds.
def phases(pattern, prefix):
    table = {}
    for p in sorted(glob.glob(os.path.join(results, pattern))):
        for line in open(p):
            line = line.rstrip()
            if line.endswith(" ms") and line.startswith(prefix):
                name = line[len(prefix):-3].rsplit(None, 1)
                if len(name) == 2:
                    table.setdefault(name[0].strip(), []).append(float(name[1]))
    return {k: statistics.median(v) for k, v in table.items()}

game_phases = phases("phases-game-*.txt", "")
floor_phases = phases("startup-floor-*.txt.own", "phase ")
if game_phases or floor_phases:
    print()
    print("Start-up steps, median ms (game: bench/startup_phases; floor: floor_startup):")
    for k, v in game_phases.items():
        print(f"  game   {k:<30} {v:8.1f}")
    for k, v in floor_phases.items():
        print(f"  floor  {k:<30} {v:8.1f}")
EOF
}

# ---- Soak -------------------------------------------------------------------------------------

# Holds and releases keys in a loop until killed; the game reads key state with XQueryKeymap,
# so the keys go to the server, not to a window.
drive_keys() {
    trap 'xdotool keyup shift w a d r >/dev/null 2>&1; exit 0' TERM INT
    while true; do
        xdotool keydown w; sleep 3; xdotool keyup w
        xdotool keydown shift w; sleep 4; xdotool keyup w shift
        xdotool keydown a; sleep 2; xdotool keyup a
        xdotool keydown d; sleep 2; xdotool keyup d
        xdotool keydown shift d; sleep 2; xdotool keyup d shift
        # Respawn every round, so the ball never falls off the map long enough to win.
        xdotool keydown r; sleep 0.3; xdotool keyup r
        sleep 1
    done
}

soak_inner() {
    local minutes="$1" csv="$2" pid="" window="" attempt
    for attempt in 1 2 3; do
        (cd "$work" && exec "$game" >"$results/soak-game.log" 2>&1) &
        pid=$!
        local deadline=$((SECONDS + 120))
        while [[ -z "$window" ]] && kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
            window=$(xdotool search --name '^Kestavo$' 2>/dev/null | head -n1 || true)
            sleep 0.5
        done
        [[ -n "$window" ]] && break
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        log "soak: the game window did not appear (attempt $attempt)"
    done
    if [[ -z "$window" ]]; then
        return 1
    fi
    # The pointer over the window gives it the key focus (no window manager here), so the
    # respawn key arrives as an event too.
    xdotool mousemove 640 512
    drive_keys &
    local driver=$!
    echo "elapsed_s,vmrss_kb" >"$csv"
    local start=$SECONDS end=$((SECONDS + minutes * 60)) exited=""
    while ((SECONDS < end)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            exited="after $((SECONDS - start)) s"
            break
        fi
        local rss
        rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
        [[ -n "$rss" ]] && echo "$((SECONDS - start)),$rss" >>"$csv"
        sleep 5
    done
    kill "$driver" 2>/dev/null || true
    wait "$driver" 2>/dev/null || true
    xdotool keyup shift w a d r >/dev/null 2>&1 || true
    if [[ -n "$exited" ]]; then
        echo "game_exited=$exited" >"$results/soak-status.txt"
        wait "$pid" 2>/dev/null || true
    else
        echo "game_exited=no" >"$results/soak-status.txt"
        close_game "$pid"
    fi
}

soak_report() {
    local csv="$1"
    python3 - "$csv" "$results/soak-status.txt" <<'EOF'
import csv, statistics, sys
rows = [(int(r["elapsed_s"]), int(r["vmrss_kb"])) for r in csv.DictReader(open(sys.argv[1]))]
status = open(sys.argv[2]).read().strip()
first = [kb for t, kb in rows if t < 60]
after = [(t, kb) for t, kb in rows if t >= 60]
print(f"samples: {len(rows)} over {rows[-1][0] if rows else 0} s; {status}")
if first and after:
    m1, m2 = max(first), max(kb for _, kb in after)
    last_minute = [kb for t, kb in after if t >= rows[-1][0] - 60]
    # Least-squares slope after the first minute: a leak shows as a steady rise, while
    # allocator and driver churn only moves the samples up and down by a few MiB.
    ts = [t for t, _ in after]
    mean_t, mean_kb = statistics.fmean(ts), statistics.fmean(kb for _, kb in after)
    den = sum((t - mean_t) ** 2 for t in ts)
    slope = sum((t - mean_t) * (kb - mean_kb) for t, kb in after) / den * 60 if den else 0.0
    print(f"max VmRSS in minute 1:       {m1 / 1024:.1f} MiB")
    print(f"max VmRSS after it:          {m2 / 1024:.1f} MiB  ({(m2 - m1) / 1024:+.1f} MiB)")
    print(f"median VmRSS, last minute:   {statistics.median(last_minute) / 1024:.1f} MiB")
    print(f"trend after minute 1:        {slope / 1024:+.3f} MiB per minute")
    if m2 <= m1:
        print("verdict: RSS did not grow after the first minute")
    elif slope / 1024 * (rows[-1][0] / 60) < 4.0:
        print(f"verdict: no steady growth; the peak after minute 1 is {(m2 - m1) / 1024:.1f} MiB "
              "above minute 1's, within the samples' up-and-down")
    else:
        print(f"verdict: RSS grew after the first minute ({slope / 1024:.2f} MiB per minute)")
EOF
}

# ---- Entry points -----------------------------------------------------------------------------

case "${1:-}" in
__measure)
    # Inside the private X server; everything else comes from the environment.
    measure
    exit 0
    ;;
__soak)
    soak_inner "$2" "$3"
    exit 0
    ;;
soak)
    minutes="${2:-10}"
    build="$(realpath "${3:-$root/build}")"
    ;;
*)
    minutes=""
    build="$(realpath "${1:-$root/build}")"
    ;;
esac

build_targets "$build"
stamp=$(date +%Y%m%d-%H%M%S)
results="$build/bench-results/$stamp"
mkdir -p "$results"
work="$(mktemp -d "${TMPDIR:-/tmp}/kestavo-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prepare_data "$work" "$build"
export work results game probe close_tool bench_bin
[[ -n "$x_retry" ]] && export KESTAVO_X_RETRY="$x_retry"

if [[ -n "$minutes" ]]; then
    csv="$results/soak.csv"
    log "soak: $minutes minutes of play; VmRSS every 5 s into $csv"
    "$root/tests/with-xvfb.sh" "$bench_dir/run.sh" __soak "$minutes" "$csv"
    echo "Soak, $minutes minutes, map: $map_source"
    soak_report "$csv" | tee "$results/soak-summary.txt"
    exit 0
fi

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
if awk -v l="${load_before%% *}" 'BEGIN { exit !(l > 0.5) }'; then
    log "load average is $load_before: other work is running and will show in the figures"
fi
run_started=$SECONDS
"$root/tests/with-xvfb.sh" "$bench_dir/run.sh" __measure
map_report=""
if [[ -x "$bench_dir/map_bench.sh" ]]; then
    log "map tool: bench/map_bench.sh"
    map_report=$("$bench_dir/map_bench.sh" "$build" 2>"$results/map_bench.log" ||
        echo "map_bench.sh failed: $(tail -n1 "$results/map_bench.log")")
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

{
    echo "Kestavo benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores," \
        "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
        "$(sed -n 's/^OpenGL renderer string: //p' "$results/glxinfo.txt" | head -n1)"
    echo
    print_table
    if [[ -n "$map_report" ]]; then
        echo
        echo "Map tool (bench/map_bench.sh):"
        echo "$map_report" | sed 's/^/  /'
    fi
    echo
    echo "whole run: $((SECONDS - run_started)) s; raw results in $results"
} | tee "$results/summary.txt"
