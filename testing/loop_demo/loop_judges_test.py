#!/usr/bin/env python3
"""The loop's judges on recorded and made-up runs: the status ticks and the statistics uploads
of a run whose wall clock was stepped, and the pick of the RTP road's recording among files
named by tick count."""

import base64
import contextlib
import copy
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import loop_demo  # noqa: E402
import loop_judges  # noqa: E402
import loop_roads  # noqa: E402

WALL_STEP_RUN = os.path.join(HERE, "testdata", "rtp-road-wall-step.json")


def load_run():
    """(page lines, http_peer's requests with their bodies decoded) of the recorded run."""
    with open(WALL_STEP_RUN, encoding="utf-8") as run:
        recorded = json.load(run)
    for request in recorded["requests"]:
        request["body_bytes"] = base64.b64decode(request["body_b64"])
    return recorded["page_lines"], recorded["requests"]


def step_wall_clock(lines, requests, from_monotonic, step_s):
    """The run again with the wall clock stepped by `step_s` from `from_monotonic` on."""
    lines, requests = copy.deepcopy(lines), copy.deepcopy(requests)
    for line in lines:
        if line["at"] >= from_monotonic:
            line["wall"] += step_s
    for request in requests:
        if request["monotonic"] >= from_monotonic:
            request["time"] += step_s
    return lines, requests


def verdict(verdicts, name_start):
    found = [(ok, detail) for name, ok, detail in verdicts.results if name.startswith(name_start)]
    assert len(found) == 1, verdicts.results
    return found[0]


class StatusTicksTest(unittest.TestCase):
    """The service was on time in the recorded run; its wall clock moved 12.1 s more than the
    monotonic clock between the third and the fourth tick."""

    def setUp(self):
        self.lines, self.requests = load_run()

    def judge(self, lines, requests):
        verdicts = loop_demo.Verdicts()
        ticks = loop_judges.judge_status(verdicts, lines)
        figures = loop_judges.judge_statistics(verdicts, requests, ticks, "rtp", lines)
        return verdicts, ticks, figures

    def test_a_step_of_the_wall_clock_moves_no_tick(self):
        walls = [line["wall"] for line in self.lines if line["name"] == "ReportStatus"]
        self.assertGreater(max(b - a for a, b in zip(walls, walls[1:])), 17.0,
                           "the recorded run's wall clock jumps")
        for step_s in (0.0, -12.1 - 30.0):  # as recorded; stepped back past the first tick
            with self.subTest(step_s=step_s):
                lines, requests = step_wall_clock(self.lines, self.requests, 1757.0, step_s)
                verdicts, ticks, figures = self.judge(lines, requests)
                self.assertEqual(len(ticks), 4)
                ok, detail = verdict(verdicts, "the page got a status tick every 5 s")
                self.assertTrue(ok, detail)
                ok, detail = verdict(verdicts, "http_peer counted the rtp road's uploads")
                self.assertTrue(ok, detail)
                self.assertEqual(figures["uploads"]["rtp/report"], 4)
                self.assertEqual(figures["uploads"]["windows_encoder"], 4)
                self.assertEqual(figures["uploads"]["rtp/start"], 1)

    def test_a_tick_that_came_late_still_fails(self):
        lines = copy.deepcopy(self.lines)
        fourth = [line for line in lines if line["name"] == "ReportStatus"][-1]
        fourth["at"] += 2.0  # 7 s after the third, on the monotonic clock
        verdicts, _, _ = self.judge(lines, self.requests)
        ok, detail = verdict(verdicts, "the page got a status tick every 5 s")
        self.assertFalse(ok)
        self.assertIn("7.00", detail)

    def test_uploads_the_page_heard_of_late_still_count(self):
        # The plug-in and page host lagged 1.5 s behind the service on every tick.
        lines = copy.deepcopy(self.lines)
        for line in lines:
            if line["name"] in ("ReportStatus", "PlayStatus", "StopDone"):
                line["at"] += 1.5
        verdicts, _, figures = self.judge(lines, self.requests)
        ok, detail = verdict(verdicts, "http_peer counted the rtp road's uploads")
        self.assertTrue(ok, detail)
        self.assertEqual(figures["uploads"]["rtp/start"], 1)

    def test_the_next_roads_uploads_right_after_the_stop_are_not_counted(self):
        # The private road's live starts at once after the RTP road's stop; its uploads, and
        # its start call, come within 2 s of that stop.
        stop_at = [line["at"] for line in self.lines if line["name"] == "StopDone"][0]
        template = [r for r in self.requests if r["path"].endswith("/rtp/start")][0]
        requests = copy.deepcopy(self.requests)
        for path, after in (("flv/start", 0.5), ("flv/report", 1.5)):
            extra = copy.deepcopy(template)
            extra["path"] = "/v1/log/app/upload/" + path
            extra["monotonic"] = stop_at + after
            requests.append(extra)
        verdicts, _, figures = self.judge(self.lines, requests)
        ok, detail = verdict(verdicts, "http_peer counted the rtp road's uploads")
        self.assertTrue(ok, detail)
        self.assertEqual(figures["uploads"]["flv/start"], 0)

    def test_an_upload_outside_the_live_is_not_counted(self):
        requests = copy.deepcopy(self.requests)
        extra = copy.deepcopy([r for r in requests if r["path"].endswith("/rtp/report")][-1])
        extra["monotonic"] += 30.0  # long after the last tick,
        first_wall = [line["wall"] for line in self.lines if line["name"] == "ReportStatus"][0]
        extra["time"] = first_wall + 2.0  # while the wall clock puts it inside the live
        verdicts, _, figures = self.judge(self.lines, requests + [extra])
        ok, detail = verdict(verdicts, "http_peer counted the rtp road's uploads")
        self.assertTrue(ok, detail)
        self.assertEqual(figures["uploads"]["rtp/report"], 4)


