#!/usr/bin/env python3
"""Checks of loop_lifecycle's judges on made-up runs: recordings made by ffmpeg, page lines
whose wall clock was stepped, server records of a stalled connection, both plug-ins' events,
the audio and video times around the stops of a held-up service."""

import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # the source folder stays clean
import loop_lifecycle  # noqa: E402  (first: it puts the whole loop's modules on the path)
import lifecycle_burst  # noqa: E402
import lifecycle_headers  # noqa: E402
import lifecycle_live_pictures as live_pictures  # noqa: E402
import loop_peers  # noqa: E402
import loop_scripts  # noqa: E402
import loop_stall  # noqa: E402


def make_run(*extra):
    base = tempfile.mkdtemp(prefix="sorvetil-lifecycle-judges-")
    args = loop_lifecycle.parse([
        "--browser-host", "browser_host", "--sarvo", "sarvo.so", "--tovani", "tovani",
        "--private-server", "private_server.py", "--out", base] + list(extra))
    run = loop_lifecycle.LifecycleRun(args, os.path.join(base, "run"))
    return run, base


def failed(run):
    return [name for name, _ in run.verdicts.failed()]


# The recordings ffmpeg made, made once for the whole module (every run of ffmpeg costs a
# second on a loaded machine): {(video, size, seconds): path}, in one folder.
RECORDINGS = {}


def setUpModule():
    RECORDINGS["folder"] = tempfile.mkdtemp(prefix="sorvetil-lifecycle-recordings-")
    unittest.addModuleCleanup(shutil.rmtree, RECORDINGS["folder"], True)


def recording(video=True, size="360x640", seconds=2):
    """`seconds` of the recorder's kind of file: h264 of `size` and aac in FLV, or aac alone;
    the tests read it, or copy it where they change it."""
    key = (video, size, seconds)
    if key not in RECORDINGS:
        path = os.path.join(RECORDINGS["folder"], "%s-%s-%d.flv" % (
            "whole" if video else "audio", size, seconds))
        make_recording(path, video, size, seconds)
        RECORDINGS[key] = path
    return RECORDINGS[key]


def make_recording(path, video, size, seconds):
    inputs = ["-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=%d" % seconds]
    if video:
        inputs = ["-f", "lavfi", "-i", "testsrc=size=%s:rate=15:duration=%d" % (size, seconds)] + \
            inputs + ["-c:v", "libx264", "-pix_fmt", "yuv420p"]
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + inputs + ["-c:a", "aac", "-f", "flv", path],
                   check=True, stdin=subprocess.DEVNULL, timeout=120)


class RecordingJudgeTest(unittest.TestCase):
    """A short live's recording is judged by what its recorder wrote: pictures from the first
    audio frame on, so a capture whose audio came late may have none, and its recorder removes
    that recording; no recording without pictures is left."""

    @classmethod
    def setUpClass(cls):
        cls.whole = recording()
        cls.audio = recording(video=False)

    def judge(self, case, recordings, removed=0, left=0):
        """`recordings`: [(fixture, pictures the recorder logged)]; `removed` more captures
        whose recording the recorder logged as removed, `left` of them still on disk; the
        failed verdicts."""
        run, base = make_run("--road", "rtp", "--case", case)
        self.addCleanup(shutil.rmtree, base, True)
        os.makedirs(run.roots.records)
        log = []
        for number, (fixture, logged) in enumerate(recordings):
            path = os.path.join(run.roots.records, "%d.flv" % (1000 + number))
            shutil.copyfile(fixture, path)
            log.append("Record closed: %s %d pictures written" % (path, logged))
        for number in range(removed):
            path = os.path.join(run.roots.records, "%d.flv" % (2000 + number))
            if number < left:
                shutil.copyfile(self.audio, path)
            log.append("Record removed: %s: no picture written" % path)
        run.judge_recordings("\n".join(log), len(recordings) + removed)
        return failed(run)

    def test_a_short_capture_whose_recorder_wrote_no_picture_leaves_no_recording(self):
        self.assertEqual(self.judge("cycles", [(self.whole, 30)], removed=2), [])

    def test_what_the_recorder_wrote_is_what_the_recording_holds(self):
        cases = [
            ("pictures logged, none held", [(self.whole, 30), (self.audio, 5)], 0, 0, 1),
            ("none logged, pictures held", [(self.whole, 0)], 0, 0, 1),
            ("pictures off by more than one", [(self.whole, 33)], 0, 0, 1),
            ("a recording without pictures left behind", [(self.whole, 30), (self.audio, 0)],
             0, 0, 1),
            ("a removed recording still there", [(self.whole, 30)], 1, 1, 2),
            # Every short capture without a picture: the recorder never wrote one.
            ("no recording holds a picture", [], 2, 0, 1),
            # A longer live's recording holds a second's pictures.
            ("a long live's recording of aac alone", [(self.audio, 0)], 0, 0, 1),
        ]
        for name, recordings, removed, left, wrong in cases:
            with self.subTest(name):
                verdicts = self.judge("slow_launch" if "long" in name else "cycles", recordings,
                                      removed, left)
                self.assertEqual(len(verdicts), wrong, verdicts)


