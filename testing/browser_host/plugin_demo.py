#!/usr/bin/env python3
"""The plug-in step of `make demo`: browser_host drives sarvo.so in a page, sarvo.so starts
the real service through the App Paths entry of a demo registry root, and the page's calls go
to the service. Prints the page-script calls the plug-in ran, the commands the service's log
shows it received, and saves the (black, no camera picture yet) preview as a PNG.

usage: plugin_demo.py BROWSER_HOST SARVO_SO TOVANI OUTPUT_PNG
"""
import json
import os
import subprocess
import sys
import tempfile

PAGE = "http://live.sorvetil.local/demo"
# What the page gives a service start (its device lists, and the first device setting, which
# starts the capture): longer than the plug-in's 60 s connect deadline, as the whole loop's page
# does, since a start took up to 31 s beside heavy load.
SERVICE_START_MS = 90000


def main():
    browser_host, sarvo, tovani, png = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="sorvetil-plugin-demo-") as root:
        runtime = os.path.join(root, "run")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ,
                   SORVETIL_REGISTRY=os.path.join(root, "registry"),
                   SORVETIL_APPDATA=os.path.join(root, "appdata"),
                   SORVETIL_RUNTIME_DIR=runtime)
        steps = [
            {"call": "GetVersion", "args": []},
            {"window": [0, 0, 520, 390]},
            {"call": "Launch", "args": ["123", "7", ""]},
            {"wait_events": 1, "timeout_ms": SERVICE_START_MS},
            {"call": "SetDeviceV2", "args": [0, 0, 0, ""]},
            {"call": "SendIMMessage", "args": ["{\"text\":\"你好\"}"]},
            {"call": "StopLive", "args": []},
            {"wait_events": 2, "timeout_ms": SERVICE_START_MS},
            {"paint": os.path.abspath(png)},
        ]
        script = os.path.join(root, "script.json")
        with open(script, "w", encoding="utf-8") as out:
            json.dump({"steps": steps}, out)
        run = subprocess.run([browser_host, "--npapi", sarvo, "--url", PAGE, "--script", script,
                              "--service", tovani],
                             env=env, capture_output=True, text=True,
                             timeout=2 * SERVICE_START_MS / 1000 + 60, check=False)
        lines = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]
        print("page calls of the plug-in object (%s):" % PAGE)
        for line in lines:
            if "call" in line:
                print("  %s -> %s" % (line["call"], line.get("result", "(no result)")))
        print("page-script calls the plug-in ran (target _self):")
        for line in lines:
            if "get_url" in line:
                print("  " + line["script"])
        print("commands the service received (its log):")
        log = os.path.join(root, "appdata", "Dravu", "Sorvetil", "tovani.log")
        with open(log, encoding="utf-8", errors="replace") as service_log:
            for entry in service_log:
                if "media_controllor.cc" in entry:
                    print("  " + entry.split("] ", 1)[-1].rstrip())
        saved = any(line.get("saved") for line in lines)
        left = [line for line in lines if line.get("unloaded")]
        print("preview saved: %s (%s)" % (png, "ok" if saved else "FAILED"))
        if run.returncode != 0 or not saved or not left or left[0].get("blocks") != 0 \
                or left[0].get("objects") != 0:
            sys.stderr.write(run.stderr)
            print("plug-in demo FAILED")
            return 1
        print("plug-in demo done: browser memory and objects all given back")
        return 0


if __name__ == "__main__":
    sys.exit(main())
