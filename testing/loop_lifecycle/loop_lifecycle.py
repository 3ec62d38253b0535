#!/usr/bin/env python3
"""Lives driven as a user on a bad day drives them, through the whole loop on loopback:
browser_host plays the page with the NPAPI plug-in sarvo.so, the plug-in starts the real
service, the service publishes to the loop's peers (media_server on the RTP road,
private_server on the service's own road) and records every capture. The page and peers are
the whole loop's (testing/loop_demo), in folders of their own.

Cases:
  cycles   SetDeviceV2 once, then --cycles lives, each StartLive (StartLiveByAlias on the
           private road), --live-ms of live, StopLive, with no SetDeviceV2 between them.
  outage   One live; once it runs, the road's servers are out for --outage-s (media_server
           silent and the live API failing its schedules on the RTP road; private_server
           refusing and closing connections on the private road). The service gives up and
           the page is told (NotifyError); once the servers are back the page starts again.
  quick    --cycles times SetDeviceV2, 1.5 s, StartLive, 1 s, StopLive (a benchmark mode: run
           it with CPU hogs beside it, bench/lifecycle).

Verdicts: every live reported as started carried media: the service's sender logged pictures
and audio for it, the server received a stream of its own for it (RTP: a video and an audio
stream in media_server's mirror; private: a connection's FLV file of private_server), and each
such stream decodes (ffmpeg -v error says nothing, ffprobe counts its pictures; a private FLV also
passes flvmeta --check). Every capture made a recording, and every recording decodes without a
word from ffmpeg, holds h264 360x640 and aac (ffprobe) and passes flvmeta --check.

usage: loop_lifecycle.py --browser-host P --sarvo SO --tovani P --private-server SCRIPT
                         --out DIR --road rtp|private --case cycles|outage|quick
                         [--cycles N] [--live-ms MS] [--outage-s S]

The exit code is 0 when every verdict holds; each failed verdict is named.
"""

import argparse
import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTING = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTING, "loop_demo"))
sys.path.insert(0, os.path.join(os.path.dirname(TESTING), "bench", "loop_road"))

import h264_stream  # noqa: E402
import loop_demo  # noqa: E402
import loop_judges  # noqa: E402
import loop_peers  # noqa: E402
import loop_processes  # noqa: E402
import loop_roads  # noqa: E402
import loop_scripts  # noqa: E402
from loop_preview import ToolError  # noqa: E402
from loop_processes import RunError  # noqa: E402

ROADS = {"rtp": 1, "private": 0}
START_WAIT_MS = 30000
STOP_WAIT_MS = 20000
# The pictures a live of a second or more carries at the least (the camera gives 15 a second).
MIN_PICTURES_PER_LIVE = 5
PEER_LIFETIME_S = 1800
PEER_STOP_S = 60
# How long the first live of the outage case runs before the servers go.
OUTAGE_AFTER_START_S = 2
TOOL_TIMEOUT_S = 120
JUDGE_WORKERS = 4
# Between two lives of one stream identifier: at least this pause, and the engine's numbering
# starting again (from 0) below these.
LIVE_GAP_S = 0.3
FIRST_SEQUENCES = 5


def live_call(road):
    if road == "rtp":
        return {"call": "StartLive", "args": [loop_scripts.live_json()]}
    return {"call": "StartLiveByAlias", "args": [loop_scripts.alias_live_json()]}


def page_steps(args):
    """The page of one case."""
    def event(name, timeout_ms):
        return {"wait_event": name, "timeout_ms": timeout_ms}

    set_device = {"call": "SetDeviceV2", "args": [
        loop_scripts.CAMERA_ID, loop_scripts.MICROPHONE_ID, loop_scripts.SPEAKER_ID,
        loop_scripts.encoder_settings(ROADS[args.road])]}
    stop = [{"call": "StopLive", "args": []}, event("StopDone", STOP_WAIT_MS)]
    live = [live_call(args.road), event("UploadSuccessDone", START_WAIT_MS)]
    steps = [{"window": loop_scripts.VIEW},
             {"call": "Launch", "args": [loop_scripts.USER_ID, loop_scripts.ROOM, ""]},
             event("ReceiveDevicesV2", 15000)]
    if args.case == "quick":
        for _ in range(args.cycles):
            steps += [set_device, event("OnSetDeviceResult", 15000), {"pause_ms": 1500}]
            steps += live + [{"pause_ms": 1000}] + stop
    else:
        steps += [set_device, event("OnSetDeviceResult", 15000), {"pause_ms": 1500}]
    if args.case == "cycles":
        for _ in range(args.cycles):
            steps += live + [{"pause_ms": args.live_ms}] + stop
    elif args.case == "outage":
        # The driver takes the servers out when the first live runs; the service gives up
        # within the outage, the plug-in stops the live and tells the page. The page starts
        # again once the outage is over.
        steps += live + [{"pause_ms": (OUTAGE_AFTER_START_S + args.outage_s) * 1000 + 3000},
                         event("NotifyError", 1000), event("StopDone", STOP_WAIT_MS)]
        steps += live + [{"pause_ms": args.live_ms}] + stop
    return steps + [{"destroy": True}]


