#!/usr/bin/env python3
"""Checks of the loopback private-protocol server: a served server driven over loopback with
hand-made packets and its control API."""

import base64
import json
import os
import socket
import struct
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # the source folder stays clean
import private_server  # noqa: E402

OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))
STREAM = bytes(range(16))
WAIT_S = 5


def header(command, size, version=1, marker=0xFF):
    return struct.pack(">BBHI", marker, version, command, size)


def state_request(stream=STREAM, token=b"token-1", mode=2):
    body = struct.pack(">I", 2) + stream + struct.pack(">Q", mode)
    body += token[:32].ljust(32, b"\0") + b"\0"
    return header(354, 8 + len(body)) + body


def flv_data(payload, stream=STREAM, size=None):
    size = len(payload) if size is None else size
    return header(356, 29 + len(payload)) + stream + struct.pack(">I", size) + b"\0" + payload


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        piece = sock.recv(count - len(data))
        if not piece:
            break
        data += piece
    return data


class ServedServer(unittest.TestCase):
    def setUp(self):
        self.server = private_server.PrivateServer()
        self.control = private_server.ControlServer(self.server)
        self.server.start()
        self.control_thread = private_server.peer_process.serve_in_thread(self.control)
        self.base = "http://127.0.0.1:%d/__peer/" % self.control.server_address[1]
        self.socks = []

    def tearDown(self):
        for sock in self.socks:
            sock.close()
        self.server.stop()
        self.server.wait(5)
        self.control.shutdown()
        self.control.server_close()

    def wait_held(self):
        """Waits until the server holds a connection it accepted."""
        deadline = time.monotonic() + WAIT_S
        while self.server.send_raw(b"") == 0 and time.monotonic() < deadline:
            time.sleep(0.01)

    def post(self, name, body):
        request = urllib.request.Request(self.base + name, data=json.dumps(body).encode(),
                                         method="POST")
        with OPENER.open(request, timeout=WAIT_S) as answer:
            return json.load(answer)

    def packets(self, count=0, command=None):
        query = "packets?count=%d&timeout_ms=%d" % (count, WAIT_S * 1000)
        if command:
            query += "&command=%d" % command
        with OPENER.open(self.base + query, timeout=WAIT_S * 2) as answer:
            return json.load(answer)

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.server.tcp_port), timeout=WAIT_S)
        self.socks.append(sock)
        return sock

    def test_accepts_and_records_the_request(self):
        sock = self.connect()
        before, before_monotonic = time.time(), time.monotonic()
        sock.sendall(state_request(token=b"t" * 40))
        answer = read_exact(sock, 26)
        after, after_monotonic = time.time(), time.monotonic()
        self.assertEqual(answer, header(355, 26) + STREAM + b"\0\0")
        request = self.packets(1, 354)[0]
        self.assertEqual(request["error"], "")
        self.assertEqual(request["stream_id"], STREAM.hex())
        self.assertEqual(request["publish_mode"], 2)
        self.assertEqual(request["token"], "t" * 32)
        # The arrival on the wall clock, to line up with other logs, and on the monotonic clock
        # that every process of the machine reads, as the other peers' records carry it.
        self.assertGreaterEqual(request["time"], before - 1)
        self.assertLessEqual(request["time"], after + 1)
        self.assertGreaterEqual(request["monotonic"], before_monotonic)
        self.assertLessEqual(request["monotonic"], after_monotonic)

    def test_scripted_answers(self):
        cases = [
            ({"mode": "state", "state": 1}, header(355, 26) + STREAM + b"\0\x01"),
            ({"mode": "other_id"}, header(355, 26) + bytes(b ^ 0xFF for b in STREAM) + b"\0\0"),
            ({"mode": "version"}, header(355, 26, version=2) + STREAM + b"\0\0"),
            ({"mode": "size", "size": 30}, header(355, 30) + STREAM + b"\0\0" + bytes(4)),
            ({"mode": "size", "size": 0}, header(355, 0)),
            ({"mode": "size", "size": 0xFFFFFFFF}, header(355, 0xFFFFFFFF) + STREAM + b"\0\0"),
        ]
        for script, expected in cases:
            with self.subTest(script=script):
                self.post("answer", script)
                sock = self.connect()
                sock.sendall(state_request())
                self.assertEqual(read_exact(sock, len(expected)), expected)
                sock.close()

    def test_no_answer(self):
        self.post("answer", {"mode": "none"})
        sock = self.connect()
        sock.settimeout(0.5)
        sock.sendall(state_request())
        with self.assertRaises(socket.timeout):
            sock.recv(1)

    def test_sink_joins_payloads_of_the_accepted_stream(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "joined.flv")
            self.post("sink", {"path": path, "stream_id": STREAM.hex()})
            sock = self.connect()
            sock.sendall(state_request())
            read_exact(sock, 26)
            # Split and merged across writes.
            data = flv_data(b"FLV\x01") + flv_data(b"tag-1") + flv_data(b"tag-2")
            sock.sendall(data[:5])
            time.sleep(0.05)
            sock.sendall(data[5:])
            # The three data packets: each is recorded after its payload was appended.
            self.assertEqual(len(self.packets(3, 356)), 3)
            with open(path, "rb") as joined:
                self.assertEqual(joined.read(), b"FLV\x01tag-1tag-2")

    def test_each_connection_streams_into_a_file_of_its_own(self):
        # A reconnect starts the stream again with its FLV header; joined into one file, the
        # second header would sit in the middle of it.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "joined.flv")
            with open(path, "wb"):
                pass  # an existing file is written on, as before
            self.post("sink", {"path": path, "stream_id": ""})
            for number in (1, 2, 3):
                sock = self.connect()
                sock.sendall(state_request())
                read_exact(sock, 26)
                sock.sendall(flv_data(b"FLV-%d" % number) + flv_data(b"tag-%d" % number))
                self.assertEqual(len(self.packets(2 * number, 356)), 2 * number)
                sock.close()
            names = [os.path.join(folder, name) for name in
                     ("joined.flv", "joined.2.flv", "joined.3.flv")]
            for number, name in enumerate(names, 1):
                with open(name, "rb") as joined:
                    self.assertEqual(joined.read(), b"FLV-%dtag-%d" % (number, number))
            with OPENER.open(self.base + "state", timeout=WAIT_S) as answer:
                state = json.load(answer)
            self.assertEqual([(f["path"], f["bytes"]) for f in state["sink_files"]],
                             [(name, 10) for name in names])
            self.assertEqual(state["sink_bytes"], 30)
            self.assertEqual(len({f["connection"] for f in state["sink_files"]}), 3)

    def test_flv_framing_checks(self):
        sock = self.connect()
        sock.sendall(flv_data(b"early"))  # before any acceptance
        sock.sendall(state_request())
        read_exact(sock, 26)
        sock.sendall(flv_data(b"abc", size=5))
        errors = [p["error"] for p in self.packets(4, 356)]
        self.assertIn("not accepted", errors[0])
        self.assertIn("N 5 with 3 payload bytes", errors[1])

    def test_broken_header_closes_the_connection(self):
        for bad in (header(356, 4), header(356, 40, version=3), header(356, 1 << 30)):
            with self.subTest(bad=bad):
                sock = self.connect()
                sock.sendall(bad)
                self.assertEqual(read_exact(sock, 1), b"")

    def test_refuse_hang_up_close_and_stall(self):
        self.post("faults", {"refuse": True})
        with self.assertRaises(ConnectionRefusedError):
            self.connect()
        self.post("faults", {"refuse": False, "hang_up": True})
        sock = self.connect()
        self.assertEqual(read_exact(sock, 1), b"")
        self.post("faults", {"hang_up": False, "stall": True})
        sock = self.connect()
        sock.setblocking(False)
        sent = 0
        deadline = time.monotonic() + WAIT_S
        chunk = flv_data(b"x" * 65536)
        while time.monotonic() < deadline:
            try:
                sent += sock.send(chunk)
            except BlockingIOError:
                break
        self.assertLess(sent, 64 * 1024 * 1024, "a stalled server must push back")
        sock.setblocking(True)
        # The kernel takes a connection (and its first bytes) before the server accepts it;
        # "close" closes only the connections the server holds.
        self.wait_held()
        self.post("faults", {"close": True})
        sock.settimeout(WAIT_S)
        deadline = time.monotonic() + WAIT_S
        closed = False
        while time.monotonic() < deadline and not closed:
            try:
                closed = sock.recv(65536) == b""
            except (ConnectionResetError, BrokenPipeError):
                closed = True
        self.assertTrue(closed)

    def test_send_raw_reaches_open_connections(self):
        sock = self.connect()
        self.wait_held()
        self.assertEqual(self.post("send", {"bytes_b64": base64.b64encode(b"hi").decode()})[
            "connections"], 1)
        self.assertEqual(read_exact(sock, 2), b"hi")


if __name__ == "__main__":
    threading.stack_size(1 << 20)
    unittest.main()