class OutageJudgeTest(unittest.TestCase):
    def test_the_outage_is_judged_on_the_monotonic_clock_though_the_wall_clock_was_stepped(self):
        run, base = make_run("--road", "rtp", "--case", "outage")
        self.addCleanup(shutil.rmtree, base, True)
        run.fault.began, run.fault.ended = 100.0, 160.0
        # The wall clock was stepped 12 s back between the error and the retry.
        error = {"name": "NotifyError", "at": 130.0, "wall": 5130.0}
        starts = [{"name": "UploadSuccessDone", "at": 90.0, "wall": 5090.0},
                  {"name": "UploadSuccessDone", "at": 165.0, "wall": 5153.0}]
        run.judge_outage(starts, [error])
        self.assertEqual(failed(run), [])
        run.judge_outage(starts, [dict(error, at=170.0)])
        self.assertEqual(len(failed(run)), 1)


class LivePicturesTest(unittest.TestCase):
    """A live of the cycles runs its length, then on until its pictures are at the server: the
    driver writes the live's file once they are."""

    def test_the_kth_stream_to_begin_is_the_kth_lives(self):
        count = live_pictures.lives_with_pictures
        # Live 1's stream has 7 pictures, live 2's 2; the order of the list is no matter.
        streams = [(20.5, 2), (10.5, 7)]
        self.assertEqual(count(2, streams, 5), [1])
        self.assertEqual(count(2, [(20.5, 6), (10.5, 7)], 5), [1, 2])
        # A stream whose start line the driver has not read yet waits for it.
        self.assertEqual(count(1, [(20.5, 6), (10.5, 7)], 5), [1])
        self.assertEqual(count(0, streams, 5), [])

    def test_the_page_waits_for_each_lives_file(self):
        run, base = make_run("--case", "cycles", "--road", "rtp", "--cycles", "3")
        self.addCleanup(shutil.rmtree, base, ignore_errors=True)
        steps = loop_lifecycle.page_steps(run.args, run.base)
        waits = [step.get("until_file") for step in steps if "until_file" in step]
        self.assertEqual(waits, [live_pictures.live_file(run.base, n) for n in (1, 2, 3)])

    def test_the_driver_writes_a_lives_file_once_its_pictures_came(self):
        run, base = make_run("--case", "cycles", "--road", "rtp", "--cycles", "2")
        self.addCleanup(shutil.rmtree, base, ignore_errors=True)
        os.makedirs(run.base, exist_ok=True)
        streams = []
        run.mirror_streams = lambda: ([("ssrc", [(seq, stamp, at, b"")
                                                 for seq, (stamp, at) in enumerate(packets)])
                                       for packets in list(streams)], [])
        watch = run.fault
        self.addCleanup(watch.finish)
        start = time.monotonic()
        watch.on_line({"call": "StartLive", "at": start})
        # Four pictures, one of them in two packets: not yet, though the driver looked at them.
        streams.append([(stamp, start + 0.1) for stamp in (0, 6000, 6000, 12000, 18000)])
        self.assertTrue(watch.wait_looks(2, 20))
        self.assertFalse(os.path.exists(live_pictures.live_file(run.base, 1)))
        streams[0] = streams[0] + [(24000, start + 0.5)]
        self.assertTrue(watch.wait(1, 20))
        self.assertTrue(os.path.exists(live_pictures.live_file(run.base, 1)))
        self.assertFalse(os.path.exists(live_pictures.live_file(run.base, 2)))
        self.assertEqual(list(watch.seconds_to_pictures()), [1])


