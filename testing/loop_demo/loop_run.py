"""The frame of a driver that plays one page through the whole loop and judges one case: the
run's folders and verdicts, the loopback peers it starts, the page that browser_host plays, the
service processes the plug-in starts, and the end of the run, which judges how each of them
ended and keeps the run's files.

A driver's run derives from `LoopRun`: it starts its peers (`start_peer`) in `start_peers`,
plays its page (`play_page`) in `play`, and judges in `judge`; `run_and_summarise` runs it and
prints its summary, and `main` is a driver's whole program. Also offers `event_arguments`, the
arguments of a page event line.
"""

import json
import os
import shutil
import time

import loop_demo
import loop_processes
import loop_scripts
from loop_processes import RunError

PLUGIN_FLAGS = {"sarvo": "--npapi", "quillet": "--activex"}


def event_arguments(line):
    """The arguments of a page event in their order, from either plug-in's line: the NPAPI
    page-script call 'DVPlugin.Name(a,b)' or the ActiveX event's values (last one first)."""
    if "script" in line:
        text = line["script"]
        return json.loads("[" + text[text.index("(") + 1:text.rindex(")")] + "]")
    return list(reversed(line.get("values", [])))


class LoopRun:
    """One case's run in the folder `base`, with the programs `browser_host` and `tovani`."""

    # How long each peer may take to end when the run closes.
    peer_stop_s = 10

    def __init__(self, base, browser_host, tovani):
        self.base = base
        self.browser_host = browser_host
        self.roots = loop_scripts.Roots(base)
        self.verdicts = loop_demo.Verdicts()
        self.verdicts.base = base
        self.peers = []
        self.browser = None
        self.services = loop_processes.ServiceWatch(tovani)

    def start_peer(self, name, script, lifetime_s):
        """A peer written in Python, one of the run's: ended and judged when the run closes."""
        peer = loop_processes.python_peer(name, script, self.base, lifetime_s)
        self.peers.append(peer)
        return peer

    def play_page(self, plugin, module, service, steps, env, timeout_s, on_line, verdict):
        """browser_host plays `steps` with the plug-in `module` (of the kind `plugin`, sarvo or
        quillet) and the App Paths entry naming `service`, handing each page line to `on_line`
        as it comes; the page's lines are kept beside the run's files, and its exit is the
        verdict named `verdict`. Returns its exit code (None when `timeout_s` ran out)."""
        self.roots.write("full", self.base, loop_scripts.Timing())
        with open(self.roots.page_script, "w", encoding="utf-8") as out:
            json.dump({"steps": steps}, out)
        self.browser = loop_demo.BrowserHostRun(
            [self.browser_host, PLUGIN_FLAGS[plugin], module, "--url", loop_scripts.PAGE_URL,
             "--script", self.roots.page_script, "--service", service], env, self.base)
        self.services.add_parent(self.browser.pid)
        code, _, _ = self.browser.play(self.services, timeout_s, on_line)
        with open(os.path.join(self.base, "page-lines.jsonl"), "w", encoding="utf-8") as out:
            out.write("".join(json.dumps(line, ensure_ascii=False) + "\n"
                              for line in self.browser.lines))
        # A page whose wait ran out still left what the judges name; they judge it all the same.
        self.verdicts.judge(verdict, code == 0, "" if code == 0 else "exit %s: %s" % (
            code, loop_processes.tail(self.browser.stderr_path).strip()[-1500:]))
        return code

    def events(self, name):
        """The page's lines of the event `name`."""
        return [line for line in self.browser.lines if line.get("name") == name]

    def calls(self, name):
        """The page's lines of its calls of `name`."""
        return [line for line in self.browser.lines if line.get("call") == name]

    def judge_services(self, codes):
        """The services' exit codes, {pid: code or None}, of a case in which one runs."""
        self.verdicts.judge("tovani exits 0", codes and all(c == 0 for c in codes.values()),
                            "exit codes %s" % codes)

    def close(self, keep):
        """Ends what the run started, judging how the services and the peers ended, and keeps
        the run's files in the folder `keep`."""
        if self.browser and self.browser.process.poll() is None:
            self.browser.process.kill()
            self.browser.process.wait()
        self.services.poll()
        self.judge_services(self.services.reap())
        for peer in self.peers:
            code = peer.stop(timeout_s=self.peer_stop_s)
            self.verdicts.judge(peer.name + " exits 0", code == 0,
                                loop_processes.tail(peer.stderr_path).strip()[-500:]
                                if code != 0 else "")
        for pid in self.services.seen:
            if loop_processes.process_state(pid) == "running":
                os.kill(pid, 9)
        shutil.rmtree(keep, ignore_errors=True)
        shutil.copytree(self.base, keep, ignore=shutil.ignore_patterns("run"), symlinks=True)
        shutil.rmtree(self.base, ignore_errors=True)
        print("  files of the run: " + keep, flush=True)


def run_and_summarise(run, title, keep):
    """Starts the run's peers, plays its page and judges (a RunError is its failed verdict),
    closes the run with its files kept in `keep`, and prints the summary headed by `title`.
    Returns the exit code: 0 when every verdict holds."""
    started = time.monotonic()
    try:
        run.start_peers()
        run.play()
        run.judge()
    except RunError as error:
        run.verdicts.judge(error.verdict, False, error.detail)
    finally:
        run.close(keep)
    failed = run.verdicts.failed()
    print("summary: %s, %.0f s" % (title, time.monotonic() - started))
    for verdict, detail in failed:
        print("  FAILED %s: %s" % (verdict, detail))
    held = len(run.verdicts.results) - len(failed)
    print("%d passed, %d failed" % (held, len(failed)), flush=True)
    return 1 if failed else 0


def main(argv, parse, run):
    """A driver's program: its arguments by `parse` (with the folder `out` for the runs'
    files), then `run` of them, as the subreaper of every process the run starts."""
    args = parse(argv)
    os.makedirs(args.out, exist_ok=True)
    loop_processes.become_subreaper()
    return run(args)
