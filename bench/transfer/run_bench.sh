#!/usr/bin/env bash
# Slow and endless peers on loopback, against the program's own transfer settings:
#   - the time each purpose takes to fail an answer that trickles in (one byte each 0.7 s);
#   - the memory of a patch download whose answer never ends (it stops at the 512 MiB cap):
#     VmRSS of the downloading process sampled every 0.1 s from /proc, and its own VmHWM.
#
#   bench/transfer/run_bench.sh BUILD_DIR [PATCH_RUNS] [TRICKLE_LIMIT_S]
set -euo pipefail
build=$(cd "${1:?usage: run_bench.sh BUILD_DIR [PATCH_RUNS] [TRICKLE_LIMIT_S]}" && pwd)
runs=${2:-3}
limit=${3:-120}
probe="$build/bench/transfer/transfer_probe"
[ -x "$probe" ] || { echo "build first: $probe is missing" >&2; exit 2; }

peer_out=$(mktemp)
"$probe" peer >"$peer_out" &
peer=$!
trap 'kill "$peer" 2>/dev/null || true; rm -f "$peer_out"' EXIT
for _ in $(seq 100); do [ -s "$peer_out" ] && break; sleep 0.05; done
port=$(head -n1 "$peer_out")

echo "== endless patch answer (peer on 127.0.0.1:$port), $runs runs"
for run in $(seq "$runs"); do
  QT_LOGGING_RULES="tarnwell.*=false" "$probe" patch "$port" &
  client=$!
  peak=0
  samples=0
  while kill -0 "$client" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$client/status" 2>/dev/null || true)
    if [ -n "$rss" ]; then
      samples=$((samples + 1))
      [ "$rss" -gt "$peak" ] && peak=$rss
    fi
    sleep 0.1
  done
  wait "$client"
  echo "run $run: sampled VmRSS peak ${peak} kB over ${samples} samples"
done

echo "== trickled answers (limit ${limit} s)"
QT_LOGGING_RULES="tarnwell.*=false" "$probe" trickle "$limit"
