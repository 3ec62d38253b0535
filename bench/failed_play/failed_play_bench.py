#!/usr/bin/env python3
"""What a play costs while it waits: the service's wake-ups (context switches of its threads,
from /proc) through the whole loop on loopback (browser_host -> sarvo.so -> tovani with the
loop's http_peer and media_server, as testing/answer_faults runs them), over a window of a play
that waits for nothing or for its next try, and over a window of the same length after the page
stopped the play.

Cases (what the play waits in):
  sdp_failed    its SDP cannot be had (a 200 whose body is "hello"): PlayStatus(102, "http
                download sdp failed"), then the play waits for the page's StopPlayRtp
  no_server     the play schedule names no usable server (UdpPort -1): PlayStatus(100,
                "errorplaylist"), then the same wait
  reconnecting  the stream is found, media_server sends nothing, and every later schedule says
                the stream expired: the play reconnects, 10 s between its tries

usage: failed_play_bench.py --browser-host P --sarvo SO --tovani P --out DIR
                            [--case CASE|all] [--runs N] [--seconds S] [--json FILE]

Prints, per run and window, the wake-ups a second of the whole service and of its busiest
threads, and what the play adds to the service stopped playing; per case, what it adds at the
least, median and most of the runs. Exit 0 when both windows of every run were measured.
"""

import argparse
import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "testing", "answer_faults"))
sys.path.insert(0, os.path.join(ROOT, "testing", "loop_demo"))
sys.path.insert(0, os.path.join(ROOT, "bench", "loop_road"))

import answer_faults  # noqa: E402
import loop_peers  # noqa: E402
import loop_run  # noqa: E402
import loop_scripts  # noqa: E402
import process_cpu  # noqa: E402

MARKER = "GetVersion"
# After the event (or the stop), the service settles before its window opens.
SETTLE_MS = 1000
# The reconnecting case: the play's first connection and its data time-out come first.
RECONNECT_AFTER_MS = 12000
TOP_THREADS = 5


def expired_stream(run):
    """The stream is found once; media_server keeps silent, and each later schedule says the
    stream expired (so each reconnect try waits 10 s)."""
    loop_peers.control(run.http_port, "script", {
        "route": "play_schedule", "answers": [
            {"status": 200, "body": json.dumps(answer_faults.play_answer(run))}],
        "default": {"status": 400, "body": json.dumps({"Code": "StreamExpired"})}})
    answer_faults.set_sdp_answer(run, {"status": 200, "body": answer_faults.PLAY_SDP})
    answer_faults.set_faults(run, silent=True)


CASES = {
    "sdp_failed": lambda run: answer_faults.set_sdp_answer(run, {"status": 200,
                                                                 "body": "hello"}),
    "no_server": lambda run: answer_faults.set_play_answer(
        run, answer_faults.play_answer(run, udp_port=-1)),
    "reconnecting": expired_stream,
}


def page_steps(case, seconds):
    marker = {"call": MARKER, "args": []}
    steps = [{"window": loop_scripts.VIEW},
             {"call": "Launch", "args": [loop_scripts.USER_ID, loop_scripts.ROOM, ""]},
             {"wait_event": "ReceiveDevicesV2", "timeout_ms": loop_scripts.SERVICE_START_MS},
             {"call": "PlayRtpByAlias", "args": [loop_scripts.play_json(),
                                                 loop_scripts.PLAY_PARAMS]}]
    if case == "reconnecting":
        steps.append({"pause_ms": RECONNECT_AFTER_MS})
    else:
        steps.append({"wait_event": "PlayStatus", "timeout_ms": answer_faults.EVENT_WAIT_MS})
    # The driver samples when it reads the marker's line, a little after the page made the
    # call: the page's next step waits until the sample is surely taken.
    window = [{"pause_ms": SETTLE_MS}, marker, {"pause_ms": int(seconds * 1000)}, marker,
              {"pause_ms": SETTLE_MS}]
    return (steps + window + [{"call": "StopPlayRtp", "args": []}] + window +
            [{"destroy": True}])