class PicturesAfterTest(unittest.TestCase):
    """Pictures are placed by when they were taken, not by when a stalled server read them."""

    def private_run(self, records):
        run, base = make_run("--road", "private", "--case", "double")
        self.addCleanup(shutil.rmtree, base, True)
        run.server = type("Server", (), {"ports": {"control_port": 1}})()
        real = loop_peers.control
        loop_peers.control = lambda port, name, body=None, query="": records
        self.addCleanup(setattr, loop_peers, "control", real)
        return run

    @staticmethod
    def video_tag(ms):
        tag = bytes([9]) + (30).to_bytes(3, "big") + (ms & 0xFFFFFF).to_bytes(3, "big") + \
            bytes([ms >> 24 & 0xFF, 0, 0, 0, 0x27, 1, 0, 0, 0])
        return base64.b64encode(tag).decode()

    def records(self, connection, first_at, count, read_at=None, first_ms=0):
        """Pictures every 66 ms from `first_at`, read as they came or all at `read_at`."""
        return [{"connection": connection, "error": "", "payload_b64": self.video_tag(
            first_ms + 66 * i),
            "monotonic": read_at if read_at is not None else first_at + 0.066 * i}
            for i in range(count)]

    def test_a_stalled_connection_read_late_holds_only_pictures_from_before(self):
        # 5 s of pictures from 10.0; the server stalled at 12 and read the rest at 16.
        sent = self.records(1, 10.0, 30) + self.records(1, 12.0, 45, read_at=16.0, first_ms=1980)
        run = self.private_run(sent)
        run.judge_pictures_after(15.0)
        self.assertEqual(len(failed(run)), 1)

    def test_the_pictures_of_a_new_connection_and_of_one_that_went_on_count(self):
        for name, records in [
                ("a new connection", self.records(1, 10.0, 75) + self.records(2, 18.0, 60)),
                ("the same connection", self.records(1, 10.0, 200))]:
            with self.subTest(name):
                run = self.private_run(records)
                run.judge_pictures_after(15.0)
                self.assertEqual(failed(run), [])

    def test_rtp_pictures_are_placed_by_their_time_stamps(self):
        run, base = make_run("--road", "rtp", "--case", "double")
        self.addCleanup(shutil.rmtree, base, True)
        # The mirror read 90 pictures of one stream at once, at 20.0: taken 6 s before that.
        run.mirror = type("Mirror", (), {"datagrams": [
            (20.0 + 0.001 * i, bytes([0x80, 96]) + i.to_bytes(2, "big") +
             ((6000 * i) & 0xFFFFFFFF).to_bytes(4, "big") + bytes.fromhex("00001111") +
             bytes([0x65, 0x88])) for i in range(90)]})()
        run.judge_pictures_after(20.5)
        self.assertEqual(len(failed(run)), 1)
        run.judge_pictures_after(14.5)
        self.assertEqual(len(failed(run)), 1)


class DevchangeJudgeTest(unittest.TestCase):
    """A live whose devices were set again is judged capture by capture: each recording by its
    own capture's picture size, each server stream by the time from its setting to the next."""

    def test_each_recording_is_judged_by_its_own_capture_size(self):
        run, base = make_run("--road", "rtp", "--case", "devchange")
        self.addCleanup(shutil.rmtree, base, True)
        os.makedirs(run.roots.records)
        log = []
        for number, size in enumerate(("640x360", "360x640")):
            path = os.path.join(run.roots.records, "%d.flv" % (1000 + number))
            shutil.copyfile(recording(size=size), path)
            os.utime(path, (100 + number, 100 + number))
            log.append("Record closed: %s 30 pictures written" % path)
        run.judge_devchange_recordings("\n".join(log), [(640, 360), (360, 640)])
        self.assertEqual(failed(run), [])
        run.judge_devchange_recordings("\n".join(log), [(360, 640), (360, 640)])
        self.assertEqual(len(failed(run)), 1, failed(run))

    def test_each_stream_runs_from_its_setting_to_the_next(self):
        run, base = make_run("--road", "rtp", "--case", "devchange")
        self.addCleanup(shutil.rmtree, base, True)
        # Settings at 10, 20 and 30 (answered a second later), the live up at 13, the stop at 40.
        lines = [{"call": "SetDeviceV2", "at": at} for at in (10.0, 20.0, 30.0)]
        lines += [{"name": "OnSetDeviceResult", "at": at} for at in (11.0, 21.0, 31.0)]
        lines += [{"name": "UploadSuccessDone", "values": ["", "1000"], "at": 13.0},
                  {"call": "StopLive", "at": 40.0}]
        run.browser = type("Browser", (), {"lines": lines})()
        every = [0, 1, 2]
        cases = [
            ("each from its start to its end", [(13.5, 19.9), (21.4, 29.8), (31.3, 39.9)],
             every, 0),
            ("one that came late", [(13.5, 19.9), (28.0, 29.8), (31.3, 39.9)], every, 1),
            ("one that ended early", [(13.5, 19.9), (21.4, 29.8), (31.3, 36.0)], every, 1),
            ("one that never came", [(13.5, 19.9), (None, None), (31.3, 39.9)], every, 1),
            # The third setting changed nothing: the second capture's stream runs to the stop.
            ("through a setting that changed nothing", [(13.5, 19.9), (21.4, 39.9)], [0, 1], 0),
            ("cut at a setting that changed nothing", [(13.5, 19.9), (21.4, 29.8)], [0, 1], 1),
        ]
        for name, arrivals, captures, wrong in cases:
            with self.subTest(name):
                run.verdicts = type(run.verdicts)()
                run.judge_stream_times(arrivals, captures)
                self.assertEqual(len(failed(run)), wrong, failed(run))


