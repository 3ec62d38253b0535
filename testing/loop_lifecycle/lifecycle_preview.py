"""The preview hidden while live, as a broadcaster does to save screen room or work: the page's
StartPreview(false) ends only the preview pictures, never what is published and recorded.

The page: SetDeviceV2, a paint of the preview, the live (StartLive, or StartLiveByAlias on the
private road), PREVIEW_SHOWN_MS, StartPreview(false), PREVIEW_HIDDEN_MS, StartPreview(true)
(which the plug-in sends nowhere), a paint of the blank view, the very same SetDeviceV2, a paint
until the preview is drawn again, PREVIEW_BACK_MS, StopLive. Then, outside a live, SetDeviceV2,
OUTSIDE_CAPTURE_MS, StartPreview(false) and OUTSIDE_WATCH_MS before the page goes.

Verdicts: every setting succeeded and the page saw one live start and stop, with no error;
media_server (one video and one audio stream) or private_server (one connection) got the whole
live, pictures arriving until the stop with no pause longer than MAX_ARRIVAL_GAP_S, and the
live's recording holds the whole live (its pictures span the live, none missing for longer than
MAX_RECORDED_GAP_S); the setting that brought the preview back restarted nothing (one
recording for the live). The preview pictures stopped: the service handed the plug-in none (the
counts it logs at each step) from the StartPreview(false) to the SetDeviceV2, and after it again
at least MIN_PICTURES_BACK; the view was drawn before, blank while hidden, and drawn again with a
later camera picture (the counter the synthetic camera codes into each picture). Outside the
live StartPreview(false) stopped the capture: its recording ends there.
"""

import os
import re

import loop_judges
import loop_lifecycle as lifecycle
import loop_preview
import loop_scripts
from loop_preview import ToolError

PREVIEW_SHOWN_MS = 4000
PREVIEW_HIDDEN_MS = 4000
AFTER_START_PREVIEW_MS = 1500
PREVIEW_BACK_MS = 4000
OUTSIDE_CAPTURE_MS = 3000
OUTSIDE_WATCH_MS = 3000
# The local picture's cell: the left portrait cell of the view.
CELL = [0, 0, loop_preview.CELL_WIDTH, loop_preview.CELL_HEIGHT]
SNAPSHOTS = ("preview-before.png", "preview-hidden.png", "preview-back.png")
# Pictures reach media_server about every 70 ms (the camera's 15 a second) and private_server
# as the sender queues them; a hidden preview must not pause them longer than this.
MAX_ARRIVAL_GAP_S = 1.5
# The recording's pictures, by their media times.
MAX_RECORDED_GAP_S = 1.0
# What the live's recording spans at the least: the live less the slack of its two ends (the
# recording starts with the device setting, a little before the live; its first picture waits
# for the first audio and a key picture).
RECORDED_SLACK_S = 2.5
# The preview hands the plug-in at most one picture per 65 ms; once it is back it hands this
# many at the least in PREVIEW_BACK_MS.
MIN_PICTURES_BACK = 10
# While hidden, at most a picture already composed when the page hid it may still go.
MAX_PICTURES_HIDDEN = 1
# The camera's counter moves 15 a second; between the two paints at least half of that.
MIN_COUNTER_RATE = 7.5
PREVIEW_COUNTS = re.compile(r"Preview pictures handed over when ([a-z ]+): (\d+)")


