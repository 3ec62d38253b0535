"""Verdicts of outside tools on what a run left: recordings, the RTP mirror, the statistics.

Offers `probe_media` (ffprobe's streams with counted frames), `decode_errors` (ffmpeg's),
`probe_pictures` (ffprobe's count), `flvmeta_errors`, `flv_facts` (the three tools on an FLV
file), `in_parallel` (a tool on many files, a few at a time), `judge_recordings`,
`judge_mirror` (tshark's RTP streams of the mirror pcap, ffprobe of the mirror replayed to an
SDP), `status_ticks`, `judge_status` and `judge_statistics` (http_peer's uploads, each body read
by python3's strict form parser and by jq). Each judge takes a `Verdicts` object
(loop_demo.py) and returns the figures the summary prints.
"""

import concurrent.futures
import glob
import json
import os
import re
import socket
import subprocess
import time
import urllib.parse

from loop_preview import ToolError, run

EXPECTED_SIZE = (360, 640)
STATUS_INTERVAL_S = 5.0
# How far a tick may stray from its 5 s on a loaded machine.
STATUS_SLACK_S = 1.5
REPLAY_TIMEOUT_S = 60
REPLAY_PACKET_GAP_S = 0.001
# The replay waits while more than this is queued unread on ffprobe's socket: a loaded ffprobe
# falls behind, and its socket would overflow.
REPLAY_QUEUE_LIMIT = 128 << 10
VIDEO_PAYLOAD_TYPE = 96
AUDIO_PAYLOAD_TYPE = 97
# How many files the outside tools judge at a time (they dominate a run's end).
JUDGE_WORKERS = 4


def probe_media(source, extra=()):
    """{"video": [streams], "audio": [streams]} of ffprobe with frames counted."""
    done = run(["ffprobe", "-v", "error"] + list(extra) + [
        "-count_frames", "-show_entries",
        "stream=codec_type,codec_name,width,height,nb_read_frames", "-of", "json", source],
        REPLAY_TIMEOUT_S + 30)
    if done.returncode != 0:
        raise ToolError("ffprobe %s: %s" % (source, done.stderr.decode()[-300:]))
    streams = json.loads(done.stdout or b"{}").get("streams", [])
    kinds = {"video": [], "audio": []}
    for stream in streams:
        kinds.setdefault(stream.get("codec_type"), []).append(stream)
    return kinds


def streams_verdict(kinds):
    """'' when there is one h264 360x640 stream and one aac stream, else what is wrong."""
    video, audio = kinds["video"], kinds["audio"]
    if len(video) != 1 or len(audio) != 1:
        return "%d video and %d audio streams" % (len(video), len(audio))
    size = (video[0].get("width"), video[0].get("height"))
    if video[0].get("codec_name") != "h264" or size != EXPECTED_SIZE:
        return "video %s %sx%s" % (video[0].get("codec_name"), size[0], size[1])
    if audio[0].get("codec_name") != "aac":
        return "audio %s" % audio[0].get("codec_name")
    return ""


def frames_of(kinds, kind):
    streams = kinds[kind]
    return int(streams[0].get("nb_read_frames", 0)) if streams else 0


def input_of(path, input_format=None):
    """ffmpeg's and ffprobe's input arguments for a file, read as `input_format` when it is
    given (a raw stream such as "h264", which names no format of its own)."""
    return (["-f", input_format] if input_format else []) + ["-i", path]


def decode_errors(path, input_format=None):
    """ffmpeg's complaints while it decodes the whole file. The decoded pictures keep the
    file's own times (every one, in its millisecond time base): they are stamped with the
    capture clock, so their spacing wavers around the frame rate, and ffmpeg's default output
    time base of one frame period would put two of them on one tick and say so."""
    done = run(["ffmpeg", "-v", "error"] + input_of(path, input_format) + [
        "-fps_mode", "passthrough", "-enc_time_base", "-1", "-f", "null", "-"])
    return (done.stderr.decode(errors="replace").strip() or
            ("exit %d" % done.returncode if done.returncode else ""))


def probe_pictures(path, input_format=None):
    """The pictures ffprobe counts in a file's first video stream; 0 when it reads none."""
    done = run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0"] +
               input_of(path, input_format))
    try:
        return int(done.stdout.split()[0])
    except (IndexError, ValueError):
        return 0


