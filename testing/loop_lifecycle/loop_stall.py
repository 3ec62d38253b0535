"""Two cases of loop_lifecycle.py about the capture's time: the service held up mid-live, as a
busy machine holds it up, and a microphone change with the mixer open. Their page steps, the
driver's fault and their judges, which loop_lifecycle.py calls as it does for its modules.

  stall     One live. 3 s into it the driver stops the service (SIGSTOP) for 0.3 s, then, 4 s
            later each, for 0.6 s and 0.9 s (SIGCONT ends each stop); the page opens the mixer
            (the speaker loopback mixed into the microphone) after the first. The devices keep
            their sample clocks meanwhile and hand over what they owe when the service runs
            again, a second of sound at most: what a thread woken later than that (a stop and
            the machine's load after it) did not get is lost, and the microphone notes it.
  micswitch One live on the RTP road with the mixer open; 3 s into it the page chooses its
            microphone again (SetAudioCaptureDevice with the microphone in use, which switches
            the microphone's capture as any choice does), twice more 2.5 s apart, then 4 s of
            live.

Verdicts of the stall, besides the lifecycle's own (the live's sender, its recording and its
server stream, each decoding without a word from ffmpeg, flvmeta clean): media_server's mirror
decodes the sound too, every AAC frame the sender sent, ffmpeg silent; the page saw one live
and no error; the three stops came in the live, in order, each at least as long as asked. In
the recording and in the server's stream (private_server's connection, or media_server's
mirror) the audio times rise strictly and follow the sound's sample count: each AAC frame's
time, less the duration of the frames before it (ffmpeg's frame length), stays within one
frame of the middle of those values all through the live (a frame's time is that of the 10 ms
packet that completes it), and the CLOCK_FOLLOWS_S by which the capture clock follows late
deliveries, but for the sound the microphone noted lost; in the mirror, where the engine
places its frames on a timeline of its own (a step of 2048 at 48 kHz, moved by a step where it
strays two from the frames' times), within those two steps instead of the frame, and a time
it repeats on starting that timeline again after a noted loss is excused. The video's
time went on across each stop by the stop's length: for each stop, in order, a gap between
pictures at least as long as it (the pictures owed come at its end; the machine's own hold-ups
may add gaps between, or to a stop's), so pictures and sound stay on one clock.

Verdicts of the microphone change: one live, no error; media_server's video decodes without a
word, goes on until the stop, and a change itself leaves no hole: around one change at least,
no gap between pictures is longer than MAX_VIDEO_HOLE_S, in media time and in arrival, or, on a
loaded machine, than the machine's own hold-ups and HOLE_BEYOND_LOAD_S (their middle: of the
longest gaps of stretches as long, clear of the changes). The half second the main thread once
waited came at every change; a loaded machine's hold-ups, and the change's own work there, may
come at the others.
"""

import collections
import json
import os
import re
import signal
import threading
import time

import loop_judges
import loop_lifecycle as lifecycle
import loop_processes
import loop_roads
import loop_scripts
from loop_preview import ToolError

