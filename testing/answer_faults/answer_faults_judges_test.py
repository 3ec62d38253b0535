#!/usr/bin/env python3
"""Checks of answer_faults' judges on made-up runs whose wall clock was stepped back between
the page's failure event and the mend: the page's lines, http_peer's requests and
media_server's packets are lined up with the mend on the monotonic clock alone."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # the source folder stays clean
import answer_faults  # noqa: E402
import loop_peers  # noqa: E402
import loop_scripts  # noqa: E402

# The wall clock runs this far ahead of the monotonic one, until it is stepped back by STEP_S
# at STEPPED_AT (monotonic).
WALL_OFFSET_S = 5000.0
STEP_S = 60.0
STEPPED_AT = 111.0


def wall(monotonic):
    return monotonic + WALL_OFFSET_S - (STEP_S if monotonic >= STEPPED_AT else 0)


class SteppedClock:
    """answer_faults' `time`, reading `now` (monotonic) on both clocks."""

    def __init__(self):
        self.now = 0.0

    def monotonic(self):
        return self.now

    def time(self):
        return wall(self.now)


def line(at, **fields):
    """A page line that reached the driver at `at` (monotonic)."""
    return dict(fields, at=at, wall=wall(at))


def request(path, at):
    return {"method": "GET", "path": path, "time": wall(at), "monotonic": at,
            "body_bytes": b""}


def packet(command, direction, at, **fields):
    return dict({"command": command, "direction": direction, "transport": "udp",
                 "token": "", "time": wall(at), "monotonic": at}, **fields)


