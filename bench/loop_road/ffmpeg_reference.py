"""The ffmpeg pipeline that does the service's work on the same pictures, and the loopback
sinks it sends to: the synthetic camera's own pictures (camera_pictures writes them, in the
camera's layout, size and order, into ffmpeg's input pipe) and a 1 kHz tone, cropped and
scaled to the service's output as its video processor does, encoded by libx264 and ffmpeg's
AAC encoder, and sent as FLV over TCP (the private road) or as RTP (the RTP road)."""

import fcntl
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
    and "name=value:..." options), and its AAC: the bit rate (kbit/s) and the (sample rate,
    channels) of the stream it encodes, which the road's encoder chooses (the RTP road's engine
    encoder halves the rate and mixes the channels down to one)."""

    def __init__(self, preset, tune, options, audio_bit_rate, audio_format):
        self.preset = preset
        self.tune = tune
        self.options = options
        self.audio_bit_rate = audio_bit_rate
        self.audio_format = audio_format

    def describe(self):
        return "preset %s, tune %s, x264 %s; AAC %d kbit/s, %d Hz, %d channel%s" % (
            self.preset, self.tune, self.options, self.audio_bit_rate, self.audio_format[0],
            self.audio_format[1], "" if self.audio_format[1] == 1 else "s")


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
    # The tone comes at the microphone's rate; ffmpeg resamples and mixes it to the service's
    # stream as the service's encoder does.
    rate, channels = settings.audio_format
    return ["-map", "1:a", "-t", "%g" % seconds,
            "-c:a", "aac", "-b:a", "%dk" % settings.audio_bit_rate, "-ar", str(rate),
            "-ac", str(channels)]


class CameraInput:
    """The camera's raw pictures as ffmpeg reads them from its standard input: ffmpeg's name of
    their pixel layout, their size and rate, and the program that writes them."""

    def __init__(self, program, device_script, size, rate):
        self.program = program
        self.device_script = device_script
        self.size = size
        self.rate = rate
        answer = subprocess.run([program, "--format", device_script, str(size[0]),
                                 str(size[1])], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, timeout=60)
        if answer.returncode != 0:
            raise ValueError("camera_pictures: " + answer.stderr.strip())
        self.pixel_format = answer.stdout.strip()

    def writer(self, seconds):
        """The command that writes the pictures of `seconds` and more."""
        return [self.program, self.device_script, str(self.size[0]), str(self.size[1]),
                str(int(self.rate * (seconds + 30)))]

    def options(self):
        return ["-re", "-f", "rawvideo", "-pix_fmt", self.pixel_format, "-video_size",
                "%dx%d" % self.size, "-framerate", str(self.rate), "-i", "pipe:0"]


def _inputs(camera):
    return (["ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error"] +
            camera.options() +
            ["-re", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100"])


# The service's own x264 road leaves x264's filler units (NAL type 12, which nal-hrd=cbr
# pads every picture with) out of what it sends; ffmpeg's stream leaves them out too, or it
# would carry several times the service's bytes.
DROP_FILLER = ["-bsf:v", "filter_units=remove_types=12"]


def flv_command(settings, seconds, output_size, port, camera):
    """One FLV stream of both to a TCP sink, as the private road sends it."""
    return (_inputs(camera) + _video_options(settings, seconds, output_size) + DROP_FILLER +
            _audio_options(settings, seconds) + ["-f", "flv", "tcp://127.0.0.1:%d" % port])


def rtp_command(settings, seconds, output_size, video_port, audio_port, camera, sdp_path):
    """Video and audio as two RTP streams to two UDP sinks, as the RTP road sends them; the
    SDP of both, which names what each carries, goes to `sdp_path`."""
    return (_inputs(camera) + ["-sdp_file", sdp_path] +
            _video_options(settings, seconds, output_size) +
            ["-f", "rtp", "rtp://127.0.0.1:%d" % video_port] +
            _audio_options(settings, seconds) +
            ["-f", "rtp", "rtp://127.0.0.1:%d" % audio_port])


# The pipe holds more than a picture, as the camera's pin holds several samples: the writer
# puts a whole picture in while ffmpeg works on the one before.
PIPE_BYTES = 1 << 20


def start(argv, folder, pictures_argv):
    """(ffmpeg, the picture writer feeding its standard input), both started."""
    err = open(os.path.join(folder, "ffmpeg.err"), "wb")
    pictures_err = open(os.path.join(folder, "camera_pictures.err"), "wb")
    pictures = None
    try:
        pictures = subprocess.Popen(pictures_argv, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=pictures_err)
        try:
            fcntl.fcntl(pictures.stdout.fileno(), fcntl.F_SETPIPE_SZ, PIPE_BYTES)
        except OSError:
            pass  # a smaller pipe only means more hand-overs
        ffmpeg = subprocess.Popen(argv, stdin=pictures.stdout, stdout=subprocess.DEVNULL,
                                  stderr=err)
        return ffmpeg, pictures
    except OSError:
        if pictures:
            pictures.kill()
            pictures.wait()
        raise
    finally:
        # ffmpeg holds the pipe now; the writer ends when ffmpeg stops reading.
        if pictures:
            pictures.stdout.close()
        err.close()
        pictures_err.close()
