#!/usr/bin/env python3
"""Loopback HTTP/1.1 peer for the engine's tests.

It stands in for the live-API service (play and publish scheduling), the SDP upload and fetch
URLs, log-level control, the report sink, the log-file upload sink and the service's statistics
sink. Every request is recorded (method, request target, path, raw query, headers in arrival
order, body bytes, arrival time on the wall clock ("time", to line up with other logs) and on
the machine's monotonic clock ("monotonic", for intervals), the number of the TCP connection
it came on) and
answered as the test scripted it for its route (method + prefix of the request target); an
unscripted request gets 404. An optional second port is a forward proxy: it records the
absolute-form request line and answers from the same scripts, without ever connecting anywhere.

The control API lives on the main port under /__peer/ (never recorded):
  POST /__peer/script    {"method": "GET", "prefix": "/x"} or {"route": NAME}, plus
                         "answers": [ANSWER, ...] (queued, used once each, in order) and/or
                         "default": ANSWER (used when the queue is empty; null removes it)
  GET  /__peer/requests  the recorded requests as JSON (bodies base64); ?since=SEQ keeps those
                         after SEQ; ?count=N&timeout_ms=T waits (bounded) until N are recorded
  POST /__peer/reset     forgets requests and scripts and ends every held connection
  GET  /__peer/routes    the named service routes below
  POST /__peer/shutdown  stops the peer
ANSWER: {"status": 200, "body": TEXT or "body_b64": B64, "headers": {NAME: VALUE} or
         [[NAME, VALUE], ...], "delay_ms": 0,
         "action": "answer" | "hold" | "close" | "cut" | "stream",
         "hold_ms": 10000, "cut_after": 0, "stream_bytes": 0}
  "hold" records the request, answers nothing, keeps the connection open for hold_ms (or until
  reset or shutdown) and then closes it; "close" closes it at once without answering; "cut"
  sends the status and headers with the whole body's Content-Length, then only the body's
  first cut_after bytes, and closes; "stream" sends a chunked body of stream_bytes filler
  bytes made on the fly (64 KiB chunks, nothing held), ending early when the client goes.

Commands:
  serve  [--proxy] [--port-file F]   runs in the foreground; prints one line
                                     'HTTP_PEER {"port": P, "proxy_port": Q}' on stdout
  start  --state-dir D [--proxy]     starts a detached server for a CTest fixture; writes
                                     D/port, D/proxy_port, D/pid and D/peer.json, then exits
  stop   --state-dir D               stops the server that start left in D
Every listening socket is bound to 127.0.0.1; every wait is bounded; a served peer ends itself
after --max-lifetime-s.
"""

import base64
import collections
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

# The start, stop and control-API pieces every loopback peer shares live beside the peers.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "peer_process"))
import peer_process  # noqa: E402
from peer_process import CONTROL_PREFIX  # noqa: E402

# Where the engine's services live. Schedules and log control go to the live-API host, reports
# and log files to the statistics host; the SDP and upload-address URLs are whatever a schedule
# answer names, so tests that script such an answer point it at these prefixes.
SERVICE_ROUTES = {
    "play_schedule": ("GET", "/Play?Action=Schedule"),
    "upload_schedule": ("GET", "/Upload?Action=Schedule"),
    "get_upload_url": ("GET", "/v1/get_upload_url"),
    "upload_address": ("GET", "/upload_address"),
    # The private publisher's upload-address request (its query starts with the version).
    "upload_dispatch": ("GET", "/Upload?Version=2.0"),
    "sdp_upload": ("PUT", "/sdp/"),
    "sdp_fetch": ("GET", "/sdp/"),
    "log_control": ("GET", "/log_control/v1/request_log_level/client"),
    "report": ("POST", "/v1/log/sdk/"),
    "log_upload": ("PUT", "/v1/upload_file"),
    "stats_flv_start": ("POST", "/v1/log/app/upload/flv/start"),
    "stats_flv_report": ("POST", "/v1/log/app/upload/flv/report"),
    "stats_rtp_start": ("POST", "/v1/log/app/upload/rtp/start"),
    "stats_rtp_report": ("POST", "/v1/log/app/upload/rtp/report"),
    "encoder_report": ("POST", "/v1/log/sdk/upload/rtp/windows_encoder"),
}

