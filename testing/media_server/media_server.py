#!/usr/bin/env python3
"""Loopback media server for the engine's tests.

It speaks the engine control protocol (an 8-byte header 0xFF 0x01 COMMAND LENGTH, big-endian)
on one UDP port and one TCP port of 127.0.0.1; on TCP the length field cuts the byte stream
into packets. Publishers and players share both ports:
  500 publish request   -> checked (fixed words, token, stream id) and answered with 501
  502 publisher RTP     -> counted per SSRC, relayed to the stream's players as 602, mirrored
  503 publisher RTCP    -> its sender reports feed our report blocks; relayed to players as 603
  600 play request      -> checked and answered with 601 (u32 1, stream id, u16 result)
  603 player RTCP       -> relayed to the publisher as 503
It sends its own receiver report (RR + SDES, optionally REMB) per publisher SSRC about once a
second and generic NACKs when a test asks. Report blocks follow RFC 3550, except that last SR
is the low 32 bits of the sender report's NTP time in milliseconds and delay since last SR is
the hold time in milliseconds shifted left by 16, as the engine reads them. Every received and
sent control packet is recorded.

The control API lives on its own HTTP port under /__peer/ (JSON bodies):
  POST /__peer/reset      forgets records, streams, clients, mirrors, faults and settings
  POST /__peer/settings   {"accept_unknown_streams", "receiver_report_interval_ms",
                          "remb_bitrate", "relay_player_rtcp", "relay_publisher_rtcp", "cname"}
                          (members left out keep their value)
  POST /__peer/stream     {"stream_id": TEXT, "publish_token": TEXT|null, "play_token":
                          TEXT|null, "publish_answer": "answer"|"rtcp_only"|"no_answer"|
                          "undecodable" (a 501 cut short in its stream id),
                          "publish_result": N, "wrong_token_result": N, "answer_play": BOOL,
                          "play_result": N}
  POST /__peer/faults     {"silent": BOOL, "wrong_stream_id": BOOL, "ignore_requests": BOOL,
                          "close_on_request": BOOL (a request's TCP connection is closed
                          unanswered; a UDP request goes unanswered)}
  POST /__peer/mirror     {"stream_id": TEXT, "port": P (0 ends it), "payload_type": -1|PT}
  POST /__peer/nack       {"stream_id": TEXT, "ssrc": N, "seqs": [N, ...]}
  POST /__peer/send       {"stream_id": TEXT, "to": "publisher"|"players", "bytes_b64": B64}
  POST /__peer/close_tcp  {"stream_id": TEXT or ""}
  POST /__peer/restart    {"down_ms": N}: closes both media ports, forgets clients and
                          counters, opens the same ports again after down_ms, then answers
  GET  /__peer/packets    records as JSON; ?since=SEQ&command=C&stream_id=S&direction=in|out
                          &ssrc=N&count=N&timeout_ms=T (waits, bounded, until N match)
                          &limit=N (the first N that match: minutes of a live are read in
                          pages, each answered quickly, by `since` the last seq read)
  GET  /__peer/records    {"kept": N, "dropped": N, "limit": N}: the records held, and those
                          not kept since the limit was reached
  GET  /__peer/stats      the per-SSRC counters behind the receiver reports
  GET  /__peer/clients    the publishers and players the server knows now
  POST /__peer/shutdown   stops the server
Stream ids are accepted as 32 hex digits (byte 15 first) or decimal text, as the engine reads
them, and reported as hex text. Actions answer 409 when they could not be done (no publisher,
silent server).

Commands:
  serve [--udp-port N] [--tcp-port N]   runs in the foreground; prints one line
        'MEDIA_SERVER {"udp_port": U, "tcp_port": T, "control_port": C}' on stdout
  start --state-dir D                   starts a detached server for a CTest fixture; writes
                                        D/udp_port, D/tcp_port, D/control_port, D/pid
  stop  --state-dir D                   stops the server that start left in D
Every socket is bound to 127.0.0.1 and every wait is bounded; a served server ends itself after
--max-lifetime-s.
"""

import base64
import bisect
import collections
import errno
import gc
import os
import queue
import select
import socket
import struct
import sys
import threading
import time

# The start, stop and control-API pieces every loopback peer shares live beside the peers.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "peer_process"))
import peer_process  # noqa: E402
from peer_process import CONTROL_PREFIX, LOOPBACK  # noqa: E402

PORT_LINE_PREFIX = "MEDIA_SERVER "
PORT_NAMES = ("udp_port", "tcp_port", "control_port")

CMD_PUBLISH_REQUEST = 500
CMD_PUBLISH_ANSWER = 501
CMD_PUBLISH_RTP = 502
CMD_PUBLISH_RTCP = 503
CMD_PLAY_REQUEST = 600
CMD_PLAY_ANSWER = 601
CMD_PLAY_RTP = 602
CMD_PLAY_RTCP = 603

HEADER_SIZE = 8
# How a stream's publish requests are answered: a 501 with the result, a 503 of the stream in
# its place (a 501 lost on the way), nothing, or a 501 cut short in its stream id.
PUBLISH_ANSWERS = ("answer", "rtcp_only", "no_answer", "undecodable")
STREAM_ID_SIZE = 16
PUBLISH_REQUEST_FIXED = 73
PLAY_REQUEST_FIXED = 193
ANSWER_SIZE = 30
TOKEN_SIZE = 32
USER_AGENT_SIZE = 128
# The engine's TCP receive buffer: a longer frame could never be delivered, so the stream is
# taken as broken.
MAX_TCP_FRAME = 1048576
MAX_DATAGRAM = 65536

MAX_WAIT_MS = 30000
MAX_RECORDS = 400000
# The records are plain data without reference cycles, yet every full collection of python's
# cycle collector walks all of them (about 0.5 us each): with a few hundred thousand held, the
# server stood still for 100-400 ms every minute or two, long enough for a player's
# retransmissions to miss its playout delay. Every this many records, those held so far are
# frozen out of the collector's walks; they are still freed as usual when dropped.
RECORDS_PER_FREEZE = 10000
MAX_DOWN_MS = 60000
IO_POLL_S = 0.01
ACTION_TIMEOUT_S = 10

# Sequence validation of RFC 3550 appendix A.1.
MAX_DROPOUT = 3000
MAX_MISORDER = 100
RTP_SEQ_MOD = 1 << 16

# Clock rates of the engine's payload types; FEC and unknown types count in video units.
CLOCK_RATES = {96: 90000, 97: 48000, 115: 48000, 116: 48000}
# The engine's XOR and group FEC travel under the media's SSRC with sequence numbers of their
# own; receiver reports count the media only.
FEC_PAYLOAD_TYPES = (126, 127)


