"""CPU seconds of a running process read from /proc, so that a window of its life can be
measured from outside: user + system time of all its threads, in clock ticks; its threads'
context switches; and what it holds (threads, open descriptors, resident memory) at the
window's two ends."""

import os

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def parse_stat(text):
    """(user ticks, system ticks) from the text of /proc/PID/stat. The command name stands in
    parentheses and may itself hold spaces and parentheses, so fields count from the last ')'."""
    fields = text[text.rindex(")") + 2:].split()
    # Fields 14 and 15 of the whole line (utime, stime) are 12 and 13 after the name.
    return int(fields[11]), int(fields[12])


def cpu_seconds(pid):
    """User + system CPU seconds the process has used so far; None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as stat:
            user, system = parse_stat(stat.read())
    except (OSError, ValueError, IndexError):
        return None
    return (user + system) / TICKS_PER_SECOND


def task_files(pid, name):
    """[(thread id, text of /proc/PID/task/TID/NAME)] of the process's threads now; a thread
    that ends meanwhile is left out."""
    folder = "/proc/%d/task" % pid
    try:
        tids = os.listdir(folder)
    except OSError:
        return []
    texts = []
    for tid in tids:
        try:
            with open("%s/%s/%s" % (folder, tid, name), encoding="utf-8",
                      errors="replace") as task:
                texts.append((int(tid), task.read()))
        except OSError:
            continue
    return texts


def thread_seconds(pid):
    """{thread id: (thread name, CPU seconds)} of the process's threads now."""
    threads = {}
    for tid, text in task_files(pid, "stat"):
        user, system = parse_stat(text)
        threads[tid] = (text[text.index("(") + 1:text.rindex(")")],
                        (user + system) / TICKS_PER_SECOND)
    return threads


def running(pid):
    """Whether the process is there and has not ended (a child not yet waited for stays as a
    zombie, whose figures no longer move)."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as stat:
            text = stat.read()
    except OSError:
        return False
    return text[text.rindex(")") + 2:].split()[0] not in ("Z", "X", "x")


def thread_switches(pid):
    """{thread id: (voluntary, involuntary)} context switches of the process's threads so far:
    a voluntary one is a wait (for a lock, a queue, a timer, the kernel), an involuntary one a
    thread taken off its core."""
    switches = {}
    for tid, text in task_files(pid, "status"):
        fields = dict(line.split(":", 1) for line in text.splitlines() if ":" in line)
        try:
            switches[tid] = (int(fields["voluntary_ctxt_switches"]),
                             int(fields["nonvoluntary_ctxt_switches"]))
        except (KeyError, ValueError):
            continue  # a thread caught ending
    return switches


def holdings(pid):
    """{"threads", "descriptors", "rss_kib", "peak_rss_kib"} of the process now (the peak is the
    most it was resident since it started, VmHWM); None when it is gone."""
    try:
        with open("/proc/%d/status" % pid, encoding="utf-8", errors="replace") as status:
            fields = dict(line.split(":", 1) for line in status if ":" in line)
        descriptors = len(os.listdir("/proc/%d/fd" % pid))
        return {"threads": int(fields["Threads"]), "descriptors": descriptors,
                "rss_kib": int(fields["VmRSS"].split()[0]),
                "peak_rss_kib": int(fields["VmHWM"].split()[0])}
    except (OSError, KeyError, ValueError, IndexError):
        return None


class CpuWindow:
    """The CPU a process uses between start() and stop(), with the time between them on the
    clock it is given (a monotonic one), how its threads shared it, and their context
    switches. `whole` tells whether the process was running at both ends."""

    def __init__(self, pid, clock):
        self.pid = pid
        self.clock = clock
        self.started = self.stopped = None
        self.threads_started = self.threads_stopped = {}
        self.switches_started = self.switches_stopped = {}
        self.held_started = self.held_stopped = None
        self.running_at = {}

    def start(self):
        self.running_at["start"] = running(self.pid)
        self.threads_started = thread_seconds(self.pid)
        self.switches_started = thread_switches(self.pid)
        self.held_started = holdings(self.pid)
        self.started = (self.clock(), cpu_seconds(self.pid))
        return self.started[1] is not None and self.held_started is not None

    def stop(self):
        self.stopped = (self.clock(), cpu_seconds(self.pid))
        self.threads_stopped = thread_seconds(self.pid)
        self.switches_stopped = thread_switches(self.pid)
        self.held_stopped = holdings(self.pid)
        self.running_at["stop"] = running(self.pid)
        return self.stopped[1] is not None and self.held_stopped is not None

    @property
    def whole(self):
        return bool(self.running_at.get("start") and self.running_at.get("stop"))

    def thread_cpu(self):
        """{thread id: (thread name, CPU seconds in the window)}; a thread that began inside
        the window counts from zero (one that ended inside it is not seen)."""
        return {tid: (name, seconds - self.threads_started.get(tid, (name, 0.0))[1])
                for tid, (name, seconds) in self.threads_stopped.items()}

    def by_thread_name(self, leave_out=()):
        """[(thread name, CPU seconds in the window)], largest first; threads of one name are
        added up, and a thread that began inside the window counts from zero. The threads of
        `leave_out` are not counted."""
        totals = {}
        for tid, (name, seconds) in self.thread_cpu().items():
            if tid not in leave_out:
                totals[name] = totals.get(name, 0.0) + seconds
        return sorted(totals.items(), key=lambda item: -item[1])

    def seconds_of(self, tids):
        """The CPU seconds of those threads in the window."""
        cpu = self.thread_cpu()
        return sum(cpu[tid][1] for tid in tids if tid in cpu)

    def switches(self, leave_out=()):
        """(voluntary, involuntary) context switches in the window of the threads seen at its
        end but those of `leave_out`; a thread that began inside it counts from zero."""
        voluntary = involuntary = 0
        for tid, (_, ends) in self.thread_switches().items():
            if tid not in leave_out:
                voluntary += ends[0]
                involuntary += ends[1]
        return voluntary, involuntary

    def thread_switches(self):
        """{thread id: (thread name, (voluntary, involuntary) switches in the window)}."""
        names = {tid: name for tid, (name, _) in self.threads_stopped.items()}
        return {tid: (names.get(tid, str(tid)),
                      (ends[0] - self.switches_started.get(tid, (0, 0))[0],
                       ends[1] - self.switches_started.get(tid, (0, 0))[1]))
                for tid, ends in self.switches_stopped.items()}

    def switches_by_thread_name(self, leave_out=()):
        """[(thread name, context switches in the window)], most first, added up by name."""
        totals = {}
        for tid, (name, (voluntary, involuntary)) in self.thread_switches().items():
            if tid not in leave_out:
                totals[name] = totals.get(name, 0) + voluntary + involuntary
        return sorted(totals.items(), key=lambda item: -item[1])

    @property
    def elapsed_seconds(self):
        return self.stopped[0] - self.started[0]

    @property
    def cpu_seconds(self):
        return self.stopped[1] - self.started[1]
