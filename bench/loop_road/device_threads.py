"""Which threads of a running process are running given functions, found from outside the
process: the functions' code ranges from the symbol tables of the binaries it has mapped, and
the return addresses on each thread's stack.

The service's synthetic devices (the camera's and microphone's streaming threads, the audio
bus's clock) run threads that carry no name of their own, and a real deployment has no such
threads, so their CPU is told apart from the service's by what they run. A thread blocked in
a call (as these are but for a moment per picture or audio period) has the return address of
each active frame on its stack, above the stack pointer its pending system call shows in
/proc/PID/task/TID/syscall. Reading another process's memory takes the rights of a debugger
(the benchmark's parent rights over its own descendants, or root)."""

import bisect
import os
import struct
import subprocess
import time

# The loops that only the synthetic devices' threads run, by demangled name.
SYNTHETIC_DEVICE_LOOPS = {
    "dshow::StreamingThread::Loop(": "synthetic device streaming thread",
    "audio_bus::AudioBus::ClockLoop(": "synthetic audio bus clock",
}
# What each of those threads serves, by the function its loop calls for every picture or
# period: the std::function the loop holds names it (its invoker, one pointer away from the
# stack), matched anywhere in the demangled name.
SYNTHETIC_DEVICE_ROLES = {
    "dshow::CameraCapturePin::StartStreaming(bool)::{lambda": "camera",
    "dshow::MicrophoneCapturePin::StartStreaming(bool)::{lambda": "microphone",
}
POINTEE_BYTES = 32  # a std::function's size: its functor, manager and invoker
MAX_POINTEES = 1024  # of each stack, followed
STACK_BYTES = 64 << 10  # of each stack, from its pointer up: far more than the live frames
SYSCALL_TRIES = 50      # a thread caught running is asked again this often
SYSTEM_FOLDERS = ("/usr/", "/lib", "/etc/", "/dev/", "/proc/", "/sys/")


def mapped_files(pid):
    """{path: load address} of the ELF files the process has mapped (outside the system's
    folders, which hold no part of the program's own code), from /proc/PID/maps."""
    bases = {}
    with open("/proc/%d/maps" % pid, encoding="utf-8", errors="replace") as maps:
        for line in maps:
            fields = line.split(None, 5)
            if len(fields) < 6 or not fields[5].startswith("/"):
                continue
            path = fields[5].strip()
            if path.startswith(SYSTEM_FOLDERS) or path.endswith(" (deleted)"):
                continue
            start = int(fields[0].split("-")[0], 16)
            offset = int(fields[2], 16)
            if offset == 0 and path not in bases:
                bases[path] = start
    files = {}
    for path, start in bases.items():
        try:
            with open(path, "rb") as elf:
                header = elf.read(18)
        except OSError:
            continue
        if len(header) < 18 or header[:4] != b"\x7fELF":
            continue
        # A position-independent file (ET_DYN) is at its first mapping; ET_EXEC where linked.
        kind = struct.unpack_from("<H", header, 16)[0]
        files[path] = start if kind == 3 else 0
    return files


def code_ranges(files, loops, roles=None):
    """Sorted [(start, end, label)] of the functions whose demangled names begin with a key of
    `loops` (their cold parts too), and sorted [(start, end, role)] of those whose names hold
    a key of `roles`, at their addresses in the process."""
    ranges, role_ranges = [], []
    for path, base in files.items():
        listed = subprocess.run(["nm", "-C", "-S", "--defined-only", path],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                timeout=120)
        for line in listed.stdout.splitlines():
            parts = line.split(" ", 3)
            if len(parts) < 4 or parts[2].lower() not in ("t", "w"):
                continue
            start = base + int(parts[0], 16)
            end = start + int(parts[1], 16)
            label = next((label for name, label in loops.items()
                          if parts[3].startswith(name)), None)
            if label:
                ranges.append((start, end, label))
            role = next((role for name, role in (roles or {}).items() if name in parts[3]), None)
            if role:
                role_ranges.append((start, end, role))
    return sorted(ranges), sorted(role_ranges)


def stack_pointer(pid, tid, tries=SYSCALL_TRIES):
    """The stack pointer of a thread blocked in a system call; None when it is gone or was
    running each time it was asked."""
    for _ in range(tries):
        try:
            with open("/proc/%d/task/%d/syscall" % (pid, tid), encoding="ascii") as call:
                fields = call.read().split()
        except OSError:
            return None
        if len(fields) >= 3 and fields[0] != "running":
            return int(fields[-2], 16)
        time.sleep(0.001)
    return None


def stack_mappings(pid):
    """Sorted [(start, end)] of the process's writable private mappings (thread stacks
    among them)."""
    spans = []
    with open("/proc/%d/maps" % pid, encoding="utf-8", errors="replace") as maps:
        for line in maps:
            fields = line.split()
            if len(fields) >= 2 and fields[1].startswith("rw"):
                start, end = (int(value, 16) for value in fields[0].split("-"))
                spans.append((start, end))
    return sorted(spans)


def span_of(spans, starts, address):
    """The (start, end) of `spans` that holds the address, or None."""
    at = bisect.bisect_right(starts, address) - 1
    return spans[at] if at >= 0 and address < spans[at][1] else None


def labels_on_stack(words, ranges):
    """The labels of the ranges that any of the words falls in."""
    starts = [start for start, _, _ in ranges]
    found = set()
    for word in words:
        at = bisect.bisect_right(starts, word) - 1
        if at >= 0 and word < ranges[at][1]:
            found.add(ranges[at][2])
    return found


def read_words(memory, address, size):
    """The little-endian 64-bit words of the process's memory there; () where unreadable."""
    try:
        memory.seek(address)
        data = memory.read(size)
    except OSError:
        return ()
    return struct.unpack("<%dQ" % (len(data) // 8), data[:len(data) & ~7])


def pointees(memory, words, spans, span_starts, limit=MAX_POINTEES):
    """The words of the objects that stack words point to in writable memory."""
    followed = []
    for word in words:
        span = span_of(spans, span_starts, word)
        if span and word + POINTEE_BYTES <= span[1] and not word & 7:
            followed.extend(read_words(memory, word, POINTEE_BYTES))
            limit -= 1
            if limit == 0:
                break
    return followed


def find_threads(pid, loops=None, roles=None):
    """{thread id: label} of the process's threads whose stacks hold a return address into one
    of the `loops` functions (by default the synthetic devices'), the label followed by the
    thread's role in parentheses where a `roles` function is one pointer away; raises OSError
    when the process's memory cannot be read."""
    if loops is None:
        loops, roles = SYNTHETIC_DEVICE_LOOPS, SYNTHETIC_DEVICE_ROLES
    ranges, role_ranges = code_ranges(mapped_files(pid), loops, roles)
    if not ranges:
        return {}
    spans = stack_mappings(pid)
    span_starts = [start for start, _ in spans]
    found = {}
    with open("/proc/%d/mem" % pid, "rb", buffering=0) as memory:
        for tid in sorted(int(name) for name in os.listdir("/proc/%d/task" % pid)):
            pointer = stack_pointer(pid, tid)
            span = None if pointer is None else span_of(spans, span_starts, pointer)
            if span is None:
                continue
            words = read_words(memory, pointer, min(STACK_BYTES, span[1] - pointer) & ~7)
            labels = labels_on_stack(words, ranges)
            if not labels:
                continue
            label = " / ".join(sorted(labels))
            found_roles = labels_on_stack(
                pointees(memory, words, spans, span_starts), role_ranges) if role_ranges else ()
            if found_roles:
                label += " (%s)" % " / ".join(sorted(found_roles))
            found[tid] = label
    return found
