"""What the loopback python peers (http_peer.py, media_server.py) share.

Each peer has a control API over HTTP on a loopback port under /__peer/, a `serve` command that
runs it in the foreground and prints one port line ('PREFIX {"name": port, ...}') for the test
that started it, and `start` / `stop` commands that run it detached for a CTest fixture and
keep its ports and pid as files in a state folder.
"""

import argparse
import json
import os
import select
import signal
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOOPBACK = "127.0.0.1"
CONTROL_PREFIX = "/__peer/"

# How long `start` waits for the detached peer's port line, and `stop` for each signal to work.
START_TIMEOUT_S = 10
STOP_WAIT_S = 5.0


def command_parser(description):
    """The command line every peer script has: `serve` (foreground, for a test's child process),
    `start` and `stop` (detached, for a CTest fixture). Returns the parser and the serve and
    start sub-parsers, for the script's own options."""
    parser = argparse.ArgumentParser(description=description,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    serve_parser = commands.add_parser("serve")
    serve_parser.add_argument("--verbose", action="store_true")
    serve_parser.add_argument("--max-lifetime-s", type=float, default=900)
    start_parser = commands.add_parser("start")
    start_parser.add_argument("--state-dir", required=True)
    start_parser.add_argument("--max-lifetime-s", type=float, default=3600)
    stop_parser = commands.add_parser("stop")
    stop_parser.add_argument("--state-dir", required=True)
    return parser, serve_parser, start_parser


class LoopbackHTTPServer(ThreadingHTTPServer):
    """An HTTP server on a free port of 127.0.0.1, one daemon thread per connection."""

    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, handler):
        super().__init__((LOOPBACK, 0), handler)


def serve_in_thread(server):
    """Runs `server` on a daemon thread of its own and returns the thread."""
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                              daemon=True)
    thread.start()
    return thread


def control_target(target):
    """Splits a control request target into its path and its query parameters."""
    path, _, query = target.partition("?")
    return path, dict(urllib.parse.parse_qsl(query))


def send_json(handler, status, value):
    """Answers the handler's request with `value` as a JSON body."""
    body = json.dumps(value).encode("utf-8")
    handler.send_response(status)
    handler.send_header("Content-Type", "application/json")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    if handler.command != "HEAD":
        handler.wfile.write(body)


def read_json_object(handler, limit, error):
    """Reads the handler's request body, at most `limit` bytes, as one JSON object; an empty
    body is {}. Anything else raises `error` (the peer's own control-error type)."""
    length = int(handler.headers.get("Content-Length", "0") or "0")
    if length < 0 or length > limit:
        raise error("bad Content-Length")
    value = json.loads((handler.rfile.read(length).decode("utf-8") if length else "") or "{}")
    if not isinstance(value, dict):
        raise error("the body must be an object")
    return value


class ControlHandlerBase(BaseHTTPRequestHandler):
    """The control API's request handler as the peers share it: HTTP/1.1 with keep-alive,
    request lines logged when the peer is verbose, JSON answers and bounded JSON bodies.
    A peer sets `peer_name`, `server_version`, `body_limit` and `body_error` and answers
    `peer()` with its state object (which has `verbose`)."""

    protocol_version = "HTTP/1.1"
    sys_version = ""
    timeout = 60
    peer_name = "peer"
    body_limit = 1 << 20
    body_error = ValueError

    def peer(self):
        raise NotImplementedError

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        if self.peer().verbose:
            sys.stderr.write("%s: %s\n" % (self.peer_name, format % args))

    def _send_json(self, status, value):
        send_json(self, status, value)

    def _body(self):
        return read_json_object(self, self.body_limit, self.body_error)


def stop_on_signals(stop):
    """SIGTERM and SIGINT call `stop` (the clients end a peer with SIGTERM)."""
    signal.signal(signal.SIGTERM, lambda *_: stop())
    signal.signal(signal.SIGINT, lambda *_: stop())


def announce_ports(prefix, ports, port_file=None):
    """Prints the port line the starting test waits for, once `port_file` (when named) holds
    the same JSON."""
    text = json.dumps(ports)
    if port_file:
        write_atomically(port_file, text + "\n")
    print(prefix + text, flush=True)


def write_atomically(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(temporary, path)


def is_our_process(pid, script_name):
    """True while `pid` is a live (not zombie) process running the script `script_name`."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            command = f.read().split(b"\0")
        with open("/proc/%d/stat" % pid, "rb") as f:
            state = f.read().rsplit(b")", 1)[1].split()[0]
    except OSError:
        return False
    name = script_name.encode()
    return state != b"Z" and any(part.endswith(name) for part in command)


def _read_port_line(child, prefix):
    deadline = time.monotonic() + START_TIMEOUT_S
    line = b""
    while not line.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([child.stdout], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            break
        piece = os.read(child.stdout.fileno(), 4096)
        if not piece:
            break
        line += piece
    if not line.startswith(prefix.encode()):
        return None
    try:
        ports = json.loads(line[len(prefix):].decode())
    except ValueError:
        return None
    return ports if isinstance(ports, dict) else None


def start_detached(script, state_dir, prefix, port_names, max_lifetime_s, serve_args=(),
                   log_name="peer.log", summary_name=None):
    """Starts `script serve` in a session of its own, for a CTest fixture's setup test.

    Writes one file per name in `port_names` (and, with `summary_name`, all ports as JSON)
    into `state_dir`, then the pid file that `stop_detached` reads. The peer's stderr goes to
    `log_name` there. Returns the ports, or None (the child ended again) when no port line with
    every name came.
    """
    os.makedirs(state_dir, exist_ok=True)
    command = [sys.executable, "-u", os.path.abspath(script), "serve",
               "--max-lifetime-s", str(max_lifetime_s)] + list(serve_args)
    with open(os.path.join(state_dir, log_name), "wb") as log:
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=log,
                                 stdin=subprocess.DEVNULL, start_new_session=True)
    ports = _read_port_line(child, prefix)
    if ports is None or any(not isinstance(ports.get(name), int) for name in port_names):
        child.kill()
        child.wait(STOP_WAIT_S)
        child.stdout.close()
        return None
    for name in port_names:
        write_atomically(os.path.join(state_dir, name), "%d\n" % ports[name])
    if summary_name:
        write_atomically(os.path.join(state_dir, summary_name), json.dumps(ports) + "\n")
    write_atomically(os.path.join(state_dir, "pid"), "%d\n" % child.pid)
    # The peer outlives this command; it writes nothing more to the pipe.
    child.stdout.close()
    return ports


def stop_detached(state_dir, script_name):
    """Ends the peer that start_detached left in `state_dir`: SIGTERM, then SIGKILL, each
    waited for a bounded time. Returns the command's exit status (0 when none is left)."""
    pid_path = os.path.join(state_dir, "pid")
    try:
        with open(pid_path, encoding="utf-8") as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return 0
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if not is_our_process(pid, script_name):
            break
        os.kill(pid, sig)
        deadline = time.monotonic() + STOP_WAIT_S
        while is_our_process(pid, script_name) and time.monotonic() < deadline:
            time.sleep(0.02)  # waiting for another process to exit; bounded
    os.remove(pid_path)
    return 0 if not is_our_process(pid, script_name) else 1