def flvmeta_errors(path):
    """flvmeta --check's errors of a file, '' when it finds none."""
    done = run(["flvmeta", "--check", "--level=error", path])
    text = (done.stdout + done.stderr).decode(errors="replace")
    if re.search(r"^0 error\(s\)", text, re.M):
        return ""
    return text.strip()[-400:] or "exit %d" % done.returncode


def flv_facts(path):
    """What the outside tools say of an FLV file: ffmpeg's decode errors, ffprobe's streams
    (and what is wrong with them), flvmeta's errors."""
    kinds = probe_media(path)
    return {"errors": decode_errors(path), "kinds": kinds, "wrong": streams_verdict(kinds),
            "flvmeta": flvmeta_errors(path)}


def in_parallel(function, items):
    """`function` of every item, a few at a time (the outside tools dominate a run's end)."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=JUDGE_WORKERS) as pool:
        return list(pool.map(function, items))


def aac_format(path):
    """(sample rate, channels) of the AAC core stream in a file, as ffmpeg writes them into the
    ADTS header of its first frame; None when it holds no AAC. (ffprobe names the decoded
    output, which spectral band replication and parametric stereo double.)"""
    done = run(["ffmpeg", "-v", "error", "-i", path, "-vn", "-c:a", "copy", "-frames:a", "1",
                "-f", "adts", "-"])
    head = done.stdout[:7] if done.returncode == 0 else b""
    if len(head) < 7 or head[0] != 0xFF or head[1] & 0xF0 != 0xF0:
        return None
    rate_index = head[2] >> 2 & 0x0F
    channels = (head[2] & 1) << 2 | head[3] >> 6
    return (ADTS_RATES[rate_index] if rate_index < len(ADTS_RATES) else 0), channels


def closed_recordings(log):
    """[(path, pictures written)] of every recording the service's log says it closed, in the
    log's order."""
    return [(path, int(count)) for path, count in
            re.findall(r"Record closed: (\S+) (\d+) pictures written", log)]


def judge_recordings(verdicts, records, log):
    """Every recording decodes without a word from ffmpeg, holds h264 360x640 and aac, and the
    pictures its recorder logged as written (+-1). Returns [(file, written, counted, streams)]."""
    written = {os.path.basename(path): count for path, count in closed_recordings(log)}
    files = sorted(glob.glob(os.path.join(records, "*.flv")))
    verdicts.judge("the service recorded each capture and logged what it wrote",
                   files and sorted(written) == [os.path.basename(f) for f in files],
                   "files %s, logged %s" % ([os.path.basename(f) for f in files], written))
    return [judge_flv(verdicts, "recording " + os.path.basename(path), path,
                      written.get(os.path.basename(path)), "the recorder wrote")
            for path in files]


def judge_flv(verdicts, what, path, logged, counted_by):
    """An FLV decodes without a word from ffmpeg, holds h264 360x640 and aac, and as many
    pictures as the service logged (+-1; not judged when `counted_by` is None). Returns
    (path, logged, counted, streams)."""
    errors = decode_errors(path)
    verdicts.judge("%s decodes without errors" % what, not errors, errors[:300])
    kinds = probe_media(path)
    wrong = streams_verdict(kinds)
    verdicts.judge("%s holds h264 360x640 and aac" % what, not wrong, wrong)
    counted = frames_of(kinds, "video")
    if counted_by is not None:  # None: nobody counted this file's pictures
        verdicts.judge("%s holds the pictures %s" % (what, counted_by),
                       logged is not None and abs(counted - logged) <= 1,
                       "ffprobe counted %d, %s %s" % (counted, counted_by, logged))
    return path, logged, counted, wrong or "h264 360x640 + aac"


def parse_rtp_streams(text):
    """tshark's rtp,streams rows: [{"ssrc", "payload", "packets", "lost", "problem"}]."""
    rows = []
    for line in text.splitlines():
        match = re.search(r"(0x[0-9a-fA-F]+)\s+(\S+(?: \S+)*?)\s+(\d+)\s+(-?\d+)\s+\(([-\d.]+)%\)"
                          r"(.*)$", line)
        if match:
            rows.append({"ssrc": match.group(1), "payload": match.group(2),
                         "packets": int(match.group(3)), "lost": int(match.group(4)),
                         "problem": "X" in match.group(6).split()})
    return rows


