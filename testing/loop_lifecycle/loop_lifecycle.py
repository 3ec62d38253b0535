#!/usr/bin/env python3
"""Lives driven as a user on a bad day drives them, through the whole loop on loopback:
browser_host plays the page with a plug-in (the NPAPI plug-in sarvo.so, or the ActiveX control
quillet.so with --plugin quillet), the plug-in starts the real service, the service publishes to
the loop's peers (media_server on the RTP road, private_server on the service's own road) and
records every capture. The page and peers are the whole loop's (testing/loop_demo), in folders
of their own.

Cases:
  cycles   SetDeviceV2 once, then --cycles lives, each StartLive (StartLiveByAlias on the
           private road), --live-ms of live, StopLive, with no SetDeviceV2 between them.
  outage   One live; once it runs, the road's servers are out for --outage-s (media_server
           silent and the live API failing its schedules on the RTP road; private_server
           refusing and closing connections on the private road). The service gives up and
           the page is told (NotifyError); once the servers are back the page starts again.
  quick    --cycles times SetDeviceV2, 1.5 s, StartLive, 1 s, StopLive (a benchmark mode: run
           it with CPU hogs beside it, bench/lifecycle).
  double   One live started twice, as a double click does: the start, its upload status, 5 s,
           the same start again, 8 s, StopLive. On the private road private_server stops reading
           from 3 s before the second start to 3 s after it, so a write is under way across it.
  handover While live, another program of the user hands the service two channel ids that lead
           nowhere through WM_COPYDATA to its window "tovani_message_window" (winstub_test_helper):
           the text 1.2.3\\4 and a well-formed id whose pipe does not exist. The live goes on.
  slow_launch
           The service's App Paths entry names a wrapper that waits --hold-s (monotonic) before it
           execs the service, as a loaded machine's slow start does; then one live.
  failed_launch
           The wrapper ends at once without running the service; the page then sets its devices.
  devchange
           One live whose devices the page sets again while it runs: first in landscape, the
           live, then another format (portrait), then the very same settings again, each
           followed by --live-ms of live, then StopLive.
  road_move
           devchange's live on the RTP road (--road rtp) whose settings change the road
           ("protocol"): to the service's own road and back, each followed by --live-ms.
  early_start
           The page starts (StartLive, or StartLiveByAlias on the private road) before any
           SetDeviceV2, as a user's first start after the plug-in relaunched a lost service
           does; then, after a status period, sets its devices and starts one live.
  preview, outage_change, outage_start, headers, burst, unreadable
           Cases whose page and verdicts live in modules of their own, which say them
           (lifecycle_preview.py: the preview hidden while live; lifecycle_outage_change.py: a
           device change during an outage of the RTP road; lifecycle_outage_start.py: a live
           started during an outage of the RTP road; lifecycle_headers.py: microphone
           changes and quick camera changes while live; lifecycle_burst.py: device settings in
           quick succession while live; lifecycle_unreadable.py: encoder parameters that cannot
           be read, while live).

Verdicts: every live reported as started carried media: the service's sender logged pictures
and audio for it, the server received a stream of its own for it (RTP: a video and an audio
stream in media_server's mirror; private: a connection's FLV file of private_server), and each
such stream decodes (ffmpeg -v error says nothing, ffprobe counts its pictures; a private FLV also
passes flvmeta --check). Every capture made a recording, and every recording decodes without a
word from ffmpeg, holds aac and the pictures its recorder wrote, h264 360x640 (ffprobe), and
passes flvmeta --check. The double start and the hand-over: pictures kept reaching the server
after them; no error reached the page. The slow launch: no error, the devices arrived after the
hold, the live carried media. The failed launch: exactly one NotifyError 5000 and nothing after.
The device change: every setting succeeded, with no error; on the RTP road the live's stream
went on (one UploadSuccessDone, one video and one audio stream at media_server, each capture's
pictures in it in their format from a key picture with its parameter sets); on the private road
each setting that changed the devices started the live again (an UploadSuccessDone and a
connection each). Each capture has a recording of its own, of its format, and its pictures
reach the server within a few seconds of the setting's OnSetDeviceResult and go on until the
next setting or the StopLive. The road move: the same, the live's streams at
media_server, then private_server, then media_server again. The early start: the page was
told once (NotifyError 1), nothing ticked as if live and nothing stopped; the live after the
device setting carried media as any live.
Every interval is judged on the monotonic clock (the page's "at", the peers' monotonic records).

usage: loop_lifecycle.py --browser-host P --sarvo SO [--quillet SO] --tovani P
                         --private-server SCRIPT [--winstub-helper P] --out DIR
                         --road rtp|private --case CASE [--plugin sarvo|quillet]
                         [--cycles N] [--live-ms MS] [--outage-s S] [--hold-s S]

The exit code is 0 when every verdict holds; each failed verdict is named.
"""

import argparse
import base64
import bisect
import collections
import glob
import importlib
import json
import os
import re
import shlex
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
import lifecycle_live_pictures as live_pictures  # noqa: E402
import loop_judges  # noqa: E402
import loop_peers  # noqa: E402
import loop_processes  # noqa: E402
import loop_roads  # noqa: E402
import loop_run  # noqa: E402
import loop_scripts  # noqa: E402
from loop_preview import ToolError  # noqa: E402
from loop_processes import RunError  # noqa: E402
from loop_run import event_arguments  # noqa: E402

ROADS = {"rtp": 1, "private": 0}
CASES = ("cycles", "outage", "quick", "double", "handover", "slow_launch", "failed_launch",
         "devchange", "early_start", "road_move")
START_WAIT_MS = 30000
STOP_WAIT_MS = 20000
# The pictures a live of a second or more carries at the least (the camera gives 15 a second).
MIN_PICTURES_PER_LIVE = 5
PEER_LIFETIME_S = 1800
PEER_STOP_S = 60
# How long the first live of the outage case runs before the servers go, at the least: they go
# once its pictures are at the server. The page goes on this long after the outage's end.
OUTAGE_AFTER_START_S = 2
OUTAGE_OVER_AFTER_S = 3
OUTAGE_OVER_FILE = "outage-over"
# Between two lives of one stream identifier: at least this pause, and the engine's numbering
# starting again (from 0) below these.
LIVE_GAP_S = 0.3
FIRST_SEQUENCES = 5
# The page's marker between two steps, which the driver acts on: a call the plug-in answers
# itself, with nothing sent to the service.
MARKER_CALL = "GetVersion"
# The double start: the first live runs this long before the second start (the stall of the
# private road begins at the marker, STALL_BEFORE_MS before it) and the second one this long.
DOUBLE_FIRST_LIVE_MS = 5000
STALL_BEFORE_MS = 3000
STALL_AFTER_S = 3.0
DOUBLE_SECOND_LIVE_MS = 8000
# The pictures taken after a double start or a hand-over that reach the server at the least:
# about a second of the camera's, where the page goes on live for five seconds or more.
MIN_PICTURES_AFTER = 15
# The hand-over: the live runs this long before it and this long after it.
HANDOVER_AFTER_START_MS = 3000
HANDOVER_LIVE_MS = 8000
# Texts that are no channel id (not of the form pid.counter.random\secret, each a decimal in
# its range), which the service refuses; then well-formed ones whose pipe nobody made (init's
# pid, and a pid above the kernel's largest).
MALFORMED_CHANNEL_IDS = ("1.2.3\\4x", "1.2.3/4", "..\\..\\tovani")
BOGUS_CHANNEL_ID = "1.2.3\\4"
NOWHERE_CHANNEL_ID = "4194305.7.1234567\\7654321"
HANDOVER_TEXTS = MALFORMED_CHANNEL_IDS + (BOGUS_CHANNEL_ID, NOWHERE_CHANNEL_ID)
HANDOVER_WAIT_S = 60
# The launch held back: past the plug-in's old 20 s deadline for a service start.
LAUNCH_HOLD_S = 25
LAUNCH_LIVE_MS = 3000
# The failed launch: how long the page watches for anything after its NotifyError.
FAILED_LAUNCH_WATCH_MS = 3000
LAUNCH_FAILED_CODE = 5000
# The early start: how long the page watches after the refused start's NotifyError, longer
# than a status period (5 s) and its slack, so a tick as if live would have come.
EARLY_START_WATCH_MS = 7000
EARLY_START_LIVE_MS = 3000
LIVE_FAILED_CODE = 1
# A true success flag of an event, as either plug-in hands it: 1 (NPAPI), -1 (VARIANT_BOOL).
SUCCESS_FLAGS = (1, -1)
# The device change: the page's settings in their order, each with the picture size it gives
# the 640x480 camera (landscape keeps the camera's width at 16:9, portrait is cut to 9:16):
# the first, another format, and the very same settings again, which changes nothing.
DEVCHANGE_SETTINGS = ((False, (640, 360)), (True, (360, 640)), (True, (360, 640)))


def devchange_captures():
    """The numbers of the device change's settings that start a capture: each that differs
    from the one before it (a setting equal to the running one changes nothing while live)."""
    return [number for number, setting in enumerate(DEVCHANGE_SETTINGS)
            if number == 0 or setting != DEVCHANGE_SETTINGS[number - 1]]