class Outage:
    """The road's servers out for a while, from a thread of its own."""

    def __init__(self, run, seconds):
        self.run = run
        self.seconds = seconds
        self.began = self.ended = None
        self.thread = None

    def begin(self):
        if self.thread:
            return
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _set(self, out):
        run = self.run
        if run.args.road == "rtp":
            loop_peers.control(run.server.ports["control_port"], "faults", {"silent": out})
            status = 503 if out else 200
            body = "" if out else json.dumps(run.schedule)
            loop_peers.control(run.http_port, "script", {
                "route": "upload_schedule", "default": {"status": status, "body": body}})
        else:
            loop_peers.control(run.server.ports["control_port"], "faults",
                               {"refuse": out, "close": out})

    def _run(self):
        # The first live carries a while before the servers go.
        time.sleep(OUTAGE_AFTER_START_S)
        self.began = time.time()
        self._set(True)
        time.sleep(self.seconds)
        self._set(False)
        self.ended = time.time()


class LifecycleRun:
    """One case on one road: the peers, the page, the files it left."""

    def __init__(self, args, base):
        self.args = args
        self.base = base
        self.roots = loop_scripts.Roots(base)
        self.verdicts = loop_demo.Verdicts()
        self.verdicts.base = base
        self.peers = []
        self.server = None
        self.http_port = None
        self.schedule = None
        self.mirror = None
        self.browser = None
        self.services = loop_processes.ServiceWatch(args.tovani)
        self.outage = Outage(self, args.outage_s) if args.case == "outage" else None

    def start_peers(self):
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        python = [sys.executable, "-u"]
        lifetime = ["--max-lifetime-s", str(PEER_LIFETIME_S)]
        self.peers.append(loop_processes.Peer(
            "http_peer", python + [os.path.join(TESTING, "http_peer", "http_peer.py"), "serve"] +
            lifetime, self.base, env))
        self.http_port = self.peers[0].ports["port"]
        if self.args.road == "rtp":
            self.server = loop_processes.Peer(
                "media_server", python + [os.path.join(TESTING, "media_server", "media_server.py"),
                                          "serve"] + lifetime, self.base, env)
            self.peers.append(self.server)
            loop_peers.script_rtp_road(self.http_port, self.server.ports)
            self.schedule = loop_peers.rtp_schedule(self.http_port, self.server.ports)
            self.mirror = loop_peers.MirrorCapture()
            loop_peers.mirror_media_to(self.server.ports, self.mirror.port)
        else:
            self.server = loop_processes.Peer(
                "private_server", python + [self.args.private_server, "serve"] + lifetime,
                self.base, env)
            self.peers.append(self.server)
            loop_peers.script_private_road(self.http_port, self.server.ports,
                                           self.roots.private_sink)
            for route in ("report", "log_control", "stats_flv_start", "stats_flv_report"):
                loop_peers.control(self.http_port, "script", {
                    "route": route, "default": {"status": 200, "body": "{}"}})

    def play(self):
        self.roots.write("full", self.base, loop_scripts.Timing())
        with open(self.roots.page_script, "w", encoding="utf-8") as out:
            json.dump({"steps": page_steps(self.args)}, out)
        env = self.roots.environment(self.http_port)
        self.browser = loop_demo.BrowserHostRun(
            [self.args.browser_host, "--npapi", self.args.sarvo, "--url", loop_scripts.PAGE_URL,
             "--script", self.roots.page_script, "--service", self.args.tovani], env, self.base)
        self.services.add_parent(self.browser.pid)

        def on_line(line):
            if self.outage and line.get("name") == "UploadSuccessDone":
                self.outage.begin()

        timeout = self.args.timeout_s
        code, _, _ = self.browser.play(self.services, timeout, on_line)
        if self.mirror:
            self.mirror.stop()
        with open(os.path.join(self.base, "page-lines.jsonl"), "w", encoding="utf-8") as out:
            out.write("".join(json.dumps(line, ensure_ascii=False) + "\n"
                              for line in self.browser.lines))
        if code != 0:
            raise RunError("browser_host exits 0", "exit %s: %s" % (
                code, loop_processes.tail(self.browser.stderr_path).strip()[-1500:]))
        self.verdicts.judge("browser_host exits 0", True)
        if self.outage and self.outage.thread:
            self.outage.thread.join(self.args.outage_s + 30)

    def events(self, name):
        return [line for line in self.browser.lines if line.get("name") == name]

    def judge(self):
        with open(self.roots.service_log, encoding="utf-8", errors="replace") as log_file:
            log = log_file.read()
        lives = self.args.cycles if self.args.case != "outage" else 2
        # Upload status 1000 starts a live; the private road reports other codes up to 1000
        # (its connection's ups and downs) through the same event.
        started = [line for line in self.events("UploadSuccessDone")
                   if line.get("script", "").startswith("DVPlugin.UploadSuccessDone(1000,")]
        errors = self.events("NotifyError")
        wanted_errors = 1 if self.args.case == "outage" else 0
        self.verdicts.judge(
            "the page saw %d lives start and %d errors" % (lives, wanted_errors),
            len(started) == lives and len(errors) == wanted_errors,
            "%d UploadSuccessDone, NotifyError %s" % (
                len(started), [line.get("script", line.get("values")) for line in errors]))
        if self.outage:
            self.judge_outage(started, errors)
        self.judge_senders(log, lives)
        try:
            self.judge_recordings(log, lives)
        except (ToolError, OSError, ValueError) as error:
            self.verdicts.judge("the recordings could be judged", False, str(error))
        try:
            if self.args.road == "rtp":
                self.judge_rtp_streams(lives)
            else:
                self.judge_private_files(lives)
        except (ToolError, OSError, ValueError) as error:
            self.verdicts.judge("the server's streams could be judged", False, str(error))

    def judge_outage(self, started, errors):
        outage = self.outage
        ok = (outage.began is not None and outage.ended is not None and len(errors) == 1 and
              outage.began <= errors[0]["wall"] <= outage.ended and len(started) == 2 and
              started[1]["wall"] > outage.ended)
        self.verdicts.judge(
            "the live broke during the %d s outage and the retry after it started" %
            self.args.outage_s, ok,
            "outage %s..%s, error at %s, starts at %s" % (
                outage.began, outage.ended, [e["wall"] for e in errors],
                [s["wall"] for s in started]))

    def judge_senders(self, log, lives):
        """The service's sender logged pictures and audio for every live."""
        if self.args.road == "rtp":
            sent = [(int(p), int(a)) for p, a in re.findall(
                r"RTP sender stopped: (\d+) pictures and (\d+) audio frames sent", log)]
        else:
            sent = [(int(p), int(b)) for p, b, _ in re.findall(
                r"Private sender stopped: (\d+) pictures queued, (\d+) FLV bytes sent, (\d+) in "
                r"flight", log)]
        # A live that the outage broke may have sent less; the others carry at least a second.
        carried = [pair for pair in sent if pair[0] >= MIN_PICTURES_PER_LIVE and pair[1] > 0]
        self.verdicts.judge("the sender logged pictures and audio for each of the %d lives" % lives,
                            len(sent) == lives and len(carried) == lives,
                            "(pictures, %s) per live: %s" % (
                                "audio frames" if self.args.road == "rtp" else "FLV bytes", sent))

    def judge_recordings(self, log, lives):
        """Every capture made a recording that its recorder logged, and each decodes without a
        word, holds h264 360x640 and aac, the pictures logged as written (+-1), and passes
        flvmeta --check."""
        captures = lives if self.args.case != "outage" else 2
        files = sorted(glob.glob(os.path.join(self.roots.records, "*.flv")),
                       key=os.path.getmtime)
        written = {os.path.basename(path): int(count) for path, count in
                   re.findall(r"Record closed: (\S+) (\d+) pictures written", log)}
        self.verdicts.judge("every capture made a recording its recorder logged",
                            len(files) == captures and
                            sorted(written) == sorted(os.path.basename(f) for f in files),
                            "%d recordings for %d captures, logged %s" % (
                                len(files), captures, written))
        for path, facts in zip(files, in_parallel(flv_facts, files)):
            logged = written.get(os.path.basename(path))
            pictures = loop_judges.frames_of(facts["kinds"], "video")
            wrong = facts["wrong"] or facts["errors"] or facts["flvmeta"]
            self.verdicts.judge(
                "recording %s: ffmpeg silent, h264 360x640 and aac, the pictures written, "
                "flvmeta clean" % os.path.basename(path),
                not wrong and logged is not None and abs(pictures - logged) <= 1,
                "ffprobe counted %d, the recorder wrote %s%s" % (
                    pictures, logged, ("; " + wrong[:300]) if wrong else ""))

    def judge_rtp_streams(self, lives):
        """media_server's mirror: a video and an audio stream for every live, each video stream
        decoding without a word from its first key picture on."""
        video, audio = {}, {}
        for at, data in self.mirror.datagrams:
            if len(data) <= 12:
                continue
            payload = loop_judges.rtp_payload(data)
            ssrc = data[8:12].hex()
            kind = data[1] & 0x7F
            target = video if kind == loop_judges.VIDEO_PAYLOAD_TYPE else audio \
                if kind == loop_judges.AUDIO_PAYLOAD_TYPE else None
            if target is None or payload is None:
                continue
            target.setdefault(ssrc, []).append((int.from_bytes(data[2:4], "big"),
                                                int.from_bytes(data[4:8], "big"), at, payload))
        video, audio = lives_of(video), lives_of(audio)
        self.verdicts.judge("media_server got a video and an audio stream for each live",
                            len(video) == lives and len(audio) == lives,
                            "%d video and %d audio streams for %d lives" % (
                                len(video), len(audio), lives))
        streams = []
        for number, (ssrc, packets) in enumerate(video, 1):
            units = h264_stream.access_units(packets)
            first_key = next((i for i, unit in enumerate(units)
                              if any(nal and nal[0] & 0x1F == 5 for nal in unit.nal_units)), None)
            path = os.path.join(self.base, "published-%02d.h264" % number)
            with open(path, "wb") as out:
                out.write(b"".join(unit.annex_b() for unit in units[first_key or 0:]))
            streams.append((number, ssrc, len(units), len(units) - (first_key or 0),
                            first_key, path))

        def facts(stream):
            path = stream[-1]
            return decode_errors(["-f", "h264", "-i", path]), probe_pictures(["-f", "h264", path])

        for (number, ssrc, count, fed, first_key, _), (errors, counted) in zip(
                streams, in_parallel(facts, streams)):
            self.verdicts.judge(
                "live %d's video at media_server decodes (%s)" % (number, ssrc),
                first_key is not None and not errors and counted == fed and
                counted >= MIN_PICTURES_PER_LIVE,
                "%d pictures, %d from the first key picture, ffprobe counted %d%s" % (
                    count, fed, counted, ("; ffmpeg: " + errors[:200]) if errors else ""))

    def judge_private_files(self, lives):
        """private_server's files: one per connection, each a whole FLV stream."""
        files = loop_roads.private_sink_files(self.roots.private_sink)
        self.verdicts.judge("private_server got a stream of its own for each live",
                            len(files) >= lives, "%d files for %d lives" % (len(files), lives))
        for number, (path, facts) in enumerate(zip(files, in_parallel(flv_facts, files)), 1):
            pictures = loop_judges.frames_of(facts["kinds"], "video")
            wrong = facts["wrong"] or facts["errors"] or facts["flvmeta"]
            self.verdicts.judge(
                "private_server's stream %d: ffmpeg silent, h264 360x640 and aac, pictures, "
                "flvmeta clean" % number,
                not wrong and pictures >= MIN_PICTURES_PER_LIVE,
                "%d pictures, %d bytes%s" % (pictures, os.path.getsize(path),
                                             ("; " + wrong[:300]) if wrong else ""))

    def close(self, out_dir):
        if self.mirror:
            self.mirror.stop()
        if self.browser and self.browser.process.poll() is None:
            self.browser.process.kill()
            self.browser.process.wait()
        self.services.poll()
        codes = self.services.reap()
        self.verdicts.judge("tovani exits 0", codes and all(c == 0 for c in codes.values()),
                            "exit codes %s" % codes)
        for peer in self.peers:
            # A peer that recorded a long run takes its time to end.
            code = peer.stop(timeout_s=PEER_STOP_S)
            self.verdicts.judge(peer.name + " exits 0", code == 0,
                                loop_processes.tail(peer.stderr_path).strip()[-500:]
                                if code != 0 else "")
        for pid in self.services.seen:
            if loop_processes.process_state(pid) == "running":
                os.kill(pid, 9)
        keep = os.path.join(out_dir, "%s-%s" % (self.args.case, self.args.road))
        shutil.rmtree(keep, ignore_errors=True)
        shutil.copytree(self.base, keep, ignore=shutil.ignore_patterns("run"), symlinks=True)
        shutil.rmtree(self.base, ignore_errors=True)
        print("  files of the run: " + keep, flush=True)


