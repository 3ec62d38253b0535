"""H.264 as it left the service: access units rebuilt from RTP packets (RFC 6184 single NAL
units, STAP-A and FU-A), and the option text x264 writes into its SEI."""

import re

START_CODE = b"\x00\x00\x00\x01"
STAP_A = 24
FU_A = 28
# x264's own record of its settings: "x264 - core N ... - options: key=value key=value ...".
X264_OPTIONS = re.compile(rb"x264 - core \d+[ -~]*? - options: ([ -~]+)")


class AccessUnit:
    """One picture: its RTP time stamp, the arrival time of its first packet, its NAL units."""

    def __init__(self, timestamp, first_arrival):
        self.timestamp = timestamp
        self.first_arrival = first_arrival
        self.nal_units = []
        self.broken = False

    def annex_b(self):
        return b"".join(START_CODE + unit for unit in self.nal_units)


def access_units(packets):
    """Access units, in sequence order, from (sequence number, RTP time stamp, arrival time,
    RTP payload) tuples of one video stream. A repeated sequence number (a resend) is ignored;
    a picture whose fragments do not join up is marked broken and keeps what did."""
    units = {}
    order = []
    seen = set()
    fragment = None
    fragment_sequence = 0
    for sequence, timestamp, arrival, payload in sorted(packets, key=_unwrapped_order(packets)):
        if sequence in seen or not payload:
            continue
        seen.add(sequence)
        unit = units.get(timestamp)
        if unit is None:
            unit = units[timestamp] = AccessUnit(timestamp, arrival)
            order.append(unit)
        unit.first_arrival = min(unit.first_arrival, arrival)
        kind = payload[0] & 0x1F
        if kind == STAP_A:
            at = 1
            while at + 2 <= len(payload):
                size = int.from_bytes(payload[at:at + 2], "big")
                if size == 0 or at + 2 + size > len(payload):
                    unit.broken = True
                    break
                unit.nal_units.append(payload[at + 2:at + 2 + size])
                at += 2 + size
        elif kind == FU_A:
            if len(payload) < 2:
                unit.broken = True
                continue
            start, end = payload[1] & 0x80, payload[1] & 0x40
            if start:
                fragment = bytearray([(payload[0] & 0xE0) | (payload[1] & 0x1F)])
            elif fragment is None or sequence != (fragment_sequence + 1) & 0xFFFF:
                # A fragment lost in between: what follows cannot be joined to what came.
                unit.broken = True
                fragment = None
                continue
            fragment_sequence = sequence
            fragment += payload[2:]
            if end:
                unit.nal_units.append(bytes(fragment))
                fragment = None
        elif 1 <= kind <= 23:
            unit.nal_units.append(payload)
        else:
            unit.broken = True
    return order


def _unwrapped_order(packets):
    """A sort key that keeps sequence numbers in order across their 16-bit wrap, taking the
    first packet's number as the start."""
    if not packets:
        return lambda packet: 0
    first = packets[0][0]
    return lambda packet: (packet[0] - first) & 0xFFFF


def x264_options(data):
    """{name: text} of the first x264 option record in the bytes, or None."""
    found = X264_OPTIONS.search(data)
    if not found:
        return None
    options = {}
    for item in found.group(1).decode("ascii").split():
        name, _, value = item.partition("=")
        options[name] = value
    return options
