#!/usr/bin/env python3
"""Reads AMF0 values, one after another, from the file named on the command line and prints one
line per value in the tests' plain rendering:
  N<bits of the double>  B<byte>  S<hex of the bytes>  D<bits>,<time zone>  U<marker>
  O{<hex key>:<value>,...}  E<count>{<hex key>:<value>,...}  A<count>[<value>,...]
Exits 1 on bytes that are no AMF0 value or on bytes left over."""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, count):
        if self.at + count > len(self.data):
            raise ValueError("truncated at %d" % self.at)
        piece = self.data[self.at:self.at + count]
        self.at += count
        return piece

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]


def entries(reader):
    parts = []
    while True:
        key = reader.take(reader.u16())
        if not key and reader.data[reader.at:reader.at + 1] == b"\x09":
            reader.take(1)
            return parts
        parts.append(key.hex() + ":" + value(reader))


def value(reader):
    marker = reader.u8()
    if marker == 0:
        return "N%d" % struct.unpack(">Q", reader.take(8))[0]
    if marker == 1:
        return "B%d" % reader.u8()
    if marker == 2:
        return "S" + reader.take(reader.u16()).hex()
    if marker == 3:
        return "O{" + ",".join(entries(reader)) + "}"
    if marker == 8:
        count = reader.u32()
        return "E%d{" % count + ",".join(entries(reader)) + "}"
    if marker == 10:
        count = reader.u32()
        return "A%d[" % count + ",".join(value(reader) for _ in range(count)) + "]"
    if marker == 11:
        bits = struct.unpack(">Q", reader.take(8))[0]
        return "D%d,%d" % (bits, struct.unpack(">h", reader.take(2))[0])
    return "U%d" % marker


def main():
    with open(sys.argv[1], "rb") as f:
        reader = Reader(f.read())
    try:
        while reader.at < len(reader.data):
            print(value(reader))
    except ValueError as error:
        print("error:", error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
