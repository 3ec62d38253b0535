#!/usr/bin/env python3
"""Checks of the loop-road benchmark's own readers: /proc figures, the threads told apart by
what they run, RTP pictures rebuilt from ffmpeg's own RTP stream and judged by ffmpeg's
decoder, bit rates, the camera's own pictures through ffmpeg, whole windows, and the matching
of pictures to camera frames."""

import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import capture_latency  # noqa: E402
import device_threads  # noqa: E402
import ffmpeg_reference  # noqa: E402
import h264_stream  # noqa: E402
import process_cpu  # noqa: E402
import loop_road_bench  # noqa: E402
from loop_road_bench import rtp_payload  # noqa: E402


class ProcessCpuTest(unittest.TestCase):
    def test_fields_count_from_the_last_parenthesis_of_the_name(self):
        rest = " S 1 2 3 4 5 6 7 8 9 10 250 17 0 0 20 0 5"
        for name in ("tovani", "a b", "x) S 9 (y", ")"):
            with self.subTest(name=name):
                self.assertEqual(process_cpu.parse_stat("42 (%s)%s" % (name, rest)), (250, 17))

    def test_a_window_sees_the_work_done_inside_it_and_a_gone_process_reads_none(self):
        clock = [0.0]
        window = process_cpu.CpuWindow(os.getpid(), lambda: clock[0])
        self.assertTrue(window.start())
        spin_until = time.process_time() + 0.3
        while time.process_time() < spin_until:
            pass
        clock[0] = 5.0
        self.assertTrue(window.stop())
        self.assertGreaterEqual(window.cpu_seconds, 0.2)
        self.assertEqual(window.elapsed_seconds, 5.0)
        names = dict(window.by_thread_name())
        main_thread = process_cpu.thread_seconds(os.getpid())[os.getpid()][0]
        self.assertGreaterEqual(names[main_thread], 0.2)  # the main thread did the work
        self.assertAlmostEqual(sum(names.values()), window.cpu_seconds, delta=0.05)
        child = subprocess.Popen(["true"])
        child.wait()
        self.assertIsNone(process_cpu.cpu_seconds(child.pid))
        self.assertIsNone(process_cpu.holdings(child.pid))

    def test_holdings_see_a_thread_a_descriptor_and_memory_taken(self):
        before = process_cpu.holdings(os.getpid())
        gate = threading.Event()
        thread = threading.Thread(target=gate.wait)
        thread.start()
        read_end, write_end = os.pipe()
        block = bytearray(64 << 20)
        block[::4096] = b"x" * len(block[::4096])  # touched, so resident
        after = process_cpu.holdings(os.getpid())
        gate.set()
        thread.join()
        os.close(read_end)
        os.close(write_end)
        self.assertEqual(after["threads"], before["threads"] + 1)
        self.assertEqual(after["descriptors"], before["descriptors"] + 2)
        self.assertGreater(after["rss_kib"] - before["rss_kib"], 60 << 10)
        del block
        # The peak keeps the block's pages after they are given back (the kernel's count of
        # them may lag by a few pages).
        gone = process_cpu.holdings(os.getpid())
        self.assertGreater(gone["peak_rss_kib"] - before["rss_kib"], 56 << 10)
        self.assertGreater(gone["peak_rss_kib"] - gone["rss_kib"], 32 << 10)


    def test_switches_count_a_threads_waits_and_a_window_is_whole_only_while_running(self):
        window = process_cpu.CpuWindow(os.getpid(), time.monotonic)
        ready, wake = threading.Event(), threading.Event()
        waits = 50

        def waiter():
            ready.set()
            for _ in range(waits):
                wake.wait()
                wake.clear()

        self.assertTrue(window.start())
        thread = threading.Thread(target=waiter)
        thread.start()
        ready.wait(10)
        tid = next(tid for tid in process_cpu.thread_switches(os.getpid())
                   if tid not in window.switches_started)
        deadline = time.monotonic() + 30
        while thread.is_alive() and time.monotonic() < deadline:
            wake.set()
            time.sleep(0.001)
        self.assertFalse(thread.is_alive())
        # The waiter is gone by the end; one that lives on is counted from zero.
        gate = threading.Event()
        late = threading.Thread(target=gate.wait)
        late.start()
        self.assertTrue(window.stop())
        gate.set()
        late.join()
        self.assertNotIn(tid, window.thread_switches())
        voluntary, _ = window.switches()
        self.assertGreater(voluntary, 0)
        self.assertTrue(window.whole)
        mine = window.switches(leave_out=[os.getpid()])
        self.assertLessEqual(sum(mine), sum(window.switches()))
        # A child that ended before its window's end: a zombie, and then gone.
        child = subprocess.Popen(["sleep", "30"])
        ended = process_cpu.CpuWindow(child.pid, time.monotonic)
        self.assertTrue(ended.start())
        child.kill()
        deadline = time.monotonic() + 30
        while process_cpu.running(child.pid) and time.monotonic() < deadline:
            time.sleep(0.01)
        ended.stop()
        self.assertFalse(ended.whole)
        child.wait()
        self.assertFalse(process_cpu.running(child.pid))
        self.assertEqual(process_cpu.thread_switches(child.pid), {})


