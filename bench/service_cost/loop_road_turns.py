#!/usr/bin/env python3
"""The loop road benchmark in turns: service builds side by side, each beside its own ffmpeg.

Runs bench/loop_road/loop_road_bench.py (the whole loop's live beside ffmpeg doing the same work,
like for like) --runs times for each road and each service program given, in turns (run 1 of
every program, then run 2 of every program, ...), so that a changing load falls on all of them
alike, and prints for each road and program the ratio (the service's CPU without its synthetic
devices' own work / ffmpeg's, as the benchmark prints it) as min / median / max, with the medians
of both sides' CPU seconds, the service's CPU a camera picture (its 15 a second over the window),
the main thread's CPU and context switches a second, the service's resident memory at the
window's two ends and its peak (VmHWM) at the end, and the load average at the windows' ends.
Each run keeps its own folder and JSON under --out; the summary goes to --out/summary.json too.
Every PATH is a copy of the service inside build/service/content/, where the outside engine's
libcindral.so is looked for beside the service.

--beside-stress runs `stress-ng --cpu N` (N = the machine's processors) from 3 s before each run
to its end, on top of whatever else loads the machine. --cpus LIST runs every process of each run
(page, service, peers, ffmpeg, and stress-ng when asked) under `taskset -c LIST`, for figures
taken on the least loaded cores of a machine that others keep busy.

usage: loop_road_turns.py [--tovani NAME=PATH ...] --out DIR
                          [--road rtp] [--road private] [--runs 3] [--seconds 60]
                          [--beside-stress] [--cpus LIST]

Without --tovani it runs build/service/content/tovani alone (named tovani): N turns of both roads,
the ratio per road. A benchmark, run by hand; no test runs it. The exit code is 1 when a run
printed no ratio; runs whose other verdicts failed are named under the table.
"""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BENCH = os.path.join(ROOT, "bench", "loop_road", "loop_road_bench.py")
STRESS_LEAD_S = 3
# The kernel's thread names are at most 15 characters: the main thread takes the program's.
COMM_LENGTH = 15
CAMERA_RATE = 15


def parse_programs(values):
    """[(name, path)] of the --tovani NAME=PATH values, in order."""
    programs = []
    for value in values:
        name, sep, path = value.partition("=")
        if not sep or not name or not path:
            raise SystemExit("--tovani wants NAME=PATH, not %r" % value)
        programs.append((name, os.path.abspath(path)))
    return programs