def _free_even_port_pair():
    for _ in range(50):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        if port % 2 or port > 65000:
            continue
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as first, \
                    socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as second:
                first.bind(("127.0.0.1", port))
                second.bind(("127.0.0.1", port + 1))
            return port
        except OSError:
            continue
    raise ToolError("no free even UDP port pair on 127.0.0.1")


def _udp_queue(port):
    """(bytes queued unread, datagrams dropped) of the UDP socket bound to `port`, as the
    kernel counts them; None while no socket is bound to it."""
    with open("/proc/net/udp", encoding="ascii") as table:
        for line in list(table)[1:]:
            fields = line.split()
            if fields[1].endswith(":%04X" % port):
                return int(fields[4].split(":")[1], 16), int(fields[12])
    return None


def _wait_for_queue(port, limit, deadline, probe):
    """Waits until at most `limit` bytes are queued on ffprobe's socket; its (queued, dropped)."""
    while True:
        queue = _udp_queue(port)
        if queue is None or probe.poll() is not None:
            raise ToolError("ffprobe left the SDP's port while the mirror was replayed")
        if queue[0] <= limit:
            return queue
        if time.monotonic() > deadline:
            raise ToolError("ffprobe did not read the replayed mirror: %d bytes unread" %
                            queue[0])
        time.sleep(0.005)


def _sdp_for_replay(uploaded, video_port):
    """The publisher's own SDP, its video sent to our port on 127.0.0.1. Its audio section is
    left out: the engine sends bare AAC frames without the AU headers that its SDP's
    MPEG4-GENERIC names, which ffmpeg cannot read."""
    lines = []
    media = None
    for line in uploaded.replace("\r\n", "\n").split("\n"):
        if line.startswith("m="):
            media = line.split()[0][2:]
        if media not in (None, "video") or not line:
            continue
        if line.startswith("m=video "):
            line = re.sub(r"^m=video \d+", "m=video %d" % video_port, line)
        elif line.startswith("c="):
            line = "c=IN IP4 127.0.0.1"
        lines.append(line)
    return "\r\n".join(lines) + "\r\n"


def replay_to_ffprobe(datagrams, uploaded_sdp, folder):
    """ffprobe's reading of the mirror's video: its RTP sent again, in order and paced, to an
    SDP of the publisher's own description. A loaded ffprobe reads behind the replay, and a BYE
    that arrives while RTP still waits on its socket ends its reading there, so the replay
    waits while much is queued unread and sends the BYE once every datagram has been read;
    the kernel's count of datagrams dropped on ffprobe's socket must stay 0."""
    video_port = _free_even_port_pair()
    sdp = os.path.join(folder, "mirror.sdp")
    with open(sdp, "w", encoding="ascii") as out:
        out.write(_sdp_for_replay(uploaded_sdp, video_port))
    argv = ["ffprobe", "-v", "error", "-protocol_whitelist", "file,udp,rtp", "-count_frames",
            "-show_entries", "stream=codec_type,codec_name,width,height,nb_read_frames",
            "-of", "json", sdp]
    try:
        probe = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except FileNotFoundError as error:
        raise ToolError("ffprobe is not installed") from error
    try:
        deadline = time.monotonic() + 10
        while _udp_queue(video_port) is None:
            if time.monotonic() > deadline or probe.poll() is not None:
                raise ToolError("ffprobe never listened on the SDP's ports")
            time.sleep(0.02)
        deadline = time.monotonic() + REPLAY_TIMEOUT_S
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            for _, data in datagrams:
                if len(data) <= 12 or data[1] & 0x7F != VIDEO_PAYLOAD_TYPE:
                    continue
                sender.sendto(data, ("127.0.0.1", video_port))
                time.sleep(REPLAY_PACKET_GAP_S)  # a pace ffprobe's decoder keeps up with
                _wait_for_queue(video_port, REPLAY_QUEUE_LIMIT, deadline, probe)
            _, dropped = _wait_for_queue(video_port, 0, deadline, probe)
            if dropped:
                raise ToolError("ffprobe's socket dropped %d replayed datagrams" % dropped)
            # An empty receiver report and a BYE: ffmpeg reads nothing shorter than 12 bytes.
            bye = bytes([0x80, 201, 0, 1, 0, 0, 0, 9, 0x81, 203, 0, 1, 0, 0, 0, 9])
            for _ in range(3):
                sender.sendto(bye, ("127.0.0.1", video_port + 1))
                time.sleep(0.05)
        out, err = probe.communicate(timeout=REPLAY_TIMEOUT_S)
    except subprocess.TimeoutExpired as error:
        raise ToolError("ffprobe did not end after the BYE") from error
    finally:
        if probe.poll() is None:
            probe.kill()
            probe.wait()
    if probe.returncode != 0:
        raise ToolError("ffprobe of the mirror: %s" % err.decode()[-300:])
    kinds = {"video": [], "audio": []}
    for stream in json.loads(out or b"{}").get("streams", []):
        kinds.setdefault(stream.get("codec_type"), []).append(stream)
    return kinds