DEVCHANGE_FIRST_LIVE_MS = 4000
# The road move: the roads of the page's settings in their order.
ROAD_MOVES = ("rtp", "private", "rtp")
# How soon after a setting's OnSetDeviceResult its pictures reach the server: the road starts
# again (the engine's schedule and connect, or the upload address and the private connection),
# which takes well under a second on a quiet machine.
DEVCHANGE_REACH_S = 6.0
# Packets lost in an outage leave the pictures that refer to them unreadable until the next key
# picture, which the sender asks for once the engine is back: at most this many after a loss.
MAX_UNREAD_AFTER_LOSS = 4
# A stream goes on until the next setting or the stop: its last picture reached the server at
# most this long before them.
DEVCHANGE_LAST_BEFORE_S = 2.0
# The congestion case, on the private road: private_server stops reading HANG_AFTER_START_S into
# the live and, HANG_S later, closes every connection and reads again (a link that hangs and then
# drops); the sender reconnects by itself. FLOW_S after that it stalls again, and the page starts
# the live a second time SECOND_START_INTO_STALL_S into that stall; the server reads again
# RELEASE_AFTER_SECOND_START_S after the start, and the new live runs SECOND_LIVE_S.
CASES += ("congestion",)
HANG_AFTER_START_S = 3
HANG_S = 14
FLOW_S = 13
# The socket buffers take the first 4 to 5 s of a stall: the queue spans more than the 5 s the
# controller weighs only some 10 s into it.
SECOND_START_INTO_STALL_S = 16
RELEASE_AFTER_SECOND_START_S = 1
SECOND_LIVE_S = 12
# Once the queue of a stalled link is gone, the new connection's file and the recording hold the
# camera's rate: pictures at least at this share of it and no gap longer than this (a group of
# pictures cut to its key picture leaves a gap of 1.47 s). The camera gives 15 a second.
CAMERA_RATE = 15
MIN_RATE_SHARE = 0.8
MAX_PICTURE_GAP_S = 0.7
# Where the camera's rate is judged: in a new connection's file from this far after its first
# picture, in the recording from this far after the link dropped or the live started again (the
# next key picture takes the encoder's drop level over), and up to this far before the next stall
# or the stop.
FILE_SETTLE_S = 1.0
RECORD_SETTLE_S = 2.5
EDGE_MARGIN_S = 1.0
# The quality controller's decisions that drop pictures, as it logs them: the queued span in ms
# after "PPP:" or "III:".
DROP_DECISION = re.compile(r"^\[(\d\d)(\d\d)/(\d\d)(\d\d)(\d\d):[^\]]*\] (?:PPP|III):-?\d+ ", re.M)
# Cases whose page, driver and judges live in a module of their own beside this one, each
# offering page_steps(args, folder) (what the page does once the devices came; its snapshots go
# to the run's folder), judge(run, log) and,
# where the driver acts during the run, fault(run) (an object with on_line and finish, or None);
# where the case's devices differ from the run's usual ones, device_script(run) (the script, or
# None for the usual one).
CASE_MODULES = {"preview": "lifecycle_preview", "outage_change": "lifecycle_outage_change",
                "outage_start": "lifecycle_outage_start",
                "stall": "loop_stall", "micswitch": "loop_stall", "headers": "lifecycle_headers",
                "burst": "lifecycle_burst", "unreadable": "lifecycle_unreadable"}
CASES += tuple(CASE_MODULES)


def case_module(case):
    """The module of a case that has one, or None."""
    name = CASE_MODULES.get(case)
    return importlib.import_module(name) if name else None


def live_call(road):
    if road == "rtp":
        return {"call": "StartLive", "args": [loop_scripts.live_json()]}
    return {"call": "StartLiveByAlias", "args": [loop_scripts.alias_live_json()]}


def event(name, timeout_ms):
    return {"wait_event": name, "timeout_ms": timeout_ms}


def set_device_steps(road):
    return [{"call": "SetDeviceV2", "args": [
        loop_scripts.CAMERA_ID, loop_scripts.MICROPHONE_ID, loop_scripts.SPEAKER_ID,
        loop_scripts.encoder_settings(ROADS[road])]},
        event("OnSetDeviceResult", loop_scripts.SERVICE_START_MS), {"pause_ms": 1500}]


def devchange_settings(road, portrait):
    """The page's encoder parameters of a device change, in portrait or landscape."""
    settings = json.loads(loop_scripts.encoder_settings(ROADS[road]))
    settings["isVertical"] = portrait
    return json.dumps(settings)


def devchange_steps(args):
    """After the devices came: the first setting, the live, then each further setting while
    live, each answered by its OnSetDeviceResult and followed by --live-ms of live; the stop.
    The device change keeps the road and changes the format; the road move changes the road
    from the RTP road to the service's own and back, in portrait."""
    if args.case == "road_move":
        texts = [loop_scripts.encoder_settings(ROADS[road]) for road in ROAD_MOVES]
    else:
        texts = [devchange_settings(args.road, portrait) for portrait, _ in DEVCHANGE_SETTINGS]
    steps = []
    for number, text in enumerate(texts):
        steps += [{"call": "SetDeviceV2", "args": [
            loop_scripts.CAMERA_ID, loop_scripts.MICROPHONE_ID, loop_scripts.SPEAKER_ID, text]},
            event("OnSetDeviceResult", loop_scripts.SERVICE_START_MS)]
        if number == 0:
            steps += [{"pause_ms": 1500}, live_call(args.road),
                      event("UploadSuccessDone", START_WAIT_MS),
                      {"pause_ms": DEVCHANGE_FIRST_LIVE_MS}]
        else:
            steps.append({"pause_ms": args.live_ms})
    return steps + [{"call": "StopLive", "args": []}, event("StopDone", STOP_WAIT_MS)]


def page_steps(args, folder):
    """The page of one case; snapshots go to `folder`."""
    stop = [{"call": "StopLive", "args": []}, event("StopDone", STOP_WAIT_MS)]
    live = [live_call(args.road), event("UploadSuccessDone", START_WAIT_MS)]
    marker = {"call": MARKER_CALL, "args": []}
    # The page waits for a service start as the whole loop's page does; a held-back start is
    # its hold, then a start like any other.
    devices_wait_ms = loop_scripts.SERVICE_START_MS + (
        args.hold_s * 1000 if args.case == "slow_launch" else 0)
    steps = [{"window": loop_scripts.VIEW},
             {"call": "Launch", "args": [loop_scripts.USER_ID, loop_scripts.ROOM, ""]}]
    if args.case == "failed_launch":
        # The page hears of the failed start once; a command after it starts nothing.
        return steps + [event("NotifyError", loop_scripts.SERVICE_START_MS)] + \
            set_device_steps(args.road)[:1] + [{"pause_ms": FAILED_LAUNCH_WATCH_MS},
                                               {"destroy": True}]
    steps.append(event("ReceiveDevicesV2", devices_wait_ms))
    module = case_module(args.case)
    if module:
        return steps + module.page_steps(args, folder) + [{"destroy": True}]
    if args.case in ("devchange", "road_move"):
        return steps + devchange_steps(args) + [{"destroy": True}]
    if args.case == "early_start":
        # The start the service refuses is told at once; then the page goes on as usual.
        return steps + [live_call(args.road), event("NotifyError", START_WAIT_MS),
                        {"pause_ms": EARLY_START_WATCH_MS}] + set_device_steps(args.road) + \
            live + [{"pause_ms": EARLY_START_LIVE_MS}] + stop + [{"destroy": True}]
    if args.case == "congestion":
        return steps + set_device_steps(args.road) + congestion_page(args.road) + [
            {"destroy": True}]
    if args.case == "quick":
        for _ in range(args.cycles):
            steps += set_device_steps(args.road) + live + [{"pause_ms": 1000}] + stop
    else:
        steps += set_device_steps(args.road)
    # A live of --live-ms runs on until its pictures are at the server (the driver's fact).
    if args.case == "cycles":
        for number in range(1, args.cycles + 1):
            steps += live + [{"pause_ms": args.live_ms},
                             live_pictures.page_wait(folder, number)] + stop
    elif args.case == "outage":
        # The driver takes the servers out once the first live's pictures are there; the
        # service gives up within the outage, the plug-in stops the live and tells the page.
        # The page starts again once the outage is over (the driver's file).
        steps += live + [{"pause_ms": (OUTAGE_AFTER_START_S + args.outage_s) * 1000 + 3000 +
                          live_pictures.PICTURES_WAIT_MS,
                          "until_file": os.path.join(folder, OUTAGE_OVER_FILE)},
                         event("NotifyError", 1000), event("StopDone", STOP_WAIT_MS)]
        steps += live + [{"pause_ms": args.live_ms},
                         live_pictures.page_wait(folder, 2)] + stop
    elif args.case == "double":
        # The second start comes while the first live runs; the page waits for nothing it
        # might not get (a start while live may be ignored).
        steps += live + [{"pause_ms": DOUBLE_FIRST_LIVE_MS - STALL_BEFORE_MS}, marker,
                         {"pause_ms": STALL_BEFORE_MS}, live_call(args.road),
                         {"pause_ms": DOUBLE_SECOND_LIVE_MS}] + stop
    elif args.case == "handover":
        steps += live + [{"pause_ms": HANDOVER_AFTER_START_MS}, marker,
                         {"pause_ms": HANDOVER_LIVE_MS}] + stop
    elif args.case == "slow_launch":
        steps += live + [{"pause_ms": LAUNCH_LIVE_MS}] + stop
    return steps + [{"destroy": True}]


def congestion_page(road):
    """The live of the congestion case: the first start and its upload status, the page's wait
    through the hang-and-drop and into the second stall, the second start, the second live, the
    stop. The driver times the server's faults from the same upload status."""
    before_second_start_s = HANG_AFTER_START_S + HANG_S + FLOW_S + SECOND_START_INTO_STALL_S
    return [live_call(road), event("UploadSuccessDone", START_WAIT_MS),
            {"pause_ms": before_second_start_s * 1000}, live_call(road),
            {"pause_ms": SECOND_LIVE_S * 1000}, {"call": "StopLive", "args": []},
            event("StopDone", STOP_WAIT_MS)]


def video_packet_times(path):
    """The media times (s) of a file's video packets, as ffprobe reads them, in order."""
    done = loop_judges.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "packet=pts_time", "-of", "csv=p=0", path])
    if done.returncode != 0:
        raise ToolError("ffprobe %s: %s" % (path, done.stderr.decode()[-300:]))
    return sorted(float(text) for text in done.stdout.decode().split() if text != "N/A")


