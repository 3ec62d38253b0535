"""CPU seconds of a running process read from /proc, so that a window of its life can be
measured from outside: user + system time of all its threads, in clock ticks; and what it
holds (threads, open descriptors, resident memory) at the window's two ends."""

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


def thread_seconds(pid):
    """{thread id: (thread name, CPU seconds)} of the process's threads now."""
    threads = {}
    folder = "/proc/%d/task" % pid
    try:
        tids = os.listdir(folder)
    except OSError:
        return threads
    for tid in tids:
        try:
            with open("%s/%s/stat" % (folder, tid), encoding="utf-8", errors="replace") as stat:
                text = stat.read()
        except OSError:
            continue  # the thread ended meanwhile
        user, system = parse_stat(text)
        threads[int(tid)] = (text[text.index("(") + 1:text.rindex(")")],
                             (user + system) / TICKS_PER_SECOND)
    return threads


def holdings(pid):
    """{"threads", "descriptors", "rss_kib"} of the process now; None when it is gone."""
    try:
        with open("/proc/%d/status" % pid, encoding="utf-8", errors="replace") as status:
            fields = dict(line.split(":", 1) for line in status if ":" in line)
        descriptors = len(os.listdir("/proc/%d/fd" % pid))
        return {"threads": int(fields["Threads"]), "descriptors": descriptors,
                "rss_kib": int(fields["VmRSS"].split()[0])}
    except (OSError, KeyError, ValueError, IndexError):
        return None


class CpuWindow:
    """The CPU a process uses between start() and stop(), with the wall time between them, and
    how its threads shared it."""

    def __init__(self, pid, clock):
        self.pid = pid
        self.clock = clock
        self.started = self.stopped = None
        self.threads_started = self.threads_stopped = {}
        self.held_started = self.held_stopped = None

    def start(self):
        self.threads_started = thread_seconds(self.pid)
        self.held_started = holdings(self.pid)
        self.started = (self.clock(), cpu_seconds(self.pid))
        return self.started[1] is not None and self.held_started is not None

    def stop(self):
        self.stopped = (self.clock(), cpu_seconds(self.pid))
        self.threads_stopped = thread_seconds(self.pid)
        self.held_stopped = holdings(self.pid)
        return self.stopped[1] is not None and self.held_stopped is not None

    def by_thread_name(self):
        """[(thread name, CPU seconds in the window)], largest first; threads of one name are
        added up, and a thread that began inside the window counts from zero."""
        totals = {}
        for tid, (name, seconds) in self.threads_stopped.items():
            before = self.threads_started.get(tid, (name, 0.0))[1]
            totals[name] = totals.get(name, 0.0) + seconds - before
        return sorted(totals.items(), key=lambda item: -item[1])

    @property
    def wall_seconds(self):
        return self.stopped[0] - self.started[0]

    @property
    def cpu_seconds(self):
        return self.stopped[1] - self.started[1]
