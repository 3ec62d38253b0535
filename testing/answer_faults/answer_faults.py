#!/usr/bin/env python3
"""Answers that go wrong, through the whole loop on loopback: browser_host plays the page with
the NPAPI plug-in sarvo.so, the plug-in starts the real service, and the loop's peers
(testing/loop_demo's http_peer and media_server, in folders of their own) answer the engine
wrongly in one way per case. The page must hear of each within the connect time-out, with the
event the service and plug-in make of it, and must be able to try again once the answer is
mended.

Play cases (the page plays a stream by its alias; nobody publishes it):
  udp_port_minus_1     the play schedule names UdpPort -1
  udp_port_past_16     it names the media server's ports plus 65536 (cut to 16 bits they would
                       be the server's own)
  no_sdp_entry         its Rtp array holds 100000 elements and no SDP entry
  file_sdp_url         its SDP URL is a file: URL
  schedule_never_ends  the play schedule's answer never comes
  sdp_over_cap         the SDP answer is larger than the engine's 1 MiB cap
  sdp_never_ends       the SDP answer never comes
  sdp_not_sdp          the SDP answer is a 200 whose body is no SDP ("hello")
  sdp_empty            the SDP answer is a 200 with an empty body
  sdp_other_codecs     the SDP answer is an SDP of VP8 video and Opus audio on the payload
                       types the engine plays H.264 and AAC on (96, 97)
The schedule's unusable answers end in PlayStatus(100, "errorplaylist"), the SDP's in
PlayStatus(102, "http download sdp failed"), each about 10 s (the player's connect time-out)
after PlayRtpByAlias and not later. Till then the engine asks again; after it, it asks no more.
Then the answer is mended and the page plays again: media_server gets the play request.

Publish cases (the page goes live on the RTP road; media_server answers the publish request):
  refused              with a result of 3
  wrong_stream_id      for another stream's id
  undecodable          with a 501 cut short inside its stream id
  receive_fails        not at all: over UDP its port is closed (the request draws an ICMP error),
                       over TCP it closes the connection on the request
Each is retried (the engine connects again every second, switching to TCP on the third
reconnect) until the connect time-out, 10 s after the SDP upload; then the engine fails the
live (104), the service reports the broken live and the plug-in stops it and raises
NotifyError(1, "网络错误导致直播中断,请重试"), and no UploadSuccessDone came before. The
engine's log names the answer's fault. Once the server is mended the page starts again and the
live carries media to media_server.

Publish cases whose odd answer is good (the page goes live at once):
  upload_url_userinfo  the schedule's SDP upload URL carries a userinfo that names another
                       loopback host ("http://127.0.0.3:x@127.0.0.1:P/sdp/loop"); the SDP goes
                       to the host after it, and the media must go there too
  upload_url_non_ascii the schedule's SDP upload URL names its host with full-width full stops
                       ("http://127．0．0．1:P/sdp/loop"): the HTTP client reads it as
                       127.0.0.1 under the service's UTF-8 locale, and the media must go there
                       too
The page gets UploadSuccessDone(1000) and nothing else, the SDP was uploaded and media reached
media_server, which listens on 127.0.0.1 only.

Play cases whose odd answer is good (the page plays at once):
  sdp_url_non_ascii   the play schedule's SDP URL names its host so
                       ("http://127．0．0．1:P/sdp/loop"): the SDP and the play request go
                       to 127.0.0.1
The SDP is fetched, the play request reaches media_server and no PlayStatus reaches the page.
Both odd hosts are read under a UTF-8 locale (LC_ALL=C.UTF-8), as the service's users have.

usage: answer_faults.py --browser-host P --sarvo SO --tovani P --out DIR --case NAME

The exit code is 0 when every verdict holds; each failed verdict is named.
"""

import argparse
import glob
import json
import os
import re
import socket
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTING = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTING, "loop_demo"))

import loop_peers  # noqa: E402
import loop_processes  # noqa: E402
import loop_run  # noqa: E402
import loop_scripts  # noqa: E402
from loop_processes import RunError  # noqa: E402
from loop_run import event_arguments  # noqa: E402

