#!/usr/bin/env python3
"""Loopback server of the private publishing protocol for the service's tests.

It accepts TCP connections on 127.0.0.1 and reads the protocol's packets (an 8-byte header
0xFF 0x01 COMMAND SIZE, big-endian, SIZE counting the header):
  354 request of stream state (69 bytes)  -> checked and answered with 355 as scripted
  356 FLV data (29 + N bytes)             -> checked; the payloads of the sink's stream are
                                             appended to the sink file of their connection
Every packet is recorded (and every framing fault, after which the connection is closed).

The control API lives on its own HTTP port under /__peer/ (JSON bodies):
  POST /__peer/reset     forgets records, counts, answer, faults and sink; closes every
                         connection
  POST /__peer/answer    {"mode": MODE, "state": N, "size": N} how the next 354s are answered:
                         "accept" (state 0, the request's stream id), "state" (the given state),
                         "other_id" (state 0, a stream id that differs), "size" (a 355 whose size
                         field says N, padded or cut to that length when N <= 64 KiB),
                         "version" (version byte 2), "none" (no answer)
  POST /__peer/faults    {"stall": BOOL (stop reading: back-pressure), "refuse": BOOL (stop
                         listening, so connecting is refused; listening again on the same port
                         when cleared), "hang_up": BOOL (close each new connection right after
                         accepting it), "close": BOOL (close every connection now; not kept)}
  POST /__peer/sink      {"path": FILE, "stream_id": HEX or ""}: appends the FLV payloads of
                         that stream (of any accepted stream when empty) to a file per
                         connection and stream, each a whole FLV stream of its own: the first
                         to FILE, each later one to FILE's name with ".N" before its extension
                         (N = 2, 3, ...), created anew
  POST /__peer/send      {"bytes_b64": B64}: writes raw bytes to every open connection
  GET  /__peer/packets   records as JSON; ?since=SEQ&command=C&count=N&timeout_ms=T waits
                         (bounded) until N records match
  GET  /__peer/state     {"accepted": N, "open": N, "sink_bytes": N (all sink files),
                          "sink_files": [{"path", "connection", "stream_id", "bytes"}] in the
                          order they were begun}
  POST /__peer/shutdown  stops the server
Records: seq, connection, time (wall clock, to line records up with other logs), monotonic
(the monotonic clock, CLOCK_MONOTONIC, which a judge of intervals reads), command, size (the
size field), length (bytes read), marker,
version, error ("" when the packet is sound) and per command: 354 word, stream_id (hex, byte 0
first), publish_mode, token (text up to the first zero), token_b64 (the 32 bytes), last; 355
(sent) stream_id, state; 356 stream_id, payload_size (the N field), flag, payload_b64 (the
first 256 bytes). raw_b64 holds packets of at most 256 bytes.

Commands:
  serve                      runs in the foreground; prints one line
                             'PRIVATE_SERVER {"tcp_port": T, "control_port": C}' on stdout
  start --state-dir D        starts a detached server for a CTest fixture
  stop  --state-dir D        stops the server that start left in D
Every socket is bound to 127.0.0.1 and every wait is bounded; a served server ends itself
after --max-lifetime-s.
"""

import base64
import os
import socket
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "peer_process"))
import peer_process  # noqa: E402
from peer_process import CONTROL_PREFIX, LOOPBACK  # noqa: E402

PORT_LINE_PREFIX = "PRIVATE_SERVER "
PORT_NAMES = ("tcp_port", "control_port")

HEADER_SIZE = 8
CMD_STATE_REQUEST = 354
CMD_STATE_ANSWER = 355
CMD_FLV_DATA = 356
STATE_REQUEST_SIZE = 69
STATE_ANSWER_SIZE = 26
FLV_DATA_FIXED = 29
# Larger than any packet the service sends (a header block or one tag); anything bigger is a
# framing fault.
MAX_PACKET = 16 * 1024 * 1024
RECORDED_BYTES = 256
MAX_RECORDS = 200000
MAX_WAIT_MS = 30000
SOCKET_TIMEOUT_S = 0.2
# A small receive buffer on every connection makes a stalled reader push back on the sender
# quickly.
STALL_RCVBUF = 64 * 1024
ANSWER_MODES = ("accept", "state", "other_id", "size", "version", "none")


