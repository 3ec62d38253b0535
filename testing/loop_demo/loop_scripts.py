"""The page scripts of the whole loop and the files a run starts from.

Two scripts: "full" plays the NPAPI plug-in sarvo.so, "short" the ActiveX control quillet.so.
Both open a portrait view, launch the service, wait for its device lists and close the page.
"""

import json
import os

# On one of the deployment's page domains (the plug-ins' site lock).
PAGE_DOMAINS = "sorvetil.local"
PAGE_URL = "http://live.sorvetil.local/room/7"
USER_ID = "123"
ROOM = "7"
VIEW = [0, 0, 360, 640]

CAMERA = "Loop Camera"
MICROPHONE = "Loop Microphone"
SPEAKER = "Loop Speakers"

# What the service hears and sees: a 640 x 480 camera (whose pictures carry their frame
# number), a microphone with a 1 kHz tone and one speaker endpoint, the default.
DEVICE_SCRIPT = {
    "cameras": [{
        "name": CAMERA,
        "device_path": "\\\\?\\usb#vid_1d6b&pid_0102#loop#{65e8773d-8f56-11d0-a3b9-00a0c9223196}",
        "capabilities": [{"subtype": "YUY2", "width": 640, "height": 480,
                          "min_fps": 5, "max_fps": 30}],
    }],
    "microphones": [{
        "name": MICROPHONE,
        "capabilities": [{"channels": 2, "sample_rate": 44100, "bits": 16}],
        "tone_hz": 1000,
    }],
    "speakers": [{"id": "{0.0.0.00000000}.{loop-speakers}", "name": SPEAKER}],
}

SCRIPTS = {
    "full": {"plugin": "npapi", "module": "sarvo"},
    "short": {"plugin": "activex", "module": "quillet"},
}


def steps():
    """The page's steps (host_script.h); both scripts play them."""
    return [
        {"window": VIEW},
        {"call": "Launch", "args": [USER_ID, ROOM, ""]},
        {"wait_event": "ReceiveDevicesV2", "timeout_ms": 15000},
        {"destroy": True},
    ]


class Roots:
    """The run's own folders, named by the deployment settings of the service and plug-ins."""

    def __init__(self, base):
        self.base = base
        self.app_data = os.path.join(base, "appdata")
        self.registry = os.path.join(base, "registry")
        self.runtime = os.path.join(base, "run")
        self.program_files = os.path.join(base, "programs")
        self.records = os.path.join(base, "records")
        self.service_folder = os.path.join(self.app_data, "Dravu", "Sorvetil")
        self.device_script = os.path.join(base, "devices.json")
        self.page_script = os.path.join(base, "page.json")
        for folder in (self.app_data, self.registry, self.program_files, self.service_folder):
            os.makedirs(folder, exist_ok=True)
        os.mkdir(self.runtime, 0o700)

    @property
    def service_log(self):
        return os.path.join(self.service_folder, "tovani.log")

    def write(self):
        with open(os.path.join(self.service_folder, "settings.ini"), "w",
                  encoding="utf-8") as settings:
            settings.write("[App]\nenable_record=1\nrecord_path=%s\n" % self.records)
        with open(self.device_script, "w", encoding="utf-8") as devices:
            json.dump(DEVICE_SCRIPT, devices)
        with open(self.page_script, "w", encoding="utf-8") as page:
            json.dump({"steps": steps()}, page)

    def environment(self, http_port):
        return dict(
            os.environ,
            SORVETIL_APPDATA=self.app_data,
            SORVETIL_REGISTRY=self.registry,
            SORVETIL_RUNTIME_DIR=self.runtime,
            SORVETIL_PROGRAM_FILES=self.program_files,
            SORVETIL_DEVICE_SCRIPT=self.device_script,
            SORVETIL_PAGE_DOMAINS=PAGE_DOMAINS,
            SORVETIL_LIVE_API_HOST="127.0.0.1:%d" % http_port,
            SORVETIL_STATS_HOST="127.0.0.1:%d" % http_port,
            SORVETIL_UPLOAD_ADDR_URL="http://127.0.0.1:%d/" % http_port,
            SORVETIL_CINDRAL_AUDIO_SINK="bus",
            no_proxy="*", NO_PROXY="*")