def picture_flow(times, begin, end):
    """(pictures a second, the longest stretch without a picture) of the pictures at `times`
    within [begin, end]; a window's edges count as pictures' places for the stretch."""
    inside = [at for at in times if begin <= at <= end]
    places = [begin] + inside + [end]
    longest = max(later - earlier for earlier, later in zip(places, places[1:]))
    return len(inside) / (end - begin) if end > begin else 0.0, longest


def drop_decisions(log, year, wall_offset):
    """The monotonic times at which the quality controller logged a decision that drops pictures
    (to the second the log names), from `wall_offset`, the wall clock minus the monotonic one."""
    times = []
    for month, day, hour, minute, second in DROP_DECISION.findall(log):
        wall = time.mktime((year, int(month), int(day), int(hour), int(minute), int(second),
                            0, 0, -1))
        times.append(wall - wall_offset)
    return times


def starved_pictures(log):
    """The pictures the service logged as dropped for want of time: behind the encoder, and
    from the camera while the main thread was behind."""
    return sum(int(count) for count in re.findall(
        r"Encoders closed: \d+ pictures captured, \d+ encoded and handed on; (\d+) pictures",
        log)) + sum(int(count) for count in re.findall(
            r"Capture stopped: (\d+) camera pictures were dropped while the main thread", log))


# What the page set and heard over a case: its SetDeviceV2 calls, their answers, the lives that
# began (UploadSuccessDone 1000), the stops and the errors, and the names of those events in the
# order heard.
PageHeard = collections.namedtuple("PageHeard", "settings results started stops errors order")
PAGE_EVENTS = ("OnSetDeviceResult", "UploadSuccessDone", "StopDone", "NotifyError")


def page_heard(run):
    """The PageHeard of the run `run`."""
    return PageHeard(
        run.calls("SetDeviceV2"), run.events("OnSetDeviceResult"),
        [line for line in run.events("UploadSuccessDone") if event_code(line) == 1000],
        run.events("StopDone"), run.events("NotifyError"),
        [line["name"] for line in run.browser.lines if line.get("name") in PAGE_EVENTS])


def event_code(line):
    """The first argument of an event as a number (the ActiveX control hands texts), or None."""
    arguments = event_arguments(line)
    try:
        return int(arguments[0])
    except (IndexError, TypeError, ValueError):
        return None


class MonotonicMirror(loop_peers.MirrorCapture):
    """media_server's mirror with every datagram's arrival taken on the monotonic clock, the
    clock every interval of this harness is judged on."""

    def on_datagram(self, at, data):
        self.datagrams.append((time.monotonic(), data))


class Outage:
    """The road's servers out for a while, from a thread of its own, once the first live runs
    and its pictures are at the server; the page hears of the outage's end by a file."""

    def __init__(self, run, seconds):
        self.run = run
        self.seconds = seconds
        self.began = self.ended = None  # monotonic
        self.thread = None
        self.pictures = live_pictures.LivePictures(
            run, run.base, live_call(run.args.road)["call"], MIN_PICTURES_PER_LIVE)

    def on_line(self, line):
        self.pictures.on_line(line)
        if line.get("name") != "UploadSuccessDone" or self.thread:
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
        # The first live carries a while, and its pictures are at the server, before the
        # servers go (a live without them would not show what the outage did to it).
        time.sleep(OUTAGE_AFTER_START_S)
        self.pictures.wait(1, live_pictures.PICTURES_WAIT_MS / 1000.0)
        self.began = time.monotonic()
        self._set(True)
        time.sleep(self.seconds)
        self._set(False)
        self.ended = time.monotonic()
        time.sleep(OUTAGE_OVER_AFTER_S)
        with open(os.path.join(self.run.base, OUTAGE_OVER_FILE), "w", encoding="utf-8") as out:
            out.write("%.3f\n" % self.ended)

    def finish(self):
        if self.thread:
            self.thread.join(self.seconds + OUTAGE_OVER_AFTER_S +
                             live_pictures.PICTURES_WAIT_MS / 1000.0 + 30)
        self.pictures.finish()


class DoubleStart:
    """The double start's timing and, on the private road, its fault: private_server stops
    reading at the page's marker, before the second start, until STALL_AFTER_S after it, so that
    a write of the first connection is under way when the second start comes."""

    def __init__(self, run):
        self.run = run
        self.stalls = run.args.road == "private"
        self.starts = 0
        self.second_start_at = None  # the page's monotonic time of the second start
        self.stall_began = self.stall_ended = None  # monotonic
        self.timer = None

    def _stall(self, stall):
        loop_peers.control(self.run.server.ports["control_port"], "faults", {"stall": stall})

    def on_line(self, line):
        if line.get("call") == MARKER_CALL and self.stalls and self.stall_began is None:
            self._stall(True)
            self.stall_began = time.monotonic()
        elif line.get("call") == live_call(self.run.args.road)["call"]:
            self.starts += 1
            if self.starts != 2:
                return
            self.second_start_at = line["at"]
            if self.stall_began is not None:
                self.timer = threading.Timer(STALL_AFTER_S, self._release)
                self.timer.daemon = True
                self.timer.start()

    def _release(self):
        if self.stall_ended is None:
            self._stall(False)
            self.stall_ended = time.monotonic()

    def finish(self):
        if self.timer:
            self.timer.join(STALL_AFTER_S + 30)
        if self.stall_began is not None:
            self._release()

    def moment(self):
        """When the fault came: the page's second start."""
        return self.second_start_at


class HandOver:
    """Another program of the user hands the service channel ids that lead nowhere, once the
    page's marker says the live runs."""

    def __init__(self, run):
        self.run = run
        self.thread = None
        self.code = None
        self.output = ""
        self.done_at = None  # monotonic

    def on_line(self, line):
        if line.get("call") != MARKER_CALL or self.thread:
            return
        self.thread = threading.Thread(target=self._send, daemon=True)
        self.thread.start()

    def _send(self):
        # Each text as a second service sends its id: UTF-16 units with a NUL appended, and the
        # terminating NUL counted.
        outputs, codes = [], []
        for text in HANDOVER_TEXTS:
            data = (text + "\0\0").encode("utf-16-le").hex()
            try:
                done = subprocess.run(
                    [self.run.args.winstub_helper, "send", "tovani_message_window", data,
                     str(HANDOVER_WAIT_S * 1000)],
                    env=self.run.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                    stdin=subprocess.DEVNULL, timeout=HANDOVER_WAIT_S + 10, check=False)
                codes.append(done.returncode)
                outputs.append(done.stdout.decode(errors="replace").strip())
            except (OSError, subprocess.TimeoutExpired) as error:
                codes.append(None)
                outputs.append(str(error))
        self.code = 0 if codes == [0] * len(HANDOVER_TEXTS) else codes
        self.output = "; ".join(outputs)
        self.done_at = time.monotonic()

    def finish(self):
        if self.thread:
            self.thread.join(HANDOVER_WAIT_S + 10)

    def moment(self):
        """When the fault came: the hand-overs were answered."""
        return self.done_at


class Congestion:
    """The congestion case's faults of private_server, timed from the page's first upload status
    on the monotonic clock: the hang (the server stops reading), the drop (it closes every
    connection and reads again), the second stall, and its end shortly after the page's second
    start."""

    def __init__(self, run):
        self.run = run
        self.thread = None
        self.live_at = None  # the page's monotonic time of the first UploadSuccessDone
        # Monotonic: the hang began, the link dropped, the second stall began, the page started
        # again, the server read again after it.
        self.hang_at = self.drop_at = self.stall_at = None
        self.second_start_at = self.released_at = None
        self.starts = 0
        self.timer = None

    def _faults(self, faults):
        loop_peers.control(self.run.server.ports["control_port"], "faults", faults)

    def on_line(self, line):
        if line.get("name") == "UploadSuccessDone" and self.thread is None:
            self.live_at = line["at"]
            self.thread = threading.Thread(target=self._run, daemon=True)
            self.thread.start()
        elif line.get("call") == live_call(self.run.args.road)["call"]:
            self.starts += 1
            if self.starts == 2:
                self.second_start_at = line["at"]
                self.timer = threading.Timer(RELEASE_AFTER_SECOND_START_S, self._release)
                self.timer.daemon = True
                self.timer.start()

    def _at(self, seconds_into_live):
        """Waits until `seconds_into_live` after the first upload status."""
        time.sleep(max(0.0, self.live_at + seconds_into_live - time.monotonic()))

    def _run(self):
        self._at(HANG_AFTER_START_S)
        self._faults({"stall": True})
        self.hang_at = time.monotonic()
        self._at(HANG_AFTER_START_S + HANG_S)
        # Closed while nothing is read, so that the connection that hung carries nothing more.
        self._faults({"close": True})
        self._faults({"stall": False})
        self.drop_at = time.monotonic()
        self._at(HANG_AFTER_START_S + HANG_S + FLOW_S)
        self._faults({"stall": True})
        self.stall_at = time.monotonic()

    def _release(self):
        if self.released_at is None and self.stall_at is not None:
            self._faults({"stall": False})
            self.released_at = time.monotonic()

    def finish(self):
        if self.thread:
            self.thread.join(HANG_AFTER_START_S + HANG_S + FLOW_S + 30)
        if self.timer:
            self.timer.join(RELEASE_AFTER_SECOND_START_S + 30)
        self._release()


HELD_START = """#!/bin/sh
# The service's start held back, as on a loaded machine, then the service itself (sleep's
# nanosleep runs on the monotonic clock). Every start leaves a line in the launches file.
echo started >> %(launches)s
sleep %(hold_s)d
exec %(tovani)s "$@"
"""
FAILED_START = """#!/bin/sh
# A start that ends at once, before the service runs. Every start leaves a line in the launches
# file.
echo started >> %(launches)s
exit 1
"""