class WaitRun(answer_faults.FaultRun):
    """The answer_faults run with this bench's page: it samples the service's threads at each
    marker call of the page."""

    def __init__(self, args, base):
        args.case = "sdp_not_sdp"  # the fault run's own case table is not used
        super().__init__(args, base)
        self.bench_case = args.bench_case
        self.seconds = args.seconds
        self.samples = []  # (page's monotonic time, {tid: (voluntary, involuntary)}, names)

    def start_peers(self):
        self.http_port = self.start_peer("http_peer", answer_faults.loop_processes.HTTP_PEER,
                                         answer_faults.PEER_LIFETIME_S).ports["port"]
        self.media_ports = self.start_peer("media_server",
                                           answer_faults.loop_processes.MEDIA_SERVER,
                                           answer_faults.PEER_LIFETIME_S).ports
        self.sdp_url = "http://127.0.0.1:%d/sdp/loop" % self.http_port
        loop_peers.script_rtp_road(self.http_port, self.media_ports)
        CASES[self.bench_case](self)

    def service_pid(self):
        for pid in self.services.poll():
            if process_cpu.running(pid):
                return pid
        return None

    def play(self):
        def on_line(line):
            if line.get("call") != MARKER:
                return
            pid = self.service_pid()
            if pid is None:
                return
            names = {tid: text.strip() for tid, text in process_cpu.task_files(pid, "comm")}
            self.samples.append((time.monotonic(), process_cpu.thread_switches(pid), names))

        self.play_page("sarvo", self.args.sarvo, self.args.tovani,
                       page_steps(self.bench_case, self.seconds),
                       self.roots.environment(self.http_port), answer_faults.BROWSER_HOST_TIMEOUT_S,
                       on_line, "browser_host exits 0 (every event the page waits for came)")

    def judge(self):
        self.verdicts.judge("both windows were measured", len(self.samples) == 4,
                            "%d samples" % len(self.samples))
        if len(self.samples) != 4:
            return
        self.windows = [window(self.samples[0], self.samples[1]),
                        window(self.samples[2], self.samples[3])]


def window(first, last):
    """{"seconds", "per_second", "threads": [(tid, name, per second)]} between two samples; a
    thread that began inside the window counts from zero, one that ended is not seen."""
    seconds = last[0] - first[0]
    threads = []
    for tid, (voluntary, involuntary) in last[1].items():
        before = first[1].get(tid, (0, 0))
        count = voluntary + involuntary - before[0] - before[1]
        threads.append((tid, last[2].get(tid, "?"), count / seconds))
    threads.sort(key=lambda entry: -entry[2])
    return {"seconds": seconds, "per_second": sum(entry[2] for entry in threads),
            "threads": threads}


def report(case, windows):
    playing, stopped = windows
    print("wake-ups of the service a second, %s (%.1f s windows):" % (case, playing["seconds"]))
    for title, measured in (("while the play waits", playing), ("after StopPlayRtp", stopped)):
        busiest = ", ".join("%s/%d %.0f" % (name, tid, rate)
                            for tid, name, rate in measured["threads"][:TOP_THREADS])
        print("  %-21s %6.0f  (busiest: %s)" % (title, measured["per_second"], busiest))
    print("  the waiting play adds %.0f a second" % (playing["per_second"] -
                                                    stopped["per_second"]), flush=True)


def run(args):
    """Each case --runs times, a fresh loop each time; the summary gives what the waiting play
    added, at its least, median and most."""
    code = 0
    summary = {}
    cases = sorted(CASES) if args.bench_case == "all" else [args.bench_case]
    for case in cases:
        added = []
        for number in range(1, args.runs + 1):
            args.bench_case = case
            base = tempfile.mkdtemp(prefix="sorvetil-failed-play-%s-" % case)
            bench = WaitRun(args, base)
            name = "%s-%d" % (case, number)
            code = loop_run.run_and_summarise(bench, "failed play " + name,
                                              os.path.join(args.out, name)) or code
            windows = getattr(bench, "windows", None)
            if not windows:
                continue
            report(case, windows)
            added.append(windows[0]["per_second"] - windows[1]["per_second"])
            summary.setdefault(case, []).append({"playing": windows[0], "stopped": windows[1]})
        if added:
            added.sort()
            print("%s: the waiting play adds %.0f / %.0f / %.0f wake-ups a second (least / "
                  "median / most of %d runs)" % (case, added[0], added[len(added) // 2],
                                                 added[-1], len(added)), flush=True)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(summary, out, indent=1)
    return code


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    answer_faults.add_loop_arguments(parser)
    parser.add_argument("--case", dest="bench_case", choices=sorted(CASES) + ["all"],
                        default="all")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--json")
    return parser.parse_args(argv)


if __name__ == "__main__":
    sys.exit(loop_run.main(sys.argv[1:], parse, run))
