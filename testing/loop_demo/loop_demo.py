#!/usr/bin/env python3
"""The whole loop on loopback: browser_host plays a page that drives a plug-in, the plug-in
starts the real service, the service talks to the loopback peers; the driver judges what each
of them did and prints a summary. Each script runs in folders of its own (app data, registry,
runtime, program files), with the service's App Paths entry, settings.ini (recording on) and
the device script written there, and http_peer and media_server started on free ports with the
deployment settings pointed at them.

usage: loop_demo.py --browser-host P --sarvo SO --quillet SO --tovani P --out OUT_DIR
                    [--script full|short]... [--private-server SCRIPT] [--update-golden]

The exit code is 0 when every verdict holds; otherwise each failed verdict is named.
"""

import argparse
import glob
import json
import os
import queue
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

import loop_processes
import loop_scripts
from loop_processes import RunError

HERE = os.path.dirname(os.path.abspath(__file__))
TESTING = os.path.dirname(HERE)

BROWSER_HOST_TIMEOUT_S = 120
OUTPUT_GRACE_S = 5
# The service's watchdog ends a teardown that takes longer than this.
WATCHDOG_S = 3.0
TEARDOWN_ORDER = [
    "Channel error",
    "Plug-in channel gone: the service ends",
    "MediaControllor Shutdown",
    "Teardown: exit watchdog deleted",
    "Teardown: status reporter deleted",
    "Teardown: channel context deleted",
    "Teardown: media controller deleted",
    "Teardown: root deleted",
    "Teardown: IO thread stopped",
    "Teardown: UI thread object deleted",
    "Teardown: main message loop deleted",
    "Teardown: signature window destroyed",
    "Teardown: process singleton deleted",
]


class Verdicts:
    """The verdicts of one script's run, printed as they are reached."""

    def __init__(self):
        self.results = []

    def judge(self, name, ok, detail=""):
        self.results.append((name, bool(ok), detail))
        print("  [%s] %s%s" % ("ok" if ok else "FAILED", name, (": " + detail) if detail else ""),
              flush=True)
    def failed(self):
        return [(name, detail) for name, ok, detail in self.results if not ok]


def shm_objects():
    return set(glob.glob("/dev/shm/sorvetil-%d-*" % os.getuid()))


def event_text(line):
    """An event as the golden list holds it."""
    if "script" in line:
        return line["script"] + " -> " + line["target"]
    return "%s %s" % (line["name"], json.dumps({"types": line.get("types", []),
                                                 "values": line.get("values", [])},
                                                ensure_ascii=False))


def device_lists(line):
    """The three device lists of a ReceiveDevicesV2 event, as [[names], [names], [names]]."""
    if "script" in line:
        inner = line["script"][line["script"].index("(") + 1:line["script"].rindex(")")]
        lists = json.loads("[" + inner + "]")
    else:
        lists = [json.loads(value) for value in line["values"]][::-1]
    return [[device["name"] for device in devices] for devices in lists]


class BrowserHostRun:
    """browser_host as a child: its JSON lines with their arrival times, printed as progress."""

    def __init__(self, argv, env, folder):
        self.stderr_path = os.path.join(folder, "browser_host.err")
        self.lines = []
        self.arrivals = queue.Queue()
        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=err, env=env,
                                            stdin=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    @property
    def pid(self):
        return self.process.pid

    def _read(self):
        for text in self.process.stdout:
            self.arrivals.put((time.monotonic(), text))
        self.arrivals.put(None)

    def play(self, services, timeout_s):
        """Reads lines until the end of output, watching the services; returns the exit code
        (None when the bound ran out) and when the page let the plug-in go and when the last
        service had ended after that."""
        deadline = time.monotonic() + timeout_s
        destroyed_at = ended_at = exited_at = None
        def all_ended():
            return services.seen and all(
                loop_processes.process_state(pid) != "running" for pid in services.seen)

        while True:
            services.poll()
            now = time.monotonic()
            if destroyed_at is not None and ended_at is None and all_ended():
                ended_at = now
            if now > deadline:
                self.process.kill()
                self.process.wait()
                return None, destroyed_at, ended_at
            try:
                arrival = self.arrivals.get(timeout=0.01)
            except queue.Empty:
                # The service inherits the output, so its end, not browser_host's, closes it;
                # a service that outlives browser_host is not waited for long.
                if self.process.poll() is not None:
                    exited_at = exited_at or now
                    if now - exited_at > OUTPUT_GRACE_S:
                        break
                continue
            if arrival is None:
                break
            at, text = arrival
            try:
                line = json.loads(text)
            except ValueError:
                print("    output: " + text.rstrip()[:160], flush=True)
                continue
            self.lines.append(line)
            if line.get("destroyed"):
                destroyed_at = at
            print("    page: " + text.rstrip()[:160], flush=True)
        code = self.process.wait(max(1, deadline - time.monotonic()))
        services.poll()
        # The output may close as the last service ends, before a poll above saw it end.
        while destroyed_at is not None and ended_at is None and time.monotonic() < deadline:
            if all_ended():
                ended_at = time.monotonic()
            time.sleep(0.005)
        return code, destroyed_at, ended_at