class LifecycleRun(loop_run.LoopRun):
    """One case on one road: the peers, the page, the files it left."""

    # A peer that recorded a long run takes its time to end.
    peer_stop_s = PEER_STOP_S

    def __init__(self, args, base):
        super().__init__(base, args.browser_host, args.tovani)
        self.args = args
        self.server = None
        # The road move's private_server, beside media_server.
        self.private_server = None
        self.http_port = None
        self.schedule = None
        self.mirror = None
        self.env = None
        self.launches = os.path.join(base, "launches")
        self.fault = {"outage": lambda: Outage(self, args.outage_s),
                      "double": lambda: DoubleStart(self),
                      "handover": lambda: HandOver(self),
                      "cycles": lambda: live_pictures.LivePictures(
                          self, base, live_call(args.road)["call"], MIN_PICTURES_PER_LIVE),
                      }.get(args.case, lambda: None)()
        if args.case == "congestion":
            self.fault = Congestion(self)
        module = case_module(args.case)
        if module and hasattr(module, "fault"):
            self.fault = module.fault(self)

    def start_peers(self):
        self.http_port = self.start_peer("http_peer", loop_processes.HTTP_PEER,
                                         PEER_LIFETIME_S).ports["port"]
        if self.args.road == "rtp":
            self.server = self.start_peer("media_server", loop_processes.MEDIA_SERVER,
                                          PEER_LIFETIME_S)
            loop_peers.script_rtp_road(self.http_port, self.server.ports)
            self.schedule = loop_peers.rtp_schedule(self.http_port, self.server.ports)
            self.mirror = MonotonicMirror()
            loop_peers.mirror_media_to(self.server.ports, self.mirror.port)
        else:
            self.server = self.start_peer("private_server", self.args.private_server,
                                          PEER_LIFETIME_S)
            loop_peers.script_private_road(self.http_port, self.server.ports,
                                           self.roots.private_sink)
            for route in ("report", "log_control", "stats_flv_start", "stats_flv_report"):
                loop_peers.control(self.http_port, "script", {
                    "route": route, "default": {"status": 200, "body": "{}"}})
        if self.args.case == "road_move":
            # The live moves to the service's own road and back: its server runs beside.
            self.private_server = self.start_peer("private_server", self.args.private_server,
                                                  PEER_LIFETIME_S)
            loop_peers.script_private_road(self.http_port, self.private_server.ports,
                                           self.roots.private_sink)

    def service_program(self):
        """What the App Paths entry names: the service, or a start of it held back or failed."""
        if self.args.case not in ("slow_launch", "failed_launch"):
            return self.args.tovani
        path = os.path.join(self.base, "start-" + self.args.case)
        text = HELD_START if self.args.case == "slow_launch" else FAILED_START
        with open(path, "w", encoding="utf-8") as out:
            out.write(text % {"launches": shlex.quote(self.launches), "hold_s": self.args.hold_s,
                              "tovani": shlex.quote(os.path.abspath(self.args.tovani))})
        os.chmod(path, 0o755)
        return path

    def play(self):
        self.env = self.roots.environment(self.http_port)
        case = case_module(self.args.case)
        devices = case.device_script(self) if hasattr(case, "device_script") else None
        if devices:
            # The page's play writes the usual script; the case's own goes beside it.
            path = os.path.join(self.base, "case-devices.json")
            with open(path, "w", encoding="utf-8") as out:
                json.dump(devices, out)
            self.env["SORVETIL_DEVICE_SCRIPT"] = path
        module = getattr(self.args, self.args.plugin)
        if not module:
            raise RunError("the plug-in is given", "--%s is needed" % self.args.plugin)
        on_line = self.fault.on_line if self.fault else lambda line: None
        try:
            self.play_page(self.args.plugin, module, self.service_program(),
                           page_steps(self.args, self.base), self.env, self.args.timeout_s, on_line,
                           "browser_host exits 0")
        finally:
            if self.fault:
                self.fault.finish()
        if self.mirror:
            self.mirror.stop()

    def service_log(self):
        try:
            with open(self.roots.service_log, encoding="utf-8", errors="replace") as log_file:
                return log_file.read()
        except OSError:
            return ""

    def launch_count(self):
        try:
            with open(self.launches, encoding="utf-8") as launches:
                return len(launches.read().split())
        except OSError:
            return 0

    def judge(self):
        if self.args.case == "failed_launch":
            self.judge_failed_launch()
            return
        if self.args.case == "congestion":
            self.judge_congestion()
            return
        log = self.service_log()
        module = case_module(self.args.case)
        if module:
            module.judge(self, log)
            return
        if self.args.case == "devchange":
            self.judge_devchange(log)
            return
        if self.args.case == "road_move":
            self.judge_road_move(log)
            return
        if self.args.case == "early_start":
            self.judge_early_start(log)
            return
        self.judge_lives(log)

    def judge_lives(self, log, recordings=True):
        """What every live of a case got (the page's events, its senders, its recordings but
        where `recordings` is false, the server's streams); the page's started lives."""
        case = self.args.case
        # Upload status 1000 starts a live; the private road reports other codes up to 1000
        # (its connection's ups and downs) through the same event.
        started = [line for line in self.events("UploadSuccessDone") if event_code(line) == 1000]
        errors = self.events("NotifyError")
        if case == "double":
            # A start while live restarts the live (two starts) or is ignored (one).
            lives = len(started)
            self.verdicts.judge("the page saw the live start once or twice, and no error",
                                1 <= lives <= 2 and not errors,
                                "%d UploadSuccessDone, NotifyError %s" % (
                                    lives, [event_arguments(line) for line in errors]))
        else:
            lives = {"cycles": self.args.cycles, "quick": self.args.cycles,
                     "outage": 2}.get(case, 1)
            wanted_errors = 1 if case == "outage" else 0
            self.verdicts.judge(
                "the page saw %d lives start and %d errors" % (lives, wanted_errors),
                len(started) == lives and len(errors) == wanted_errors,
                "%d UploadSuccessDone, NotifyError %s" % (
                    len(started), [event_arguments(line) for line in errors]))
        self.verdicts.judge("Launch starts exactly one tovani", len(self.services.seen) == 1,
                            "pids %s" % self.services.seen)
        # OnSetDeviceResult and the microphone's ReceiveVolume answer SetDeviceV2 and nothing
        # else (a microphone chosen anew brings its level too): a live's restart of the capture
        # (every start after a stop) sends the page none.
        settings = len(self.calls("SetDeviceV2"))
        microphones = len(self.calls("SetAudioCaptureDevice"))
        results = len(self.events("OnSetDeviceResult"))
        volumes = len(self.events("ReceiveVolume"))
        self.verdicts.judge("the page got one OnSetDeviceResult for each SetDeviceV2, and at most "
                            "one ReceiveVolume for each and each SetAudioCaptureDevice",
                            results == settings and volumes <= settings + microphones,
                            "%d OnSetDeviceResult and %d ReceiveVolume for %d SetDeviceV2 and %d "
                            "SetAudioCaptureDevice" % (results, volumes, settings, microphones))
        if case == "outage":
            self.judge_outage(started, errors)
        watch = getattr(self.fault, "pictures", self.fault)
        if isinstance(watch, live_pictures.LivePictures):
            reached = watch.seconds_to_pictures()
            self.verdicts.judge(
                "each live's first %d pictures reached the server while the page waited for "
                "them (%d s past the live's length at the most)" % (
                    MIN_PICTURES_PER_LIVE, live_pictures.PICTURES_WAIT_MS // 1000),
                len(reached) == lives, "seconds from each start to them: %s" % reached)
        if case == "slow_launch":
            self.judge_slow_launch()
        if not lives:
            return started
        self.judge_senders(log, lives, exact=case != "double")
        captures = {"outage": 2, "cycles": lives, "quick": lives}.get(
            case, len(re.findall(r"Encoders closed: ", log)) if case == "double" else 1)
        try:
            if recordings:
                self.judge_recordings(log, captures)
        except (ToolError, OSError, ValueError) as error:
            self.verdicts.judge("the recordings could be judged", False, str(error))
        try:
            if self.args.road == "rtp":
                self.judge_rtp_streams(lives)
            else:
                self.judge_private_files(lives, exact=case == "double")
            if case in ("double", "handover"):
                self.judge_pictures_after(self.fault.moment())
        except (ToolError, OSError, ValueError) as error:
            self.verdicts.judge("the server's streams could be judged", False, str(error))
        if case == "handover":
            self.judge_handovers(log)
        return started

    def judge_devchange(self, log):
        """A live whose devices the page set again while it ran: the page was told the truth
        (each setting succeeded, no error; on the RTP road the live's stream went on, one
        UploadSuccessDone; on the private road the live started again after each setting that
        changed the devices), and each capture was published and recorded in its own format,
        reaching the server soon after its setting and going on until the next capture or the
        stop; the very same setting again made nothing anew."""
        captures = devchange_captures()
        sizes = [DEVCHANGE_SETTINGS[number][1] for number in captures]
        kept = self.args.road == "rtp"
        lives = 1 if kept else len(captures)
        self.judge_settings_told(len(DEVCHANGE_SETTINGS), lives)
        self.judge_senders(log, lives)
        try:
            self.judge_devchange_recordings(log, sizes)
            if kept:
                arrivals = [(times[0], times[-1]) for times in self.judge_kept_rtp_stream(sizes)]
            else:
                self.judge_devchange_streams(sizes)
                arrivals = self.stream_arrivals(self.args.road, self.server)
            self.judge_stream_times(arrivals, captures)
        except (ToolError, OSError, ValueError) as error:
            self.verdicts.judge("the streams and recordings could be judged", False, str(error))

    def judge_road_move(self, log):
        """devchange's verdicts for a live moved to the service's own road and back: its
        streams at media_server, private_server and media_server again, each sender's stop
        logged with what it sent."""
        count = len(ROAD_MOVES)
        self.judge_settings_told(count, count)
        sent = {"rtp": re.findall(r"RTP sender stopped: (\d+) pictures and (\d+) audio", log),
                "private": re.findall(r"Private sender stopped: (\d+) pictures queued, (\d+) FLV",
                                      log)}
        self.verdicts.judge(
            "each road's sender logged pictures and data for each of its lives",
            all(len(sent[road]) == ROAD_MOVES.count(road) and
                all(int(p) >= MIN_PICTURES_PER_LIVE and int(b) > 0 for p, b in sent[road])
                for road in sent), "(pictures, audio frames or FLV bytes) per road: %s" % sent)
        try:
            self.judge_devchange_recordings(log, [loop_judges.EXPECTED_SIZE] * count)
            self.judge_rtp_streams(ROAD_MOVES.count("rtp"))
            self.judge_private_files(ROAD_MOVES.count("private"), exact=True)
            arrivals = {road: self.stream_arrivals(road, server) for road, server in (
                ("rtp", self.server), ("private", self.private_server))}
            self.judge_stream_times([
                arrivals[road][ROAD_MOVES[:number].count(road)]
                if ROAD_MOVES[:number].count(road) < len(arrivals[road]) else (None, None)
                for number, road in enumerate(ROAD_MOVES)], list(range(count)))
        except (ToolError, OSError, ValueError) as error:
            self.verdicts.judge("the streams and recordings could be judged", False, str(error))

    def judge_settings_told(self, count, lives):
        """The page was told what happened: each of its `count` settings succeeded, the live
        started `lives` times (an UploadSuccessDone 1000 each), and no error came."""
        settings = self.calls("SetDeviceV2")
        results = self.events("OnSetDeviceResult")
        started = [line for line in self.events("UploadSuccessDone") if event_code(line) == 1000]
        errors = self.events("NotifyError")
        self.verdicts.judge(
            "each of the %d settings succeeded and the live started %d times, no error" % (
                count, lives), len(settings) == count and len(results) == count and
            all(event_code(r) in SUCCESS_FLAGS for r in results) and len(started) == lives and
            not errors,
            "%d SetDeviceV2, OnSetDeviceResult %s, %d UploadSuccessDone, NotifyError %s" % (
                len(settings), [event_arguments(r) for r in results], len(started),
                [event_arguments(line) for line in errors]))
        self.verdicts.judge("Launch starts exactly one tovani", len(self.services.seen) == 1,
                            "pids %s" % self.services.seen)

    def judge_stream_times(self, arrivals, captures):
        """Each capture's stream, [(first, last)] monotonic arrivals in their order, reached
        the server soon after its time began (the live's start for the first, its setting's
        answer for the others) and went on until its time ended (the next capture's setting,
        or the stop). `captures` are the numbers of the settings that started them."""
        settings = self.calls("SetDeviceV2")
        results = self.events("OnSetDeviceResult")
        started = [line for line in self.events("UploadSuccessDone") if event_code(line) == 1000]
        stops = self.calls("StopLive")
        if not (len(results) == len(settings) and started and stops):
            return  # told already: the settings' verdict
        # A capture whose stream never came has none.
        arrivals = list(arrivals) + [(None, None)] * (len(captures) - len(arrivals))
        begins = [started[0]["at"]] + [results[number]["at"] for number in captures[1:]]
        ends = [settings[number]["at"] for number in captures[1:]] + [stops[0]["at"]]
        for number, (begin, end, (first, last)) in enumerate(zip(begins, ends, arrivals)):
            self.verdicts.judge(
                "stream %d's pictures reached the server within %.0f s of its start and went "
                "on until %s" % (number + 1, DEVCHANGE_REACH_S,
                                 "the next setting" if number + 1 < len(arrivals) else "the stop"),
                first is not None and first - begin <= DEVCHANGE_REACH_S and
                last >= end - DEVCHANGE_LAST_BEFORE_S,
                "first picture %s s after its start, last %s s before its end (monotonic)" % (
                    "never" if first is None else "%.2f" % (first - begin),
                    "never" if last is None else "%.2f" % (end - last)))

    def judge_early_start(self, log):
        """A start before any device setting: refused and told once (NotifyError 1, before
        the setting), with no status tick, no upload status and no stop confirmation as if it
        had been live; the setting and the live after it as usual."""
        setting = next(iter(self.calls("SetDeviceV2")), None)
        first = next(iter(self.calls(live_call(self.args.road)["call"])), None)
        if first is None:
            self.verdicts.judge("the page started early", False, "no start")
            return
        # A page that waited in vain for the news stopped there: what came until its end.
        until = setting["at"] if setting else float("inf")
        before = [line for line in self.browser.lines if "name" in line and
                  first["at"] <= line["at"] < until]
        told = [event_code(line) for line in before if line["name"] == "NotifyError"]
        as_if_live = [line["name"] for line in before if line["name"] in (
            "ReportStatus", "UploadSuccessDone", "StopDone")]
        self.verdicts.judge(
            "the early start was told once (NotifyError %d), and nothing came as if live "
            "until the device setting" % LIVE_FAILED_CODE,
            setting is not None and told == [LIVE_FAILED_CODE] and not as_if_live,
            "NotifyError %s, then %s, the setting %s" % (
                told, as_if_live, "%.1f s after the start" % (setting["at"] - first["at"])
                if setting else "never made"))
        if setting is None:
            return
        errors = self.events("NotifyError")
        started = [line for line in self.events("UploadSuccessDone") if event_code(line) == 1000]
        stops = self.events("StopDone")
        self.verdicts.judge(
            "the live after the device setting started and stopped, with no other error",
            len(errors) == 1 and len(started) == 1 and started[0]["at"] > setting["at"] and
            len(stops) == 1, "%d NotifyError, UploadSuccessDone at %s, %d StopDone" % (
                len(errors), [line["at"] - setting["at"] for line in started], len(stops)))
        self.verdicts.judge("Launch starts exactly one tovani", len(self.services.seen) == 1,
                            "pids %s" % self.services.seen)
        self.judge_senders(log, 1)
        try:
            self.judge_recordings(log, 1)
            if self.args.road == "rtp":
                self.judge_rtp_streams(1)
            else:
                self.judge_private_files(1, exact=True)
        except (ToolError, OSError, ValueError) as error:
            self.verdicts.judge("the stream and the recording could be judged", False,
                                str(error))

    def judge_devchange_recordings(self, log, sizes):
        """One recording per capture, in their order: each decodes without a word, holds aac
        and the pictures its recorder logged as written, h264 of its capture's size, and
        passes flvmeta --check."""
        files = sorted(glob.glob(os.path.join(self.roots.records, "*.flv")),
                       key=os.path.getmtime)
        written = {os.path.basename(path): count
                   for path, count in loop_judges.closed_recordings(log)}
        self.verdicts.judge("every capture made a recording its recorder logged",
                            len(files) == len(sizes) and
                            sorted(written) == sorted(os.path.basename(f) for f in files),
                            "%d recordings for %d captures, logged %s" % (
                                len(files), len(sizes), written))
        for path, size, facts in zip(files, sizes,
                                     loop_judges.in_parallel(loop_judges.flv_facts, files)):
            logged = written.get(os.path.basename(path))
            pictures = loop_judges.frames_of(facts["kinds"], "video")
            wrong = sized_streams_verdict(facts["kinds"], size) or facts["errors"] or \
                facts["flvmeta"]
            self.verdicts.judge(
                "recording %s: ffmpeg silent, h264 %dx%d and aac, the pictures written, "
                "flvmeta clean" % ((os.path.basename(path),) + size),
                not wrong and logged is not None and abs(pictures - logged) <= 1 and
                pictures >= MIN_PICTURES_PER_LIVE,
                "ffprobe counted %d, the recorder wrote %s%s" % (
                    pictures, logged, ("; " + wrong[:300]) if wrong else ""))

    def judge_devchange_streams(self, sizes):
        """A server stream per capture, in their order, each decoding and of its capture's
        size: on the RTP road media_server's video streams (judged whole by judge_rtp_streams,
        then sized by ffprobe), on the private road private_server's FLV files."""
        if self.args.road == "rtp":
            self.judge_rtp_streams(len(sizes))
            paths = sorted(glob.glob(os.path.join(self.base, "published-*.h264")))
            kinds = loop_judges.in_parallel(
                lambda path: loop_judges.probe_media(path, ("-f", "h264")), paths)
            facts = [{"kinds": k, "errors": "", "flvmeta": ""} for k in kinds]
        else:
            paths = loop_roads.private_sink_files(self.roots.private_sink)
            facts = loop_judges.in_parallel(loop_judges.flv_facts, paths)
        self.verdicts.judge("the server got a stream for each capture", len(paths) == len(sizes),
                            "%d streams for %d captures" % (len(paths), len(sizes)))
        for number, (size, fact) in enumerate(zip(sizes, facts), 1):
            video = fact["kinds"]["video"]
            found = (video[0].get("width"), video[0].get("height")) if video else None
            pictures = loop_judges.frames_of(fact["kinds"], "video")
            wrong = (sized_streams_verdict(fact["kinds"], size) if self.args.road == "private"
                     else "" if found == size else "video of %s" % (found,)) or \
                fact["errors"] or fact["flvmeta"]
            self.verdicts.judge(
                "server stream %d: h264 %dx%d%s, pictures" % (
                    (number,) + size + ((" and aac, ffmpeg silent, flvmeta clean",)
                                        if self.args.road == "private" else ("",))),
                not wrong and pictures >= MIN_PICTURES_PER_LIVE,
                "%d pictures%s" % (pictures, ("; " + wrong[:300]) if wrong else ""))

    def stream_arrivals(self, road, server):
        """[(first, last)] monotonic arrivals of each stream's pictures at the `road`'s
        `server`, the streams in the order they began: media_server's video streams, or
        private_server's connections."""
        return [(times[0], times[-1]) for times in self.stream_arrival_times(road, server)]

    def stream_arrival_times(self, road, server):
        """The sorted monotonic arrivals of each stream's pictures (RTP: their packets) at the
        `road`'s `server`, the streams in the order they began."""
        if road == "rtp":
            streams = [[packet[2] for packet in packets]
                       for _, packets in self.mirror_streams()[0]]
        else:
            by_connection = {}
            records = loop_peers.control(server.ports["control_port"], "packets",
                                         query="?command=356")
            for record in records:
                tag = base64.b64decode(record.get("payload_b64", ""))
                # An FLV tag of coded pictures: type 9, AVC packet type 1 at byte 12.
                if not record.get("error") and len(tag) >= 13 and tag[0] & 0x1F == 9 and \
                        tag[12] == 1:
                    by_connection.setdefault(record["connection"], []).append(
                        record["monotonic"])
            streams = list(by_connection.values())
        return sorted(sorted(times) for times in streams if times)

    def judge_handovers(self, log):
        """Every text reached the service's window; those that are no channel id were refused
        (the window answered 0 and the service logged it), the well-formed ones were taken
        (answered 1) and dropped once their pipe could not be reached."""
        # "sent <answered> <result> <error> <owner pid>" a hand-over, or "none".
        results = [int(result) for result in
                   re.findall(r"(?:^|; )sent 1 (-?\d+) ", self.fault.output)]
        wanted = [0] * len(MALFORMED_CHANNEL_IDS) + [1] * (
            len(HANDOVER_TEXTS) - len(MALFORMED_CHANNEL_IDS))
        self.verdicts.judge("the helper found the service's window and every hand-over was "
                            "answered, those that are no channel id with a refusal",
                            self.fault.code == 0 and results == wanted,
                            "exit %s, answers %s (wanted %s): %s" % (
                                self.fault.code, results, wanted, self.fault.output[-300:]))
        refused = len(re.findall(r"Hand-over refused: \d+ bytes that are no channel id", log))
        dropped = len(re.findall(r"Hand-over to channel \S+ dropped: ", log))
        self.verdicts.judge("the service logged each text that is no channel id as refused and "
                            "dropped each hand-over that led nowhere",
                            refused == len(MALFORMED_CHANNEL_IDS) and
                            dropped == len(HANDOVER_TEXTS) - len(MALFORMED_CHANNEL_IDS),
                            "%d refused, %d dropped" % (refused, dropped))

    def judge_outage(self, started, errors):
        outage = self.fault
        ok = (outage.began is not None and outage.ended is not None and len(errors) == 1 and
              outage.began <= errors[0]["at"] <= outage.ended and len(started) == 2 and
              started[1]["at"] > outage.ended)
        self.verdicts.judge(
            "the live broke during the %d s outage and the retry after it started" %
            self.args.outage_s, ok,
            "outage %s..%s, error at %s, starts at %s (monotonic)" % (
                outage.began, outage.ended, [e["at"] for e in errors],
                [s["at"] for s in started]))

    def judge_slow_launch(self):
        """The held-back start was waited for: the devices came after the hold, from the one
        service that start ran."""
        launch = next(iter(self.calls("Launch")), None)
        devices = self.events("ReceiveDevicesV2")
        after = devices[0]["at"] - launch["at"] if launch and devices else None
        self.verdicts.judge(
            "the devices came %d s or more after Launch, from one start" % self.args.hold_s,
            after is not None and after >= self.args.hold_s and self.launch_count() == 1,
            "devices %s after Launch, %d starts" % (
                "never" if after is None else "%.1f s" % after, self.launch_count()))

    def judge_failed_launch(self):
        """One start that ended at once: one NotifyError 5000, then nothing from a service."""
        errors = [event_code(line) for line in self.events("NotifyError")]
        self.verdicts.judge("the page got exactly one NotifyError %d" % LAUNCH_FAILED_CODE,
                            errors == [LAUNCH_FAILED_CODE], "NotifyError codes %s" % errors)
        later = [line["name"] for line in self.browser.lines if line.get("name") in (
            "ReceiveDevices", "ReceiveDevicesV2", "OnSetDeviceResult", "UploadSuccessDone",
            "StopDone")]
        self.verdicts.judge("no service answered the page", not later and
                            not self.services.seen and self.launch_count() == 1,
                            "events %s, services %s, %d starts" % (
                                later, self.services.seen, self.launch_count()))

    def judge_congestion(self):
        """The hang-and-drop and the second start in a stall: three streams at the server (the
        first connection, the one after the drop, the second live's), each sound; after the drop
        and after the second start no decision of the quality controller drops pictures, and the
        new connections' files and the recording hold the camera's rate."""
        log = self.service_log()
        fault = self.fault
        started = [line for line in self.events("UploadSuccessDone") if event_code(line) == 1000]
        errors = self.events("NotifyError")
        stop = next(iter(self.calls("StopLive")), None)
        self.verdicts.judge(
            "the page saw the live start, come back after the drop and start again, and no error",
            len(started) == 3 and not errors, "%d UploadSuccessDone 1000, NotifyError %s" % (
                len(started), [event_arguments(line) for line in errors]))
        moments = [fault.hang_at, fault.drop_at, fault.stall_at, fault.second_start_at,
                   fault.released_at, stop["at"] if stop else None]
        in_order = None not in moments and moments == sorted(moments)
        self.verdicts.judge("the hang, the drop, the second stall, the second start, the read "
                            "after it and the stop came in that order", in_order,
                            "monotonic %s" % moments)
        self.verdicts.judge("Launch starts exactly one tovani", len(self.services.seen) == 1,
                            "pids %s" % self.services.seen)
        if not in_order:
            return
        hang, drop, stall, second_start, _, stop_at = moments
        # The stop of the first live by the second start, and the page's stop.
        self.judge_senders(log, 2)
        try:
            self.judge_recordings(log, 1)
            self.judge_private_files(3, exact=True)
            self.judge_congested_flow(log, hang, drop, stall, second_start, stop_at)
        except (ToolError, OSError, ValueError) as error:
            self.verdicts.judge("the congestion could be judged", False, str(error))

    def judge_congested_flow(self, log, hang, drop, stall, second_start, stop_at):
        """The quality controller's log and the pictures' times (ffprobe) around the faults."""
        lines = self.browser.lines
        wall_offset = sorted(line["wall"] - line["at"] for line in lines)[len(lines) // 2]
        year = time.localtime(lines[0]["wall"]).tm_year
        decisions = drop_decisions(log, year, wall_offset)
        # A line names the second it was logged in: it may lie in a window when that second
        # meets the window, and surely does when the whole second is inside.
        for begin, end, what in ((hang, drop, "the link hung"),
                                 (stall, second_start, "the second stall lasted")):
            self.verdicts.judge(
                "the quality controller dropped pictures while %s" % what,
                any(begin <= at + 1 and at <= end for at in decisions),
                "drop decisions at %s s after it began" % [round(at - begin) for at in decisions])
        # The next stall's queue spans more than 5 s, which the controller weighs, only 5 s
        # after it began.
        for begin, end, moment, what in ((drop + 1, stall + 4, drop, "the drop"),
                                         (second_start + 1, stop_at, second_start,
                                          "the second start")):
            inside = [round(at - moment) for at in decisions if begin <= at and at + 1 <= end]
            self.verdicts.judge(
                "no drop decision after %s once the queue was gone" % what, not inside,
                "drop decisions at %s s after %s, in the %.0f s from %.0f s after it" % (
                    inside, what, end - begin, begin - moment))
        starved = starved_pictures(log)
        files = loop_roads.private_sink_files(self.roots.private_sink)
        if len(files) != 3:
            return  # judged as a count of the server's streams
        for number, path, what in ((2, files[1], "after the drop"),
                                   (3, files[2], "of the second live")):
            times = video_packet_times(path)
            if not times:
                self.verdicts.judge("the connection %s holds pictures" % what, False, path)
                continue
            self.judge_rate("private_server's stream %d (the connection %s)" % (number, what),
                            times, times[0] + FILE_SETTLE_S, times[-1] - EDGE_MARGIN_S, starved)
        records = sorted(glob.glob(os.path.join(self.roots.records, "*.flv")))
        if len(records) != 1:
            return
        times = video_packet_times(records[0])
        if not times:
            self.verdicts.judge("the recording holds pictures", False, records[0])
            return
        # The recording's last picture was taken as the page stopped the live.
        at_stop = times[-1]
        for begin, end, what in ((drop + RECORD_SETTLE_S, stall - EDGE_MARGIN_S, "after the drop"),
                                 (second_start + RECORD_SETTLE_S, stop_at - EDGE_MARGIN_S,
                                  "after the second start")):
            self.judge_rate("the recording %s" % what, times, at_stop - (stop_at - begin),
                            at_stop - (stop_at - end), starved)

    def judge_rate(self, what, times, begin, end, starved=0):
        """The pictures at `times` within [begin, end] hold the camera's rate, but for the
        `starved` pictures the machine dropped for want of time (a machine whose cores are all
        taken drops them behind the encoder, or before it while the main thread is behind, as
        the service is meant to): those may be missing from any window, and a gap longer than
        MAX_PICTURE_GAP_S may be theirs."""
        rate, longest = picture_flow(times, begin, end)
        wanted = MIN_RATE_SHARE * CAMERA_RATE * (end - begin)
        # The camera's pictures a gap left out: round(gap * rate) - 1 of them.
        gap_missing = max(0, round(longest * CAMERA_RATE) - 1)
        self.verdicts.judge(
            "%s holds the camera's rate" % what,
            end - begin >= 3 and rate * (end - begin) + starved >= wanted and
            (longest <= MAX_PICTURE_GAP_S or gap_missing <= starved),
            "%.1f pictures a second over %.1f s of media time from %.1f s, the longest gap "
            "%.2f s; %d pictures dropped for want of time counted in" % (
                rate, end - begin, begin, longest, starved))

    def judge_senders(self, log, lives, exact=True):
        """The service's sender logged pictures and audio for every live (for each of its stops
        when a start may have restarted it)."""
        if self.args.road == "rtp":
            sent = [(int(p), int(a)) for p, a in re.findall(
                r"RTP sender stopped: (\d+) pictures and (\d+) audio frames sent", log)]
        else:
            sent = [(int(p), int(b)) for p, b, _ in re.findall(
                r"Private sender stopped: (\d+) pictures queued, (\d+) FLV bytes sent, (\d+) in "
                r"flight", log)]
        # A live that the outage broke may have sent less; the others carry at least a second.
        carried = [pair for pair in sent if pair[0] >= MIN_PICTURES_PER_LIVE and pair[1] > 0]
        counted = len(sent) == lives if exact else 1 <= len(sent) <= lives
        self.verdicts.judge("the sender logged pictures and audio for each of the %d lives" % lives,
                            counted and len(carried) == len(sent),
                            "(pictures, %s) per live: %s" % (
                                "audio frames" if self.args.road == "rtp" else "FLV bytes", sent))

    def judge_recordings(self, log, captures):
        """Every capture made a recording that its recorder logged, or one without a picture
        that it removed (the recorder writes pictures from the first audio frame and a key
        picture on: a short capture whose first audio came late may have none); no recording
        without pictures is left, and each decodes without a word, holds aac and the pictures
        logged as written (+-1), h264 360x640, and passes flvmeta --check. The short lives of
        the cycles may all leave few pictures: together they hold some; a recording of the other
        cases holds a second's."""
        files = sorted(glob.glob(os.path.join(self.roots.records, "*.flv")),
                       key=os.path.getmtime)
        written = {os.path.basename(path): int(count) for path, count in
                   re.findall(r"Record closed: (\S+) (\d+) pictures written", log)}
        removed = removed_recordings(log)
        left = [path for path in removed if os.path.exists(path)]
        self.verdicts.judge("every capture made a recording its recorder logged, or removed one "
                            "without a picture",
                            captures > 0 and len(files) + len(removed) == captures and
                            sorted(written) == sorted(os.path.basename(f) for f in files) and
                            not left,
                            "%d recordings and %d removed (%d left) for %d captures, logged %s" % (
                                len(files), len(removed), len(left), captures, written))
        short = self.args.case in ("cycles", "quick")
        held = 0
        for path, facts in zip(files, loop_judges.in_parallel(loop_judges.flv_facts, files)):
            logged = written.get(os.path.basename(path))
            pictures = loop_judges.frames_of(facts["kinds"], "video")
            held += pictures
            wrong = facts["wrong"] or facts["errors"] or facts["flvmeta"]
            self.verdicts.judge(
                "recording %s: pictures, ffmpeg silent, h264 360x640 and aac, the pictures "
                "written, flvmeta clean" % os.path.basename(path),
                not wrong and logged and pictures and abs(pictures - logged) <= 1 and
                (short or pictures >= MIN_PICTURES_PER_LIVE),
                "ffprobe counted %d, the recorder wrote %s%s" % (
                    pictures, logged, ("; " + wrong[:300]) if wrong else ""))
        if short:
            self.verdicts.judge("the recordings hold pictures", held >= MIN_PICTURES_PER_LIVE,
                                "%d pictures in %d recordings" % (held, len(files)))

    def mirror_streams(self):
        """media_server's mirror as ([(ssrc, packets)] of video, the same of audio), each packet
        (sequence, RTP time stamp, monotonic arrival, payload), the lives in their order."""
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
        return lives_of(video), lives_of(audio)

    def judge_kept_rtp_stream(self, sizes):
        """media_server's mirror of one live that went on through new captures of `sizes`: one
        video and one audio stream, the video decoding without a word from its first key picture
        on, picture by picture of its capture's size, each capture from a key picture that
        carries its parameter sets. Packets lost in an outage leave the pictures after them
        unreadable until the next key picture: at most MAX_UNREAD_AFTER_LOSS of them, and none
        elsewhere. Returns the arrivals of each capture's pictures, in their order (none when
        the stream cannot be read so); `self.unread_after_loss` counts those unread."""
        self.unread_after_loss = 0
        self.mirror.write_pcap(os.path.join(self.base, "mirror.pcap"))
        video, audio = self.mirror_streams()
        self.verdicts.judge("media_server got one video and one audio stream for the live",
                            len(video) == 1 and len(audio) == 1,
                            "%d video and %d audio streams" % (len(video), len(audio)))
        if not video:
            return []
        _, packets = video[0]
        units = h264_stream.access_units(packets)
        first_key = next((i for i, unit in enumerate(units)
                          if any(nal and nal[0] & 0x1F == 5 for nal in unit.nal_units)), None)
        fed = units[first_key or 0:]
        path = os.path.join(self.base, "published-01.h264")
        offsets = []
        with open(path, "wb") as out:
            for unit in fed:
                offsets.append(out.tell())
                out.write(unit.annex_b())
        errors = loop_judges.decode_errors(path, "h264")
        read = {bisect.bisect_right(offsets, position) - 1: size
                for position, size in frame_places(path, "h264")}
        keys = [{5, 7, 8} <= {nal[0] & 0x1F for nal in unit.nal_units if nal} for unit in fed]
        unread, wrong_unread = unread_after_loss(
            [number not in read for number in range(len(fed))], keys,
            losses_before(packets, [unit.timestamp for unit in fed]))
        self.unread_after_loss = unread
        self.verdicts.judge(
            "the live's video at media_server decodes, its first picture a key picture, every "
            "picture but at most %d after a loss" % MAX_UNREAD_AFTER_LOSS,
            first_key == 0 and not errors and not wrong_unread,
            "first key picture at %s of %d pictures, ffprobe read %d, %d unread after a loss%s%s"
            % (first_key, len(units), len(read), unread,
               ("; " + wrong_unread) if wrong_unread else "",
               ("; ffmpeg: " + errors[:200]) if errors else ""))
        # A player places the pictures and the sound by their time stamps: across the captures
        # they go on forward, in sequence order.
        backward = {"video": times_going_back([unit.timestamp for unit in units])}
        if audio:
            sound = audio[0][1]
            backward["audio"] = times_going_back([packet[1] for packet in sorted(
                sound, key=lambda packet: (packet[0] - sound[0][0]) & 0xFFFF)])
        self.verdicts.judge("the stream's time stamps go forward across the captures, video and "
                            "audio", not any(backward.values()),
                            "steps back: %s" % backward)
        decoded = sorted(read)
        captures, wrong = kept_stream_captures(
            [read[number] for number in decoded], [keys[number] for number in decoded],
            [fed[number].first_arrival for number in decoded], sizes)
        self.verdicts.judge(
            "the stream carries the captures in turn, each of its size from a key picture with "
            "its parameter sets: %s" % ", ".join("%dx%d" % size for size in sizes),
            not wrong, wrong or "%d pictures read" % len(decoded))
        return captures if not wrong else []

    def judge_rtp_streams(self, lives):
        """media_server's mirror: a video and an audio stream for every live, each video stream
        decoding without a word from its first key picture on."""
        video, audio = self.mirror_streams()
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
            return (loop_judges.decode_errors(path, "h264"),
                    loop_judges.probe_pictures(path, "h264"))

        # The sender holds a live's pictures back until a key picture, so the first picture
        # media_server gets of every live is one that a viewer can decode.
        leading = [(number, first_key) for number, _, _, _, first_key, _ in streams
                   if first_key != 0]
        self.verdicts.judge("the first picture media_server got of each live is a key picture",
                            streams and not leading,
                            "lives whose stream began otherwise (live, pictures before its "
                            "first key picture): %s" % leading)
        for (number, ssrc, count, fed, first_key, _), (errors, counted) in zip(
                streams, loop_judges.in_parallel(facts, streams)):
            self.verdicts.judge(
                "live %d's video at media_server decodes (%s)" % (number, ssrc),
                first_key is not None and not errors and counted == fed and
                counted >= MIN_PICTURES_PER_LIVE,
                "%d pictures, %d from the first key picture, ffprobe counted %d%s" % (
                    count, fed, counted, ("; ffmpeg: " + errors[:200]) if errors else ""))

    def judge_private_files(self, lives, exact=False):
        """private_server's files: one per connection, each a whole FLV stream."""
        files = loop_roads.private_sink_files(self.roots.private_sink)
        self.verdicts.judge("private_server got a stream of its own for each live",
                            len(files) == lives if exact else len(files) >= lives,
                            "%d files for %d lives" % (len(files), lives))
        judged = loop_judges.in_parallel(loop_judges.flv_facts, files)
        for number, (path, facts) in enumerate(zip(files, judged), 1):
            pictures = loop_judges.frames_of(facts["kinds"], "video")
            wrong = facts["wrong"] or facts["errors"] or facts["flvmeta"]
            self.verdicts.judge(
                "private_server's stream %d: ffmpeg silent, h264 360x640 and aac, pictures, "
                "flvmeta clean" % number,
                not wrong and pictures >= MIN_PICTURES_PER_LIVE,
                "%d pictures, %d bytes%s" % (pictures, os.path.getsize(path),
                                             ("; " + wrong[:300]) if wrong else ""))

    def picture_times(self):
        """When each picture the server received was taken, on the monotonic clock, as the
        server can tell it: its media time since its stream's first picture, from when that one
        was taken by the quickest trip of any picture of the stream (so late by that trip alone,
        and unmoved by a stall that held pictures back). RTP: a stream of the mirror, its video
        time stamps at 90 kHz; private: a connection, its FLV video tags' times in ms."""
        streams = {}  # stream: [(arrival, media time stamp)] of its pictures, in order
        if self.args.road == "rtp":
            rate = 90000.0
            for number, (_, packets) in enumerate(self.mirror_streams()[0]):
                for _, stamp, at, _ in packets:
                    pictures = streams.setdefault(number, [])
                    if all(stamp != seen for _, seen in pictures[-64:]):
                        pictures.append((at, stamp))
        else:
            rate = 1000.0
            records = loop_peers.control(self.server.ports["control_port"], "packets",
                                         query="?command=356")
            for record in records:
                tag = base64.b64decode(record.get("payload_b64", ""))
                # An FLV tag of coded pictures: type 9, AVC packet type 1 at byte 12.
                if record.get("error") or len(tag) < 13 or tag[0] & 0x1F != 9 or tag[12] != 1:
                    continue
                stamp = int.from_bytes(tag[4:7], "big") | tag[7] << 24
                pictures = streams.setdefault(record["connection"], [])
                if all(stamp != seen for _, seen in pictures[-64:]):
                    pictures.append((record["monotonic"], stamp))
        taken = []
        for pictures in streams.values():
            first_stamp = pictures[0][1]
            # Both kinds of time stamp are 32 bits wide and may wrap.
            since_first = [((stamp - first_stamp) % (1 << 32)) / rate for _, stamp in pictures]
            # The first picture was taken when the quickest picture's trip says.
            first_taken = min(at - since for (at, _), since in zip(pictures, since_first))
            taken += [first_taken + since for since in since_first]
        return sorted(taken)

    def judge_pictures_after(self, since):
        """Pictures taken after the fault kept reaching the server."""
        taken = self.picture_times()
        after = [at for at in taken if since is not None and at >= since]
        self.verdicts.judge(
            "pictures taken after the %s reached the server" % (
                "second start" if self.args.case == "double" else "hand-over"),
            len(after) >= MIN_PICTURES_AFTER,
            "%d of %d pictures taken from %s s on (monotonic), the last at %s" % (
                len(after), len(taken), "%.2f" % since if since is not None else "never",
                "%.2f" % taken[-1] if taken else "none"))

    def judge_services(self, codes):
        if self.args.case == "failed_launch":
            self.verdicts.judge("no tovani ran", not codes, "exit codes %s" % codes)
        else:
            super().judge_services(codes)

    def close(self, keep):
        if self.mirror:
            self.mirror.stop()
        super().close(keep)


def run_name(args):
    """The name of a run's kept folder: the case, the road and a plug-in other than sarvo."""
    return "-".join([args.case, args.road] + ([args.plugin] if args.plugin != "sarvo" else []))


def removed_recordings(log):
    """The paths of the recordings without a picture that the recorder took away, as the
    service's log names them."""
    return re.findall(r"Record removed: (\S+): no picture written", log)


def sized_streams_verdict(kinds, size):
    """'' when there is one h264 stream of `size` and one aac stream, else what is wrong: the
    whole loop's verdict (loop_judges.streams_verdict), with `size` in place of its own."""
    video = kinds["video"]
    if len(video) == 1 and (video[0].get("width"), video[0].get("height")) == size:
        width, height = loop_judges.EXPECTED_SIZE
        kinds = dict(kinds, video=[dict(video[0], width=width, height=height)])
    return loop_judges.streams_verdict(kinds)


def frame_places(path, input_format=None):
    """(byte position, (width, height)) of each picture ffprobe decodes of a file's first video
    stream, in their order."""
    done = loop_judges.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "frame=pkt_pos,width,height", "-of", "json"] +
                           loop_judges.input_of(path, input_format))
    if done.returncode != 0:
        raise ToolError("ffprobe %s: %s" % (path, done.stderr.decode()[-300:]))
    return [(int(frame["pkt_pos"]), (frame["width"], frame["height"]))
            for frame in json.loads(done.stdout or b"{}").get("frames", [])]


