#!/usr/bin/env python3
"""CPU of the service over a live on one publishing road, against an ffmpeg pipeline doing the
same work, and the road's capture-to-wire latency.

The page (browser_host with the NPAPI plug-in, in the whole loop's folders and peers) launches
the service, sets the synthetic devices in portrait with the road's protocol, starts a live and
keeps it for the measured seconds. After a warm-up, ffmpeg starts beside the live: it encodes
the same pictures (the synthetic camera's own, 640x480 YUY2 at 15 per second, written into
its input by camera_pictures; a 1 kHz tone) cropped and scaled to the service's output with
the x264 settings the service logged for its encoder (preset, tune, bit rate, VBV, key-frame
interval, threads, analysis), AAC at the bit rate, sample rate and channels of the service's
audio so far, and sends it the road's way (FLV over TCP, or RTP) to a loopback sink. After
ffmpeg's own warm-up both CPU windows (user + system of all threads, from /proc) open and close
together on the monotonic clock, so both sides see the same load; the load average is printed
beside them. The synthetic devices' threads inside the service (by the names they give
themselves) are counted apart, since a real deployment has none, but for the share of them
that the service's own sinks ran (the copy and post of every picture and audio packet, as a
real driver's thread would run them), which the service measures itself and logs when
capture stops; the ratio is taken on the service with that share and without the rest. Both
sides' video bit rates and context switches per second are printed beside it. A window
that is not whole (the live or ffmpeg ended inside it) gives no ratio, and says so.
On the RTP road the latency runs from the camera's hand-over of each picture (the synthetic
camera's frame-time file) to its first packet's arrival at media_server (capture_latency.py).

usage: loop_road_bench.py --browser-host P --sarvo SO --tovani P --camera-pictures P
                          --out DIR [--road rtp] [--seconds 60] [--warmup 3] [--smoke]

--smoke checks facts only (a live came up, both sides were measured, ffprobe reads ffmpeg's
stream, ffmpeg's pictures are the camera's and its AAC has the service's rate and channels,
the synthetic devices' threads were found and the service measured its sinks on them, every
picture at media_server maps to a camera frame) and never a figure.
Without it a run also judges that the live kept working all through: the server's pictures
span the live without a gap, and the service held its threads, descriptors and memory steady
over the window (run it for minutes: --seconds 600). Every figure measured is printed with
the verdicts beside it, whichever verdict fails; the exit code is 1 when one failed.
"""

import argparse
import base64
import contextlib
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "testing", "loop_demo"))

import loop_demo  # noqa: E402
import loop_judges  # noqa: E402
import loop_peers  # noqa: E402
import loop_processes  # noqa: E402
import loop_scripts  # noqa: E402
from loop_processes import RunError  # noqa: E402

import capture_latency  # noqa: E402
import device_threads  # noqa: E402
import ffmpeg_reference  # noqa: E402
import h264_stream  # noqa: E402
import process_cpu  # noqa: E402

OUTPUT_SIZE = (360, 640)  # the portrait output
CAPTURE_SIZE = (640, 480)
PUBLISH_RTP = 502
VIDEO_PAYLOAD_TYPE = 96
AUDIO_PAYLOAD_TYPE = 97
LIVE_WAIT_MS = 30000
ROADS = {"rtp": {"protocol": 1}, "private": {"protocol": 0}}
CAMERA_RATE = 15  # pictures per second of the device script's camera
VIDEO_CLOCK_RATE = 90000
# The engine places AAC frames on a 48 kHz RTP timeline; ffmpeg's RTP muxer stamps them at
# the sample rate it encodes.
AUDIO_CLOCK_RATE = 48000
MAX_PICTURE_GAP_S = 0.5
# How much longer than the run's own steps the page keeps the live at the most, should the
# driver never tell it that the windows are over: the driver's steps before the windows (ffmpeg's
# start, the look for the devices' threads) took tens of seconds on a loaded machine.
LIVE_BOUND_SLACK_S = 300
# Should the page stop at that bound after all, the window must have closed at least this long
# before it, so that a late reading of the page's live event cannot hide a live that ended
# inside it.
WINDOW_MARGIN_S = 2.0
# The service's CPU without its synthetic devices at most this many times ffmpeg's.
CPU_TARGETS = {"rtp": 0.9, "private": 1.0}
# Like for like: both sides' video bit rates within this share of each other.
BIT_RATE_SPREAD = 0.25
# A statistics upload's socket or thread may be open at one end of the window and not at the
# other; a picture's worth of memory a second adds up to far more over minutes.
HOLDING_SLACK = {"threads": 2, "descriptors": 2, "rss_kib": 16 * 1024}


def page_steps(road, seconds, until_file=None):
    """The whole loop's page, cut to one live of `seconds` on the road; with `until_file`, the
    live ends earlier, as soon as that file exists (the driver's word that its measure is done),
    and `seconds` only bounds it."""
    if road == "rtp":
        start = {"call": "StartLive", "args": [loop_scripts.live_json()]}
    else:
        start = {"call": "StartLiveByAlias", "args": [loop_scripts.alias_live_json()]}
    return [
        {"window": loop_scripts.VIEW},
        {"call": "Launch", "args": [loop_scripts.USER_ID, loop_scripts.ROOM, ""]},
        {"wait_event": "ReceiveDevicesV2", "timeout_ms": loop_scripts.SERVICE_START_MS},
        {"call": "SetDeviceV2", "args": [
            loop_scripts.CAMERA_ID, loop_scripts.MICROPHONE_ID, loop_scripts.SPEAKER_ID,
            loop_scripts.encoder_settings(ROADS[road]["protocol"])]},
        {"wait_event": "OnSetDeviceResult", "timeout_ms": loop_scripts.SERVICE_START_MS},
        # The preview runs a moment before the live, as on the whole loop's page.
        {"pause_ms": loop_scripts.Timing().settle_ms},
        start,
        {"wait_event": "UploadSuccessDone", "timeout_ms": LIVE_WAIT_MS},
    ] + [dict({"pause_ms": step}, **({"until_file": until_file} if until_file else {}))
         for step in pause_steps(int(seconds * 1000))] + [
        {"call": "StopLive", "args": []},
        {"wait_event": "StopDone", "timeout_ms": 15000},
        {"destroy": True},
    ]


def pause_steps(ms, longest=600000):
    """A pause cut into page steps browser_host takes (at most ten minutes each)."""
    return [min(longest, ms - at) for at in range(0, ms, longest)] or [0]