class ControlError(ValueError):
    pass


def header(command, size, version=1):
    return struct.pack(">BBHI", 0xFF, version, command, size)


def build_answer(stream_id, config):
    """The 355 for a request with `stream_id`, or None when nothing is to be sent."""
    mode = config["mode"]
    if mode == "none":
        return None
    state = config["state"] if mode == "state" else 0
    if mode == "other_id":
        stream_id = bytes(b ^ 0xFF for b in stream_id)
    body = stream_id + struct.pack(">H", state)
    if mode == "version":
        return header(CMD_STATE_ANSWER, STATE_ANSWER_SIZE, version=2) + body
    if mode == "size":
        size = config["size"] & 0xFFFFFFFF
        packet = header(CMD_STATE_ANSWER, size) + body
        if size <= 65536:
            packet = (packet + bytes(max(0, size - len(packet))))[:max(size, HEADER_SIZE)]
        return packet
    return header(CMD_STATE_ANSWER, STATE_ANSWER_SIZE) + body


def sink_file_path(path, number):
    """The sink file of the `number`-th connection and stream: `path` itself for the first,
    "joined.flv" -> "joined.2.flv" for the second, and so on."""
    if number == 1:
        return path
    root, extension = os.path.splitext(path)
    return "%s.%d%s" % (root, number, extension)


class Connection:
    def __init__(self, server, sock, number):
        self.server = server
        self.sock = sock
        self.number = number
        self.closed = threading.Event()
        self.write_lock = threading.Lock()

    def close(self):
        if self.closed.is_set():
            return
        self.closed.set()
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def send(self, data):
        with self.write_lock:
            try:
                self.sock.sendall(data)
            except OSError:
                self.close()

    def read_exact(self, count):
        data = bytearray()
        while len(data) < count and not self.closed.is_set():
            if self.server.stall.is_set():
                self.server.stall_release.wait(SOCKET_TIMEOUT_S)
                continue
            try:
                piece = self.sock.recv(min(count - len(data), 1 << 20))
            except socket.timeout:
                continue
            except OSError:
                return None
            if not piece:
                return None
            data += piece
        return bytes(data) if len(data) == count else None

    def run(self):
        try:
            while not self.closed.is_set():
                head = self.read_exact(HEADER_SIZE)
                if head is None:
                    break
                marker, version, command, size = struct.unpack(">BBHI", head)
                if marker != 0xFF or version != 1 or size < HEADER_SIZE or size > MAX_PACKET:
                    self.server.record(self, {
                        "command": command, "size": size, "length": len(head),
                        "marker": marker, "version": version,
                        "error": "unusable header; connection closed"}, head)
                    break
                rest = self.read_exact(size - HEADER_SIZE)
                if rest is None:
                    break
                self.server.on_packet(self, head + rest)
        finally:
            self.close()
            self.sock.close()
            self.server.forget(self)


