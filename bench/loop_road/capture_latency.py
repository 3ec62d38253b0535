"""Capture-to-wire latency of the RTP road: from the moment the synthetic camera handed a
picture over (its frame-time file) to the arrival of that picture's first RTP packet at
media_server (the server's own record, on the same wall clock).

Which camera frame an RTP picture is: the picture carries its frame number in its top rows,
but the portrait crop keeps only the middle cells of the code, so a decoded picture shows bits
5..10 of the number. The RTP time stamps give each picture's distance from the first one in
camera frames. Together they fix the first picture's frame number: the one candidate whose
visible bits agree with every picture's. Every mapped picture is then checked once more
against the camera's own times: its time stamp distance should match the hand-over distance
within 3 ms. A wrong match misses by whole frame intervals on nearly every picture; a few
misses only tell that the service stamped a picture late (a loaded machine)."""

# More misses than this share of the pictures means the pictures were matched wrongly.
MAX_STAMP_MISMATCH_SHARE = 0.05

import math

VIDEO_CLOCK_PER_MS = 90
CODE_BITS = 16
CODE_ROWS = 16
CODE_DARK, CODE_LIGHT = 16, 235
MAX_STAMP_MISMATCH_MS = 3.0
# A picture's first packet reaches the server within this time of its camera hand-over, or the
# stream is not live.
MAX_LATENCY_S = 2.0


def read_frame_times(path):
    """{frame number: hand-over time in seconds} from the camera's frame-time file; a torn last
    line (the camera was stopped mid-write) is left out."""
    times = {}
    with open(path, encoding="ascii", errors="replace") as lines:
        for line in lines:
            parts = line.split()
            if len(parts) == 2 and line.endswith("\n"):
                times[int(parts[0])] = int(parts[1]) / 1e6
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
        cell = max(1, capture_width // CODE_BITS)
        self.cells = []  # (output column of the cell's middle, bit it carries)
        for index in range(CODE_BITS):
            left, right = index * cell - crop_x, (index + 1) * cell - crop_x
            if left >= 0 and right <= crop_width:
                self.cells.append((int((left + right) / 2 * self.factor), CODE_BITS - 1 - index))
        code_bottom = (CODE_ROWS - crop_y) * self.factor
        self.row = int(code_bottom / 2) if code_bottom > 2 else None
        self.mask = sum(1 << bit for _, bit in self.cells)

    def read(self, luma):
        """The visible bits of the number in a grey picture of the output size, or None when a
        cell is neither clearly dark nor clearly light (a damaged picture)."""
        if self.row is None or not self.cells:
            return None
        value = 0
        middle = (CODE_DARK + CODE_LIGHT) / 2
        for column, bit in self.cells:
            level = luma[self.row * self.width + column]
            if abs(level - middle) < (CODE_LIGHT - CODE_DARK) / 4:
                return None
            if level > middle:
                value |= 1 << bit
        return value


def frame_distances(timestamps, frame_interval_ms):
    """Each picture's distance from the first in camera frames, from its RTP time stamp."""
    first = timestamps[0]
    return [round(((stamp - first) & 0xFFFFFFFF) / VIDEO_CLOCK_PER_MS / frame_interval_ms)
            for stamp in timestamps]


def match_first_frame(frame_times, distances, visible, mask, first_arrival=None):
    """The camera frame number of the first picture: the logged frame for which most pictures
    show the bits they should. Returns (frame number, agreeing, readable), frame None when no
    candidate agrees with every readable picture or two candidates do. Given the first
    picture's arrival (on the camera's clock), only frames handed over in the MAX_LATENCY_S
    before it are candidates: the visible bits repeat every 2048 frames, so a camera file of
    more than about two minutes holds several frames that fit."""
    readable = [(distance, bits) for distance, bits in zip(distances, visible) if bits is not None]
    best, best_score, tied = None, -1, False
    candidates = [frame for frame, handed_over in frame_times.items()
                  if first_arrival is None
                  or 0 <= first_arrival - handed_over <= MAX_LATENCY_S]
    for candidate in candidates:
        score = sum(1 for distance, bits in readable
                    if ((candidate + distance) & 0xFFFF) & mask == bits)
        if score > best_score:
            best, best_score, tied = candidate, score, False
        elif score == best_score:
            tied = True
    if not readable or tied or best_score < len(readable):
        return None, max(best_score, 0), len(readable)
    return best, best_score, len(readable)


def percentile(values, fraction):
    """Nearest-rank percentile of a non-empty list."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


class LatencyResult:
    def __init__(self):
        self.latencies_ms = []
        self.pictures = 0
        self.readable = 0
        self.agreeing = 0
        self.first_frame = None
        self.stamp_mismatches = 0
        self.unlogged = 0
        self.error = ""

    def summary(self):
        if not self.latencies_ms:
            return "no latency: " + (self.error or "no picture mapped")
        return ("capture-to-wire latency of %d pictures: p50 %.1f ms, p95 %.1f ms, max %.1f ms "
                "(first picture = camera frame %d; code bits agree on %d of %d readable; "
                "%d stamped more than %g ms off the camera's time)" % (
                    len(self.latencies_ms), percentile(self.latencies_ms, 0.5),
                    percentile(self.latencies_ms, 0.95), max(self.latencies_ms),
                    self.first_frame, self.agreeing, self.readable, self.stamp_mismatches,
                    MAX_STAMP_MISMATCH_MS))

    def mapped(self):
        """Every picture has a camera frame and the stamps agree but for a few."""
        return (bool(self.latencies_ms) and not self.unlogged and
                self.stamp_mismatches <= MAX_STAMP_MISMATCH_SHARE * self.pictures)


def measure(frame_times, units, visible, mask, frame_interval_ms):
    """Latency of every picture: `units` are the RTP pictures in order (with .timestamp and
    .first_arrival), `visible` the bits read from each decoded picture (None where unreadable)."""
    result = LatencyResult()
    result.pictures = len(units)
    if not units or not frame_times:
        result.error = "no pictures" if not units else "the camera noted no frame time"
        return result
    distances = frame_distances([unit.timestamp for unit in units], frame_interval_ms)
    first, result.agreeing, result.readable = match_first_frame(frame_times, distances, visible,
                                                                mask, units[0].first_arrival)
    if first is None:
        result.error = "no camera frame agrees with the pictures' code bits (%d of %d)" % (
            result.agreeing, result.readable)
        return result
    result.first_frame = first
    first_time = frame_times.get(first)
    for unit, distance in zip(units, distances):
        captured = frame_times.get(first + distance)
        if captured is None:
            result.unlogged += 1
            continue
        stamp_ms = ((unit.timestamp - units[0].timestamp) & 0xFFFFFFFF) / VIDEO_CLOCK_PER_MS
        if abs(stamp_ms - (captured - first_time) * 1000) > MAX_STAMP_MISMATCH_MS:
            result.stamp_mismatches += 1
        result.latencies_ms.append((unit.first_arrival - captured) * 1000)
    return result
