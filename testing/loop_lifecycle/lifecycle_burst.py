"""Device settings in quick succession while live on the RTP road, as a user clicking through
cameras and formats or a page script that repeats its setting sends them.

The page (two cameras): SetDeviceV2 of the first camera, the live (StartLive), LIVE_BEFORE_MS;
then three bursts, each opened by the marker (GetVersion) and made of settings BURST_GAP_MS
apart: IDENTICAL settings equal to the running one, the page waiting for their answers and
AFTER_BURST_MS more; MIXED settings of both cameras and other encoder parameters (bit rates of
the HD mode, gains, equalizers, an HD resolution that names no tier, encoder texts that cannot
be read), ending with FINAL_MIXED, the page waiting for their answers and SETTLE_MS more; LAST
settings whose last is FINAL_LAST, followed at once by StopLive, the page waiting for StopDone
and AFTER_BURST_MS more.

Verdicts: every setting was answered in the page's order: the unreadable ones refused and told,
the others with success (superseded ones with the answer of the setting that took effect in
their place); one live started and stopped, no error; the identical burst made no recording,
no schedule request and no SDP upload, and was answered with the running capture's answer; the
settings of each burst took effect as the last of them (the service's log of the settings that
took effect, each with the number it superseded, adds up to every readable setting, and each
burst's last took effect last; the restarts are counted in the verdict's text); the mixed
burst's last answer came within KEPT_UP_S of its last setting; the StopLive behind the last
burst was answered within STOP_ANSWER_S; the status ticks kept their 5 s; the live's one engine
session (one schedule, one SDP upload, one sender's stop) carried the whole live to
media_server in one video and one audio stream, decoding without a word, with no pause longer
than MAX_ARRIVAL_GAP_S but within the mixed and the last burst (whose restarts follow each
other) and pictures again within REACH_AFTER_BURST_S of the mixed burst's last setting; every
recording the service logged passes flvmeta --check, decodes without a word and holds, by
ffprobe's count, the pictures its recorder wrote, and none without a picture is left; the
recording of the mixed burst's final capture spans its SETTLE_MS.
"""

import copy
import json
import os
import re

import lifecycle_headers
import loop_judges
import loop_lifecycle as lifecycle
import loop_peers
import loop_scripts
from loop_preview import ToolError

LIVE_BEFORE_MS = 3000
BURST_GAP_MS = 10
IDENTICAL = 200
MIXED = 200
LAST = 50
AFTER_BURST_MS = 3000
SETTLE_MS = 4000
ANSWER_WAIT_MS = 30000
STOP_ANSWER_S = 2.0
# The service keeps up: the last answer of a burst comes this soon after its last setting.
KEPT_UP_S = 3.0
MAX_ARRIVAL_GAP_S = 2.0
# After the mixed burst's last setting its capture's pictures reach the server this soon.
REACH_AFTER_BURST_S = 3.0
# The second camera of the device script, and its id as ReceiveDevicesV2 lists it (the hash of
# its unique id).
SECOND_CAMERA = "Loop Camera 2"
SECOND_CAMERA_PATH = "\\\\?\\usb#vid_1d6b&pid_0103#loop2#{65e8773d-8f56-11d0-a3b9-00a0c9223196}"
SECOND_CAMERA_ID = -980349837
UNREADABLE_TEXT = '{"effective": false, "resolution": 1, "equalizer"'
REFUSAL = "编码参数格式错误，请检查后重试！"
TAKES_EFFECT = re.compile(
    r"Device setting takes effect after (\d+) superseded: video (\S+), encoder parameters (.*)$",
    re.M)


def device_script(run):
    script = copy.deepcopy(loop_scripts.DEVICE_SCRIPT)
    second = copy.deepcopy(script["cameras"][0])
    second.update({"name": SECOND_CAMERA, "device_path": SECOND_CAMERA_PATH})
    script["cameras"].append(second)
    return script


def encoder_text(**changes):
    settings = json.loads(loop_scripts.encoder_settings(1))
    settings.update(changes)
    return json.dumps(settings)


def running():
    return (loop_scripts.CAMERA_ID, encoder_text())


FINAL_MIXED = (SECOND_CAMERA_ID, encoder_text(gain=1.5))
FINAL_LAST = (SECOND_CAMERA_ID, encoder_text(gain=1.25, rate=7))


def readable(text):
    """Whether an encoder text is a JSON object, whose keys count."""
    try:
        return isinstance(json.loads(text), dict)
    except ValueError:
        return False


def all_settings():
    """Every setting of the page, in its order."""
    return [running()] + [running()] * IDENTICAL + mixed_settings() + last_settings()