class ControlError(ValueError):
    pass


# ---------------------------------------------------------------------------------------------
# Stream ids: 16 bytes, least significant first on the wire; the text is byte 15 first.

def stream_id_from_text(text):
    text = str(text)
    if len(text) == 32:
        out = bytearray(16)
        for pair in range(16):
            try:
                out[15 - pair] = int(text[2 * pair:2 * pair + 2], 16)
            except ValueError:
                out[15 - pair] = 0
        return bytes(out)
    # atoi's reading, clamped to int32, stored little-endian in bytes 0-3.
    i = 0
    while i < len(text) and text[i] in " \t\n\v\f\r":
        i += 1
    negative = False
    if i < len(text) and text[i] in "+-":
        negative = text[i] == "-"
        i += 1
    magnitude = 0
    while i < len(text) and "0" <= text[i] <= "9":
        magnitude = min(magnitude * 10 + ord(text[i]) - 48, 1 << 31)
        i += 1
    value = -magnitude if negative else min(magnitude, (1 << 31) - 1)
    return struct.pack("<I", value & 0xFFFFFFFF) + bytes(12)


def stream_id_text(raw):
    return raw[::-1].hex()


def normalize_stream_id(text):
    return stream_id_text(stream_id_from_text(text))


def altered_stream_id(raw):
    return bytes([raw[0] ^ 0xFF]) + raw[1:]


# ---------------------------------------------------------------------------------------------
# Control packets.

def control_packet(command, body):
    return struct.pack(">BBHI", 0xFF, 0x01, command, HEADER_SIZE + len(body)) + body


def answer_packet(command, raw_stream_id, result):
    return control_packet(command, struct.pack(">I", 1) + raw_stream_id + struct.pack(">H", result))


def undecodable_answer(raw_stream_id):
    """A 501 that ends in the middle of its stream id: whole as a control packet (its length
    field is right, so TCP framing passes it), but neither an answer nor RTCP of the stream."""
    return control_packet(CMD_PUBLISH_ANSWER, struct.pack(">I", 1) + raw_stream_id[:2])


def fixed_text(field):
    return field.split(b"\0", 1)[0].decode("latin-1")


def token_matches(field, expected):
    want = expected.encode("utf-8")[:TOKEN_SIZE]
    return field == want + bytes(TOKEN_SIZE - len(want))


def read_varint(data, pos):
    value = 0
    shift = 0
    while True:
        if pos >= len(data) or shift > 63:
            raise ValueError("truncated varint")
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, pos


def decode_device_id(extension):
    """Field 1 (a string) of the one-field request extension message; unknown fields skipped."""
    pos = 0
    device_id = ""
    while pos < len(extension):
        key, pos = read_varint(extension, pos)
        field, wire_type = key >> 3, key & 7
        if wire_type == 0:
            _, pos = read_varint(extension, pos)
        elif wire_type == 1:
            pos += 8
        elif wire_type == 5:
            pos += 4
        elif wire_type == 2:
            length, pos = read_varint(extension, pos)
            if pos + length > len(extension):
                raise ValueError("extension field runs past its end")
            if field == 1:
                device_id = extension[pos:pos + length].decode("utf-8", "replace")
            pos += length
        else:
            raise ValueError("wire type %d" % wire_type)
        if pos > len(extension):
            raise ValueError("extension field runs past its end")
    return device_id


# ---------------------------------------------------------------------------------------------
# RTCP: our own reading of what arrives, and the packets we send.