PORT_LINE_PREFIX = "HTTP_PEER "
MAX_DELAY_MS = 60000
MAX_HOLD_MS = 120000
DEFAULT_HOLD_MS = 10000
MAX_WAIT_MS = 30000
MAX_BODY_BYTES = 256 * 1024 * 1024
MAX_STREAM_BYTES = 4 * 1024 * 1024 * 1024
STREAM_CHUNK = b"S" * 65536
SOCKET_TIMEOUT_S = 60


class ScriptError(ValueError):
    pass


def normalize_answer(raw):
    if not isinstance(raw, dict):
        raise ScriptError("an answer must be an object")
    action = raw.get("action", "answer")
    if action not in ("answer", "hold", "close", "cut", "stream"):
        raise ScriptError("unknown action %r" % action)
    status = int(raw.get("status", 200))
    if not 100 <= status <= 999:
        raise ScriptError("status %d out of range" % status)
    if "body_b64" in raw:
        body = base64.b64decode(raw["body_b64"])
    else:
        body = str(raw.get("body", "")).encode("utf-8")
    headers = raw.get("headers", [])
    if isinstance(headers, dict):
        headers = list(headers.items())
    headers = [(str(name), str(value)) for name, value in headers]
    delay_ms = min(max(int(raw.get("delay_ms", 0)), 0), MAX_DELAY_MS)
    hold_ms = min(max(int(raw.get("hold_ms", DEFAULT_HOLD_MS)), 0), MAX_HOLD_MS)
    cut_after = min(max(int(raw.get("cut_after", 0)), 0), len(body))
    stream_bytes = min(max(int(raw.get("stream_bytes", 0)), 0), MAX_STREAM_BYTES)
    return {"action": action, "status": status, "body": body, "headers": headers,
            "delay_ms": delay_ms, "hold_ms": hold_ms, "cut_after": cut_after,
            "stream_bytes": stream_bytes}


class PeerState:
    """Recorded requests and scripted answers, shared by every connection thread."""

    def __init__(self):
        self.lock = threading.Condition()  # guards everything below
        self.requests = []
        self.next_seq = 1
        self.routes = {}  # (method, prefix) -> {"queue": deque, "default": answer or None}
        self.release = threading.Event()  # set to end held connections
        self.stopping = threading.Event()
        self.connections = 0  # accepted so far, never reset: numbers stay unique

    def next_connection(self):
        with self.lock:
            self.connections += 1
            return self.connections

    def record(self, entry):
        with self.lock:
            entry["seq"] = self.next_seq
            self.next_seq += 1
            self.requests.append(entry)
            self.lock.notify_all()
            return self.release

    def script(self, entry):
        if "route" in entry:
            if entry["route"] not in SERVICE_ROUTES:
                raise ScriptError("unknown route %r" % entry["route"])
            method, prefix = SERVICE_ROUTES[entry["route"]]
        else:
            method = str(entry.get("method", "*")).upper()
            prefix = str(entry.get("prefix", ""))
            if not prefix.startswith("/") and prefix != "":
                raise ScriptError("a prefix starts with '/'")
        answers = [normalize_answer(a) for a in entry.get("answers", [])]
        has_default = "default" in entry
        default = None
        if has_default and entry["default"] is not None:
            default = normalize_answer(entry["default"])
        with self.lock:
            route = self.routes.setdefault((method, prefix),
                                           {"queue": collections.deque(), "default": None})
            route["queue"].extend(answers)
            if has_default:
                route["default"] = default

    def answer_for(self, method, target):
        """The scripted answer for a request, or None for the unscripted 404."""
        with self.lock:
            best = None
            best_rank = None
            for (route_method, prefix), route in self.routes.items():
                if route_method not in (method, "*") or not target.startswith(prefix):
                    continue
                if not route["queue"] and route["default"] is None:
                    continue
                rank = (len(prefix), route_method != "*")
                if best_rank is None or rank > best_rank:
                    best, best_rank = route, rank
            if best is None:
                return None
            if best["queue"]:
                return best["queue"].popleft()
            return best["default"]

    def reset(self):
        with self.lock:
            self.requests = []
            self.routes = {}
            released = self.release
            self.release = threading.Event()
            self.lock.notify_all()
        released.set()

    def snapshot(self, since, count, timeout_ms):
        deadline = time.monotonic() + min(max(timeout_ms, 0), MAX_WAIT_MS) / 1000.0
        with self.lock:
            while True:
                chosen = [r for r in self.requests if r["seq"] > since]
                remaining = deadline - time.monotonic()
                if len(chosen) >= count or remaining <= 0 or self.stopping.is_set():
                    return chosen
                self.lock.wait(remaining)


