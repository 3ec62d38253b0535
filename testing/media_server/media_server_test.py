#!/usr/bin/env python3
"""Checks of the loopback media server: a served server driven over loopback with hand-made
control packets, the receive counters with an injected clock, and tshark's reading of the RTCP
the server writes."""

import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # the source folder stays clean
import media_server  # noqa: E402

SCRIPT = os.path.join(HERE, "media_server.py")
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))
STREAM = "000102030405060708090a0b0c0d0e0f"
WAIT_S = 5


def stream_bytes(text=STREAM):
    return media_server.stream_id_from_text(text)


def header(command, total):
    return struct.pack(">BBHI", 0xFF, 1, command, total)


def publish_request(token="token-1", device_id="", stream=STREAM, first_word=1):
    extension = b""
    if device_id:
        text = device_id.encode()
        extension = bytes([0x0A, len(text)]) + text
    body = struct.pack(">I", first_word) + stream_bytes(stream) + struct.pack(">Q", 2)
    body += token.encode()[:32].ljust(32, b"\0") + b"\x02" + struct.pack(">I", len(extension))
    return header(500, 8 + len(body) + len(extension)) + body + extension


def play_request(token="play-1", user_agent="agent/1.0", stream=STREAM):
    body = struct.pack(">I", 1) + stream_bytes(stream) + token.encode().ljust(32, b"\0")
    body += b"\x02" + user_agent.encode().ljust(128, b"\0") + struct.pack(">I", 0)
    return header(600, 8 + len(body)) + body


def rtp(seq, timestamp=0, ssrc=0x1234, payload_type=96, payload=b"\x65media"):
    return struct.pack(">BBHII", 0x80, payload_type, seq & 0xFFFF, timestamp & 0xFFFFFFFF,
                       ssrc) + payload


def wrap(command, inner, stream=STREAM):
    return header(command, 24 + len(inner)) + stream_bytes(stream) + inner


def sender_report(ssrc, seconds, fraction):
    return struct.pack(">BBHIIIIII", 0x80, 200, 6, ssrc, seconds, fraction, 0, 10, 1000)


class Served:
    """One server process for the whole module."""

    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, "-u", SCRIPT, "serve", "--max-lifetime-s", "300"],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode()
        assert line.startswith("MEDIA_SERVER "), line
        ports = json.loads(line[len("MEDIA_SERVER "):])
        self.udp_port = ports["udp_port"]
        self.tcp_port = ports["tcp_port"]
        self.control_port = ports["control_port"]

    def call(self, method, name, body=None, expect=200):
        url = "http://127.0.0.1:%d/__peer/%s" % (self.control_port, name)
        data = json.dumps(body).encode() if body is not None else (b"" if method == "POST"
                                                                  else None)
        request = urllib.request.Request(url, data=data, method=method)
        try:
            with OPENER.open(request, timeout=30) as answer:
                status, text = answer.status, answer.read()
        except urllib.error.HTTPError as error:
            status, text = error.code, error.read()
        if expect is not None:
            assert status == expect, (name, status, text)
        return json.loads(text)

    def packets(self, **query):
        text = "&".join("%s=%s" % item for item in query.items())
        return self.call("GET", "packets?" + text)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


SERVER = None


def setUpModule():
    global SERVER
    SERVER = Served()


def tearDownModule():
    SERVER.stop()


class Client:
    """A publisher or player on UDP or TCP, reading whole control packets."""

    def __init__(self, transport):
        self.transport = transport
        if transport == "udp":
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.sock.connect(("127.0.0.1", SERVER.udp_port))
        else:
            self.sock = socket.create_connection(("127.0.0.1", SERVER.tcp_port), timeout=WAIT_S)
        self.sock.settimeout(WAIT_S)
        self.pending = b""

    def send(self, data):
        self.sock.sendall(data) if self.transport == "tcp" else self.sock.send(data)

    def receive(self, timeout=WAIT_S):
        """The next control packet, or None when none came in time."""
        self.sock.settimeout(timeout)
        try:
            if self.transport == "udp":
                return self.sock.recv(65536)
            while True:
                if len(self.pending) >= 8:
                    total = struct.unpack_from(">I", self.pending, 4)[0]
                    if len(self.pending) >= total:
                        packet, self.pending = self.pending[:total], self.pending[total:]
                        return packet
                piece = self.sock.recv(65536)
                if not piece:
                    return b""
                self.pending += piece
        except socket.timeout:
            return None

    def receive_command(self, command, timeout=WAIT_S):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            packet = self.receive(max(deadline - time.monotonic(), 0.01))
            if not packet:
                return packet
            if struct.unpack_from(">H", packet, 2)[0] == command:
                return packet
        return None

    def close(self):
        self.sock.close()


