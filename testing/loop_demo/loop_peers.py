"""The loopback peers of one run scripted for the loop's roads, and what they recorded.

Offers: `control(port, name, body=None)` (one control-API call of a peer), `media_packets`
(media_server's records, read in pages), `script_rtp_road`
(http_peer's live-API answers and media_server's stream for the page's own stream),
`serve_uploaded_sdp` (the uploaded SDP served back to the player), `mirror_media_to` and
`MirrorCapture` (the plain-RTP mirror received on a loopback port, written as a pcap for tshark), `recorded_requests`,
`NetemProxy` (netem_proxy in front of media_server's UDP port, and its counters at the end).
"""

import base64
import json
import re
import socket
import struct
import threading
import time
import urllib.request

import loop_processes
import loop_scripts

CONTROL_TIMEOUT_S = 20
# Large enough for a key picture's burst of mirrored packets.
MIRROR_RECEIVE_BUFFER = 8 << 20


def control(port, name, body=None, query=""):
    """POSTs `body` (or GETs when None) to the peer's /__peer/NAME; returns the parsed answer."""
    url = "http://127.0.0.1:%d/__peer/%s%s" % (port, name, query)
    data = None if body is None else json.dumps(body).encode("utf-8")
    request = urllib.request.Request(url, data=data, method="GET" if body is None else "POST",
                                     headers={"Content-Type": "application/json"})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(request, timeout=CONTROL_TIMEOUT_S) as answer:
        return json.loads(answer.read() or b"null")


# media_server's records are read this many at a time: a listing of minutes of a live in one
# answer took the server longer to make than a control call waits.
PACKETS_PAGE = 5000


def media_packets(control_port, **filters):
    """media_server's records that match `filters` (its packets query: command, direction, ...),
    all of them, read page by page in the order the server stored them."""
    records, since = [], 0
    while True:
        query = dict(filters, since=since, limit=PACKETS_PAGE)
        page = control(control_port, "packets", query="?" + "&".join(
            "%s=%s" % item for item in query.items()))
        records += page
        if len(page) < PACKETS_PAGE:
            return records
        since = page[-1]["seq"]


def _answer(http_port, route, body, status=200):
    control(http_port, "script", {"route": route, "default": {"status": status, "body": body}})


def rtp_schedule(http_port, media_ports, udp_port=None):
    """The live API's answer to the upload schedule: the page's stream on media_server, whose
    UDP side is reached at `udp_port` when given (a proxy in front of it)."""
    url = "http://127.0.0.1:%d/sdp/loop" % http_port
    udp_port = udp_port or media_ports["udp_port"]
    return {"Code": 0, "Data": {
        "Url": url, "StreamId": loop_scripts.SERVER_STREAM_ID,
        "ServerTcpPort": media_ports["tcp_port"], "ServerUdpPort": udp_port,
        "UploadToken": loop_scripts.SERVER_UPLOAD_TOKEN}}


def script_rtp_road(http_port, media_ports, udp_port=None):
    """The live API hands out the page's stream on media_server, which accepts it; publisher
    and player reach its UDP side at `udp_port` when given (a proxy in front of it)."""
    url = "http://127.0.0.1:%d/sdp/loop" % http_port
    udp_port = udp_port or media_ports["udp_port"]
    schedule = rtp_schedule(http_port, media_ports, udp_port)
    play = {"Code": "Success", "Rtp": [{
        "Format": "Sdp", "StreamId": loop_scripts.SERVER_STREAM_ID,
        "TcpPort": media_ports["tcp_port"], "UdpPort": udp_port,
        "PlayToken": loop_scripts.SERVER_PLAY_TOKEN, "Url": url}]}
    for route in ("report", "log_control"):
        _answer(http_port, route, "{}")
    for route in ("stats_rtp_start", "stats_rtp_report", "encoder_report",
                  "stats_flv_start", "stats_flv_report"):
        _answer(http_port, route, "{}")
    _answer(http_port, "sdp_upload", "")
    _answer(http_port, "upload_schedule", json.dumps(schedule))
    _answer(http_port, "play_schedule", json.dumps(play))
    control(media_ports["control_port"], "stream", {
        "stream_id": loop_scripts.SERVER_STREAM_ID,
        "publish_token": loop_scripts.SERVER_UPLOAD_TOKEN,
        "play_token": loop_scripts.SERVER_PLAY_TOKEN})


def script_private_road(http_port, private_ports, sink):
    """The live API names private_server as the upload address; the server accepts the stream
    and joins its FLV data into `sink`."""
    answer = {"Code": "Success", "Data": {
        "StreamId": loop_scripts.SERVER_STREAM_ID, "UploadToken": loop_scripts.SERVER_UPLOAD_TOKEN,
        "ServerIP": "127.0.0.1", "ServerTcpPort": private_ports["tcp_port"]}}
    _answer(http_port, "upload_dispatch", json.dumps(answer))
    control(private_ports["control_port"], "answer", {"mode": "accept"})
    control(private_ports["control_port"], "sink", {"path": sink, "stream_id": ""})