def rtp_payload(packet):
    """The payload of an RTP packet (after CSRCs, header extension and before padding)."""
    if len(packet) < 12:
        return b""
    at = 12 + 4 * (packet[0] & 0x0F)
    if packet[0] & 0x10 and len(packet) >= at + 4:
        at += 4 + 4 * int.from_bytes(packet[at + 2:at + 4], "big")
    end = len(packet) - (packet[-1] if packet[0] & 0x20 else 0)
    return packet[at:end] if at <= end else b""


def published_streams(media_control_port):
    """The stream's video pictures as media_server received them, and the mean bit rate of its
    audio payloads (kbit/s) over their RTP time."""
    records = loop_peers.media_packets(media_control_port, command=PUBLISH_RTP, direction="in")
    video, audio = [], []
    for record in records:
        if not record.get("has_rtp"):
            continue
        packet = (record["rtp_seq"], record["rtp_timestamp"], record["monotonic"],
                  rtp_payload(base64.b64decode(record["payload_b64"])))
        if record["payload_type"] == VIDEO_PAYLOAD_TYPE:
            video.append(packet)
        elif record["payload_type"] == AUDIO_PAYLOAD_TYPE:
            audio.append(packet)
    if not video:
        kinds = sorted({(record["payload_type"], record["error"]) for record in records})
        raise RunError("the video reaches media_server",
                       "%d packets, none of video (payload type, error): %s" % (
                           len(records), kinds[:10]))
    return h264_stream.access_units(video), rtp_kbps(audio, AUDIO_CLOCK_RATE)


def rtp_packets(datagrams):
    """(sequence number, RTP time stamp, order of arrival, payload) of RTP datagrams."""
    return [(int.from_bytes(datagram[2:4], "big"), int.from_bytes(datagram[4:8], "big"),
             float(at), rtp_payload(datagram))
            for at, datagram in enumerate(datagrams) if len(datagram) >= 12]


def rtp_kbps(packets, clock_rate):
    """The mean bit rate (kbit/s) of the payloads of (sequence, time stamp, arrival, payload)
    packets of one stream over their media time: the stream's own clock, which no step of a
    machine's clock moves. None when they span no time."""
    if len(packets) < 2:
        return None
    first = packets[0][1]
    times = [((packet[1] - first + (1 << 31)) & 0xFFFFFFFF) - (1 << 31) for packet in packets]
    span = (max(times) - min(times)) / clock_rate
    if span <= 0:
        return None
    # The payloads of the last time stamp start the interval after the span.
    last = max(times)
    return 8 * sum(len(packet[3]) for packet, at in zip(packets, times) if at < last) / span / 1000


def units_kbps(units):
    """The mean video bit rate (kbit/s) of access units over their 90 kHz time stamps."""
    return rtp_kbps([(0, unit.timestamp, 0.0, b"".join(unit.nal_units)) for unit in units],
                    VIDEO_CLOCK_RATE)


def decode_code_bits(units, window, folder):
    """The frame number of every picture from the first key picture on, decoded by ffmpeg;
    returns (pictures fed, number per picture, None where unreadable) or raises when ffmpeg
    lost a picture. The
    pictures' time stamps, arrivals and NAL unit types are kept beside the run's files."""
    with open(os.path.join(folder, "published_pictures.txt"), "w", encoding="ascii") as out:
        for unit in units:
            out.write("%d %.6f %s%s\n" % (unit.timestamp, unit.first_arrival, ",".join(
                str(nal[0] & 0x1F) for nal in unit.nal_units if nal), " broken" * unit.broken))
    first_key = next((i for i, unit in enumerate(units)
                      if any(nal and nal[0] & 0x1F == 5 for nal in unit.nal_units)), None)
    if first_key is None:
        raise RunError("the published video decodes", "no key picture reached media_server")
    fed = units[first_key:]
    path = os.path.join(folder, "published.h264")
    with open(path, "wb") as out:
        for unit in fed:
            out.write(unit.annex_b())
    numbers, complaint = frame_numbers(path, window)
    if complaint is not None or len(numbers) != len(fed):
        raise RunError("the published video decodes", "ffmpeg decoded %d of %d pictures: %s" % (
            len(numbers), len(fed), complaint or ""))
    return fed, numbers


CODE_ROWS_READ = 32  # the code's rows as scaled, with room


def frame_numbers(path, window):
    """The camera frame number of every picture of a video file (None where unreadable),
    decoded by ffmpeg, and ffmpeg's complaint when it failed (else None)."""
    if window.rows > CODE_ROWS_READ:
        return [], "the code lies below row %d" % CODE_ROWS_READ
    decoded = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-vf", "crop=%d:%d:0:0" % (
            window.width, CODE_ROWS_READ), "-fps_mode", "passthrough", "-f", "rawvideo",
         "-pix_fmt", "gray", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    picture = window.width * CODE_ROWS_READ
    numbers = [window.read(decoded.stdout[i * picture:(i + 1) * picture])
               for i in range(len(decoded.stdout) // picture)]
    if decoded.returncode != 0:
        return numbers, decoded.stderr.decode(errors="replace")[-300:]
    return numbers, None


def camera_order(numbers):
    """What fails of pictures being the camera's own from its first frame on, in order: every
    picture reads its frame number, the first is frame 0 and each the one after the last.
    [] when all holds."""
    if not numbers:
        return ["no pictures"]
    unreadable = sum(1 for number in numbers if number is None)
    if unreadable:
        return ["%d of %d pictures show no readable frame number" % (unreadable, len(numbers))]
    if numbers[0] != 0:
        return ["the first picture is camera frame %d" % numbers[0]]
    out_of_order = [(a, b) for a, b in zip(numbers, numbers[1:]) if b != a + 1]
    if out_of_order:
        return ["%d pictures out of the camera's order (after frame %d came %d)" % (
            (len(out_of_order),) + out_of_order[0])]
    return []


def picture_flow(times, seconds, rate=CAMERA_RATE):
    """What fails of pictures flowing all through a live, from their times (seconds, in stream
    order): they span at least `seconds`, no two follow more than half a second apart, and
    their count is at least 95 % of the camera's over the span. [] when all holds."""
    if len(times) < 2:
        return ["%d pictures" % len(times)]
    failures = []
    span = times[-1] - times[0]
    if span < seconds:
        failures.append("the pictures span %.1f s of a %g s live" % (span, seconds))
    gap, at = max((b - a, a - times[0]) for a, b in zip(times, times[1:]))
    if gap > MAX_PICTURE_GAP_S:
        failures.append("%.2f s without a picture %.1f s in" % (gap, at))
    if len(times) < 0.95 * rate * span:
        failures.append("%d pictures over %.1f s, fewer than 95 %% of %d a second" % (
            len(times), span, rate))
    return failures


def held_steady(started, stopped):
    """What fails of the service holding its threads, descriptors and memory over the window,
    from process_cpu.holdings at its two ends. [] when all holds."""
    return ["%s %d -> %d" % (name, started[name], stopped[name])
            for name, slack in HOLDING_SLACK.items()
            if stopped[name] - started[name] > slack
            or (name != "rss_kib" and started[name] - stopped[name] > slack)]


def rtp_picture_times(units):
    """Seconds from the first picture of access units rebuilt from RTP (90 kHz clock)."""
    return [((unit.timestamp - units[0].timestamp) & 0xFFFFFFFF) / 90000 for unit in units]


def flv_picture_times(path):
    """The time of each video packet of an FLV file, by ffprobe."""
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
         "-of", "csv=p=0", path], stdout=subprocess.PIPE, text=True, timeout=300)
    return [float(line) for line in probe.stdout.split() if line.strip()]


