#!/usr/bin/env python3
"""Checks of the fixture commands the loopback peers share, with a stand-in peer."""

import os
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import peer_process  # noqa: E402

STAND_IN = textwrap.dedent("""\
    import os, sys, time
    state = sys.argv[sys.argv.index("--state") + 1]
    open(os.path.join(state, "stand_in_pid"), "w").write(str(os.getpid()))
    print(sys.argv[sys.argv.index("--line") + 1], flush=True)
    time.sleep(60)
    """)


class DetachedPeerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.state = self.folder.name
        self.script = os.path.join(self.state, "stand_in.py")
        with open(self.script, "w", encoding="utf-8") as out:
            out.write(STAND_IN)

    def tearDown(self):
        self.folder.cleanup()

    def start(self, line):
        return peer_process.start_detached(
            self.script, self.state, "STAND_IN ", ("a_port", "b_port"), 30,
            serve_args=["--state", self.state, "--line", line], summary_name="all.json")

    def read(self, name):
        with open(os.path.join(self.state, name), encoding="utf-8") as f:
            return f.read()

    def test_start_writes_the_ports_and_stop_ends_the_peer(self):
        ports = self.start('STAND_IN {"a_port": 11, "b_port": 22}')
        self.assertEqual(ports, {"a_port": 11, "b_port": 22})
        self.assertEqual((self.read("a_port"), self.read("b_port")), ("11\n", "22\n"))
        self.assertEqual(self.read("all.json"), '{"a_port": 11, "b_port": 22}\n')
        pid = int(self.read("pid"))
        self.assertEqual(pid, int(self.read("stand_in_pid")))
        self.assertTrue(peer_process.is_our_process(pid, "stand_in.py"))
        self.assertFalse(peer_process.is_our_process(pid, "other.py"))
        self.assertEqual(peer_process.stop_detached(self.state, "stand_in.py"), 0)
        self.assertFalse(peer_process.is_our_process(pid, "stand_in.py"))
        self.assertFalse(os.path.exists(os.path.join(self.state, "pid")))
        # A second stop finds nothing to do.
        self.assertEqual(peer_process.stop_detached(self.state, "stand_in.py"), 0)

    def test_a_bad_port_line_ends_the_peer_and_leaves_no_pid(self):
        for line in ('STAND_IN {"a_port": 11}', 'STAND_IN {"a_port": 11, "b_port": "x"}',
                     "STAND_IN not json", 'ELSE {"a_port": 11, "b_port": 22}'):
            with self.subTest(line=line):
                self.assertIsNone(self.start(line))
                self.assertFalse(os.path.exists(os.path.join(self.state, "pid")))
                pid = int(self.read("stand_in_pid"))
                self.assertFalse(peer_process.is_our_process(pid, "stand_in.py"))

    def test_stop_leaves_a_process_that_is_not_the_peer_alone(self):
        with open(os.path.join(self.state, "pid"), "w", encoding="utf-8") as out:
            out.write("%d\n" % os.getpid())
        self.assertEqual(peer_process.stop_detached(self.state, "stand_in.py"), 0)
        self.assertFalse(os.path.exists(os.path.join(self.state, "pid")))


if __name__ == "__main__":
    unittest.main()