def read_chunked(rfile):
    body = bytearray()
    while True:
        size_line = rfile.readline(65537)
        if not size_line:
            raise ValueError("connection closed inside a chunked body")
        size = int(size_line.split(b";", 1)[0].strip() or b"0", 16)
        if size == 0:
            while rfile.readline(65537) not in (b"\r\n", b"\n", b""):
                pass
            return bytes(body)
        if len(body) + size > MAX_BODY_BYTES:
            raise ValueError("body too large")
        body += rfile.read(size)
        rfile.readline(65537)


class PeerHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "sorvetil-http-peer"
    sys_version = ""
    timeout = SOCKET_TIMEOUT_S

    def setup(self):
        super().setup()
        self.connection_number = self.server.state.next_connection()

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        if self.server.verbose:
            sys.stderr.write("http_peer: %s\n" % (format % args))

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            return read_chunked(self.rfile)
        length = int(self.headers.get("Content-Length", "0") or "0")
        if length < 0 or length > MAX_BODY_BYTES:
            raise ValueError("bad Content-Length")
        return self.rfile.read(length) if length else b""

    def _dispatch(self):
        arrival = time.time()
        arrival_monotonic = time.monotonic()
        state = self.server.state
        target = self.path
        is_proxy = self.server.is_proxy
        if not is_proxy and target.startswith(CONTROL_PREFIX):
            self._control(target)
            return
        try:
            body = self._read_body()
        except (ValueError, OSError) as error:
            self._send(400, str(error).encode(), [])
            self.close_connection = True
            return
        if is_proxy and "://" in target:
            parts = urllib.parse.urlsplit(target)
            route_target = parts.path or "/"
            if parts.query:
                route_target += "?" + parts.query
        else:
            route_target = target
        path, _, query = route_target.partition("?")
        entry = {
            "method": self.command,
            "target": target,
            "path": path,
            "query": query,
            "http_version": self.request_version,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body_b64": base64.b64encode(body).decode("ascii"),
            "time": arrival,
            "monotonic": arrival_monotonic,
            "proxy": is_proxy,
            "client_port": self.client_address[1],
            "connection": self.connection_number,
        }
        release = state.record(entry)
        if self.command == "CONNECT":
            # Tunnels are not offered: the peer never connects anywhere.
            self._send(405, b"", [])
            self.close_connection = True
            return
        answer = state.answer_for(self.command, route_target)
        if answer is None:
            self._send(404, b"not scripted\n", [("Content-Type", "text/plain")])
            return
        if answer["delay_ms"]:
            release.wait(answer["delay_ms"] / 1000.0)
        if answer["action"] == "hold":
            release.wait(answer["hold_ms"] / 1000.0)
            self.close_connection = True
            return
        if answer["action"] == "close":
            self.close_connection = True
            return
        if answer["action"] == "cut":
            self._send_cut(answer)
            return
        if answer["action"] == "stream":
            self._send_stream(answer)
            return
        self._send(answer["status"], answer["body"], answer["headers"])

    def _send_cut(self, answer):
        self.send_response(answer["status"])
        for name, value in answer["headers"]:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(answer["body"])))
        self.end_headers()
        self.wfile.write(answer["body"][:answer["cut_after"]])
        self.wfile.flush()
        self.close_connection = True

    def _send_stream(self, answer):
        self.send_response(answer["status"])
        for name, value in answer["headers"]:
            self.send_header(name, value)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        left = answer["stream_bytes"]
        try:
            while left > 0 and not self.server.state.stopping.is_set():
                piece = STREAM_CHUNK[:min(left, len(STREAM_CHUNK))]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                left -= len(piece)
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            pass  # the client went away: that is what the stream is for
        self.close_connection = True

    def _send(self, status, body, headers):
        self.send_response(status)
        names = {name.lower() for name, _ in headers}
        for name, value in headers:
            self.send_header(name, value)
        informational = 100 <= status < 200
        bodiless = informational or status in (204, 304)
        if not bodiless and "content-length" not in names:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not bodiless and self.command != "HEAD" and body:
            self.wfile.write(body)
        if informational:
            # A client takes 1xx as interim and waits for more; nothing more comes.
            self.close_connection = True

    def _send_json(self, status, value):
        peer_process.send_json(self, status, value)

    def _control(self, target):
        state = self.server.state
        path, params = peer_process.control_target(target)
        try:
            body = self._read_body()
            if path == CONTROL_PREFIX + "script" and self.command == "POST":
                entry = json.loads(body.decode("utf-8") or "{}")
                if isinstance(entry, list):
                    for item in entry:
                        state.script(item)
                else:
                    state.script(entry)
                self._send_json(200, {"ok": True})
            elif path == CONTROL_PREFIX + "requests" and self.command == "GET":
                chosen = state.snapshot(int(params.get("since", "0")),
                                        int(params.get("count", "0")),
                                        int(params.get("timeout_ms", "0")))
                self._send_json(200, chosen)
            elif path == CONTROL_PREFIX + "reset" and self.command == "POST":
                state.reset()
                self._send_json(200, {"ok": True})
            elif path == CONTROL_PREFIX + "routes" and self.command == "GET":
                self._send_json(200, {name: {"method": m, "prefix": p}
                                      for name, (m, p) in SERVICE_ROUTES.items()})
            elif path == CONTROL_PREFIX + "shutdown" and self.command == "POST":
                self._send_json(200, {"ok": True})
                self.server.request_stop()
            else:
                self._send_json(404, {"error": "unknown control request"})
        except (ValueError, KeyError, TypeError) as error:
            self._send_json(400, {"error": str(error)})

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = _dispatch
    do_CONNECT = _dispatch