def lives_of(streams):
    """[(ssrc, packets)] of each live, in the order they began, from {ssrc: [(sequence, RTP
    time stamp, arrival, payload)]}. The engine draws its identifiers from a small range, so two
    lives may share one: a live begins again where the sequence numbers start over after a
    pause."""
    lives = []
    for ssrc, packets in streams.items():
        packets = sorted(packets, key=lambda packet: packet[2])
        begun = 0
        highest = packets[0][0]
        for at in range(1, len(packets)):
            previous, packet = packets[at - 1], packets[at]
            if (packet[2] - previous[2] > LIVE_GAP_S and packet[0] <= FIRST_SEQUENCES and
                    packet[0] < highest):
                lives.append((ssrc, packets[begun:at]))
                begun = at
                highest = packet[0]
            highest = max(highest, packet[0])
        lives.append((ssrc, packets[begun:]))
    return sorted(lives, key=lambda live: live[1][0][2])


def in_parallel(function, items):
    """`function` of every item, a few at a time (the outside tools dominate a run's end)."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=JUDGE_WORKERS) as pool:
        return list(pool.map(function, items))


def flv_facts(path):
    """What the outside tools say of an FLV file: ffmpeg's decode errors, ffprobe's streams
    (and what is wrong with them), flvmeta's errors."""
    kinds = loop_judges.probe_media(path)
    return {"errors": loop_judges.decode_errors(path), "kinds": kinds,
            "wrong": loop_judges.streams_verdict(kinds), "flvmeta": flvmeta_errors(path)}


