"""The verdicts of each road of a run, from the page's lines, the service's log, the peers'
records and the files the run left: the RTP road (recordings, the media server's mirror, the
preview snapshots, the status ticks and statistics) and the service's own road (upload status,
private_server's joined FLV, the quality controller's decisions, its statistics).

Offers `judge_rtp_road`, `judge_private_road` and `judge_preview`; each records its verdicts in
a `Verdicts` object (loop_demo.py) and its figures in `verdicts.figures`.
"""

import datetime
import glob
import json
import os
import re
import urllib.parse

import loop_judges
import loop_preview
import loop_scripts
from loop_preview import ToolError

LOCAL_MIN_DB = 30.0
PLAYED_MIN_DB = 25.0


def lines_until_first_stop(lines):
    """The page's lines of the RTP road's live and those after it (the private road's)."""
    stop = next((i for i, line in enumerate(lines) if line.get("name") == "StopDone"),
                len(lines))
    return lines[:stop], lines[stop:]


def capture_figures(log):
    """(pictures captured, encoded and handed on, dropped behind the encoder) of each capture the
    service's log closed, in its order."""
    return [(int(c), int(e), int(d or 0)) for c, e, d in re.findall(
        r"Encoders closed: (\d+) pictures captured, (\d+) encoded and handed on(?:; (\d+) "
        r"pictures)?", log)]


def seconds_between(lines, first, then):
    """Seconds on the driver's monotonic clock from the page's first event `first` to its first
    event `then` after it; None when either is missing."""
    start = next((line["at"] for line in lines if line.get("name") == first), None)
    end = next((line["at"] for line in lines
                if line.get("name") == then and start is not None and line["at"] >= start), None)
    return None if end is None else end - start


ENGINE_LOG_TIME = r"(\d\d):(\d\d):(\d\d)\.(\d{3}) INF \[[^]]*\] "


def engine_first_picture_s(service_folder):
    """Seconds from the engine's going live to its first video packet, as its own log times them
    (its first session's); None when the log does not say."""
    for path in sorted(glob.glob(os.path.join(service_folder, "rtp", "ostrtp_2*.log"))):
        if "_trace_" in path:
            continue
        with open(path, encoding="utf-8", errors="replace") as log_file:
            log = log_file.read()
        living = re.search(ENGINE_LOG_TIME + "RTP_UPLOAD_MSG_LIVING", log)
        if not living:
            continue
        video = re.compile(ENGINE_LOG_TIME + r"send rtp, type: 96,").search(log, living.end())
        if not video:
            return None
        times = [datetime.timedelta(hours=int(m.group(1)), minutes=int(m.group(2)),
                                    seconds=int(m.group(3)), milliseconds=int(m.group(4)))
                 for m in (living, video)]
        # A live that went on past midnight.
        return ((times[1] - times[0]).total_seconds()) % 86400
    return None


def first_picture_after_audio_s(path):
    """Seconds from a file's first audio frame to its first picture, as ffprobe reads their
    times in the file's first seconds; None when it holds no picture or no audio there."""
    done = loop_preview.run(["ffprobe", "-v", "error", "-read_intervals", "%+10", "-show_entries",
                             "packet=codec_type,pts_time", "-of", "csv=p=0", path])
    first = {}
    for row in done.stdout.decode(errors="replace").splitlines():
        kind, _, at = row.partition(",")
        try:
            first.setdefault(kind, float(at))
        except ValueError:
            continue
    if "video" not in first or "audio" not in first:
        return None
    return first["video"] - first["audio"]


def recorded_aac_format(records, log):
    """The AAC rate and channels of the RTP road's recording, the first one the service's log
    names (the road's live comes first): the same encoder feeds the road. Recordings are named
    by tick count, so the order of their names says nothing."""
    files = [os.path.join(records, os.path.basename(path))
             for path, _ in loop_judges.closed_recordings(log)]
    return loop_judges.aac_format(files[0]) if files else None