def camera_program():
    """The camera_pictures program CTest names, or None."""
    return os.environ.get("CAMERA_PICTURES") or None


def device_script(folder, subtype="YUY2"):
    """The whole loop's device script with the camera's one capability in `subtype`."""
    import json
    import loop_scripts
    devices = json.loads(json.dumps(loop_scripts.DEVICE_SCRIPT))
    devices["cameras"][0]["capabilities"][0]["subtype"] = subtype
    path = os.path.join(folder, "devices-%s.json" % subtype)
    with open(path, "w", encoding="utf-8") as out:
        json.dump(devices, out)
    return path


class DeviceThreadsTest(unittest.TestCase):
    """Threads told apart by their names: a child process whose second thread names itself."""

    CHILD = (
        "import ctypes, sys, threading\n"
        "libc = ctypes.CDLL(None)\n"
        "libc.pthread_self.restype = ctypes.c_ulong\n"
        "libc.pthread_setname_np.argtypes = (ctypes.c_ulong, ctypes.c_char_p)\n"
        "def run():\n"
        "    libc.pthread_setname_np(libc.pthread_self(), b'dshow camera')\n"
        "    print(threading.get_native_id(), flush=True)\n"
        "    sys.stdin.read()\n"
        "threading.Thread(target=run).start()\n")

    def setUp(self):
        self.child = subprocess.Popen([sys.executable, "-c", self.CHILD], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE)
        self.addCleanup(self.child.wait)
        self.addCleanup(self.child.stdin.close)
        self.addCleanup(self.child.stdout.close)
        self.thread = int(self.child.stdout.readline())

    def test_a_thread_is_found_by_its_name(self):
        self.assertEqual(device_threads.find_threads(self.child.pid),
                         {self.thread: "synthetic camera"})
        self.assertEqual(device_threads.find_threads(self.child.pid, {"no such name": "x"}), {})

    def test_a_process_that_is_gone_cannot_be_read(self):
        self.child.stdin.close()
        self.child.wait()
        with self.assertRaises(OSError):
            device_threads.find_threads(self.child.pid)


