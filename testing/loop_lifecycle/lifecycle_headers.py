"""loop_lifecycle's `headers` case: devices changed while live, so that the encoders are made
anew and hand over their headers again, and captures follow each other quickly.

The page sets the first camera and microphone and starts the live; while live it changes the
microphone twice (SetAudioCaptureDevice: another microphone of the same format, whose new AAC
encoder hands over the very bytes of the header in force, and back), then sets the cameras in
quick succession (SetDeviceV2 with the second camera, the first and the second again, 300 ms
apart: captures that end before their headers or first pictures came out), changes the
microphone once more on the last capture, and stops.

Verdicts: every setting was answered with success and the page heard no error; every capture's
recording was logged closed or, holding no picture, removed; no recording without pictures is
left, and each passes flvmeta --check, decodes without a word and holds exactly the pictures its
recorder logged as written (ffprobe's count). On the private road every private_server
connection is one FLV stream: it passes flvmeta --check (a second file header or a time that
goes back fails it), decodes without a word and holds the pictures its sender queued and did not
drop (ffprobe's count, the sender's stop line); the microphone changes sent no header again. On
the RTP road every stream media_server got decodes from its first key picture without a word.
"""

import copy
import glob
import os
import re

import h264_stream
import loop_judges
import loop_lifecycle as lifecycle
import loop_roads
import loop_scripts
from loop_preview import ToolError

SECOND_CAMERA = "Loop Camera Two"
SECOND_MICROPHONE = "Loop Microphone Two"
# A second camera and microphone of the first ones' formats: the microphone's AAC header is the
# same, the camera's pictures are of the same size.
DEVICE_SCRIPT = copy.deepcopy(loop_scripts.DEVICE_SCRIPT)
DEVICE_SCRIPT["cameras"].append(dict(
    DEVICE_SCRIPT["cameras"][0], name=SECOND_CAMERA,
    device_path="\\\\?\\usb#vid_1d6b&pid_0103#loop2#{65e8773d-8f56-11d0-a3b9-00a0c9223196}"))
DEVICE_SCRIPT["microphones"].append(dict(DEVICE_SCRIPT["microphones"][0],
                                         name=SECOND_MICROPHONE, tone_hz=600))
FIRST_LIVE_MS = 3000
MICROPHONE_LIVE_MS = 2500
# The quick camera changes: the cameras in their order, this far apart.
QUICK_CAMERAS = ("second", "first", "second")
QUICK_APART_MS = 300
LAST_CAPTURE_MS = 4000
LAST_MICROPHONE_MS = 3000
# The sender's stop line: pictures queued, FLV bytes sent, those in flight, and the pictures
# dropped unsent.
PRIVATE_STOP = re.compile(r"Private sender stopped: (\d+) pictures queued, (\d+) FLV bytes sent, "
                          r"(\d+) in flight, \d+ queued items dropped, (\d+) pictures dropped "
                          r"unsent")


def super_fast_hash(text):
    """The plug-ins' id of a device: the base kit's SuperFastHash of its unique id, signed as the
    page gets it."""
    data = text.encode("utf-8")
    mask = 0xFFFFFFFF
    if not data:
        return 0

    def read16(at):
        return data[at] | data[at + 1] << 8

    def signed_byte(value):
        return (value - 256 if value > 127 else value) & mask

    value = len(data)
    at = 0
    for _ in range(len(data) >> 2):
        value = (value + read16(at)) & mask
        mixed = ((read16(at + 2) << 11) ^ value) & mask
        value = ((value << 16) ^ mixed) & mask
        value = (value + (value >> 11)) & mask
        at += 4
    rest = len(data) & 3
    if rest == 3:
        value = (value + read16(at)) & mask
        value ^= (value << 16) & mask
        value ^= (signed_byte(data[at + 2]) << 18) & mask
        value = (value + (value >> 11)) & mask
    elif rest == 2:
        value = (value + read16(at)) & mask
        value ^= (value << 11) & mask
        value = (value + (value >> 17)) & mask
    elif rest == 1:
        value = (value + signed_byte(data[at])) & mask
        value ^= (value << 10) & mask
        value = (value + (value >> 1)) & mask
    value ^= (value << 3) & mask
    value = (value + (value >> 5)) & mask
    value ^= (value << 4) & mask
    value = (value + (value >> 17)) & mask
    value ^= (value << 25) & mask
    value = (value + (value >> 6)) & mask
    return value - (1 << 32) if value >= 1 << 31 else value


CAMERA_IDS = {"first": loop_scripts.CAMERA_ID,
              "second": super_fast_hash(DEVICE_SCRIPT["cameras"][1]["device_path"])}