def mixed_settings():
    """The mixed burst's settings, its last FINAL_MIXED: both cameras, HD bit rates, gains,
    equalizers, an HD resolution that names no tier, the running setting, and encoder texts
    that cannot be read (the empty one and JSON cut short), which are refused."""
    cameras = (loop_scripts.CAMERA_ID, SECOND_CAMERA_ID)
    texts = (encoder_text(), encoder_text(gain=2.0), encoder_text(equalizer=2), "",
             encoder_text(effective=True, rate=800), encoder_text(effective=True, resolution=99),
             UNREADABLE_TEXT, encoder_text(gain=0.5, equalizer=3))
    settings = [(cameras[number % 2], texts[number % len(texts)]) for number in range(MIXED - 1)]
    return settings + [FINAL_MIXED]


def last_settings():
    """The last burst's settings (each with a gain no other burst uses), its last FINAL_LAST."""
    cameras = (SECOND_CAMERA_ID, loop_scripts.CAMERA_ID)
    settings = [(cameras[number % 2], encoder_text(gain=1.25, equalizer=1 + number % 3))
                for number in range(LAST - 1)]
    return settings + [FINAL_LAST]


def call(setting):
    camera, text = setting
    return {"call": "SetDeviceV2", "args": [camera, loop_scripts.MICROPHONE_ID,
                                            loop_scripts.SPEAKER_ID, text]}


def burst(settings):
    steps = [{"call": lifecycle.MARKER_CALL, "args": []}]
    for setting in settings:
        steps += [call(setting), {"pause_ms": BURST_GAP_MS}]
    return steps


def answers(count):
    return [lifecycle.event("OnSetDeviceResult", ANSWER_WAIT_MS)] * count


def page_steps(args, folder):
    return [call(running()), lifecycle.event("OnSetDeviceResult", loop_scripts.SERVICE_START_MS),
            {"pause_ms": 1500}, lifecycle.live_call(args.road),
            lifecycle.event("UploadSuccessDone", lifecycle.START_WAIT_MS),
            {"pause_ms": LIVE_BEFORE_MS}] + \
        burst([running()] * IDENTICAL) + answers(IDENTICAL) + [{"pause_ms": AFTER_BURST_MS}] + \
        burst(mixed_settings()) + answers(MIXED) + [{"pause_ms": SETTLE_MS}] + \
        burst(last_settings()) + [{"call": "StopLive", "args": []},
                                  lifecycle.event("StopDone", lifecycle.STOP_WAIT_MS),
                                  {"pause_ms": AFTER_BURST_MS}]


def judge(run, log):
    verdicts = run.verdicts
    settings, results, started, stops, errors, _ = lifecycle.page_heard(run)
    page = all_settings()
    # The answers in the page's order: a refusal for each unreadable text, else success.
    wanted = [readable(text) for _, text in page]
    found = [lifecycle.event_code(r) in lifecycle.SUCCESS_FLAGS for r in results]
    refused = [lifecycle.event_arguments(r)[1:] for r in results
               if lifecycle.event_code(r) not in lifecycle.SUCCESS_FLAGS]
    wrong = [number for number, (want, got) in enumerate(zip(wanted, found)) if want != got]
    verdicts.judge(
        "every setting was answered in the page's order, the unreadable ones refused and told, "
        "the others with success; one live started and stopped, no error",
        len(settings) == len(page) and found == wanted and
        all(answer == [REFUSAL, "0x0"] for answer in refused) and
        len(started) == 1 and len(stops) == 1 and not errors,
        "%d SetDeviceV2, %d OnSetDeviceResult (%d refused, %d wanted; answers out of place at "
        "%s; refusals told %s), %d UploadSuccessDone, %d StopDone, NotifyError %s" % (
            len(settings), len(results), found.count(False), wanted.count(False), wrong[:10],
            sorted(set(map(tuple, refused))), len(started), len(stops),
            [lifecycle.event_arguments(line) for line in errors]))
    verdicts.judge("Launch starts exactly one tovani", len(run.services.seen) == 1,
                   "pids %s" % run.services.seen)
    markers = [line["at"] for line in run.calls(lifecycle.MARKER_CALL)]
    stop = next(iter(run.calls("StopLive")), None)
    if len(markers) != 3 or stop is None or not started or len(results) < 1 + IDENTICAL:
        return
    windows = {"identical": (markers[0], markers[1]), "mixed": (markers[1], markers[2]),
               "last": (markers[2], stop["at"])}
    judge_identical(run, results, windows["identical"])
    judge_taken(run, log)
    judge_kept_up(run, settings, results)
    judge_stop(run, stop, stops)
    loop_judges.judge_status(verdicts, [line for line in run.browser.lines
                                        if started[0]["at"] <= line.get("at", 0) <= stop["at"]])
    run.judge_senders(log, 1)
    try:
        judge_requests(run, windows)
        judge_server(run, started[0]["at"], stop["at"], windows,
                     settings[IDENTICAL + MIXED]["at"])
        judge_recordings(run, log, windows)
    except (ToolError, OSError, ValueError) as error:
        verdicts.judge("the streams and recordings could be judged", False, str(error))