def answer_result(packet):
    return struct.unpack_from(">H", packet, 28)[0]


class ServerCase(unittest.TestCase):
    def setUp(self):
        SERVER.call("POST", "reset")
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()

    def client(self, transport="udp"):
        client = Client(transport)
        self.clients.append(client)
        return client

    def publisher(self, transport="udp"):
        client = self.client(transport)
        client.send(publish_request())
        answer = client.receive_command(501)
        self.assertEqual(answer_result(answer), 0)
        return client

    def player(self, transport="udp"):
        client = self.client(transport)
        client.send(play_request())
        self.assertEqual(answer_result(client.receive_command(601)), 0)
        return client


class PublishRequestTest(ServerCase):
    def test_answers_by_token_and_stream(self):
        # (configured stream, accept unknown streams, token sent, expected 501 result)
        cases = [
            (None, True, "any", 0),
            (None, False, "any", 1),
            ({"publish_token": "secret"}, True, "secret", 0),
            ({"publish_token": "secret"}, True, "wrong", 7),
            ({"publish_token": "x" * 40}, True, "x" * 32, 0),  # cut to 32 as it travels
            ({"publish_token": None, "publish_result": 5}, True, "any", 5),
        ]
        for stream, accept_unknown, token, expected in cases:
            with self.subTest(stream=stream, token=token):
                SERVER.call("POST", "reset")
                SERVER.call("POST", "settings", {"accept_unknown_streams": accept_unknown})
                if stream is not None:
                    SERVER.call("POST", "stream", dict(stream, stream_id=STREAM,
                                                       wrong_token_result=7))
                client = self.client()
                client.send(publish_request(token=token))
                answer = client.receive_command(501)
                self.assertEqual(len(answer), 30)
                self.assertEqual(answer[12:28], stream_bytes())
                self.assertEqual(answer_result(answer), expected)
                publishers = [c for c in SERVER.call("GET", "clients")
                              if c["role"] == "publisher"]
                self.assertEqual(len(publishers), 1 if expected == 0 else 0)

    def test_records_the_request_fields(self):
        client = self.client()
        client.send(publish_request(token="tok", device_id="abc"))
        client.receive_command(501)
        record = SERVER.packets(command=500)[0]
        self.assertEqual(record["error"], "")
        self.assertEqual(record["stream_id"], STREAM)
        self.assertEqual(record["token"], "tok")
        self.assertEqual(record["device_id"], "abc")
        self.assertEqual(base64.b64decode(record["extension_b64"]), b"\x0a\x03abc")
        self.assertEqual(record["total_length"], 78)

    def test_broken_requests_are_recorded_and_not_answered(self):
        good = publish_request(device_id="abc")
        cases = {
            "length field": good[:4] + struct.pack(">I", len(good) + 1) + good[8:],
            "extension length": good[:69] + struct.pack(">I", 9) + good[73:],
            "first word": publish_request(first_word=3),
            "short": header(500, 40) + bytes(32),
        }
        client = self.client()
        for name, packet in cases.items():
            with self.subTest(name):
                since = SERVER.packets()[-1]["seq"] if SERVER.packets() else 0
                client.send(packet)
                records = SERVER.packets(since=since, count=1, timeout_ms=WAIT_S * 1000)
                self.assertNotEqual(records[0]["error"], "")
                self.assertIsNone(client.receive(0.2))

    def test_answer_modes_and_faults(self):
        SERVER.call("POST", "stream", {"stream_id": STREAM, "publish_answer": "rtcp_only"})
        client = self.client()
        client.send(publish_request())
        packet = client.receive()
        self.assertEqual(struct.unpack_from(">H", packet, 2)[0], 503)
        self.assertEqual(packet[8:24], stream_bytes())

        SERVER.call("POST", "stream", {"stream_id": STREAM, "publish_answer": "no_answer"})
        client.send(publish_request())
        self.assertIsNone(client.receive(0.3))

        SERVER.call("POST", "stream", {"stream_id": STREAM})
        SERVER.call("POST", "faults", {"wrong_stream_id": True})
        client.send(publish_request())
        answer = client.receive_command(501)
        self.assertNotEqual(answer[8 + 4:8 + 8], stream_bytes()[:4])
        self.assertEqual(answer[13:28], stream_bytes()[1:])

        SERVER.call("POST", "faults", {"wrong_stream_id": False, "silent": True})
        client.send(publish_request())
        self.assertIsNone(client.receive(0.3))
        self.assertEqual(len(SERVER.packets(command=500)), 4)

    def test_undecodable_answer_ends_inside_the_stream_id(self):
        SERVER.call("POST", "stream", {"stream_id": STREAM, "publish_answer": "undecodable"})
        for transport in ("udp", "tcp"):
            with self.subTest(transport):
                client = self.client(transport)
                client.send(publish_request())
                answer = client.receive_command(501)
                # A whole control packet (header, first word, two bytes of the stream id)...
                self.assertEqual(answer, header(501, 14) + struct.pack(">I", 1) +
                                 stream_bytes()[:2])
                # ...and nothing after it on the connection.
                self.assertIsNone(client.receive(0.2))
        sent = SERVER.packets(command=501, direction="out")
        self.assertEqual([r["total_length"] for r in sent], [14, 14])
        SERVER.call("POST", "stream", {"stream_id": STREAM, "publish_answer": "garbled"},
                    expect=400)

    def test_close_on_request_closes_tcp_and_leaves_udp_unanswered(self):
        SERVER.call("POST", "faults", {"close_on_request": True})
        for request in (publish_request(), play_request()):
            tcp = self.client("tcp")
            tcp.send(request)
            self.assertEqual(tcp.receive(), b"")  # closed by the server, nothing sent
            udp = self.client("udp")
            udp.send(request)
            self.assertIsNone(udp.receive(0.3))
        self.assertEqual(len(SERVER.packets(command=500)), 2)
        self.assertEqual(len(SERVER.packets(command=600)), 2)
        self.assertEqual(SERVER.packets(direction="out"), [])
        self.assertEqual(SERVER.call("GET", "clients"), [])
        SERVER.call("POST", "faults", {"close_on_request": False})
        self.publisher("tcp")