def _nal_type(packet):
    """The H.264 unit type a video RTP packet carries (the first one of an aggregate, the
    fragmented one of a fragment); None for a packet too short to say."""
    at = 12 + 4 * (packet[0] & 0x0F)
    if packet[0] & 0x10 and len(packet) >= at + 4:
        at += 4 + 4 * int.from_bytes(packet[at + 2:at + 4], "big")
    if len(packet) < at + 4:
        return None
    kind = packet[at] & 0x1F
    if kind == 28:
        return packet[at + 1] & 0x1F
    if kind == 24:
        return packet[at + 3] & 0x1F
    return kind


def mirror_pictures(datagrams):
    """(pictures, pictures from the first key picture on) in the mirror's video: distinct RTP
    time stamps, the key picture known by its parameter set or IDR slice."""
    stamps, decodable = set(), set()
    keyed = False
    for _, data in datagrams:
        if len(data) <= 12 or data[1] & 0x7F != VIDEO_PAYLOAD_TYPE:
            continue
        keyed = keyed or _nal_type(data) in (5, 7)
        stamps.add(data[4:8])
        if keyed:
            decodable.add(data[4:8])
    return len(stamps), len(decodable)


ADTS_RATES = (96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025,
              8000, 7350)


def rtp_payload(packet):
    """The payload of an RTP packet past its CSRCs and header extension; None when the packet
    is too short for what its header says."""
    at = 12 + 4 * (packet[0] & 0x0F)
    if packet[0] & 0x10:
        if len(packet) < at + 4:
            return None
        at += 4 + 4 * int.from_bytes(packet[at + 2:at + 4], "big")
    return packet[at:] if len(packet) > at else None


def adts_frames(payloads, sample_rate, channels):
    """Raw AAC-LC frames, each behind the 7-byte ADTS header that makes a file of them."""
    rate_index = ADTS_RATES.index(sample_rate)
    out = bytearray()
    for payload in payloads:
        length = len(payload) + 7
        out += bytes([0xFF, 0xF1, 0x40 | rate_index << 2 | channels >> 2,
                      (channels & 3) << 6 | length >> 11, (length >> 3) & 0xFF,
                      (length & 7) << 5 | 0x1F, 0xFC]) + payload
    return bytes(out)


def judge_mirror_audio(verdicts, datagrams, audio_format, frames_sent, folder):
    """The mirror's audio: the engine carries each AAC frame bare after its header extension
    (its SDP's MPEG4-GENERIC names AU headers it does not send), so the frames are put behind
    ADTS headers of the encoder's rate and channels and judged by ffmpeg and ffprobe."""
    payloads = [rtp_payload(data) for _, data in datagrams
                if len(data) > 12 and data[1] & 0x7F == AUDIO_PAYLOAD_TYPE]
    payloads = [payload for payload in payloads if payload]
    if audio_format is None or audio_format[0] not in ADTS_RATES or not 1 <= audio_format[1] <= 7:
        raise ToolError("no AAC format to read the mirror's audio with: %s" % (audio_format,))
    path = os.path.join(folder, "mirror-audio.aac")
    with open(path, "wb") as out:
        out.write(adts_frames(payloads, *audio_format))
    done = run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"])
    errors = done.stderr.decode(errors="replace").strip()
    kinds = probe_media(path)
    audio = kinds["audio"]
    decoded = frames_of(kinds, "audio")
    verdicts.judge("ffmpeg and ffprobe decode every AAC frame of the mirror that the sender sent",
                   not errors and done.returncode == 0 and len(audio) == 1 and
                   audio[0].get("codec_name") == "aac" and frames_sent is not None and
                   abs(decoded - frames_sent) <= 1 and decoded == len(payloads),
                   "%d frames in the mirror, ffprobe decoded %d, the sender sent %s%s" % (
                       len(payloads), decoded, frames_sent,
                       ("; ffmpeg: " + errors[:200]) if errors else ""))
    return decoded


