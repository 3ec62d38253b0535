#!/bin/bash
# Counts instructions per packet of fixed engine workloads under callgrind, and of the closest
# GStreamer elements on the same packets. Instruction counts, unlike timings, repeat exactly
# from run to run on the same build.
#
# Usage: bench/run_callgrind.sh [BUILD_DIR] [PACKETS]
#   BUILD_DIR  a build folder holding bench/rtp_path_benchmark (default /tmp/build-bench-rel;
#              an optimised build, e.g. -DCMAKE_BUILD_TYPE=RelWithDebInfo, gives useful figures)
#   PACKETS    media packets per workload (default 5000)
# WORKLOADS (environment) overrides the engine workloads counted; NO_GST=1 skips GStreamer.
set -euo pipefail

BUILD_DIR=${1:-/tmp/build-bench-rel}
PACKETS=${2:-5000}
BIN="$BUILD_DIR/bench/rtp_path_benchmark"
WORKLOADS=${WORKLOADS:-"send_audio send_video recv_audio recv_video recv_audio_loss5 recv_video_loss5 jitter jitter_loss5"}
WORK=$(mktemp -d /tmp/rtp_callgrind.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

[ -x "$BIN" ] || { echo "no $BIN; build the rtp_path_benchmark target first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind not found" >&2; exit 1; }

# The Ir total of one callgrind output file.
total_ir() {
  awk '/^totals:/ {print $2; found=1} END {if (!found) exit 1}' "$1"
}

declare -A ENGINE_IPP
printf '%-18s %9s %14s %12s\n' workload packets instructions instr/packet
for workload in $WORKLOADS; do
  out="$WORK/$workload.out"
  # Only the functions that process the packets are counted; building the stream, the
  # transport and the caches is left out.
  line=$(valgrind --tool=callgrind --toggle-collect='*RunPackets*' --callgrind-out-file="$out" \
           "$BIN" --workload="$workload" --packets="$PACKETS" 2>/dev/null | grep '^workload=')
  packets=$(sed -n 's/.* packets=\([0-9]*\).*/\1/p' <<<"$line")
  ir=$(total_ir "$out")
  ipp=$(awk -v i="$ir" -v p="$packets" 'BEGIN {printf "%.0f", i / p}')
  ENGINE_IPP[$workload]=$ipp
  printf '%-18s %9s %14s %12s\n' "$workload" "$packets" "$ir" "$ipp"
done

if [ "${NO_GST:-0}" = 1 ] || ! command -v gst-launch-1.0 >/dev/null; then
  echo "GStreamer comparison skipped"
  exit 0
fi

# GStreamer: whole gst-launch runs, so start-up is cancelled by running each pipeline on
# PACKETS and on 2 x PACKETS packets and taking the difference, and the pcap reading by
# subtracting the same difference of a pipeline without the element.
CAPS='application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=96'
"$BIN" --workload=dump_video_media --packets="$PACKETS" --pcap="$WORK/n.pcap" >/dev/null
"$BIN" --workload=dump_video_media --packets=$((2 * PACKETS)) --pcap="$WORK/2n.pcap" >/dev/null

gst_ir() {  # PCAP ELEMENT...
  local pcap=$1
  shift
  local out="$WORK/gst.$RANDOM.out"
  valgrind --tool=callgrind --callgrind-out-file="$out" gst-launch-1.0 -q \
    filesrc location="$pcap" ! pcapparse ! "$CAPS" ! "$@" fakesink sync=false \
    >/dev/null 2>&1
  total_ir "$out"
}
gst_per_packet() {  # ELEMENT... (empty for the baseline); elements end with '!'
  local small large
  small=$(gst_ir "$WORK/n.pcap" "$@")
  large=$(gst_ir "$WORK/2n.pcap" "$@")
  awk -v s="$small" -v l="$large" -v p="$PACKETS" 'BEGIN {printf "%.0f", (l - s) / p}'
}

base=$(gst_per_packet)
jitter=$(gst_per_packet rtpjitterbuffer latency=200 '!')
fec=$(gst_per_packet rtpulpfecenc percentage=25 pt=122 '!')
jitter=$((jitter - base))
fec=$((fec - base))
echo
printf '%-44s %12s %12s %8s\n' comparison gstreamer engine ratio
printf '%-44s %12s %12s %8s\n' "jitter buffer in order (rtpjitterbuffer)" "$jitter" \
  "${ENGINE_IPP[jitter]:-?}" \
  "$(awk -v g="$jitter" -v e="${ENGINE_IPP[jitter]:-0}" 'BEGIN {if (g > 0) printf "%.2f", e / g; else print "?"}')"
printf '%-44s %12s %12s %8s\n' "video FEC send (rtpulpfecenc 25% vs group)" "$fec" \
  "${ENGINE_IPP[send_video]:-?}" \
  "$(awk -v g="$fec" -v e="${ENGINE_IPP[send_video]:-0}" 'BEGIN {if (g > 0) printf "%.2f", e / g; else print "?"}')"
echo "ratio = engine / gstreamer instructions per packet (below 1: the engine does less)."
echo "The engine's send figure includes its packet cache insert and the wrapping; the"
echo "GStreamer figure is the FEC element alone (pcap reading subtracted)."
