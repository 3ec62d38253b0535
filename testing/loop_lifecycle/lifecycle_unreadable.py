"""Device settings whose encoder parameters cannot be read, while live on the RTP road: each is
refused and told, and the live goes on unchanged; outside a live such a text takes every
default, the service's own road among them.

The page: SetDeviceV2, the live (StartLive), LIVE_BEFORE_MS; then for each of UNREADABLE a
SetDeviceV2 of the running camera with that text, its answer and BETWEEN_MS; the running setting
again, LIVE_AFTER_MS, StopLive; then, outside the live, a SetDeviceV2 with the empty text and
OUTSIDE_MS.

Verdicts: the page heard, in order, its first setting succeed, the live start, each unreadable
setting refused (OnSetDeviceResult 0 with the text that says so and "0x0"), the running setting
succeed, the stop, and the setting outside the live succeed on the service's own road (its
answer's protocol=0); no error. The live went on unchanged: one schedule and one SDP upload, one
sender (the RTP road's; no private-road sender), no recording begun while it ran, one video and
one audio stream at media_server decoding without a word, pictures arriving until the stop with
no pause over MAX_ARRIVAL_GAP_S; every recording passes flvmeta --check and ffprobe as in
lifecycle_headers.judge_every_recording.
"""

import os

import lifecycle_headers
import loop_lifecycle as lifecycle
import loop_peers
import loop_scripts
from lifecycle_burst import recordings_by_start
from loop_preview import ToolError

LIVE_BEFORE_MS = 3000
BETWEEN_MS = 1000
LIVE_AFTER_MS = 3000
OUTSIDE_MS = 2000
# The empty text, a JSON text cut short, a query text, and JSON that is no object.
UNREADABLE = ("", "{\"effective\": false, \"resolution\"", "isVertical=true&protocol=1", "[1]")
REFUSAL = "编码参数格式错误，请检查后重试！"
MAX_ARRIVAL_GAP_S = 1.5


def setting(text):
    return {"call": "SetDeviceV2", "args": [loop_scripts.CAMERA_ID, loop_scripts.MICROPHONE_ID,
                                            loop_scripts.SPEAKER_ID, text]}


def answer():
    return lifecycle.event("OnSetDeviceResult", loop_scripts.SERVICE_START_MS)


def page_steps(args, folder):
    running = loop_scripts.encoder_settings(lifecycle.ROADS[args.road])
    steps = [setting(running), answer(), {"pause_ms": 1500}, lifecycle.live_call(args.road),
             lifecycle.event("UploadSuccessDone", lifecycle.START_WAIT_MS),
             {"pause_ms": LIVE_BEFORE_MS}]
    for text in UNREADABLE:
        steps += [setting(text), answer(), {"pause_ms": BETWEEN_MS}]
    return steps + [setting(running), answer(), {"pause_ms": LIVE_AFTER_MS},
                    {"call": "StopLive", "args": []},
                    lifecycle.event("StopDone", lifecycle.STOP_WAIT_MS),
                    setting(""), answer(), {"pause_ms": OUTSIDE_MS}]


def told(line):
    """(success, text, information) of an OnSetDeviceResult line."""
    values = lifecycle.event_arguments(line)
    code = lifecycle.event_code(line)
    return (code in lifecycle.SUCCESS_FLAGS, values[1] if len(values) > 1 else None,
            values[2] if len(values) > 2 else None)


def judge(run, log):
    verdicts = run.verdicts
    order = lifecycle.page_heard(run).order
    wanted = ["OnSetDeviceResult", "UploadSuccessDone"] + \
        ["OnSetDeviceResult"] * (len(UNREADABLE) + 1) + ["StopDone", "OnSetDeviceResult"]
    verdicts.judge("the page heard its settings' answers, the live's start and its stop in "
                   "order, and no error", order == wanted, "events %s" % order)
    results = [told(line) for line in run.events("OnSetDeviceResult")]
    refusals = results[1:1 + len(UNREADABLE)]
    verdicts.judge(
        "each unreadable setting while live was refused and told so (%s, 0x0)" % REFUSAL,
        len(refusals) == len(UNREADABLE) and
        all(not ok and text == REFUSAL and info == "0x0" for ok, text, info in refusals),
        "answers %s" % refusals)
    last = results[-1] if len(results) == len(UNREADABLE) + 3 else None
    verdicts.judge(
        "the running setting again and the empty text outside the live succeeded, the latter "
        "on the service's own road (every key its default)",
        last is not None and results[len(UNREADABLE) + 1][0] and last[0] and
        "protocol=1" in (results[len(UNREADABLE) + 1][2] or "") and
        "protocol=0" in (last[2] or ""),
        "answers %s" % results[len(UNREADABLE) + 1:])
    verdicts.judge("Launch starts exactly one tovani", len(run.services.seen) == 1,
                   "pids %s" % run.services.seen)
    started = run.events("UploadSuccessDone")
    stop = next(iter(run.calls("StopLive")), None)
    if not started or stop is None:
        return
    run.judge_senders(log, 1)
    verdicts.judge("no sender of the service's own road ran", "Private sender" not in log,
                   "%d private sender lines" % log.count("Private sender"))
    try:
        requests = loop_peers.recorded_requests(run.http_port)
        uploads = [r for r in requests if r["method"] == "PUT" and r["path"].startswith("/sdp/")]
        schedules = [r for r in requests if r["path"] == "/Upload"]
        verdicts.judge("one schedule and one SDP upload", len(uploads) == 1 and len(schedules) == 1,
                       "%d SDP uploads, %d schedules" % (len(uploads), len(schedules)))
        records = recordings_by_start(run.roots.records)
        during = [os.path.basename(path) for at, path in records
                  if started[0]["at"] <= at <= stop["at"]]
        verdicts.judge("no recording began while live", not during and len(records) == 2,
                       "%d recordings, begun while live: %s" % (len(records), during))
        lifecycle_headers.judge_every_recording(run, log)
        run.judge_rtp_streams(1)
        streams = run.stream_arrival_times("rtp", run.server)
        if len(streams) == 1:
            times = [at for at in streams[0] if at <= stop["at"]]
            longest = max((b - a for a, b in zip(times, times[1:])), default=0)
            verdicts.judge(
                "the server got pictures through the whole live, no pause over %.1f s" %
                MAX_ARRIVAL_GAP_S,
                bool(times) and stop["at"] - times[-1] <= lifecycle.DEVCHANGE_LAST_BEFORE_S and
                longest <= MAX_ARRIVAL_GAP_S,
                "%d arrivals, the longest pause %.2f s" % (len(times), longest))
    except (ToolError, OSError, ValueError) as error:
        verdicts.judge("the streams and recordings could be judged", False, str(error))