class PeerServer(peer_process.LoopbackHTTPServer):
    def __init__(self, state, is_proxy, verbose, stop_callback):
        super().__init__(PeerHandler)
        self.state = state
        self.is_proxy = is_proxy
        self.verbose = verbose
        self._stop_callback = stop_callback

    def request_stop(self):
        self._stop_callback()


class Peer:
    """The main server and, when asked, the proxy, each on its own thread."""

    def __init__(self, with_proxy, verbose=False):
        self.state = PeerState()
        self.servers = [PeerServer(self.state, False, verbose, self.stop)]
        if with_proxy:
            self.servers.append(PeerServer(self.state, True, verbose, self.stop))
        self.threads = []
        self.stopped = threading.Event()

    @property
    def port(self):
        return self.servers[0].server_address[1]

    @property
    def proxy_port(self):
        return self.servers[1].server_address[1] if len(self.servers) > 1 else 0

    def start(self):
        for server in self.servers:
            self.threads.append(peer_process.serve_in_thread(server))

    def stop(self):
        if self.stopped.is_set():
            return
        self.stopped.set()
        self.state.stopping.set()
        self.state.reset()
        # shutdown() waits for serve_forever, so it must not run on a serving thread.
        threading.Thread(target=self._shutdown, daemon=True).start()

    def _shutdown(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()

    def wait(self, timeout_s):
        self.stopped.wait(timeout_s)
        for thread in self.threads:
            thread.join(5)


def serve(args):
    peer = Peer(args.proxy, args.verbose)
    peer_process.stop_on_signals(peer.stop)
    peer.start()
    peer_process.announce_ports(PORT_LINE_PREFIX,
                                {"port": peer.port, "proxy_port": peer.proxy_port},
                                args.port_file)
    peer.wait(args.max_lifetime_s)
    peer.stop()
    return 0


def is_our_peer(pid):
    return peer_process.is_our_process(pid, "http_peer.py")


def start(args):
    ports = peer_process.start_detached(
        __file__, args.state_dir, PORT_LINE_PREFIX, ("port", "proxy_port"), args.max_lifetime_s,
        serve_args=["--proxy"] if args.proxy else [], summary_name="peer.json")
    if ports is None:
        sys.stderr.write("http_peer: the server did not report its port\n")
        return 1
    return 0


def stop(args):
    return peer_process.stop_detached(args.state_dir, "http_peer.py")


def main(argv):
    parser, serve_parser, start_parser = peer_process.command_parser(__doc__)
    serve_parser.add_argument("--proxy", action="store_true")
    serve_parser.add_argument("--port-file")
    start_parser.add_argument("--proxy", action="store_true")
    args = parser.parse_args(argv)
    return {"serve": serve, "start": start, "stop": stop}[args.command](args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
