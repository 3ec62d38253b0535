#!/usr/bin/env python3
"""The quick stop and start under load, through the whole loop: --cycles times SetDeviceV2,
1.5 s, StartLive, 1 s, StopLive on one publishing road (loop_lifecycle.py's "quick" case),
with stress-ng's CPU hogs on every core for the whole run (bounded by --timeout-s). Every
recording and every stream the server received is judged by ffmpeg -v error, ffprobe and
flvmeta --check; the run prints loop_lifecycle's verdicts and exits 0 when all hold.

usage: quick_cycles_bench.py --browser-host P --sarvo SO --tovani P --private-server SCRIPT
                             --out DIR [--road rtp] [--cycles 100] [--hogs N]
"""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "testing", "loop_lifecycle"))

import loop_lifecycle  # noqa: E402
import loop_processes  # noqa: E402

# A cycle takes about 5 s (the plug-in holds every StopLive for a second); the hogs and the
# page are bounded by this much per cycle.
SECONDS_PER_CYCLE_BOUND = 20


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    loop_lifecycle.add_run_arguments(parser)
    parser.add_argument("--road", choices=("rtp", "private"), default="rtp")
    parser.add_argument("--cycles", type=int, default=100)
    parser.add_argument("--hogs", type=int, default=os.cpu_count() or 2,
                        help="stress-ng CPU workers (every core by default; 0 for none)")
    args = parser.parse_args(argv)
    bound_s = 120 + args.cycles * SECONDS_PER_CYCLE_BOUND
    hogs = None
    if args.hogs > 0:
        if not shutil.which("stress-ng"):
            print("stress-ng is not installed (scripts/setup installs it)", file=sys.stderr)
            return 2
        hogs = subprocess.Popen(["stress-ng", "--cpu", str(args.hogs), "--timeout",
                                 "%ds" % bound_s, "--quiet"], stdin=subprocess.DEVNULL)
        print("stress-ng: %d CPU hogs (pid %d), at most %d s" % (args.hogs, hogs.pid, bound_s),
              flush=True)
    try:
        lifecycle_args = loop_lifecycle.parse([
            "--browser-host", args.browser_host, "--sarvo", args.sarvo, "--tovani", args.tovani,
            "--private-server", args.private_server, "--out", args.out, "--road", args.road,
            "--case", "quick", "--cycles", str(args.cycles), "--timeout-s", str(bound_s)])
        os.makedirs(args.out, exist_ok=True)
        loop_processes.become_subreaper()
        return loop_lifecycle.run(lifecycle_args)
    finally:
        if hogs:
            hogs.terminate()
            try:
                hogs.wait(10)
            except subprocess.TimeoutExpired:
                hogs.kill()
                hogs.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