class PrivateServer:
    def __init__(self, tcp_port=0, verbose=False):
        self.verbose = verbose
        self.lock = threading.Condition()  # guards everything below but the listener
        self.records = []
        self.next_seq = 1
        self.connections = {}
        self.accepted = 0
        self.answer = {"mode": "accept", "state": 0, "size": STATE_ANSWER_SIZE}
        self.hang_up = False
        self.sink = None  # {"path", "stream_id"}
        self.sink_bytes = 0
        self.sink_files = []  # [{"path", "connection", "stream_id", "bytes"}]
        self.stall = threading.Event()
        self.stall_release = threading.Event()
        self.stopping = threading.Event()
        self.listener = None
        self.listener_lock = threading.Lock()  # guards the listener's replacement
        self.tcp_port = self._listen(tcp_port)
        self.thread = threading.Thread(target=self._accept_loop, daemon=True)

    def _listen(self, port):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((LOOPBACK, port))
        listener.listen(16)
        listener.settimeout(SOCKET_TIMEOUT_S)
        with self.listener_lock:
            self.listener = listener
        return listener.getsockname()[1]

    def set_refuse(self, refuse):
        with self.listener_lock:
            listener = self.listener
            if refuse:
                self.listener = None
        if refuse and listener is not None:
            # A thread blocked in accept() keeps a closed socket listening; a shutdown ends the
            # listening at once.
            try:
                listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            listener.close()
        elif not refuse and listener is None:
            self._listen(self.tcp_port)

    def start(self):
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.close_all()
        with self.lock:
            self.lock.notify_all()

    def wait(self, timeout_s):
        self.stopping.wait(timeout_s)
        self.thread.join(5)
        self.set_refuse(True)

    def _accept_loop(self):
        while not self.stopping.is_set():
            with self.listener_lock:
                listener = self.listener
            if listener is None:
                self.stopping.wait(SOCKET_TIMEOUT_S / 4)
                continue
            try:
                sock, _ = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                continue  # closed for refusing, or stopping
            with self.lock:
                self.accepted += 1
                number = self.accepted
                hang_up = self.hang_up
            if hang_up:
                sock.close()
                continue
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, STALL_RCVBUF)
            sock.settimeout(SOCKET_TIMEOUT_S)
            conn = Connection(self, sock, number)
            with self.lock:
                self.connections[number] = conn
            threading.Thread(target=conn.run, daemon=True).start()

    def forget(self, conn):
        with self.lock:
            self.connections.pop(conn.number, None)
            self.lock.notify_all()

    def close_all(self):
        with self.lock:
            conns = list(self.connections.values())
        for conn in conns:
            conn.close()

    def record(self, conn, fields, data):
        # "time" lines a record up with other logs; intervals are judged on "monotonic".
        entry = {"connection": conn.number, "time": time.time(), "monotonic": time.monotonic(),
                 "error": ""}
        entry.update(fields)
        entry["raw_b64"] = (base64.b64encode(data).decode("ascii")
                            if len(data) <= RECORDED_BYTES else "")
        with self.lock:
            entry["seq"] = self.next_seq
            self.next_seq += 1
            if len(self.records) < MAX_RECORDS:
                self.records.append(entry)
            self.lock.notify_all()
        return entry

    def on_packet(self, conn, data):
        marker, version, command, size = struct.unpack_from(">BBHI", data)
        fields = {"command": command, "size": size, "length": len(data), "marker": marker,
                  "version": version}
        if command == CMD_STATE_REQUEST:
            self._on_state_request(conn, data, fields)
        elif command == CMD_FLV_DATA:
            self._on_flv_data(conn, data, fields)
        else:
            fields["error"] = "unknown command %d" % command
            self.record(conn, fields, data)

    def _on_state_request(self, conn, data, fields):
        if len(data) != STATE_REQUEST_SIZE:
            fields["error"] = "request of %d bytes, %d expected" % (len(data),
                                                                     STATE_REQUEST_SIZE)
            self.record(conn, fields, data)
            return
        stream_id = data[12:28]
        token = data[36:68]
        fields.update({
            "word": struct.unpack_from(">I", data, 8)[0],
            "stream_id": stream_id.hex(),
            "publish_mode": struct.unpack_from(">Q", data, 28)[0],
            "token": token.split(b"\0", 1)[0].decode("latin-1"),
            "token_b64": base64.b64encode(token).decode("ascii"),
            "last": data[68],
        })
        self.record(conn, fields, data)
        with self.lock:
            config = dict(self.answer)
        answer = build_answer(stream_id, config)
        if answer is None:
            return
        if config["mode"] in ("accept", "other_id") or (config["mode"] == "state"
                                                        and config["state"] == 0):
            if config["mode"] != "other_id":
                conn.accepted_id = stream_id
        conn.send(answer)
        sent = {"command": CMD_STATE_ANSWER, "size": struct.unpack_from(">I", answer, 4)[0],
                "length": len(answer), "marker": answer[0], "version": answer[1],
                "direction": "out"}
        if len(answer) >= STATE_ANSWER_SIZE:
            sent["stream_id"] = answer[8:24].hex()
            sent["state"] = struct.unpack_from(">H", answer, 24)[0]
        self.record(conn, sent, answer)

    def _on_flv_data(self, conn, data, fields):
        problems = []
        if len(data) < FLV_DATA_FIXED:
            fields["error"] = "FLV data packet of %d bytes" % len(data)
            self.record(conn, fields, data)
            return
        stream_id = data[8:24]
        payload_size = struct.unpack_from(">I", data, 24)[0]
        payload = data[FLV_DATA_FIXED:]
        if payload_size != len(payload):
            problems.append("N %d with %d payload bytes" % (payload_size, len(payload)))
        if data[28] != 0:
            problems.append("byte 28 is %d" % data[28])
        accepted_id = getattr(conn, "accepted_id", None)
        if accepted_id != stream_id:
            problems.append("stream not accepted on this connection")
        fields.update({"stream_id": stream_id.hex(), "payload_size": payload_size,
                       "flag": data[28], "payload_b64": base64.b64encode(
                           payload[:RECORDED_BYTES]).decode("ascii"),
                       "error": "; ".join(problems)})
        with self.lock:
            sink = self.sink
        if sink is not None and not problems and sink["stream_id"] in ("", stream_id.hex()):
            self._append_to_sink(sink, conn, stream_id.hex(), payload)
        self.record(conn, fields, data)

    def _append_to_sink(self, sink, conn, stream_id, payload):
        # A new connection starts its stream again with its own FLV header: joined to the
        # previous one's, a reader would find a second header in the middle of a file.
        with self.lock:
            entry = next((f for f in self.sink_files if f["connection"] == conn.number and
                          f["stream_id"] == stream_id), None)
            if entry is None:
                entry = {"path": sink_file_path(sink["path"], len(self.sink_files) + 1),
                         "connection": conn.number, "stream_id": stream_id, "bytes": 0}
                self.sink_files.append(entry)
                mode = "ab" if len(self.sink_files) == 1 else "wb"
            else:
                mode = "ab"
            entry["bytes"] += len(payload)
            self.sink_bytes += len(payload)
            path = entry["path"]
        with open(path, mode) as out:
            out.write(payload)

    def reset(self):
        self.close_all()
        with self.lock:
            self.records = []
            self.accepted = 0
            self.answer = {"mode": "accept", "state": 0, "size": STATE_ANSWER_SIZE}
            self.hang_up = False
            self.sink = None
            self.sink_bytes = 0
            self.sink_files = []
        self.set_stall(False)
        self.set_refuse(False)

    def set_stall(self, stall):
        if stall:
            self.stall_release.clear()
            self.stall.set()
        else:
            self.stall.clear()
            self.stall_release.set()

    def send_raw(self, data):
        with self.lock:
            conns = list(self.connections.values())
        for conn in conns:
            conn.send(data)
        return len(conns)

    def snapshot(self, since, command, count, timeout_ms):
        deadline = time.monotonic() + min(max(timeout_ms, 0), MAX_WAIT_MS) / 1000.0
        with self.lock:
            while True:
                chosen = [r for r in self.records if r["seq"] > since
                          and (command is None or r["command"] == command)]
                remaining = deadline - time.monotonic()
                if len(chosen) >= count or remaining <= 0 or self.stopping.is_set():
                    return chosen
                self.lock.wait(remaining)