def judge_identical(run, results, window):
    """The identical burst was answered with the running capture's size, the answers in the
    window of its burst."""
    first = lifecycle.event_arguments(results[0])
    inside = [r for r in results if window[0] <= r["at"] <= window[1]]
    same = [lifecycle.event_arguments(r) == first for r in inside]
    run.verdicts.judge(
        "the %d identical settings were each answered with the running capture's answer" %
        IDENTICAL, len(inside) == IDENTICAL and all(same),
        "%d answers in their burst, %d as the first setting's (%s)" % (
            len(inside), sum(same), first))


def judge_taken(run, log):
    """The service's record of the settings that took effect: each with the number it
    superseded, adding up to every setting, and each burst's last setting took effect last."""
    taken = [(int(number), camera, text.strip()) for number, camera, text in
             TAKES_EFFECT.findall(log)]
    total = sum(1 + number for number, _, _ in taken)
    readable_settings = sum(readable(text) for _, text in all_settings())
    run.verdicts.judge("the settings that took effect and those they superseded add up to the "
                       "page's %d readable ones" % readable_settings,
                       total == readable_settings,
                       "%d took effect, superseding %d" % (
                           len(taken), sum(number for number, _, _ in taken)))
    # The last burst's settings alone carry its gain.
    last_begins = next((i for i, (_, _, text) in enumerate(taken)
                        if json.loads(text).get("gain") == 1.25), None)
    if last_begins is None:
        run.verdicts.judge("the last burst took effect", False, "none of its settings did")
        return
    before_last = taken[:last_begins]
    in_last = taken[last_begins:]
    # The service logs the camera's unique id, which the plug-in looked the page's id up by.
    final_mixed = (SECOND_CAMERA_PATH, FINAL_MIXED[1])
    final_last = (SECOND_CAMERA_PATH, FINAL_LAST[1])
    run.verdicts.judge(
        "each burst's last setting took effect last",
        bool(before_last) and (before_last[-1][1], before_last[-1][2]) == final_mixed and
        (in_last[-1][1], in_last[-1][2]) == final_last,
        "%d took effect up to the last burst, the last of them %s; %d in the last burst, the "
        "last of them %s; restarts while live: %d, settings equal to the running one: %d" % (
            len(before_last), before_last[-1][1:] if before_last else None, len(in_last),
            in_last[-1][1:], log.count("Devices set while live: the live's stream goes on"),
            log.count("Devices set while live as they run")))


def judge_kept_up(run, settings, results):
    """The service kept up with the mixed burst: its last answer came soon after its last
    setting."""
    last_setting = settings[IDENTICAL + MIXED]["at"] if len(settings) > IDENTICAL + MIXED else None
    last_answer = results[IDENTICAL + MIXED]["at"] if len(results) > IDENTICAL + MIXED else None
    run.verdicts.judge(
        "the mixed burst's last answer came within %.0f s of its last setting" % KEPT_UP_S,
        last_setting is not None and last_answer is not None and
        last_answer - last_setting <= KEPT_UP_S,
        "%s s" % ("-" if last_setting is None or last_answer is None
                  else "%.2f" % (last_answer - last_setting)))


def judge_stop(run, stop, stops):
    delay = stops[0]["at"] - stop["at"] if stops else None
    run.verdicts.judge("the StopLive behind the last burst was answered within %.0f s" %
                       STOP_ANSWER_S, delay is not None and delay <= STOP_ANSWER_S,
                       "StopDone %s s after the StopLive" % (
                           "never" if delay is None else "%.2f" % delay))


def judge_requests(run, windows):
    """One engine session: one schedule request and one SDP upload in the whole run, none of
    them during the identical burst (the engine's statistics go on at their own pace)."""
    requests = loop_peers.recorded_requests(run.http_port)
    uploads = [r for r in requests if r["method"] == "PUT" and r["path"].startswith("/sdp/")]
    schedules = [r for r in requests if r["path"] == "/Upload"]
    begin, end = windows["identical"]
    during = [r["path"] for r in uploads + schedules if begin <= r.get("monotonic", 0) <= end]
    paths = {}
    for request in requests:
        paths[request["path"]] = paths.get(request["path"], 0) + 1
    run.verdicts.judge(
        "one schedule and one SDP upload in the whole live, none during the identical burst",
        len(uploads) == 1 and len(schedules) == 1 and not during,
        "%d SDP uploads, %d schedules, %s during the identical burst; requests %s" % (
            len(uploads), len(schedules), during, paths))