class Verdicts:
    """What a run judged, in order: (verdict, what it found, whether it held). A failed verdict
    does not end the run: every figure that can still be measured is, and printed beside it."""

    def __init__(self):
        self.judged = []

    def judge(self, verdict, failures, fact):
        """Records `fact` when `failures` (texts) is empty, else the failures."""
        self.judged.append((verdict, "; ".join(failures) if failures else fact, not failures))
        return not failures

    def fail(self, verdict, detail):
        self.judged.append((verdict, detail, False))

    @property
    def failed(self):
        return [(verdict, detail) for verdict, detail, held in self.judged if not held]


def judge_long_run(service, times, result, verdicts):
    """The live kept working from its start to its stop (a run without --smoke)."""
    gaps = [b - a for a, b in zip(times, times[1:])]
    verdicts.judge("pictures reach the server all through the live",
                   picture_flow(times, service.args.seconds),
                   "%d pictures over %.1f s at the server, none more than %.2f s apart" % (
                       len(times), times[-1] - times[0], max(gaps)) if gaps else "")
    started, stopped = service.window.held_started, service.window.held_stopped
    result["service_held"] = {"started": started, "stopped": stopped}
    verdicts.judge("the service holds its threads, descriptors and memory steady",
                   held_steady(started, stopped),
                   "the service held steady over %.0f s: %s" % (
                       service.window.elapsed_seconds, ", ".join(
                           "%s %d -> %d" % (name, started[name], stopped[name])
                           for name in HOLDING_SLACK)))


def load_average():
    """The 1-, 5- and 15-minute load averages now."""
    return list(os.getloadavg())


def flv_kbps(path, stream="a:0"):
    """The mean bit rate (kbit/s) of one stream of an FLV file over its packets' media time,
    by ffprobe; None when it spans no time."""
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
         "packet=size,pts_time", "-of", "json", path], stdout=subprocess.PIPE, timeout=120)
    packets = [packet for packet in json.loads(probe.stdout or b"{}").get("packets", [])
               if "pts_time" in packet and "size" in packet]
    times = [float(packet["pts_time"]) for packet in packets]
    if len(times) < 2 or max(times) <= min(times):
        return None
    last = max(times)
    return 8 * sum(int(packet["size"]) for packet, at in zip(packets, times) if at < last) / (
        last - min(times)) / 1000


def probe_streams(path):
    """ffprobe's "codec width height" of each stream of a file."""
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
         "csv=p=0", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        timeout=120)
    return probe.stdout.split()


def standard_rate(kbps):
    """The nearest of the rates an AAC encoder is given."""
    return min((16, 24, 32, 48, 64, 96, 128, 160, 192, 256), key=lambda rate: abs(rate - kbps))


def logged_x264_settings(log):
    """(preset, tune, options) of the service's own x264 from the last start it logged."""
    lines = [line for line in log.splitlines() if "x264 settings: " in line]
    if not lines:
        return None
    words = dict(word.split("=", 1) for word in lines[-1].split("x264 settings: ", 1)[1].split()
                 if "=" in word)
    return words.get("preset"), words.get("tune"), words.get("options")