class RelayTest(ServerCase):
    def test_media_and_rtcp_reach_the_other_side(self):
        for publisher_transport, player_transport in (("udp", "tcp"), ("tcp", "udp")):
            with self.subTest(publisher=publisher_transport, player=player_transport):
                SERVER.call("POST", "reset")
                publisher = self.publisher(publisher_transport)
                player = self.player(player_transport)
                packets = [rtp(seq, seq * 3000) for seq in range(10)]
                for packet in packets:
                    publisher.send(wrap(502, packet))
                for packet in packets:
                    relayed = player.receive_command(602)
                    self.assertEqual(relayed, wrap(602, packet))
                stored = SERVER.packets(command=502, count=10, timeout_ms=WAIT_S * 1000)
                self.assertEqual([r["rtp_seq"] for r in stored], list(range(10)))
                self.assertEqual(stored[3]["rtp_timestamp"], 9000)
                self.assertEqual(stored[0]["ssrc"], 0x1234)
                self.assertEqual(stored[0]["transport"], publisher_transport)
                self.assertEqual(base64.b64decode(stored[5]["payload_b64"]), packets[5])
                # Read in pages of 4 from where the last one ended: the same ten, in order.
                paged, since = [], 0
                while True:
                    page = SERVER.packets(command=502, since=since, limit=4)
                    paged += page
                    if len(page) < 4:
                        break
                    since = page[-1]["seq"]
                self.assertEqual([r["seq"] for r in paged], [r["seq"] for r in stored])
                held = SERVER.call("GET", "records")
                self.assertEqual((held["dropped"], held["limit"]), (0, media_server.MAX_RECORDS))
                self.assertGreaterEqual(held["kept"], 20)

                report = sender_report(0x1234, 100, 200)
                publisher.send(wrap(503, report))
                self.assertEqual(player.receive_command(603), wrap(603, report))
                feedback = media_server.build_nack(0x1234, 0x1234, [4])
                player.send(wrap(603, feedback))
                self.assertEqual(publisher.receive_command(503), wrap(503, feedback))

    def test_media_without_acceptance_is_not_relayed(self):
        player = self.player()
        stranger = self.client()
        stranger.send(wrap(502, rtp(1)))
        record = SERVER.packets(command=502, count=1, timeout_ms=WAIT_S * 1000)[0]
        self.assertIn("without an accepted publish request", record["error"])
        self.assertIsNone(player.receive_command(602, 0.3))

    def test_wrong_stream_id_fault_changes_relayed_packets(self):
        publisher = self.publisher()
        player = self.player()
        SERVER.call("POST", "faults", {"wrong_stream_id": True})
        publisher.send(wrap(502, rtp(1)))
        relayed = player.receive_command(602)
        self.assertNotEqual(relayed[8:24], stream_bytes())
        self.assertEqual(relayed[24:], rtp(1))

    def test_mirror_gets_plain_rtp(self):
        sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sink.close)
        sink.bind(("127.0.0.1", 0))
        sink.settimeout(WAIT_S)
        SERVER.call("POST", "mirror", {"stream_id": STREAM, "port": sink.getsockname()[1],
                                       "payload_type": 97})
        publisher = self.publisher()
        publisher.send(wrap(502, rtp(1, payload_type=96)))
        publisher.send(wrap(502, rtp(2, payload_type=97)))
        self.assertEqual(sink.recv(65536), rtp(2, payload_type=97))