def losses_before(packets, timestamps):
    """For each picture of a video stream (`timestamps`, its RTP time stamps in order), whether
    packets were lost just before it: its first sequence number does not follow the last one of
    the picture before. `packets` are the stream's (sequence, time stamp, ...) tuples."""
    if not packets:
        return [False] * len(timestamps)
    first = min(packets, key=lambda packet: packet[2])[0]
    spans = {}
    for packet in packets:
        place = (packet[0] - first) & 0xFFFF
        low, high = spans.get(packet[1], (place, place))
        spans[packet[1]] = (min(low, place), max(high, place))
    lost = [False]
    for earlier, later in zip(timestamps, timestamps[1:]):
        lost.append(spans[later][0] != spans[earlier][1] + 1)
    return lost


def unread_after_loss(unread, keys, lost):
    """(pictures unread after a loss, what is wrong or ''): a picture ffprobe could not read
    (`unread`) is one that follows a loss (`lost`) with no key picture (`keys`) between, at most
    MAX_UNREAD_AFTER_LOSS after each loss."""
    counted, elsewhere, over = 0, [], []
    since_loss = None  # pictures unread since the last loss, until a key picture
    for number, (missing, key, loss) in enumerate(zip(unread, keys, lost)):
        if loss:
            since_loss = 0
        if key:
            since_loss = None
        if not missing:
            continue
        if since_loss is None:
            elsewhere.append(number)
            continue
        since_loss += 1
        counted += 1
        if since_loss == MAX_UNREAD_AFTER_LOSS + 1:
            over.append(number)
    wrong = []
    if elsewhere:
        wrong.append("pictures %s unread though no loss came before them" % elsewhere[:10])
    if over:
        wrong.append("more than %d unread after the losses before %s" % (
            MAX_UNREAD_AFTER_LOSS, over))
    return counted, "; ".join(wrong)