def judge_mirror(verdicts, mirror, uploaded_sdp, pictures_sent, folder,
                 audio_format=None, audio_sent=None):
    pcap = os.path.join(folder, "mirror.pcap")
    mirror.write_pcap(pcap)
    done = run(["tshark", "-r", pcap, "-d", "udp.port==%d,rtp" % mirror.port, "-q", "-z",
                "rtp,streams"])
    rows = parse_rtp_streams(done.stdout.decode(errors="replace"))
    with open(os.path.join(folder, "mirror.rtp-streams.txt"), "wb") as out:
        out.write(done.stdout + done.stderr)
    payloads = sorted(row["payload"] for row in rows)
    whole = rows and all(row["lost"] == 0 and not row["problem"] for row in rows)
    verdicts.judge("tshark: the mirror holds the video and audio streams, 0 lost, no sequence "
                   "errors", done.returncode == 0 and whole and
                   payloads == sorted("RTPType-%d" % payload_type for payload_type in
                                      (VIDEO_PAYLOAD_TYPE, AUDIO_PAYLOAD_TYPE)),
                   "; ".join("%s %s: %d packets, %d lost%s" % (
                       row["ssrc"], row["payload"], row["packets"], row["lost"],
                       ", sequence errors" if row["problem"] else "") for row in rows) or
                   done.stderr.decode()[-300:])
    kinds = replay_to_ffprobe(mirror.datagrams, uploaded_sdp, folder)
    video = kinds["video"]
    size = (video[0].get("width"), video[0].get("height")) if len(video) == 1 else None
    verdicts.judge("ffprobe decodes the mirror's video through the publisher's SDP: h264 "
                   "360x640", size == EXPECTED_SIZE and video[0].get("codec_name") == "h264",
                   json.dumps(video))
    in_mirror, decodable = mirror_pictures(mirror.datagrams)
    decoded = frames_of(kinds, "video")
    verdicts.judge("the mirror holds the pictures the sender sent, and ffprobe decodes each "
                   "from the first key picture",
                   pictures_sent is not None and abs(in_mirror - pictures_sent) <= 1 and
                   abs(decoded - decodable) <= 1,
                   "%d in the mirror (%d from the first key picture), ffprobe decoded %d, the "
                   "sender sent %s" % (in_mirror, decodable, decoded, pictures_sent))
    audio_decoded = judge_mirror_audio(verdicts, mirror.datagrams, audio_format, audio_sent,
                                       folder)
    return {"streams": rows, "pictures": in_mirror, "decodable": decodable, "decoded": decoded,
            "audio_packets": sum(row["packets"] for row in rows
                                 if row["payload"] == "RTPType-%d" % AUDIO_PAYLOAD_TYPE),
            "audio_decoded": audio_decoded}


def status_ticks(lines):
    """The driver's monotonic arrival times (`at`) of the status ticks: a tick's texts arrive
    together. The wall clock can be stepped while a run goes on, so no interval is taken from
    it."""
    ticks = []
    for line in lines:
        if line.get("name") == "ReportStatus":
            if not ticks or line["at"] - ticks[-1] > 1.0:
                ticks.append(line["at"])
    return ticks


def judge_status(verdicts, lines, slack_s=STATUS_SLACK_S):
    """The page's status ticks come 5 s apart within `slack_s`. The service's timer runs again
    5 s after each run, so it never comes early; a gap short of 5 s is a tick that reached the
    page late after one that did not. Returns the ticks' monotonic times."""
    ticks = status_ticks(lines)
    gaps = [b - a for a, b in zip(ticks, ticks[1:])]
    verdicts.judge("the page got a status tick every 5 s while live",
                   len(ticks) >= 2 and all(abs(gap - STATUS_INTERVAL_S) <= slack_s
                                           for gap in gaps),
                   "%d ticks, gaps %s s" % (len(ticks), ", ".join("%.2f" % g for g in gaps)))
    return ticks