STALLS_S = (0.3, 0.6, 0.9)
BEFORE_FIRST_STALL_MS = 3000
# From one stop's marker to the next step: the stop and the second after it.
AFTER_STALL_MS = 4000
# The file beside the run's where the microphone notes the sound it lost (its device script's
# lost_sound): "<sample frames> <monotonic microseconds>" a line.
LOST_SOUND_FILE = "microphone.lost"
# How far the capture clock follows the delivery's lateness: it moves its count on only where
# every buffer of a second of sound was handed over after it, and then by the earliest one's
# lateness. A quiet machine's times stay within the frame; on a loaded one a second without a
# single punctual delivery moves them by a few ms.
CLOCK_FOLLOWS_S = 0.010
# The engine's audio timeline: a frame is a step of 2048 at 48 kHz (platform
# rtp_windows_sender_internal), which it moves by a step where it strays two from the frames'
# times; the frames are 1024 samples of the 22.05 kHz core.
ENGINE_AUDIO_CLOCK = 48000
ENGINE_AUDIO_STEP = 2048
ENGINE_FRAME_S = 1024 / 22050.0
# Where the frames' times stray more than 200 ms from it, the engine starts its timeline again
# at them, and the frame after that carries the same RTP time (rtp_enc_aac_packetizer): a loss
# the microphone noted may so repeat one time in the mirror. The first repeat sent within
# this long after a noted loss is excused.
ENGINE_RESTART_AFTER_LOSS_S = 3.0
# The microphone changes: the live before the first, their number and spacing, the live after
# the last.
BEFORE_MIC_SWITCH_MS = 3000
MIC_SWITCHES = 3
BETWEEN_MIC_SWITCHES_MS = 2500
AFTER_MIC_SWITCH_MS = 4000
# Where a change's hole comes at the server: from this long before the page's call to this
# long after it.
MIC_SWITCH_WINDOW_S = (0.2, 1.5)
# The longest gap between pictures a change may leave at the server: the main thread that
# waited half a second before restarting the loopback left 0.58-0.76 s on a quiet machine.
MAX_VIDEO_HOLE_S = 0.4
# On a loaded machine, whose own hold-ups leave gaps as long, a change may leave one this much
# longer than the middle of the longest gaps of stretches of the live as long as its window
# and clear of every change: the half second waited came on top of them.
HOLE_BEYOND_LOAD_S = 0.25


def page_steps(args, folder):
    """The page of a case after its devices came: the setting, the live with its stops or its
    microphone change, the stop. They take no snapshot for the run's `folder`."""
    road, event = args.road, lifecycle.event
    live_call = lifecycle.live_call(road)
    start_wait_ms, stop_wait_ms = lifecycle.START_WAIT_MS, lifecycle.STOP_WAIT_MS
    steps = [{"call": "SetDeviceV2", "args": [
        loop_scripts.CAMERA_ID, loop_scripts.MICROPHONE_ID, loop_scripts.SPEAKER_ID,
        loop_scripts.encoder_settings(1 if road == "rtp" else 0)]},
        event("OnSetDeviceResult", loop_scripts.SERVICE_START_MS), {"pause_ms": 1500}]
    marker = {"call": lifecycle.MARKER_CALL, "args": []}
    mixer = {"call": "SetMixerOpen", "args": [True]}
    if args.case == "stall":
        steps += [live_call, event("UploadSuccessDone", start_wait_ms),
                  {"pause_ms": BEFORE_FIRST_STALL_MS}]
        for number in range(len(STALLS_S)):
            steps += [marker, {"pause_ms": AFTER_STALL_MS}]
            if number == 0:
                steps += [mixer, {"pause_ms": 500}]
    else:
        switch = {"call": "SetAudioCaptureDevice", "args": [loop_scripts.MICROPHONE_ID]}
        steps += [mixer, live_call, event("UploadSuccessDone", start_wait_ms),
                  {"pause_ms": BEFORE_MIC_SWITCH_MS}]
        for number in range(MIC_SWITCHES):
            steps += [switch, {"pause_ms": AFTER_MIC_SWITCH_MS if number == MIC_SWITCHES - 1
                               else BETWEEN_MIC_SWITCHES_MS}]
    return steps + [{"call": "StopLive", "args": []}, event("StopDone", stop_wait_ms)]


def device_script(run):
    """The stall's devices: the usual ones, the microphone noting the sound it loses."""
    if run.args.case != "stall":
        return None
    devices = json.loads(json.dumps(loop_scripts.DEVICE_SCRIPT))
    devices["microphones"][0]["lost_sound"] = os.path.join(run.base, LOST_SOUND_FILE)
    return devices


def fault(run):
    """The driver's part: the stops of the stall case, nothing in the microphone change."""
    return Stalls(run) if run.args.case == "stall" else None


def judge(run, log):
    """What every live gets (but the recording across a microphone change, judged where the
    encoder's headers that come again are), and each case's own verdicts."""
    started = run.judge_lives(log, recordings=run.args.case != "micswitch")
    if run.args.case == "stall":
        judge_stall(run, log, started)
    else:
        judge_micswitch(run)