def run_tool(argv):
    try:
        return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=TOOL_TIMEOUT_S, check=False)
    except FileNotFoundError as error:
        raise ToolError("%s is not installed" % argv[0]) from error


def flvmeta_errors(path):
    """flvmeta --check's errors of a file, '' when it finds none."""
    done = run_tool(["flvmeta", "--check", "--level=error", path])
    text = (done.stdout + done.stderr).decode(errors="replace")
    if re.search(r"^0 error\(s\)", text, re.M):
        return ""
    return text.strip()[-400:] or "exit %d" % done.returncode


def decode_errors(input_args):
    done = run_tool(["ffmpeg", "-v", "error"] + input_args + ["-f", "null", "-"])
    return done.stderr.decode(errors="replace").strip() or (
        "exit %d" % done.returncode if done.returncode else "")


def probe_pictures(input_args):
    done = run_tool(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                     "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0"] + input_args)
    try:
        return int(done.stdout.split()[0])
    except (IndexError, ValueError):
        return 0


def run(args):
    base = tempfile.mkdtemp(prefix="sorvetil-lifecycle-%s-%s-" % (args.case, args.road))
    lifecycle = LifecycleRun(args, base)
    print("lifecycle %s on the %s road: %s" % (args.case, args.road, base), flush=True)
    started = time.monotonic()
    try:
        lifecycle.start_peers()
        lifecycle.play()
        lifecycle.judge()
    except RunError as error:
        lifecycle.verdicts.judge(error.verdict, False, error.detail)
    finally:
        lifecycle.close(args.out)
    failed = lifecycle.verdicts.failed()
    print("summary: %s on the %s road, %.0f s" % (args.case, args.road,
                                                  time.monotonic() - started))
    for verdict, detail in failed:
        print("  FAILED %s: %s" % (verdict, detail))
    held = len(lifecycle.verdicts.results) - len(failed)
    print("%d passed, %d failed" % (held, len(failed)), flush=True)
    return 1 if failed else 0


def add_run_arguments(parser):
    """The programs of the loop and the folder the runs' files are kept in."""
    for program in ("--browser-host", "--sarvo", "--tovani", "--private-server"):
        parser.add_argument(program, required=True)
    parser.add_argument("--out", required=True)


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    add_run_arguments(parser)
    parser.add_argument("--road", choices=sorted(ROADS), required=True)
    parser.add_argument("--case", choices=("cycles", "outage", "quick"), required=True)
    parser.add_argument("--cycles", type=int, default=20)
    parser.add_argument("--live-ms", type=int, default=1500)
    parser.add_argument("--outage-s", type=int, default=60)
    parser.add_argument("--timeout-s", type=int, default=900,
                        help="the bound on the page's whole run")
    return parser.parse_args(argv)


def main(argv):
    args = parse(argv)
    os.makedirs(args.out, exist_ok=True)
    loop_processes.become_subreaper()
    return run(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