def times_going_back(stamps):
    """The places where 32-bit RTP time stamps, in sequence order, step back."""
    return [number for number in range(1, len(stamps))
            if (stamps[number] - stamps[number - 1]) & 0xFFFFFFFF >= 0x80000000]


def kept_stream_captures(sizes, keys, arrivals, wanted):
    """The captures one kept stream carried, from its decoded pictures in their order: `sizes`
    [(width, height)], `keys` [whether the picture is a key picture carrying its parameter sets]
    and `arrivals` [the monotonic arrival of its first packet]. The captures are the runs of
    pictures of one size, each beginning at a key picture; `wanted` are the captures' sizes in
    their order. Returns ([the arrivals of each run's pictures], what is wrong or '')."""
    if not (len(sizes) == len(keys) == len(arrivals)):
        return [], "%d sizes, %d key marks, %d arrivals" % (len(sizes), len(keys), len(arrivals))
    runs = []
    for number, size in enumerate(sizes):
        if not runs or runs[-1][0] != size:
            runs.append([size, number, 0])
        runs[-1][2] += 1
    found = [tuple(size) for size, _, _ in runs]
    wrong = []
    if found != list(wanted):
        wrong.append("pictures of %s in turn, not of %s" % (found, list(wanted)))
    short = [count for _, _, count in runs if count < MIN_PICTURES_PER_LIVE]
    if short:
        wrong.append("a capture of %s pictures" % short)
    unkeyed = [number for _, number, _ in runs if not keys[number]]
    if unkeyed:
        wrong.append("a capture beginning at picture %s, no key picture with its parameter "
                     "sets" % unkeyed)
    return [arrivals[begin:begin + count] for _, begin, count in runs], "; ".join(wrong)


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