class CameraPicturesTest(unittest.TestCase):
    """ffmpeg reading the camera's own pictures, as the benchmark gives them to it."""

    def setUp(self):
        self.program = camera_program()
        if not self.program:
            self.skipTest("CAMERA_PICTURES names no camera_pictures program")
        self.folder = tempfile.mkdtemp(prefix="loop-road-camera-")

    def encode(self, settings, seconds, drop_filler):
        camera = ffmpeg_reference.CameraInput(self.program, device_script(self.folder),
                                              (640, 480), 15)
        self.assertEqual(camera.pixel_format, "yuyv422")
        path = os.path.join(self.folder, "out-%d.flv" % drop_filler)
        sink = ffmpeg_reference.TcpSink(path, 60)
        argv = ffmpeg_reference.flv_command(settings, seconds, (360, 640), sink.port, camera)
        if not drop_filler:
            at = argv.index(ffmpeg_reference.DROP_FILLER[0])
            argv = argv[:at] + argv[at + len(ffmpeg_reference.DROP_FILLER):]
        ffmpeg, pictures = ffmpeg_reference.start(argv, self.folder, camera.writer(seconds))
        code = ffmpeg.wait(120)
        with open(os.path.join(self.folder, "ffmpeg.err"), encoding="utf-8",
                  errors="replace") as err:
            self.assertEqual(code, 0, err.read())
        self.assertEqual(pictures.wait(60), 0)  # it ends when ffmpeg stops reading
        sink.close()
        return path

    def test_ffmpeg_encodes_the_cameras_pictures_in_order_without_the_filler(self):
        settings = ffmpeg_reference.EncodeSettings(
            "veryfast", "ssim", "keyint=15:bitrate=800:vbv-maxrate=800:vbv-bufsize=800:"
            "nal-hrd=cbr", 64, (44100, 2))
        window = capture_latency.CodeWindow((640, 480), (360, 640))
        padded = self.encode(settings, 3, drop_filler=False)
        sent = self.encode(settings, 3, drop_filler=True)
        for path in (padded, sent):
            numbers, complaint = loop_road_bench.frame_numbers(path, window)
            self.assertIsNone(complaint)
            self.assertEqual(len(numbers), 45)
            self.assertEqual(loop_road_bench.camera_order(numbers), [])
        # x264's CBR pads the camera's smooth scene up to the rate; without the padding the
        # pictures carry a fraction of it.
        self.assertAlmostEqual(loop_road_bench.flv_kbps(padded, "v:0"), 800, delta=120)
        self.assertLess(loop_road_bench.flv_kbps(sent, "v:0"), 400)
        self.assertAlmostEqual(loop_road_bench.flv_kbps(sent, "a:0"), 64, delta=8)
        self.assertEqual(loop_road_bench.aac_format_of(sent), (44100, 2))

    def test_the_rtp_reference_encodes_the_audio_format_it_is_given(self):
        # The RTP road's engine encoder sends AAC at half the microphone's rate in one channel.
        settings = ffmpeg_reference.EncodeSettings(
            "veryfast", "zerolatency", "keyint=15:bitrate=400", 24, (22050, 1))
        camera = ffmpeg_reference.CameraInput(self.program, device_script(self.folder),
                                              (640, 480), 15)
        video, audio = ffmpeg_reference.UdpSink(keep=True), ffmpeg_reference.UdpSink(keep=True)
        sdp = os.path.join(self.folder, "rtp.sdp")
        argv = ffmpeg_reference.rtp_command(settings, 4, (360, 640), video.port, audio.port,
                                            camera, sdp)
        ffmpeg, pictures = ffmpeg_reference.start(argv, self.folder, camera.writer(4))
        code = ffmpeg.wait(120)
        pictures.wait(60)
        video.close()
        audio.close()
        self.assertEqual(code, 0)
        with open(sdp, encoding="utf-8") as text:
            self.assertEqual(loop_road_bench.sdp_audio_format(text.read()), (22050, 1))
        # On the clock of the rate it encodes, its audio runs at the bit rate asked for.
        self.assertAlmostEqual(loop_road_bench.rtp_kbps(
            loop_road_bench.rtp_packets(audio.kept), 22050), 24, delta=5)

    def test_layouts_and_sizes_the_camera_does_not_write_raw_are_refused(self):
        for subtype, size in [("MJPG", (640, 480)), ("RGB24", (640, 480)),
                              ("YUY2", (1280, 720))]:
            with self.subTest(subtype=subtype, size=size), self.assertRaises(ValueError):
                ffmpeg_reference.CameraInput(self.program, device_script(self.folder, subtype),
                                             size, 15)
        script = device_script(self.folder)
        for argv in (["--format", script, "640"], [script, "640", "480", "0"],
                     [script, "640", "480x", "5"], [script, "99999", "480", "5"],
                     [os.path.join(self.folder, "none.json"), "640", "480", "5"]):
            with self.subTest(argv=argv):
                self.assertNotEqual(subprocess.run([self.program] + argv,
                                                   stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL).returncode, 0)