def count_in_order(text, steps):
    """The first step of `steps` missing from `text` in this order, or None."""
    at = 0
    for step in steps:
        found = text.find(step, at)
        if found < 0:
            return step
        at = found
    return None


def run_script(name, args, out_dir):
    verdicts = Verdicts()
    kind = loop_scripts.SCRIPTS[name]
    base = tempfile.mkdtemp(prefix="sorvetil-loop-%s-" % name)
    roots = loop_scripts.Roots(base)
    roots.write()
    shm_before = shm_objects()
    peers = []
    services = loop_processes.ServiceWatch(args.tovani)
    browser = None
    print("loop %s: %s in browser_host, page %s" % (name, kind["module"], loop_scripts.PAGE_URL),
          flush=True)
    try:
        peer_env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        python = [sys.executable, "-u"]
        peers.append(loop_processes.Peer(
            "http_peer", python + [os.path.join(TESTING, "http_peer", "http_peer.py"), "serve",
                                   "--max-lifetime-s", "600"], base, peer_env))
        peers.append(loop_processes.Peer(
            "media_server", python + [os.path.join(TESTING, "media_server", "media_server.py"),
                                      "serve", "--max-lifetime-s", "600"], base, peer_env))
        if args.private_server:
            peers.append(loop_processes.Peer(
                "private_server", python + [args.private_server, "serve",
                                            "--max-lifetime-s", "600"], base, peer_env))
        for peer in peers:
            print("  %s on %s (pid %d)" % (peer.name, json.dumps(peer.ports), peer.pid))
        env = roots.environment(peers[0].ports["port"])
        module = getattr(args, kind["module"])
        browser = BrowserHostRun(
            [args.browser_host, "--" + kind["plugin"], module, "--url", loop_scripts.PAGE_URL,
             "--script", roots.page_script, "--service", args.tovani], env, base)
        services.add_parent(browser.pid)
        code, destroyed_at, ended_at = browser.play(services, BROWSER_HOST_TIMEOUT_S)
        if code != 0:
            raise RunError("browser_host exits 0", "exit %s: %s" % (
                code, loop_processes.tail(browser.stderr_path).strip()))
        verdicts.judge("browser_host exits 0", True)
        judge_run(verdicts, browser.lines, services, roots, destroyed_at, ended_at)
        judge_events(verdicts, name, browser.lines, args, out_dir)
    except RunError as error:
        verdicts.judge(error.verdict, False, error.detail)
    finally:
        judge_clean_end(verdicts, peers, browser, services, roots, shm_before)
        keep = os.path.join(out_dir, name)
        shutil.rmtree(keep, ignore_errors=True)
        shutil.copytree(base, keep, ignore=shutil.ignore_patterns("run"), symlinks=True)
        shutil.rmtree(base, ignore_errors=True)
        print("  files of the run: " + keep)
    return verdicts


def judge_run(verdicts, lines, services, roots, destroyed_at, ended_at):
    with open(roots.service_log, encoding="utf-8", errors="replace") as log_file:
        log = log_file.read()
    verdicts.judge("Launch starts exactly one tovani",
                   len(services.seen) == 1 and log.count("Start Command Line:") == 1,
                   "pids %s, %d starts in the log" % (services.seen,
                                                      log.count("Start Command Line:")))
    devices = [line for line in lines if line.get("name") == "ReceiveDevicesV2"]
    expected = [[loop_scripts.CAMERA], [loop_scripts.MICROPHONE], [loop_scripts.SPEAKER]]
    listed = device_lists(devices[0]) if devices else None
    verdicts.judge("ReceiveDevicesV2 lists the synthetic devices", listed == expected,
                   "listed %s" % listed)
    verdicts.judge("the service reads settings.ini: it made the record folder",
                   os.path.isdir(roots.records), roots.records)
    unloaded = [line for line in lines if line.get("unloaded")]
    verdicts.judge("the page closes and the plug-in is unloaded",
                   destroyed_at is not None and len(unloaded) == 1 and
                   unloaded[0].get("blocks", 0) == 0 and unloaded[0].get("objects", 0) == 0,
                   json.dumps(unloaded))
    teardown_s = None if ended_at is None or destroyed_at is None else ended_at - destroyed_at
    missing = count_in_order(log, TEARDOWN_ORDER)
    verdicts.judge("the service ends by itself within the watchdog's %g s" % WATCHDOG_S,
                   teardown_s is not None and teardown_s < WATCHDOG_S and missing is None and
                   "There is deadlock occurred" not in log,
                   "ended %s after the page closed; teardown %s" % (
                       "%.3f s" % teardown_s if teardown_s is not None else "never",
                       "in order" if missing is None else "lacks '%s'" % missing))