def page_steps(args, folder):
    """Once the devices came: the live whose preview is hidden and shown again, then the
    preview off outside a live; the snapshots go to `folder`."""

    def paint(name, until_drawn):
        step = {"paint": os.path.join(folder, name)}
        if until_drawn:
            step.update({"until_drawn": CELL, "timeout_ms": lifecycle.START_WAIT_MS})
        return step

    setting = lifecycle.set_device_steps(args.road)[:2]
    return setting + [
        paint(SNAPSHOTS[0], True),
        lifecycle.live_call(args.road), lifecycle.event("UploadSuccessDone",
                                                        lifecycle.START_WAIT_MS),
        {"pause_ms": PREVIEW_SHOWN_MS},
        {"call": "StartPreview", "args": [False]},
        {"pause_ms": PREVIEW_HIDDEN_MS},
        {"call": "StartPreview", "args": [True]},
        {"pause_ms": AFTER_START_PREVIEW_MS},
        paint(SNAPSHOTS[1], False),
    ] + setting + [
        paint(SNAPSHOTS[2], True),
        {"pause_ms": PREVIEW_BACK_MS},
        {"call": "StopLive", "args": []}, lifecycle.event("StopDone", lifecycle.STOP_WAIT_MS),
    ] + setting + [
        {"pause_ms": OUTSIDE_CAPTURE_MS},
        {"call": "StartPreview", "args": [False]},
        {"pause_ms": OUTSIDE_WATCH_MS},
    ]


def judge(run, log):
    verdicts = run.verdicts
    settings, results, started, stops, errors, _ = lifecycle.page_heard(run)
    verdicts.judge(
        "the three settings succeeded, one live started and stopped, no error",
        len(settings) == 3 and len(results) == 3 and
        all(lifecycle.event_code(r) in lifecycle.SUCCESS_FLAGS for r in results) and
        len(started) == 1 and len(stops) == 1 and not errors,
        "%d SetDeviceV2, OnSetDeviceResult %s, %d UploadSuccessDone, %d StopDone, "
        "NotifyError %s" % (len(settings), [lifecycle.event_arguments(r) for r in results],
                            len(started), len(stops),
                            [lifecycle.event_arguments(line) for line in errors]))
    verdicts.judge("Launch starts exactly one tovani", len(run.services.seen) == 1,
                   "pids %s" % run.services.seen)
    previews = run.calls("StartPreview")
    stop = next(iter(run.calls("StopLive")), None)
    if len(settings) != 3 or len(previews) != 3 or not started or stop is None:
        return
    judge_preview_pictures(run, log)
    run.judge_senders(log, 1)
    try:
        judge_paints(run)
        judge_server(run, started[0]["at"], stop["at"])
        judge_recordings(run, log, results, stop["at"], previews[2]["at"])
    except (ToolError, OSError, ValueError) as error:
        verdicts.judge("the streams, recordings and views could be judged", False, str(error))


def judge_preview_pictures(run, log):
    """The service's counts of preview pictures handed to the plug-in, logged at each device
    setting, each preview request and the live's stop, in the page's order."""
    counts = PREVIEW_COUNTS.findall(log)
    moments = [moment for moment, _ in counts]
    wanted = ["devices set", "preview off asked", "devices set", "live stopped", "devices set",
              "preview off asked"]
    if moments != wanted:
        run.verdicts.judge("the service logged its preview counts at each step", False,
                           "logged at %s" % moments)
        return
    numbers = [int(number) for _, number in counts]
    shown, hidden, back, stopped = numbers[0], numbers[1], numbers[2], numbers[3]
    run.verdicts.judge(
        "the preview pictures went to the plug-in before the preview was hidden, stopped "
        "while it was, and came back after the device setting",
        hidden - shown >= MIN_PICTURES_BACK and back - hidden <= MAX_PICTURES_HIDDEN and
        stopped - back >= MIN_PICTURES_BACK,
        "handed over: %d while shown, %d while hidden, %d after the setting" % (
            hidden - shown, back - hidden, stopped - back))