class TcpFramingTest(ServerCase):
    def test_split_and_joined_packets(self):
        client = self.client("tcp")
        request = publish_request()
        for byte in request:  # one byte per segment
            client.sock.send(bytes([byte]))
            time.sleep(0.001)  # lets each byte leave as its own segment
        self.assertEqual(answer_result(client.receive_command(501)), 0)
        joined = b"".join(wrap(502, rtp(seq)) for seq in range(5))
        client.sock.sendall(joined[:30])
        client.sock.sendall(joined[30:])
        records = SERVER.packets(command=502, count=5, timeout_ms=WAIT_S * 1000)
        self.assertEqual([r["rtp_seq"] for r in records], list(range(5)))
        self.assertTrue(all(r["error"] == "" for r in records))

    def test_unusable_header_closes_the_connection(self):
        client = self.client("tcp")
        client.send(b"\xff\x02\x01\xf4\x00\x00\x00\x49" + bytes(65))
        self.assertEqual(client.receive(), b"")
        record = SERVER.packets(count=1, timeout_ms=WAIT_S * 1000)[0]
        self.assertIn("connection closed", record["error"])

    def test_close_tcp_ends_the_stream_connections(self):
        publisher = self.publisher("tcp")
        other = self.client("tcp")
        other.send(publish_request(stream="42"))
        other.receive_command(501)
        self.assertEqual(SERVER.call("POST", "close_tcp", {"stream_id": STREAM})["closed"], 1)
        self.assertEqual(publisher.receive(), b"")
        self.assertIsNone(other.receive(0.2))