def judge_events(verdicts, name, lines, args, out_dir):
    events = [event_text(line) for line in lines if "name" in line]
    actual = os.path.join(out_dir, name + ".events.txt")
    with open(actual, "w", encoding="utf-8") as out:
        out.write("".join(event + "\n" for event in events))
    golden = os.path.join(HERE, "golden", name + ".events.txt")
    if args.update_golden:
        shutil.copyfile(actual, golden)
    with open(golden, encoding="utf-8") as expected:
        wanted = expected.read().splitlines()
    differs = next((i for i, (a, b) in enumerate(zip(events, wanted)) if a != b),
                   None if len(events) == len(wanted) else min(len(events), len(wanted)))
    verdicts.judge("the page's events match the golden list (%d events)" % len(wanted),
                   differs is None,
                   "" if differs is None else "event %d: got %r, want %r" % (
                       differs + 1, events[differs] if differs < len(events) else None,
                       wanted[differs] if differs < len(wanted) else None))


def judge_clean_end(verdicts, peers, browser, services, roots, shm_before):
    services.poll()
    codes = services.reap()
    verdicts.judge("tovani exits 0", codes and all(code == 0 for code in codes.values()),
                   "exit codes %s" % codes)
    for peer in peers:
        code = peer.stop()
        verdicts.judge(peer.name + " exits 0", code == 0,
                       "exit %s: %s" % (code, loop_processes.tail(peer.stderr_path).strip())
                       if code != 0 else "")
    pids = [peer.pid for peer in peers] + services.seen
    if browser:
        if browser.process.poll() is None:
            browser.process.kill()
            browser.process.wait()
        pids.append(browser.process.pid)
    left = [pid for pid in pids if loop_processes.process_state(pid) == "running"]
    verdicts.judge("no process of the run is left", not left,
                   "left: %s" % left if left else "%d pids checked" % len(pids))
    for pid in left:  # the run ends whatever it left behind
        os.kill(pid, signal.SIGKILL)
    services.reap()
    sockets = [os.path.join(folder, entry) for folder, _, entries in os.walk(roots.runtime)
               for entry in entries
               if stat.S_ISSOCK(os.lstat(os.path.join(folder, entry)).st_mode)]
    verdicts.judge("no socket is left in the runtime folder", not sockets, ", ".join(sockets))
    # Other programs of the user may hold objects for a moment; only ours stay for good.
    deadline = time.monotonic() + 3
    while (shm_objects() - shm_before) and time.monotonic() < deadline:
        time.sleep(0.05)
    left_shm = sorted(shm_objects() - shm_before)
    verdicts.judge("no shared-memory object is left", not left_shm, ", ".join(left_shm))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for program in ("--browser-host", "--sarvo", "--quillet", "--tovani"):
        parser.add_argument(program, required=True)
    parser.add_argument("--out", required=True, help="where the runs' files are kept")
    parser.add_argument("--script", action="append", choices=sorted(loop_scripts.SCRIPTS))
    parser.add_argument("--private-server", help="private_server's script, when there is one")
    parser.add_argument("--update-golden", action="store_true",
                        help="write the events of this run as the golden lists")
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    loop_processes.become_subreaper()
    failed = []
    for name in args.script or ["full", "short"]:
        failed += [(name, verdict, detail) for verdict, detail
                   in run_script(name, args, args.out).failed()]
    print("summary:")
    for name, verdict, detail in failed:
        print("  FAILED %s: %s: %s" % (name, verdict, detail))
    if failed:
        return 1
    print("  every verdict holds; the loop is done")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