class BurstJudgeTest(unittest.TestCase):
    """The burst's pictures at the server: a pause is the restarts' doing only inside the mixed
    burst (and just after it) or inside the last burst, which restarts the capture until the
    StopLive behind it; a pause in the settle time between them is a stall."""

    def test_a_pause_is_allowed_only_where_the_bursts_restart_the_capture(self):
        run, base = make_run("--road", "rtp", "--case", "burst")
        self.addCleanup(shutil.rmtree, base, True)
        # The live up at 4; the identical burst 5-8, the mixed one 11-20 (its last setting at
        # 14, then the settle time), the last one 20 to the StopLive at 23.
        windows = {"identical": (5.0, 8.0), "mixed": (11.0, 20.0), "last": (20.0, 23.0)}
        every = [4.5 + number / 15.0 for number in range(int((22.9 - 4.5) * 15) + 1)]

        def without(begin, end):
            return [at for at in every if not begin < at < end]

        run.judge_rtp_streams = lambda lives: None
        cases = [
            ("no pause", every, 0),
            ("the mixed burst's restarts", without(12.0, 15.5), 0),
            ("the last burst's restarts", without(19.95, 22.1), 0),
            ("a pause in the settle time", without(17.5, 19.7), 1),
            ("from the settle time into the last burst", without(17.0, 20.5), 1),
            ("after the mixed burst for longer than its allowance", without(13.0, 17.5), 1),
        ]
        for name, times, wrong in cases:
            with self.subTest(name):
                run.verdicts = type(run.verdicts)()
                run.stream_arrival_times = lambda road, server, times=times: [times]
                lifecycle_burst.judge_server(run, 4.0, 23.0, windows, 14.0)
                self.assertEqual(len(failed(run)), wrong, failed(run))