def flv_with_tone(path, sample_rate, channels):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=1000:sample_rate=%d:duration=0.3" % sample_rate,
                    "-ac", str(channels), "-c:a", "aac", "-f", "flv", path],
                   check=True, stdin=subprocess.DEVNULL, timeout=60)


class RecordedAacFormatTest(unittest.TestCase):
    """Recordings are named by the tick count of their start: the RTP road's capture at
    961751 ms, the private road's at 1013877 ms. As text, the later one sorts first."""

    def test_the_road_takes_the_recording_the_log_names_first(self):
        with tempfile.TemporaryDirectory() as records:
            rtp = os.path.join(records, "961751.flv")
            private = os.path.join(records, "1013877.flv")
            flv_with_tone(rtp, 44100, 2)
            flv_with_tone(private, 48000, 1)
            log = ("[1216/101530.123:INFO:flv_stream_record.cc(142)] Record closed: %s 250 "
                   "pictures written\n"
                   "[1216/101610.456:INFO:flv_stream_record.cc(142)] Record closed: %s 300 "
                   "pictures written\n" % (rtp, private))
            self.assertEqual(loop_roads.recorded_aac_format(records, log), (44100, 2))
            self.assertEqual(loop_judges.closed_recordings(log), [(rtp, 250), (private, 300)])

    def test_no_closed_recording_gives_no_format(self):
        with tempfile.TemporaryDirectory() as records:
            flv_with_tone(os.path.join(records, "5.flv"), 44100, 2)
            self.assertIsNone(loop_roads.recorded_aac_format(records, "no recording\n"))


class ProgressTest(unittest.TestCase):
    """The page's lines as the progress shows them, from either plug-in."""

    def test_lines_read_as_calls_and_events(self):
        long_text = "x" * 200
        cases = [
            ({"call": "SetMixerOpen", "returned": True}, [True], "the page calls SetMixerOpen(true)"),
            ({"call": "Launch", "hresult": 0x80004005}, None,
             "the page calls Launch (hresult 0x80004005)"),
            # Page scripts write numbers as scripts do.
            ({"name": "ReceiveVolume", "script": "DVPlugin.ReceiveVolume(.8)"}, None,
             "ReceiveVolume(0.8)"),
            ({"name": "OnSetDeviceResult", "script": 'DVPlugin.OnSetDeviceResult(1, "", '
              '"biterate=500&volume=.8&resolution=360x640&protocol=0")'}, None,
             'OnSetDeviceResult(1, "", "biterate=500&volume=.8&resolution=360x640&protocol=0")'),
            # ActiveX events list their values last first, numbers as texts.
            ({"name": "NotifyError", "types": [8, 3], "values": ["cannot start", "5000"]}, None,
             'NotifyError(5000, "cannot start")'),
            ({"name": "ReceiveDevicesV2", "types": [8, 8],
              "values": ['[{"id":2,"name":"Mic"}]', '[{"id":1,"name":"Cam"},{"id":3,"name":"B"}]']},
             None, 'ReceiveDevicesV2(["Cam","B"], ["Mic"])'),
            ({"name": "PlayStatus", "script": 'DVPlugin.PlayStatus(1002,"%s")' % long_text}, None,
             'PlayStatus(1002, "%s...")' % long_text[:loop_demo.PROGRESS_ARGUMENT_CHARS - 4]),
            ({"name": "ReportStatus", "script": 'DVPlugin.ReportStatus("appId=101&deviceToken=D",'
              '"category=plugin.sendSpeed&room=7&cpuUsage=2.747254942861093&sendSpeed='
              '29.545312881469727&sendList=0&logtime=1797509953478")'}, None,
             "ReportStatus: plugin.sendSpeed sendSpeed=29.5 sendList=0 cpuUsage=2.7"),
            ({"name": "Broken", "script": "DVPlugin.Broken(1,"}, None,
             'Broken: "DVPlugin.Broken(1,"'),
            ({"unloaded": True}, None, "the plug-in is unloaded"),
        ]
        for line, arguments, shown in cases:
            with self.subTest(line=line):
                self.assertEqual(loop_demo.progress_text(line, arguments), shown)


