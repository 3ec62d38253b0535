#!/usr/bin/env python3
"""Checks of private_stream_payloads.py, the reader that judges the private road's wire: it
must give back exactly the FLV bytes of well framed 356 packets and refuse anything that breaks
the framing, since a reader that let such a stream pass would hide the fault it is there for."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "private_stream_payloads.py")


def packet(command, body):
    return struct.pack(">BBHI", 0xFF, 1, command, 8 + len(body)) + body


def request():
    return packet(354, b"\x00\x00\x00\x02" + b"\x01" * 16 + b"\x00" * 8 + b"t" * 32 + b"\x00")


def flv(payload, size=None, byte28=0):
    body = b"\x02" * 16 + struct.pack(">I", len(payload) if size is None else size)
    return packet(356, body + bytes([byte28]) + payload)


def report(client, server=b"\xff\x01\x01\x63\x00\x00\x00\x1a" + b"\x00" * 18, width=16):
    """A follow,tcp,raw report: the client's lines unindented, the server's behind a tab."""
    lines = ["", "=" * 67, "Follow: tcp,raw", "Filter: tcp.stream eq 0",
             "Node 0: 127.0.0.1:40000", "Node 1: 127.0.0.1:9000"]
    for at in range(0, len(client), width):
        lines.append(client[at:at + width].hex())
        if at == 0:
            lines.append("\t" + server.hex())
    lines.append("=" * 67)
    return "\n".join(lines) + "\n"


class ReaderTest(unittest.TestCase):
    def run_reader(self, text):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "out.flv")
            done = subprocess.run([sys.executable, READER, out], input=text.encode(),
                                  capture_output=True, timeout=60)
            data = open(out, "rb").read() if os.path.exists(out) else None
            return done.returncode, data, done.stderr.decode()

    def test_payloads_of_the_client_in_order(self):
        stream = request() + flv(b"FLV-header") + flv(b"") + flv(b"x" * 1000)
        status, data, said = self.run_reader(report(stream))
        self.assertEqual((status, said), (0, ""))
        self.assertEqual(data, b"FLV-header" + b"x" * 1000)

    def test_broken_framing_is_refused(self):
        good = request() + flv(b"tag")
        cases = {
            "cut packet": good[:-1],
            "cut header": good + b"\xff\x01",
            "marker": b"\xfe" + good[1:],
            "version": good[:1] + b"\x02" + good[2:],
            "size below the header": good[:4] + struct.pack(">I", 7) + good[8:],
            "354 size": packet(354, b"\x00" * 60) + flv(b"tag"),
            "length field": request() + flv(b"tag", size=4),
            "byte 28": request() + flv(b"tag", byte28=1),
            "other command": request() + packet(355, b"\x00" * 18),
            "no data": request(),
        }
        for name, stream in cases.items():
            with self.subTest(name):
                status, data, said = self.run_reader(report(stream))
                self.assertEqual(status, 1, said)
                self.assertIsNone(data)
                self.assertNotEqual(said, "")


if __name__ == "__main__":
    unittest.main()