class LongRunJudgeTest(unittest.TestCase):
    def test_pictures_must_span_the_live_without_gaps_at_the_cameras_rate(self):
        steady = [i / 15 for i in range(15 * 60 + 1)]
        cases = [
            ("steady", steady, []),
            ("short", steady[:15 * 50], ["span 49.9"]),
            ("a gap", steady[:300] + [t + 0.6 for t in steady[300:]], ["0.67 s without"]),
            ("half the rate", steady[::2], ["fewer than 95"]),
            ("one picture", [0.0], ["1 pictures"]),
            ("none", [], ["0 pictures"]),
        ]
        for name, times, wanted in cases:
            with self.subTest(name):
                failures = loop_road_bench.picture_flow(times, 60)
                text = "; ".join(failures).replace("pictures span", "span")
                self.assertEqual(len(failures), len(wanted), failures)
                for word in wanted:
                    self.assertIn(word, text)

    def test_a_long_live_is_paused_in_steps_the_page_host_takes(self):
        for ms, steps in [(0, [0]), (3000, [3000]), (600000, [600000]),
                          (605000, [600000, 5000]), (1800001, [600000, 600000, 600000, 1])]:
            with self.subTest(ms=ms):
                self.assertEqual(loop_road_bench.pause_steps(ms), steps)
                pauses = [step["pause_ms"] for step in loop_road_bench.page_steps("rtp", ms / 1000)
                          if "pause_ms" in step]
                self.assertEqual(pauses[1:], steps)  # the first is the preview's settle time

    def test_the_page_stops_the_live_once_the_driver_says_its_windows_are_over(self):
        steps = loop_road_bench.page_steps("private", 700, "/run/x/windows-over")
        stop = steps.index({"call": "StopLive", "args": []})
        live = [step for step in steps if step.get("wait_event") == "UploadSuccessDone"]
        between = steps[steps.index(live[0]) + 1:stop]
        self.assertEqual(between, [{"pause_ms": 600000, "until_file": "/run/x/windows-over"},
                                   {"pause_ms": 100000, "until_file": "/run/x/windows-over"}])

    def test_a_live_ended_before_the_page_stopped_it_is_named_by_its_line(self):
        live = [{"name": "ReceiveDevicesV2"}, {"name": "UploadSuccessDone"},
                {"name": "ReportStatus"}]
        stop = [{"call": "StopLive"}, {"name": "StopDone"}]
        failed = {"name": "NotifyError", "script": "DVPlugin.NotifyError(1004,\"\")"}
        cases = [
            ("stopped by the page", live + stop, None),
            ("an error ended it", live + [failed] + stop, failed),
            ("the service stopped it", live + [{"name": "StopDone"}] + stop,
             {"name": "StopDone"}),
            ("an error before the live counts not", [failed] + live + stop, None),
            ("never stopped", live, None),
        ]
        for name, lines, wanted in cases:
            with self.subTest(name):
                self.assertEqual(loop_road_bench.ended_before_page_stop(lines), wanted)

    def test_holdings_may_move_within_their_slack_and_memory_may_shrink(self):
        start = {"threads": 40, "descriptors": 60, "rss_kib": 200000}
        cases = [
            ("same", {}, []),
            ("within slack", {"threads": 42, "descriptors": 58, "rss_kib": 200000 + 16384}, []),
            ("memory shrank", {"rss_kib": 100000}, []),
            ("a thread a minute", {"threads": 50}, ["threads 40 -> 50"]),
            ("threads ended", {"threads": 30}, ["threads 40 -> 30"]),
            ("descriptors leak", {"descriptors": 63}, ["descriptors 60 -> 63"]),
            ("memory grows", {"rss_kib": 200000 + 16385}, ["rss_kib 200000 -> 216385"]),
        ]
        for name, change, wanted in cases:
            with self.subTest(name):
                self.assertEqual(loop_road_bench.held_steady(start, dict(start, **change)),
                                 wanted)


