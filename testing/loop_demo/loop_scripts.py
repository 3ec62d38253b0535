"""The page scripts of the whole loop and the files a run starts from.

Offers: `SCRIPTS` (the three scripts: "full" and "impaired" play the NPAPI plug-in sarvo.so,
"short" the ActiveX control quillet.so), `steps(name, out_folder, timing)` (a script's page
steps), `snapshots(name)` (the snapshots it paints),
`Timing` (the pauses, shortened for the sanitizer builds), the device and stream constants,
and `Roots` (the run's own folders, settings.ini, device script and environment).

The full script: launch; devices; portrait preview on the RTP road (SetDeviceV2 protocol 1);
snapshots; StartLive; the status ticks; the own stream played back by its alias, with two-cell
snapshots; the speaker mixer open for a while; StopPlayRtp; StopLive; the page closes. The short
script: launch, devices, preview, one live on the RTP road, stop, close. The impaired script:
launch, devices, one live on the RTP road whose publisher and player both reach media_server
through netem_proxy at 5 % loss and 100 ms each way; the own stream played back, with two-cell
snapshots; stop, close.
"""

import json
import os

# On one of the deployment's page domains (the plug-ins' site lock).
PAGE_DOMAINS = "sorvetil.local"
PAGE_URL = "http://live.sorvetil.local/room/7"
USER_ID = "123"
ROOM = "7"
# Wide enough for two portrait cells side by side: the view draws a picture unscaled.
VIEW = [0, 0, 720, 640]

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

# The plug-ins' ids of the synthetic devices: the hash of each device's unique id, as
# ReceiveDevicesV2 lists them (the golden lists hold them too).
CAMERA_ID = -399481275
MICROPHONE_ID = 21288563
SPEAKER_ID = 1521074013

# The page's own stream on the RTP road, and what the live API hands out for it.
STREAM_NAME = "7001"
APP_ID = "101"
PAGE_UPLOAD_TOKEN = "page-upload-token"
PAGE_PLAY_TOKEN = "page-play-token"
SERVER_STREAM_ID = "5d0c1f2e3a4b59687766554433221100"
SERVER_UPLOAD_TOKEN = "loop-upload-token"
SERVER_PLAY_TOKEN = "loop-play-token"
# The player's extra delay keeps the played cell smooth on a loaded machine.
PLAY_PARAMS = json.dumps({"interactive_download_extra_delay_ms": 300})
# Behind the impaired link a lost packet comes back after two round trips of 200 ms (player to
# media_server, media_server to publisher): the player waits long enough for it.
IMPAIRED_PLAY_PARAMS = json.dumps({"interactive_download_extra_delay_ms": 1000})

# Snapshot files of the view, in the run's output folder.
LOCAL_SNAPSHOTS = ["preview-local-1.png", "preview-local-2.png"]
PLAYED_SNAPSHOTS = ["preview-played-1.png", "preview-played-2.png"]
# Where the played picture's cell lies in the view: [x, y, width, height].
PLAYED_CELL = [360, 0, 360, 640]

SCRIPTS = {
    "full": {"plugin": "npapi", "module": "sarvo"},
    "short": {"plugin": "activex", "module": "quillet"},
    # netem_proxy's flags between the service and media_server's UDP side, both directions.
    "impaired": {"plugin": "npapi", "module": "sarvo",
                 "impairment": ["--loss", "5%", "--delay-ms", "100"]},
}


def snapshots(name):
    """The snapshots script `name` paints: [(file, whether the played cell is beside the local
    one)]."""
    local = [(shot, False) for shot in LOCAL_SNAPSHOTS]
    played = [(shot, True) for shot in PLAYED_SNAPSHOTS]
    return {"full": local + played, "short": local[:1], "impaired": local[:1] + played}[name]


# How long the page waits for the service it launched to list its devices, and for its first
# device setting: well under a second on a quiet machine, but 14-31 s were seen beside heavy
# load (a load average of 70 on six cores). The plug-in gives a start 60 s to connect before it
# calls it failed; the page waits longer than that, so that its wait never ends a start the
# plug-in still takes, and a start the plug-in gives up on is judged by the page's NotifyError.
SERVICE_START_MS = 90000


class Timing:
    """How long the page lets things run. The shortened one serves the sanitizer builds, whose
    service is several times slower; it still sees two status ticks."""

    def __init__(self, shortened=False, service_start_ms=SERVICE_START_MS):
        self.scale = 3 if shortened else 1
        self.service_start_ms = service_start_ms * self.scale
        self.settle_ms = 1500
        self.live_ticks = 2 if shortened else 3
        self.mixer_ms = 2000 if shortened else 5000
        self.private_live_ms = 11000 * self.scale
        self.wait_ms = 20000 * self.scale
        # A sanitized service and plug-in, several times slower, hand a status tick to the
        # page up to seconds late.
        self.status_slack_s = 1.5 * self.scale


def encoder_settings(protocol):
    """The page's encoder parameters: every key up to the portrait flag, in the order the service
    reads them; no logo, so the preview shows the camera picture alone."""
    return json.dumps({"effective": False, "resolution": 1, "equalizer": 1, "rate": 0,
                       "logo": False, "gain": 1.0, "protocol": protocol, "isVertical": True})


