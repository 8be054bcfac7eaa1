#!/usr/bin/env python3
"""Runs the named benchmarks, each against its floor, and writes the results as one CSV.

    PYTHONPATH=tests bench/run.py BUILD_DIR [NAME ...]

BUILD_DIR is a build configured with -DKESTAVO_BENCH=ON; the programs the benchmarks need are
built there first. Without NAMEs every benchmark runs but the optional soak. Everything runs
under one private Xvfb; results go to BUILD_DIR/bench-results/RUN_ID.csv (the programs' own
messages to RUN_ID.log), and bench/report.py prints them as a table at the end.
Nothing is loaded into the game: its start-up and memory are read from the outside (the
harness's startup_watch), its frame and tick inside game-bench, which runs the game's own code.
The X server, the watcher and the soak's game and input come from the harness package in
tests/harness, which PYTHONPATH finds.
"""
import os
import re
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

import harness
from harness.game_process import GameProcess, process_status_mib
from harness.x_input import Input
from harness.x_server import XServer

BENCH_DIR = Path(__file__).resolve().parent
# The commands run in the work folder, where a relative PYTHONPATH would miss the harness.
HARNESS_PATH = str(Path(harness.__file__).resolve().parent.parent)


def header_number(header, name):
    """A constexpr number of one of the project's headers, so the bench never restates it."""
    text = (BENCH_DIR.parent / header).read_text()
    return int(re.search(rf"\b{name}\s*=\s*(\d+)", text).group(1))


MAP_BYTES = (header_number("heightfile/include/heightfile/Format.h", "bytesPerSample")
             * header_number("heightfile/include/heightfile/Format.h", "defaultSide") ** 2)
TARGETS = ["kestavo", "kestavo-map", "game-bench", "floor-bench"]
# What the soak's player does, over and over: push, push harder, steer both ways, respawn.
SOAK_KEYS = ["keydown", "w", "sleep", 3, "keyup", "w", "keydown", "shift", "keydown", "w",
             "sleep", 4, "keyup", "w", "keyup", "shift", "keydown", "a", "sleep", 2, "keyup", "a",
             "keydown", "d", "sleep", 2, "keyup", "d", "key", "r", "sleep", 1]


@dataclass
class Benchmark:
    name: str
    rounds: int
    game: object  # a command, or a function that measures both sides at once
    floor: list = field(default_factory=list)
    goal: tuple = ()  # (metric, largest game / floor ratio)
    timed: bool = False  # the runner times the commands, which print nothing
    picture: bool = False  # in round 1 both save their frame and the runner compares them
    optional: bool = False  # runs only when named


def benchmarks(build, work):
    """The table. In commands, MAP stands for the height map."""
    game = str(build / "src/kestavo")
    game_bench, floor_bench = (str(build / "bench" / name) for name in ("game-bench",
                                                                       "floor-bench"))
    watch = [sys.executable, "-m", "harness.startup_watch"]
    # The first 5 s hold the fade-in; the eye then still hangs near the drop height.
    frames_shown = [sys.executable, "-m", "harness.frame_rate", "--settle", "5", "--span", "6"]
    floor_startup = [floor_bench, "startup", "MAP"]
    hold = ["--memory-after", "5"]
    new_map = str(work / "new.raw")
    return [
        Benchmark("start-up", 5, watch + [game], watch + floor_startup),
        Benchmark("frame-start-view", 5, [game_bench, "frame", "1000"],
                  [floor_bench, "frame", "MAP", "1000"], ("frame_ms", 0.85), picture=True),
        # As a player's frame runs: the real game, swap and heads-up text included, timed from
        # outside, against every selected patch with the same text and swap.
        Benchmark("frame-played", 5, frames_shown + [game],
                  frames_shown + [floor_bench, "play", "MAP", "1000", str(work / "data/fon.ttf")],
                  ("frame_ms", 0.85)),
        Benchmark("frame-high-above", 5, [game_bench, "frame", "3000"],
                  [floor_bench, "frame", "MAP", "3000"], ("frame_ms", 0.7), picture=True),
        # Not a goal: the game with its culling off against the same floor shows the floor's
        # draws are the ones the game made before culling.
        Benchmark("frame-start-view-unculled", 3, [game_bench, "frame-all", "1000"],
                  [floor_bench, "frame", "MAP", "1000"], picture=True),
        Benchmark("tick", 3, [game_bench, "tick"], [floor_bench, "tick", "MAP"]),
        Benchmark("lod-traversal", 3, [game_bench, "lod"], [floor_bench, "lod"]),
        Benchmark("memory", 3, watch + hold + [game], watch + hold + floor_startup),
        Benchmark("map-generation", 3,
                  [str(build / "tools/kestavo-map"), "generate", "-o", new_map],
                  ["dd", "if=/dev/zero", f"of={new_map}", f"bs={MAP_BYTES}", "count=1",
                   "status=none"], timed=True),
        Benchmark("soak", 1, lambda server: soak(server, game, work, minutes=10),
                  optional=True),
    ]


