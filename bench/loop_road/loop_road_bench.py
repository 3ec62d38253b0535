#!/usr/bin/env python3
"""CPU of the service over a live on one publishing road, against an ffmpeg pipeline doing the
same work, and the road's capture-to-wire latency.

The page (browser_host with the NPAPI plug-in, in the whole loop's folders and peers) launches
the service, sets the synthetic devices in portrait with the road's protocol, starts a live and
keeps it for the measured seconds. The service's CPU (user + system of all its threads, from
/proc) is taken over that window, after a warm-up. Then ffmpeg encodes the same kind of source
(testsrc2 640x480 at 15 per second, a 1 kHz tone) cropped and scaled to the service's output
with the x264 settings the service logged for its encoder (preset, tune, bit rate, VBV,
key-frame interval, threads, analysis), AAC at the bit rate of the service's audio, and sends
it the road's way (FLV over TCP, or RTP) to a loopback sink; its CPU is taken over a window of
the same length.
On the RTP road the latency runs from the camera's hand-over of each picture (the synthetic
camera's frame-time file) to its first packet's arrival at media_server (capture_latency.py).

usage: loop_road_bench.py --browser-host P --sarvo SO --tovani P --out DIR
                          [--road rtp] [--seconds 60] [--warmup 3] [--smoke]

--smoke checks facts only (a live came up, both sides were measured, ffprobe reads ffmpeg's
stream, every picture at media_server maps to a camera frame) and never a figure.
Without it a run also judges that the live kept working all through: the server's pictures
span the live without a gap, and the service held its threads, descriptors and memory steady
over the window (run it for minutes: --seconds 600).
"""

import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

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
MAX_PICTURE_GAP_S = 0.5
# A statistics upload's socket or thread may be open at one end of the window and not at the
# other; a picture's worth of memory a second adds up to far more over minutes.
HOLDING_SLACK = {"threads": 2, "descriptors": 2, "rss_kib": 16 * 1024}