class SummaryTest(unittest.TestCase):
    """The summary of a full run on both roads, from made-up figures of the kind the judges
    leave: the recordings are named by tick count, so the private road's sorts first as text."""

    FIGURES = {
        "captures": [(374, 371, 3), (197, 195, 0)],
        "recordings": [("/run/records/1013877.flv", 195, 195, "h264 360x640 + aac"),
                       ("/run/records/961751.flv", 356, 356, "h264 360x640 + aac")],
        "recording_order": ["961751.flv", "1013877.flv"],
        "recording_starts": {"961751.flv": 1.03, "1013877.flv": 0.04},
        "sent": [(341, 511)],
        "live_start": {"capture_s": 1.84, "first_picture_s": 0.51},
        "statistics": {"uploads": {"rtp/start": 1, "rtp/report": 4, "flv/start": 0},
                       "encoder_kbps": 462, "encoder_fps": 14, "send_speed": 43.0},
        "private_sent": [(173, 370760, 0)],
        "private_sink": ("/run/private-joined.flv", 173, 173, "h264 360x640 + aac"),
        "private_levels": ["sum:3", "PPP:7200 drop P:50", "sum:1"],
        "private_rates": [(35.5, 33.9), (20.125, 33.0)],
        "private_live_start": 1.53,
        "private_statistics": {"uploads": {"flv/start": 1, "flv/report": 2, "rtp/start": 0},
                               "encoder_kbps": None, "encoder_fps": None,
                               "send_speed": 31.233203887939453},
    }
    LINES = [{"name": "UploadSuccessDone", "script": 'DVPlugin.UploadSuccessDone(1000,"")'},
             {"name": "StopDone", "script": "DVPlugin.StopDone()"},
             {"name": "UploadSuccessDone", "script": 'DVPlugin.UploadSuccessDone(1000,"ok")'}]

    def roads(self):
        verdicts = loop_demo.Verdicts()
        verdicts.figures = copy.deepcopy(self.FIGURES)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            loop_demo.print_figures("full", verdicts, self.LINES, "/kept")
        rtp, private_head, private = out.getvalue().partition("  full, private road")
        self.assertTrue(private_head, out.getvalue())
        return rtp, private

    def test_each_road_has_its_own_capture_recording_and_sender(self):
        rtp, private = self.roads()
        for text, wanted, foreign in (
                (rtp, ["upload status: 1000\n",
                       "374 pictures reached the encoder, 3 of them dropped behind it, 371 "
                       "encoded",
                       "961751.flv: 356 pictures written of the 371 encoded",
                       "the sender sent 341 pictures and 511 AAC frames; the 30 other encoded "
                       "pictures were not sent",
                       "1.84 s into the capture", "0.51 s after going live"],
                 ["1013877", "195"]),
                (private, ['upload status: 1000, "ok"\n', "195 encoded",
                           "1013877.flv: 195 pictures written, every one encoded",
                           "the 22 other encoded pictures were not queued",
                           "1.53 s into the capture"],
                 ["961751", "371"])):
            for piece in wanted:
                self.assertIn(piece, text)
            for piece in foreign:
                self.assertNotIn(piece, text)

    def test_decisions_and_speeds_read_in_words_with_units(self):
        rtp, private = self.roads()
        self.assertIn("sending at 43 kB/s (the engine's sender report); the encoder at 462 "
                      "kbit/s, 14 pictures a second", rtp)
        self.assertIn("statistics uploads: 1 rtp/start, 4 rtp/report\n", rtp)
        self.assertIn("sending at 31.2 KiB/s", private)
        self.assertIn("2 decisions, one every 3 s: 1) the sender kept up with the encoder 3 of "
                      "3 s, nothing dropped; 2) the sender kept up with the encoder 1 of 3 s, "
                      "7.2 s of media waiting: drop 50 % of the P pictures; each second the "
                      "sender sent 20.1 to 35.5 KiB/s, the encoder made 33 to 33.9 KiB/s",
                      private)
        self.assertNotIn("sum:", private)


if __name__ == "__main__":
    unittest.main()