def normalize_answer(body):
    mode = body.get("mode", "accept")
    if mode not in ANSWER_MODES:
        raise ControlError("unknown answer mode %r" % mode)
    return {"mode": mode, "state": int(body.get("state", 0)) & 0xFFFF,
            "size": int(body.get("size", STATE_ANSWER_SIZE)) & 0xFFFFFFFF}


class ControlHandler(peer_process.ControlHandlerBase):
    server_version = "sorvetil-private-server"
    peer_name = "private_server"
    body_limit = 16 * 1024 * 1024
    body_error = ControlError

    def peer(self):
        return self.server.private

    def do_GET(self):  # noqa: N802 - the base class's name
        server = self.server.private
        path, params = peer_process.control_target(self.path)
        try:
            if path == CONTROL_PREFIX + "packets":
                command = int(params["command"]) if "command" in params else None
                self._send_json(200, server.snapshot(
                    int(params.get("since", "0")), command, int(params.get("count", "0")),
                    int(params.get("timeout_ms", "0"))))
            elif path == CONTROL_PREFIX + "state":
                with server.lock:
                    state = {"accepted": server.accepted, "open": len(server.connections),
                             "sink_bytes": server.sink_bytes,
                             "sink_files": [dict(f) for f in server.sink_files]}
                self._send_json(200, state)
            else:
                self._send_json(404, {"error": "unknown control request"})
        except (ValueError, KeyError, TypeError) as error:
            self._send_json(400, {"error": str(error)})

    def do_POST(self):  # noqa: N802 - the base class's name
        server = self.server.private
        path = self.path.partition("?")[0]
        name = path[len(CONTROL_PREFIX):] if path.startswith(CONTROL_PREFIX) else ""
        try:
            body = self._body()
            if name == "reset":
                server.reset()
            elif name == "answer":
                answer = normalize_answer(body)
                with server.lock:
                    server.answer = answer
            elif name == "faults":
                if "stall" in body:
                    server.set_stall(bool(body["stall"]))
                if "refuse" in body:
                    server.set_refuse(bool(body["refuse"]))
                if "hang_up" in body:
                    with server.lock:
                        server.hang_up = bool(body["hang_up"])
                if body.get("close"):
                    server.close_all()
            elif name == "sink":
                sink_path = str(body["path"])
                stream_id = str(body.get("stream_id", "")).lower()
                if stream_id and len(bytes.fromhex(stream_id)) != 16:
                    raise ControlError("a stream id is 32 hex digits")
                with server.lock:
                    server.sink = {"path": sink_path, "stream_id": stream_id}
                    server.sink_bytes = 0
                    server.sink_files = []
            elif name == "send":
                sent = server.send_raw(base64.b64decode(body.get("bytes_b64", "")))
                self._send_json(200, {"ok": True, "connections": sent})
                return
            elif name == "shutdown":
                self._send_json(200, {"ok": True})
                server.stop()
                return
            else:
                self._send_json(404, {"error": "unknown control request"})
                return
            self._send_json(200, {"ok": True})
        except (ValueError, KeyError, TypeError) as error:
            self._send_json(400, {"error": str(error)})


class ControlServer(peer_process.LoopbackHTTPServer):
    def __init__(self, private):
        super().__init__(ControlHandler)
        self.private = private


def serve(args):
    server = PrivateServer(0, args.verbose)
    control = ControlServer(server)
    peer_process.stop_on_signals(server.stop)
    server.start()
    peer_process.serve_in_thread(control)
    peer_process.announce_ports(PORT_LINE_PREFIX, {"tcp_port": server.tcp_port,
                                                   "control_port": control.server_address[1]})
    server.wait(args.max_lifetime_s)
    server.stop()
    control.shutdown()
    control.server_close()
    return 0


def start(args):
    ports = peer_process.start_detached(__file__, args.state_dir, PORT_LINE_PREFIX, PORT_NAMES,
                                        args.max_lifetime_s, log_name="server.log")
    if ports is None:
        sys.stderr.write("private_server: the server did not report its ports\n")
        return 1
    return 0


def stop(args):
    return peer_process.stop_detached(args.state_dir, "private_server.py")


def main(argv):
    parser, _, _ = peer_process.command_parser(__doc__)
    args = parser.parse_args(argv)
    return {"serve": serve, "start": start, "stop": stop}[args.command](args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