def body_check(body):
    """'' when a statistics body is one form field "params" holding a JSON object that jq
    writes back byte for byte, else what is wrong."""
    try:
        fields = urllib.parse.parse_qs(body.decode("utf-8"), strict_parsing=True,
                                       keep_blank_values=True)
    except (UnicodeDecodeError, ValueError) as error:
        return "not a form: %s" % error
    if list(fields) != ["params"] or len(fields["params"]) != 1:
        return "fields %s" % sorted(fields)
    text = fields["params"][0]
    try:
        value = json.loads(text)
    except ValueError as error:
        return "params is not JSON: %s" % error
    if not isinstance(value, dict):
        return "params is not an object"
    try:
        done = subprocess.run(["jq", "-S", "-c", "."], input=text.encode("utf-8"),
                              capture_output=True, timeout=30, check=False)
    except FileNotFoundError as error:
        raise ToolError("jq is not installed") from error
    if done.returncode != 0 or json.loads(done.stdout) != value:
        return "jq does not read it: %s" % done.stderr.decode()[-200:]
    return ""


STATISTICS_ROUTES = {
    "/v1/log/app/upload/rtp/start": "rtp/start",
    "/v1/log/app/upload/rtp/report": "rtp/report",
    "/v1/log/sdk/upload/rtp/windows_encoder": "windows_encoder",
    "/v1/log/app/upload/flv/start": "flv/start",
    "/v1/log/app/upload/flv/report": "flv/report",
}


# An upload posted at the live's last tick may reach http_peer after the page heard StopDone, but
# within its 1 s time-out.
UPLOAD_AFTER_STOP_S = 2.0

ROAD_ROUTES = {"rtp": ("rtp/start", "rtp/report", "windows_encoder"),
               "flv": ("flv/start", "flv/report")}


def live_window(lines):
    """(start, stop) on the monotonic clock of the live in the page's lines `lines`: its start
    call (the first line when there is none) and the first StopDone after it (None when the
    lines hold none)."""
    start = next((line["at"] for line in lines
                  if str(line.get("call", "")).startswith("StartLive")),
                 lines[0]["at"] if lines else 0)
    stop = next((line["at"] for line in lines
                 if line.get("name") == "StopDone" and line["at"] >= start), None)
    return start, stop


def judge_statistics(verdicts, requests, ticks, road, lines):
    """The uploads of one road's live, from its page lines `lines` (from before its start call
    to its StopDone) and its ticks: on the RTP road rtp/start once, rtp/report and
    windows_encoder once per tick; on the private road flv/start once and flv/report once per
    tick, and none of the other road's. Every body readable. The road's uploads are those from
    the live's start call to 2 s after its StopDone, the other road's those up to its StopDone,
    on the machine's monotonic clock, which every process reads alike (the other road's live
    may start as soon as this one stopped). The page hears of a tick later than http_peer gets
    its upload, by as much as the plug-in and the page host lag behind on a loaded machine
    (seconds were seen), so the ticks' own times bound nothing; a live's first upload comes
    5 s into it, and its last before its stop."""
    counts = {name: 0 for name in STATISTICS_ROUTES.values()}
    last_bodies = {}
    first, stop = live_window(lines)
    if stop is None:
        stop = float("inf")
    bad = []
    for request in requests:
        name = STATISTICS_ROUTES.get(request["path"])
        if name is None or request["method"] != "POST":
            continue
        last = stop + UPLOAD_AFTER_STOP_S if name in ROAD_ROUTES[road] else stop
        if not first <= request["monotonic"] <= last:
            continue
        counts[name] += 1
        wrong = body_check(request["body_bytes"])
        if wrong:
            bad.append("%s #%d: %s" % (name, counts[name], wrong))
        else:
            last_bodies[name] = json.loads(urllib.parse.parse_qs(
                request["body_bytes"].decode("utf-8"))["params"][0])
    tick_count = len(ticks)
    if road == "rtp":
        wanted = {"rtp/start": 1, "rtp/report": tick_count, "windows_encoder": tick_count,
                  "flv/start": 0, "flv/report": 0}
    else:
        wanted = {"rtp/start": 0, "rtp/report": 0, "windows_encoder": 0, "flv/start": 1,
                  "flv/report": tick_count}
    verdicts.judge("http_peer counted the %s road's uploads: %s" % (road, json.dumps(wanted)),
                   counts == wanted, "%s for %d ticks" % (json.dumps(counts), tick_count))
    verdicts.judge("every statistics body is one params field of JSON (python3, jq)", not bad,
                   "; ".join(bad[:5]))
    encoder = last_bodies.get("windows_encoder", {})
    report = last_bodies.get(road + "/report", {})
    return {"uploads": counts, "encoder_kbps": encoder.get("encoder_bitrate"),
            "encoder_fps": encoder.get("encoder_fps"), "send_speed": report.get("send_speed")}