class FaultJudgeTest(unittest.TestCase):
    def make_run(self, case, lines, requests, packets, mend_at):
        """The case's run judged on the made-up records, mended at `mend_at` (monotonic) on the
        clock the driver reads; the failed verdicts."""
        base = tempfile.mkdtemp(prefix="sorvetil-answer-faults-judges-")
        self.addCleanup(shutil.rmtree, base, True)
        args = answer_faults.parse(["--browser-host", "browser_host", "--sarvo", "sarvo.so",
                                    "--tovani", "tovani", "--out", base, "--case", case])
        run = answer_faults.FaultRun(args, os.path.join(base, "run"))
        run.http_port = 1
        run.media_ports = {"control_port": 2, "udp_port": 3, "tcp_port": 4}
        run.browser = type("Browser", (), {"lines": lines})()

        def control(port, name, body=None, query=""):
            return packets if port == 2 and name == "packets" else {}
        for module, name, fake in [(loop_peers, "control", control),
                                   (loop_peers, "recorded_requests", lambda port: requests)]:
            self.addCleanup(setattr, module, name, getattr(module, name))
            setattr(module, name, fake)
        clock = SteppedClock()
        self.addCleanup(setattr, answer_faults, "time", answer_faults.time)
        answer_faults.time = clock
        clock.now = mend_at
        run.mend()
        run.judge()
        return [name for name, _ in run.verdicts.failed()]

    def test_a_play_case_is_judged_on_the_monotonic_clock(self):
        # The call at 100 s, the schedule asked every second till the event at 110.2 s, the
        # mend at 112.5 s (after the step), then the retry reaches media_server.
        lines = [line(100.0, call="PlayRtpByAlias"),
                 line(110.2, name="PlayStatus", script='DVPlugin.PlayStatus(100,"errorplaylist")'),
                 line(112.4, call="StopPlayRtp")]
        requests = [request("/Play", 100.0 + i) for i in range(10)] + [request("/Play", 114.0)]
        packets = [packet(600, "in", 114.2, token=loop_scripts.SERVER_PLAY_TOKEN)]
        self.assertEqual(self.make_run("udp_port_minus_1", lines, requests, packets, 112.5), [])

    def test_the_schedule_is_judged_by_its_pace_not_by_a_count_of_a_quiet_machine(self):
        # The call at 100 s, the event at 110.2 s; the asks (monotonic) and the verdicts that
        # fail: a quiet machine's ten, a loaded machine's six (each large answer took a second
        # to come and be read before the 1 s pause), asks that stopped early, asks too fast.
        cases = [
            ("quiet", [100.0 + i for i in range(10)], []),
            ("loaded", [100.0, 102.0, 104.5, 106.2, 107.9, 110.0], []),
            ("stopped early", [100.0, 101.0, 102.0],
             ["the engine's asks went on till the time-out"]),
            ("too fast", [100.0 + 0.5 * i for i in range(20)],
             ["the engine asked again till then, and not past it (schedule 2-11 times, SDP "
              "0-21)"]),
        ]
        for name, asks, failed in cases:
            with self.subTest(name):
                lines = [line(100.0, call="PlayRtpByAlias"),
                         line(110.2, name="PlayStatus",
                              script='DVPlugin.PlayStatus(100,"errorplaylist")'),
                         line(112.4, call="StopPlayRtp")]
                requests = [request("/Play", at) for at in asks] + [request("/Play", 114.0)]
                packets = [packet(600, "in", 114.2, token=loop_scripts.SERVER_PLAY_TOKEN)]
                self.assertEqual(
                    self.make_run("no_sdp_entry", lines, requests, packets, 112.5), failed)

    def test_a_publish_case_is_judged_on_the_monotonic_clock(self):
        # Requests answered with the refusal till the mend at 112.5 s; media after it.
        lines = [line(99.0, call="StartLive"),
                 line(110.5, name="NotifyError",
                      script='DVPlugin.NotifyError(1,"%s")' % answer_faults.NOTIFY_TEXT),
                 line(112.0, name="StopDone", script="DVPlugin.StopDone()"),
                 line(114.0, name="UploadSuccessDone",
                      script='DVPlugin.UploadSuccessDone(1000,"sucess!")')]
        packets = []
        for i in range(3):
            packets += [packet(500, "in", 100.0 + 3 * i), packet(501, "out", 100.1 + 3 * i)]
        packets += [packet(500, "in", 113.0), packet(501, "out", 113.1),
                    packet(502, "in", 114.5)]
        log = ("rtp_u2r_rsp result error, result: 3\n"
               "RTP_UPLOAD_MSG_ERROR connecting time out ms 10000\n")
        real_log = answer_faults.engine_log
        self.addCleanup(setattr, answer_faults, "engine_log", real_log)
        answer_faults.engine_log = lambda roots: log
        self.assertEqual(self.make_run("refused", lines, [], packets, 112.5), [])


class KeptAskingTest(unittest.TestCase):
    # The SDP's tries of a failing fetch: fast ones to 5 s, then slow ones whose waits double;
    # the next after 7.56 s would come at 10.12 s, past the 10 s time-out.
    SDP_TRIES = [0.0, 0.01] + [0.5 * n for n in range(1, 11)] + [
        5.0 + 0.01 * (1 << n) for n in range(1, 9)]

    def test_doubling_waits_are_judged_by_the_next_wait(self):
        # The event came 3.14 s after the last try on a loaded machine: the next wait (2.56 s)
        # and the slack cover it, though the longest wait so far (1.28 s) does not.
        ok, detail = answer_faults.kept_asking(self.SDP_TRIES, 7.56 + 3.14)
        self.assertTrue(ok, detail)
        ok, detail = answer_faults.kept_asking(self.SDP_TRIES, 7.56 + 4.2)
        self.assertFalse(ok, detail)

    def test_even_waits_are_judged_by_the_longest(self):
        asks = [float(n) for n in range(10)]
        self.assertTrue(answer_faults.kept_asking(asks, 11.4)[0])
        # Asks that stopped at 5 s of a 10 s time-out did not go on till it.
        self.assertFalse(answer_faults.kept_asking(asks[:6], 10.0)[0])


if __name__ == "__main__":
    unittest.main()