def run(args):
    base = tempfile.mkdtemp(prefix="sorvetil-lifecycle-%s-" % run_name(args))
    lifecycle = LifecycleRun(args, base)
    print("lifecycle %s on the %s road with %s: %s" % (args.case, args.road, args.plugin, base),
          flush=True)
    return loop_run.run_and_summarise(
        lifecycle, "%s on the %s road with %s" % (args.case, args.road, args.plugin),
        os.path.join(args.out, run_name(args)))


def add_run_arguments(parser):
    """The programs of the loop and the folder the runs' files are kept in."""
    for program in ("--browser-host", "--sarvo", "--tovani", "--private-server"):
        parser.add_argument(program, required=True)
    parser.add_argument("--quillet", help="the ActiveX control, for --plugin quillet")
    parser.add_argument("--winstub-helper",
                        help="winstub_test_helper, which sends WM_COPYDATA in the handover case")
    parser.add_argument("--out", required=True)


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    add_run_arguments(parser)
    parser.add_argument("--road", choices=sorted(ROADS), required=True)
    parser.add_argument("--case", choices=CASES, required=True)
    parser.add_argument("--plugin", choices=sorted(loop_run.PLUGIN_FLAGS), default="sarvo")
    parser.add_argument("--cycles", type=int, default=20)
    parser.add_argument("--live-ms", type=int, default=1500)
    parser.add_argument("--outage-s", type=int, default=60)
    parser.add_argument("--hold-s", type=int, default=LAUNCH_HOLD_S,
                        help="how long the slow launch holds the service's start back")
    parser.add_argument("--timeout-s", type=int, default=900,
                        help="the bound on the page's whole run")
    args = parser.parse_args(argv)
    if args.plugin == "quillet" and not args.quillet:
        parser.error("--plugin quillet needs --quillet")
    if args.case == "handover" and not args.winstub_helper:
        parser.error("the handover case needs --winstub-helper")
    if args.case == "road_move" and args.road != "rtp":
        parser.error("the road move starts on the RTP road")
    if args.case == "unreadable" and args.road != "rtp":
        parser.error("the unreadable settings are judged on the RTP road")
    if args.case == "burst" and args.road != "rtp":
        parser.error("the settings in quick succession are judged on the RTP road")
    if args.case == "outage_change" and args.road != "rtp":
        parser.error("the device change during an outage is the RTP road's")
    if args.case == "micswitch" and args.road != "rtp":
        parser.error("the microphone change is judged at media_server")
    return args


if __name__ == "__main__":
    sys.exit(loop_run.main(sys.argv[1:], parse, run))