def judge_paints(run):
    """The view: drawn before, blank while hidden (the plug-in dropped its picture), drawn
    again after the setting with a later camera picture."""
    paints = [line for line in run.browser.lines if "paint" in line]
    found = {os.path.basename(line["paint"]): line for line in paints}
    missing = [name for name in SNAPSHOTS if name not in found]
    if missing:
        run.verdicts.judge("the page painted its view three times", False, "missing %s" % missing)
        return
    before, hidden, back = (found[name] for name in SNAPSHOTS)
    width, height = loop_preview.snapshot_size(hidden["paint"])
    blank = loop_preview.cell_is_blank(hidden["paint"], 0, width, height)
    counters = [counter_of(line["paint"]) for line in (before, back)]
    rate = (counters[1] - counters[0]) / (back["at"] - before["at"])
    run.verdicts.judge(
        "the view showed the preview, nothing while it was hidden, and the preview again",
        before.get("drawn") is True and blank and back.get("drawn") is True and
        rate >= MIN_COUNTER_RATE,
        "drawn %s, blank %s, drawn %s; camera pictures %s, %.1f a second between the paints" % (
            before.get("drawn"), blank, back.get("drawn"), counters, rate))


def counter_of(png):
    """The camera counter coded in the local cell of a snapshot."""
    width, height = loop_preview.snapshot_size(png)
    return loop_preview.read_counter(loop_preview._luma(png, width, height), width, 0)


def judge_server(run, live_at, stop_at):
    """One stream of the whole live at the road's server, its pictures arriving from soon after
    the start until the stop without a long pause."""
    if run.args.road == "rtp":
        run.judge_rtp_streams(1)
    else:
        run.judge_private_files(1, exact=True)
    streams = run.stream_arrival_times(run.args.road, run.server)
    if len(streams) != 1:
        return  # counted by the verdict above
    times = [at for at in streams[0] if at <= stop_at]
    longest = max((later - earlier for earlier, later in zip(times, times[1:])), default=0)
    run.verdicts.judge(
        "the server got pictures through the whole live, the hidden preview included",
        bool(times) and times[0] - live_at <= lifecycle.DEVCHANGE_REACH_S and
        stop_at - times[-1] <= lifecycle.DEVCHANGE_LAST_BEFORE_S and
        longest <= MAX_ARRIVAL_GAP_S,
        "%d arrivals, the first %s s after the live began, the last %s s before the stop, the "
        "longest pause %.2f s" % (len(times), "%.2f" % (times[0] - live_at) if times else "-",
                                  "%.2f" % (stop_at - times[-1]) if times else "-", longest))


def judge_recordings(run, log, results, stop_at, preview_off_at):
    """Two recordings (the live's, which the setting that brought the preview back did not
    cut, and the one outside the live), each sound; the live's spans the whole live, the other
    ends with its StartPreview(false)."""
    run.judge_devchange_recordings(log, [loop_judges.EXPECTED_SIZE] * 2)
    files = sorted((os.path.join(run.roots.records, name)
                    for name in os.listdir(run.roots.records) if name.endswith(".flv")),
                   key=os.path.getmtime)
    if len(files) != 2:
        return
    live, outside = (lifecycle.video_packet_times(path) for path in files)
    live_span = stop_at - results[0]["at"]
    gaps = [later - earlier for earlier, later in zip(live, live[1:])]
    run.verdicts.judge(
        "the live's recording holds the whole live, the hidden preview included",
        live and live[-1] - live[0] >= live_span - RECORDED_SLACK_S and
        max(gaps, default=0) <= MAX_RECORDED_GAP_S,
        "%.1f s of pictures for %.1f s of live, the longest gap %.2f s" % (
            live[-1] - live[0] if live else 0, live_span, max(gaps, default=0)))
    capture_span = preview_off_at - results[2]["at"]
    run.verdicts.judge(
        "outside the live the preview off stopped the capture: its recording ends there",
        outside and outside[-1] - outside[0] <= capture_span + 1.0,
        "%.1f s of pictures for the %.1f s from its setting's answer to the preview off "
        "(the page watched %.1f s more)" % (outside[-1] - outside[0] if outside else 0,
                                           capture_span, OUTSIDE_WATCH_MS / 1000.0))
