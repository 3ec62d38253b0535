#!/usr/bin/env python3
"""The loop's judges on recorded and made-up runs: the status ticks and the statistics uploads
of a run whose wall clock was stepped, and the pick of the RTP road's recording among files
named by tick count."""

import base64
import copy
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
        figures = loop_judges.judge_statistics(verdicts, requests, ticks, "rtp")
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


if __name__ == "__main__":
    unittest.main()
