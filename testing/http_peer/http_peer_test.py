#!/usr/bin/env python3
"""Checks the loopback HTTP peer with Python's own HTTP client, over real sockets."""

import base64
import http.client
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "http_peer.py")
sys.path.insert(0, HERE)
import http_peer  # noqa: E402

TIMEOUT_S = 10


class PeerProcess:
    """The peer as the tests' child process, as the C++ helper runs it."""

    def __init__(self):
        self.child = subprocess.Popen(
            [sys.executable, "-u", SCRIPT, "serve", "--proxy", "--max-lifetime-s", "120"],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = self.child.stdout.readline().decode()
        if not line.startswith("HTTP_PEER "):
            self.child.kill()
            raise RuntimeError("no port line: %r" % line)
        ports = json.loads(line[len("HTTP_PEER "):])
        self.port = ports["port"]
        self.proxy_port = ports["proxy_port"]

    def close(self):
        self.child.terminate()
        try:
            self.child.wait(TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.child.kill()
            self.child.wait(TIMEOUT_S)
        self.child.stdout.close()


def request(port, method, target, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=TIMEOUT_S)
    try:
        connection.request(method, target, body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def control(port, method, path, value=None):
    body = json.dumps(value).encode() if value is not None else None
    status, _, data = request(port, method, "/__peer/" + path, body)
    return status, json.loads(data.decode()) if data else None


def raw_exchange(port, data):
    """Sends raw bytes and reads until the peer closes; (bytes read, seconds taken)."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S) as sock:
        sock.sendall(data)
        received = b""
        while True:
            piece = sock.recv(4096)
            if not piece:
                return received, time.monotonic() - started
            received += piece


class HttpPeerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.peer = PeerProcess()
        cls.port = cls.peer.port

    @classmethod
    def tearDownClass(cls):
        cls.peer.close()

    def setUp(self):
        self.assertEqual(control(self.port, "POST", "reset")[0], 200)

    def requests(self, **params):
        query = "&".join("%s=%s" % item for item in params.items())
        status, value = control(self.port, "GET", "requests" + ("?" + query if query else ""))
        self.assertEqual(status, 200)
        return value

    def test_records_every_part_of_a_request_and_answers_404_unscripted(self):
        before = time.time()
        before_monotonic = time.monotonic()
        status, _, body = request(self.port, "PUT", "/v1/upload_file/a?x=1&t=%20",
                                  body=b"\x00\xffpayload", headers={"X-Case": "One"})
        after_monotonic = time.monotonic()
        self.assertEqual(status, 404)
        self.assertEqual(body, b"not scripted\n")
        (seen,) = self.requests()
        self.assertEqual(seen["method"], "PUT")
        self.assertEqual(seen["target"], "/v1/upload_file/a?x=1&t=%20")
        self.assertEqual(seen["path"], "/v1/upload_file/a")
        self.assertEqual(seen["query"], "x=1&t=%20")
        self.assertEqual(seen["http_version"], "HTTP/1.1")
        self.assertIn(["X-Case", "One"], seen["headers"])
        self.assertEqual(base64.b64decode(seen["body_b64"]), b"\x00\xffpayload")
        self.assertFalse(seen["proxy"])
        self.assertGreaterEqual(seen["time"], before - 1)
        self.assertLessEqual(seen["time"], time.time() + 1)
        # The peer reads the same monotonic clock as every process of the machine.
        self.assertGreaterEqual(seen["monotonic"], before_monotonic)
        self.assertLessEqual(seen["monotonic"], after_monotonic)

    def test_chunked_body_is_recorded_whole(self):
        raw = (b"POST /v1/log/sdk/upload/rtp/event HTTP/1.1\r\nHost: x\r\n"
               b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
               b"3\r\nabc\r\n5;ext=1\r\ndefgh\r\n0\r\n\r\n")
        received, _ = raw_exchange(self.port, raw)
        self.assertTrue(received.startswith(b"HTTP/1.1 404"))
        (seen,) = self.requests()
        self.assertEqual(base64.b64decode(seen["body_b64"]), b"abcdefgh")

    def test_queue_then_default_longest_prefix_and_method(self):
        self.assertEqual(control(self.port, "POST", "script", [
            {"method": "GET", "prefix": "/a", "answers": [{"status": 201, "body": "first"}],
             "default": {"status": 202, "body": "default",
                         "headers": {"X-Answer": "yes"}}},
            {"method": "*", "prefix": "/a/b", "default": {"status": 203}},
            {"method": "GET", "prefix": "/a/b", "default": {"status": 205}},
        ])[0], 200)
        cases = [
            ("GET", "/a/x", 201, b"first"),
            ("GET", "/a/x", 202, b"default"),
            ("GET", "/a/x", 202, b"default"),
            ("GET", "/a/b/c", 205, b""),
            ("POST", "/a/b/c", 203, b""),
            ("POST", "/a/x", 404, b"not scripted\n"),
            ("GET", "/b", 404, b"not scripted\n"),
        ]
        for method, target, want_status, want_body in cases:
            status, headers, body = request(self.port, method, target)
            self.assertEqual((status, body), (want_status, want_body), (method, target))
            if want_status == 202:
                self.assertEqual(headers.get("X-Answer"), "yes")
        control(self.port, "POST", "script", {"method": "GET", "prefix": "/a", "default": None})
        self.assertEqual(request(self.port, "GET", "/a/x")[0], 404)

    def test_requests_carry_the_number_of_their_connection(self):
        keep_alive = http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT_S)
        try:
            for _ in range(2):
                keep_alive.request("POST", "/v1/log/app/upload/rtp/report", body=b"x")
                keep_alive.getresponse().read()
        finally:
            keep_alive.close()
        request(self.port, "POST", "/v1/log/app/upload/rtp/report", body=b"y")
        numbers = [seen["connection"] for seen in self.requests()]
        self.assertEqual(len(numbers), 3)
        self.assertEqual(numbers[0], numbers[1])
        self.assertGreater(numbers[2], numbers[1])

    def test_named_routes_match_the_service_paths(self):
        status, routes = control(self.port, "GET", "routes")
        self.assertEqual(status, 200)
        self.assertEqual(routes["play_schedule"], {"method": "GET",
                                                   "prefix": "/Play?Action=Schedule"})
        control(self.port, "POST", "script",
                {"route": "play_schedule", "answers": [{"status": 200, "body": "{}"}]})
        self.assertEqual(request(self.port, "GET", "/Play?Action=Schedule&AppId=a")[0], 200)
        self.assertEqual(request(self.port, "GET", "/Play?Action=Other")[0], 404)
        control(self.port, "POST", "script",
                {"route": "upload_dispatch", "answers": [{"status": 200, "body": "{}"}]})
        self.assertEqual(request(self.port, "GET", "/Upload?Version=2.0&Timestamp=x")[0], 200)
        status, error = control(self.port, "POST", "script", {"route": "nonexistent"})
        self.assertEqual(status, 400)
        self.assertIn("unknown route", error["error"])

    def test_binary_body_and_delay(self):
        control(self.port, "POST", "script", {"method": "GET", "prefix": "/bin", "answers": [
            {"status": 200, "body_b64": base64.b64encode(b"\x00\x01\x02").decode(),
             "delay_ms": 150}]})
        started = time.monotonic()
        status, _, body = request(self.port, "GET", "/bin")
        self.assertEqual((status, body), (200, b"\x00\x01\x02"))
        self.assertGreaterEqual(time.monotonic() - started, 0.15)

    def test_close_and_hold_end_the_connection_without_an_answer(self):
        control(self.port, "POST", "script", {"method": "GET", "prefix": "/close",
                                              "default": {"action": "close"}})
        control(self.port, "POST", "script", {"method": "GET", "prefix": "/hold",
                                              "default": {"action": "hold", "hold_ms": 300}})
        received, _ = raw_exchange(self.port, b"GET /close HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertEqual(received, b"")
        received, seconds = raw_exchange(self.port, b"GET /hold HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertEqual(received, b"")
        self.assertGreaterEqual(seconds, 0.3)
        self.assertEqual([r["path"] for r in self.requests()], ["/close", "/hold"])

    def test_cut_answer_promises_the_whole_body_and_sends_its_start(self):
        control(self.port, "POST", "script", {"method": "GET", "prefix": "/cut", "default": {
            "action": "cut", "body": "0123456789abcdef", "cut_after": 10}})
        received, _ = raw_exchange(self.port, b"GET /cut HTTP/1.1\r\nHost: x\r\n\r\n")
        head, _, body = received.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 200"), head)
        self.assertIn(b"Content-Length: 16", head)
        self.assertEqual(body, b"0123456789")

    def test_stream_answer_is_chunked_and_ends_when_the_client_goes(self):
        control(self.port, "POST", "script", {"method": "GET", "prefix": "/small", "default": {
            "action": "stream", "stream_bytes": 70000}})
        received, _ = raw_exchange(self.port, b"GET /small HTTP/1.1\r\nHost: x\r\n\r\n")
        head, _, chunked = received.partition(b"\r\n\r\n")
        self.assertIn(b"Transfer-Encoding: chunked", head)
        body = b""
        while True:
            size_line, _, chunked = chunked.partition(b"\r\n")
            size = int(size_line, 16)
            if size == 0:
                break
            body += chunked[:size]
            chunked = chunked[size + 2:]
        self.assertEqual(body, b"S" * 70000)
        # A client that stops reading a huge stream ends it: the peer goes on serving.
        control(self.port, "POST", "script", {"method": "GET", "prefix": "/huge", "default": {
            "action": "stream", "stream_bytes": 1 << 32}})
        with socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT_S) as sock:
            sock.sendall(b"GET /huge HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertTrue(sock.recv(65536))
        self.assertEqual(request(self.port, "GET", "/small")[0], 200)

    def test_reset_releases_a_long_hold(self):
        control(self.port, "POST", "script", {"method": "GET", "prefix": "/hold",
                                              "default": {"action": "hold", "hold_ms": 60000}})
        with socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT_S) as sock:
            sock.sendall(b"GET /hold HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertEqual(len(self.requests(count=1, timeout_ms=5000)), 1)
            control(self.port, "POST", "reset")
            self.assertEqual(sock.recv(4096), b"")

    def test_informational_status_is_sent_and_the_connection_closed(self):
        control(self.port, "POST", "script", {"method": "GET", "prefix": "/info",
                                              "default": {"status": 199, "body": "x"}})
        received, _ = raw_exchange(self.port, b"GET /info HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertTrue(received.startswith(b"HTTP/1.1 199"), received)
        self.assertNotIn(b"Content-Length", received)

    def test_requests_since_and_bounded_wait(self):
        for index in range(3):
            request(self.port, "GET", "/r%d" % index)
        everything = self.requests()
        self.assertEqual([r["path"] for r in everything], ["/r0", "/r1", "/r2"])
        later = self.requests(since=everything[0]["seq"])
        self.assertEqual([r["path"] for r in later], ["/r1", "/r2"])
        started = time.monotonic()
        self.assertEqual(len(self.requests(count=5, timeout_ms=200)), 3)
        self.assertGreaterEqual(time.monotonic() - started, 0.2)

    def test_proxy_port_records_the_absolute_form_and_answers_from_scripts(self):
        control(self.port, "POST", "script", {"method": "GET", "prefix": "/via",
                                              "answers": [{"status": 200, "body": "proxied"}]})
        connection = http.client.HTTPConnection("127.0.0.1", self.peer.proxy_port,
                                                timeout=TIMEOUT_S)
        connection.request("GET", "http://target.invalid:81/via?q=1")
        response = connection.getresponse()
        self.assertEqual((response.status, response.read()), (200, b"proxied"))
        connection.close()
        (seen,) = self.requests()
        self.assertTrue(seen["proxy"])
        self.assertEqual(seen["target"], "http://target.invalid:81/via?q=1")
        self.assertEqual((seen["path"], seen["query"]), ("/via", "q=1"))
        received, _ = raw_exchange(self.peer.proxy_port,
                                   b"CONNECT target.invalid:443 HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertTrue(received.startswith(b"HTTP/1.1 405"), received)

    def test_bad_scripts_are_refused(self):
        for entry in ({"prefix": "no-slash"}, {"prefix": "/x", "answers": [{"action": "dance"}]},
                     {"prefix": "/x", "answers": [{"status": 42}]}):
            self.assertEqual(control(self.port, "POST", "script", entry)[0], 400, entry)


def run_command(*args):
    return subprocess.run([sys.executable, "-u", SCRIPT] + list(args), stdin=subprocess.DEVNULL,
                          timeout=60).returncode


class FixtureCommandsTest(unittest.TestCase):
    def test_start_writes_ports_and_stop_ends_the_server(self):
        with tempfile.TemporaryDirectory() as state_dir:
            self.assertEqual(run_command("start", "--state-dir", state_dir, "--proxy"), 0)
            with open(os.path.join(state_dir, "port")) as f:
                port = int(f.read())
            with open(os.path.join(state_dir, "proxy_port")) as f:
                self.assertGreater(int(f.read()), 0)
            with open(os.path.join(state_dir, "pid")) as f:
                pid = int(f.read())
            self.assertEqual(control(port, "GET", "routes")[0], 200)
            self.assertEqual(run_command("stop", "--state-dir", state_dir), 0)
            self.assertFalse(http_peer.is_our_peer(pid))
            with self.assertRaises(OSError):
                request(port, "GET", "/")
            # A second stop finds nothing to do.
            self.assertEqual(run_command("stop", "--state-dir", state_dir), 0)


if __name__ == "__main__":
    unittest.main()
