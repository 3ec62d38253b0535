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
            the microphone's capture as any choice does), then 4 s of live.

Verdicts of the stall, besides the lifecycle's own (the live's sender, its recording and its
server stream, each decoding without a word from ffmpeg, flvmeta clean): the page saw one live
and no error; the three stops came in the live, in order, each at least as long as asked. In
the recording and in the server's stream (private_server's connection, or media_server's
mirror) the audio times rise strictly and follow the sound's sample count: each AAC frame's
time, less the duration of the frames before it (ffmpeg's frame length), stays within one
frame of the middle of those values all through the live (a frame's time is that of the 10 ms
packet that completes it), but for the sound the microphone noted lost; in the mirror, where
the engine places its frames on a timeline of its own (a step of 2048 at 48 kHz, moved by a
step where it strays two from the frames' times), within those two steps. The video's time
went on across each stop by the stop's length: for each stop, in order, a gap between pictures
as long as it (from its length to a little over a frame interval more, the pictures owed
coming at its end; other gaps, the machine's own hold-ups, may come between), so pictures and
sound stay on one clock.

Verdicts of the microphone change: one live, no error; media_server's video from the change
on holds no gap of more than MAX_VIDEO_HOLE_S between pictures, in media time or in arrival,
and decodes without a word.
"""

import json
import os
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
# The camera's frame interval (15 a second).
FRAME_INTERVAL_S = 1 / 15.0
# A stop's gap in the video: from its length (the last picture before it was taken just as it
# began) to its length and this much more (a frame interval, and the service's first picture
# after it coming late on a loaded machine).
VIDEO_GAP_SLACK_S = 0.25
# The engine's audio timeline: a frame is a step of 2048 at 48 kHz (platform
# rtp_windows_sender_internal), which it moves by a step where it strays two from the frames'
# times; the frames are 1024 samples of the 22.05 kHz core.
ENGINE_AUDIO_CLOCK = 48000
ENGINE_AUDIO_STEP = 2048
ENGINE_FRAME_S = 1024 / 22050.0
# The microphone change: the live before it and after it.
BEFORE_MIC_SWITCH_MS = 3000
AFTER_MIC_SWITCH_MS = 4000
# The longest gap between pictures the change may leave at the server: the main thread that
# waited half a second before restarting the loopback left 0.65 s.
MAX_VIDEO_HOLE_S = 0.4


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
        steps += [mixer, live_call, event("UploadSuccessDone", start_wait_ms),
                  {"pause_ms": BEFORE_MIC_SWITCH_MS},
                  {"call": "SetAudioCaptureDevice", "args": [loop_scripts.MICROPHONE_ID]},
                  {"pause_ms": AFTER_MIC_SWITCH_MS}]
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


class Stalls:
    """The driver's stops of the service: at each page marker, SIGSTOP to the run's service,
    SIGCONT its length later (the monotonic clock), from a thread of its own."""

    def __init__(self, run, lengths=STALLS_S):
        self.run = run
        self.lengths = list(lengths)
        self.markers = 0
        self.threads = []
        self.lock = threading.Lock()
        self.done = []  # (asked, stopped at, continued at), monotonic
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
        os.kill(pid, signal.SIGSTOP)
        stopped = time.monotonic()
        try:
            time.sleep(max(0.0, stopped + length - time.monotonic()))
        finally:
            os.kill(pid, signal.SIGCONT)
            continued = time.monotonic()
        with self.lock:
            self.done.append((length, stopped, continued))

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


def judge_audio_count(verdicts, what, times, durations, frame_s, band_s, allowance_s):
    """Audio times that follow the sample count: rising strictly, and each frame's time less
    the frames before it within `band_s` of the middle of them all (and of the `allowance_s`
    of sound the microphone lost)."""
    if len(times) < 2:
        verdicts.judge("%s: audio times follow the sound's sample count" % what, False,
                       "%d audio frames" % len(times))
        return
    offsets = count_offsets(times, durations)
    middle = sorted(offsets)[len(offsets) // 2]
    worst = max(range(len(offsets)), key=lambda i: abs(offsets[i] - middle))
    falls = [i for i in range(1, len(times)) if times[i] <= times[i - 1]]
    verdicts.judge(
        "%s: audio times rise and stay within %.0f ms of the sound's sample count" % (
            what, band_s * 1000),
        not falls and abs(offsets[worst] - middle) <= band_s + allowance_s,
        "%d frames of %.1f ms; each time less the sound before it, against the middle of "
        "them: from %+.1f to %+.1f ms, the furthest at frame %d (%.3f s); allowed %.1f ms, of "
        "which %.1f ms the microphone lost; %d times not after the one before%s" % (
            len(times), frame_s * 1000, (min(offsets) - middle) * 1000,
            (max(offsets) - middle) * 1000, worst, times[worst],
            (band_s + allowance_s) * 1000, allowance_s * 1000, len(falls),
            (" (first at frame %d)" % falls[0]) if falls else ""))


def judge_video_gaps(verdicts, what, times, stalls):
    """For each stop, in order, a gap between pictures as long as it (the first that fits
    after the one before); gaps of the machine's own may come between."""
    times = sorted(set(times))
    gaps = [(later - earlier, earlier) for earlier, later in zip(times, times[1:])]
    lengths = [continued - stopped for _, stopped, continued in stalls]
    found, start = [], 0
    for length in lengths:
        index = next((i for i in range(start, len(gaps))
                      if length - 0.02 <= gaps[i][0] <= length + VIDEO_GAP_SLACK_S), None)
        if index is None:
            break
        found.append(gaps[index])
        start = index + 1
    longest = sorted(gaps, reverse=True)[:len(lengths) + 2]
    verdicts.judge(
        "%s: the video went on across each stop by its length" % what,
        len(found) == len(lengths),
        "the stops %s s; gaps found for them %s; the longest gaps %s (s, at s of media time)" % (
            ["%.3f" % length for length in lengths],
            [("%.3f" % gap, "%.2f" % at) for gap, at in found],
            [("%.3f" % gap, "%.2f" % at) for gap, at in sorted(longest, key=lambda g: g[1])]))


def judge_file_times(verdicts, what, path, stalls, lost_s):
    """The audio and video times of an FLV file (a recording, or a private connection's)."""
    audio = packet_times(path, "a")
    frame = audio_frame_s(path)
    judge_audio_count(verdicts, what, audio, [frame] * len(audio), frame, frame, lost_s)
    judge_video_gaps(verdicts, what, packet_times(path, "v"), stalls)


def judge_mirror_times(run, stalls, lost_s):
    """media_server's mirror: the engine's audio RTP times against the frames it carries, and
    the video's RTP times across the stops."""
    video, audio = run.mirror_streams()
    if len(video) != 1 or len(audio) != 1:
        run.verdicts.judge("the mirror holds one live's video and audio", False,
                           "%d video and %d audio streams" % (len(video), len(audio)))
        return
    by_sequence = {}
    for sequence, stamp, _, _ in audio[0][1]:
        by_sequence.setdefault(sequence, stamp)
    # Sequence numbers from 0 in the order sent; a live's are far below their wrap.
    stamps = [by_sequence[sequence] for sequence in sorted(by_sequence)]
    times = [((stamp - stamps[0]) % (1 << 32)) / ENGINE_AUDIO_CLOCK for stamp in stamps]
    step = ENGINE_AUDIO_STEP / ENGINE_AUDIO_CLOCK
    judge_audio_count(run.verdicts, "media_server's mirror", times,
                      [ENGINE_FRAME_S] * len(times), ENGINE_FRAME_S, 2 * step, lost_s)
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
    done = sorted(fault.done, key=lambda stall: stall[1])
    in_live = (live_at is not None and stop_at is not None and
               all(live_at < stopped < continued < stop_at for _, stopped, continued in done))
    run.verdicts.judge(
        "the service was stopped %s s in the live, in order, each as long as asked" % (
            "/".join("%.1f" % length for length in STALLS_S)),
        not fault.failures and [asked for asked, _, _ in done] == list(STALLS_S) and in_live and
        all(continued - stopped >= asked for asked, stopped, continued in done),
        "stops %s (monotonic, asked/stopped/continued), live %s..%s%s" % (
            [("%.1f" % a, "%.3f" % s, "%.3f" % c) for a, s, c in done], live_at, stop_at,
            ("; " + "; ".join(fault.failures)) if fault.failures else ""))
    if len(done) != len(STALLS_S):
        return
    try:
        lost_s = lost_allowance(read_lost_sound(os.path.join(run.base, LOST_SOUND_FILE)))
        records = [os.path.join(run.roots.records, os.path.basename(path))
                   for path, _ in loop_judges.closed_recordings(log)]
        for path in records:
            judge_file_times(run.verdicts, "recording " + os.path.basename(path), path, done,
                             lost_s)
        if run.args.road == "rtp":
            judge_mirror_times(run, done, lost_s)
        else:
            for number, path in enumerate(loop_roads.private_sink_files(run.roots.private_sink),
                                          1):
                judge_file_times(run.verdicts, "private_server's stream %d" % number, path,
                                 done, lost_s)
    except (ToolError, OSError, ValueError) as error:
        run.verdicts.judge("the times could be judged", False, str(error))


def judge_micswitch(run):
    """The video at media_server from the microphone change on: no hole, decoding."""
    switch = next(iter(run.calls("SetAudioCaptureDevice")), None)
    video, _ = run.mirror_streams()
    if switch is None or len(video) != 1:
        run.verdicts.judge("the page changed its microphone while one live ran", False,
                           "change %s, %d video streams" % (switch, len(video)))
        return
    packets = video[0][1]
    arrivals = {}
    for _, stamp, at, _ in packets:
        arrivals.setdefault(stamp, at)
    pictures = sorted(arrivals.items(), key=lambda item: item[1])
    # The pictures from a second before the change on, to the stop.
    around = [(stamp, at) for stamp, at in pictures if at >= switch["at"] - 1.0]
    media = [((stamp - around[0][0]) % (1 << 32)) / 90000.0 for stamp, _ in around] \
        if around else []
    media_gap = max((b - a for a, b in zip(media, media[1:])), default=None)
    arrival_gap = max((b[1] - a[1] for a, b in zip(around, around[1:])), default=None)
    run.verdicts.judge(
        "media_server's video went on through the microphone change, no gap over %.2f s" %
        MAX_VIDEO_HOLE_S,
        media_gap is not None and media_gap <= MAX_VIDEO_HOLE_S and
        arrival_gap <= MAX_VIDEO_HOLE_S and
        around[-1][1] >= switch["at"] + AFTER_MIC_SWITCH_MS / 1000.0 - 2.0,
        "%d pictures from 1 s before the change, the longest gap %s s of media time and %s s "
        "of arrival, the last %s s after the change" % (
            len(around), "%.3f" % media_gap if media_gap is not None else "none",
            "%.3f" % arrival_gap if arrival_gap is not None else "none",
            "%.2f" % (around[-1][1] - switch["at"]) if around else "none"))