class FiguresTest(unittest.TestCase):
    def test_bit_rates_run_on_the_streams_own_clock_across_its_wrap(self):
        def packets(count, size, step, first=0, clock=48000):
            # `count` packets of `size` bytes, one every `step` seconds of media time.
            return [(i, (first + round(i * step * clock)) & 0xFFFFFFFF, float(i), bytes(size))
                    for i in range(count)]

        steady = packets(501, 100, 0.02)  # 40 kbit/s over 10 s
        cases = [
            ("steady", steady, 40.0),
            ("across the wrap", packets(501, 100, 0.02, first=0xFFFFFFFF - 5000), 40.0),
            ("out of order", steady[250:] + steady[:250], 40.0),
            ("two packets a stamp", [p for p in steady for _ in (0, 1)], 80.0),
        ]
        for name, stream, kbps in cases:
            with self.subTest(name):
                self.assertAlmostEqual(loop_road_bench.rtp_kbps(stream, 48000), kbps, places=6)
        for stream in ([], steady[:1], [steady[3]] * 5):
            self.assertIsNone(loop_road_bench.rtp_kbps(stream, 48000))

    def test_pictures_are_the_cameras_from_its_first_frame_on_in_order(self):
        cases = [
            (list(range(30)), []),
            (list(range(5, 30)), ["the first picture is camera frame 5"]),
            ([0, 1, None, 3], ["1 of 4 pictures show no readable frame number"]),
            ([0, 1, 3, 4, 4], ["2 pictures out of the camera's order (after frame 1 came 3)"]),
            ([], ["no pictures"]),
        ]
        for numbers, wanted in cases:
            with self.subTest(numbers=numbers):
                self.assertEqual(loop_road_bench.camera_order(numbers), wanted)

    def test_a_window_is_whole_only_well_inside_the_live_with_both_running(self):
        due = 100.0
        margin = loop_road_bench.WINDOW_MARGIN_S
        cases = [
            ("whole", (due - margin - 0.1, due, False, True, True), []),
            ("closed at the margin", (due - margin, due, False, True, True), []),
            ("too near the stop", (due - 1.0, due, False, True, True), ["1.0 s before"]),
            ("past the stop", (due + 5, due, False, True, True), ["-5.0 s before"]),
            ("the live ended early", (due - 10, due, {"name": "StopDone", "at": 3.0}, True,
                                      True), ['before the page stopped it: {"name": "StopDone"}']),
            ("no live seen", (50.0, None, False, True, True), ["? before"]),
            ("service gone", (due - 10, due, False, False, True), ["the service was not"]),
            ("ffmpeg ended", (due - 10, due, False, True, False), ["ffmpeg was not"]),
        ]
        for name, arguments, wanted in cases:
            with self.subTest(name):
                faults = loop_road_bench.window_faults(*arguments)
                self.assertEqual(len(faults), len(wanted), faults)
                for fault, word in zip(faults, wanted):
                    self.assertIn(word, fault)


def ffmpeg_rtp_video(frames, folder):
    """ffmpeg's own RTP of a test clip (x264, key frame every 10), received on loopback."""
    sink = ffmpeg_reference.UdpSink(keep=True)
    clip = subprocess.run(
        ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=360x640:rate=15",
         "-frames:v", str(frames), "-c:v", "libx264", "-preset", "veryfast", "-g", "10",
         "-bf", "0", "-b:v", "2000k", "-f", "rtp", "-payload_type", "96",
         "rtp://127.0.0.1:%d?pkt_size=1200" % sink.port], stderr=subprocess.PIPE, timeout=60)
    sink.close()
    assert clip.returncode == 0, clip.stderr
    packets = []
    for arrival, datagram in enumerate(sink.kept):
        sequence = int.from_bytes(datagram[2:4], "big")
        timestamp = int.from_bytes(datagram[4:8], "big")
        packets.append((sequence, timestamp, float(arrival), rtp_payload(datagram)))
    return packets


def decoded_pictures(units, folder):
    path = os.path.join(folder, "rebuilt.h264")
    with open(path, "wb") as out:
        for unit in units:
            out.write(unit.annex_b())
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=nb_read_frames,width,height", "-of", "csv=p=0", path],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
    return probe.stdout.strip(), probe.stderr


class H264StreamTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="loop-road-test-")
        cls.packets = ffmpeg_rtp_video(30, cls.folder)

    def test_pictures_rebuilt_from_rtp_decode_whole_and_name_their_options(self):
        units = h264_stream.access_units(self.packets)
        self.assertEqual(len(units), 30)
        self.assertFalse(any(unit.broken for unit in units))
        # Key pictures are fragmented (FU-A); the rest of the stream is single NAL units.
        self.assertTrue(any(payload[0] & 0x1F == h264_stream.FU_A
                            for _, _, _, payload in self.packets))
        self.assertEqual(decoded_pictures(units, self.folder), ("360,640,30", ""))
        options = h264_stream.x264_options(b"".join(unit.annex_b() for unit in units))
        self.assertEqual(options["keyint"], "10")
        self.assertEqual(options["bframes"], "0")
        self.assertEqual(options["bitrate"], "2000")

    def test_resends_reordering_and_a_sequence_wrap_change_nothing(self):
        shifted = [((sequence + 65536 - 5) & 0xFFFF, stamp, at, payload)
                   for sequence, stamp, at, payload in self.packets]
        shuffled = shifted[:3] + [shifted[4], shifted[3]] + shifted[5:] + shifted[10:14]
        units = h264_stream.access_units(shuffled)
        self.assertEqual([unit.annex_b() for unit in units],
                         [unit.annex_b() for unit in h264_stream.access_units(self.packets)])
        self.assertEqual(units[0].first_arrival, 0.0)

    def test_a_lost_fragment_marks_its_picture_broken(self):
        middle = next(i for i, (_, _, _, payload) in enumerate(self.packets)
                      if payload[0] & 0x1F == h264_stream.FU_A and not payload[1] & 0xC0)
        units = h264_stream.access_units(self.packets[:middle] + self.packets[middle + 1:])
        self.assertEqual(len(units), 30)
        self.assertTrue(any(unit.broken for unit in units))

    def test_cut_and_empty_payloads_do_not_throw(self):
        hostile = [(1, 0, 0.0, b""), (2, 0, 0.0, bytes([h264_stream.STAP_A, 0, 9, 1])),
                   (3, 0, 0.0, bytes([h264_stream.FU_A])), (4, 0, 0.0, bytes([31, 1]))]
        units = h264_stream.access_units(hostile)
        self.assertEqual(len(units), 1)
        self.assertTrue(units[0].broken)
        self.assertIsNone(h264_stream.x264_options(b"x264 - core 164 but no options"))