def recorded_requests(http_port):
    """http_peer's recorded requests, bodies decoded."""
    requests = control(http_port, "requests")
    for request in requests:
        request["body_bytes"] = base64.b64decode(request.get("body_b64") or "")
    return requests


def serve_uploaded_sdp(http_port):
    """Answers the player's SDP fetch with what the publisher uploaded; False before any upload."""
    uploads = [r for r in recorded_requests(http_port)
               if r["method"] == "PUT" and r["path"].startswith("/sdp/")]
    if not uploads:
        return False
    control(http_port, "script", {"route": "sdp_fetch", "default": {
        "status": 200, "body_b64": base64.b64encode(uploads[-1]["body_bytes"]).decode()}})
    return True


class LoopbackUdpReceiver:
    """Receives the datagrams sent to a port of 127.0.0.1 on a thread of its own, handing each
    to `on_datagram(arrival time, bytes)`, until stopped."""

    def __init__(self, receive_buffer=MIRROR_RECEIVE_BUFFER):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.settimeout(0.1)
        self.port = self.socket.getsockname()[1]
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._receive, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def on_datagram(self, at, data):
        raise NotImplementedError

    def _receive(self):
        while not self.stopping.is_set():
            try:
                data = self.socket.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            self.on_datagram(time.time(), data)

    def stop(self):
        """Ends the thread, then hands over what had arrived and was not read yet, so what a
        sender that has ended sent is all there."""
        if self.stopping.is_set():
            return
        self.stopping.set()
        self.thread.join(5)
        if not self.thread.is_alive():
            self.socket.setblocking(False)
            while True:
                try:
                    data = self.socket.recv(65536)
                except OSError:
                    break
                self.on_datagram(time.time(), data)
        self.socket.close()


class MirrorCapture(LoopbackUdpReceiver):
    """media_server's plain-RTP mirror of the stream: every datagram kept with its arrival
    time, then written as a pcap (Ethernet/IPv4/UDP) for tshark."""

    def __init__(self):
        super().__init__()
        self.datagrams = []  # (arrival time, bytes), appended by the thread only
        self.start()

    def on_datagram(self, at, data):
        self.datagrams.append((at, data))

    def write_pcap(self, path, source_port=40000):
        with open(path, "wb") as out:
            out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
            for number, (at, data) in enumerate(self.datagrams):
                frame = _udp_frame(data, source_port, self.port, number & 0xFFFF)
                seconds = int(at)
                out.write(struct.pack("<IIII", seconds, int((at - seconds) * 1e6),
                                      len(frame), len(frame)))
                out.write(frame)


def _checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def _udp_frame(payload, source_port, destination_port, ip_id):
    loopback = socket.inet_aton("127.0.0.1")
    udp_length = 8 + len(payload)
    pseudo = loopback + loopback + struct.pack("!BBH", 0, 17, udp_length)
    udp = struct.pack("!HHHH", source_port, destination_port, udp_length, 0) + payload
    udp_sum = _checksum(pseudo + udp) or 0xFFFF
    udp = udp[:6] + struct.pack("!H", udp_sum) + udp[8:]
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + udp_length, ip_id, 0, 64, 17, 0,
                     loopback, loopback)
    ip = ip[:10] + struct.pack("!H", _checksum(ip)) + ip[12:]
    ethernet = b"\0" * 12 + b"\x08\x00"
    return ethernet + ip + udp


def mirror_media_to(media_ports, port):
    """The stream's video (96) and audio (97) packets to `port`; the engine's repair packets,
    which repeat sequence numbers of the audio stream under type 127, are left out."""
    for payload_type in (96, 97):
        control(media_ports["control_port"], "mirror", {
            "stream_id": loop_scripts.SERVER_STREAM_ID, "port": port,
            "payload_type": payload_type})



class NetemProxy(loop_processes.Peer):
    """netem_proxy in UDP mode in front of `target_port`, impairing both directions with
    `impairment` (its flags); each client that speaks to it is a peer of its own for the
    target. Its counters are read from its output once it has stopped."""

    def __init__(self, program, target_port, impairment, folder, env, max_seconds):
        super().__init__("netem_proxy", [
            program, "--mode", "udp", "--target-port", str(target_port), "--seed", "7",
            "--drop-log", "/dev/null", "--max-seconds", str(max_seconds)] + list(impairment),
            folder, env)

    @staticmethod
    def ports_of(line):
        match = re.match(r"listening udp 127\.0\.0\.1:(\d+)\n", line)
        return {"udp_port": int(match.group(1))} if match else None

    def counters(self):
        """{"fwd"|"rev": {"received": n, "dropped": n, ...}} of a stopped proxy."""
        with open(self.stdout_path, encoding="utf-8", errors="replace") as out:
            text = out.read()
        return {direction: {key: int(value) for key, value in re.findall(r"(\w+)=(\d+)", rest)}
                for direction, rest in re.findall(r"^counters (fwd|rev) (.*)$", text, re.M)}