def log(message):
    print(f"bench: {message}", file=sys.stderr, flush=True)


def run_command(command, work, errors, timed, server):
    """Runs a command in the work folder and returns its metrics. Three tries: on a busy
    machine an X connection now and then fails to open."""
    command = [str(work / "data/dat.raw") if part == "MAP" else part for part in command]
    for attempt in range(1, 4):
        start = time.monotonic()
        done = server.run(command, check=False, timeout=600, cwd=work,
                          env=dict(server.env, PYTHONPATH=HARNESS_PATH), stdout=subprocess.PIPE,
                          stderr=errors, text=True)
        if done.returncode == 0 and timed:
            return {"wall_s": time.monotonic() - start}
        metrics = {}
        for line in done.stdout.splitlines():
            name, _, value = line.partition(" ")
            try:
                metrics[name] = float(value)
            except ValueError:
                pass
        if done.returncode == 0 and metrics:
            return metrics
        log(f"{Path(command[0]).name} failed (exit {done.returncode}, try {attempt})")
    return {}


def compare_pictures(name, game, floor):
    game_bytes, floor_bytes = Path(game).read_bytes(), Path(floor).read_bytes()
    differing = sum(a != b for a, b in zip(game_bytes, floor_bytes))
    if differing == 0 and len(game_bytes) == len(floor_bytes):
        return f"{name}: the game's picture and the floor's are identical"
    return f"{name}: the game's picture and the floor's differ in {differing} bytes"


def run_round(bench, number, work, errors, server):
    """One round of game and floor: (game metrics, floor metrics, a note or None)."""
    if callable(bench.game):
        return bench.game(server) + (None,)
    commands = [bench.game, bench.floor]
    pictures = [str(work / f"{bench.name}-{side}.ppm") for side in ("game", "floor")]
    check_pictures = bench.picture and number == 1
    if check_pictures:
        commands = [command + [picture] for command, picture in zip(commands, pictures)]
    # Game and floor take turns at going first, so drifts in the machine's load fall on both.
    first = 0 if number % 2 else 1
    measured = [None, None]
    for side in (first, 1 - first):
        measured[side] = run_command(commands[side], work, errors, bench.timed, server)
    game, floor = measured
    note = compare_pictures(bench.name, *pictures) if check_pictures and game and floor else None
    return game, floor, note


def soak(server, game, work, minutes):
    """Plays the real game while an input script drives keys, sampling its resident memory
    every 5 s. The game side is the peak after the first minute, the floor side the peak
    within it."""
    player = GameProcess(server, game, cwd=work).start()
    samples, driver = [], None
    try:
        player.wait_for_window(120)
        keys = Input(server, player.origin, player.size)
        keys.point_at_centre()
        start = time.monotonic()
        while time.monotonic() - start < minutes * 60 and player.running():
            if driver is None or driver.poll() is not None:
                driver = keys.script(*SOAK_KEYS)
            rss = process_status_mib(player.process.pid, "VmRSS")
            if rss is not None:
                samples.append((time.monotonic() - start, rss))
            time.sleep(5)
        ended_early = not player.running()
    finally:
        if driver:
            driver.wait()
        player.remove()
    if ended_early:
        log("soak: the game ended before the time was up")
        return {}, {}
    first_minute = max(mib for t, mib in samples if t < 60)
    after = max(mib for t, mib in samples if t >= 60)
    return {"rss_mib": after}, {"rss_mib": first_minute}