MICROPHONE_IDS = {"first": loop_scripts.MICROPHONE_ID,
                  "second": super_fast_hash(SECOND_MICROPHONE)}


def device_script(run):
    """This case's devices, for every run of it."""
    return DEVICE_SCRIPT


def page_steps(args, folder):
    """After the devices came: the page's steps (it takes no snapshot into `folder`)."""
    settings = loop_scripts.encoder_settings(lifecycle.ROADS[args.road])
    event = lifecycle.event
    wait_ms = loop_scripts.SERVICE_START_MS
    live = [lifecycle.live_call(args.road), event("UploadSuccessDone", lifecycle.START_WAIT_MS)]
    stop = [{"call": "StopLive", "args": []}, event("StopDone", lifecycle.STOP_WAIT_MS)]

    def set_device(camera):
        return {"call": "SetDeviceV2", "args": [CAMERA_IDS[camera], MICROPHONE_IDS["first"],
                                                loop_scripts.SPEAKER_ID, settings]}

    def microphone(which, pause_ms):
        return [{"call": "SetAudioCaptureDevice", "args": [MICROPHONE_IDS[which]]},
                {"pause_ms": pause_ms}]

    steps = [set_device("first"), event("OnSetDeviceResult", wait_ms), {"pause_ms": 1500}]
    steps += live + [{"pause_ms": FIRST_LIVE_MS}]
    steps += microphone("second", MICROPHONE_LIVE_MS) + microphone("first", MICROPHONE_LIVE_MS)
    for camera in QUICK_CAMERAS:
        steps += [set_device(camera), {"pause_ms": QUICK_APART_MS}]
    steps += [event("OnSetDeviceResult", wait_ms) for _ in QUICK_CAMERAS]
    steps += [{"pause_ms": LAST_CAPTURE_MS}] + microphone("second", LAST_MICROPHONE_MS)
    return steps + stop


def judge(run, log):
    """The verdicts of the case (`run` a LifecycleRun, `log` the service's log)."""
    verdicts = run.verdicts
    settings, results, started, stops, errors, _ = lifecycle.page_heard(run)
    code = lifecycle.event_code
    verdicts.judge(
        "every setting succeeded, the live started and stopped, no error",
        len(settings) == 1 + len(QUICK_CAMERAS) and len(results) == len(settings) and
        all(code(result) in (1, -1) for result in results) and started and
        not errors and stops,
        "%d SetDeviceV2, OnSetDeviceResult %s, %d UploadSuccessDone 1000, NotifyError %s, "
        "%d StopDone" % (len(settings), [code(r) for r in results], len(started),
                         [code(e) for e in errors], len(stops)))
    verdicts.judge("Launch starts exactly one tovani", len(run.services.seen) == 1,
                   "pids %s" % run.services.seen)
    try:
        judge_recordings(run, log)
        if run.args.road == "private":
            judge_connections(run, log)
        else:
            judge_rtp_streams(run)
    except (ToolError, OSError, ValueError) as error:
        verdicts.judge("the recordings and streams could be judged", False, str(error))


def judge_recordings(run, log):
    """Every recording as judge_every_recording says; the last capture's recording holds a
    live's pictures."""
    closed = judge_every_recording(run, log)
    run.verdicts.figures["headers_recordings"] = {
        "closed": closed, "removed": lifecycle.removed_recordings(log)}
    if closed:
        run.verdicts.judge("the last capture's recording holds its live",
                           closed[-1][1] >= LAST_CAPTURE_MS // 1000 * 10,
                           "%d pictures written" % closed[-1][1])


def judge_every_recording(run, log):
    """Every recording the log names: closed ones on disk, each passing flvmeta --check,
    decoding without a word and holding the pictures written; removed ones gone; none without
    pictures left. Returns [(path, pictures written)] of the closed ones, in the log's order."""
    verdicts = run.verdicts
    closed = loop_judges.closed_recordings(log)
    removed = lifecycle.removed_recordings(log)
    files = sorted(glob.glob(os.path.join(run.roots.records, "*.flv")), key=os.path.getmtime)
    verdicts.judge(
        "the recordings on disk are those logged closed, and the removed ones are gone",
        closed and sorted(os.path.basename(path) for path, _ in closed) ==
        sorted(os.path.basename(path) for path in files) and
        not [path for path in removed if os.path.exists(path)],
        "%d files, closed %s, removed %s" % (len(files), closed, removed))
    facts = loop_judges.in_parallel(flv_facts_or_error, [path for path, _ in closed])
    for (path, written), fact in zip(closed, facts):
        counted = loop_judges.frames_of(fact["kinds"], "video") if "kinds" in fact else 0
        wrong = fact.get("unopened") or fact["wrong"] or fact["errors"] or fact["flvmeta"]
        verdicts.judge(
            "recording %s: flvmeta clean, ffmpeg silent, h264 360x640 and aac, every picture "
            "written counted" % os.path.basename(path),
            not wrong and written > 0 and counted == written,
            "ffprobe counted %d, the recorder wrote %d%s" % (
                counted, written, ("; " + wrong[:300]) if wrong else ""))
    return closed


