"""Which threads of a running service are its synthetic devices': the camera's and the
microphone's streaming threads and the virtual audio bus's clock name themselves, and a real
deployment has no such threads, so their CPU is told apart from the service's by those names
(/proc/PID/task/TID/comm)."""

import os

# The names the synthetic devices' threads give themselves, and what each is.
SYNTHETIC_DEVICE_THREADS = {
    "dshow camera": "synthetic camera",
    "dshow mic": "synthetic microphone",
    "audio bus clock": "synthetic audio bus clock",
}


def find_threads(pid, names=None):
    """{thread id: label} of the process's threads named as a key of `names` (by default the
    synthetic devices'). OSError when the process is gone."""
    names = SYNTHETIC_DEVICE_THREADS if names is None else names
    found = {}
    for entry in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, entry), encoding="utf-8",
                      errors="replace") as comm:
                name = comm.read().rstrip("\n")
        except OSError:
            continue  # the thread ended meanwhile
        if name in names:
            found[int(entry)] = names[name]
    return found