# The player's connect time-out (download_connect_timeout_ms) and the publisher's.
CONNECT_TIMEOUT_S = 10.0
# The page hears of the failure once the time-out is used up, not before (the engine asks again
# till then) and not much later: the event crosses the service and the plug-in, on a machine
# that may be busy. A broken live reaches the page later: the publisher looks at its time-out
# between the passes of its loop, and a pass that waits to reconnect lasts a second; and the
# plug-in stops the live, with its wait of a second, before it tells the page.
WINDOWS_S = {"play": (CONNECT_TIMEOUT_S - 0.5, CONNECT_TIMEOUT_S + 3.5),
             "publish": (CONNECT_TIMEOUT_S + 0.5, CONNECT_TIMEOUT_S + 4.5)}
# A failure the engine keeps asking after: more tries than it makes in the time-out (one a
# second for the schedule; fast and slow SDP tries).
MAX_SCHEDULE_ASKS = 11
MAX_SDP_FETCHES = 21
# The engine kept asking till the time-out: its last ask came no longer before the page was told
# than its next wait would have lasted, and this much more (the event's way to the page). The
# next wait is the longest between two asks, or, where the waits grow (the SDP's slow tries
# double theirs: the last at 7.56 s, the next due at 10.12 s), twice the last one.
LAST_ASK_SLACK_S = 1.5
WAITS_GROW = 1.5
# How long the page waits for an event that must come; for the service's device lists and its
# first device setting, as long as the whole loop's page (services start slowly when loaded).
EVENT_WAIT_MS = int((CONNECT_TIMEOUT_S + 4.5 + 12) * 1000)
START_WAIT_MS = 30000
STOP_WAIT_MS = 20000
# The page's pause after a failed play before it stops it (the engine must ask nothing more
# meanwhile), the time the driver has to mend the answer before the page tries again, and how
# long the retry plays or lives.
RETRY_AFTER_MS = 2000
MEND_MS = 1500
RETRY_PLAY_MS = 5000
RETRY_LIVE_MS = 3000
BROWSER_HOST_TIMEOUT_S = 150
PEER_LIFETIME_S = 600
NOTIFY_TEXT = "网络错误导致直播中断,请重试"
# An SDP that the mended fetch answers with (nobody publishes the played stream).
PLAY_SDP = ("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=noname\r\nt=0 0\r\n"
            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
            "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
            "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;constantDuration=1024;config=1190\r\n")