# A stop of the service as the driver made it: `asked` long; the service held from `stopped`
# (read just after the SIGSTOP) at least to `continued` (read just before the SIGCONT), on the
# monotonic clock, and at most `unsure` longer (the driver's reads beside its signals, which a
# loaded machine may hold up).
Stop = collections.namedtuple("Stop", "asked stopped continued unsure", defaults=(0.0,))


class Stalls:
    """The driver's stops of the service: at each page marker, SIGSTOP to the run's service,
    SIGCONT its length later (the monotonic clock), from a thread of its own."""

    def __init__(self, run, lengths=STALLS_S):
        self.run = run
        self.lengths = list(lengths)
        self.markers = 0
        self.threads = []
        self.lock = threading.Lock()
        self.done = []  # Stop each
        self.failures = []

    def on_line(self, line):
        if line.get("call") != lifecycle.MARKER_CALL or self.markers >= len(self.lengths):
            return
        length = self.lengths[self.markers]
        self.markers += 1
        thread = threading.Thread(target=self._stall, args=(length,), daemon=True)
        self.threads.append(thread)
        thread.start()

    def _stall(self, length):
        services = [pid for pid in self.run.services.poll()
                    if loop_processes.process_state(pid) == "running"]
        if len(services) != 1:
            with self.lock:
                self.failures.append("%d services running at a stop" % len(services))
            return
        pid = services[0]
        before = time.monotonic()
        os.kill(pid, signal.SIGSTOP)
        stopped = time.monotonic()
        try:
            time.sleep(max(0.0, stopped + length - time.monotonic()))
        finally:
            continued = time.monotonic()
            os.kill(pid, signal.SIGCONT)
            after = time.monotonic()
        with self.lock:
            self.done.append(Stop(length, stopped, continued,
                                  (stopped - before) + (after - continued)))

    def finish(self):
        for thread in self.threads:
            thread.join(30)


def packet_times(path, kind):
    """The media times of a file's packets of `kind` ("a" or "v") in file order, as ffprobe
    reads them."""
    done = loop_judges.run(["ffprobe", "-v", "error", "-select_streams", kind + ":0",
                            "-show_entries", "packet=pts_time", "-of", "csv=p=0", path])
    if done.returncode != 0:
        raise ToolError("ffprobe %s: %s" % (path, done.stderr.decode()[-300:]))
    return [float(at) for at in done.stdout.decode().split() if at != "N/A"]


def audio_frame_s(path):
    """How long one of a file's audio frames lasts, as ffmpeg decodes it: the samples of its
    first frame at the stream's rate (the packets' own durations are whole milliseconds in FLV).
    """
    done = loop_judges.run(["ffprobe", "-v", "error", "-select_streams", "a:0",
                            "-read_intervals", "%+#1", "-show_entries",
                            "stream=sample_rate:frame=nb_samples", "-of", "json", path])
    facts = json.loads(done.stdout or b"{}")
    try:
        return int(facts["frames"][0]["nb_samples"]) / int(facts["streams"][0]["sample_rate"])
    except (KeyError, IndexError, ValueError, ZeroDivisionError):
        raise ToolError("ffprobe finds no audio frame in %s: %s" % (
            path, done.stderr.decode()[-300:]))


def count_offsets(times, durations):
    """Each frame's time less the duration of the frames before it, from the first frame's."""
    offsets, elapsed = [], 0.0
    for at, duration in zip(times, durations):
        offsets.append(at - times[0] - elapsed)
        elapsed += duration
    return offsets


def read_lost_sound(path):
    """[(sample frames, monotonic s)] the microphone noted lost, from its file."""
    try:
        with open(path, encoding="utf-8") as lines:
            return [(int(frames), int(at) / 1e6)
                    for frames, at in (line.split() for line in lines if line.strip())]
    except (OSError, ValueError) as error:
        raise ToolError("the microphone's note of the sound it lost, %s: %s" % (path, error))


def lost_allowance(losses):
    """How long the sound the microphone noted lost lasted, in seconds."""
    rate = loop_scripts.DEVICE_SCRIPT["microphones"][0]["capabilities"][0]["sample_rate"]
    return sum(frames for frames, _ in losses) / float(rate)


