"""A device change during a network outage on the RTP road: the live that the outage alone would
not end goes on through the change, in its running stream.

The page: SetDeviceV2 in landscape, the live (StartLive), LIVE_BEFORE_MS, the marker (GetVersion)
at which the driver takes the road's servers out for OUTAGE_S (media_server silent, the live
API failing its schedules), CHANGE_INTO_OUTAGE_MS, SetDeviceV2 in portrait (another format),
and the live until AFTER_OUTAGE_MS past the outage's end, StopLive.

Verdicts: both settings succeeded, the second during the outage; the page saw one live start
and its stop, and no error; the engine's own reconnection carried the live (one engine session:
its sender stopped once). media_server got one video and one audio stream (one stream
identifier, the sequence numbers going on), the video decoding without a word, landscape
pictures and then portrait ones from a key picture with its parameter sets (the pictures lost
in the outage leave at most a few after them unreadable), the time stamps going forward; the portrait pictures reached the server within REACH_AFTER_OUTAGE_S of its
return and went on until the stop. The description the engine uploaded names no picture size or
parameter sets (a player reads them from the stream), and ffprobe, reading the mirror's video
through it, decodes every picture from the first key picture on. Each capture made a recording
of its own format.
"""

import os
import threading
import time

import loop_judges
import loop_lifecycle as lifecycle
import loop_peers
import loop_scripts
from loop_preview import ToolError

LIVE_BEFORE_MS = 3000
OUTAGE_S = 17
CHANGE_INTO_OUTAGE_MS = 2000
AFTER_OUTAGE_MS = 12000
# The running session reconnects within some seconds of the server's return (its retries are a
# few seconds apart); the portrait pictures reach the server by then.
REACH_AFTER_OUTAGE_S = 9.0
SIZES = ((640, 360), (360, 640))


def page_steps(args, folder):
    def setting(portrait):
        return [{"call": "SetDeviceV2", "args": [
            loop_scripts.CAMERA_ID, loop_scripts.MICROPHONE_ID, loop_scripts.SPEAKER_ID,
            lifecycle.devchange_settings(args.road, portrait)]},
            lifecycle.event("OnSetDeviceResult", loop_scripts.SERVICE_START_MS)]

    return setting(False) + [
        {"pause_ms": 1500},
        lifecycle.live_call(args.road), lifecycle.event("UploadSuccessDone",
                                                        lifecycle.START_WAIT_MS),
        {"pause_ms": LIVE_BEFORE_MS},
        {"call": lifecycle.MARKER_CALL, "args": []},
        {"pause_ms": CHANGE_INTO_OUTAGE_MS},
    ] + setting(True) + [
        {"pause_ms": OUTAGE_S * 1000 - CHANGE_INTO_OUTAGE_MS + AFTER_OUTAGE_MS},
        {"call": "StopLive", "args": []}, lifecycle.event("StopDone", lifecycle.STOP_WAIT_MS),
    ]


class OutageAtMarker(lifecycle.Outage):
    """The road's servers out for `seconds` from the page's marker on."""

    def __init__(self, run, seconds=OUTAGE_S):
        super().__init__(run, seconds)

    def on_line(self, line):
        if line.get("call") != lifecycle.MARKER_CALL or self.thread:
            return
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        self.began = time.monotonic()
        self._set(True)
        time.sleep(self.seconds)
        self._set(False)
        self.ended = time.monotonic()


def fault(run):
    return OutageAtMarker(run)


def judge(run, log):
    verdicts = run.verdicts
    outage = run.fault
    settings, results, started, stops, errors, order = lifecycle.page_heard(run)
    verdicts.judge(
        "the page heard its settings succeed, the live start once and stop, and no error, in "
        "that order",
        order == ["OnSetDeviceResult", "UploadSuccessDone", "OnSetDeviceResult", "StopDone"] and
        all(lifecycle.event_code(r) in lifecycle.SUCCESS_FLAGS for r in results),
        "events %s, OnSetDeviceResult %s, NotifyError %s" % (
            order, [lifecycle.event_arguments(r) for r in results],
            [lifecycle.event_arguments(line) for line in errors]))
    verdicts.judge("Launch starts exactly one tovani", len(run.services.seen) == 1,
                   "pids %s" % run.services.seen)
    during = outage.began is not None and outage.ended is not None and len(settings) == 2 and \
        outage.began <= settings[1]["at"] <= outage.ended
    verdicts.judge("the second setting came during the outage", during,
                   "outage %s to %s, settings at %s (monotonic)" % (
                       outage.began, outage.ended, [line["at"] for line in settings]))
    stop = next(iter(run.calls("StopLive")), None)
    if not (during and len(results) == 2 and started and stops and stop):
        return
    run.judge_senders(log, 1)
    try:
        run.judge_devchange_recordings(log, list(SIZES))
        captures = run.judge_kept_rtp_stream(list(SIZES))
        if captures:
            judge_after_outage(run, captures[1], outage.ended, stop["at"])
        judge_description(run)
    except (ToolError, OSError, ValueError) as error:
        verdicts.judge("the streams and recordings could be judged", False, str(error))


def judge_after_outage(run, portrait, back_at, stop_at):
    """The new capture's pictures reached the server soon after it returned, and went on until
    the stop."""
    after = [at for at in portrait if at >= back_at]
    run.verdicts.judge(
        "the new devices' pictures reached the server within %.0f s of its return and went on "
        "until the stop" % REACH_AFTER_OUTAGE_S,
        bool(after) and after[0] - back_at <= REACH_AFTER_OUTAGE_S and
        after[-1] >= stop_at - lifecycle.DEVCHANGE_LAST_BEFORE_S,
        "%d portrait pictures after the return, the first %s s after it, the last %s s before "
        "the stop (%d portrait pictures in all)" % (
            len(after), "%.2f" % (after[0] - back_at) if after else "-",
            "%.2f" % (stop_at - after[-1]) if after else "-", len(portrait)))


def judge_description(run):
    """The uploaded description names no picture size or parameter sets, and a player reading
    the mirror through it decodes every picture of both formats."""
    uploads = [request for request in loop_peers.recorded_requests(run.http_port)
               if request["method"] == "PUT" and request["path"].startswith("/sdp/")]
    texts = [request["body_bytes"].decode(errors="replace") for request in uploads]
    for number, text in enumerate(texts, 1):
        with open(os.path.join(run.base, "uploaded-%02d.sdp" % number), "w",
                  encoding="utf-8") as out:
            out.write(text)
    fixed = [word for word in ("sprop-parameter-sets", "a=framesize", "a=x-dimensions",
                               "a=cliprect") if any(word in text for text in texts)]
    run.verdicts.judge(
        "the uploaded description names no picture size or parameter sets (a player reads them "
        "from the stream)", bool(texts) and not fixed,
        "%d uploads%s" % (len(texts), (", naming " + ", ".join(fixed)) if fixed else ""))
    if not texts:
        return
    kinds = loop_judges.replay_to_ffprobe(run.mirror.datagrams, texts[-1], run.base)
    _, decodable = loop_judges.mirror_pictures(run.mirror.datagrams)
    decoded = loop_judges.frames_of(kinds, "video")
    unread = getattr(run, "unread_after_loss", 0)
    run.verdicts.judge(
        "ffprobe reading the mirror through the uploaded description decodes every picture "
        "from the first key picture, of both formats, but those unread after the outage's loss",
        decodable - unread - 1 <= decoded <= decodable,
        "%d pictures from the first key picture, %d of them unread after the loss, ffprobe "
        "decoded %d (%s)" % (decodable, unread, decoded, kinds["video"]))
