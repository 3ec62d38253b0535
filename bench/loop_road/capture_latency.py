"""Capture-to-wire latency of the RTP road: from the moment the synthetic camera handed a
picture over (its frame-time file) to the arrival of that picture's first RTP packet at
media_server (the server's own record of its monotonic arrival: the camera notes its times on
the same clock, CLOCK_MONOTONIC, which no step of the wall clock moves).

Which camera frame an RTP picture is: the picture carries its frame number in its top rows, 24
bits in two lines of cells across the middle 30 % of the width (platform/dshow/test_pattern.h),
so the portrait crop keeps all of it and every picture names its own frame, unique over the
run. Each picture's RTP time stamp is then compared with the camera's hand-over time of that
frame: a picture stamped more than 3 ms off (measured from the first picture) tells that the
service stamped it late, as on a loaded machine; that is a figure, not a failed match."""

import bisect
import math

VIDEO_CLOCK_PER_MS = 90
CODE_BITS = 24
CODE_LINES = 2
CELLS_PER_LINE = CODE_BITS // CODE_LINES
CELLS_ACROSS = 40
CODE_ROWS = 16
CODE_DARK, CODE_LIGHT = 16, 235
MAX_STAMP_MISMATCH_MS = 3.0


def cell_width(width):
    """The camera's code cell width for a picture of this width."""
    return max(1, width // CELLS_ACROSS)


def code_left(width):
    return max(0, (width - CELLS_PER_LINE * cell_width(width)) // 2)


def line_height(height):
    return min(CODE_ROWS, height) // CODE_LINES


def read_frame_times(path):
    """[(frame number, hand-over time in seconds)] from the camera's frame-time file, in its
    order; a torn last line (the camera was stopped mid-write) is left out."""
    times = []
    with open(path, encoding="ascii", errors="replace") as lines:
        for line in lines:
            parts = line.split()
            if len(parts) == 2 and line.endswith("\n"):
                times.append((int(parts[0]), int(parts[1]) / 1e6))
    return times


class CodeWindow:
    """Where the frame-number cells of the camera picture land in the output picture after the
    centred crop and scale to the output size (the video processor's rule), and which bits of
    the number they carry."""

    def __init__(self, capture_size, output_size):
        capture_width, capture_height = capture_size
        self.width, self.height = output_size
        scale = min(capture_width / self.width, capture_height / self.height)
        crop_width = int(self.width * scale)
        crop_height = int(self.height * scale)
        crop_x = (capture_width - crop_width) // 2
        crop_y = (capture_height - crop_height) // 2
        self.factor = self.width / crop_width
        cell, left = cell_width(capture_width), code_left(capture_width)
        lines = line_height(capture_height)
        self.cells = []  # (output row, output column of the cell's middle, bit it carries)
        for line in range(CODE_LINES):
            middle_row = line * lines + lines / 2 - crop_y
            if middle_row < 0 or middle_row >= crop_height:
                continue
            for index in range(CELLS_PER_LINE):
                start = left + index * cell - crop_x
                if start >= 0 and start + cell <= crop_width:
                    self.cells.append((int(middle_row * self.factor),
                                       int((start + cell / 2) * self.factor),
                                       CODE_BITS - 1 - (line * CELLS_PER_LINE + index)))
        self.rows = max((row for row, _, _ in self.cells), default=-1) + 1
        self.mask = sum(1 << bit for _, _, bit in self.cells)

    def read(self, luma):
        """The visible bits of the number in the top rows of a grey picture of the output
        width, or None when a cell is neither clearly dark nor clearly light (a damaged
        picture)."""
        if not self.cells:
            return None
        value = 0
        middle = (CODE_DARK + CODE_LIGHT) / 2
        for row, column, bit in self.cells:
            level = luma[row * self.width + column]
            if abs(level - middle) < (CODE_LIGHT - CODE_DARK) / 4:
                return None
            if level > middle:
                value |= 1 << bit
        return value


def percentile(values, fraction):
    """Nearest-rank percentile of a non-empty list."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


class LatencyResult:
    def __init__(self):
        self.latencies_ms = []
        self.pictures = 0
        self.readable = 0
        self.first_frame = None
        self.stamp_mismatches = 0
        self.unlogged = 0
        self.out_of_order = 0
        self.error = ""

    def summary(self):
        if not self.latencies_ms:
            return "no latency: " + (self.error or "no picture mapped")
        return ("capture-to-wire latency of %d pictures: p50 %.1f ms, p95 %.1f ms, max %.1f ms "
                "(first picture = camera frame %d; %d of %d pictures show a readable code; "
                "%d not in the camera's file; %d older than the one before; %d stamped more "
                "than %g ms off the camera's time)" % (
                    len(self.latencies_ms), percentile(self.latencies_ms, 0.5),
                    percentile(self.latencies_ms, 0.95), max(self.latencies_ms),
                    self.first_frame, self.readable, self.pictures, self.unlogged,
                    self.out_of_order, self.stamp_mismatches, MAX_STAMP_MISMATCH_MS))

    def mapped(self):
        """Every picture names a camera frame the camera noted, in the order it took them."""
        return (bool(self.latencies_ms) and self.readable == self.pictures and
                not self.unlogged and not self.out_of_order)


def measure(frame_times, units, numbers, mask=(1 << CODE_BITS) - 1):
    """Latency of every picture: `units` are the RTP pictures in order (with .timestamp and
    .first_arrival), `numbers` the frame number read from each decoded picture (None where
    unreadable); `mask` the bits of the number the pictures show. The camera numbers its
    pictures from 0 on every connection and appends to its file, so a number may stand in it
    more than once: a picture is the one of its number handed over last before it arrived."""
    result = LatencyResult()
    result.pictures = len(units)
    if not units or not frame_times:
        result.error = "no pictures" if not units else "the camera noted no frame time"
        return result
    by_code = {}
    for frame, handed_over in frame_times:
        by_code.setdefault(frame & mask, []).append((handed_over, frame))
    for noted in by_code.values():
        noted.sort()
    first = None
    previous = None
    for unit, number in zip(units, numbers):
        if number is None:
            continue
        result.readable += 1
        noted = by_code.get(number & mask, [])
        at = bisect.bisect_right(noted, (unit.first_arrival, math.inf))
        if at == 0:
            result.unlogged += 1
            continue
        captured, frame = noted[at - 1]
        if previous is not None and captured <= previous:
            result.out_of_order += 1
        previous = captured
        if first is None:
            first = (unit, captured)
            result.first_frame = frame
        stamp_ms = ((unit.timestamp - first[0].timestamp) & 0xFFFFFFFF) / VIDEO_CLOCK_PER_MS
        if abs(stamp_ms - (captured - first[1]) * 1000) > MAX_STAMP_MISMATCH_MS:
            result.stamp_mismatches += 1
        result.latencies_ms.append((unit.first_arrival - captured) * 1000)
    if first is None:
        result.error = "no picture shows a code of a noted camera frame (%d of %d readable)" % (
            result.readable, result.pictures)
    return result