def flv_facts_or_error(path):
    """loop_judges.flv_facts of a file, or {"unopened": why} when ffprobe cannot open it (as a
    recording without a picture is), so that it fails as one recording, not the whole judging."""
    try:
        return loop_judges.flv_facts(path)
    except ToolError as error:
        return {"unopened": str(error)}


def judge_connections(run, log):
    """private_server's connections, each one FLV stream, against the sender's stop lines: a
    connection that carried bytes holds what its sender sent."""
    verdicts = run.verdicts
    stops = [tuple(int(value) for value in stop) for stop in PRIVATE_STOP.findall(log)]
    carried = [stop for stop in stops if stop[1] > 0]
    files = loop_roads.private_sink_files(run.roots.private_sink)
    sizes = [os.path.getsize(path) for path in files]
    # The packet in flight at a stop may or may not have reached the server.
    verdicts.judge(
        "private_server has a connection for each sender that sent, with the bytes it sent",
        carried and len(files) == len(carried) and
        all(sent <= size <= sent + flight for size, (_, sent, flight, _) in zip(sizes, carried)),
        "files of %s bytes; the senders logged (pictures queued, bytes sent, in flight, "
        "pictures dropped unsent) %s" % (sizes, stops))
    facts = loop_judges.in_parallel(loop_judges.flv_facts, files)
    for number, (path, fact, stop) in enumerate(zip(files, facts, carried), 1):
        queued, _, flight, unsent = stop
        counted = loop_judges.frames_of(fact["kinds"], "video")
        sent = queued - unsent
        # A capture that ended within a moment may have sent sound alone, no picture yet.
        streams = fact["wrong"] if sent > 0 else ""
        wrong = streams or fact["errors"] or fact["flvmeta"]
        verdicts.judge(
            "private_server's connection %d: one FLV stream (flvmeta clean), ffmpeg silent, h264 "
            "360x640 and aac, every picture sent counted" % number,
            not wrong and (counted == sent or (flight and counted == sent - 1)),
            "ffprobe counted %d, the sender queued %d and dropped %d unsent%s" % (
                counted, queued, unsent, ("; " + wrong[:300]) if wrong else ""))
    if carried:
        verdicts.judge("the last capture's connection carried its live",
                       carried[-1][0] >= LAST_CAPTURE_MS // 1000 * 10,
                       "%d pictures queued" % carried[-1][0])
    again = len(re.findall(r"Audio header as sent: not sent again", log))
    verdicts.judge("the microphone changes sent no header again", again >= 3,
                   "%d audio headers as sent" % again)


def judge_rtp_streams(run):
    """media_server's video streams, each from its first key picture: ffmpeg silent, every
    picture counted by ffprobe."""
    verdicts = run.verdicts
    video, _ = run.mirror_streams()
    verdicts.judge("media_server got video", bool(video), "%d video streams" % len(video))
    for number, (ssrc, packets) in enumerate(video, 1):
        units = h264_stream.access_units(packets)
        first_key = next((at for at, unit in enumerate(units)
                          if any(nal and nal[0] & 0x1F == 5 for nal in unit.nal_units)), None)
        if first_key is None:
            verdicts.judge("media_server's stream %d (%s) holds a key picture" % (number, ssrc),
                           False, "%d pictures, none a key one" % len(units))
            continue
        path = os.path.join(run.base, "headers-published-%02d.h264" % number)
        with open(path, "wb") as out:
            out.write(b"".join(unit.annex_b() for unit in units[first_key:]))
        errors = loop_judges.decode_errors(path, "h264")
        counted = loop_judges.probe_pictures(path, "h264")
        verdicts.judge(
            "media_server's stream %d (%s): ffmpeg silent, every picture counted" % (number, ssrc),
            not errors and counted == len(units) - first_key,
            "%d pictures from the first key picture, ffprobe counted %d%s" % (
                len(units) - first_key, counted, ("; ffmpeg: " + errors[:200]) if errors else ""))