def engine_link_figures(requests):
    """RTT and loss of the last upload counter report the engine sent to the live API (its
    measure of the receiver reports media_server sends); None when it sent none."""
    counters = [r for r in requests if r["method"] == "POST" and
                r["path"] == "/v1/log/sdk/upload/rtp/counter"]
    if not counters:
        return None
    form = urllib.parse.parse_qs(counters[-1]["body_bytes"].decode("utf-8", "replace"))
    info = json.loads(form.get("params", ["{}"])[0]).get("trans_info", {})
    return {kind: (info.get(kind + "_rtt_ms"), info.get(kind + "_packet_lost_rate"))
            for kind in ("video", "audio")}


def judge_rtp_road(verdicts, name, lines, roots, mirror, requests, pattern_frames,
                   status_slack_s=loop_judges.STATUS_SLACK_S):
    """The outside tools' verdicts on the RTP road: recordings, mirror, preview, statistics
    (status ticks within `status_slack_s` of their 5 s)."""
    figures = verdicts.figures
    with open(roots.service_log, encoding="utf-8", errors="replace") as log_file:
        log = log_file.read()
    sent = [(int(p), int(a)) for p, a in
            re.findall(r"RTP sender stopped: (\d+) pictures and (\d+) audio frames sent", log)]
    figures["sent"] = sent
    figures["captures"] = capture_figures(log)
    # The recordings in the order the service closed them: a road's capture, then the next's.
    figures["recording_order"] = [os.path.basename(path)
                                  for path, _ in loop_judges.closed_recordings(log)]
    rtp_lines, private_lines = lines_until_first_stop(lines)
    figures["live_start"] = {"capture_s": seconds_between(rtp_lines, "OnSetDeviceResult",
                                                          "UploadSuccessDone"),
                             "first_picture_s": engine_first_picture_s(roots.service_folder)}
    figures["engine_link"] = engine_link_figures(requests)
    uploads = [r for r in requests if r["method"] == "PUT" and r["path"].startswith("/sdp/")]
    judged = [
        ("recordings", lambda: loop_judges.judge_recordings(verdicts, roots.records, log)),
        ("preview", lambda: judge_preview(verdicts, name, roots.base, pattern_frames)),
    ]
    # Behind a lossy link media_server holds what came through it, not what the sender sent.
    if not loop_scripts.SCRIPTS[name].get("impairment"):
        judged.insert(1, ("mirror", lambda: loop_judges.judge_mirror(
            verdicts, mirror, uploads[-1]["body_bytes"].decode("utf-8", "replace")
            if uploads else "", sum(p for p, _ in sent) if sent else None, roots.base,
            recorded_aac_format(roots.records, log), sum(a for _, a in sent) if sent else None)))
    if name == "full":
        judged.append(("statistics", lambda: loop_judges.judge_statistics(
            verdicts, requests, loop_judges.judge_status(verdicts, rtp_lines, status_slack_s),
            "rtp", rtp_lines + private_lines[:1])))
    for key, judge in judged:
        try:
            figures[key] = judge()
        except (ToolError, OSError, ValueError) as error:
            verdicts.judge("the %s could be judged" % key, False, str(error))
    # Where each recording's pictures start, for the summary only.
    try:
        figures["recording_starts"] = {
            os.path.basename(entry[0]): first_picture_after_audio_s(entry[0])
            for entry in figures.get("recordings") or []}
    except ToolError:
        pass