def logged_engine_settings(log):
    """(preset, tune, options) of the engine encoder from the codec text it was last made
    with. The stand-in engine runs x264 with that preset and tune "zerolatency", key pictures
    every gop_size pictures and nowhere else, the mean rate and a VBV of the maximum rate over
    one second, and its look-ahead analysis on two threads."""
    lines = [line for line in log.splitlines() if "engine video codec params:" in line]
    if not lines:
        return None
    try:
        params = json.loads(lines[-1].split("engine video codec params:", 1)[1])["codecParams"]
        gop = int(params["gop_size"])
        rate = int(params["video_bits_rate"]) // 1000
        peak = max(int(params["max_bits_rate"]) // 1000, rate)
        preset = str(params["preset"])
    except (ValueError, KeyError, TypeError):
        return None
    return preset, "zerolatency", (
        "keyint=%d:min-keyint=%d:scenecut=0:bitrate=%d:vbv-maxrate=%d:vbv-bufsize=%d:"
        "lookahead-threads=2" % (gop, gop, rate, peak, peak))


def encode_settings(road, log, audio_kbps, audio_format):
    logged = logged_engine_settings(log) if road == "rtp" else logged_x264_settings(log)
    if not logged or not all(logged):
        raise RunError("the service logs its encoder settings", "no settings line in the log")
    return ffmpeg_reference.EncodeSettings(*logged, audio_bit_rate=standard_rate(audio_kbps),
                                           audio_format=audio_format)


def aac_format_of(path):
    """(sample rate, channels) of the AAC core stream of an FLV file, None when it holds none
    (yet)."""
    try:
        return loop_judges.aac_format(path) if path and os.path.exists(path) else None
    except loop_judges.ToolError:
        return None


def service_audio_file(service):
    """The file that holds the AAC the service sends on its road: private_server's joined FLV,
    or on the RTP road (whose engine sends bare frames and no configuration) the service's
    newest recording, which the same encoder feeds."""
    if service.road == "private":
        return service.roots.private_sink
    recordings = glob.glob(os.path.join(service.roots.records, "*.flv"))
    return max(recordings, key=os.path.getmtime) if recordings else None


def sdp_audio_format(text):
    """(sample rate, channels) of the AAC that an SDP's audio section names in its rtpmap
    (MPEG4-GENERIC/rate[/channels]), None when it names none."""
    match = re.search(r"^a=rtpmap:\d+ MPEG4-GENERIC/(\d+)(?:/(\d+))?\s*$", text,
                      re.MULTILINE | re.IGNORECASE)
    return (int(match.group(1)), int(match.group(2) or 1)) if match else None


# What the service logs at the end of a capture: the CPU its own sinks spent on the capture
# devices' threads (the copy of every picture and audio packet and the post to the main thread).
SINKS_LINE = re.compile(
    r"Capture stopped: the sinks took (\d+(?:\.\d+)?) ms of CPU on the capture threads over "
    r"(\d+(?:\.\d+)?) s \((\d+) pictures, (\d+) audio packets\)")


def sinks_cpu_per_second(log):
    """CPU seconds a second of capture that the service's sinks spent on the devices' threads,
    as the service measured it over its last capture, and the line's figures; (None, None) when
    the log holds no such line."""
    found = SINKS_LINE.findall(log)
    if not found:
        return None, None
    cpu_ms, span_s, pictures, packets = found[-1]
    span = float(span_s)
    if span <= 0:
        return None, None
    return float(cpu_ms) / 1000 / span, {"cpu_ms": float(cpu_ms), "span_s": span,
                                          "pictures": int(pictures), "packets": int(packets)}


class ServiceRun:
    """One live of the service through the page, with its CPU window and, in the same stretch
    of time, ffmpeg's."""

    def __init__(self, road, args, base):
        self.road = road
        self.args = args
        self.base = base
        self.roots = loop_scripts.Roots(base)
        self.frame_times = os.path.join(base, "camera.times")
        self.peers = []
        self.services = loop_processes.ServiceWatch(args.tovani)
        self.browser = None
        self.window = None
        self.reference = None
        self.reference_error = None
        self.load = {}
        self.outcome = {}
        # The page stops the live once this file exists: the driver writes it when its windows
        # are over (or it gave up), whatever the machine's load made its steps before them take.
        self.windows_over = os.path.join(base, "windows-over")
        self.live_seen = None       # monotonic, when the page's live event was read
        self.page_stop_due = None   # monotonic, by when the page stops the live at the latest
        self.ended_early = None     # the page's line that ended the live before its StopLive
        self.device_threads = None  # {thread id: label} of the synthetic devices
        self.device_threads_error = None

    def write(self):
        # settings.ini and the files the page and devices are then written over.
        self.roots.write("full", self.base, loop_scripts.Timing())
        devices = json.loads(json.dumps(loop_scripts.DEVICE_SCRIPT))
        devices["cameras"][0]["frame_times"] = self.frame_times
        with open(self.roots.device_script, "w", encoding="utf-8") as out:
            json.dump(devices, out)
        with open(self.roots.page_script, "w", encoding="utf-8") as out:
            json.dump({"steps": page_steps(self.road, live_bound_seconds(self.args),
                                           self.windows_over)}, out)

    def start_peers(self):
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        python = [sys.executable, "-u"]
        lifetime = str(int(live_bound_seconds(self.args) + 300))
        server = "media_server" if self.road == "rtp" else "private_server"
        for name in ("http_peer", server):
            self.peers.append(loop_processes.Peer(
                name, python + [os.path.join(ROOT, "testing", name, name + ".py"), "serve",
                                "--max-lifetime-s", lifetime], self.base, env))
        if self.road == "rtp":
            loop_peers.script_rtp_road(self.peers[0].ports["port"], self.peers[1].ports)
        else:
            loop_peers.script_private_road(self.peers[0].ports["port"], self.peers[1].ports,
                                           self.roots.private_sink)
            # The statistics the service sends on this road are answered as on the RTP road.
            for route in ("report", "log_control", "stats_flv_start", "stats_flv_report"):
                loop_peers.control(self.peers[0].ports["port"], "script", {
                    "route": route, "default": {"status": 200, "body": "{}"}})

    def live(self):
        env = self.roots.environment(self.peers[0].ports["port"])
        self.browser = loop_demo.BrowserHostRun(
            [self.args.browser_host, "--npapi", self.args.sarvo, "--url", loop_scripts.PAGE_URL,
             "--script", self.roots.page_script, "--service", self.args.tovani], env, self.base)
        self.services.add_parent(self.browser.pid)
        timeout = live_bound_seconds(self.args) + 120
        player = threading.Thread(
            target=lambda: self.outcome.update(played=self.browser.play(self.services, timeout)),
            daemon=True)
        player.start()
        try:
            self._measure(player)
        finally:
            # Measured or given up: the live and ffmpeg stop now.
            self.tell_windows_over()
        player.join(timeout)
        self.ended_early = ended_before_page_stop(self.browser.lines)
        code = self.outcome.get("played", (None,))[0]
        if code != 0:
            raise RunError("browser_host exits 0", "exit %s: %s" % (
                code, loop_processes.tail(self.browser.stderr_path).strip()))

    def tell_windows_over(self):
        """The page stops the live, and ffmpeg its stream."""
        with open(self.windows_over, "w", encoding="ascii"):
            pass
        if self.reference:
            self.reference.interrupt()

    def camera_input(self):
        try:
            return ffmpeg_reference.CameraInput(self.args.camera_pictures,
                                                self.roots.device_script, CAPTURE_SIZE,
                                                CAMERA_RATE)
        except (OSError, ValueError, subprocess.SubprocessError) as error:
            raise RunError("ffmpeg gets the camera's pictures", str(error)) from error

    def _measure(self, player):
        deadline = time.monotonic() + LIVE_WAIT_MS / 1000 + 60
        while time.monotonic() < deadline and player.is_alive():
            events = [line for line in list(self.browser.lines) if "name" in line]
            failed = [line for line in events if line["name"] == "NotifyError"]
            if failed:
                raise RunError("the live starts", json.dumps(failed[0]))
            if any(line["name"] == "UploadSuccessDone" for line in events):
                # The page's pause to StopLive began when it heard the event, before this.
                self.live_seen = time.monotonic()
                self.page_stop_due = self.live_seen + live_bound_seconds(self.args)
                break
            time.sleep(0.01)
        else:
            raise RunError("the live starts", "no UploadSuccessDone event; browser_host: " +
                           loop_processes.tail(self.browser.stderr_path).strip()[-2000:])
        if len(self.services.seen) != 1:
            raise RunError("one service runs", "services %s" % self.services.seen)
        time.sleep(self.args.warmup)
        # ffmpeg takes the settings the service logged and its audio rate so far, and warms up
        # while the live goes on; then both windows open together.
        try:
            self.reference = ReferenceRun(self.road, reference_settings(self),
                                          reference_seconds(self.args), self.base,
                                          self.camera_input())
            time.sleep(self.args.warmup)
        except RunError as error:
            self.reference_error = error
        # Told apart before the windows open, so that looking costs neither side's window.
        try:
            self.device_threads = device_threads.find_threads(self.services.seen[0])
        except (OSError, ValueError, subprocess.SubprocessError) as error:
            self.device_threads_error = "%s: %s" % (type(error).__name__, error)
        self.window = process_cpu.CpuWindow(self.services.seen[0], time.monotonic)
        reference_window = self.reference.window if self.reference else None
        self.load["started"] = load_average()
        if not self.window.start():
            raise RunError("the service's CPU is read", "no /proc entry")
        if reference_window and not reference_window.start():
            self.reference_error = RunError("ffmpeg's CPU is read", "ffmpeg ended before its "
                                            "window: " + self.reference.error_tail())
        time.sleep(self.args.seconds)
        service_read = self.window.stop()
        if reference_window and self.reference_error is None:
            reference_window.stop()
        self.load["stopped"] = load_average()
        if not service_read:
            raise RunError("the service's CPU is read", "the service ended during the window")

    def stop(self):
        if self.reference:
            self.reference.kill()
        if self.browser and self.browser.process.poll() is None:
            self.browser.process.kill()
            self.browser.process.wait()
        self.services.poll()
        for pid, code in self.services.reap().items():
            if code is None and loop_processes.process_state(pid) == "running":
                os.kill(pid, 9)
        self.services.reap()
        for peer in self.peers:
            peer.stop()


def live_bound_seconds(args):
    """How long the page keeps the live at the most: the service's warm-up, ffmpeg's start and
    warm-up, the window, and room for a loaded machine's slow steps. The driver ends it sooner,
    when its windows are over."""
    return 2 * args.warmup + args.seconds + LIVE_BOUND_SLACK_S


def ended_before_page_stop(lines):
    """The page's line (StopDone or NotifyError) that ended the live before the page's own
    StopLive, or None: the page's lines come in the order the page had them, and it calls
    StopLive only once the driver's windows are over (or at its bound)."""
    live = False
    for line in lines:
        if line.get("name") == "UploadSuccessDone":
            live = True
        elif line.get("call") == "StopLive":
            return None
        elif live and line.get("name") in ("StopDone", "NotifyError"):
            return line
    return None


def reference_seconds(args):
    """ffmpeg's length at the most: its warm-up, the window and the room the page's live has.
    The driver ends it sooner, once its window is over."""
    return args.warmup + args.seconds + LIVE_BOUND_SLACK_S


# ffmpeg's exit code after it stopped on SIGINT, its trailers written.
FFMPEG_INTERRUPTED = 255


def reference_settings(service):
    """ffmpeg's settings from the service's log and the audio that reached the server so far:
    its bit rate, and its sample rate and channels."""
    if service.road == "rtp":
        audio_kbps = published_streams(service.peers[1].ports["control_port"])[1]
    else:
        audio_kbps = flv_kbps(service.roots.private_sink)
    if audio_kbps is None:
        raise RunError("the audio reaches the server", "no audio after %g s of live" %
                       service.args.warmup)
    path = service_audio_file(service)
    audio_format = aac_format_of(path)
    if audio_format is None:
        raise RunError("the service's AAC format is read", "no AAC in %s after %g s of live" % (
            path or "a recording", service.args.warmup))
    with open(service.roots.service_log, encoding="utf-8", errors="replace") as log:
        return encode_settings(service.road, log.read(), audio_kbps, audio_format)


class ReferenceRun:
    """ffmpeg doing the service's work on the camera's pictures to a loopback sink, with its
    CPU window."""

    def __init__(self, road, settings, seconds, folder, camera):
        self.road = road
        self.settings = settings
        self.seconds = seconds
        self.folder = folder
        self.sdp_path = os.path.join(folder, "ffmpeg.sdp")
        if road == "rtp":
            video = ffmpeg_reference.UdpSink(keep=True)
            audio = ffmpeg_reference.UdpSink(keep=True)
            self.argv = ffmpeg_reference.rtp_command(settings, seconds, OUTPUT_SIZE, video.port,
                                                     audio.port, camera, self.sdp_path)
            self.sinks = [video, audio]
        else:
            sink = ffmpeg_reference.TcpSink(os.path.join(folder, "ffmpeg.flv"), seconds + 30)
            self.argv = ffmpeg_reference.flv_command(settings, seconds, OUTPUT_SIZE, sink.port,
                                                     camera)
            self.sinks = [sink]
        self.pictures_argv = camera.writer(seconds)
        try:
            self.process, self.pictures = ffmpeg_reference.start(self.argv, folder,
                                                                 self.pictures_argv)
        except OSError as error:
            for sink in self.sinks:
                sink.close()
            raise RunError("ffmpeg runs the reference pipeline", str(error)) from error
        self.window = process_cpu.CpuWindow(self.process.pid, time.monotonic)
        self.interrupted = False
        self.video_kbps = self.audio_kbps = None
        self.video_path = os.path.join(folder, "ffmpeg.h264" if road == "rtp" else "ffmpeg.flv")

    def error_tail(self):
        return loop_processes.tail(os.path.join(self.folder, "ffmpeg.err")).strip()

    def finish(self):
        """(what the sink got, ffmpeg's x264 options); raises when ffmpeg failed."""
        try:
            code = self.process.wait(60 if self.interrupted else self.seconds + 60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        for sink in self.sinks:
            sink.close()
        self._end_pictures()
        if code not in ((0, FFMPEG_INTERRUPTED) if self.interrupted else (0,)) or self.window.started is None or self.window.stopped is None or \
                self.window.stopped[1] is None:
            raise RunError("ffmpeg runs the reference pipeline", "exit %s: %s" % (
                code, self.error_tail()))
        if self.road == "rtp":
            stream = b"".join(rtp_payload(datagram) for datagram in self.sinks[0].kept)
            received = "%d + %d RTP packets" % (self.sinks[0].datagrams, self.sinks[1].datagrams)
            units = h264_stream.access_units(rtp_packets(self.sinks[0].kept))
            with open(self.video_path, "wb") as out:
                for unit in units:
                    out.write(unit.annex_b())
            self.video_kbps = units_kbps(units)
            self.audio_kbps = rtp_kbps(rtp_packets(self.sinks[1].kept),
                                       self.settings.audio_format[0])
        else:
            with open(self.sinks[0].path, "rb") as flv:
                stream = flv.read()
            received = "%d FLV bytes" % self.sinks[0].bytes
            self.video_kbps = flv_kbps(self.video_path, "v:0")
            self.audio_kbps = flv_kbps(self.video_path, "a:0")
        return received, h264_stream.x264_options(stream)

    def audio_format(self):
        """(sample rate, channels) of the AAC ffmpeg sent, as its own output says: the SDP it
        wrote for its RTP, or its FLV; None when it does not say."""
        if self.road != "rtp":
            return aac_format_of(self.video_path)
        try:
            with open(self.sdp_path, encoding="utf-8", errors="replace") as sdp:
                return sdp_audio_format(sdp.read())
        except OSError:
            return None

    def interrupt(self):
        """Ends ffmpeg's stream as its -t would: it writes its trailers and exits."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            self.interrupted = True

    def _end_pictures(self):
        """The picture writer ends once ffmpeg stops reading; it is ended if it did not."""
        try:
            self.pictures.wait(10)
        except subprocess.TimeoutExpired:
            self.pictures.kill()
            self.pictures.wait()

    def kill(self):
        for process in (self.process, self.pictures):
            if process.poll() is None:
                process.kill()
                process.wait()


def measure_latency(service, units, result, verdicts):
    frame_times = capture_latency.read_frame_times(service.frame_times)
    window = capture_latency.CodeWindow(CAPTURE_SIZE, OUTPUT_SIZE)
    fed, numbers = decode_code_bits(units, window, service.base)
    latency = capture_latency.measure(frame_times, fed, numbers, window.mask)
    result["latency"] = latency.summary()
    result["latency_ms"] = latency.latencies_ms
    verdicts.judge("every picture maps to a camera frame",
                   [] if latency.mapped() else [latency.summary()],
                   "all %d pictures at media_server map to camera frames" % len(fed))


def judge_published(service, result, verdicts, smoke):
    """What reached the server: its pictures all through the live, the road's own checks, and
    the bit rates of its streams."""
    road = service.road
    if road == "rtp":
        control_port = service.peers[1].ports["control_port"]
        held = loop_peers.control(control_port, "records")
        verdicts.judge("media_server kept every packet of the live",
                       ["%d packets past its limit of %d records went unkept (the RTP road "
                        "holds about 540 s)" % (held["dropped"], held["limit"])]
                       if held["dropped"] else [],
                       "%d records of at most %d" % (held["kept"], held["limit"]))
        units, audio_kbps = published_streams(control_port)
        result["service_video_kbps"] = units_kbps(units)
        result["service_audio_kbps"] = audio_kbps
        if not smoke:
            judge_long_run(service, rtp_picture_times(units), result, verdicts)
        try:
            measure_latency(service, units, result, verdicts)
        except RunError as error:
            verdicts.fail(error.verdict, error.detail)
        return
    streams = probe_streams(service.roots.private_sink)
    if not verdicts.judge("private_server joins one h264 360x640 and one aac stream",
                          [] if streams == ["h264,360,640", "aac"] else [" ".join(streams)],
                          "private_server joined h264 360x640 + aac (ffprobe)"):
        return
    result["service_video_kbps"] = flv_kbps(service.roots.private_sink, "v:0")
    result["service_audio_kbps"] = flv_kbps(service.roots.private_sink, "a:0")
    if not smoke:
        judge_long_run(service, flv_picture_times(service.roots.private_sink), result,
                       verdicts)
        complaints = loop_judges.decode_errors(service.roots.private_sink)
        verdicts.judge("ffmpeg decodes private_server's file without a word",
                       [complaints[:2000]] if complaints else [],
                       "ffmpeg decodes private_server's whole file without a word")


def judge_reference(service, result, verdicts):
    """ffmpeg's half: its figures, what its sink got, and that it encoded the camera's own
    pictures."""
    if service.reference_error is not None:
        verdicts.fail(service.reference_error.verdict, service.reference_error.detail)
        return
    reference = service.reference
    result["settings"] = reference.settings.describe()
    result["ffmpeg_command"] = " ".join(reference.argv)
    result["camera_pictures_command"] = " ".join(reference.pictures_argv)
    try:
        received, options = reference.finish()
    except RunError as error:
        verdicts.fail(error.verdict, error.detail)
        return
    window = reference.window
    result["ffmpeg_cpu_s"] = window.cpu_seconds
    result["ffmpeg_elapsed_s"] = window.elapsed_seconds
    result["ffmpeg_switches"] = window.switches()
    result["ffmpeg_whole"] = window.whole
    result["ffmpeg_received"] = received
    result["ffmpeg_x264_options"] = options
    result["ffmpeg_video_kbps"] = reference.video_kbps
    result["ffmpeg_audio_kbps"] = reference.audio_kbps
    if not verdicts.judge("ffmpeg's stream reaches its sink", [] if options else [received],
                          "ffmpeg's stream reached its sink (%s)" % received):
        return
    ours, theirs = aac_format_of(service_audio_file(service)), reference.audio_format()
    result["service_audio_format"], result["ffmpeg_audio_format"] = ours, theirs
    verdicts.judge("like for like: ffmpeg's AAC has the service's sample rate and channels",
                   [] if ours and ours == theirs else ["tovani %s, ffmpeg %s" % (ours, theirs)],
                   "both %d Hz, %d channel(s)" % tuple(ours or (0, 0)))
    if service.road == "private":
        streams = probe_streams(reference.video_path)
        verdicts.judge("ffmpeg's FLV holds h264 360x640 and aac",
                       [] if streams == ["h264,360,640", "aac"] else [" ".join(streams)],
                       "ffmpeg's FLV holds h264 360x640 + aac (ffprobe)")
    numbers, complaint = frame_numbers(reference.video_path,
                                       capture_latency.CodeWindow(CAPTURE_SIZE, OUTPUT_SIZE))
    verdicts.judge("ffmpeg encodes the camera's own pictures",
                   [complaint] if complaint else camera_order(numbers),
                   "ffmpeg's %d pictures are camera frames 0..%d in order" % (
                       len(numbers), len(numbers) - 1))


def judge_devices(service, result, verdicts):
    """The synthetic devices' threads inside the service were told apart."""
    found = service.device_threads or {}
    result["device_threads"] = {str(tid): label for tid, label in found.items()}
    failures = [service.device_threads_error] if service.device_threads_error else []
    if not failures and "synthetic camera" not in found.values():
        failures.append("no camera thread among %s" % (sorted(found.values()) or "none"))
    verdicts.judge("the synthetic devices' threads inside the service are told apart",
                   failures, ", ".join("%s %d" % (label, tid)
                                       for tid, label in sorted(found.items())))
    measure = result.get("sinks_measure")
    verdicts.judge("the service measures its sinks' work on the devices' threads",
                   [] if measure else ["no sinks' line in the service's log"],
                   "%.1f ms of CPU over %.1f s of capture (%d pictures, %d audio packets)" % (
                       measure["cpu_ms"], measure["span_s"], measure["pictures"],
                       measure["packets"]) if measure else "")


def window_faults(window_stop, page_stop_due, ended_early, service_whole, reference_whole):
    """What keeps the CPU windows from being whole: the live ended before the page stopped it
    (`ended_early`, the page's line that ended it), or the window closed too near the page's
    bound, or either process was not running at both ends. [] when they are whole."""
    faults = []
    if ended_early:
        faults.append("the live ended before the page stopped it: %s" % json.dumps(
            {key: value for key, value in ended_early.items() if key not in ("at", "wall")},
            ensure_ascii=False))
    if page_stop_due is None or window_stop > page_stop_due - WINDOW_MARGIN_S:
        faults.append("the window closed %s before the page's bound for its StopLive, less "
                      "than %g s"
                      % ("?" if page_stop_due is None else
                         "%.1f s" % (page_stop_due - window_stop), WINDOW_MARGIN_S))
    if not service_whole:
        faults.append("the service was not running at both ends of its window")
    if not reference_whole:
        faults.append("ffmpeg was not running at both ends of its window")
    return faults


def service_figures(service, result):
    """The service's window: its CPU with and without its synthetic devices' own work, by
    thread, and its context switches. The devices' threads also run the service's sinks (the
    copy of every picture and audio packet and its post to the main thread), as a real
    driver's threads would: that share, which the service measures itself over the capture,
    counts with the service, and only the rest with the devices."""
    window = service.window
    devices = set(service.device_threads or {})
    result["service_cpu_s"] = window.cpu_seconds
    result["service_elapsed_s"] = window.elapsed_seconds
    result["service_threads"] = window.by_thread_name(leave_out=devices)
    result["device_cpu"] = [
        (label, tid, window.seconds_of([tid]))
        for tid, label in sorted((service.device_threads or {}).items())]
    result["device_cpu_s"] = window.seconds_of(devices)
    try:
        with open(service.roots.service_log, encoding="utf-8", errors="replace") as log:
            rate, result["sinks_measure"] = sinks_cpu_per_second(log.read())
    except OSError:
        rate = None
    # The threads' CPU comes in whole clock ticks, the sinks' share as the service measured it.
    sinks = None if rate is None else min(result["device_cpu_s"], rate * window.elapsed_seconds)
    result["sinks_on_device_threads_s"] = sinks
    result["device_own_cpu_s"] = result["device_cpu_s"] - (sinks or 0.0)
    result["service_own_cpu_s"] = window.cpu_seconds - result["device_own_cpu_s"]
    result["service_switches"] = window.switches()
    result["service_own_switches"] = window.switches(leave_out=devices)
    result["service_switches_by_thread"] = window.switches_by_thread_name(leave_out=devices)
    result["service_whole"] = window.whole
    result["load_average"] = service.load


def judge_figures(service, result, verdicts, smoke):
    """Whether the windows are whole, and, on a run that is not a smoke run, the ratio, its
    target and the bit rates' likeness; the ratio is left out when a window is not whole."""
    if "ffmpeg_cpu_s" not in result or "service_cpu_s" not in result:
        return
    faults = window_faults(service.window.stopped[0], service.page_stop_due,
                           service.ended_early, result["service_whole"],
                           result["ffmpeg_whole"])
    if faults:
        result["ratio_skipped"] = "; ".join(faults)
    if smoke:
        return
    rates = (result.get("service_video_kbps"), result.get("ffmpeg_video_kbps"))
    spread = None if None in rates else abs(rates[0] - rates[1]) / max(rates)
    verdicts.judge("like for like: both video bit rates within %d %% of each other" % (
        100 * BIT_RATE_SPREAD), ["tovani %s, ffmpeg %s kbit/s" % tuple(map(kbps_text, rates))]
        if spread is None or spread > BIT_RATE_SPREAD else [],
        "tovani %s, ffmpeg %s kbit/s" % tuple(map(kbps_text, rates)))
    if not verdicts.judge("both CPU windows are whole", faults,
                          "the live and ffmpeg ran all through both windows"):
        return
    ffmpeg = max(result["ffmpeg_cpu_s"], 1e-9)
    result["cpu_ratio"] = result["service_own_cpu_s"] / ffmpeg
    result["cpu_ratio_without_device_threads"] = (
        result["service_cpu_s"] - result["device_cpu_s"]) / ffmpeg
    result["cpu_ratio_with_devices"] = result["service_cpu_s"] / ffmpeg
    target = CPU_TARGETS[service.road]
    ratio = result["cpu_ratio"]
    # Three decimals, so that a ratio just past its target does not read as the target.
    failures = [] if ratio <= target else ["ratio %.3f" % ratio]
    if result.get("sinks_on_device_threads_s") is None:
        failures.append("the sinks' share of the devices' threads is not known")
    verdicts.judge("target: tovani's CPU without its synthetic devices' own work at most %g x "
                   "ffmpeg's, like for like" % target, failures, "ratio %.3f" % ratio)


def run(args):
    os.makedirs(args.out, exist_ok=True)
    road = args.road
    base = tempfile.mkdtemp(prefix="sorvetil-loop-road-%s-" % road)
    service = ServiceRun(road, args, base)
    result = {"road": road, "seconds": args.seconds, "warmup": args.warmup}
    verdicts = Verdicts()
    try:
        with failures_as_verdicts(verdicts):
            service.write()
            service.start_peers()
            try:
                service.live()
                verdicts.judge("the live came up and the page closed cleanly", [],
                               "browser_host exited 0")
            finally:
                # Whatever failed after the windows, what they measured is kept.
                if service.window and service.window.stopped:
                    service_figures(service, result)
            judge_published(service, result, verdicts, args.smoke)
        if service.window and service.window.stopped:
            with failures_as_verdicts(verdicts):
                judge_devices(service, result, verdicts)
                judge_reference(service, result, verdicts)
                judge_figures(service, result, verdicts, args.smoke)
    finally:
        # Whatever happened, the peers and processes go and the run's files are kept.
        service.stop()
        keep = os.path.join(args.out, road)
        shutil.rmtree(keep, ignore_errors=True)
        shutil.copytree(base, keep, ignore=shutil.ignore_patterns("run"), symlinks=True)
        shutil.rmtree(base, ignore_errors=True)
    result["verdicts"] = verdicts.judged
    failed = verdicts.failed
    if failed:
        result["failed"] = "; ".join("%s: %s" % item for item in failed)
    with open(os.path.join(args.out, road + ".json"), "w", encoding="utf-8") as out:
        json.dump(result, out, indent=1)
    print(report(result, verdicts, args.smoke), flush=True)
    return 1 if failed else 0


@contextlib.contextmanager
def failures_as_verdicts(verdicts):
    """A failure inside is a failed verdict, and the run goes on to its figures and its end: a
    RunError names its own, any other error (a peer that did not answer in time, a tool that
    failed) is named with where it came from."""
    try:
        yield
    except RunError as error:
        verdicts.fail(error.verdict, error.detail)
    except Exception as error:  # noqa: BLE001 - every error ends the run the same way
        where = traceback.extract_tb(error.__traceback__)[-1]
        verdicts.fail("the run goes on without an error", "%s: %s (%s:%d)" % (
            type(error).__name__, error, os.path.basename(where.filename), where.lineno))


def kbps_text(value):
    return "?" if value is None else "%.0f" % value


def per_second(switches, seconds):
    """'N a second (voluntary V, involuntary I)' of (voluntary, involuntary) switches."""
    seconds = max(seconds, 1e-9)
    return "%.0f a second (voluntary %.0f, involuntary %.0f)" % (
        sum(switches) / seconds, switches[0] / seconds, switches[1] / seconds)


def report(result, verdicts, smoke):
    """The run's figures and, beside them, every verdict: met or FAILED with what it found."""
    lines = ["loop road %s, %g s live after %g s warm-up:" % (
        result["road"], result["seconds"], result["warmup"])]
    for verdict, detail, held in verdicts.judged:
        lines.append("  %s: %s: %s" % ("met" if held else "FAILED", verdict, detail))
    if not smoke:
        load = result.get("load_average")
        if load:
            lines.append("  load average over the window (1, 5, 15 min): %s at its start, %s at "
                         "its end" % tuple(" / ".join("%.1f" % value for value in load[end])
                                           for end in ("started", "stopped")))
        if "settings" in result:
            lines.append("  settings from the service's stream: " + result["settings"])
        if "service_video_kbps" in result or "ffmpeg_video_kbps" in result:
            lines.append("  video kbit/s over each stream: tovani %s, ffmpeg %s; audio: tovani "
                         "%s, ffmpeg %s" % tuple(kbps_text(result.get(key)) for key in (
                             "service_video_kbps", "ffmpeg_video_kbps", "service_audio_kbps",
                             "ffmpeg_audio_kbps")))
        if "service_cpu_s" in result:
            elapsed = result["service_elapsed_s"]
            sinks = result.get("sinks_on_device_threads_s")
            lines.append("  tovani CPU %.2f s over %.1f s; without its synthetic devices' own "
                         "work %.2f s (%.1f %% of a core); the devices' threads %.2f s (%s), of "
                         "which the service's sinks %s" % (
                             result["service_cpu_s"], elapsed, result["service_own_cpu_s"],
                             100 * result["service_own_cpu_s"] / max(elapsed, 1e-9),
                             result["device_cpu_s"], ", ".join(
                                 "%s %.2f s" % (label, seconds)
                                 for label, _, seconds in result["device_cpu"]) or "none found",
                             "not measured" if sinks is None else
                             "%.2f s (the service's own measure, %.2f ms a second)" % (
                                 sinks, 1000 * sinks / max(elapsed, 1e-9))))
            lines.append("  tovani's CPU by thread, without the devices: " + ", ".join(
                "%s %.2f s" % (name, seconds) for name, seconds in result["service_threads"]
                if seconds >= 0.05))
            lines.append("  tovani's context switches: %s; without the devices %s" % (
                per_second(result["service_switches"], elapsed),
                per_second(result["service_own_switches"], elapsed)))
            lines.append("  tovani's context switches a second by thread, without the devices: "
                         + ", ".join("%s %.0f" % (name, count / max(elapsed, 1e-9))
                                     for name, count in result["service_switches_by_thread"]
                                     if count >= elapsed))
        if "ffmpeg_cpu_s" in result:
            elapsed = result["ffmpeg_elapsed_s"]
            lines.append("  ffmpeg CPU %.2f s over %.1f s (%.1f %% of a core), in the same "
                         "window; context switches %s" % (
                             result["ffmpeg_cpu_s"], elapsed,
                             100 * result["ffmpeg_cpu_s"] / max(elapsed, 1e-9),
                             per_second(result["ffmpeg_switches"], elapsed)))
        if "cpu_ratio" in result:
            lines.append("  ratio tovani without its synthetic devices' own work / ffmpeg %.2f, "
                         "like for like (the devices' threads left out whole %.2f, counted whole "
                         "%.2f)" % (result["cpu_ratio"], result["cpu_ratio_without_device_threads"],
                                    result["cpu_ratio_with_devices"]))
        elif "ratio_skipped" in result:
            lines.append("  no CPU ratio: the windows are not whole: " + result["ratio_skipped"])
        if "latency" in result:
            lines.append("  " + result["latency"])
    lines.append("  result: %s" % ("; ".join("FAILED %s" % verdict
                                             for verdict, _ in verdicts.failed) or "ok"))
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for program in ("--browser-host", "--sarvo", "--tovani", "--camera-pictures"):
        parser.add_argument(program, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--road", choices=sorted(ROADS), default="rtp")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--warmup", type=float, default=3)
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args(argv)
    if not 1 <= args.seconds <= 3600 or not 0 <= args.warmup <= 60:
        parser.error("--seconds 1..3600, --warmup 0..60")
    loop_processes.become_subreaper()
    return run(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