class CaptureLatencyTest(unittest.TestCase):
    def test_a_centred_crop_keeps_every_bit_of_the_number(self):
        for capture, output in [((640, 480), (360, 640)), ((1280, 720), (360, 640)),
                                ((640, 480), (320, 240)), ((1280, 720), (640, 480))]:
            with self.subTest(capture=capture, output=output):
                window = capture_latency.CodeWindow(capture, output)
                self.assertEqual(window.mask, (1 << 24) - 1)
                self.assertEqual(len(window.cells), 24)
                self.assertTrue(all(0 <= row < window.rows and 0 < column < output[0]
                                    for row, column, _ in window.cells))
        # A crop that cuts the top rows away leaves no code to read.
        self.assertEqual(capture_latency.CodeWindow((640, 480), (640, 360)).cells, [])

    def test_the_cameras_pictures_read_back_after_the_crop_scale_and_h264(self):
        pattern_frames = os.environ.get("PATTERN_FRAMES")
        if not pattern_frames:
            self.skipTest("PATTERN_FRAMES names no pattern_frames program")
        numbers = [0, 1, 2, 31, 32, 4095, 4096, 0x5A5A5A, 0xFFFFFF]
        folder = tempfile.mkdtemp(prefix="loop-road-code-")
        raw = os.path.join(folder, "frames.yuv")
        subprocess.run([pattern_frames, "640", "480", raw] + [str(n) for n in numbers],
                       check=True, timeout=60)
        window = capture_latency.CodeWindow((640, 480), (360, 640))
        # The service's portrait crop and bilinear scale, then a low-rate encode and decode.
        decoded = subprocess.run(
            ["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "640x480",
             "-r", "15", "-i", raw, "-vf", "crop=270:480:185:0,scale=360:640:flags=bilinear",
             "-c:v", "libx264", "-preset", "veryfast", "-b:v", "300k", "-f", "h264", "-"],
            stdout=subprocess.PIPE, check=True, timeout=60).stdout
        luma = subprocess.run(
            ["ffmpeg", "-v", "error", "-f", "h264", "-i", "-", "-vf", "crop=360:32:0:0",
             "-f", "rawvideo", "-pix_fmt", "gray", "-"], input=decoded,
            stdout=subprocess.PIPE, check=True, timeout=60).stdout
        picture = 360 * 32
        self.assertEqual([window.read(luma[i * picture:(i + 1) * picture])
                          for i in range(len(luma) // picture)], numbers)

    def test_latency_runs_from_the_camera_time_to_the_first_packet(self):
        class Unit:
            def __init__(self, timestamp, first_arrival):
                self.timestamp = timestamp
                self.first_arrival = first_arrival

        interval = 1000 / 15
        times = [(n, 100 + n * interval / 1000) for n in range(2000, 2100)]
        at = dict(times)
        frames = list(range(2005, 2090))
        units = [Unit((90 * round((at[n] - at[2005]) * 1000)) & 0xFFFFFFFF,
                      at[n] + 0.020 + 0.001 * (n % 10)) for n in frames]
        result = capture_latency.measure(times, units, frames)
        self.assertEqual(result.first_frame, 2005)
        self.assertEqual(len(result.latencies_ms), len(frames))
        self.assertAlmostEqual(capture_latency.percentile(result.latencies_ms, 0.5), 25, places=3)
        self.assertAlmostEqual(capture_latency.percentile(result.latencies_ms, 0.95), 29,
                               places=3)
        self.assertEqual(result.stamp_mismatches, 0)
        self.assertTrue(result.mapped(), result.summary())
        # Stamps a whole frame off: counted as late stamps, the pictures still map.
        shifted = [Unit(unit.timestamp * 2, unit.first_arrival) for unit in units]
        late = capture_latency.measure(times, shifted, frames)
        self.assertGreater(late.stamp_mismatches, 80)
        self.assertTrue(late.mapped())
        # A damaged picture, a number the camera never noted, and one out of order.
        for change, field in [(lambda n: n.__setitem__(40, None), "readable"),
                              (lambda n: n.__setitem__(40, 5000), "unlogged"),
                              (lambda n: n.__setitem__(40, 2030), "out_of_order")]:
            with self.subTest(field=field):
                numbers = list(frames)
                change(numbers)
                judged = capture_latency.measure(times, units, numbers)
                self.assertFalse(judged.mapped(), field)
                self.assertEqual(getattr(judged, field), 1 if field != "readable" else 84)

    def test_a_number_noted_on_two_connections_is_the_one_handed_over_last(self):
        class Unit:
            def __init__(self, first_arrival):
                self.timestamp = 0
                self.first_arrival = first_arrival

        # The camera counts from 0 again when it is connected again; both runs are in the file.
        times = [(n, 10 + n / 15) for n in range(30)] + [(n, 50 + n / 15) for n in range(30)]
        result = capture_latency.measure(times, [Unit(50 + 5 / 15 + 0.03)], [5])
        self.assertAlmostEqual(result.latencies_ms[0], 30, places=3)
        # A picture that arrived before any hand-over of its number is not in the file.
        self.assertEqual(capture_latency.measure(times, [Unit(5)], [5]).unlogged, 1)

    def test_a_torn_last_line_of_the_frame_file_is_left_out(self):
        with tempfile.NamedTemporaryFile("w", delete=False) as out:
            out.write("7 1000000\n8 1066666\n9 11")
        self.assertEqual(capture_latency.read_frame_times(out.name), [(7, 1.0), (8, 1.066666)])
        os.unlink(out.name)


class LoggedSettingsTest(unittest.TestCase):
    LOG = "\n".join([
        "[1215/191122:INFO:video_encoder_impl.cc(73)] x264 settings: preset=fast tune=ssim "
        "profile=high options=threads=1:keyint=30",
        "[1215/191130:INFO:video_encoder_impl.cc(73)] x264 settings: preset=slow tune=ssim "
        "profile=high options=threads=2:keyint=45:bitrate=800",
        '[1215/191131:INFO:video_encoder_webrtc_h264_impl.cc(66)] engine video codec params:'
        '{"codecParams":{"gop_size":"15","max_bits_rate":"2000000","preset":"medium",'
        '"video_bits_rate":"1000000"}}',
    ])

    def test_the_last_start_of_each_encoder_gives_ffmpegs_settings(self):
        private = loop_road_bench.encode_settings("private", self.LOG, 61.3, (44100, 2))
        self.assertEqual((private.preset, private.tune, private.options, private.audio_bit_rate),
                         ("slow", "ssim", "threads=2:keyint=45:bitrate=800", 64))
        rtp = loop_road_bench.encode_settings("rtp", self.LOG, 23.9, (22050, 1))
        self.assertEqual((rtp.preset, rtp.tune, rtp.audio_bit_rate), ("medium", "zerolatency", 24))
        self.assertEqual(rtp.audio_format, (22050, 1))
        self.assertEqual(rtp.options, "keyint=15:min-keyint=15:scenecut=0:bitrate=1000:"
                                      "vbv-maxrate=2000:vbv-bufsize=2000:lookahead-threads=2")

    def test_ffmpeg_takes_the_logged_x264_options(self):
        program = camera_program()
        if not program:
            self.skipTest("CAMERA_PICTURES names no camera_pictures program")
        folder = tempfile.mkdtemp()
        settings = loop_road_bench.encode_settings("private", self.LOG, 64, (44100, 2))
        camera = ffmpeg_reference.CameraInput(program, device_script(folder), (640, 480), 15)
        sink = ffmpeg_reference.TcpSink(os.path.join(folder, "out.flv"), 30)
        argv = ffmpeg_reference.flv_command(settings, 1, (360, 640), sink.port, camera)
        ffmpeg, pictures = ffmpeg_reference.start(argv, folder, camera.writer(1))
        self.assertEqual(ffmpeg.wait(60), 0)
        pictures.wait(60)
        sink.close()
        with open(sink.path, "rb") as flv:
            options = h264_stream.x264_options(flv.read())
        self.assertEqual((options["threads"], options["keyint"], options["bitrate"]),
                         ("2", "45", "800"))

    def test_a_log_without_a_sound_line_fails_the_run_by_name(self):
        logs = ["[1215/191122:INFO:x.cc(1)] nothing",
                "x264 settings: preset=slow tune",
                "engine video codec params:{\"codecParams\":{\"gop_size\":\"x\"}}",
                "engine video codec params:{\"codecParams\":[1]}",
                "engine video codec params:{\"codecPar"]
        for road in ("rtp", "private"):
            for log in logs:
                with self.subTest(road=road, log=log), self.assertRaises(
                        loop_road_bench.RunError):
                    loop_road_bench.encode_settings(road, log, 64, (44100, 2))

    def test_an_sdp_names_the_aac_rate_and_channels(self):
        cases = [
            ("m=audio 5004 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/22050/1\r\n", (22050, 1)),
            ("m=audio 5004 RTP/AVP 97\na=rtpmap:97 mpeg4-generic/44100/2\n", (44100, 2)),
            ("a=rtpmap:97 MPEG4-GENERIC/48000\n", (48000, 1)),
            ("m=video 5002 RTP/AVP 96\na=rtpmap:96 H264/90000\n", None),
            ("", None),
        ]
        for text, wanted in cases:
            with self.subTest(text=text):
                self.assertEqual(loop_road_bench.sdp_audio_format(text), wanted)


class SinksShareTest(unittest.TestCase):
    """The share of the devices' threads that the service's own sinks ran counts with the
    service, as the service measured it."""

    LINE = ("[1217/111500:INFO:capture_startup.cc(149)] Capture stopped: the sinks took %s ms of "
            "CPU on the capture threads over %s s (%d pictures, %d audio packets)")

    def test_the_last_capture_of_the_log_gives_the_sinks_cpu_a_second(self):
        first = self.LINE % ("10.0", "5.0", 75, 500)
        last = self.LINE % ("240.0", "80.0", 1200, 8000)
        cases = [
            ("one capture", last, 0.003),
            ("two captures", first + "\n" + last, 0.003),
            ("none", "[1217/111500:INFO:x.cc(1)] Capture stopped: 3 camera pictures were dropped",
             None),
            ("no time", self.LINE % ("1.0", "0.0", 0, 0), None),
        ]
        for name, log, wanted in cases:
            with self.subTest(name):
                rate, measure = loop_road_bench.sinks_cpu_per_second(log)
                if wanted is None:
                    self.assertIsNone(rate)
                    continue
                self.assertAlmostEqual(rate, wanted)
                self.assertEqual((measure["pictures"], measure["packets"]), (1200, 8000))

    def test_the_service_takes_its_sinks_share_of_the_devices_threads(self):
        class Window:
            cpu_seconds = 10.0
            elapsed_seconds = 60.0

            def by_thread_name(self, leave_out=()):
                return []

            def seconds_of(self, tids):
                return {7: 0.4, 8: 0.3}[next(iter(tids))] if len(tids) == 1 else 0.7

            def switches(self, leave_out=()):
                return 0, 0

            def switches_by_thread_name(self, leave_out=()):
                return []

            whole = True

        folder = tempfile.mkdtemp(prefix="loop-road-sinks-")

        class Roots:
            service_log = os.path.join(folder, "service.log")

        class Service:
            window = Window()
            device_threads = {7: "synthetic camera", 8: "synthetic microphone"}
            roots = Roots()
            load = {}

        for name, log, sinks, own in [
                ("measured", self.LINE % ("240.0", "80.0", 1200, 8000), 0.18, 9.48),
                ("more than the threads' ticks", self.LINE % ("2400.0", "80.0", 1200, 8000), 0.7,
                 10.0),
                ("not measured", "", None, 9.3)]:
            with self.subTest(name):
                with open(Roots.service_log, "w", encoding="utf-8") as out:
                    out.write(log)
                result = {}
                loop_road_bench.service_figures(Service(), result)
                self.assertEqual(result["device_cpu_s"], 0.7)
                if sinks is None:
                    self.assertIsNone(result["sinks_on_device_threads_s"])
                else:
                    self.assertAlmostEqual(result["sinks_on_device_threads_s"], sinks)
                self.assertAlmostEqual(result["service_own_cpu_s"], own)


if __name__ == "__main__":
    unittest.main()
