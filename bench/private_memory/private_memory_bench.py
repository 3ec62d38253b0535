#!/usr/bin/env python3
"""The service's memory over a long live on the private road, through the whole loop.

The page (the loop road benchmark's, cut to one live by alias on the private road; browser_host
with the NPAPI plug-in, in the whole loop's folders and peers) launches the service, sets the
synthetic devices with the private road's protocol, starts the live and keeps it for --minutes;
private_server reads the stream at full speed. From the page's UploadSuccessDone on, once a
minute on the monotonic clock, the service's VmRSS and RssAnon (its own memory, without the
pages of its program and libraries) are read from /proc and printed beside what private_server
has received so far, so a live that stopped carrying media (whose memory would stay flat for
that reason) shows.

Verdicts: the live came up and carried media to the end (the server's bytes grew every
minute, no NotifyError); the service's VmRSS stood less than --max-growth-kib above its second
minute's at every later minute. A benchmark: run it by hand (the build's target
`private_memory_bench`, or this script with the built programs), never as part of the tests.

--heaptrack FILE runs the service under heaptrack's preload library (heaptrack_interpret writes
FILE.zst; `heaptrack_print -f FILE.zst` reads it): the figures then include heaptrack's own
memory, and only the allocations are worth reading. heaptrack 1.4 does not see memalign, through
which x264 allocates its pictures.

usage: private_memory_bench.py --browser-host P --sarvo SO --tovani P --private-server SCRIPT
                               --out DIR [--minutes 30] [--max-growth-kib 1024]
                               [--heaptrack FILE]

The exit code is 0 when every verdict holds; each failed verdict is named.
"""

import argparse
import os
import shlex
import shutil
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "testing", "loop_demo"))
sys.path.insert(0, os.path.join(ROOT, "bench", "loop_road"))

import loop_peers  # noqa: E402
import loop_processes  # noqa: E402
import loop_road_bench  # noqa: E402
import loop_run  # noqa: E402

SAMPLE_S = 60
# The live goes on this long after the last sample, which so falls inside it.
LAST_SAMPLE_BEFORE_STOP_S = 10
# The growth is weighed from this minute on: the first ones fill the service's pools, caches
# and the encoders' look-ahead.
BASELINE_MINUTE = 2
HEAPTRACK_LIBRARY = "/usr/lib/heaptrack/libheaptrack_preload.so"
HEAPTRACK_INTERPRETER = "/usr/lib/heaptrack/libexec/heaptrack_interpret"
# The service under heaptrack's preload library, still the plug-in's own child by its name:
# the interpreter reads the allocations from a pipe and its output is compressed on the fly.
HEAPTRACKED_START = """#!/bin/sh
pipe=%(pipe)s
rm -f "$pipe"
mkfifo "$pipe" || exit 1
%(interpreter)s < "$pipe" | zstd -q -c > %(output)s &
LD_PRELOAD=%(library)s DUMP_HEAPTRACK_OUTPUT="$pipe" exec %(tovani)s "$@"
"""


def resident_kib(pid):
    """(VmRSS, RssAnon) of the process in KiB, None each when /proc does not say. RssAnon is
    the process's own memory; VmRSS adds the pages of its program and libraries, which the
    kernel drops under memory pressure and reads again when they are used."""
    found = {}
    try:
        with open("/proc/%d/status" % pid, encoding="utf-8") as status:
            for line in status:
                name, _, value = line.partition(":")
                if name in ("VmRSS", "RssAnon"):
                    found[name] = int(value.split()[0])
    except (OSError, ValueError, IndexError):
        pass
    return found.get("VmRSS"), found.get("RssAnon")


def known(value):
    return "?" if value is None else value


class Sampler:
    """Once a minute from the live's start: the service's VmRSS and the server's bytes."""

    def __init__(self, run, minutes):
        self.run = run
        self.minutes = minutes
        self.started_at = None  # monotonic, when the page heard UploadSuccessDone
        # (minute, VmRSS KiB, server bytes, RssAnon KiB), None where unknown
        self.samples = []
        self.stop = threading.Event()
        self.thread = None

    def on_line(self, line):
        if line.get("name") == "UploadSuccessDone" and self.thread is None:
            self.started_at = line["at"]
            self.thread = threading.Thread(target=self._sample, daemon=True)
            self.thread.start()

    def _server_bytes(self):
        try:
            state = loop_peers.control(self.run.server.ports["control_port"], "state")
            return int(state["sink_bytes"])
        except (OSError, ValueError, KeyError, TypeError):
            return None

    def _sample(self):
        for minute in range(1, int(self.minutes) + 1):
            # Each sample on its own deadline from the start, so that slow reads do not drift.
            if self.stop.wait(max(0.0, self.started_at + minute * SAMPLE_S - time.monotonic())):
                return
            pids = self.run.services.poll()
            rss, anon = resident_kib(pids[0]) if len(pids) == 1 else (None, None)
            received = self._server_bytes()
            self.samples.append((minute, rss, received, anon))
            print("  minute %3d: VmRSS %s kB (RssAnon %s kB), the server has %s bytes" % (
                minute, known(rss), known(anon), known(received)), flush=True)

    def finish(self):
        self.stop.set()
        if self.thread:
            self.thread.join(10)