def judge_private_road(verdicts, lines, roots, requests,
                       status_slack_s=loop_judges.STATUS_SLACK_S):
    """The service's own road: upload status 1000 on the page, the FLV that private_server
    joined from the stream judged like the recordings, the quality controller's decisions."""
    figures = verdicts.figures
    with open(roots.service_log, encoding="utf-8", errors="replace") as log_file:
        log = log_file.read()
    _, private_lines = lines_until_first_stop(lines)
    uploads = [line for line in private_lines if line.get("name") == "UploadSuccessDone"]
    verdicts.judge("private road: upload status 1000",
                   bool(uploads) and uploads[0].get("script", "").startswith(
                       "DVPlugin.UploadSuccessDone(1000,"),
                   "; ".join(line.get("script", "") for line in uploads) or "no upload status")
    # The quality controller's decisions: "sum:" with the good seconds of each, and the
    # "PPP:"/"III:" line of a decision that drops pictures.
    figures["private_levels"] = re.findall(r"\] (sum:-?\d+|(?:PPP|III):[^\n]*)", log)
    figures["private_rates"] = [(float(send), float(encode)) for send, encode in re.findall(
        r"\] send_speed:([-\d.e+]+) encode_speed:([-\d.e+]+)", log)]
    figures["private_live_start"] = seconds_between(private_lines, "OnSetDeviceResult",
                                                    "UploadSuccessDone")
    stops = [(int(p), int(b), int(f)) for p, b, f in re.findall(
        r"Private sender stopped: (\d+) pictures queued, (\d+) FLV bytes sent, (\d+) in flight",
        log)]
    figures["private_sent"] = stops
    # The pictures the sender queued that never went out (dropped for the quality controller,
    # or left queued at the stop when the server read slowly): the server cannot have them.
    unsent = [int(n) for n in re.findall(
        r"Private sender stopped: .* in flight, \d+ queued items dropped, (\d+) pictures dropped "
        r"unsent", log)]
    figures["private_unsent"] = unsent
    sinks = private_sink_files(roots.private_sink)
    sink_bytes = sum(os.path.getsize(path) for path in sinks)
    # The packet in flight at the stop may have reached the server before the connection went.
    verdicts.judge("private_server joined every FLV byte the sender sent",
                   bool(stops) and 0 < stops[-1][1] <= sink_bytes <= stops[-1][1] + stops[-1][2],
                   "joined %d bytes in %d files, the sender logged (pictures, bytes sent, in "
                   "flight) %s" % (sink_bytes, len(sinks), stops))
    try:
        # One file per connection: each a stream of its own, judged on its own; the pictures
        # the sender queued are counted over a live of one connection.
        for path in sinks[1:]:
            loop_judges.judge_flv(verdicts, "private_server's FLV %s" % os.path.basename(path),
                                  path, None, None)
        sent_pictures = None
        if stops and len(unsent) == len(stops):
            sent_pictures = stops[-1][0] - unsent[-1]
        figures["private_sink"] = loop_judges.judge_flv(
            verdicts, "private_server's joined FLV", roots.private_sink, sent_pictures,
            "the sender queued and did not drop" if len(sinks) == 1 else None)
        figures["private_statistics"] = loop_judges.judge_statistics(
            verdicts, requests, loop_judges.judge_status(verdicts, private_lines, status_slack_s),
            "flv", private_lines)
    except (ToolError, OSError, ValueError) as error:
        verdicts.judge("the private road could be judged", False, str(error))


def private_sink_files(first):
    """private_server's files of a run, one per connection and stream: `first`, then the ones
    named with ".2", ".3", ... before its extension, in that order."""
    root, extension = os.path.splitext(first)
    files = [first] if os.path.exists(first) else []
    number = 2
    while os.path.exists("%s.%d%s" % (root, number, extension)):
        files.append("%s.%d%s" % (root, number, extension))
        number += 1
    return files


def judge_preview(verdicts, name, folder, pattern_frames):
    """Before play the local picture alone (the played cell's place empty), during play two
    cells: the local one >= 30 dB and the played one >= 25 dB against the camera's picture."""
    results = []
    for shot, played in loop_scripts.snapshots(name):
        png = os.path.join(folder, shot)
        counter, local_db = loop_preview.judge_cell(png, 0, pattern_frames, folder, shot)
        cells = "local #%d %.1f dB" % (counter, local_db)
        ok = local_db >= LOCAL_MIN_DB
        width, height = loop_preview.snapshot_size(png)
        if played and loop_preview.cell_is_blank(png, loop_preview.CELL_WIDTH, width, height):
            # The page painted until the played cell was drawn, within its wait.
            cells += ", no played picture drawn"
            ok = False
        elif played:
            counter, played_db = loop_preview.judge_cell(png, loop_preview.CELL_WIDTH,
                                                         pattern_frames, folder, shot + "-2")
            cells += ", played #%d %.1f dB" % (counter, played_db)
            ok = ok and played_db >= PLAYED_MIN_DB
        else:
            blank = loop_preview.cell_is_blank(png, loop_preview.CELL_WIDTH, width, height)
            cells += ", no second cell" if blank else ", a second cell drawn"
            ok = ok and blank
        verdicts.judge("preview %s: %s" % (shot, "two cells, 720x640" if played else
                                           "the local 360x640 picture alone"), ok, cells)
        results.append((png, cells))
    return results