class KeptStreamJudgeTest(unittest.TestCase):
    """One RTP stream that went on through new captures: its pictures split into the captures by
    their sizes, each from a key picture; pictures unread only just after a loss."""

    def test_the_captures_are_the_runs_of_one_size_each_from_a_key_picture(self):
        land, port = (640, 360), (360, 640)
        wanted = [land, port]

        def key_every(count, start=0):
            return [(number - start) % 10 == 0 for number in range(count)]
        cases = [
            ("each from its key picture", [land] * 8 + [port] * 12, key_every(8) + key_every(12),
             ""),
            ("the second not from a key picture", [land] * 8 + [port] * 12,
             key_every(8) + key_every(12, 3), "no key picture"),
            ("one format only", [land] * 20, key_every(20), "not of"),
            ("back to the first", [land] * 8 + [port] * 8 + [land] * 8,
             key_every(8) * 3, "not of"),
            ("a capture too short", [land] * 8 + [port] * 3, key_every(8) + key_every(3),
             "a capture of"),
        ]
        for name, sizes, keys, wrong in cases:
            with self.subTest(name):
                arrivals = [number / 15.0 for number in range(len(sizes))]
                captures, found = loop_lifecycle.kept_stream_captures(sizes, keys, arrivals,
                                                                      wanted)
                if wrong:
                    self.assertIn(wrong, found)
                    continue
                self.assertEqual(found, "")
                self.assertEqual([len(times) for times in captures], [8, 12])
                self.assertEqual(captures[1][0], 8 / 15.0)

    def test_losses_are_found_between_the_pictures_sequence_numbers(self):
        # Pictures at time stamps 10, 20, 30, 40 of 2, 1, 2, 1 packets; 3 packets lost before 30,
        # and the numbers wrap on the way.
        packets = [(65534, 10, 0.0), (65535, 10, 0.0), (0, 20, 0.1), (4, 30, 0.2), (5, 30, 0.2),
                   (6, 40, 0.3)]
        self.assertEqual(loop_lifecycle.losses_before(packets, [10, 20, 30, 40]),
                         [False, False, True, False])

    def test_pictures_are_unread_only_after_a_loss_until_a_key_picture(self):
        cases = [
            ("all read", [0, 0, 0, 0, 0, 0], [1, 0, 0, 1, 0, 0], [0, 0, 0, 0, 0, 0], 0, ""),
            ("two after a loss", [0, 0, 1, 1, 0, 0], [1, 0, 0, 0, 1, 0], [0, 0, 1, 0, 0, 0], 2,
             ""),
            ("unread with no loss", [0, 1, 0, 0, 0, 0], [1, 0, 0, 0, 0, 0], [0] * 6, 0,
             "no loss"),
            ("unread after the key picture that followed the loss", [0, 0, 0, 0, 1, 0],
             [1, 0, 0, 1, 0, 0], [0, 0, 1, 0, 0, 0], 0, "no loss"),
            ("too many after a loss", [0] + [1] * 6, [1] + [0] * 6, [0, 1] + [0] * 5, 6,
             "more than"),
        ]
        for name, unread, keys, lost, counted, wrong in cases:
            with self.subTest(name):
                found_count, found = loop_lifecycle.unread_after_loss(
                    [bool(x) for x in unread], [bool(x) for x in keys], [bool(x) for x in lost])
                self.assertEqual(found_count, counted)
                if wrong:
                    self.assertIn(wrong, found)
                else:
                    self.assertEqual(found, "")

    def test_time_stamps_that_step_back_are_found_across_the_wrap(self):
        self.assertEqual(loop_lifecycle.times_going_back([0xFFFFFF00, 0x100, 0x200]), [])
        self.assertEqual(loop_lifecycle.times_going_back([5000, 9000, 0, 40]), [2])


class EventCodeTest(unittest.TestCase):
    def test_both_plugins_lines_give_the_code(self):
        cases = [
            ({"script": 'DVPlugin.UploadSuccessDone(1000,"sucess!")'}, 1000),
            ({"script": 'DVPlugin.NotifyError(5000,"x")'}, 5000),
            ({"values": ["", "1000"], "types": [8, 3]}, 1000),
            ({"values": ["text", "5000"], "types": [8, 3]}, 5000),
            ({"values": []}, None),
        ]
        for line, code in cases:
            with self.subTest(line=line):
                self.assertEqual(loop_lifecycle.event_code(line), code)


