"""Judges the view's snapshots against the synthetic camera's own pictures.

Offers `judge_cell(png, cell_x, tools, folder)`: the counter of the picture shown in one
portrait cell of a snapshot, read from its code row as the camera's pattern codes it, and the
PSNR of the cell against ffmpeg's rendering of the camera's picture with that counter (centred
9:16 crop, scaled to the cell, RGB). `cell_is_blank(png, cell_x)`: nothing was drawn there.

The preview shows the capture's centred 9:16 region; the camera's code (24 bits in two lines
of cells across the middle 30 % of its width, platform/dshow/test_pattern.h) lies inside it
whole, so the cell names its counter and the PSNR compares it with that very picture.
"""

import os
import re
import subprocess

CAPTURE_WIDTH = 640
CAPTURE_HEIGHT = 480
CELL_WIDTH = 360
CELL_HEIGHT = 640
CODE_BITS = 24
CODE_LINES = 2
CELLS_PER_LINE = CODE_BITS // CODE_LINES
CELLS_ACROSS = 40
CODE_ROWS = 16
# The capture's centred region with the cell's aspect ratio, as the service crops it.
CROP_WIDTH = CAPTURE_HEIGHT * CELL_WIDTH // CELL_HEIGHT
CROP_X = (CAPTURE_WIDTH - CROP_WIDTH) // 2
# The preview draws the sound level as a bar along the cell's left edge: not compared.
LEVEL_BAR_WIDTH = 32
TOOL_TIMEOUT_S = 120


class ToolError(Exception):
    pass


def run(argv, timeout_s=TOOL_TIMEOUT_S):
    try:
        done = subprocess.run(argv, capture_output=True, timeout=timeout_s, check=False)
    except FileNotFoundError as error:
        raise ToolError("%s is not installed: %s" % (argv[0], error)) from error
    except subprocess.TimeoutExpired as error:
        raise ToolError("%s took over %d s" % (argv[0], timeout_s)) from error
    return done


def snapshot_size(png):
    done = run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of",
                "csv=p=0", png])
    width, height = done.stdout.decode().strip().split(",")
    return int(width), int(height)


def _luma(png, width, height):
    done = run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "gray", "-"])
    if done.returncode != 0 or len(done.stdout) != width * height:
        raise ToolError("ffmpeg could not read %s: %s" % (png, done.stderr.decode()[-300:]))
    return done.stdout


def read_counter(luma, stride, cell_x):
    """The counter coded in the cell's top rows, read in the middle of each code cell as the
    camera's pattern reads its code."""
    cell = max(1, CAPTURE_WIDTH // CELLS_ACROSS)
    left = (CAPTURE_WIDTH - CELLS_PER_LINE * cell) // 2
    line_height = min(CODE_ROWS, CAPTURE_HEIGHT) // CODE_LINES
    counter = 0
    for line in range(CODE_LINES):
        row = int((line * line_height + line_height / 2) * CELL_HEIGHT / CAPTURE_HEIGHT)
        for index in range(CELLS_PER_LINE):
            middle = left + index * cell + cell / 2
            x = cell_x + int((middle - CROP_X) * CELL_WIDTH / CROP_WIDTH)
            counter = (counter << 1) | (1 if luma[row * stride + x] > 128 else 0)
    return counter


def cell_is_blank(png, cell_x, width, height):
    """Nothing of a picture is drawn in the cell: every pixel alike."""
    luma = _luma(png, width, height)
    values = {luma[row * width + x] for row in range(0, height, 8)
              for x in range(cell_x, cell_x + CELL_WIDTH, 8)}
    return len(values) == 1


def judge_cell(png, cell_x, pattern_frames, folder, tag):
    """(counter, PSNR in dB) of the cell at `cell_x` of snapshot `png`."""
    width, height = snapshot_size(png)
    if cell_x + CELL_WIDTH > width or height < CELL_HEIGHT:
        raise ToolError("%s is %dx%d: no cell at x %d" % (png, width, height, cell_x))
    candidates = [read_counter(_luma(png, width, height), width, cell_x)]
    frames = os.path.join(folder, "%s.yuv" % tag)
    done = run([pattern_frames, str(CAPTURE_WIDTH), str(CAPTURE_HEIGHT), frames] +
               [str(number) for number in candidates])
    if done.returncode != 0:
        raise ToolError("pattern_frames: %s" % done.stderr.decode())
    stats = os.path.join(folder, "%s.psnr.txt" % tag)
    compared = CELL_WIDTH - LEVEL_BAR_WIDTH
    scale = "crop=%d:%d:%d:0,scale=%d:%d:flags=bilinear,format=rgb24,crop=%d:%d:%d:0" % (
        CROP_WIDTH, CAPTURE_HEIGHT, CROP_X, CELL_WIDTH, CELL_HEIGHT, compared, CELL_HEIGHT,
        LEVEL_BAR_WIDTH)
    graph = ("[0:v]crop=%d:%d:%d:0,format=rgb24,loop=%d:1:0[cell];[1:v]%s[ref];"
             "[cell][ref]psnr=stats_file=%s" % (compared, CELL_HEIGHT,
                                                cell_x + LEVEL_BAR_WIDTH, len(candidates),
                                                scale, stats))
    done = run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "yuv420p",
                "-s", "%dx%d" % (CAPTURE_WIDTH, CAPTURE_HEIGHT), "-i", frames,
                "-filter_complex", graph, "-f", "null", "-"])
    os.remove(frames)
    if done.returncode != 0:
        raise ToolError("ffmpeg psnr: %s" % done.stderr.decode()[-300:])
    with open(stats, encoding="utf-8") as lines:
        values = [line for line in lines if "psnr_avg:" in line]
    scores = []
    for number, line in zip(candidates, values):
        value = re.search(r"psnr_avg:(\S+)", line).group(1)
        scores.append((1000.0 if value == "inf" else float(value), number))
    if not scores:
        raise ToolError("ffmpeg wrote no PSNR for %s" % png)
    best, counter = max(scores)
    return counter, best
