#!/bin/bash
# Counts instructions per packet of fixed engine workloads under callgrind, and of the closest
# GStreamer elements on the same packets. Instruction counts, unlike timings, repeat exactly
# from run to run on the same build.
#
# Usage: bench/run_callgrind.sh [BUILD_DIR] [PACKETS]
#   BUILD_DIR  a build folder holding bench/rtp_path_benchmark and bench/gst_pipeline_runner
#              (default /tmp/build-bench-rel; an optimised build, e.g.
#              -DCMAKE_BUILD_TYPE=RelWithDebInfo, gives useful figures)
#   PACKETS    media packets per workload (default 5000)
# WORKLOADS (environment) overrides the engine workloads counted; NO_GST=1 skips GStreamer.
# With GStreamer it ends with the targets (engine / GStreamer instructions per packet) and
# exits 1 when one is missed.
set -euo pipefail

BUILD_DIR=${1:-/tmp/build-bench-rel}
PACKETS=${2:-5000}
BIN="$BUILD_DIR/bench/rtp_path_benchmark"
RUNNER="$BUILD_DIR/bench/gst_pipeline_runner"
WORKLOADS=${WORKLOADS:-"send_audio send_video send_video_xor recv_audio recv_video recv_audio_loss5 recv_video_loss5 jitter jitter_loss5"}
WORK=$(mktemp -d /tmp/rtp_callgrind.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

[ -x "$BIN" ] || { echo "no $BIN; build the rtp_path_benchmark target first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind not found" >&2; exit 1; }

# The Ir total of one callgrind output file.
total_ir() {
  awk '/^totals:/ {print $2; found=1} END {if (!found) exit 1}' "$1"
}

# Instructions of one engine workload inside the functions matching TOGGLE (callgrind counts
# them inclusively); prints "PACKETS IR".
engine_ir() {  # WORKLOAD TOGGLE
  local out="$WORK/$1.$RANDOM.out" line
  line=$(valgrind --tool=callgrind --toggle-collect="$2" --callgrind-out-file="$out" \
           "$BIN" --workload="$1" --packets="$PACKETS" 2>/dev/null | grep '^workload=')
  echo "$(sed -n 's/.* packets=\([0-9]*\).*/\1/p' <<<"$line") $(total_ir "$out")"
}
per() { awk -v i="$1" -v p="$2" 'BEGIN {printf "%.0f", i / p}'; }
ratio() { awk -v e="$1" -v g="$2" 'BEGIN {if (g > 0) printf "%.2f", e / g; else print "?"}'; }

declare -A ENGINE_IPP
printf '%-18s %9s %14s %12s\n' workload packets instructions instr/packet
for workload in $WORKLOADS; do
  # Only the functions that process the packets are counted; building the stream, the
  # transport and the caches is left out.
  read -r packets ir < <(engine_ir "$workload" '*RunPackets*')
  ENGINE_IPP[$workload]=$(per "$ir" "$packets")
  printf '%-18s %9s %14s %12s\n' "$workload" "$packets" "$ir" "${ENGINE_IPP[$workload]}"
done
# The FEC part of the send path alone: the send session's FEC step with everything it calls
# (member lookups in the cache, the XOR, wrapping and sending the FEC packets), per media
# packet, without the media packet's own cache insert, wrapping and bookkeeping.
for workload in send_video send_video_xor; do
  read -r packets ir < <(engine_ir "$workload" '*RTPSendSession::ProcessFec*')
  ENGINE_IPP[fec_$workload]=$(per "$ir" "$packets")
  printf '%-18s %9s %14s %12s\n' "fec_$workload" "$packets" "$ir" "${ENGINE_IPP[fec_$workload]}"
done

if [ "${NO_GST:-0}" = 1 ] || ! command -v gst-launch-1.0 >/dev/null || [ ! -x "$RUNNER" ]; then
  echo "GStreamer comparison skipped"
  exit 0
fi

# GStreamer: whole pipeline runs, so start-up is cancelled by running each pipeline on N and
# 2N media packets and taking the difference, and the pcap reading by subtracting the same
# difference of a pipeline without the elements.
CAPS='application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=96'
# The receive pipelines carry FEC packets of another payload type through the jitter buffer:
# no payload in the caps (else it refuses them), the SSRC for the FEC decoder.
RECV_CAPS='application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,ssrc=(uint)466400'
"$BIN" --workload=dump_video_media --packets="$PACKETS" --pcap="$WORK/n.pcap" >/dev/null
"$BIN" --workload=dump_video_media --packets=$((2 * PACKETS)) --pcap="$WORK/2n.pcap" >/dev/null

gst_ir() {  # PCAP CAPS PIPELINE-TAIL [STORAGE DECODER]
  local out="$WORK/gst.$RANDOM.out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$RUNNER" \
    "filesrc location=$1 ! pcapparse ! $2 ! $3 fakesink sync=false" "${@:4}" >/dev/null 2>&1
  total_ir "$out"
}
gst_diff() {  # SMALL-PCAP LARGE-PCAP CAPS PIPELINE-TAIL [STORAGE DECODER]
  echo $(( $(gst_ir "$2" "${@:3}") - $(gst_ir "$1" "${@:3}") ))
}

# Send: rtpulpfecenc at the FEC share the engine's streams have (group FEC 28.9 %, XOR 25 %).
base=$(gst_diff "$WORK/n.pcap" "$WORK/2n.pcap" "$CAPS" "")
jitter=$(per $(( $(gst_diff "$WORK/n.pcap" "$WORK/2n.pcap" "$CAPS" "rtpjitterbuffer latency=200 !") - base )) "$PACKETS")
fec29=$(per $(( $(gst_diff "$WORK/n.pcap" "$WORK/2n.pcap" "$CAPS" "rtpulpfecenc percentage=29 pt=122 !") - base )) "$PACKETS")
fec25=$(per $(( $(gst_diff "$WORK/n.pcap" "$WORK/2n.pcap" "$CAPS" "rtpulpfecenc percentage=25 pt=122 !") - base )) "$PACKETS")

# Receive: the same media, FEC-encoded by rtpulpfecenc (29 %), with the same seeded 5 % loss
# as the engine's recv_video_loss5, through rtpstorage, rtpjitterbuffer (lost-packet events)
# and rtpulpfecdec. Per packet received, as for the engine. The jitter buffer runs without
# do-retransmission: on a capture read faster than real time its retransmission timers fire
# against the wall clock, so their cost grows with the run's duration, not with the packets
# (README.md has the figure), and no per-packet difference can be taken.
for size in n 2n; do
  gst-launch-1.0 -q filesrc location="$WORK/$size.pcap" ! pcapparse ! "$CAPS" ! \
    rtpulpfecenc percentage=29 pt=122 ! rtpstreampay ! filesink location="$WORK/$size.ulpfec"
  line=$("$BIN" --workload=lossy_capture --input="$WORK/$size.ulpfec" --pcap="$WORK/$size.lossy.pcap")
  eval "received_$size=$(sed -n 's/.* packets=\([0-9]*\).*/\1/p' <<<"$line")"
done
recovered=$("$RUNNER" "filesrc location=$WORK/n.lossy.pcap ! pcapparse ! $RECV_CAPS ! rtpstorage name=storage size-time=2000000000 ! rtpjitterbuffer do-lost=true latency=200 ! rtpulpfecdec name=fec pt=122 ! fakesink sync=false" storage fec 2>/dev/null | tail -1)
recv_base=$(gst_diff "$WORK/n.lossy.pcap" "$WORK/2n.lossy.pcap" "$RECV_CAPS" "")
recv=$(gst_diff "$WORK/n.lossy.pcap" "$WORK/2n.lossy.pcap" "$RECV_CAPS" \
  "rtpstorage name=storage size-time=2000000000 ! rtpjitterbuffer do-lost=true latency=200 ! rtpulpfecdec name=fec pt=122 !" storage fec)
recv=$(per $((recv - recv_base)) $((received_2n - received_n)))

echo
printf '%-52s %10s %10s %7s\n' comparison gstreamer engine ratio
row() { printf '%-52s %10s %10s %7s\n' "$1" "$2" "$3" "$(ratio "$3" "$2")"; }
row "jitter buffer in order (rtpjitterbuffer)" "$jitter" "${ENGINE_IPP[jitter]:-?}"
row "FEC alone: group 28.9% vs rtpulpfecenc 29%" "$fec29" "${ENGINE_IPP[fec_send_video]}"
row "FEC alone: XOR 4x1 25% vs rtpulpfecenc 25%" "$fec25" "${ENGINE_IPP[fec_send_video_xor]}"
row "whole send path, group vs rtpulpfecenc 29%" "$fec29" "${ENGINE_IPP[send_video]:-?}"
row "whole send path, XOR 25% vs rtpulpfecenc 25%" "$fec25" "${ENGINE_IPP[send_video_xor]:-?}"
row "receive 5% loss: group FEC vs storage+jb+ulpfecdec" "$recv" "${ENGINE_IPP[recv_video_loss5]:-?}"
echo "ratio = engine / gstreamer instructions per packet (below 1: the engine does less)."
echo "Send figures per media packet; the GStreamer figure is the FEC element alone (pcap"
echo "reading subtracted), the engine's 'whole send path' adds its packet cache insert and the"
echo "wrapping of every packet. Receive per received packet (media and FEC); GStreamer"
echo "rtpulpfecdec on the N-packet run: $recovered."

# The targets, on the ratios as printed: the receive path at 5 % loss, and the two send paths
# no worse than they were.
echo
missed=0
target() {  # NAME ENGINE GSTREAMER LIMIT
  local value verdict
  value=$(ratio "$2" "$3")
  verdict=$(awk -v v="$value" -v l="$4" 'BEGIN {print (v != "?" && v + 0 <= l + 0) ? "met" : "MISSED"}')
  printf 'target %-44s %5s <= %s: %s\n' "$1" "$value" "$4" "$verdict"
  [ "$verdict" = met ] || missed=1
}
target "receive 5% loss, group FEC" "${ENGINE_IPP[recv_video_loss5]:-0}" "$recv" 0.15
target "whole send path, group FEC" "${ENGINE_IPP[send_video]:-0}" "$fec29" 0.36
target "whole send path, XOR FEC" "${ENGINE_IPP[send_video_xor]:-0}" "$fec25" 0.23
exit $missed