def alias_live_json():
    return json.dumps({"alias": STREAM_NAME, "up_token": PAGE_UPLOAD_TOKEN, "app_id": APP_ID})


def live_json():
    return json.dumps({"stream_id": STREAM_NAME, "up_token": PAGE_UPLOAD_TOKEN, "app_id": APP_ID})


def play_json():
    return json.dumps({"alias": STREAM_NAME, "token": PAGE_PLAY_TOKEN, "app_id": APP_ID})


def steps(name, out_folder, timing, private_road=False):
    """The page's steps (host_script.h) of script `name`; snapshots go to `out_folder`. The
    full script goes on to the private road when `private_road` is set."""
    wait = timing.wait_ms

    def event(event_name, timeout_ms=wait):
        return {"wait_event": event_name, "timeout_ms": timeout_ms}

    def paint(file_name):
        step = {"paint": os.path.join(out_folder, file_name)}
        if file_name in PLAYED_SNAPSHOTS:
            # The played cell appears once the composed preview carries a played picture,
            # which on a loaded machine can come seconds after the player's first.
            step.update({"until_drawn": PLAYED_CELL, "timeout_ms": wait})
        return step

    script = [
        {"window": VIEW},
        {"call": "Launch", "args": [USER_ID, ROOM, ""]},
        event("ReceiveDevicesV2", timing.service_start_ms),
        {"call": "SetDeviceV2", "args": [CAMERA_ID, MICROPHONE_ID, SPEAKER_ID,
                                         encoder_settings(1)]},
        event("OnSetDeviceResult", max(wait, timing.service_start_ms)),
        {"pause_ms": timing.settle_ms},
        paint(LOCAL_SNAPSHOTS[0]),
        {"call": "StartLive", "args": [live_json()]},
        event("UploadSuccessDone"),
    ]
    if name == "impaired":
        # The played cell is painted once the player has shown its first picture and again
        # later, both through the lossy, delayed link.
        script += [
            {"call": "PlayRtpByAlias", "args": [play_json(), IMPAIRED_PLAY_PARAMS]},
            event("PlayStatus"),
            {"pause_ms": timing.settle_ms},
            paint(PLAYED_SNAPSHOTS[0]),
            {"pause_ms": 3000},
            paint(PLAYED_SNAPSHOTS[1]),
            # The first status tick (two texts) comes 5 s into the live.
            event("ReportStatus", 8000 * timing.scale),
            event("ReportStatus", 8000 * timing.scale),
            {"call": "StopPlayRtp", "args": []},
        ]
    elif name == "full":
        # A status tick comes every 5 s while live: the first brings two texts, later ones one.
        script += [event("ReportStatus", 8000 * timing.scale)] * (timing.live_ticks + 1)
        script += [
            paint(LOCAL_SNAPSHOTS[1]),
            {"call": "PlayRtpByAlias", "args": [play_json(), PLAY_PARAMS]},
            event("PlayStatus"),
            {"pause_ms": timing.settle_ms},
            paint(PLAYED_SNAPSHOTS[0]),
            {"call": "SetMixerOpen", "args": [True]},
            {"pause_ms": timing.mixer_ms},
            {"call": "SetMixerOpen", "args": [False]},
            paint(PLAYED_SNAPSHOTS[1]),
            {"call": "StopPlayRtp", "args": []},
        ]
    else:
        script += [{"pause_ms": 2000 * timing.scale}]
    script += [
        {"call": "StopLive", "args": []},
        event("StopDone"),
    ]
    if name == "full" and private_road:
        # The service's own road: the upload address from the live API, the data to the
        # private server; long enough for the quality controller's decisions (every 3 s).
        script += [
            {"call": "SetDeviceV2", "args": [CAMERA_ID, MICROPHONE_ID, SPEAKER_ID,
                                             encoder_settings(0)]},
            event("OnSetDeviceResult"),
            {"pause_ms": timing.settle_ms},
            {"call": "StartLiveByAlias", "args": [alias_live_json()]},
            event("UploadSuccessDone"),
            {"pause_ms": timing.private_live_ms},
            {"call": "StopLive", "args": []},
            event("StopDone"),
        ]
    return script + [{"destroy": True}]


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
    def private_sink(self):
        return os.path.join(self.base, "private-joined.flv")

    @property
    def sanitizer_log(self):
        return os.path.join(self.base, "sanitizer")

    @property
    def service_log(self):
        return os.path.join(self.service_folder, "tovani.log")

    def write(self, name, out_folder, timing, private_road=False):
        with open(os.path.join(self.service_folder, "settings.ini"), "w",
                  encoding="utf-8") as settings:
            settings.write("[App]\nenable_record=1\nrecord_path=%s\n" % self.records)
        with open(self.device_script, "w", encoding="utf-8") as devices:
            json.dump(DEVICE_SCRIPT, devices)
        with open(self.page_script, "w", encoding="utf-8") as page:
            json.dump({"steps": steps(name, out_folder, timing, private_road)}, page)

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
