#!/usr/bin/env python3
"""The whole loop on loopback: browser_host plays a page that drives a plug-in, the plug-in
starts the real service, the service talks to the loopback peers; the driver judges what each
of them did, mostly through outside tools, and prints a summary. Each script runs in folders of
its own (app data, registry, runtime, program files), with the service's App Paths entry,
settings.ini (recording on) and the device script written there, and http_peer, media_server
and private_server started on free ports with the deployment settings pointed at them.

usage: loop_demo.py --browser-host P --sarvo SO --quillet SO --tovani P --pattern-frames P
                    --out OUT_DIR [--script full|short|impaired]... [--private-server SCRIPT]
                    [--private-road] [--netem-proxy P] [--shortened] [--sanitizer-reports]
                    [--service-start-ms MS] [--update-golden]

The impaired script needs --netem-proxy: the proxy stands in front of media_server's UDP side.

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

import loop_peers
import loop_processes
import loop_roads
import loop_scripts
from loop_processes import RunError

HERE = os.path.dirname(os.path.abspath(__file__))

# The page's whole run, a slow service start on a loaded machine included.
BROWSER_HOST_TIMEOUT_S = 300
# The peers end by themselves after this, should the driver not end them.
PEER_LIFETIME_S = 600
OUTPUT_GRACE_S = 5
# How often the page's run looks through /proc for new services. Every look reads the stat of
# every process on the machine; an ended service stays a zombie until reaped, so none is missed
# between looks.
SERVICE_LOOK_S = 0.1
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
    """The verdicts of one script's run, printed as they are reached, and the figures the
    summary prints."""

    def __init__(self):
        self.results = []
        self.figures = {}
        self.lines = []  # the page's lines
        self.base = None  # the run's folder while it ran

    def judge(self, name, ok, detail=""):
        self.results.append((name, bool(ok), detail))
        print("  [%s] %s%s" % ("ok" if ok else "FAILED", name, (": " + detail) if detail else ""),
              flush=True)
    def failed(self):
        return [(name, detail) for name, ok, detail in self.results if not ok]


# Status texts keep these values; every other value is a figure of the moment.
STATUS_KEPT_KEYS = ("appId", "appVersion", "category", "room")


def status_form(line):
    """A status event with its figures masked: 'ReportStatus key=#&...' for both texts."""
    texts = [line["script"][line["script"].index("(") + 1:line["script"].rindex(")")]]
    if "values" in line:
        texts = line["values"][::-1]
    else:
        texts = json.loads("[" + texts[0] + "]")
    masked = []
    for text in texts:
        pairs = [pair.partition("=") for pair in text.split("&")]
        masked.append("&".join(key + "=" + (value if key in STATUS_KEPT_KEYS else "#")
                               for key, _, value in pairs))
    return "ReportStatus " + " | ".join(masked)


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
            self.arrivals.put((time.monotonic(), time.time(), text))
        self.arrivals.put(None)

    def play(self, services, timeout_s, on_line=lambda line: None):
        """Reads lines until the end of output, watching the services; returns the exit code
        (None when the bound ran out) and when the page let the plug-in go and when the last
        service had ended after that."""
        deadline = time.monotonic() + timeout_s
        destroyed_at = ended_at = exited_at = None
        def all_ended():
            return services.seen and all(
                loop_processes.process_state(pid) != "running" for pid in services.seen)

        next_look = 0
        while True:
            now = time.monotonic()
            if now >= next_look:
                services.poll()
                next_look = now + SERVICE_LOOK_S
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
            at, wall, text = arrival
            try:
                line = json.loads(text)
            except ValueError:
                print("    output: " + text.rstrip()[:160], flush=True)
                continue
            # The progress shows the page's texts as they are, not as escapes.
            shown = json.dumps(line, ensure_ascii=False)
            line["at"] = at
            line["wall"] = wall  # beside the peers' records of time
            self.lines.append(line)
            on_line(line)
            if line.get("destroyed"):
                destroyed_at = at
            print("    page: " + shown[:160], flush=True)
        code = self.process.wait(max(1, deadline - time.monotonic()))
        services.poll()
        # The output may close as the last service ends, before a poll above saw it end. When no
        # service ever ran (its start failed), there is none to wait for.
        while (destroyed_at is not None and ended_at is None and services.seen and
               time.monotonic() < deadline):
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
    verdicts.base = base
    roots = loop_scripts.Roots(base)
    private_road = args.private_road and name == "full"
    roots.write(name, base, args.timing, private_road)
    peers = []
    services = loop_processes.ServiceWatch(args.tovani)
    browser = mirror = None
    print("loop %s: %s in browser_host, page %s" % (name, kind["module"], loop_scripts.PAGE_URL),
          flush=True)
    try:
        peers.append(loop_processes.python_peer("http_peer", loop_processes.HTTP_PEER, base,
                                                PEER_LIFETIME_S))
        peers.append(loop_processes.python_peer("media_server", loop_processes.MEDIA_SERVER, base,
                                                PEER_LIFETIME_S))
        if args.private_server:
            peers.append(loop_processes.python_peer("private_server", args.private_server, base,
                                                    PEER_LIFETIME_S))
        for peer in peers:
            print("  %s on %s (pid %d)" % (peer.name, json.dumps(peer.ports), peer.pid))
        http_port, media_ports = peers[0].ports["port"], peers[1].ports
        proxy = None
        if kind.get("impairment"):
            proxy = loop_peers.NetemProxy(args.netem_proxy, media_ports["udp_port"],
                                          kind["impairment"], base, os.environ, PEER_LIFETIME_S)
            peers.append(proxy)
            print("  netem_proxy %s on %s (pid %d)" % (" ".join(kind["impairment"]),
                                                       json.dumps(proxy.ports), proxy.pid))
        loop_peers.script_rtp_road(http_port, media_ports,
                                   proxy.ports["udp_port"] if proxy else None)
        if private_road:
            loop_peers.script_private_road(http_port, peers[2].ports, roots.private_sink)
        mirror = loop_peers.MirrorCapture()
        loop_peers.mirror_media_to(media_ports, mirror.port)
        env = roots.environment(http_port)
        if args.sanitizer_reports:
            env.update(sanitizer_environment(env, roots.sanitizer_log))
        module = getattr(args, kind["module"])
        browser = BrowserHostRun(
            [args.browser_host, "--" + kind["plugin"], module, "--url", loop_scripts.PAGE_URL,
             "--script", roots.page_script, "--service", args.tovani], env, base)
        services.add_parent(browser.pid)
        def on_line(line):
            # The player fetches the SDP that the publisher uploaded.
            if line.get("name") == "UploadSuccessDone":
                loop_peers.serve_uploaded_sdp(http_port)
        code, destroyed_at, ended_at = browser.play(services, BROWSER_HOST_TIMEOUT_S, on_line)
        mirror.stop()
        if proxy:
            judge_impairment(verdicts, proxy)
        with open(os.path.join(base, "page-lines.jsonl"), "w", encoding="utf-8") as out:
            out.write("".join(json.dumps(line, ensure_ascii=False) + "\n"
                              for line in browser.lines))
        if code != 0:
            raise RunError("browser_host exits 0", "exit %s: %s" % (
                code, loop_processes.tail(browser.stderr_path).strip()))
        verdicts.judge("browser_host exits 0", True)
        requests = loop_peers.recorded_requests(http_port)
        with open(os.path.join(base, "http_peer.requests.json"), "w", encoding="utf-8") as out:
            json.dump([dict(request, body_bytes=None) for request in requests], out, indent=1)
        judge_run(verdicts, browser.lines, services, roots, destroyed_at, ended_at)
        judge_events(verdicts, name, browser.lines, args, out_dir)
        verdicts.lines = browser.lines
        loop_roads.judge_rtp_road(verdicts, name, browser.lines, roots, mirror, requests,
                                  args.pattern_frames, args.timing.status_slack_s)
        if private_road:
            loop_roads.judge_private_road(verdicts, browser.lines, roots, requests,
                                          args.timing.status_slack_s)
    except RunError as error:
        verdicts.judge(error.verdict, False, error.detail)
    finally:
        if mirror:
            mirror.stop()
        judge_clean_end(verdicts, peers, browser, services, roots)
        keep = os.path.join(out_dir, name)
        shutil.rmtree(keep, ignore_errors=True)
        shutil.copytree(base, keep, ignore=shutil.ignore_patterns("run"), symlinks=True)
        shutil.rmtree(base, ignore_errors=True)
        print("  files of the run: " + keep)
    return verdicts


def judge_impairment(verdicts, proxy):
    """The proxy stood in the way: it exits 0 and lost packets in both directions."""
    code = proxy.stop()
    counters = proxy.counters()
    verdicts.figures["impairment"] = counters
    verdicts.judge("netem_proxy lost packets both ways between the service and media_server",
                   code == 0 and all(counters.get(direction, {}).get("dropped", 0) > 0
                                     for direction in ("fwd", "rev")),
                   "exit %s, counters %s" % (code, json.dumps(counters)))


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
    # The status texts and the sound levels carry figures and arrive as their timers tick,
    # between any two events: the list holds the other events in order, then each form of
    # status text once and the level events' count.
    events = [event_text(line) for line in lines
              if "name" in line and line["name"] not in ("ReportStatus", "ReceiveVolume")]
    events += sorted({status_form(line) for line in lines if line.get("name") == "ReportStatus"})
    levels = [line for line in lines if line.get("name") == "ReceiveVolume"]
    events.append("ReceiveVolume: %s" % ("some" if levels else "none"))
    actual = os.path.join(out_dir, name + ".events.txt")
    with open(actual, "w", encoding="utf-8") as out:
        out.write("".join(event + "\n" for event in events))
    golden = os.path.join(HERE, "golden", name + ("-private" if args.private_road and
                                                  name == "full" else "") + ".events.txt")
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


def sanitizer_environment(env, log_path):
    """The sanitizers' options with every report of every process of the run written to files
    beside `log_path` (ending in the pid), so that no report is missed."""
    options = {}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
        kept = env.get(name, "")
        options[name] = (kept + ":" if kept else "") + "log_path=" + log_path
    options["UBSAN_OPTIONS"] += ":print_stacktrace=1"
    # The plug-in module's process-wide objects and its threads' leftovers are reported as
    # leaks when the browser unloads the module, with the module's frames no longer named;
    # leak checking is off for the run, every other report counts.
    options["ASAN_OPTIONS"] += ":detect_leaks=0"
    return options


def judge_clean_end(verdicts, peers, browser, services, roots):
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
    # Only a section this run's services made is theirs to remove.
    deadline = time.monotonic() + 3
    while services.left_sections() and time.monotonic() < deadline:
        time.sleep(0.05)
    left_shm = services.left_sections()
    verdicts.judge("no shared-memory object is left", not left_shm,
                   ", ".join(left_shm) or "%d section(s) made by this run's services, none left"
                   % len(services.made_sections))
    reports = sorted(glob.glob(roots.sanitizer_log + "*"))
    verdicts.judge("no sanitizer report", not reports,
                   "; ".join("%s: %s" % (path, loop_processes.tail(path, 8)) for path in reports))


def print_statistics(statistics):
    print("    statistics uploads %s" % json.dumps(statistics["uploads"]))
    encoder = "" if statistics["encoder_kbps"] is None else ", encoder %s kbit/s at %s fps" % (
        statistics["encoder_kbps"], statistics["encoder_fps"])
    print("    last reports: send speed %s%s" % (statistics["send_speed"], encoder))


def print_figures(name, verdicts, lines, kept):
    """The summary's figures of one script's run, its files named where they are kept."""
    figures = verdicts.figures

    def kept_path(path):
        return os.path.join(kept, os.path.relpath(path, verdicts.base)) if verdicts.base \
            else path
    print("  %s, RTP road:" % name)
    uploads = [line["values"][-1] if "values" in line else line["script"]
               for line in lines if line.get("name") == "UploadSuccessDone"][:1]
    print("    upload status: %s" % (", ".join(uploads) or "none"))
    for number, (captured, encoded) in enumerate(figures.get("captures", []), 1):
        print("    capture %d of the run: %d pictures reached the encoder, %d encoded and handed "
              "on" % (number, captured, encoded))
    for pictures, audio in figures.get("sent", []):
        print("    the sender sent %d pictures and %d AAC frames" % (pictures, audio))
    impairment = figures.get("impairment")
    if impairment:
        print("    netem_proxy: " + "; ".join(
            "%s %d received, %d dropped" % (direction, counts.get("received", 0),
                                            counts.get("dropped", 0))
            for direction, counts in sorted(impairment.items())))
    link = figures.get("engine_link")
    if link:
        print("    engine's last counter report: " + ", ".join(
            "%s RTT %s ms, loss %s" % (kind, rtt, lost) for kind, (rtt, lost) in link.items()))
    mirror = figures.get("mirror")
    if mirror:
        print("    media_server's mirror: %d pictures (%d from the first key picture, ffprobe "
              "decoded %d), %d audio packets" % (mirror["pictures"], mirror["decodable"],
                                                 mirror["decoded"], mirror["audio_packets"]))
        for row in mirror["streams"]:
            print("    tshark: %s %s: %d packets, %d lost%s" % (
                row["ssrc"], row["payload"], row["packets"], row["lost"],
                ", sequence errors" if row["problem"] else ", no sequence errors"))
    for path, written, counted, streams in figures.get("recordings", []):
        print("    recording %s: %s, %s pictures written, ffprobe counted %d" % (
            kept_path(path), streams, written, counted))
    for path, cells in figures.get("preview", []):
        print("    preview %s: %s" % (kept_path(path), cells))
    if "statistics" in figures:
        print_statistics(figures["statistics"])
    if "private_sink" not in figures:
        return
    print("  %s, private road:" % name)
    for pictures, flv_bytes, in_flight in figures["private_sent"]:
        print("    the sender queued %d pictures and sent %d FLV bytes (%d in flight at the stop)"
              % (pictures, flv_bytes, in_flight))
    path, logged, counted, streams = figures["private_sink"]
    print("    private_server's joined FLV %s: %s, ffprobe counted %d pictures" % (
        kept_path(path), streams, counted))
    print("    quality controller: %s" % ("; ".join(figures["private_levels"]) or "no decision"))
    if "private_statistics" in figures:
        print_statistics(figures["private_statistics"])


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for program in ("--browser-host", "--sarvo", "--quillet", "--tovani", "--pattern-frames"):
        parser.add_argument(program, required=True)
    parser.add_argument("--out", required=True, help="where the runs' files are kept")
    parser.add_argument("--script", action="append", choices=sorted(loop_scripts.SCRIPTS))
    parser.add_argument("--private-server", help="private_server's script, when there is one")
    parser.add_argument("--private-road", action="store_true",
                        help="the full script goes on to the private road (needs the server)")
    parser.add_argument("--netem-proxy", help="netem_proxy's program, for the impaired script")
    parser.add_argument("--update-golden", action="store_true",
                        help="write the events of this run as the golden lists")
    parser.add_argument("--shortened", action="store_true",
                        help="shortened timings, for the sanitizer builds")
    parser.add_argument("--sanitizer-reports", action="store_true",
                        help="the sanitizers write their reports beside the run's files")
    parser.add_argument("--service-start-ms", type=int, default=loop_scripts.SERVICE_START_MS,
                        help="how long the page waits for the launched service's device lists")
    args = parser.parse_args(argv)
    args.timing = loop_scripts.Timing(args.shortened, args.service_start_ms)
    if args.private_road and not args.private_server:
        parser.error("--private-road needs --private-server")
    if "impaired" in (args.script or []) and not args.netem_proxy:
        parser.error("the impaired script needs --netem-proxy")
    os.makedirs(args.out, exist_ok=True)
    loop_processes.become_subreaper()
    failed = []
    runs = []
    for name in args.script or ["full", "short"]:
        verdicts = run_script(name, args, args.out)
        runs.append((name, verdicts))
        failed += [(name, verdict, detail) for verdict, detail in verdicts.failed()]
    print("summary:")
    for name, verdicts in runs:
        print_figures(name, verdicts, verdicts.lines, os.path.join(args.out, name))
    for name, verdict, detail in failed:
        print("  FAILED %s: %s: %s" % (name, verdict, detail))
    if failed:
        return 1
    print("  every verdict holds; the loop is done")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
