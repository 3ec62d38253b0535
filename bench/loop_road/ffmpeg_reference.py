"""The ffmpeg pipeline that does the service's work on the same kind of source, and the
loopback sinks it sends to: a synthetic 640x480 picture at 15 per second and a 1 kHz tone,
cropped and scaled to the service's output as its video processor does, encoded by libx264 and
ffmpeg's AAC encoder, and sent as FLV over TCP (the private road) or as RTP (the RTP road)."""

import os
import socket
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                os.pardir, "testing", "loop_demo"))
import loop_peers  # noqa: E402

SINK_READ_BYTES = 1 << 16


class TcpSink:
    """Accepts one connection on 127.0.0.1 and keeps what arrives in a file, to its end."""

    def __init__(self, path, timeout_s):
        self.path = path
        self.bytes = 0
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(timeout_s)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, args=(timeout_s,), daemon=True)
        self.thread.start()

    def _serve(self, timeout_s):
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        finally:
            self.listener.close()
        connection.settimeout(timeout_s)
        with connection, open(self.path, "wb") as out:
            while True:
                try:
                    data = connection.recv(SINK_READ_BYTES)
                except OSError:
                    return
                if not data:
                    return
                self.bytes += len(data)
                out.write(data)

    def close(self, timeout_s=5):
        self.thread.join(timeout_s)
        try:
            self.listener.close()
        except OSError:
            pass


class UdpSink(loop_peers.LoopbackUdpReceiver):
    """Counts the datagrams that arrive on a port of 127.0.0.1 until closed, and keeps them
    when asked to."""

    def __init__(self, keep=False):
        super().__init__(4 << 20)
        self.keep = keep
        self.kept = []
        self.datagrams = 0
        self.bytes = 0
        self.start()

    def on_datagram(self, at, data):
        self.datagrams += 1
        self.bytes += len(data)
        if self.keep:
            self.kept.append(data)

    def close(self):
        self.stop()


class EncodeSettings:
    """What the service's video encoder ran with, in x264's option names (preset, tune, profile
    and "name=value:..." options), and the bit rate of its AAC (kbit/s)."""

    def __init__(self, preset, tune, options, audio_bit_rate):
        self.preset = preset
        self.tune = tune
        self.options = options
        self.audio_bit_rate = audio_bit_rate

    def describe(self):
        return "preset %s, tune %s, x264 %s; AAC %d kbit/s" % (
            self.preset, self.tune, self.options, self.audio_bit_rate)


def _video_options(settings, seconds, output_size):
    width, height = output_size
    # The video processor's centred crop to the output's aspect ratio, then the scale.
    crop = "crop=trunc(min(iw/%d\\,ih/%d)*%d):trunc(min(iw/%d\\,ih/%d)*%d)" % (
        width, height, width, width, height, height)
    return [
        "-map", "0:v", "-t", "%g" % seconds,
        "-vf", "%s,scale=%d:%d:flags=bilinear,format=yuv420p" % (crop, width, height),
        "-c:v", "libx264", "-preset", settings.preset, "-tune", settings.tune,
        "-profile:v", "high", "-x264-params", settings.options]


def _audio_options(settings, seconds):
    return ["-map", "1:a", "-t", "%g" % seconds,
            "-c:a", "aac", "-b:a", "%dk" % settings.audio_bit_rate, "-ac", "2"]


_INPUTS = ["ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
           "-re", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=15",
           "-re", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100"]


def flv_command(settings, seconds, output_size, port):
    """One FLV stream of both to a TCP sink, as the private road sends it."""
    return (_INPUTS + _video_options(settings, seconds, output_size) +
            _audio_options(settings, seconds) + ["-f", "flv", "tcp://127.0.0.1:%d" % port])


def rtp_command(settings, seconds, output_size, video_port, audio_port):
    """Video and audio as two RTP streams to two UDP sinks, as the RTP road sends them."""
    return (_INPUTS + _video_options(settings, seconds, output_size) +
            ["-f", "rtp", "rtp://127.0.0.1:%d" % video_port] +
            _audio_options(settings, seconds) +
            ["-f", "rtp", "rtp://127.0.0.1:%d" % audio_port])


def start(argv, folder):
    err = open(os.path.join(folder, "ffmpeg.err"), "wb")
    try:
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err)
    finally:
        err.close()