def prepare(build, work):
    """Builds what the table runs and fills the work folder's data/ as the game expects it."""
    cache = build / "CMakeCache.txt"
    settings = cache.read_text() if cache.exists() else ""
    if "KESTAVO_BENCH:BOOL=ON" not in settings:
        sys.exit(f"bench: {build} has no bench targets; configure it with\n  cmake -S "
                 f"{BENCH_DIR.parent} -B {build} -DCMAKE_BUILD_TYPE=Release -DKESTAVO_BENCH=ON")
    subprocess.run(["cmake", "--build", str(build), "-j2", "--target"] + TARGETS, check=True,
                   stdout=sys.stderr)
    data = work / "data"
    data.mkdir(parents=True, exist_ok=True)
    # The font the build copies as fon.ttf.
    named = re.search(r"^KESTAVO_FONT_SOURCE:FILEPATH=(.*)$", settings, re.M)
    font = Path(named.group(1)) if named else None
    if font and font.exists():
        shutil.copyfile(font, data / "fon.ttf")
    else:
        log(f"no font file ({font or 'none named in the build'}): the game shows no text")
    height_map = data / "dat.raw"
    if not height_map.exists() or height_map.stat().st_size != MAP_BYTES:
        log("making the height map with kestavo-map generate")
        subprocess.run([str(build / "tools/kestavo-map"), "generate", "-o", str(height_map)],
                       check=True, stdout=subprocess.DEVNULL)


def header(run_id, renderer):
    model = next((line.split(":", 1)[1].strip() for line in
                  Path("/proc/cpuinfo").read_text().splitlines()
                  if line.startswith("model name")), "unknown CPU")
    return (f"# run: {run_id}\n"
            f"# commit: {commit()}\n"
            f"# date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}\n"
            f"# machine: {os.cpu_count()} cores, {model}; {renderer}\n"
            f"# load before: {load()}\n")


def commit():
    """The commit the benchmarks were built from, marked when the tree had changes."""
    def git(*words):
        return subprocess.run(["git", "-C", str(BENCH_DIR), *words], capture_output=True,
                              text=True).stdout.strip()
    head = git("rev-parse", "--short=12", "HEAD") or "unknown"
    return head + (" with uncommitted changes" if git("status", "--porcelain", "--untracked-files=no")
                   else "")


def load():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def main():
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    work = build / "bench-work"
    table = benchmarks(build, work)
    names = sys.argv[2:] or [b.name for b in table if not b.optional]
    unknown = set(names) - {b.name for b in table}
    if unknown:
        sys.exit(f"bench: no benchmark {', '.join(sorted(unknown))}; "
                 f"the table has {', '.join(b.name for b in table)}")
    prepare(build, work)
    if float(load().split()[0]) > 1.0:
        log(f"load average {load()}: other work will show in the figures")

    run_id = time.strftime("%Y%m%d-%H%M%S")
    results = build / "bench-results"
    results.mkdir(exist_ok=True)
    csv_path = results / f"{run_id}.csv"
    if not shutil.which("Xvfb"):
        sys.exit("bench: no Xvfb (Debian package xvfb)")
    with XServer() as server:
        renderer = server.run([str(build / "bench/floor-bench"), "renderer"],
                              check=False).stdout.decode().strip()
        with open(csv_path, "w") as out, open(results / f"{run_id}.log", "w") as errors:
            out.write(header(run_id, renderer) + "benchmark,metric,round,game,floor,goal\n")
            for bench in (b for b in table if b.name in names):
                for number in range(1, bench.rounds + 1):
                    log(f"{bench.name}, round {number} of {bench.rounds}")
                    game, floor, note = run_round(bench, number, work, errors, server)
                    if note:
                        out.write(f"# {note}\n")
                    for metric in dict.fromkeys(list(game) + list(floor)):
                        goal = bench.goal[1] if bench.goal[:1] == (metric,) else ""
                        out.write(f"{bench.name},{metric},{number},{game.get(metric, '')},"
                                  f"{floor.get(metric, '')},{goal}\n")
                    out.flush()
            out.write(f"# load after: {load()}\n")
    log(f"results in {csv_path}; bench/report.py --write docs/performance.md {csv_path} "
        "makes them the current figures")
    subprocess.run([sys.executable, str(BENCH_DIR / "report.py"), str(csv_path)])


if __name__ == "__main__":
    main()
