#!/bin/bash
# Instructions per frame of the video processor beside ffmpeg doing the same steps in the same
# order (video_processor_benchmark.cc: conversion to I420, yadif, centred crop, bilinear scale,
# logo), counted by callgrind: unlike CPU time, the counts repeat from run to run and do not
# depend on what else the machine is doing.
#
# Usage: bench/video_processor/run_callgrind.sh [BUILD_DIR] [FRAMES]
#   BUILD_DIR  an optimised build holding bench/video_processor/video_processor_benchmark
#              (default build)
#   FRAMES     pictures per run (default 12); each side runs on FRAMES and 2 x FRAMES pictures
#              and the difference counts, so that set-up and start-up do not
# Both sides run once more without deinterlacing (ffmpeg without yadif), which shows the
# deinterlacer's share: both run FFmpeg's own yadif, and it is most of the work. The target
# (ours at most 0.75 of ffmpeg's CPU per frame) is judged on CPU time by the benchmark itself;
# these counts show where the instructions go, repeatably.
set -euo pipefail

BUILD_DIR=${1:-build}
FRAMES=${2:-12}
BIN="$BUILD_DIR/bench/video_processor/video_processor_benchmark"
WORK=$(mktemp -d /tmp/video_processor_callgrind.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

[ -x "$BIN" ] || { echo "no $BIN; build the video_processor_benchmark target first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind not found" >&2; exit 1; }

total_ir() {
  awk '/^totals:/ {print $2; found=1} END {if (!found) exit 1}' "$1"
}

"$BIN" --keep-inputs="$WORK"

# FFmpeg's libraries load libhwy, whose start-up times itself with RDTSCP, which valgrind
# does not run on this machine's CPU; a stand-in for that one timer (interposed through its PLT
# call) lets both programs start. It is not in the counted code.
cat > "$WORK/timer_stub.cc" <<'STUB'
#include <cstdint>
namespace hwy::platform {
uint64_t TimerResolution() { return 1; }
}
STUB
g++ -shared -fPIC -O2 -o "$WORK/timer_stub.so" "$WORK/timer_stub.cc"
export LD_PRELOAD="$WORK/timer_stub.so"

# Ours: only the processing of the pictures is counted, not making the inputs.
ours_ir() {  # FRAMES DEINTERLACE(1|0)
  local out="$WORK/ours.$1.$2.out"
  valgrind --tool=callgrind --toggle-collect='*ProcessCountedFrames*' \
    --callgrind-out-file="$out" "$BIN" --inputs="$WORK" --frames="$1" --deinterlace="$2" \
    >/dev/null 2>&1
  total_ir "$out"
}

# ffmpeg: the whole process.
ffmpeg_ir() {  # FRAMES DEINTERLACE(1|0)
  local out="$WORK/ffmpeg.$1.$2.out" yadif="yadif=0:0,"
  [ "$2" = 1 ] || yadif=""
  valgrind --tool=callgrind --callgrind-out-file="$out" \
    ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -filter_complex_threads 1 \
      -f rawvideo -pix_fmt yuyv422 -s 1280x720 -i "$WORK/frames.yuyv" -i "$WORK/logo.png" \
      -filter_complex "[0]format=yuv420p,${yadif}crop=960:720:160:0,scale=640:480:flags=bilinear[v];[v][1]overlay=20:H-h-20,format=yuv420p" \
      -frames:v "$1" -f null - >/dev/null 2>&1
  total_ir "$out"
}

# "N 2N" instructions of one side; printed per frame by the summary.
pair() { echo "$("$1" "$FRAMES" "$2") $("$1" $((2 * FRAMES)) "$2")"; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
ours_all=$(pair ours_ir 1)
ffmpeg_all=$(pair ffmpeg_ir 1)
ours_rest=$(pair ours_ir 0)
ffmpeg_rest=$(pair ffmpeg_ir 0)
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

awk -v oa="$ours_all" -v fa="$ffmpeg_all" -v orr="$ours_rest" -v fr="$ffmpeg_rest" \
    -v n="$FRAMES" -v before="$load_before" -v after="$load_after" '
function per(pair, parts) { split(pair, parts, " "); return (parts[2] - parts[1]) / n }
BEGIN {
  ours = per(oa); theirs = per(fa); ours_rest = per(orr); theirs_rest = per(fr)
  printf "instructions per frame (the difference of runs on %d and %d pictures):\n", n, 2 * n
  printf "%-44s %12s %12s %7s\n", "", "ours", "ffmpeg", "ratio"
  printf "%-44s %12.0f %12.0f %7.3f\n", "all steps", ours, theirs, ours / theirs
  printf "%-44s %12.0f %12.0f %7.3f\n", "without deinterlacing", ours_rest, theirs_rest, ours_rest / theirs_rest
  printf "%-44s %12.0f %12.0f %7.3f\n", "deinterlacing (FFmpeg yadif on both sides)", ours - ours_rest, theirs - theirs_rest, (ours - ours_rest) / (theirs - theirs_rest)
  printf "load average %s at the start, %s at the end (the counts do not depend on it)\n", before, after
}'