def page_steps(road, seconds):
    """The whole loop's page, cut to one live of `seconds` on the road."""
    if road == "rtp":
        start = {"call": "StartLive", "args": [loop_scripts.live_json()]}
    else:
        start = {"call": "StartLiveByAlias", "args": [loop_scripts.alias_live_json()]}
    return [
        {"window": loop_scripts.VIEW},
        {"call": "Launch", "args": [loop_scripts.USER_ID, loop_scripts.ROOM, ""]},
        {"wait_event": "ReceiveDevicesV2", "timeout_ms": 15000},
        {"call": "SetDeviceV2", "args": [
            loop_scripts.CAMERA_ID, loop_scripts.MICROPHONE_ID, loop_scripts.SPEAKER_ID,
            loop_scripts.encoder_settings(ROADS[road]["protocol"])]},
        {"wait_event": "OnSetDeviceResult", "timeout_ms": 15000},
        # The preview runs a moment before the live, as on the whole loop's page.
        {"pause_ms": loop_scripts.Timing().settle_ms},
        start,
        {"wait_event": "UploadSuccessDone", "timeout_ms": LIVE_WAIT_MS},
    ] + [{"pause_ms": step} for step in pause_steps(int(seconds * 1000))] + [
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
    audio payloads (kbit/s) over their arrival."""
    records = loop_peers.control(media_control_port, "packets",
                                 query="?command=%d&direction=in" % PUBLISH_RTP)
    video, audio = [], []
    for record in records:
        if not record.get("has_rtp"):
            continue
        packet = (record["rtp_seq"], record["rtp_timestamp"], record["time"],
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
    audio_kbps = None
    if len(audio) > 1 and audio[-1][2] > audio[0][2]:
        audio_kbps = 8 * sum(len(packet[3]) for packet in audio[:-1]) / (
            audio[-1][2] - audio[0][2]) / 1000
    return h264_stream.access_units(video), audio_kbps


def decode_code_bits(units, window, folder):
    """The visible frame-number bits of every picture from the first key picture on, decoded by
    ffmpeg; returns (pictures fed, bits per picture) or raises when ffmpeg lost a picture. The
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
    rows = 32
    decoded = subprocess.run(
        ["ffmpeg", "-v", "error", "-f", "h264", "-i", path, "-vf", "crop=%d:%d:0:0" % (
            window.width, rows), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
         "gray", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    picture = window.width * rows
    count = len(decoded.stdout) // picture
    if decoded.returncode != 0 or count != len(fed):
        raise RunError("the published video decodes", "ffmpeg decoded %d of %d pictures: %s" % (
            count, len(fed), decoded.stderr.decode(errors="replace")[-300:]))
    return fed, [window.read(decoded.stdout[i * picture:(i + 1) * picture])
                 for i in range(count)]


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


def judge_long_run(service, times, result, facts):
    """The live kept working from its start to its stop (a run without --smoke)."""
    failures = picture_flow(times, service.args.seconds)
    if failures:
        raise RunError("pictures reach the server all through the live", "; ".join(failures))
    facts.append("%d pictures over %.1f s at the server, none more than %.2f s apart" % (
        len(times), times[-1] - times[0], max(b - a for a, b in zip(times, times[1:]))))
    started, stopped = service.window.held_started, service.window.held_stopped
    result["service_held"] = {"started": started, "stopped": stopped}
    failures = held_steady(started, stopped)
    if failures:
        raise RunError("the service holds its threads, descriptors and memory steady",
                       "; ".join(failures))
    facts.append("the service held steady over %.0f s: %s" % (
        service.window.wall_seconds, ", ".join(
            "%s %d -> %d" % (name, started[name], stopped[name]) for name in HOLDING_SLACK)))


def frame_interval_ms(frame_times):
    numbers = sorted(frame_times)
    steps = sorted(frame_times[b] - frame_times[a] for a, b in zip(numbers, numbers[1:])
                   if b == a + 1)
    return steps[len(steps) // 2] * 1000 if steps else 1000 / 15


def flv_audio_kbps(path):
    """The mean bit rate of an FLV file's audio over its packets, by ffprobe."""
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
         "packet=size,pts_time", "-of", "json", path], stdout=subprocess.PIPE, timeout=120)
    packets = json.loads(probe.stdout or b"{}").get("packets", [])
    times = [float(packet["pts_time"]) for packet in packets if "pts_time" in packet]
    if len(times) < 2 or max(times) <= min(times):
        return None
    return 8 * sum(int(packet["size"]) for packet in packets[:-1]) / (
        max(times) - min(times)) / 1000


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
    one second."""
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
        "keyint=%d:min-keyint=%d:scenecut=0:bitrate=%d:vbv-maxrate=%d:vbv-bufsize=%d" % (
            gop, gop, rate, peak, peak))


def encode_settings(road, log, audio_kbps):
    logged = logged_engine_settings(log) if road == "rtp" else logged_x264_settings(log)
    if not logged or not all(logged):
        raise RunError("the service logs its encoder settings", "no settings line in the log")
    return ffmpeg_reference.EncodeSettings(*logged, audio_bit_rate=standard_rate(audio_kbps))


class ServiceRun:
    """One live of the service through the page, with its CPU window."""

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
        self.outcome = {}

    def write(self):
        # settings.ini and the files the page and devices are then written over.
        self.roots.write("full", self.base, loop_scripts.Timing())
        devices = json.loads(json.dumps(loop_scripts.DEVICE_SCRIPT))
        devices["cameras"][0]["frame_times"] = self.frame_times
        with open(self.roots.device_script, "w", encoding="utf-8") as out:
            json.dump(devices, out)
        pause = self.args.warmup + self.args.seconds + 2
        with open(self.roots.page_script, "w", encoding="utf-8") as out:
            json.dump({"steps": page_steps(self.road, pause)}, out)

    def start_peers(self):
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        python = [sys.executable, "-u"]
        lifetime = str(int(self.args.warmup + self.args.seconds + 300))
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
        timeout = self.args.warmup + self.args.seconds + 120
        player = threading.Thread(
            target=lambda: self.outcome.update(played=self.browser.play(self.services, timeout)),
            daemon=True)
        player.start()
        self._measure(player)
        player.join(timeout)
        code = self.outcome.get("played", (None,))[0]
        if code != 0:
            raise RunError("browser_host exits 0", "exit %s: %s" % (
                code, loop_processes.tail(self.browser.stderr_path).strip()))

    def _measure(self, player):
        deadline = time.monotonic() + LIVE_WAIT_MS / 1000 + 60
        while time.monotonic() < deadline and player.is_alive():
            events = [line for line in list(self.browser.lines) if "name" in line]
            failed = [line for line in events if line["name"] == "NotifyError"]
            if failed:
                raise RunError("the live starts", json.dumps(failed[0]))
            if any(line["name"] == "UploadSuccessDone" for line in events):
                break
            time.sleep(0.05)
        else:
            raise RunError("the live starts", "no UploadSuccessDone event; browser_host: " +
                           loop_processes.tail(self.browser.stderr_path).strip()[-2000:])
        if len(self.services.seen) != 1:
            raise RunError("one service runs", "services %s" % self.services.seen)
        time.sleep(self.args.warmup)
        self.window = process_cpu.CpuWindow(self.services.seen[0], time.monotonic)
        if not self.window.start():
            raise RunError("the service's CPU is read", "no /proc entry")
        time.sleep(self.args.seconds)
        if not self.window.stop():
            raise RunError("the service's CPU is read", "the service ended during the window")

    def stop(self):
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


def measure_latency(service, units, result, facts):
    frame_times = capture_latency.read_frame_times(service.frame_times)
    window = capture_latency.CodeWindow(CAPTURE_SIZE, OUTPUT_SIZE)
    fed, bits = decode_code_bits(units, window, service.base)
    latency = capture_latency.measure(frame_times, fed, bits, window.mask,
                                      frame_interval_ms(frame_times))
    result["latency"] = latency.summary()
    result["latency_ms"] = latency.latencies_ms
    if not latency.mapped():
        raise RunError("every picture maps to a camera frame", "%s; %d not in the camera's "
                       "file" % (latency.summary(), latency.unlogged))
    facts.append("all %d pictures at media_server map to camera frames" % len(fed))


def run_reference(road, settings, seconds, warmup, folder):
    """ffmpeg over the same window; (CPU window, what the sink got, ffmpeg's option record)."""
    length = warmup + seconds + 1
    if road == "rtp":
        video, audio = ffmpeg_reference.UdpSink(keep=True), ffmpeg_reference.UdpSink()
        argv = ffmpeg_reference.rtp_command(settings, length, OUTPUT_SIZE, video.port, audio.port)
        sinks = [video, audio]
    else:
        sink = ffmpeg_reference.TcpSink(os.path.join(folder, "ffmpeg.flv"), length + 30)
        argv = ffmpeg_reference.flv_command(settings, length, OUTPUT_SIZE, sink.port)
        sinks = [sink]
    process = ffmpeg_reference.start(argv, folder)
    window = process_cpu.CpuWindow(process.pid, time.monotonic)
    time.sleep(warmup)
    window.start()
    time.sleep(seconds)
    window.stop()
    try:
        code = process.wait(length + 60)
    except subprocess.TimeoutExpired:
        process.kill()
        code = process.wait()
    for sink in sinks:
        sink.close()
    if code != 0 or window.started[1] is None or window.stopped[1] is None:
        raise RunError("ffmpeg runs the reference pipeline", "exit %s: %s" % (
            code, loop_processes.tail(os.path.join(folder, "ffmpeg.err")).strip()))
    if road == "rtp":
        stream = b"".join(rtp_payload(datagram) for datagram in sinks[0].kept)
        received = "%d + %d RTP packets" % (sinks[0].datagrams, sinks[1].datagrams)
    else:
        with open(sinks[0].path, "rb") as flv:
            stream = flv.read()
        received = "%d FLV bytes" % sinks[0].bytes
    return window, received, h264_stream.x264_options(stream), " ".join(argv)


def run(args):
    os.makedirs(args.out, exist_ok=True)
    road = args.road
    base = tempfile.mkdtemp(prefix="sorvetil-loop-road-%s-" % road)
    service = ServiceRun(road, args, base)
    result = {"road": road, "seconds": args.seconds, "warmup": args.warmup}
    facts = []
    try:
        service.write()
        service.start_peers()
        service.live()
        facts.append("the live came up and the page closed cleanly")
        result["service_cpu_s"] = service.window.cpu_seconds
        result["service_wall_s"] = service.window.wall_seconds
        result["service_threads"] = service.window.by_thread_name()
        if road == "rtp":
            units, audio_kbps = published_streams(service.peers[1].ports["control_port"])
            if not args.smoke:
                judge_long_run(service, rtp_picture_times(units), result, facts)
        else:
            streams = probe_streams(service.roots.private_sink)
            if streams != ["h264,360,640", "aac"]:
                raise RunError("private_server joins one h264 360x640 and one aac stream",
                               " ".join(streams))
            facts.append("private_server joined h264 360x640 + aac (ffprobe)")
            audio_kbps = flv_audio_kbps(service.roots.private_sink)
            if not args.smoke:
                judge_long_run(service, flv_picture_times(service.roots.private_sink), result,
                               facts)
                complaints = loop_judges.decode_errors(service.roots.private_sink)
                if complaints:
                    raise RunError("ffmpeg decodes private_server's file without a word",
                                   complaints[:2000])
                facts.append("ffmpeg decodes private_server's whole file without a word")
        if audio_kbps is None:
            raise RunError("the audio reaches the server", "no audio")
        with open(service.roots.service_log, encoding="utf-8", errors="replace") as log:
            settings = encode_settings(road, log.read(), audio_kbps)
        result["settings"] = settings.describe()
        result["audio_kbps_measured"] = audio_kbps
        if road == "rtp":
            measure_latency(service, units, result, facts)

        reference, received, reference_options, argv = run_reference(
            road, settings, args.seconds, args.warmup, base)
        result["ffmpeg_cpu_s"] = reference.cpu_seconds
        result["ffmpeg_wall_s"] = reference.wall_seconds
        result["ffmpeg_command"] = argv
        result["ffmpeg_received"] = received
        result["ffmpeg_x264_options"] = reference_options
        if reference_options is None:
            raise RunError("ffmpeg's stream reaches its sink", received)
        if road == "private":
            streams = probe_streams(os.path.join(base, "ffmpeg.flv"))
            if streams != ["h264,360,640", "aac"]:
                raise RunError("ffmpeg's FLV holds h264 360x640 and aac", " ".join(streams))
        facts.append("ffmpeg's stream reached its sink (%s)" % received)
    except RunError as error:
        print("FAILED: %s: %s" % (error.verdict, error.detail), flush=True)
        result["failed"] = "%s: %s" % (error.verdict, error.detail)
    finally:
        service.stop()
        keep = os.path.join(args.out, road)
        shutil.rmtree(keep, ignore_errors=True)
        shutil.copytree(base, keep, ignore=shutil.ignore_patterns("run"), symlinks=True)
        shutil.rmtree(base, ignore_errors=True)
    with open(os.path.join(args.out, road + ".json"), "w", encoding="utf-8") as out:
        json.dump(result, out, indent=1)
    report(result, facts, args.smoke)
    return 1 if "failed" in result else 0


def report(result, facts, smoke):
    print("loop road %s, %g s live after %g s warm-up:" % (
        result["road"], result["seconds"], result["warmup"]))
    for fact in facts:
        print("  fact: " + fact)
    if "ffmpeg_cpu_s" in result and not smoke:
        ratio = result["service_cpu_s"] / max(result["ffmpeg_cpu_s"], 1e-9)
        print("  settings from the service's stream: " + result["settings"])
        print("  tovani CPU %.2f s over %.1f s; ffmpeg CPU %.2f s over %.1f s; ratio %.2f" % (
            result["service_cpu_s"], result["service_wall_s"], result["ffmpeg_cpu_s"],
            result["ffmpeg_wall_s"], ratio))
        if result["road"] == "private":
            print("  target (ratio <= 1.3): %s" % ("met" if ratio <= 1.3 else "MISSED"))
        print("  tovani's CPU by thread: " + ", ".join(
            "%s %.2f s" % (name, seconds) for name, seconds in result["service_threads"]
            if seconds >= 0.05))
    if "latency" in result and not smoke:
        print("  " + result["latency"])
    print("  result: %s" % result.get("failed", "ok"))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for program in ("--browser-host", "--sarvo", "--tovani"):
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