def judge_audio_count(verdicts, what, times, durations, frame_s, band_s, allowance_s,
                      excused=frozenset()):
    """Audio times that follow the sample count: rising strictly (but at the frames
    `excused`), and each frame's time less the frames before it within `band_s` of the middle
    of them all (and of the `allowance_s` of sound the microphone lost)."""
    if len(times) < 2:
        verdicts.judge("%s: audio times follow the sound's sample count" % what, False,
                       "%d audio frames" % len(times))
        return
    offsets = count_offsets(times, durations)
    middle = sorted(offsets)[len(offsets) // 2]
    worst = max(range(len(offsets)), key=lambda i: abs(offsets[i] - middle))
    all_falls = [i for i in range(1, len(times)) if times[i] <= times[i - 1]]
    falls = [i for i in all_falls if i not in excused]
    verdicts.judge(
        "%s: audio times rise and stay within %.0f ms of the sound's sample count" % (
            what, band_s * 1000),
        not falls and abs(offsets[worst] - middle) <= band_s + allowance_s,
        "%d frames of %.1f ms; each time less the sound before it, against the middle of "
        "them: from %+.1f to %+.1f ms, the furthest at frame %d (%.3f s); allowed %.1f ms, of "
        "which %.1f ms the microphone lost; %d times not after the one before%s%s" % (
            len(times), frame_s * 1000, (min(offsets) - middle) * 1000,
            (max(offsets) - middle) * 1000, worst, times[worst],
            (band_s + allowance_s) * 1000, allowance_s * 1000, len(falls),
            (" (first at frame %d)" % falls[0]) if falls else "",
            ("; %d more excused, the engine's timeline starting again after a loss" %
             (len(all_falls) - len(falls))) if len(all_falls) > len(falls) else ""))


def judge_video_gaps(verdicts, what, times, stalls):
    """For each stop, in order, a gap between pictures at least as long as it (the first
    after the one before); a gap of the machine's own hold-up may come between, or add to a
    stop's."""
    times = sorted(set(times))
    gaps = [(later - earlier, earlier) for earlier, later in zip(times, times[1:])]
    lengths = [stop.continued - stop.stopped for stop in stalls]
    found, start = [], 0
    for length in lengths:
        index = next((i for i in range(start, len(gaps)) if gaps[i][0] >= length - 0.02),
                     None)
        if index is None:
            break
        found.append(gaps[index])
        start = index + 1
    longest = sorted(gaps, reverse=True)[:len(lengths) + 2]
    verdicts.judge(
        "%s: the video went on across each stop by its length" % what,
        len(found) == len(lengths),
        "the stops %s s; gaps found for them %s; the longest gaps %s (s, at s of media time)" % (
            ["%.3f%s" % (length, "+%.3f" % stop.unsure if stop.unsure >= 0.0005 else "")
             for length, stop in zip(lengths, stalls)],
            [("%.3f" % gap, "%.2f" % at) for gap, at in found],
            [("%.3f" % gap, "%.2f" % at) for gap, at in sorted(longest, key=lambda g: g[1])]))


def judge_file_times(verdicts, what, path, stalls, lost_s):
    """The audio and video times of an FLV file (a recording, or a private connection's)."""
    audio = packet_times(path, "a")
    frame = audio_frame_s(path)
    judge_audio_count(verdicts, what, audio, [frame] * len(audio), frame,
                      frame + CLOCK_FOLLOWS_S, lost_s)
    judge_video_gaps(verdicts, what, packet_times(path, "v"), stalls)


def restart_repeats(times, sent_ats, losses):
    """The frames whose time repeats the one before where the engine started its timeline
    again after a loss: for each of the microphone's `losses`, the first repeat sent (at the
    monotonic `sent_ats`) within ENGINE_RESTART_AFTER_LOSS_S after it."""
    repeats = [number for number in range(1, len(times)) if times[number] == times[number - 1]]
    return frozenset(
        next((number for number in repeats
              if 0.0 <= sent_ats[number] - lost_at <= ENGINE_RESTART_AFTER_LOSS_S), None)
        for _, lost_at in losses) - {None}


def judge_mirror_times(run, stalls, losses):
    """media_server's mirror: the engine's audio RTP times against the frames it carries, and
    the video's RTP times across the stops. `losses` are the microphone's notes."""
    video, audio = run.mirror_streams()
    if len(video) != 1 or len(audio) != 1:
        run.verdicts.judge("the mirror holds one live's video and audio", False,
                           "%d video and %d audio streams" % (len(video), len(audio)))
        return
    by_sequence = {}
    for sequence, stamp, at, _ in audio[0][1]:
        by_sequence.setdefault(sequence, (stamp, at))
    # Sequence numbers from 0 in the order sent; a live's are far below their wrap.
    sent = [by_sequence[sequence] for sequence in sorted(by_sequence)]
    times = [((stamp - sent[0][0]) % (1 << 32)) / ENGINE_AUDIO_CLOCK for stamp, _ in sent]
    excused = restart_repeats(times, [at for _, at in sent], losses)
    step = ENGINE_AUDIO_STEP / ENGINE_AUDIO_CLOCK
    judge_audio_count(run.verdicts, "media_server's mirror", times,
                      [ENGINE_FRAME_S] * len(times), ENGINE_FRAME_S,
                      2 * step + CLOCK_FOLLOWS_S, lost_allowance(losses), excused)
    pictures = sorted({stamp for _, stamp, _, _ in video[0][1]})
    judge_video_gaps(run.verdicts, "media_server's mirror",
                     [((stamp - pictures[0]) % (1 << 32)) / 90000.0 for stamp in pictures],
                     stalls)


def judge_stall(run, log, started):
    """The stall case's own verdicts (the lifecycle's shared ones are judged beside them)."""
    fault = run.fault
    live_at = started[0]["at"] if started else None
    stops = run.calls("StopLive")
    stop_at = stops[0]["at"] if stops else None
    done = sorted(fault.done, key=lambda stop: stop.stopped)
    in_live = (live_at is not None and stop_at is not None and
               all(live_at < stop.stopped < stop.continued < stop_at for stop in done))
    run.verdicts.judge(
        "the service was stopped %s s in the live, in order, each as long as asked" % (
            "/".join("%.1f" % length for length in STALLS_S)),
        not fault.failures and [stop.asked for stop in done] == list(STALLS_S) and in_live and
        all(stop.continued - stop.stopped >= stop.asked for stop in done),
        "stops %s (monotonic: asked, stopped, continued, how much longer it may have been), "
        "live %s..%s%s" % (
            [("%.1f" % stop.asked, "%.3f" % stop.stopped, "%.3f" % stop.continued,
              "%.3f" % stop.unsure) for stop in done], live_at, stop_at,
            ("; " + "; ".join(fault.failures)) if fault.failures else ""))
    if len(done) != len(STALLS_S):
        return
    try:
        losses = read_lost_sound(os.path.join(run.base, LOST_SOUND_FILE))
        lost_s = lost_allowance(losses)
        records = [os.path.join(run.roots.records, os.path.basename(path))
                   for path, _ in loop_judges.closed_recordings(log)]
        for path in records:
            judge_file_times(run.verdicts, "recording " + os.path.basename(path), path, done,
                             lost_s)
        if run.args.road == "rtp":
            judge_mirror_times(run, done, losses)
            # The mirror's sound decodes as well, each frame the sender sent.
            sent = re.findall(r"RTP sender stopped: \d+ pictures and (\d+) audio frames sent",
                              log)
            loop_judges.judge_mirror_audio(
                run.verdicts, run.mirror.datagrams,
                loop_roads.recorded_aac_format(run.roots.records, log),
                int(sent[0]) if len(sent) == 1 else None, run.base)
        else:
            for number, path in enumerate(loop_roads.private_sink_files(run.roots.private_sink),
                                          1):
                judge_file_times(run.verdicts, "private_server's stream %d" % number, path,
                                 done, lost_s)
    except (ToolError, OSError, ValueError) as error:
        run.verdicts.judge("the times could be judged", False, str(error))


def longest_gaps(pictures, windows):
    """For each (begin, end) of `windows` on the monotonic clock, the longest gap between
    pictures arriving one after the other within it: (in arrival, in media time), in seconds,
    (None, None) where no two pictures came. `pictures` are (media s, arrival s) in arrival
    order."""
    gaps = []
    for begin, end in windows:
        pairs = [(b[1] - a[1], b[0] - a[0]) for a, b in zip(pictures, pictures[1:])
                 if b[1] >= begin and a[1] <= end]
        gaps.append((max((arrival for arrival, _ in pairs), default=None),
                     max((media for _, media in pairs), default=None)))
    return gaps


def switch_windows(switch_ats):
    """Where each microphone change's hole comes: from MIC_SWITCH_WINDOW_S[0] before the
    page's call to MIC_SWITCH_WINDOW_S[1] after it."""
    before, after = MIC_SWITCH_WINDOW_S
    return [(at - before, at + after) for at in switch_ats]


def quiet_windows(pictures, switch_ats):
    """Stretches of the live as long as a change's window and clear of every change's: from a
    second after the first picture (the live's start) to the last, in order."""
    span = sum(MIC_SWITCH_WINDOW_S)
    busy = switch_windows(switch_ats)
    windows, begin = [], pictures[0][1] + 1.0
    while begin + span <= pictures[-1][1]:
        clash = [end for start, end in busy if start < begin + span and end > begin]
        if clash:
            begin = max(clash)
            continue
        windows.append((begin, begin + span))
        begin += span
    return windows


def judge_micswitch(run):
    """The video at media_server around the microphone changes: a change itself leaves no
    hole beyond the machine's own hold-ups (at one of them at least; the machine's own
    hold-ups and the change's own work on a loaded machine may come at the others), and the
    video goes on until the stop."""
    switches = run.calls("SetAudioCaptureDevice")
    video, _ = run.mirror_streams()
    if len(switches) != MIC_SWITCHES or len(video) != 1:
        run.verdicts.judge("the page changed its microphone %d times while one live ran" %
                           MIC_SWITCHES, False, "%d changes, %d video streams" % (
                               len(switches), len(video)))
        return
    arrivals = {}
    for _, stamp, at, _ in video[0][1]:
        arrivals.setdefault(stamp, at)
    by_arrival = sorted(arrivals.items(), key=lambda item: item[1])
    first = by_arrival[0][0]
    pictures = [(((stamp - first) % (1 << 32)) / 90000.0, at) for stamp, at in by_arrival]
    switch_ats = [switch["at"] for switch in switches]
    holes = longest_gaps(pictures, switch_windows(switch_ats))
    least = min((max(hole) for hole in holes if None not in hole), default=None)
    quiet = sorted(max(gap) for gap in longest_gaps(pictures, quiet_windows(pictures, switch_ats))
                   if None not in gap)
    # The machine's own hold-ups: the middle of the longest gaps of the stretches clear of the
    # changes.
    load = quiet[len(quiet) // 2] if quiet else 0.0
    allowed = max(MAX_VIDEO_HOLE_S, load + HOLE_BEYOND_LOAD_S)
    last_after = pictures[-1][1] - switch_ats[-1]
    run.verdicts.judge(
        "media_server's video went on through the microphone changes, one of them at least "
        "with no gap longer than %.2f s, or than the machine's own hold-ups and %.2f s" % (
            MAX_VIDEO_HOLE_S, HOLE_BEYOND_LOAD_S),
        None not in [part for hole in holes for part in hole] and
        least <= allowed and last_after >= AFTER_MIC_SWITCH_MS / 1000.0 - 2.0,
        "the longest gap around each change (s of arrival, s of media time): %s; the longest "
        "of the stretches clear of them %s, so %.3f s allowed; the last picture %.2f s after "
        "the last change" % (
            [("%.3f" % a, "%.3f" % m) if a is not None else None for a, m in holes],
            ["%.3f" % gap for gap in quiet], allowed, last_after))
