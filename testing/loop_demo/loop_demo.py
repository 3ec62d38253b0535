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
import re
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


# The progress shows each argument of an event up to this many characters.
PROGRESS_ARGUMENT_CHARS = 64
# A number as page scripts write it: ".8" and "1e21" as well as JSON's forms.
SCRIPT_NUMBER = re.compile(r"-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def script_arguments(text):
    """The arguments of a page-script call's text 'a,b,...' as values, read as JSON except for
    numbers, which the plug-in writes as scripts do (".8"); None when they cannot be read."""
    decoder = json.JSONDecoder()
    values = []
    at = 0
    if not text.strip():
        return values
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        number = SCRIPT_NUMBER.match(text, at)
        if number and text[at] in "-.0123456789":
            values.append(float(number.group()) if any(c in number.group() for c in ".eE")
                          else int(number.group()))
            at = number.end()
        else:
            try:
                value, at = decoder.raw_decode(text, at)
            except ValueError:  # a trailing comma among them
                return None
            values.append(value)
        while at < len(text) and text[at].isspace():
            at += 1
        if at == len(text):
            return values
        if text[at] != ",":
            return None
        at += 1


def shortened(value, limit=PROGRESS_ARGUMENT_CHARS):
    """A value as the progress shows it: a list of named things by their names, a text that holds
    JSON by that JSON, the rest as compact JSON; cut to `limit` characters."""
    if isinstance(value, str) and value[:1] in ("[", "{"):
        try:
            value = json.loads(value)
        except ValueError:
            pass
    if isinstance(value, list) and value and all(isinstance(item, dict) and "name" in item
                                                 for item in value):
        value = [item["name"] for item in value]
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    if len(text) <= limit:
        return text
    cut = text[:limit - 3] + "..."
    return cut + '"' if text.startswith('"') else cut


# The type of a text among an ActiveX event's values.
VT_BSTR = 8


# The figures of a status text that change while live, shown in the progress; a text that has
# none shows its first few.
STATUS_SHOWN_KEYS = ("sendSpeed", "sendList", "sendStatus", "isReCon", "cpuUsage", "memorySize")
STATUS_COMMON_KEYS = ("category", "room", "logtime")


def event_call(line):
    """(name, [arguments]) of a page event from either plug-in's line: the NPAPI page-script
    call 'DVPlugin.Name(a,b)' or the ActiveX event's values (last one first, the texts of
    numbers as numbers); the arguments are None when they cannot be read."""
    if "script" in line:
        script = line["script"]
        start, end = script.find("("), script.rfind(")")
        values = script_arguments(script[start + 1:end]) if 0 <= start < end else None
        return line.get("name") or script, values
    values = line.get("values", [])[::-1]
    types = line.get("types", [])[::-1]
    return line.get("name") or str(line.get("event")), [
        value if i < len(types) and types[i] == VT_BSTR else
        (script_arguments(value) or [value])[0] for i, value in enumerate(values)]


def status_progress(texts):
    """A status tick's texts as the progress shows them: the category and its figures that
    change during a live."""
    pairs = dict(pair.partition("=")[::2] for pair in texts[-1].split("&"))
    keys = [key for key in STATUS_SHOWN_KEYS if key in pairs] or \
        [key for key in pairs if key not in STATUS_COMMON_KEYS][:3]

    def figure(value):
        try:
            return "%g" % round(float(value), 1)
        except ValueError:
            return shortened(value, 24)
    return " ".join([pairs.get("category", "?")] +
                    ["%s=%s" % (key, figure(pairs[key])) for key in keys])


def progress_text(line, arguments=None):
    """A page line as a person follows the run: an event by its name and shortened arguments,
    the page's calls (with their `arguments` when they are known) and what they returned, its
    paints and its end."""
    if "call" in line:
        text = "the page calls %s" % line["call"]
        if arguments is not None:
            text += "(%s)" % ", ".join(shortened(argument) for argument in arguments)
        if line.get("result") is not None:
            text += ": %s" % shortened(line["result"])
        if line.get("returned") is False:
            text += " (no return)"
        if line.get("hresult"):
            text += " (hresult 0x%08x)" % line["hresult"]
        return text
    if "paint" in line:
        return "the page paints %s%s%s" % (
            os.path.basename(line["paint"]),
            "" if line.get("drawn", True) else ", the awaited cell not drawn",
            "" if line.get("saved") else ", not saved")
    if line.get("destroyed"):
        return "the page lets the plug-in go"
    if line.get("unloaded"):
        left = ["%s %s" % (line[key], key) for key in ("blocks", "objects") if key in line]
        return "the plug-in is unloaded" + (": %s left" % " and ".join(left) if left else "")
    if "name" in line or "script" in line or "event" in line:
        name, arguments = event_call(line)
        if arguments is None:
            return "%s: %s" % (name, shortened(line.get("script", ""),
                                               2 * PROGRESS_ARGUMENT_CHARS))
        if name == "ReportStatus" and arguments and all(isinstance(a, str) for a in arguments):
            return "ReportStatus: " + status_progress(arguments)
        return "%s(%s)" % (name, ", ".join(shortened(argument) for argument in arguments))
    return shortened(line, 2 * PROGRESS_ARGUMENT_CHARS)


def page_call_arguments(argv):
    """The arguments of each call of the page script that browser_host's `argv` names, in the
    order the page makes them; [] when there is none to read."""
    try:
        with open(argv[argv.index("--script") + 1], encoding="utf-8") as script:
            steps = json.load(script)["steps"]
    except (ValueError, IndexError, KeyError, TypeError, OSError):
        return []
    return [step.get("args", []) for step in steps if isinstance(step, dict) and "call" in step]


class BrowserHostRun:
    """browser_host as a child: its JSON lines with their arrival times, printed as progress."""

    def __init__(self, argv, env, folder):
        self.stderr_path = os.path.join(folder, "browser_host.err")
        self.lines = []
        self.arrivals = queue.Queue()
        self.started = time.monotonic()
        self.call_arguments = page_call_arguments(argv)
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
            shown = progress_text(line, self.call_arguments.pop(0) if "call" in line and
                                  self.call_arguments else None)
            line["at"] = at
            line["wall"] = wall  # beside the peers' records of time
            self.lines.append(line)
            on_line(line)
            if line.get("destroyed"):
                destroyed_at = at
            print("    page %6.1f s  %s" % (at - self.started, shown), flush=True)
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


def amount(value, unit=""):
    """A figure as the summary prints it: to a tenth at most, with its unit; "none" when there
    is no figure."""
    if value is None:
        return "none"
    text = "%.1f" % value if isinstance(value, float) else str(value)
    return (text[:-2] if text.endswith(".0") else text) + unit


def print_statistics(statistics, road):
    """The statistics uploads of a road's live and the figures of its last reports."""
    print("    statistics uploads: %s" % (", ".join(
        "%d %s" % (count, name) for name, count in statistics["uploads"].items() if count) or
        "none"))
    # The RTP road reports the engine's send bit rate in whole kilobytes a second; the private
    # road its own byte rate over the last 5 s in KiB a second.
    if road == "rtp":
        speed = "sending at %s (the engine's sender report)" % amount(
            statistics["send_speed"], " kB/s")
        if statistics["encoder_kbps"] is not None:
            speed += "; the encoder at %s, %s pictures a second" % (
                amount(statistics["encoder_kbps"], " kbit/s"), amount(statistics["encoder_fps"]))
    else:
        speed = "sending at %s (over the last 5 s)" % amount(statistics["send_speed"], " KiB/s")
    print("    last status report: " + speed)


def print_capture(capture):
    """A road's capture: the pictures that reached its encoder and what became of them."""
    if capture is None:
        print("    capture: the service's log closed none")
        return
    captured, encoded, dropped = capture
    print("    capture: %d pictures reached the encoder%s, %d encoded and handed on" % (
        captured, ", %d of them dropped behind it" % dropped if dropped else "", encoded))


def seconds(value):
    return "none" if value is None else "%.2f s" % value


def print_recording(recording, capture, kept_path, first_picture_s=None):
    """A road's recording, with the encoded pictures it does not hold explained (its first
    picture `first_picture_s` after its first audio frame)."""
    if recording is None:
        print("    recording: none")
        return
    path, written, counted, streams = recording
    encoded = capture[1] if capture else None
    if encoded is None or written is None or written > encoded:
        why = ""
    elif written == encoded:
        why = ", every one encoded"
    else:
        why = (" of the %d encoded: the recorder starts at its first audio frame and at the "
               "first key picture after it%s" % (encoded, "" if first_picture_s is None else
                                                 ", which came %s after that frame" %
                                                 seconds(first_picture_s)))
    print("    recording %s: %s pictures written%s; ffprobe counted %d (%s)" % (
        kept_path(path), written, why, counted, streams))


def not_sent(encoded, sent, what, live_s, after):
    """Why a road's sender took fewer pictures than its capture encoded: those before the live
    (which started `live_s` into the capture), and `after` it."""
    if encoded is None or sent >= encoded:
        return ""
    return "; the %d other encoded pictures were not %s: those before the live, which started " \
        "%s into the capture%s" % (encoded - sent, what, seconds(live_s), after)


def quality_words(good, reason):
    """One decision of the quality controller: how many of its 3 seconds the sender kept up
    with the encoder, and the drop it asked for ('PPP:'/'III:' lines, queued span first)."""
    text = "the sender kept up with the encoder %d of 3 s" % good
    found = re.match(r"(PPP|III):(-?\d+) (drop P:|terrible_count:|kTerribleSendSpeed:)(\S+)",
                     reason or "")
    if reason is None:
        return text + ", nothing dropped"
    if not found:
        return text + ", " + reason
    kind, span_ms, label, value = found.groups()
    waiting = "%s of media waiting" % amount(int(span_ms) / 1000.0, " s")
    if kind == "PPP":
        return "%s, %s: drop %s %% of the P pictures" % (text, waiting, value)
    if label == "terrible_count:":
        return "%s, %s for %s decisions: key pictures only" % (text, waiting, value)
    return "%s, %s, sending at %s: key pictures only" % (
        text, waiting, amount(float(value), " KiB/s"))


def quality_text(levels, rates):
    """The quality controller's decisions in words, from its 'sum:' lines (each after the line
    of the drop it asked for, if any) and its per-second 'send_speed:' lines (KiB/s)."""
    decisions = []
    reason = None
    for entry in levels:
        if entry.startswith("sum:"):
            decisions.append(quality_words(int(entry[4:]), reason))
            reason = None
        else:
            reason = entry
    if not decisions:
        text = "no decision"
    elif len(set(decisions)) == 1:
        text = "%d decision%s, one every 3 s%s: %s" % (
            len(decisions), "s" if len(decisions) > 1 else "",
            ", each" if len(decisions) > 1 else "", decisions[0])
    else:
        text = "%d decisions, one every 3 s: %s" % (len(decisions), "; ".join(
            "%d) %s" % (number, words) for number, words in enumerate(decisions, 1)))
    if rates:
        sends, encodes = [send for send, _ in rates], [encode for _, encode in rates]
        text += "; each second the sender sent %s to %s KiB/s, the encoder made %s to %s KiB/s" % (
            amount(min(sends)), amount(max(sends)), amount(min(encodes)), amount(max(encodes)))
    return text


def upload_status(lines):
    """The first upload status the page got: its code and text."""
    for line in lines:
        if line.get("name") == "UploadSuccessDone":
            _, arguments = event_call(line)
            return ", ".join(shortened(argument) if isinstance(argument, str) else str(argument)
                             for argument in arguments or [] if argument != "") or "(unread)"
    return "none"


def print_figures(name, verdicts, lines, kept):
    """The summary's figures of one script's run, road by road (each with its capture, its
    recording and what its sender took), its files named where they are kept."""
    figures = verdicts.figures

    def kept_path(path):
        return os.path.join(kept, os.path.relpath(path, verdicts.base)) if verdicts.base \
            else path
    rtp_lines, private_lines = loop_roads.lines_until_first_stop(lines)
    # The roads' captures and recordings come one after the other, in the log's order.
    captures = figures.get("captures", [])
    recordings = {os.path.basename(entry[0]): entry for entry in figures.get("recordings", [])}
    ordered = [recordings.pop(file_name) for file_name in figures.get("recording_order", [])
               if file_name in recordings] + sorted(recordings.values())
    roads = 2 if "private_sink" in figures else 1

    def road_capture(number):
        return captures[number] if number < len(captures) else None

    def road_recording(number):
        return ordered[number] if number < len(ordered) else None

    def print_road_recording(number):
        recording = road_recording(number)
        print_recording(recording, road_capture(number), kept_path, None if recording is None
                        else figures.get("recording_starts", {}).get(
                            os.path.basename(recording[0])))

    print("  %s, RTP road (the engine library's encoder):" % name)
    print("    upload status: %s" % upload_status(rtp_lines))
    capture = road_capture(0)
    print_capture(capture)
    print_road_recording(0)
    sent = figures.get("sent", [])
    if sent:
        live = figures.get("live_start", {})
        first_s = live.get("first_picture_s")
        print("    the sender sent %d pictures and %d AAC frames%s" % (
            sum(p for p, _ in sent), sum(a for _, a in sent), not_sent(
                capture[1] if capture else None, sum(p for p, _ in sent), "sent",
                live.get("capture_s"), "" if first_s is None else
                ", and those up to its first picture, the engine encoder's next key picture, "
                "which it sent %s after going live" % seconds(first_s))))
    else:
        print("    the sender sent nothing")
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
    for path, cells in figures.get("preview", []):
        print("    preview %s: %s" % (kept_path(path), cells))
    if "statistics" in figures:
        print_statistics(figures["statistics"], "rtp")
    if roads > 1:
        print("  %s, private road (x264):" % name)
        print("    upload status: %s" % upload_status(private_lines))
        capture = road_capture(1)
        print_capture(capture)
        print_road_recording(1)
        for pictures, flv_bytes, in_flight in figures["private_sent"][-1:]:
            print("    the sender queued %d pictures and sent %d FLV bytes (%d in flight at the "
                  "stop)%s" % (pictures, flv_bytes, in_flight, not_sent(
                      capture[1] if capture else None, pictures, "queued",
                      figures.get("private_live_start"),
                      " (its first picture is a key picture the encoder was asked for)")))
        for unsent in figures.get("private_unsent", [])[-1:]:
            if unsent:
                print("    %d of the queued pictures never went out: dropped for the quality "
                      "controller, or still queued at the stop" % unsent)
        path, logged, counted, streams = figures["private_sink"]
        print("    private_server's joined FLV %s: %s, ffprobe counted %d pictures" % (
            kept_path(path), streams, counted))
        print("    quality controller: %s" % quality_text(figures["private_levels"],
                                                       figures.get("private_rates", [])))
        if "private_statistics" in figures:
            print_statistics(figures["private_statistics"], "flv")
    for number in range(roads, max(len(captures), len(ordered))):
        print("  %s, capture %d of the run, of no road:" % (name, number + 1))
        print_capture(road_capture(number))
        print_road_recording(number)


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