class ReportTest(ServerCase):
    def test_receiver_report_after_a_loss_pattern(self):
        # Reports start only once every packet is in, so the first one covers the whole
        # pattern and the sender report.
        SERVER.call("POST", "settings", {"receiver_report_interval_ms": 0,
                                         "remb_bitrate": 500000})
        publisher = self.publisher()
        base = 65500  # the numbers wrap inside the run
        lost = {base + 10, base + 11, base + 50}
        for i in range(100):
            if base + i not in lost:
                publisher.send(wrap(502, rtp(base + i, i * 3000)))
            if i % 4 == 3:
                # FEC under the same SSRC numbers its packets apart: they are no media.
                publisher.send(wrap(502, rtp(7000 + i // 4, i * 3000, payload_type=127)))
        publisher.send(wrap(503, sender_report(0x1234, 3900000000, 0x80000000)))
        SERVER.packets(command=503, direction="in", count=1, timeout_ms=WAIT_S * 1000)
        sent_at = time.monotonic()
        SERVER.call("POST", "settings", {"receiver_report_interval_ms": 300})
        packet = publisher.receive_command(503)
        held_ms = (time.monotonic() - sent_at) * 1000
        self.assertEqual(packet[8:24], stream_bytes())
        parts = media_server.parse_rtcp(packet[24:])
        self.assertEqual([p["packet_type"] for p in parts], [201, 202, 206])
        self.assertEqual(parts[0]["sender_ssrc"], 0x1234)
        block = parts[0]["report_blocks"][0]
        self.assertEqual(block["source_ssrc"], 0x1234)
        self.assertEqual(block["extended_highest_seq"], 65536 + (base + 99) % 65536)
        self.assertEqual(block["cumulative_lost"], 3)
        self.assertEqual(block["fraction_lost"], 3 * 256 // 100)
        self.assertEqual(block["last_sr"], (3900000000 * 1000 + 500) & 0xFFFFFFFF)
        self.assertLessEqual(block["delay_since_last_sr"] >> 16, held_ms + 400)
        self.assertEqual(parts[2]["remb_bitrate"], 500000)
        verdict = tshark_rtcp(packet[24:], ["rtcp.senderssrc", "rtcp.ssrc.fraction",
                                            "rtcp.ssrc.cum_nr", "rtcp.ssrc.ext_high",
                                            "rtcp.ssrc.lsr", "rtcp.sdes.text",
                                            "rtcp.psfb.remb.fci.br_exp",
                                            "rtcp.psfb.remb.fci.br_mantissa"])
        fields = verdict.split("\t")
        # The RR and the REMB both name the publisher's SSRC as their sender.
        self.assertEqual(fields[0], "0x00001234,0x00001234")
        self.assertEqual(int(fields[1]), 7)
        self.assertEqual(int(fields[2]), 3)
        self.assertEqual(int(fields[3]), block["extended_highest_seq"])
        self.assertEqual(int(fields[4], 0), block["last_sr"])
        self.assertEqual(fields[5], "media-server.sorvetil.test")
        self.assertEqual(int(fields[7]) << int(fields[6]), 500000)
        stats = SERVER.call("GET", "stats")[0]
        self.assertEqual(stats["packets"], 97)
        self.assertEqual(stats["cumulative_lost"], 3)

        # The next report covers only the interval since this one: nothing lost in it.
        publisher.send(wrap(502, rtp(base + 100, 300000)))
        later = media_server.parse_rtcp(publisher.receive_command(503)[24:])
        self.assertEqual(later[0]["report_blocks"][0]["fraction_lost"], 0)
        self.assertEqual(later[0]["report_blocks"][0]["cumulative_lost"], 3)

    def test_silence_stops_reports(self):
        SERVER.call("POST", "settings", {"receiver_report_interval_ms": 100})
        publisher = self.publisher()
        publisher.send(wrap(502, rtp(1)))
        self.assertIsNotNone(publisher.receive_command(503))
        SERVER.call("POST", "faults", {"silent": True})
        publisher.receive_command(503, 0.1)  # one may have been on its way
        self.assertIsNone(publisher.receive_command(503, 0.5))

    def test_nack_on_request(self):
        publisher = self.publisher()
        SERVER.call("POST", "nack", {"stream_id": STREAM, "ssrc": 0x1234,
                                     "seqs": [100, 101, 105, 117, 118]})
        packet = publisher.receive_command(503)
        inner = packet[24:]
        self.assertEqual(inner[:2], b"\x81\xcd")
        self.assertEqual(inner[12:], struct.pack(">HHHH", 100, 0x0011, 117, 0x0001))
        verdict = tshark_rtcp(inner, ["rtcp.rtpfb.nack_pid", "rtcp.rtpfb.nack_blp"])
        # tshark lists every sequence number the items ask for.
        self.assertEqual(verdict, "100,101,105,117,118\t0x0011,0x0001")
        SERVER.call("POST", "nack", {"stream_id": "99", "ssrc": 1, "seqs": [1]}, expect=409)


class RestartTest(ServerCase):
    def test_restart_keeps_ports_and_records(self):
        publisher = self.publisher("tcp")
        udp_before = SERVER.call("GET", "ports")
        SERVER.call("POST", "restart", {"down_ms": 200})
        self.assertEqual(publisher.receive(), b"")
        self.assertEqual(SERVER.call("GET", "ports"), udp_before)
        self.assertEqual(SERVER.call("GET", "clients"), [])
        again = self.publisher("tcp")
        self.assertIsNotNone(again)
        self.publisher("udp")
        self.assertEqual(len(SERVER.packets(command=500)), 3)


class CounterTest(unittest.TestCase):
    """The receive counters with arrival times given by the test."""

    def test_jitter_follows_rfc3550(self):
        counter = media_server.SsrcCounter(STREAM, 1, 96, 0)
        # 90 kHz media every 40 ms; arrivals alternate 0 and 10 ms late, so |D| = 900 each time
        # after the first pair.
        jitter = 0.0
        for i in range(50):
            late = 0.010 if i % 2 else 0.0
            counter.on_packet(i, i * 3600, i * 0.040 + late)
            if i:
                jitter += (900 - jitter) / 16
        self.assertAlmostEqual(counter.jitter_q4 / 16, jitter, delta=1)

    def test_sequence_cases(self):
        # (arrival order, expected, received, extended highest)
        cases = [
            ([10, 11, 13], 4, 3, 13),
            ([65534, 65535, 0, 1], 4, 4, 65537),
            ([5, 7, 6], 3, 3, 7),  # reordered
            ([5, 5, 6], 2, 3, 6),  # duplicate counts as received
            ([5, 6, 30000, 7], 3, 3, 7),  # one stray jump is not counted
            ([5, 6, 30000, 30001], 1, 1, 30001),  # two in a row restart the numbering
        ]
        for order, expected, received, highest in cases:
            with self.subTest(order=order):
                counter = media_server.SsrcCounter(STREAM, 1, 96, order[0])
                for t, seq in enumerate(order):
                    counter.on_packet(seq, 0, t * 0.01)
                self.assertEqual(counter.expected, expected)
                self.assertEqual(counter.received, received)
                self.assertEqual(counter.extended_max, highest)

    def test_delay_since_last_sr_uses_the_hold_time(self):
        counter = media_server.SsrcCounter(STREAM, 1, 96, 0)
        counter.on_packet(0, 0, 0.0)
        counter.on_sender_report(10, 0x40000000, 1.000)
        block = counter.report_block(1.250)
        self.assertEqual(block["last_sr"], 10250)
        self.assertEqual(block["delay_since_last_sr"], 250 << 16)


class StreamIdTest(unittest.TestCase):
    def test_text_forms(self):
        cases = [
            (STREAM, bytes(range(15, -1, -1))),
            ("12345", b"\x39\x30" + bytes(14)),
            ("-1", b"\xff\xff\xff\xff" + bytes(12)),
            ("99999999999", b"\xff\xff\xff\x7f" + bytes(12)),
        ]
        for text, raw in cases:
            with self.subTest(text=text):
                self.assertEqual(media_server.stream_id_from_text(text), raw)
        self.assertEqual(media_server.normalize_stream_id("12345"), "0" * 24 + "00003039")


def tshark_rtcp(compound, fields):
    """tshark's reading of one RTCP compound carried in a UDP datagram. The setup script
    installs tshark, so a missing one fails the test (a check left out would pass unnoticed)."""
    tshark = shutil.which("tshark")
    if tshark is None:
        raise AssertionError("tshark is not installed (scripts/setup installs it)")
    udp = struct.pack(">HHHH", 40000, 40001, 8 + len(compound), 0) + compound
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                     socket.inet_aton("127.0.0.1"), socket.inet_aton("127.0.0.1"))
    ethernet = bytes(12) + b"\x08\x00"
    frame = ethernet + ip + udp
    pcap = struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1)
    pcap += struct.pack("<IIII", 0, 0, len(frame), len(frame)) + frame
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "rtcp.pcap")
        with open(path, "wb") as out:
            out.write(pcap)
        command = [tshark, "-r", path, "-d", "udp.port==40001,rtcp", "-T", "fields",
                   "-E", "occurrence=a", "-E", "aggregator=,"]
        for field in fields:
            command += ["-e", field]
        output = subprocess.run(command, capture_output=True, text=True, timeout=60,
                                env=dict(os.environ, HOME=folder), check=True).stdout
    return output.strip("\n")


if __name__ == "__main__":
    unittest.main()