# An SDP of codecs the engine does not play, on the payload types it plays H.264 and AAC on.
OTHER_CODECS_SDP = ("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=noname\r\nt=0 0\r\n"
                    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n"
                    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 opus/48000/2\r\n")
# 127.0.0.1 with full-width full stops (U+FF0E), which IDNA maps to ASCII ones.
NON_ASCII_LOOPBACK = "127\uff0e0\uff0e0\uff0e1"


def closed_udp_port():
    """A loopback UDP port nobody listens on (bound for a moment, then let go)."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def play_answer(run, udp_port=None, tcp_port=None, url=None, rtp=None):
    """The play schedule's answer for the page's stream on media_server, with the given
    members in place of the good ones."""
    element = {"Format": "Sdp", "StreamId": loop_scripts.SERVER_STREAM_ID,
               "TcpPort": run.media_ports["tcp_port"] if tcp_port is None else tcp_port,
               "UdpPort": run.media_ports["udp_port"] if udp_port is None else udp_port,
               "PlayToken": loop_scripts.SERVER_PLAY_TOKEN,
               "Url": run.sdp_url if url is None else url}
    return {"Code": "Success", "Rtp": [element] if rtp is None else rtp}


def set_play_answer(run, answer):
    """The play schedule's answer; the SDP it would name is there, so the answer alone is
    wrong."""
    loop_peers.control(run.http_port, "script", {
        "route": "play_schedule", "default": {"status": 200, "body": json.dumps(answer)}})
    set_sdp_answer(run, {"status": 200, "body": PLAY_SDP})


def set_sdp_answer(run, answer):
    loop_peers.control(run.http_port, "script", {"route": "sdp_fetch", "default": answer})


def set_stream(run, **answer):
    """media_server's expectations of the page's stream, with `answer` (publish_result,
    publish_answer) in place of the accepting ones."""
    loop_peers.control(run.media_ports["control_port"], "stream", dict({
        "stream_id": loop_scripts.SERVER_STREAM_ID,
        "publish_token": loop_scripts.SERVER_UPLOAD_TOKEN,
        "play_token": loop_scripts.SERVER_PLAY_TOKEN}, **answer))


def set_faults(run, **faults):
    loop_peers.control(run.media_ports["control_port"], "faults", dict({
        "silent": False, "wrong_stream_id": False, "ignore_requests": False,
        "close_on_request": False}, **faults))


def set_upload_schedule(run, udp_port=None, url=None):
    schedule = loop_peers.rtp_schedule(run.http_port, run.media_ports, udp_port)
    if url is not None:
        schedule["Data"]["Url"] = url
    loop_peers.control(run.http_port, "script", {
        "route": "upload_schedule", "default": {"status": 200, "body": json.dumps(schedule)}})


def kept_asking(asks_at, told_at):
    """(True, detail) when the asks (monotonic times) went on till the page was told: the last
    came no longer before it than the engine's next wait (the longest between two asks, or
    twice the last where the waits grow), and a little more."""
    if len(asks_at) < 2:
        return True, "%d asks: nothing to measure" % len(asks_at)
    waits = [b - a for a, b in zip(asks_at, asks_at[1:])]
    next_wait = max(waits)
    if len(waits) >= 2 and waits[-1] > WAITS_GROW * waits[-2]:
        next_wait = max(next_wait, 2 * waits[-1])
    last = told_at - asks_at[-1]
    return (last <= next_wait + LAST_ASK_SLACK_S,
            "the last ask %.2f s before the page was told; the next wait %.2f s (the longest "
            "between two asks %.2f s, the last %.2f s)" % (last, next_wait, max(waits),
                                                           waits[-1]))


class Case:
    def __init__(self, road, break_answer, mend_answer, event, asks=(1, 1), log_patterns=(),
                 utf8=False):
        # "play", "publish", or "play_taken", "publish_taken" (an odd answer that must be
        # taken: no mend)
        self.road = road
        self.break_answer = break_answer  # run -> None, before the page starts
        self.mend_answer = mend_answer    # run -> None, once the page has given up
        self.event = event                # (name, first value, second value) the page must get
        # Play: the fewest schedule requests and SDP fetches that show the engine asked again.
        self.asks = asks
        self.log_patterns = log_patterns  # what the engine's log must hold
        self.utf8 = utf8                  # the service runs under a UTF-8 locale


def mend_play(run):
    set_play_answer(run, play_answer(run))


def mend_publish(run):
    set_stream(run)
    set_faults(run)
    set_upload_schedule(run)


NO_SERVER = ("PlayStatus", 100, "errorplaylist")
# Asked at 0 s and again after each answer and a 1 s pause: about ten times in the time-out on a
# quiet machine, fewer where a large answer takes a second or more to come and be read; no SDP
# is fetched.
SCHEDULE_ASKS = (2, 0)
NO_SDP = ("PlayStatus", 102, "http download sdp failed")
LIVE_BROKE = ("NotifyError", 1, NOTIFY_TEXT)
LIVE_UP = ("UploadSuccessDone", 1000, None)

CASES = {
    "udp_port_minus_1": Case(
        "play", lambda run: set_play_answer(run, play_answer(run, udp_port=-1)), mend_play,
        NO_SERVER, SCHEDULE_ASKS),
    "udp_port_past_16": Case(
        "play", lambda run: set_play_answer(run, play_answer(
            run, udp_port=run.media_ports["udp_port"] + 65536,
            tcp_port=run.media_ports["tcp_port"] + 65536)),
        mend_play, NO_SERVER, SCHEDULE_ASKS),
    "no_sdp_entry": Case(
        "play", lambda run: set_play_answer(run, play_answer(run, rtp=[{}] * 100000)),
        mend_play, NO_SERVER, SCHEDULE_ASKS),
    "file_sdp_url": Case(
        "play", lambda run: set_play_answer(run, play_answer(run, url="file:///etc/passwd")),
        mend_play, NO_SERVER, SCHEDULE_ASKS),
    "schedule_never_ends": Case(
        "play", lambda run: loop_peers.control(run.http_port, "script", {
            "route": "play_schedule", "default": {"status": 200, "action": "hold",
                                                  "hold_ms": 60000}}),
        mend_play, NO_SERVER, (1, 0)),
    "sdp_over_cap": Case(
        "play", lambda run: set_sdp_answer(run, {
            "status": 200, "action": "stream", "stream_bytes": (1 << 20) + 1}),
        mend_play, NO_SDP, (1, 2)),
    "sdp_not_sdp": Case(
        "play", lambda run: set_sdp_answer(run, {"status": 200, "body": "hello"}), mend_play,
        NO_SDP, (1, 2)),
    "sdp_empty": Case(
        "play", lambda run: set_sdp_answer(run, {"status": 200, "body": ""}), mend_play, NO_SDP,
        (1, 2)),
    "sdp_other_codecs": Case(
        "play", lambda run: set_sdp_answer(run, {"status": 200, "body": OTHER_CODECS_SDP}),
        mend_play, NO_SDP, (1, 2)),
    "sdp_never_ends": Case(
        "play", lambda run: set_sdp_answer(run, {"status": 200, "action": "hold",
                                                 "hold_ms": 60000}),
        mend_play, NO_SDP, (1, 2)),
    "refused": Case(
        "publish", lambda run: set_stream(run, publish_result=3), mend_publish, LIVE_BROKE,
        log_patterns=[r"rtp_u2r_rsp result error, result: 3"]),
    "wrong_stream_id": Case(
        "publish", lambda run: set_faults(run, wrong_stream_id=True), mend_publish, LIVE_BROKE,
        log_patterns=[r"upload sdk streamid not match recv -?\d+ send -?\d+"]),
    "undecodable": Case(
        "publish", lambda run: set_stream(run, publish_answer="undecodable"), mend_publish,
        LIVE_BROKE, log_patterns=[r"decode_rtp_u2r_rsp_state error, ret: -\d+"]),
    "receive_fails": Case(
        "publish", lambda run: (set_faults(run, close_on_request=True),
                                set_upload_schedule(run, closed_udp_port())),
        mend_publish, LIVE_BROKE,
        log_patterns=[r"Connection refused", r"connection closed by peer"]),
    "upload_url_userinfo": Case(
        "publish_taken", lambda run: set_upload_schedule(
            run, url="http://127.0.0.3:x@127.0.0.1:%d/sdp/loop" % run.http_port), None,
        LIVE_UP, log_patterns=[r"upload server ip:127\.0\.0\.1,udp port:\d+\."]),
    "upload_url_non_ascii": Case(
        "publish_taken", lambda run: set_upload_schedule(
            run, url="http://%s:%d/sdp/loop" % (NON_ASCII_LOOPBACK, run.http_port)), None,
        LIVE_UP, log_patterns=[r"upload server ip:127\.0\.0\.1,udp port:\d+\."], utf8=True),
    "sdp_url_non_ascii": Case(
        "play_taken", lambda run: set_play_answer(run, play_answer(
            run, url="http://%s:%d/sdp/loop" % (NON_ASCII_LOOPBACK, run.http_port))), None,
        None, utf8=True),
}


def page_steps(case):
    def event(name, timeout_ms):
        return {"wait_event": name, "timeout_ms": timeout_ms}

    steps = [{"window": loop_scripts.VIEW},
             {"call": "Launch", "args": [loop_scripts.USER_ID, loop_scripts.ROOM, ""]},
             event("ReceiveDevicesV2", loop_scripts.SERVICE_START_MS)]
    play = {"call": "PlayRtpByAlias", "args": [loop_scripts.play_json(),
                                               loop_scripts.PLAY_PARAMS]}
    stop_play = {"call": "StopPlayRtp", "args": []}
    live = {"call": "StartLive", "args": [loop_scripts.live_json()]}
    set_device = [{"call": "SetDeviceV2", "args": [
                       loop_scripts.CAMERA_ID, loop_scripts.MICROPHONE_ID,
                       loop_scripts.SPEAKER_ID, loop_scripts.encoder_settings(1)]},
                  event("OnSetDeviceResult", loop_scripts.SERVICE_START_MS), {"pause_ms": 1500}]
    # A live that goes up, carries media a while and is stopped.
    lives = [live, event("UploadSuccessDone", START_WAIT_MS), {"pause_ms": RETRY_LIVE_MS},
             {"call": "StopLive", "args": []}, event("StopDone", STOP_WAIT_MS)]
    if case.road == "publish_taken":
        steps += set_device + lives
    elif case.road == "play_taken":
        steps += [play, {"pause_ms": RETRY_PLAY_MS}, stop_play]
    elif case.road == "play":
        # The driver mends the answer when the page stops the failed play.
        steps += [play, event("PlayStatus", EVENT_WAIT_MS), {"pause_ms": RETRY_AFTER_MS},
                  stop_play, {"pause_ms": MEND_MS}, play, {"pause_ms": RETRY_PLAY_MS},
                  stop_play]
    else:
        # The driver mends the server when the plug-in has stopped the broken live.
        steps += set_device + [live, event("NotifyError", EVENT_WAIT_MS),
                               event("StopDone", STOP_WAIT_MS), {"pause_ms": MEND_MS}] + lives
    return steps + [{"destroy": True}]


class FaultRun(loop_run.LoopRun):
    """One case: the peers, the page, what they recorded."""

    def __init__(self, args, base):
        super().__init__(base, args.browser_host, args.tovani)
        self.args = args
        self.case = CASES[args.case]
        self.http_port = None
        self.media_ports = None
        self.sdp_url = None
        # When the answer was mended, on the monotonic clock that the page's lines ("at") and
        # the peers' records ("monotonic") are stamped on too; the wall clock may be stepped.
        self.mended_at = None
        self.mend_lock = threading.Lock()

    def start_peers(self):
        self.http_port = self.start_peer("http_peer", loop_processes.HTTP_PEER,
                                         PEER_LIFETIME_S).ports["port"]
        self.media_ports = self.start_peer("media_server", loop_processes.MEDIA_SERVER,
                                           PEER_LIFETIME_S).ports
        self.sdp_url = "http://127.0.0.1:%d/sdp/loop" % self.http_port
        loop_peers.script_rtp_road(self.http_port, self.media_ports)
        self.case.break_answer(self)

    def mend(self):
        with self.mend_lock:
            if self.mended_at is None and self.case.mend_answer is not None:
                self.case.mend_answer(self)
                self.mended_at = time.monotonic()

    def play(self):
        def on_line(line):
            if self.case.road == "play" and line.get("call") == "StopPlayRtp":
                self.mend()
            elif self.case.road == "publish" and line.get("name") == "StopDone":
                self.mend()

        environment = self.roots.environment(self.http_port)
        if self.case.utf8:
            environment["LC_ALL"] = "C.UTF-8"
        self.play_page("sarvo", self.args.sarvo, self.args.tovani, page_steps(self.case),
                       environment, BROWSER_HOST_TIMEOUT_S, on_line,
                       "browser_host exits 0 (every event the page waits for came)")

    def judge(self):
        if self.case.road == "publish_taken":
            self.judge_taken()
            return
        if self.case.road == "play_taken":
            self.judge_play_taken()
            return
        name, code, text = self.case.event
        calls = self.calls("PlayRtpByAlias" if self.case.road == "play" else "StartLive")
        events = self.events(name)
        packets = loop_peers.control(self.media_ports["control_port"], "packets")
        if self.mended_at is None:
            self.mended_at = float("inf")
        if self.case.road == "play":
            early = [p for p in packets if p["command"] == 600 and p["direction"] == "in" and
                     p["monotonic"] < self.mended_at]
            self.verdicts.judge(
                "no play request reached media_server while the answer was wrong", not early,
                "%d play requests before the mend" % len(early))
        if not calls or not events:
            raise RunError("the page got %s after its call" % name,
                           "%d calls, %d %s events" % (len(calls), len(events), name))
        first_call, failure = calls[0], events[0]
        values = event_arguments(failure)
        self.verdicts.judge("the page got %s(%d, %s)" % (name, code, text),
                            values[:2] == [code, text], "it got %s%s" % (name, values))
        after = failure["at"] - first_call["at"]
        earliest, latest = WINDOWS_S[self.case.road]
        self.verdicts.judge(
            "it came when the %.0f s connect time-out was used up (%.1f-%.1f s after the call)" %
            (CONNECT_TIMEOUT_S, earliest, latest), earliest <= after <= latest,
            "%.2f s after the call" % after)
        others = [line.get("script", line.get("name")) for line in self.browser.lines
                  if line.get("name") in ("PlayStatus", "NotifyError", "UploadSuccessDone") and
                  first_call["at"] <= line["at"] < failure["at"]]
        self.verdicts.judge("nothing else reached the page before it", not others, str(others))
        requests = loop_peers.recorded_requests(self.http_port)
        with open(os.path.join(self.base, "http_peer.requests.json"), "w",
                  encoding="utf-8") as out:
            json.dump([dict(request, body_bytes=None) for request in requests], out, indent=1)
        if self.case.road == "play":
            self.judge_play(requests, packets, failure)
        else:
            self.judge_publish(packets)

    def judge_play(self, requests, packets, failure):
        """Asked again till the time-out, not after it; the mended retry reaches the server."""
        mended = self.mended_at
        schedule = [r for r in requests if r["path"] == "/Play"]
        fetches = [r for r in requests if r["path"].startswith("/sdp/")]
        before = [r for r in schedule if r["monotonic"] < mended]
        fetched_before = [r for r in fetches if r["monotonic"] < mended]
        least_asks, least_fetches = self.case.asks
        self.verdicts.judge(
            "the engine asked again till then, and not past it (schedule %d-%d times, SDP "
            "%d-%d)" % (least_asks, MAX_SCHEDULE_ASKS, least_fetches, MAX_SDP_FETCHES),
            least_asks <= len(before) <= MAX_SCHEDULE_ASKS and
            least_fetches <= len(fetched_before) <= MAX_SDP_FETCHES,
            "%d schedule requests, %d SDP fetches" % (len(before), len(fetched_before)))
        # What repeats (the schedule, or the SDP once a server was found) went on till the end.
        repeated = before if least_asks >= 2 else fetched_before if least_fetches >= 2 else []
        kept_on, detail = kept_asking(sorted(r["monotonic"] for r in repeated), failure["at"])
        self.verdicts.judge("the engine's asks went on till the time-out", kept_on, detail)
        # The page waits a while before it stops the failed play; the mend comes after that.
        after_event = [r["path"] for r in schedule + fetches
                       if failure["at"] < r["monotonic"] < mended]
        self.verdicts.judge("the engine asked no more once the page was told (%.1f s)" % (
            mended - failure["at"]), not after_event, str(after_event))
        plays = [p for p in packets if p["command"] == 600 and p["direction"] == "in"]
        retried = [p for p in plays if p["monotonic"] >= mended and
                   p["token"] == loop_scripts.SERVER_PLAY_TOKEN]
        self.verdicts.judge("the page's retry after the mend reached media_server", retried,
                            "%d play requests after the mend" % len(retried))

    def judge_publish(self, packets):
        """Each answer was the fault's; the engine logged it and tried again; once mended the
        page went live and media reached the server."""
        mended = self.mended_at
        requests = [p for p in packets if p["command"] == 500 and p["direction"] == "in" and
                    p["monotonic"] < mended]
        answers = [p for p in packets if p["command"] in (501, 503) and p["direction"] == "out"
                   and p["monotonic"] < mended]
        if self.args.case == "receive_fails":
            ok = requests and all(p["transport"] == "tcp" for p in requests) and not answers
            detail = "%d requests (%s), %d answers" % (
                len(requests), sorted({p["transport"] for p in requests}), len(answers))
        else:
            ok = len(requests) >= 2 and len(answers) == len(requests)
            detail = "%d requests, %d answers" % (len(requests), len(answers))
        self.verdicts.judge("the engine tried again while the answer was wrong", ok, detail)
        log = engine_log(self.roots)
        for pattern in self.case.log_patterns:
            self.verdicts.judge("the engine's log names the fault (%s)" % pattern,
                                re.search(pattern, log), "")
        self.verdicts.judge("the engine failed the live once (104)",
                            len(re.findall(r"RTP_UPLOAD_MSG_ERROR connecting time out ms \d+",
                                           log)) >= 1, "")
        started = self.events("UploadSuccessDone")
        media = [p for p in packets if p["command"] == 502 and p["direction"] == "in" and
                 p["monotonic"] >= mended]
        self.verdicts.judge(
            "after the mend the page went live again and media reached media_server",
            len(started) == 1 and event_arguments(started[0])[:1] == [1000] and media,
            "%d UploadSuccessDone, %d media packets" % (len(started), len(media)))


    def judge_taken(self):
        """The odd answer was taken as a good one: the page went live at once and nothing else
        reached it, the SDP was uploaded and the media reached media_server."""
        name, code, _ = self.case.event
        started = self.events(name)
        self.verdicts.judge("the page got %s(%d, ...) once" % (name, code),
                            len(started) == 1 and event_arguments(started[0])[:1] == [code],
                            "%d %s events" % (len(started), name))
        failures = [line.get("script", line.get("name")) for line in self.browser.lines
                    if line.get("name") == "NotifyError"]
        self.verdicts.judge("no NotifyError reached the page", not failures, str(failures))
        uploads = [r for r in loop_peers.recorded_requests(self.http_port)
                   if r["method"] == "PUT" and r["path"] == "/sdp/loop"]
        self.verdicts.judge("the SDP was uploaded to http_peer", uploads,
                            "%d SDP uploads" % len(uploads))
        packets = loop_peers.control(self.media_ports["control_port"], "packets")
        media = [p for p in packets if p["command"] == 502 and p["direction"] == "in"]
        self.verdicts.judge("media reached media_server", media, "%d media packets" % len(media))
        log = engine_log(self.roots)
        for pattern in self.case.log_patterns:
            self.verdicts.judge("the engine's log names the media host (%s)" % pattern,
                                re.search(pattern, log), "")

    def judge_play_taken(self):
        """The odd answer was taken as a good one: the SDP was fetched from http_peer, the play
        request reached media_server and the page heard of no failure."""
        fetches = [r for r in loop_peers.recorded_requests(self.http_port)
                   if r["method"] == "GET" and r["path"] == "/sdp/loop"]
        self.verdicts.judge("the SDP was fetched from http_peer", fetches,
                            "%d SDP fetches" % len(fetches))
        packets = loop_peers.control(self.media_ports["control_port"], "packets")
        plays = [p for p in packets if p["command"] == 600 and p["direction"] == "in" and
                 p["token"] == loop_scripts.SERVER_PLAY_TOKEN]
        self.verdicts.judge("the play request reached media_server", plays,
                            "%d play requests" % len(plays))
        statuses = [line.get("script", line.get("name")) for line in self.browser.lines
                    if line.get("name") == "PlayStatus"]
        self.verdicts.judge("no PlayStatus reached the page", not statuses, str(statuses))


def engine_log(roots):
    """The engine's general log files of the run, joined (its trace log left out)."""
    texts = []
    for path in sorted(glob.glob(os.path.join(roots.service_folder, "rtp", "ostrtp*"))):
        if "trace" in os.path.basename(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as log:
            texts.append(log.read())
    return "".join(texts)


def run(args):
    base = tempfile.mkdtemp(prefix="sorvetil-answer-faults-%s-" % args.case)
    fault = FaultRun(args, base)
    print("answer fault %s (%s): %s" % (args.case, CASES[args.case].road, base), flush=True)
    return loop_run.run_and_summarise(fault, args.case, os.path.join(args.out, args.case))


def add_loop_arguments(parser):
    """The loop's programs and the folder the runs' files are kept in."""
    for program in ("--browser-host", "--sarvo", "--tovani"):
        parser.add_argument(program, required=True)
    parser.add_argument("--out", required=True)


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    add_loop_arguments(parser)
    parser.add_argument("--case", choices=sorted(CASES), required=True)
    return parser.parse_args(argv)


if __name__ == "__main__":
    sys.exit(loop_run.main(sys.argv[1:], parse, run))
