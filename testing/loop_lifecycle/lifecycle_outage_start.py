"""A live started during an outage of the RTP road's servers: once they are back within the
engine's connect time-out, the live goes on as any live.

The page: SetDeviceV2, the marker (GetVersion) at which the driver takes the road's servers out
for OUTAGE_S (media_server silent, the live API failing its schedules), START_INTO_OUTAGE_MS,
StartLive, the live until LIVE_AFTER_MS past its UploadSuccessDone, StopLive.

Verdicts: the page heard its setting succeed, the live start after the servers' return and
stop, and no error; the service's sender logged pictures and audio for the live; media_server
got a video and an audio stream for it, the video decoding without a word.
"""

import lifecycle_outage_change
import loop_lifecycle as lifecycle
import loop_scripts

# Within the connect time-out (10 s) of a session started this far into the outage.
OUTAGE_S = 7
START_INTO_OUTAGE_MS = 2000
LIVE_AFTER_MS = 3000


def page_steps(args, folder):
    return [
        {"call": "SetDeviceV2", "args": [
            loop_scripts.CAMERA_ID, loop_scripts.MICROPHONE_ID, loop_scripts.SPEAKER_ID,
            lifecycle.devchange_settings(args.road, False)]},
        lifecycle.event("OnSetDeviceResult", loop_scripts.SERVICE_START_MS),
        {"pause_ms": 1500},
        {"call": lifecycle.MARKER_CALL, "args": []},
        {"pause_ms": START_INTO_OUTAGE_MS},
        lifecycle.live_call(args.road),
        lifecycle.event("UploadSuccessDone", lifecycle.START_WAIT_MS),
        {"pause_ms": LIVE_AFTER_MS},
        {"call": "StopLive", "args": []}, lifecycle.event("StopDone", lifecycle.STOP_WAIT_MS),
    ]


def fault(run):
    return lifecycle_outage_change.OutageAtMarker(run, OUTAGE_S)


def judge(run, log):
    verdicts = run.verdicts
    outage = run.fault
    _, results, started, _, errors, order = lifecycle.page_heard(run)
    lives = run.calls("StartLive")
    verdicts.judge(
        "the page heard its setting succeed, the live start and stop, and no error, in that "
        "order", order == ["OnSetDeviceResult", "UploadSuccessDone", "StopDone"] and
        all(lifecycle.event_code(r) in lifecycle.SUCCESS_FLAGS for r in results),
        "events %s, NotifyError %s" % (order, [lifecycle.event_arguments(line)
                                               for line in errors]))
    in_outage = outage.began is not None and outage.ended is not None and len(lives) == 1 and \
        outage.began <= lives[0]["at"] <= outage.ended
    verdicts.judge("the live was started during the outage and went live after it",
                   in_outage and bool(started) and started[0]["at"] >= outage.ended,
                   "outage %s to %s, StartLive at %s, UploadSuccessDone at %s (monotonic)" % (
                       outage.began, outage.ended, [line["at"] for line in lives],
                       [line["at"] for line in started]))
    if not started:
        return
    run.judge_senders(log, 1)
    run.judge_rtp_streams(1)