class CongestionJudgeTest(unittest.TestCase):
    """The camera's rate after a congestion, and the quality controller's decisions placed on the
    monotonic clock."""

    @staticmethod
    def pictures(seconds, cut_every_other_group=False):
        """Picture times at 15 a second; groups of 22 pictures, every other one cut to its key
        picture when asked (what a drop level of 2 leaves)."""
        return [i / 15.0 for i in range(int(seconds * 15))
                if not (cut_every_other_group and (i // 22) % 2 == 1 and i % 22)]

    def test_a_stream_cut_to_every_other_group_of_pictures_fails(self):
        cases = [("whole", self.pictures(12), 1.0, 11.0, 0),
                 ("every other group cut", self.pictures(12, True), 1.0, 11.0, 1),
                 # A camera that stopped: the stretch up to the window's end counts.
                 ("ended early", self.pictures(8), 1.0, 11.0, 1),
                 ("a window too short to judge", self.pictures(12), 1.0, 3.5, 1)]
        for name, times, begin, end, wrong in cases:
            with self.subTest(name):
                run, base = make_run("--road", "private", "--case", "congestion")
                self.addCleanup(shutil.rmtree, base, True)
                run.judge_rate(name, times, begin, end)
                self.assertEqual(len(failed(run)), wrong, run.verdicts.failed())

    def test_pictures_the_machine_dropped_for_want_of_time_may_be_missing(self):
        # 11.5 a second over 10 s: 5 short of 12 a second.
        times = [i / 11.5 for i in range(int(12 * 11.5))]
        log = "\n".join([
            "[1217/223847:INFO:capture_startup.cc(146)] Capture stopped: 2 camera pictures were "
            "dropped while the main thread was behind",
            "[1217/223847:INFO:encode_context.cc(389)] Encoders closed: 772 pictures captured, "
            "703 encoded and handed on; 3 pictures and 0 audio packets dropped behind the "
            "encoder"])
        self.assertEqual(loop_lifecycle.starved_pictures(log), 5)
        # A gap of 1 s (14 pictures left out) 14 drops for want of time may have made; not 13.
        gapped = [at for at in self.pictures(12) if not 5.0 < at < 5.97]
        # A drop level that stayed (every other group cut) is far more than they explain.
        cut = self.pictures(12, True)
        for name, pictures, starved, wrong in (
                ("slow", times, 0, 1), ("slow", times, 4, 1), ("slow", times, 5, 0),
                ("gap", gapped, 13, 1), ("gap", gapped, 14, 0), ("gap", gapped, 32, 0),
                ("cut", cut, 25, 1)):
            with self.subTest(name, starved=starved):
                run, base = make_run("--road", "private", "--case", "congestion")
                self.addCleanup(shutil.rmtree, base, True)
                run.judge_rate("stream", pictures, 1.0, 11.0, starved)
                self.assertEqual(len(failed(run)), wrong, run.verdicts.failed())

    def test_drop_decisions_are_placed_by_the_page_clock(self):
        year = 2024
        # The page's monotonic clock said 100 s at 11:29:05 on the wall clock.
        offset = time.mktime((year, 12, 17, 11, 29, 5, 0, 0, -1)) - 100.0
        log = "\n".join([
            "[1217/112902:INFO:quality_controller.cc(51)] sum:3",
            "[1217/112905:INFO:quality_controller.cc(49)] PPP:7333 drop P:100",
            "[1217/112908:INFO:quality_controller.cc(49)] III:20000 terrible_count:3",
            "[1217/112911:INFO:private_data_sender_impl.cc(75)] PPP: a text that is no decision"])
        self.assertEqual(loop_lifecycle.drop_decisions(log, year, offset), [100.0, 103.0])


class StallJudgeTest(unittest.TestCase):
    """The times around the stops of a held-up service: audio on its sample count, and video
    that went on across each stop by its length."""

    FRAME = 1024 / 44100.0
    # Three stops, the last one 1.2 s long.
    STOPS = [loop_stall.Stop(0.3, 10.0, 10.3), loop_stall.Stop(0.6, 14.0, 14.6),
             loop_stall.Stop(0.9, 18.0, 19.2)]
    # What the microphone noted lost after the last: 0.2 s at 44.1 kHz.
    LOSSES = [(8820, 19.2)]

    def judged(self, judge, *arguments):
        run, base = make_run("--road", "private", "--case", "stall")
        self.addCleanup(shutil.rmtree, base, True)
        judge(run.verdicts, "made up", *arguments)
        return run.verdicts.failed()

    def audio(self, jump_at=None, jump_s=0.0, crowd=0):
        """Frame times on the sample count, each as late as the 10 ms packet that completes it;
        from frame `jump_at` on `jump_s` later, and the `crowd` frames after the jump half a
        frame apart (what a count started again at the clock gives)."""
        times = []
        for i in range(800):
            at = i * self.FRAME + (i * 7 % 10) / 1000.0
            if jump_at is not None and i >= jump_at:
                at += jump_s - min(i - jump_at, crowd) * self.FRAME / 2
            times.append(at)
        return times

    def test_audio_off_its_sample_count_fails(self):
        repeated = self.audio()
        repeated[301] = repeated[300]
        cases = [("on its count", self.audio(), [], self.FRAME, 0),
                 ("a jump ahead at a stop, then crowded frames", self.audio(300, 0.6, 40), [],
                  self.FRAME, 1),
                 ("a loss the microphone noted", self.audio(600, 0.2), self.LOSSES,
                  self.FRAME, 0),
                 ("more than the noted loss", self.audio(600, 0.3), self.LOSSES, self.FRAME, 1),
                 ("a loss nobody noted", self.audio(600, 0.2), [], self.FRAME, 1),
                 # Within a wide band, but not after the frame before.
                 ("two frames at one time", repeated, [], 0.1, 1)]
        for name, times, losses, band, wrong in cases:
            with self.subTest(name):
                verdicts = self.judged(
                    loop_stall.judge_audio_count, times, [self.FRAME] * len(times), self.FRAME,
                    band, loop_stall.lost_allowance(losses))
                self.assertEqual(len(verdicts), wrong, verdicts)
        # The repeated time where the engine started its timeline again, excused.
        self.assertEqual(self.judged(
            loop_stall.judge_audio_count, repeated, [self.FRAME] * len(repeated), self.FRAME,
            0.1, 0.0, frozenset({301})), [])

    def test_one_repeated_time_a_noted_loss_is_the_engines_restart(self):
        # Frames sent 20 ms apart from 10 s on; the times repeat at frames 100, 200 and 300.
        times = [float(number) for number in range(400)]
        for repeat in (100, 200, 300):
            times[repeat] = times[repeat - 1]
        sent = [10.0 + number * 0.02 for number in range(400)]
        cases = [("no loss", [], set()),
                 # Frame 100 is sent at 12 s, 200 at 14 s, 300 at 16 s.
                 ("a loss just before a repeat", [(4410, 11.5)], {100}),
                 ("a loss before two repeats", [(4410, 11.9)], {100}),
                 ("a repeat too long after its loss", [(4410, 8.0)], set()),
                 ("a repeat before its loss", [(4410, 12.1)], {200}),
                 ("two losses", [(4410, 11.5), (2205, 15.0)], {100, 300})]
        for name, losses, excused in cases:
            with self.subTest(name):
                self.assertEqual(loop_stall.restart_repeats(times, sent, losses), excused)

    def test_video_must_go_on_across_each_stop_by_its_length(self):
        def pictures(gaps):
            times, at = [], 0.0
            for i in range(400):
                at += gaps.get(i, 1 / 15.0)
                times.append(at)
            return times
        stop_gaps = {60: 0.33, 120: 0.64, 180: 1.25}
        cases = [("a gap at each stop", pictures(stop_gaps), 0),
                 ("no gap at the last stop", pictures({60: 0.33, 120: 0.64}), 1),
                 ("the gaps out of order", pictures({60: 0.64, 120: 0.33, 180: 1.25}), 1),
                 ("a hold-up of the machine's own between the stops",
                  pictures({**stop_gaps, 90: 0.9}), 0),
                 ("a stop's gap shorter than the stop", pictures({**stop_gaps, 120: 0.4}), 1),
                 ("a hold-up added to a stop's gap", pictures({**stop_gaps, 60: 0.8}), 0),
                 ("the stops crowded out of the video", pictures({}), 1)]
        for name, times, wrong in cases:
            with self.subTest(name):
                self.assertEqual(len(self.judged(loop_stall.judge_video_gaps, times,
                                                 self.STOPS)), wrong)

    def test_a_microphone_changes_hole_is_the_longest_gap_around_it(self):
        # Pictures every 1/15 s arriving 0.1 s after their media time, but for a hole of
        # 0.6 s after the one at 10.3 s and a hold-up of 0.5 s after the one at 20.6 s,
        # outside every window.
        pictures, at = [], 5.0
        for number in range(400):
            pictures.append((at - 5.0, at + 0.1))
            at += {78: 0.6, 225: 0.5}.get(number, 1 / 15.0)
        holes = loop_stall.longest_gaps(
            pictures, loop_stall.switch_windows([10.0, 15.0, 25.0]))
        self.assertAlmostEqual(holes[0][0], 0.6, places=2)
        self.assertAlmostEqual(holes[0][1], 0.6, places=2)
        for arrival, media in holes[1:]:
            self.assertAlmostEqual(arrival, 1 / 15.0, places=2)
            self.assertAlmostEqual(media, 1 / 15.0, places=2)
        self.assertEqual(loop_stall.longest_gaps(pictures, loop_stall.switch_windows([40.0])),
                         [(None, None)])
        # The stretches the machine's own hold-ups are read from: as long as a change's
        # window, clear of every change's, in order, from a second after the first picture;
        # the hold-up is in one of them, the change's hole in none.
        changes = loop_stall.switch_windows([10.0, 15.0, 25.0])
        quiet = loop_stall.quiet_windows(pictures, [10.0, 15.0, 25.0])
        self.assertAlmostEqual(quiet[0][0], pictures[0][1] + 1.0)
        for begin, end in quiet:
            self.assertAlmostEqual(end - begin, sum(loop_stall.MIC_SWITCH_WINDOW_S))
            self.assertFalse([change for change in changes
                              if change[0] < end and change[1] > begin])
        self.assertEqual(quiet, sorted(quiet))
        self.assertLessEqual(quiet[-1][1], pictures[-1][1])
        self.assertTrue(all(a[1] <= b[0] for a, b in zip(quiet, quiet[1:])))
        longest = sorted(max(gap) for gap in loop_stall.longest_gaps(pictures, quiet))
        self.assertAlmostEqual(longest[-1], 0.5, places=2)
        self.assertAlmostEqual(longest[-2], 1 / 15.0, places=2)

    def test_an_audio_frame_lasts_what_ffmpeg_decodes_of_it(self):
        path = recording()
        self.assertAlmostEqual(loop_stall.audio_frame_s(path), self.FRAME)
        # A file of ffmpeg's own, whose audio is on its count and which has no stop in it.
        failures = self.judged(loop_stall.judge_file_times, path, [], 0.0)
        self.assertEqual(len(failures), 0, failures)

    def test_the_microphones_note_of_lost_sound_is_read_as_written(self):
        folder = tempfile.mkdtemp(prefix="sorvetil-lifecycle-stall-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, loop_stall.LOST_SOUND_FILE)
        with open(path, "w", encoding="utf-8") as out:
            out.write("2205 19200000\n4410 23500000\n")
        losses = loop_stall.read_lost_sound(path)
        self.assertEqual(losses, [(2205, 19.2), (4410, 23.5)])
        self.assertAlmostEqual(loop_stall.lost_allowance(losses), 0.15)
        with self.assertRaises(loop_stall.ToolError):
            loop_stall.read_lost_sound(os.path.join(folder, "missing"))


class HeadersJudgeTest(unittest.TestCase):
    """The headers case: the page's device ids, and each private connection judged against the
    stop line of the sender that sent it."""

    def test_the_device_ids_are_those_the_plug_ins_list(self):
        self.assertEqual(lifecycle_headers.super_fast_hash(
            loop_scripts.DEVICE_SCRIPT["cameras"][0]["device_path"]), loop_scripts.CAMERA_ID)
        self.assertEqual(lifecycle_headers.super_fast_hash(loop_scripts.MICROPHONE),
                         loop_scripts.MICROPHONE_ID)
        self.assertEqual(lifecycle_headers.super_fast_hash(
            loop_scripts.DEVICE_SCRIPT["speakers"][0]["id"]), loop_scripts.SPEAKER_ID)
        self.assertEqual(len(set(lifecycle_headers.CAMERA_IDS.values())), 2)

    @classmethod
    def setUpClass(cls):
        # A connection of sound alone (a capture that ended at once), one of the live's pictures.
        cls.sound = recording(video=False)
        cls.live = recording(seconds=4)

    def test_each_connection_holds_every_picture_its_sender_sent(self):
        # The sound connection, then the live's twice (made by ffmpeg, 60 pictures), the
        # senders' stop lines saying they queued 0, 61 and 60 pictures: the second fails.
        run, base = make_run("--road", "private", "--case", "headers")
        self.addCleanup(shutil.rmtree, base, True)
        log = []
        root, extension = os.path.splitext(run.roots.private_sink)
        for path, name, queued in ((self.sound, run.roots.private_sink, 0),
                                   (self.live, root + ".2" + extension, 61),
                                   (self.live, root + ".3" + extension, 60)):
            shutil.copyfile(path, name)
            log.append("Private sender stopped: %d pictures queued, %d FLV bytes sent, 0 in "
                       "flight, 0 queued items dropped, 0 pictures dropped unsent" % (
                           queued, os.path.getsize(path)))
        log += ["Audio header as sent: not sent again"] * 3
        lifecycle_headers.judge_connections(run, "\n".join(log))
        self.assertEqual([name.split(":")[0] for name in failed(run)],
                         ["private_server's connection 2"])


if __name__ == "__main__":
    unittest.main()