def parse_rtcp(data):
    parts = []
    pos = 0
    while pos + 4 <= len(data):
        first, packet_type, length_words = struct.unpack_from(">BBH", data, pos)
        if first >> 6 != 2:
            break
        end = pos + (length_words + 1) * 4
        if end > len(data):
            break
        count = first & 0x1F
        body = data[pos + 4:end]
        part = {"packet_type": packet_type, "count_or_format": count, "sender_ssrc": 0,
                "media_ssrc": 0, "ntp_seconds": 0, "ntp_fraction": 0, "rtp_timestamp": 0,
                "sender_packets": 0, "sender_octets": 0, "report_blocks": [], "cname": "",
                "nack_seqs": [], "remb_bitrate": 0, "remb_ssrcs": []}
        blocks_at = None
        if packet_type == 200 and len(body) >= 24:
            (part["sender_ssrc"], part["ntp_seconds"], part["ntp_fraction"],
             part["rtp_timestamp"], part["sender_packets"],
             part["sender_octets"]) = struct.unpack_from(">IIIIII", body, 0)
            blocks_at = 24
        elif packet_type == 201 and len(body) >= 4:
            part["sender_ssrc"] = struct.unpack_from(">I", body, 0)[0]
            blocks_at = 4
        elif packet_type == 202:
            parse_sdes(body, count, part)
        elif packet_type == 203 and len(body) >= 4:
            part["sender_ssrc"] = struct.unpack_from(">I", body, 0)[0]
        elif packet_type in (205, 206) and len(body) >= 8:
            part["sender_ssrc"], part["media_ssrc"] = struct.unpack_from(">II", body, 0)
            fci = body[8:]
            if packet_type == 205 and count == 1:
                for item in range(len(fci) // 4):
                    packet_id, mask = struct.unpack_from(">HH", fci, item * 4)
                    part["nack_seqs"].append(packet_id)
                    for bit in range(16):
                        if mask & (1 << bit):
                            part["nack_seqs"].append((packet_id + bit + 1) & 0xFFFF)
            elif packet_type == 206 and count == 15 and len(fci) >= 8 and fci[:4] == b"REMB":
                ssrc_count = fci[4]
                exponent = fci[5] >> 2
                mantissa = ((fci[5] & 3) << 16) | struct.unpack_from(">H", fci, 6)[0]
                part["remb_bitrate"] = (mantissa << exponent) & 0xFFFFFFFF
                for i in range(min(ssrc_count, (len(fci) - 8) // 4)):
                    part["remb_ssrcs"].append(struct.unpack_from(">I", fci, 8 + 4 * i)[0])
        if blocks_at is not None:
            for i in range(count):
                at = blocks_at + 24 * i
                if at + 24 > len(body):
                    break
                ssrc, lost_word, highest, jitter, lsr, dlsr = struct.unpack_from(
                    ">IIIIII", body, at)
                cumulative = lost_word & 0xFFFFFF
                if cumulative & 0x800000:
                    cumulative -= 1 << 24
                part["report_blocks"].append({
                    "source_ssrc": ssrc, "fraction_lost": lost_word >> 24,
                    "cumulative_lost": cumulative, "extended_highest_seq": highest,
                    "jitter": jitter, "last_sr": lsr, "delay_since_last_sr": dlsr})
        parts.append(part)
        pos = end
    return parts


def parse_sdes(body, count, part):
    pos = 0
    for chunk in range(count):
        if pos + 4 > len(body):
            return
        ssrc = struct.unpack_from(">I", body, pos)[0]
        if chunk == 0:
            part["sender_ssrc"] = ssrc
        pos += 4
        while pos < len(body) and body[pos] != 0:
            if pos + 2 > len(body):
                return
            item_type, length = body[pos], body[pos + 1]
            if pos + 2 + length > len(body):
                return
            if item_type == 1 and not part["cname"]:
                part["cname"] = body[pos + 2:pos + 2 + length].decode("latin-1")
            pos += 2 + length
        # The zero item ends the chunk; the next chunk starts on a 32-bit boundary.
        pos = (pos + 4) & ~3


def rtcp_header(count, packet_type, total_bytes):
    return struct.pack(">BBH", 0x80 | count, packet_type, total_bytes // 4 - 1)


def build_receiver_report(sender_ssrc, blocks):
    body = struct.pack(">I", sender_ssrc)
    for block in blocks:
        lost = block["cumulative_lost"]
        lost = max(min(lost, 0x7FFFFF), -0x800000) & 0xFFFFFF
        body += struct.pack(">IIIIII", block["source_ssrc"],
                            (block["fraction_lost"] << 24) | lost,
                            block["extended_highest_seq"], block["jitter"], block["last_sr"],
                            block["delay_since_last_sr"])
    return rtcp_header(len(blocks), 201, 4 + len(body)) + body


def build_sdes(ssrc, cname):
    text = cname.encode("latin-1")[:255]
    chunk = struct.pack(">IBB", ssrc, 1, len(text)) + text
    chunk += bytes(4 - len(chunk) % 4)  # 1 to 4 zero bytes end the chunk
    return rtcp_header(1, 202, 4 + len(chunk)) + chunk


def build_remb(sender_ssrc, bitrate, ssrcs):
    exponent = 0
    while bitrate > (0x3FFFF << exponent) and exponent < 63:
        exponent += 1
    mantissa = bitrate >> exponent
    body = struct.pack(">II", sender_ssrc, 0) + b"REMB"
    body += struct.pack(">BBH", len(ssrcs), (exponent << 2) | (mantissa >> 16), mantissa & 0xFFFF)
    body += b"".join(struct.pack(">I", s) for s in ssrcs)
    return rtcp_header(15, 206, 4 + len(body)) + body


def pack_nack_items(seqs):
    items = []
    i = 0
    while i < len(seqs):
        packet_id = seqs[i] & 0xFFFF
        mask = 0
        i += 1
        while i < len(seqs):
            distance = ((seqs[i] - packet_id) & 0xFFFF) - 1
            if not 0 <= distance <= 15:
                break
            mask |= 1 << distance
            i += 1
        items.append((packet_id, mask))
    return items


def build_nack(sender_ssrc, media_ssrc, seqs):
    body = struct.pack(">II", sender_ssrc, media_ssrc)
    body += b"".join(struct.pack(">HH", pid, mask) for pid, mask in pack_nack_items(seqs))
    return rtcp_header(1, 205, 4 + len(body)) + body


def ntp_to_engine_ms(seconds, fraction):
    return (seconds * 1000 + int(fraction / 4294967.296 + 0.5)) & 0xFFFFFFFF


# ---------------------------------------------------------------------------------------------
# Receive statistics of one publisher SSRC (RFC 3550 appendix A.1, A.3 and A.8).

class SsrcCounter:
    def __init__(self, stream_id, ssrc, payload_type, seq):
        self.stream_id = stream_id
        self.ssrc = ssrc
        self.payload_type = payload_type
        self.clock_rate = CLOCK_RATES.get(payload_type, 90000)
        self._restart(seq)
        self.received = 0
        self.jitter_q4 = 0  # jitter times 16
        self.transit = None
        self.last_sr = 0
        self.last_sr_at = None
        self.reports_sent = 0
        self.next_report_at = None

    def _restart(self, seq):
        self.base_seq = seq
        self.max_seq = seq
        self.cycles = 0
        self.bad_seq = RTP_SEQ_MOD + 1
        self.received = 0
        self.expected_prior = 0
        self.received_prior = 0

    def on_packet(self, seq, timestamp, arrival_s):
        udelta = (seq - self.max_seq) & 0xFFFF
        if udelta < MAX_DROPOUT:
            if seq < self.max_seq:
                self.cycles += RTP_SEQ_MOD
            self.max_seq = seq
        elif udelta <= RTP_SEQ_MOD - MAX_MISORDER:
            if seq == self.bad_seq:
                # Two packets in sequence after a big jump: the source restarted its numbering.
                self._restart(seq)
                self.transit = None
            else:
                self.bad_seq = (seq + 1) & 0xFFFF
                return
        self.received += 1
        arrival = int(arrival_s * self.clock_rate)
        transit = (arrival - timestamp) & 0xFFFFFFFF
        if self.transit is not None:
            d = (transit - self.transit) & 0xFFFFFFFF
            if d & 0x80000000:
                d = (1 << 32) - d
            self.jitter_q4 += d - ((self.jitter_q4 + 8) >> 4)
        self.transit = transit

    @property
    def extended_max(self):
        return (self.cycles + self.max_seq) & 0xFFFFFFFF

    @property
    def expected(self):
        return self.cycles + self.max_seq - self.base_seq + 1

    @property
    def cumulative_lost(self):
        return self.expected - self.received

    def on_sender_report(self, seconds, fraction, now_s):
        self.last_sr = ntp_to_engine_ms(seconds, fraction)
        self.last_sr_at = now_s

    def report_block(self, now_s):
        expected = self.expected
        expected_interval = expected - self.expected_prior
        received_interval = self.received - self.received_prior
        self.expected_prior = expected
        self.received_prior = self.received
        lost_interval = expected_interval - received_interval
        if expected_interval == 0 or lost_interval <= 0:
            fraction = 0
        else:
            fraction = min((lost_interval << 8) // expected_interval, 255)
        delay = 0
        if self.last_sr_at is not None:
            delay = (int((now_s - self.last_sr_at) * 1000) << 16) & 0xFFFFFFFF
        return {"source_ssrc": self.ssrc, "fraction_lost": fraction,
                "cumulative_lost": self.cumulative_lost,
                "extended_highest_seq": self.extended_max, "jitter": self.jitter_q4 >> 4,
                "last_sr": self.last_sr, "delay_since_last_sr": delay}

    def to_json(self):
        return {"stream_id": self.stream_id, "ssrc": self.ssrc,
                "payload_type": self.payload_type, "packets": self.received,
                "extended_highest_seq": self.extended_max, "expected": self.expected,
                "cumulative_lost": self.cumulative_lost, "jitter": self.jitter_q4 >> 4,
                "receiver_reports_sent": self.reports_sent}


# ---------------------------------------------------------------------------------------------
# Clients.

class UdpClient:
    transport = "udp"
    connection_id = 0

    def __init__(self, address):
        self.address = address

    @property
    def peer_port(self):
        return self.address[1]

    def key(self):
        return ("udp", self.address)


class TcpConnection:
    transport = "tcp"

    def __init__(self, sock, address, connection_id):
        self.sock = sock
        self.address = address
        self.connection_id = connection_id
        self.inbox = bytearray()
        self.outbox = bytearray()
        self.closed = False

    @property
    def peer_port(self):
        return self.address[1]

    def key(self):
        return ("tcp", self.connection_id)


def default_settings():
    return {"accept_unknown_streams": True, "receiver_report_interval_ms": 1000,
            "remb_bitrate": 0, "relay_player_rtcp": True, "relay_publisher_rtcp": True,
            "cname": "media-server.sorvetil.test"}


def default_faults():
    return {"silent": False, "wrong_stream_id": False, "ignore_requests": False,
            "close_on_request": False}


def normalize_stream_config(raw):
    if not isinstance(raw, dict) or "stream_id" not in raw:
        raise ControlError("a stream needs a stream_id")
    answer = raw.get("publish_answer", "answer")
    if answer not in PUBLISH_ANSWERS:
        raise ControlError("unknown publish_answer %r" % answer)

    def token(name):
        value = raw.get(name)
        return None if value is None else str(value)

    def result(name, default):
        value = int(raw.get(name, default))
        if not 0 <= value <= 0xFFFF:
            raise ControlError("%s out of range" % name)
        return value

    return {"stream_id": normalize_stream_id(raw["stream_id"]),
            "publish_token": token("publish_token"), "play_token": token("play_token"),
            "publish_answer": answer, "publish_result": result("publish_result", 0),
            "wrong_token_result": result("wrong_token_result", 1),
            "answer_play": bool(raw.get("answer_play", True)),
            "play_result": result("play_result", 0)}


# ---------------------------------------------------------------------------------------------
# The server: one I/O thread owns every media socket; the control threads hand it actions.

class MediaServer:
    def __init__(self, udp_port=0, tcp_port=0, verbose=False):
        self.verbose = verbose
        self.lock = threading.Condition()  # guards every field below but the sockets
        self.records = []
        self.next_seq = 1
        self.dropped_records = 0
        self.settings = default_settings()
        self.faults = default_faults()
        self.streams = {}      # hex stream id -> config
        self.mirrors = {}      # (hex stream id, payload type) -> port
        self.publishers = {}   # hex stream id -> client
        self.players = {}      # hex stream id -> {client key: client}
        self.counters = {}     # (hex stream id, ssrc) -> SsrcCounter
        self.generation = 0    # grows each time the media ports open
        self.stopping = threading.Event()
        # Owned by the I/O thread.
        self.actions = queue.Queue()
        self.wake_r, self.wake_w = socket.socketpair()
        self.wake_r.setblocking(False)
        self.wake_w.setblocking(False)
        self.udp = None
        self.listener = None
        self.connections = {}
        self.next_connection_id = 1
        self.reopen_at = None
        self.mirror_socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._open_ports(udp_port, tcp_port)
        self.udp_port = self.udp.getsockname()[1]
        self.tcp_port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._run, daemon=True)

    # --- sockets -------------------------------------------------------------------------------

    def _open_ports(self, udp_port, tcp_port):
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        udp.bind((LOOPBACK, udp_port))
        udp.setblocking(False)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            # The same port must open again right after a restart, with connections in
            # TIME_WAIT.
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((LOOPBACK, tcp_port))
            listener.listen(16)
        except OSError:
            udp.close()
            listener.close()
            raise
        listener.setblocking(False)
        self.udp, self.listener = udp, listener
        with self.lock:
            self.generation += 1
            self.lock.notify_all()

    def _close_ports(self):
        for conn in list(self.connections.values()):
            self._close_connection(conn)
        for sock in (self.udp, self.listener):
            if sock is not None:
                sock.close()
        self.udp = self.listener = None

    def _close_connection(self, conn):
        if conn.closed:
            return
        conn.closed = True
        try:
            conn.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.sock.close()
        self.connections.pop(conn.connection_id, None)
        with self.lock:
            self._forget_client(conn.key())

    def _forget_client(self, key):
        for stream_id, client in list(self.publishers.items()):
            if client.key() == key:
                del self.publishers[stream_id]
        for players in self.players.values():
            players.pop(key, None)

    def start(self):
        self.thread.start()

    def stop(self):
        self.stopping.set()
        with self.lock:
            self.lock.notify_all()
        self._wake()

    def wait(self, timeout_s):
        self.stopping.wait(timeout_s)
        self.thread.join(5)

    def _wake(self):
        try:
            self.wake_w.send(b"x")
        except OSError:
            pass

    def call(self, function):
        """Runs function() on the I/O thread and returns its result (bounded wait)."""
        done = threading.Event()
        box = {}

        def action():
            try:
                box["result"] = function()
            except Exception as error:  # handed back to the control thread
                box["error"] = error
            done.set()

        self.actions.put(action)
        self._wake()
        if not done.wait(ACTION_TIMEOUT_S):
            raise ControlError("the I/O thread did not run the action")
        if "error" in box:
            raise box["error"]
        return box["result"]

    def _run(self):
        while not self.stopping.is_set():
            while True:
                try:
                    action = self.actions.get_nowait()
                except queue.Empty:
                    break
                action()
            now = time.monotonic()
            if self.reopen_at is not None and now >= self.reopen_at:
                try:
                    self._open_ports(self.udp_port, self.tcp_port)
                    self.reopen_at = None
                except OSError:
                    # Someone holds a port for a moment; the restart waits for it, bounded by
                    # the control request's wait.
                    self._close_ports()
                    self.reopen_at = now + 0.1
            readers = [self.wake_r]
            if self.udp is not None:
                readers += [self.udp, self.listener]
            readers += [c.sock for c in self.connections.values()]
            writers = [c.sock for c in self.connections.values() if c.outbox]
            try:
                readable, writable, _ = select.select(readers, writers, [], IO_POLL_S)
            except (OSError, ValueError):
                continue
            for sock in readable:
                if sock is self.wake_r:
                    try:
                        self.wake_r.recv(4096)
                    except OSError:
                        pass
                elif sock is self.udp:
                    self._read_udp()
                elif sock is self.listener:
                    self._accept()
                else:
                    conn = self._connection_of(sock)
                    if conn is not None:
                        self._read_tcp(conn)
            for sock in writable:
                conn = self._connection_of(sock)
                if conn is not None:
                    self._flush(conn)
            self._send_due_reports(time.monotonic())
        self._close_ports()

    def _connection_of(self, sock):
        for conn in self.connections.values():
            if conn.sock is sock:
                return conn
        return None

    def _read_udp(self):
        for _ in range(256):
            if self.udp is None:
                return
            try:
                data, address = self.udp.recvfrom(MAX_DATAGRAM)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                # An ICMP error from an earlier send to a client that went away.
                continue
            self._on_packet(bytes(data), UdpClient(address), datagram=True)

    def _accept(self):
        try:
            sock, address = self.listener.accept()
        except OSError:
            return
        sock.setblocking(False)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn = TcpConnection(sock, address, self.next_connection_id)
        self.next_connection_id += 1
        self.connections[conn.connection_id] = conn

    def _read_tcp(self, conn):
        try:
            data = conn.sock.recv(MAX_DATAGRAM)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if not data:
            self._close_connection(conn)
            return
        conn.inbox += data
        while len(conn.inbox) >= HEADER_SIZE and not conn.closed:
            version = conn.inbox[1]
            total = struct.unpack_from(">I", conn.inbox, 4)[0]
            if version != 1 or total < HEADER_SIZE or total > MAX_TCP_FRAME:
                # Without a trustworthy length the stream cannot be cut any further.
                self._record_broken_frame(conn, version, total)
                self._close_connection(conn)
                return
            if len(conn.inbox) < total:
                return
            packet = bytes(conn.inbox[:total])
            del conn.inbox[:total]
            self._on_packet(packet, conn, datagram=False)

    def _record_broken_frame(self, conn, version, total):
        record = self._base_record("in", conn, bytes(conn.inbox[:HEADER_SIZE]))
        record["error"] = "unusable frame header (version %d, length %d); connection closed" % (
            version, total)
        with self.lock:
            self._store(record)

    def _flush(self, conn):
        while conn.outbox and not conn.closed:
            try:
                sent = conn.sock.send(conn.outbox)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                self._close_connection(conn)
                return
            del conn.outbox[:sent]

    def _transmit(self, client, data):
        if isinstance(client, TcpConnection):
            if client.closed:
                return False
            client.outbox += data
            self._flush(client)
            return not client.closed
        if self.udp is None:
            return False
        try:
            self.udp.sendto(data, client.address)
            return True
        except OSError:
            return False

    # --- records -------------------------------------------------------------------------------

    def _base_record(self, direction, client, data):
        record = {"seq": 0, "time": time.time(), "monotonic": time.monotonic(),
                  "direction": direction,
                  "transport": client.transport, "peer_port": client.peer_port,
                  "connection_id": client.connection_id, "command": 0, "total_length": 0,
                  "stream_id": "", "raw": data, "error": "", "token": "", "device_id": "",
                  "extension": b"", "user_agent": "", "result": -1, "has_rtp": False,
                  "ssrc": 0, "rtp_seq": 0, "rtp_timestamp": 0, "payload_type": 0,
                  "marker": False, "payload": b"", "rtcp": []}
        if len(data) >= HEADER_SIZE:
            record["command"], record["total_length"] = struct.unpack_from(">HI", data, 2)
        if len(data) >= HEADER_SIZE + STREAM_ID_SIZE and record["command"] not in (
                CMD_PUBLISH_REQUEST, CMD_PLAY_REQUEST, CMD_PUBLISH_ANSWER, CMD_PLAY_ANSWER):
            record["stream_id"] = stream_id_text(data[8:24])
            record["payload"] = data[24:]
        return record

    def _store(self, record):
        if len(self.records) >= MAX_RECORDS:
            self.dropped_records += 1
            return
        record["seq"] = self.next_seq
        self.next_seq += 1
        self.records.append(record)
        if self.next_seq % RECORDS_PER_FREEZE == 0:
            gc.freeze()
        self.lock.notify_all()

    def _send(self, client, data):
        """Sends one control packet we built and records it. Caller holds the lock."""
        record = self._base_record("out", client, data)
        describe_packet(record, data)
        if self._transmit(client, data):
            self._store(record)
            return True
        return False

    # --- protocol ------------------------------------------------------------------------------

    def _on_packet(self, data, client, datagram):
        record = self._base_record("in", client, data)
        if len(data) < HEADER_SIZE:
            record["error"] = "%d bytes: no control header" % len(data)
        elif data[1] != 1:
            record["error"] = "version byte %d" % data[1]
        elif datagram and record["total_length"] != len(data):
            record["error"] = "length field %d, datagram %d bytes" % (record["total_length"],
                                                                      len(data))
        else:
            describe_packet(record, data)
        with self.lock:
            self._store(record)
            if record["error"]:
                return
            handler = {CMD_PUBLISH_REQUEST: self._on_publish_request,
                       CMD_PUBLISH_RTP: self._on_publisher_rtp,
                       CMD_PUBLISH_RTCP: self._on_publisher_rtcp,
                       CMD_PLAY_REQUEST: self._on_play_request,
                       CMD_PLAY_RTCP: self._on_player_rtcp}.get(record["command"])
            if handler is not None:
                handler(record, data, client)

    def _wire_stream_id(self, raw):
        return altered_stream_id(raw) if self.faults["wrong_stream_id"] else raw

    def _on_publish_request(self, record, data, client):
        stream_id = record["stream_id"]
        config = self.streams.get(stream_id)
        raw_id = data[12:28]
        if config is None:
            result = 0 if self.settings["accept_unknown_streams"] else 1
            mode = "answer"
        elif config["publish_token"] is not None and not token_matches(
                data[36:68], config["publish_token"]):
            result, mode = config["wrong_token_result"], config["publish_answer"]
        else:
            result, mode = config["publish_result"], config["publish_answer"]
        if self._closed_on_request(client):
            return
        if result == 0:
            self.publishers[stream_id] = client
        if self.faults["silent"] or self.faults["ignore_requests"] or mode == "no_answer":
            return
        wire_id = self._wire_stream_id(raw_id)
        if mode == "undecodable":
            self._send(client, undecodable_answer(wire_id))
            return
        if mode == "rtcp_only":
            if result == 0:
                compound = build_receiver_report(0, []) + build_sdes(0, self.settings["cname"])
                self._send(client, control_packet(CMD_PUBLISH_RTCP, wire_id + compound))
            return
        self._send(client, answer_packet(CMD_PUBLISH_ANSWER, wire_id, result))

    def _on_play_request(self, record, data, client):
        stream_id = record["stream_id"]
        config = self.streams.get(stream_id)
        raw_id = data[12:28]
        answer = True
        if config is None:
            result = 0 if self.settings["accept_unknown_streams"] else 1
        elif config["play_token"] is not None and not token_matches(data[28:60],
                                                                    config["play_token"]):
            result, answer = config["wrong_token_result"], config["answer_play"]
        else:
            result, answer = config["play_result"], config["answer_play"]
        if not answer or self._closed_on_request(client):
            return
        if result == 0:
            self.players.setdefault(stream_id, {})[client.key()] = client
        if self.faults["silent"] or self.faults["ignore_requests"]:
            return
        self._send(client, answer_packet(CMD_PLAY_ANSWER, self._wire_stream_id(raw_id), result))

    def _closed_on_request(self, client):
        """With the close_on_request fault, a request's TCP connection is closed unanswered (the
        client's receive fails); a UDP request is left unanswered. Caller holds the lock."""
        if not self.faults["close_on_request"]:
            return False
        if isinstance(client, TcpConnection):
            # The reading loop stops at a closed connection, so nothing after this request is
            # taken from it.
            self._close_connection(client)
        return True

    def _is_publisher(self, stream_id, client):
        publisher = self.publishers.get(stream_id)
        return publisher is not None and publisher.key() == client.key()

    def _players_of(self, stream_id):
        return list(self.players.get(stream_id, {}).values())

    def _count_media(self, stream_id, record):
        key = (stream_id, record["ssrc"])
        counter = self.counters.get(key)
        if counter is None:
            counter = SsrcCounter(stream_id, record["ssrc"], record["payload_type"],
                                  record["rtp_seq"])
            interval = self.settings["receiver_report_interval_ms"]
            counter.next_report_at = time.monotonic() + interval / 1000.0
            self.counters[key] = counter
        counter.on_packet(record["rtp_seq"], record["rtp_timestamp"], time.monotonic())

    def _on_publisher_rtp(self, record, data, client):
        stream_id = record["stream_id"]
        if not self._is_publisher(stream_id, client):
            record["error"] = "RTP from a client without an accepted publish request"
            return
        if not record["has_rtp"]:
            return
        if record["payload_type"] not in FEC_PAYLOAD_TYPES:
            self._count_media(stream_id, record)
        rtp = record["payload"]
        for pt in (-1, record["payload_type"]):
            port = self.mirrors.get((stream_id, pt))
            if port:
                try:
                    self.mirror_socket.sendto(rtp, (LOOPBACK, port))
                except OSError:
                    pass
        if self.faults["silent"]:
            return
        packet = control_packet(CMD_PLAY_RTP, self._wire_stream_id(data[8:24]) + rtp)
        for player in self._players_of(stream_id):
            self._send(player, packet)

    def _on_publisher_rtcp(self, record, data, client):
        stream_id = record["stream_id"]
        if not self._is_publisher(stream_id, client):
            record["error"] = "RTCP from a client without an accepted publish request"
            return
        now = time.monotonic()
        for part in record["rtcp"]:
            if part["packet_type"] == 200:
                counter = self.counters.get((stream_id, part["sender_ssrc"]))
                if counter is not None:
                    counter.on_sender_report(part["ntp_seconds"], part["ntp_fraction"], now)
        if self.faults["silent"] or not self.settings["relay_publisher_rtcp"]:
            return
        packet = control_packet(CMD_PLAY_RTCP, self._wire_stream_id(data[8:24]) + data[24:])
        for player in self._players_of(stream_id):
            self._send(player, packet)

    def _on_player_rtcp(self, record, data, client):
        stream_id = record["stream_id"]
        if client.key() not in self.players.get(stream_id, {}):
            record["error"] = "RTCP from a client without an accepted play request"
            return
        publisher = self.publishers.get(stream_id)
        if self.faults["silent"] or not self.settings["relay_player_rtcp"] or publisher is None:
            return
        self._send(publisher, control_packet(
            CMD_PUBLISH_RTCP, self._wire_stream_id(data[8:24]) + data[24:]))

    def _send_due_reports(self, now):
        with self.lock:
            interval = self.settings["receiver_report_interval_ms"]
            if interval <= 0:
                return
            for (stream_id, ssrc), counter in self.counters.items():
                if counter.next_report_at is None or now < counter.next_report_at:
                    continue
                counter.next_report_at = now + interval / 1000.0
                publisher = self.publishers.get(stream_id)
                if publisher is None or self.faults["silent"]:
                    continue
                compound = build_receiver_report(ssrc, [counter.report_block(now)])
                compound += build_sdes(ssrc, self.settings["cname"])
                if self.settings["remb_bitrate"]:
                    compound += build_remb(ssrc, self.settings["remb_bitrate"], [ssrc])
                raw_id = self._wire_stream_id(stream_id_from_text(stream_id))
                if self._send(publisher, control_packet(CMD_PUBLISH_RTCP, raw_id + compound)):
                    counter.reports_sent += 1

    # --- actions from the control API (run on the I/O thread) ---------------------------------

    def send_nack(self, stream_id, ssrc, seqs):
        with self.lock:
            publisher = self.publishers.get(stream_id)
            if publisher is None or self.faults["silent"]:
                return False
            compound = build_nack(ssrc, ssrc, seqs)
            raw_id = self._wire_stream_id(stream_id_from_text(stream_id))
            return self._send(publisher, control_packet(CMD_PUBLISH_RTCP, raw_id + compound))

    def send_raw(self, stream_id, to, data):
        with self.lock:
            if self.faults["silent"]:
                return False
            if to == "publisher":
                targets = [self.publishers[stream_id]] if stream_id in self.publishers else []
            else:
                targets = self._players_of(stream_id)
            sent = [self._send(target, data) for target in targets]
            return bool(sent) and all(sent)

    def close_tcp(self, stream_id):
        doomed = []
        with self.lock:
            for conn in self.connections.values():
                if not stream_id:
                    doomed.append(conn)
                    continue
                publisher = self.publishers.get(stream_id)
                if publisher is not None and publisher.key() == conn.key():
                    doomed.append(conn)
                elif conn.key() in self.players.get(stream_id, {}):
                    doomed.append(conn)
        for conn in doomed:
            self._close_connection(conn)
        return len(doomed)

    def close_for_restart(self, down_ms):
        self._close_ports()
        with self.lock:
            self.publishers.clear()
            self.players.clear()
            self.counters.clear()
            generation = self.generation
        self.reopen_at = time.monotonic() + down_ms / 1000.0
        return generation

    def reset(self):
        with self.lock:
            self.records = []
            self.dropped_records = 0
            self.settings = default_settings()
            self.faults = default_faults()
            self.streams.clear()
            self.mirrors.clear()
            self.publishers.clear()
            self.players.clear()
            self.counters.clear()
            self.lock.notify_all()
        for conn in list(self.connections.values()):
            self._close_connection(conn)
        return True

    def wait_for_generation(self, generation, timeout_s):
        deadline = time.monotonic() + timeout_s
        with self.lock:
            while self.generation == generation and not self.stopping.is_set():
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return False
                self.lock.wait(remaining)
            return self.generation != generation

    def matching(self, since, command, stream_id, direction, ssrc):
        # Records are in seq order: a waiting query looks only at the tail after `since`.
        start = bisect.bisect_right(self.records, since, key=lambda r: r["seq"])
        return [r for r in self.records[start:]
                if r["seq"] > since
                and (command is None or r["command"] == command)
                and (stream_id is None or r["stream_id"] == stream_id)
                and (direction is None or r["direction"] == direction)
                and (ssrc is None or names_ssrc(r, ssrc))]

    def snapshot(self, since, count, timeout_ms, command, stream_id, direction, ssrc, limit=0):
        deadline = time.monotonic() + min(max(timeout_ms, 0), MAX_WAIT_MS) / 1000.0
        with self.lock:
            while True:
                chosen = self.matching(since, command, stream_id, direction, ssrc)
                remaining = deadline - time.monotonic()
                if len(chosen) >= count or remaining <= 0 or self.stopping.is_set():
                    return [record_to_json(r) for r in (chosen[:limit] if limit > 0 else chosen)]
                self.lock.wait(remaining)


def names_ssrc(record, ssrc):
    if record["has_rtp"]:
        return record["ssrc"] == ssrc
    for part in record["rtcp"]:
        if ssrc in (part["sender_ssrc"], part["media_ssrc"]):
            return True
        if any(block["source_ssrc"] == ssrc for block in part["report_blocks"]):
            return True
    return False


def describe_packet(record, data):
    """Fills the command-specific fields of a record and its format errors."""
    command = record["command"]
    try:
        if command == CMD_PUBLISH_REQUEST:
            describe_request(record, data, PUBLISH_REQUEST_FIXED)
        elif command == CMD_PLAY_REQUEST:
            describe_request(record, data, PLAY_REQUEST_FIXED)
        elif command in (CMD_PUBLISH_ANSWER, CMD_PLAY_ANSWER):
            if len(data) < ANSWER_SIZE:
                record["error"] = "answer of %d bytes" % len(data)
                return
            record["stream_id"] = stream_id_text(data[12:28])
            record["result"] = struct.unpack_from(">H", data, 28)[0]
        elif command in (CMD_PUBLISH_RTP, CMD_PLAY_RTP):
            if len(data) < HEADER_SIZE + STREAM_ID_SIZE + 12:
                record["error"] = "RTP packet shorter than 12 bytes"
                return
            rtp = data[24:]
            if rtp[0] >> 6 != 2:
                record["error"] = "RTP version %d" % (rtp[0] >> 6)
                return
            record["has_rtp"] = True
            record["marker"] = bool(rtp[1] & 0x80)
            record["payload_type"] = rtp[1] & 0x7F
            record["rtp_seq"], record["rtp_timestamp"], record["ssrc"] = struct.unpack_from(
                ">HII", rtp, 2)
        elif command in (CMD_PUBLISH_RTCP, CMD_PLAY_RTCP):
            if len(data) < HEADER_SIZE + STREAM_ID_SIZE + 4:
                record["error"] = "no RTCP after the stream id"
                return
            record["rtcp"] = parse_rtcp(data[24:])
            if not record["rtcp"]:
                record["error"] = "no readable RTCP packet"
    except (ValueError, struct.error, IndexError) as error:
        record["error"] = str(error)


def describe_request(record, data, fixed):
    if len(data) < fixed:
        record["error"] = "request of %d bytes, at least %d expected" % (len(data), fixed)
        return
    first_word = struct.unpack_from(">I", data, 8)[0]
    record["stream_id"] = stream_id_text(data[12:28])
    if fixed == PUBLISH_REQUEST_FIXED:
        second_word = struct.unpack_from(">Q", data, 28)[0]
        token, flag = data[36:68], data[68]
        problems = [] if second_word == 2 else ["second word %d" % second_word]
    else:
        token, flag = data[28:60], data[60]
        record["user_agent"] = fixed_text(data[61:189])
        problems = []
    extension_length = struct.unpack_from(">I", data, fixed - 4)[0]
    record["token"] = fixed_text(token)
    if first_word != 1:
        problems.append("first word %d" % first_word)
    if flag != 2:
        problems.append("flag %d" % flag)
    if fixed + extension_length != len(data):
        problems.append("extension length %d in a packet of %d bytes" % (extension_length,
                                                                          len(data)))
    else:
        record["extension"] = data[fixed:]
        record["device_id"] = decode_device_id(record["extension"])
    record["error"] = "; ".join(problems)


def record_to_json(record):
    out = dict(record)
    out["raw_b64"] = base64.b64encode(out.pop("raw")).decode("ascii")
    out["payload_b64"] = base64.b64encode(out.pop("payload")).decode("ascii")
    out["extension_b64"] = base64.b64encode(out.pop("extension")).decode("ascii")
    return out


# ---------------------------------------------------------------------------------------------
# Control API.

class ControlHandler(peer_process.ControlHandlerBase):
    server_version = "sorvetil-media-server"
    peer_name = "media_server"
    body_limit = 64 * 1024 * 1024
    body_error = ControlError

    def peer(self):
        return self.server.media

    def do_GET(self):  # noqa: N802 - the base class's name
        media = self.server.media
        path, params = peer_process.control_target(self.path)
        try:
            if path == CONTROL_PREFIX + "packets":
                command = int(params["command"]) if "command" in params else None
                stream_id = (normalize_stream_id(params["stream_id"])
                             if "stream_id" in params else None)
                direction = params.get("direction")
                if direction not in (None, "in", "out"):
                    raise ControlError("direction is in or out")
                ssrc = int(params["ssrc"]) if "ssrc" in params else None
                self._send_json(200, media.snapshot(
                    int(params.get("since", "0")), int(params.get("count", "0")),
                    int(params.get("timeout_ms", "0")), command, stream_id, direction, ssrc,
                    int(params.get("limit", "0"))))
            elif path == CONTROL_PREFIX + "records":
                with media.lock:
                    held = {"kept": len(media.records), "dropped": media.dropped_records,
                            "limit": MAX_RECORDS}
                self._send_json(200, held)
            elif path == CONTROL_PREFIX + "stats":
                with media.lock:
                    stats = [c.to_json() for c in media.counters.values()]
                self._send_json(200, stats)
            elif path == CONTROL_PREFIX + "clients":
                with media.lock:
                    clients = [client_json("publisher", s, c)
                               for s, c in media.publishers.items()]
                    for stream_id, players in media.players.items():
                        clients += [client_json("player", stream_id, c)
                                    for c in players.values()]
                self._send_json(200, clients)
            elif path == CONTROL_PREFIX + "ports":
                self._send_json(200, {"udp_port": media.udp_port, "tcp_port": media.tcp_port})
            else:
                self._send_json(404, {"error": "unknown control request"})
        except (ValueError, KeyError, TypeError) as error:
            self._send_json(400, {"error": str(error)})

    def do_POST(self):  # noqa: N802 - the base class's name
        media = self.server.media
        path = self.path.partition("?")[0]
        try:
            body = self._body()
            name = path[len(CONTROL_PREFIX):] if path.startswith(CONTROL_PREFIX) else ""
            if name == "reset":
                media.call(media.reset)
                self._send_json(200, {"ok": True})
            elif name == "settings":
                apply_settings(media, body)
                self._send_json(200, {"ok": True})
            elif name == "stream":
                config = normalize_stream_config(body)
                with media.lock:
                    media.streams[config["stream_id"]] = config
                self._send_json(200, {"ok": True})
            elif name == "faults":
                with media.lock:
                    for key in default_faults():
                        if key in body:
                            media.faults[key] = bool(body[key])
                self._send_json(200, {"ok": True})
            elif name == "mirror":
                stream_id = normalize_stream_id(body["stream_id"])
                port = int(body.get("port", 0))
                payload_type = int(body.get("payload_type", -1))
                if not 0 <= port <= 65535:
                    raise ControlError("port out of range")
                with media.lock:
                    if port:
                        media.mirrors[(stream_id, payload_type)] = port
                    else:
                        media.mirrors.pop((stream_id, payload_type), None)
                self._send_json(200, {"ok": True})
            elif name == "nack":
                stream_id = normalize_stream_id(body["stream_id"])
                ssrc = int(body["ssrc"]) & 0xFFFFFFFF
                seqs = [int(s) & 0xFFFF for s in body.get("seqs", [])]
                if not seqs:
                    raise ControlError("a NACK needs sequence numbers")
                ok = media.call(lambda: media.send_nack(stream_id, ssrc, seqs))
                self._send_json(200 if ok else 409, {"ok": ok})
            elif name == "send":
                stream_id = normalize_stream_id(body["stream_id"])
                to = body.get("to", "publisher")
                if to not in ("publisher", "players"):
                    raise ControlError("to is publisher or players")
                data = base64.b64decode(body.get("bytes_b64", ""))
                ok = media.call(lambda: media.send_raw(stream_id, to, data))
                self._send_json(200 if ok else 409, {"ok": ok})
            elif name == "close_tcp":
                text = body.get("stream_id") or ""
                stream_id = normalize_stream_id(text) if text else ""
                closed = media.call(lambda: media.close_tcp(stream_id))
                self._send_json(200, {"ok": True, "closed": closed})
            elif name == "restart":
                down_ms = min(max(int(body.get("down_ms", 0)), 0), MAX_DOWN_MS)
                generation = media.call(lambda: media.close_for_restart(down_ms))
                ok = media.wait_for_generation(generation, down_ms / 1000.0 + ACTION_TIMEOUT_S)
                self._send_json(200 if ok else 409, {"ok": ok})
            elif name == "shutdown":
                self._send_json(200, {"ok": True})
                media.stop()
            else:
                self._send_json(404, {"error": "unknown control request"})
        except (ValueError, KeyError, TypeError) as error:
            self._send_json(400, {"error": str(error)})


def apply_settings(media, body):
    with media.lock:
        updated = dict(media.settings)
        for key, default in default_settings().items():
            if key in body:
                updated[key] = type(default)(body[key])
        if updated["receiver_report_interval_ms"] < 0 or updated["remb_bitrate"] < 0:
            raise ControlError("negative setting")
        old_interval = media.settings["receiver_report_interval_ms"]
        media.settings = updated
        if updated["receiver_report_interval_ms"] != old_interval:
            now = time.monotonic()
            for counter in media.counters.values():
                counter.next_report_at = now + updated["receiver_report_interval_ms"] / 1000.0


def client_json(role, stream_id, client):
    return {"role": role, "stream_id": stream_id, "transport": client.transport,
            "peer_port": client.peer_port, "connection_id": client.connection_id}


class ControlServer(peer_process.LoopbackHTTPServer):
    def __init__(self, media):
        super().__init__(ControlHandler)
        self.media = media


# ---------------------------------------------------------------------------------------------
# Commands.

def serve(args):
    media = MediaServer(args.udp_port, args.tcp_port, args.verbose)
    control = ControlServer(media)
    peer_process.stop_on_signals(media.stop)
    media.start()
    peer_process.serve_in_thread(control)
    peer_process.announce_ports(PORT_LINE_PREFIX, {
        "udp_port": media.udp_port, "tcp_port": media.tcp_port,
        "control_port": control.server_address[1]})
    media.wait(args.max_lifetime_s)
    media.stop()
    media.thread.join(5)
    control.shutdown()
    control.server_close()
    return 0


def is_our_server(pid):
    return peer_process.is_our_process(pid, "media_server.py")


def start(args):
    ports = peer_process.start_detached(__file__, args.state_dir, PORT_LINE_PREFIX, PORT_NAMES,
                                        args.max_lifetime_s, log_name="server.log")
    if ports is None:
        sys.stderr.write("media_server: the server did not report its ports\n")
        return 1
    return 0


def stop(args):
    return peer_process.stop_detached(args.state_dir, "media_server.py")


def main(argv):
    parser, serve_parser, _ = peer_process.command_parser(__doc__)
    serve_parser.add_argument("--udp-port", type=int, default=0)
    serve_parser.add_argument("--tcp-port", type=int, default=0)
    args = parser.parse_args(argv)
    return {"serve": serve, "start": start, "stop": stop}[args.command](args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
