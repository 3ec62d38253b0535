#!/usr/bin/env python3
"""Runs the publish demo and lets ffprobe judge the pictures it played back.

Usage: check_played_y4m.py DEMO Y4M_PATH WIDTH HEIGHT

Passes when the demo ends well, says that every published frame reached the media server,
and ffprobe reads from the .y4m file as many frames of WIDTH x HEIGHT as the demo says it
wrote (more than none). The file is removed after a pass: it is large.
"""
import os
import re
import subprocess
import sys


def fail(message, output=""):
    sys.stdout.write(output)
    print("check_played_y4m: FAIL: " + message)
    sys.exit(1)


def main():
    demo, y4m, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    if os.path.exists(y4m):
        os.remove(y4m)
    run = subprocess.run([demo, "--played-y4m", y4m], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, timeout=100)
    output = run.stdout
    if run.returncode != 0:
        fail("the demo ended with %d" % run.returncode, output)
    if "frames handed over reached the media server" not in output:
        fail("the demo did not say that the published frames arrived", output)
    wrote = re.search(r"wrote (\d+) pictures of (\d+)x(\d+) \(one in \d+\) to (.+)", output)
    if not wrote or wrote.group(4).strip() != y4m:
        fail("the demo did not say what it wrote to " + y4m, output)
    frames_said = int(wrote.group(1))

    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,pix_fmt,width,height,nb_read_frames", "-of",
         "default=noprint_wrappers=1", y4m],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
    fields = dict(line.split("=", 1) for line in probe.stdout.splitlines() if "=" in line)
    if probe.returncode != 0:
        fail("ffprobe could not read the file: " + probe.stdout, output)
    found = (fields.get("codec_name"), fields.get("pix_fmt"), fields.get("width"),
             fields.get("height"))
    if found != ("rawvideo", "yuv420p", str(width), str(height)):
        fail("ffprobe found %s, not rawvideo yuv420p %dx%d" % (found, width, height), output)
    frames_read = int(fields.get("nb_read_frames", "0"))
    if frames_read <= 0 or frames_read != frames_said:
        fail("ffprobe read %d frames, the demo said it wrote %d" % (frames_read, frames_said),
             output)
    sys.stdout.write(output)
    print("check_played_y4m: ffprobe read %d frames of %dx%d yuv420p" %
          (frames_read, width, height))
    os.remove(y4m)


if __name__ == "__main__":
    main()