class MemoryRun(loop_run.LoopRun):
    """One long private-road live and the service's memory over it."""

    peer_stop_s = 120

    def __init__(self, args, base):
        super().__init__(base, args.browser_host, args.tovani)
        self.args = args
        self.server = None
        self.http_port = None
        self.sampler = Sampler(self, args.minutes)

    def start_peers(self):
        lifetime = int(self.args.minutes * 60) + 600
        self.http_port = self.start_peer("http_peer", loop_processes.HTTP_PEER,
                                         lifetime).ports["port"]
        self.server = self.start_peer("private_server", self.args.private_server, lifetime)
        loop_peers.script_private_road(self.http_port, self.server.ports,
                                       self.roots.private_sink)
        # The statistics the service sends on this road are answered as on the RTP road.
        for route in ("report", "log_control", "stats_flv_start", "stats_flv_report"):
            loop_peers.control(self.http_port, "script", {
                "route": route, "default": {"status": 200, "body": "{}"}})

    def service_program(self):
        if not self.args.heaptrack:
            return self.args.tovani
        path = os.path.join(self.base, "start-heaptracked")
        with open(path, "w", encoding="utf-8") as out:
            out.write(HEAPTRACKED_START % {
                # In the run's own folder, which is not kept.
                "pipe": shlex.quote(os.path.join(self.roots.runtime, "heaptrack.fifo")),
                "interpreter": shlex.quote(HEAPTRACK_INTERPRETER),
                "output": shlex.quote(os.path.abspath(self.args.heaptrack) + ".zst"),
                "library": shlex.quote(HEAPTRACK_LIBRARY),
                "tovani": shlex.quote(os.path.abspath(self.args.tovani))})
        os.chmod(path, 0o755)
        return path

    def play(self):
        env = self.roots.environment(self.http_port)
        timeout_s = self.args.minutes * 60 + 300
        try:
            self.play_page("sarvo", self.args.sarvo, self.service_program(),
                           loop_road_bench.page_steps(
                               "private", self.args.minutes * 60 + LAST_SAMPLE_BEFORE_STOP_S),
                           env, timeout_s, self.sampler.on_line,
                           "browser_host exits 0")
        finally:
            self.sampler.finish()

    def judge(self):
        started = self.events("UploadSuccessDone")
        errors = self.events("NotifyError")
        samples = self.sampler.samples
        self.verdicts.judge("the live came up, with no NotifyError", started and not errors,
                            "%d UploadSuccessDone, NotifyError %s" % (
                                len(started), [loop_run.event_arguments(e) for e in errors]))
        received = [sample[2] for sample in samples]
        carried = len(samples) == int(self.args.minutes) and all(
            after is not None and before is not None and after > before
            for before, after in zip([0] + received[:-1], received))
        self.verdicts.judge("the server received media in every minute", carried,
                            "bytes by minute %s" % received)
        rss = {minute: value for minute, value, _, _ in samples if value is not None}
        base = rss.get(BASELINE_MINUTE)
        later = [value for minute, value in rss.items() if minute > BASELINE_MINUTE]
        # The most it stood above the second minute at any later minute, and where it ended.
        growth = max(later) - base if base is not None and later else None
        last_minute = max(rss) if rss else None
        anon_base = next((anon for minute, _, _, anon in samples if minute == BASELINE_MINUTE),
                         None)
        print("minute  VmRSS kB  since minute %d  RssAnon kB  since minute %d" % (
            BASELINE_MINUTE, BASELINE_MINUTE))
        for minute, value, _, anon in samples:
            after = minute > BASELINE_MINUTE
            print("%6d  %8s  %14s  %10s  %14s" % (
                minute, known(value),
                "%+d" % (value - base) if after and None not in (value, base) else "",
                known(anon), "%+d" % (anon - anon_base) if after and None not in (
                    anon, anon_base) else ""))
        if growth is not None:
            minutes = last_minute - BASELINE_MINUTE
            print("VmRSS after minute %d: %+d kB at the most, %+d kB at minute %d (%+.1f kB a "
                  "minute)" % (BASELINE_MINUTE, growth, rss[last_minute] - base, last_minute,
                               (rss[last_minute] - base) / minutes), flush=True)
        self.verdicts.judge(
            "VmRSS grew less than %d kB after minute %d" % (self.args.max_growth_kib,
                                                            BASELINE_MINUTE),
            growth is not None and len(rss) == int(self.args.minutes) and
            growth < self.args.max_growth_kib,
            "minute %d %s kB, at the most %s kB after it" % (
                BASELINE_MINUTE, base, max(later) if later else None))


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for program in ("--browser-host", "--sarvo", "--tovani", "--private-server"):
        parser.add_argument(program, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--minutes", type=int, default=30)
    parser.add_argument("--max-growth-kib", type=int, default=1024)
    parser.add_argument("--heaptrack", help="run the service under heaptrack into FILE.zst")
    args = parser.parse_args(argv)
    if args.minutes <= BASELINE_MINUTE:
        parser.error("--minutes must be above %d" % BASELINE_MINUTE)
    if args.heaptrack and not (shutil.which("zstd") and os.path.exists(HEAPTRACK_LIBRARY)):
        parser.error("--heaptrack needs heaptrack and zstd")
    return args


def run(args):
    base = tempfile.mkdtemp(prefix="sorvetil-private-memory-")
    memory = MemoryRun(args, base)
    print("private-road memory over %d minutes: %s" % (args.minutes, base), flush=True)
    return loop_run.run_and_summarise(memory, "%d-minute private-road live" % args.minutes,
                                      os.path.join(args.out, "private-memory"))


if __name__ == "__main__":
    sys.exit(loop_run.main(sys.argv[1:], parse, run))