def judge_server(run, live_at, stop_at, windows, mixed_end):
    """media_server got the live as one video and one audio stream, decoding without a word,
    its pictures arriving until the stop: with no pause longer than MAX_ARRIVAL_GAP_S but while
    the mixed or the last burst restarts the capture again and again (each new capture's
    pictures wait for its key picture), and again within REACH_AFTER_BURST_S of the mixed
    burst's last setting."""
    run.judge_rtp_streams(1)
    streams = run.stream_arrival_times("rtp", run.server)
    if len(streams) != 1:
        return
    times = [at for at in streams[0] if at <= stop_at]
    begin = windows["mixed"][0]
    last_begin = windows["last"][0]

    def in_mixed(earlier, later):
        # A pause of the mixed burst's restarts: it overlaps the burst and ends soon after it.
        return later >= begin and earlier <= mixed_end and \
            later <= mixed_end + REACH_AFTER_BURST_S

    def in_last(earlier, later):
        # A pause of the last burst's restarts, which go on until the StopLive behind it: it
        # reaches into the burst, and the pictures of the settle time before it came.
        return later >= last_begin and earlier >= last_begin - MAX_ARRIVAL_GAP_S

    gaps = list(zip(times, times[1:]))
    pauses = [(earlier, later) for earlier, later in gaps
              if later - earlier > MAX_ARRIVAL_GAP_S and not in_mixed(earlier, later) and
              not in_last(earlier, later)]
    after = [at for at in times if at >= mixed_end]

    def longest(inside):
        return max((later - earlier for earlier, later in gaps if inside(earlier, later)),
                   default=0)

    run.verdicts.judge(
        "the server got pictures through the whole live: no pause over %.1f s but within the "
        "mixed and the last burst, and again within %.0f s of the mixed one" % (
            MAX_ARRIVAL_GAP_S, REACH_AFTER_BURST_S),
        bool(times) and times[0] - live_at <= lifecycle.DEVCHANGE_REACH_S and
        stop_at - times[-1] <= lifecycle.DEVCHANGE_LAST_BEFORE_S and not pauses and
        bool(after) and after[0] - mixed_end <= REACH_AFTER_BURST_S,
        "%d arrivals; pauses outside the bursts' restarts %s; the longest in the mixed burst "
        "%.2f s, in the last %.2f s; the first after the mixed burst %s s; the last %.2f s "
        "before the stop" % (
            len(times), ["%.2f s from %s" % (later - earlier, where(earlier, windows))
                         for earlier, later in pauses], longest(in_mixed), longest(in_last),
            "%.2f" % (after[0] - mixed_end) if after else "never",
            stop_at - times[-1] if times else -1))


def where(at, windows):
    """A moment named by the burst window it falls in, or the live outside them."""
    for name, (begin, end) in windows.items():
        if begin <= at <= end:
            return "%.2f s into the %s burst" % (at - begin, name)
    return "outside the bursts"


def recordings_by_start(folder):
    """[(monotonic start, path)] of the recordings, named by the milliseconds of their start."""
    found = []
    for name in os.listdir(folder):
        match = re.match(r"^(\d+)(?:_\d+)?\.flv$", name)
        if match:
            found.append((int(match.group(1)) / 1000.0, os.path.join(folder, name)))
    return sorted(found)


def judge_recordings(run, log, windows):
    """Every recording passes flvmeta --check and ffprobe and holds the pictures written, none
    without pictures is left (lifecycle_headers.judge_every_recording); the identical burst
    began no recording; the mixed burst's final capture has one that spans the settle time."""
    lifecycle_headers.judge_every_recording(run, log)
    records = recordings_by_start(run.roots.records)
    begin, end = windows["identical"]
    during = [os.path.basename(path) for at, path in records if begin <= at <= end]
    run.verdicts.judge("the identical burst began no recording", not during,
                       "recordings begun in it: %s" % during)
    begin, end = windows["mixed"]
    final = [path for at, path in records if begin <= at <= end]
    if not final:
        run.verdicts.judge("the mixed burst's final capture was recorded", False, "none")
        return
    times = lifecycle.video_packet_times(final[-1])
    span = times[-1] - times[0] if times else 0.0
    begin, end = windows["last"]
    last = [path for at, path in records if begin <= at <= end]
    run.verdicts.judge(
        "the recording of the mixed burst's final capture spans its %.0f s" % (SETTLE_MS / 1000.0),
        span >= SETTLE_MS / 1000.0 - 1.5,
        "%s: %.1f s of pictures; recordings begun in the mixed burst %d, in the last %d" % (
            os.path.basename(final[-1]), span, len(final), len(last)))
