"""The processes of one run: the loopback peers the driver starts (each announcing its ports
in one line 'PREFIX {json}'), and the service processes the plug-in starts, found by their
program and the run's own runtime folder in their environment.

The driver is a child subreaper, so a service left behind by browser_host comes back to it
and its exit status can be read; every pid of the run is known, and none is left running.

Offers: `become_subreaper`, `Peer` (a peer started in the foreground, its ports and its end),
`python_peer` (one of the loop's peers written in Python, `HTTP_PEER` and `MEDIA_SERVER`),
`ServiceWatch` (the service processes of a run, their exit codes and the live identity
sections they made), `process_state`,
`tail`, `RunError`.
"""

import ctypes
import json
import os
import signal
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
TESTING = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HTTP_PEER = os.path.join(TESTING, "http_peer", "http_peer.py")
MEDIA_SERVER = os.path.join(TESTING, "media_server", "media_server.py")


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


class RunError(Exception):
    """A verdict that ends the run: its name and what went wrong."""

    def __init__(self, verdict, detail):
        super().__init__("%s: %s" % (verdict, detail))
        self.verdict = verdict
        self.detail = detail


def tail(path, lines=20):
    try:
        with open(path, encoding="utf-8", errors="replace") as text:
            return "".join(text.readlines()[-lines:])
    except OSError:
        return ""


class Peer:
    """A loopback peer run in the foreground as a child: its port line, its pid, its end."""

    def __init__(self, name, argv, folder, env, start_timeout_s=20):
        self.name = name
        self.stdout_path = os.path.join(folder, name + ".out")
        self.stderr_path = os.path.join(folder, name + ".err")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(argv, stdout=out, stderr=err, env=env,
                                            stdin=subprocess.DEVNULL)
        self.ports = self._read_port_line(start_timeout_s)

    @property
    def pid(self):
        return self.process.pid

    @staticmethod
    def ports_of(line):
        """The ports a whole output line announces, or None."""
        prefix, _, ports = line.partition(" ")
        if prefix.isupper() and ports.startswith("{") and line.endswith("\n"):
            return json.loads(ports)
        return None

    def _read_port_line(self, timeout_s):
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            with open(self.stdout_path, encoding="utf-8", errors="replace") as out:
                for line in out:
                    ports = self.ports_of(line)
                    if ports is not None:
                        return ports
            if self.process.poll() is not None:
                raise RunError(self.name + " starts",
                               "exited with %d: %s" % (self.process.returncode,
                                                       tail(self.stderr_path)))
            time.sleep(0.02)
        self.process.kill()
        self.process.wait()
        raise RunError(self.name + " starts", "no port line within %d s" % timeout_s)

    def stop(self, timeout_s=10):
        """SIGTERM, then the exit code (killed and None after the bound)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout_s)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


def python_peer(name, script, folder, lifetime_s):
    """A peer written in Python (`script serve`), which ends by itself after `lifetime_s` and
    leaves no byte code in the source folder."""
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    return Peer(name, [sys.executable, "-u", script, "serve", "--max-lifetime-s", str(lifetime_s)],
                folder, env)


def process_stat(pid):
    """(state, parent pid, command name) of a process, None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as stat:
            text = stat.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 1:].split()
    return fields[0], int(fields[1]), name


def process_state(pid):
    """'gone', 'zombie' or 'running'."""
    stat = process_stat(pid)
    if stat is None:
        return "gone"
    return "zombie" if stat[0] in ("Z", "X") else "running"


class ServiceWatch:
    """Finds the service processes of this run: children of the run's browser host, or of
    this driver once they are orphaned, with the service program's name. A service that has
    ended stays visible as a zombie until the driver reaps it, so none is missed."""

    # The user's live identity section, one name for every service of the user: the tests
    # beside this run start services of their own, and some end them hard, which leaves the
    # section to the next start.
    SECTION = "/dev/shm/sorvetil-%d-live_identify" % os.getuid()

    def __init__(self, program):
        # The kernel keeps the first 15 bytes of a program's name.
        self.name = os.path.basename(program)[:15]
        self.parents = {os.getpid()}
        self.seen = []
        # The sections (by inode) that a service of this run made: seen while it held the
        # maker lock beside the section.
        self.made_sections = set()

    def add_parent(self, pid):
        self.parents.add(pid)

    def poll(self):
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) in self.seen:
                continue
            stat = process_stat(int(entry))
            if stat and stat[1] in self.parents and stat[2] == self.name:
                self.seen.append(int(entry))
        self._note_made_section()
        return self.seen

    def _note_made_section(self):
        try:
            section = os.stat(self.SECTION).st_ino
            lock = os.stat(self.SECTION + ".maker")
        except OSError:
            return
        if section in self.made_sections or not self.seen:
            return
        # /proc/locks names the holder of every flock: "1: FLOCK ADVISORY WRITE pid mj:mn:ino".
        key = "%02x:%02x:%d" % (os.major(lock.st_dev), os.minor(lock.st_dev), lock.st_ino)
        with open("/proc/locks") as locks:
            holders = {int(fields[4]) for fields in (line.split() for line in locks)
                       if len(fields) > 5 and fields[1] == "FLOCK" and fields[5] == key}
        if holders & set(self.seen):
            self.made_sections.add(section)

    def left_sections(self):
        """The sections a service of this run made that are still there."""
        try:
            section = os.stat(self.SECTION).st_ino
        except OSError:
            return []
        return [self.SECTION] if section in self.made_sections else []

    def reap(self, timeout_s=5):
        """Exit codes of the services that came back to this subreaper: {pid: code or None}."""
        codes = {}
        for pid in self.seen:
            codes[pid] = None
            deadline = time.monotonic() + timeout_s
            while time.monotonic() < deadline:
                try:
                    done, status = os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    break  # not ours: reaped by its parent
                if done:
                    codes[pid] = os.waitstatus_to_exitcode(status)
                    break
                time.sleep(0.01)
        return codes
