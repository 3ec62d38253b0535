#!/usr/bin/env python3
"""Reads tshark's "follow,tcp,raw" report of one private-protocol stream from standard input
and writes the FLV bytes of the client's 356 packets, in order, to the file named by the only
argument. The client is the stream's first node (it sent the first segment). Every packet of
the client must be whole and well framed (marker 0xFF, version 1, a size of at least 8 that
fits what was sent, 354 of 69 bytes, 356 of 29 + N bytes with byte 28 zero); anything else is
reported on standard error with exit status 1."""

import struct
import sys


def client_bytes(report):
    data = bytearray()
    inside = False
    for line in report.splitlines():
        if line.startswith("Node 1:"):
            inside = True
            continue
        if not inside or not line or line.startswith("="):
            continue
        if line.startswith("\t"):
            continue  # the server's side
        data += bytes.fromhex(line.strip())
    return bytes(data)


def payloads(stream):
    out = bytearray()
    at = 0
    while at < len(stream):
        if len(stream) - at < 8:
            raise ValueError("%d bytes of a header at offset %d" % (len(stream) - at, at))
        marker, version, command, size = struct.unpack_from(">BBHI", stream, at)
        if marker != 0xFF or version != 1 or size < 8:
            raise ValueError("bad header %r at offset %d" % (stream[at:at + 8].hex(), at))
        if at + size > len(stream):
            raise ValueError("packet of %d bytes cut at offset %d" % (size, at))
        if command == 354:
            if size != 69:
                raise ValueError("354 of %d bytes" % size)
        elif command == 356:
            if size < 29:
                raise ValueError("356 of %d bytes" % size)
            (length,) = struct.unpack_from(">I", stream, at + 24)
            if length != size - 29 or stream[at + 28] != 0:
                raise ValueError("356 of %d bytes says %d" % (size, length))
            out += stream[at + 29:at + size]
        else:
            raise ValueError("command %d from the client" % command)
        at += size
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: private_stream_payloads.py OUT < follow-report\n")
        return 2
    try:
        flv = payloads(client_bytes(sys.stdin.read()))
    except ValueError as broken:
        sys.stderr.write("%s\n" % broken)
        return 1
    if not flv:
        sys.stderr.write("no 356 packet in the stream\n")
        return 1
    with open(sys.argv[1], "wb") as out:
        out.write(flv)
    return 0


if __name__ == "__main__":
    sys.exit(main())