def run_once(args, road, name, path, number):
    """One benchmark run; its figures (the benchmark's JSON and where its files are)."""
    out = os.path.join(args.out, "%s-%s-%d" % (road, name, number))
    command = [sys.executable, "-B", BENCH, "--browser-host", args.browser_host,
               "--sarvo", args.sarvo, "--tovani", path, "--camera-pictures",
               args.camera_pictures, "--road", road, "--seconds", str(args.seconds),
               "--out", out]
    prefix = ["taskset", "-c", args.cpus] if args.cpus else []
    stress = None
    if args.beside_stress:
        stress = subprocess.Popen(prefix + ["stress-ng", "--cpu", str(os.cpu_count()),
                                            "--timeout", "%ds" % (args.seconds * 4 + 300)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        time.sleep(STRESS_LEAD_S)
    try:
        with open(out + ".txt", "w") as report:
            done = subprocess.run(prefix + command, stdout=report, stderr=subprocess.STDOUT)
    finally:
        if stress:
            os.killpg(stress.pid, signal.SIGTERM)
            stress.wait()
    try:
        with open(os.path.join(out, road + ".json")) as facts:
            figures = json.load(facts)
    except (OSError, ValueError):
        figures = {}
    figures["exit_code"] = done.returncode
    figures["report"] = out + ".txt"
    return figures


def main_thread(figures, path, key):
    """The main thread's entry of the benchmark's per-thread figures (named as the program)."""
    comm = os.path.basename(path)[:COMM_LENGTH]
    for thread, value in figures.get(key, []):
        if thread == comm:
            return value
    return None


def describe(values, digits=2):
    if not values:
        return "-"
    form = "%%.%df" % digits
    return "/".join(form % v for v in (min(values), statistics.median(values), max(values)))


def median_of(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def held(figures, end, name):
    """A holding (process_cpu.holdings) of the service at one end of the window, or None."""
    return ((figures.get("service_held") or {}).get(end) or {}).get(name)


def summarize(runs, programs, seconds):
    """{road: {name: figures}} with min/median/max ratios and the medians beside them."""
    summary = {}
    for (road, name), done in sorted(runs.items()):
        path = dict(programs)[name]
        ratios = [f["cpu_ratio"] for f in done if f.get("cpu_ratio")]
        service = [f["service_own_cpu_s"] for f in done if f.get("cpu_ratio")]
        ffmpeg = [f["ffmpeg_cpu_s"] for f in done if f.get("cpu_ratio")]
        per_picture_ms = [f["service_own_cpu_s"] * 1000 / (f["service_elapsed_s"] * CAMERA_RATE)
                          for f in done if f.get("cpu_ratio") and f.get("service_elapsed_s")]
        main_cpu = [main_thread(f, path, "service_threads") for f in done]
        main_switches = [main_thread(f, path, "service_switches_by_thread") for f in done]
        loads = [f["load_average"][end][0] for f in done if f.get("load_average")
                 for end in ("started", "stopped")]
        summary.setdefault(road, {})[name] = {
            "runs": len(done),
            "ratios": ratios,
            "ratio_min_median_max": describe(ratios),
            "service_cpu_s_median": statistics.median(service) if service else None,
            "service_cpu_ms_a_picture": describe(per_picture_ms, 3),
            "rss_kib_started_median": median_of(held(f, "started", "rss_kib") for f in done),
            "rss_kib_stopped_median": median_of(held(f, "stopped", "rss_kib") for f in done),
            "rss_growth_kib": describe([held(f, "stopped", "rss_kib") - held(f, "started",
                                                                            "rss_kib")
                                        for f in done if held(f, "started", "rss_kib")
                                        and held(f, "stopped", "rss_kib")], 0),
            "peak_rss_kib_median": median_of(held(f, "stopped", "peak_rss_kib") for f in done),
            "ffmpeg_cpu_s_median": statistics.median(ffmpeg) if ffmpeg else None,
            "main_thread_cpu_s_median": median_of(main_cpu),
            "main_thread_switches_per_s_median": median_of(
                v / seconds if v is not None else None for v in main_switches),
            "load_average_1min": describe(loads, 1),
            "failed_runs": [f["report"] for f in done if f["exit_code"] != 0],
        }
    return summary


def mib(kib):
    return "%.1f" % (kib / 1024) if kib else "-"


def print_summary(summary, args):
    where = []
    if args.beside_stress:
        where.append("beside stress-ng --cpu %d" % os.cpu_count())
    if args.cpus:
        where.append("under taskset -c %s" % args.cpus)
    print("loop road in turns, %d s windows%s:" % (
        args.seconds, (", " + ", ".join(where)) if where else ""))
    print("| road | program | runs | ratio min/median/max | tovani s (median) | ffmpeg s "
          "(median) | tovani ms a picture min/median/max | main thread s, switches/s (median) "
          "| RSS MiB start -> end, peak (median) | RSS growth KiB min/median/max "
          "| load 1 min at the windows' ends |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for road, programs in summary.items():
        for name, s in programs.items():
            print("| %s | %s | %d | %s | %s | %s | %s | %s, %s | %s | %s | %s |" % (
                road, name, s["runs"], s["ratio_min_median_max"],
                "%.2f" % s["service_cpu_s_median"] if s["service_cpu_s_median"] else "-",
                "%.2f" % s["ffmpeg_cpu_s_median"] if s["ffmpeg_cpu_s_median"] else "-",
                s["service_cpu_ms_a_picture"],
                "%.2f" % s["main_thread_cpu_s_median"]
                if s["main_thread_cpu_s_median"] is not None else "-",
                "%.0f" % s["main_thread_switches_per_s_median"]
                if s["main_thread_switches_per_s_median"] is not None else "-",
                "%s -> %s, %s" % tuple(mib(s[key]) for key in (
                    "rss_kib_started_median", "rss_kib_stopped_median", "peak_rss_kib_median")),
                s["rss_growth_kib"], s["load_average_1min"]))
            for report in s["failed_runs"]:
                print("  a verdict failed: %s" % report)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tovani", action="append", metavar="NAME=PATH")
    parser.add_argument("--road", action="append", choices=["rtp", "private"])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--beside-stress", action="store_true")
    parser.add_argument("--cpus")
    parser.add_argument("--out", required=True)
    parser.add_argument("--browser-host",
                        default=os.path.join("build", "testing", "browser_host", "browser_host"))
    parser.add_argument("--sarvo", default=os.path.join("build", "plugins", "npapi", "sarvo.so"))
    parser.add_argument("--camera-pictures",
                        default=os.path.join("build", "bench", "loop_road", "camera_pictures"))
    args = parser.parse_args()
    programs = parse_programs(
        args.tovani or ["tovani=" + os.path.join("build", "service", "content", "tovani")])
    roads = args.road or ["rtp", "private"]
    os.makedirs(args.out, exist_ok=True)
    runs = {}
    for number in range(1, args.runs + 1):
        for road in roads:
            for name, path in programs:
                figures = run_once(args, road, name, path, number)
                runs.setdefault((road, name), []).append(figures)
                load = figures.get("load_average") or {}
                print("%s %s run %d: ratio %s, load %s (%s)" % (
                    road, name, number, "%.3f" % figures["cpu_ratio"]
                    if figures.get("cpu_ratio") else "none",
                    " -> ".join("%.1f" % load[end][0] for end in ("started", "stopped")
                                if end in load) or "-", figures["report"]), flush=True)
    summary = summarize(runs, programs, args.seconds)
    with open(os.path.join(args.out, "summary.json"), "w") as out:
        json.dump(summary, out, indent=1)
    print_summary(summary, args)
    return 1 if any(not f.get("cpu_ratio") for done in runs.values() for f in done) else 0


if __name__ == "__main__":
    sys.exit(main())
