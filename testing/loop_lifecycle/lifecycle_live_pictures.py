"""The page's lives end on a fact of the run rather than after a fixed time: a live runs the
length the case gives it and then on, until its pictures are at the server. On a machine whose
cores are all taken a live's first pictures can come seconds after its start (the encoder gets
too little time and drops the oldest behind it, as it is meant to), and a live stopped at a
fixed time then carried fewer pictures than the judges ask of every live. The judges ask the
same; the page only waits for what they ask, within a bound.

The driver watches the road's server from a thread of its own: media_server's mirror (the
video streams, by their RTP time stamps) or private_server's records (the FLV tags of coded
pictures, by connection). Each live has a stream of its own, and the lives follow one another:
the k-th stream is the k-th live's."""

import base64
import os
import threading
import time

import loop_peers

# How long past its own length the page keeps a live going for its pictures to reach the
# server; a live that has fewer by then is stopped, and judged with what it had.
PICTURES_WAIT_MS = 30000
POLL_S = 0.2


def live_file(folder, number):
    """The file the driver writes once the `number`-th live (from 1) has its pictures."""
    return os.path.join(folder, "live-%02d-pictures" % number)


def page_wait(folder, number):
    """The page's step after a live's own length: on until its pictures are at the server."""
    return {"pause_ms": PICTURES_WAIT_MS, "until_file": live_file(folder, number)}


def coded_picture_stamp(tag):
    """The time stamp (ms) of an FLV tag of coded pictures (type 9, AVC packet type 1 at byte
    12), or None for any other tag."""
    if len(tag) < 13 or tag[0] & 0x1F != 9 or tag[12] != 1:
        return None
    return int.from_bytes(tag[4:7], "big") | tag[7] << 24


def lives_with_pictures(lives, streams, minimum):
    """The numbers (from 1) of the first `lives` lives that have `minimum` pictures or more in
    `streams` [(first arrival, pictures)]: the lives follow one another, each with a stream of
    its own, so the k-th stream to begin is the k-th live's. (When the page's line of a start
    is read, its live's first pictures may have come already: the driver reads the page's
    output late on a loaded machine, so the lines' times do not bound the streams.)"""
    ordered = sorted(streams)
    return [number for number, (_, pictures) in enumerate(ordered[:lives], 1)
            if pictures >= minimum]


class LivePictures:
    """For each live the page starts (its `start_call`), once `minimum` of its pictures are at
    the server, writes its file into `folder`. `run` is the LifecycleRun: its road, its server
    and, on the RTP road, its mirror."""

    def __init__(self, run, folder, start_call, minimum):
        self.run = run
        self.folder = folder
        self.start_call = start_call
        self.minimum = minimum
        self.lock = threading.Condition()
        self.starts = []  # the page's monotonic times of its start calls
        self.reached = {}  # live number: monotonic time its pictures were there
        self.looks = 0  # the server's streams read so far
        self.stopping = threading.Event()
        self.thread = None
        self.since = 0  # private_server: the last record read
        self.connections = {}  # private_server: connection: (first arrival, {time stamps})

    def on_line(self, line):
        if line.get("call") != self.start_call:
            return
        with self.lock:
            self.starts.append(line["at"])
        if self.thread is None:
            self.thread = threading.Thread(target=self._watch, daemon=True)
            self.thread.start()

    def wait(self, number, timeout_s):
        """Until the `number`-th live has its pictures; False after `timeout_s`."""
        with self.lock:
            return self.lock.wait_for(lambda: number in self.reached, timeout_s)

    def seconds_to_pictures(self):
        """{live number: seconds from its start call to its pictures at the server}."""
        with self.lock:
            return {number: round(at - self.starts[number - 1], 2)
                    for number, at in sorted(self.reached.items())}

    def _streams(self):
        """[(first arrival, pictures)] of the server's streams so far."""
        if self.run.args.road == "rtp":
            video, _ = self.run.mirror_streams()
            return [(packets[0][2], len({packet[1] for packet in packets}))
                    for _, packets in video]
        records = loop_peers.control(self.run.server.ports["control_port"], "packets",
                                     query="?command=356&since=%d" % self.since)
        for record in records:
            self.since = max(self.since, record["seq"])
            stamp = None if record.get("error") else coded_picture_stamp(
                base64.b64decode(record.get("payload_b64", "")))
            if stamp is not None:
                first, stamps = self.connections.setdefault(record["connection"],
                                                            (record["monotonic"], set()))
                stamps.add(stamp)
        return [(first, len(stamps)) for first, stamps in self.connections.values()]

    def _watch(self):
        while not self.stopping.wait(POLL_S):
            try:
                streams = self._streams()
            except (OSError, ValueError, KeyError):
                continue  # the server is out (an outage) or busy: asked again
            with self.lock:
                for number in lives_with_pictures(len(self.starts), streams, self.minimum):
                    if number in self.reached:
                        continue
                    self.reached[number] = time.monotonic()
                    open(live_file(self.folder, number), "w", encoding="utf-8").close()
                self.looks += 1
                self.lock.notify_all()

    def wait_looks(self, count, timeout_s):
        """Until the server's streams were read `count` times more; False after `timeout_s`."""
        with self.lock:
            wanted = self.looks + count
            return self.lock.wait_for(lambda: self.looks >= wanted, timeout_s)

    def finish(self):
        self.stopping.set()
        if self.thread:
            self.thread.join(30)
