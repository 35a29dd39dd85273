#!/usr/bin/env bash
# Start-up benchmark of Tarnwell, in one run, against a bare Qt Widgets window with the OpenGL
# share attribute (the anchor), alternating, under Xvfb, a fresh HOME for every run:
#   - time from exec to the first painted frame, and PSS of the process tree SETTLE ms later
#     (before Connect), as ratios to the bare window;
#   - Connect to the first catalogue rows painted and Next to its rows painted, against the
#     same requests made by curl;
#   - main window closed to process end, without and with a web view, under the bare X
#     server and under a window manager (openbox, installed for this only) as an unprivileged
#     user.
#
#   bench/startup/run_bench.sh BUILD_DIR [RUNS]
#
# TARNWELL_BEFORE=PROGRAM adds another build of Tarnwell (say, an older one) to the start runs.
#
# Tarnwell is installed from BUILD_DIR into a scratch folder and run from there; the demo
# server answers on the compiled-in address, in a network namespace of its own (needs root).
set -euo pipefail

build=$(cd "${1:?usage: run_bench.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-7}
src=$(cd "$(dirname "$0")/../.." && pwd)
probe="$build/bench/startup/tarnwell_startup_probe"
bare="$build/bench/startup/tarnwell_bare_window"
driver="$build/bench/startup/tarnwell_driver"
server_bin="$build/server/tarnwell-catalog-server"
for f in "$probe" "$bare" "$driver" "$server_bin"; do
  [ -x "$f" ] || { echo "build first: $f is missing" >&2; exit 2; }
done

if ! command -v openbox >/dev/null; then
  echo "Installing openbox (the window manager of the closing runs)" >&2
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends openbox >/dev/null
fi

if [ -z "${TARNWELL_BENCH_NETNS:-}" ] && [ "$(id -u)" -eq 0 ]; then
  export TARNWELL_BENCH_NETNS=1
  exec unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
[ -n "${TARNWELL_BENCH_NETNS:-}" ] || { echo "run as root: the demo server needs its fixed port in a namespace" >&2; exit 2; }


work=$(mktemp -d /tmp/tarnwell-startup.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

prefix="$work/Tarnwell"
cmake --install "$build" --prefix "$prefix" --component tarnwell >/dev/null
cp "$driver" "$prefix/tarnwell_driver"
chmod -R a+rX "$work"

"$server_bin" --port 8642 >"$work/server.log" 2>&1 &
pids+=($!)

display=:77
Xvfb $display -br -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
for _ in $(seq 100); do curl -s -o /dev/null http://127.0.0.1:8642/ && break; sleep 0.05; done

# A fresh HOME in which a BitTorrent client opens ".torrent", so no warning stands first; owned
# by USER when given (its runtime folder must be the user's own and private).
fresh_home() {
  local h owner=${1:-}
  h=$(mktemp -d "$work/home.XXXXXX")
  mkdir -p "$h/.local/share/applications" "$h/.config" "$h/.cache" "$h/run"
  chmod 700 "$h/run"
  printf '[Desktop Entry]\nType=Application\nName=Client\nExec=true %%f\nMimeType=application/x-bittorrent;\n' \
    >"$h/.local/share/applications/client.desktop"
  printf '[Default Applications]\napplication/x-bittorrent=client.desktop\n' >"$h/.config/mimeapps.list"
  chmod -R a+rwX "$h"
  [ -z "$owner" ] || chown -R "$owner" "$h"
  chmod 700 "$h/run"
  echo "$h"
}
in_home() {
  local h=$1
  shift
  env HOME="$h" XDG_CONFIG_HOME="$h/.config" XDG_DATA_HOME="$h/.local/share" XDG_CACHE_HOME="$h/.cache" \
    XDG_RUNTIME_DIR="$h/run" "$@"
}

# Web views run as root only without the sandbox, as the test suite runs them.
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox"

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

echo "== start: $runs runs each, alternating"
: >"$work/bare" && : >"$work/tarnwell" && : >"$work/before"
for i in $(seq "$runs"); do
  in_home "$(fresh_home)" "$probe" frame 5000 -- "$bare" >>"$work/bare"
  in_home "$(fresh_home)" "$probe" frame 5000 -- "$prefix/Tarnwell" >>"$work/tarnwell"
  if [ -n "${TARNWELL_BEFORE:-}" ]; then
    in_home "$(fresh_home)" "$probe" frame 5000 -- "$TARNWELL_BEFORE" >>"$work/before"
  fi
done
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" "$2"; }
bf=$(field frame_ms "$work/bare" | median); tf=$(field frame_ms "$work/tarnwell" | median)
bm=$(field pss_kb "$work/bare" | median); tm=$(field pss_kb "$work/tarnwell" | median)
printf '%-28s %12s %12s\n' "" "frame (ms)" "PSS (MB)"
printf '%-28s %12s %12.1f   frames %s\n' "bare window (share attr.)" "$bf" "$(echo "$bm/1024" | bc -l)" \
  "$(field frame_ms "$work/bare" | tr '\n' ' ')"
printf '%-28s %12s %12.1f   frames %s\n' "Tarnwell" "$tf" "$(echo "$tm/1024" | bc -l)" \
  "$(field frame_ms "$work/tarnwell" | tr '\n' ' ')"
if [ -n "${TARNWELL_BEFORE:-}" ]; then
  of=$(field frame_ms "$work/before" | median); om=$(field pss_kb "$work/before" | median)
  printf '%-28s %12s %12.1f   frames %s (ratios %.2fx, %.2fx)\n' "$TARNWELL_BEFORE" "$of" \
    "$(echo "$om/1024" | bc -l)" "$(field frame_ms "$work/before" | tr '\n' ' ')" "$(echo "$of/$bf" | bc -l)" \
    "$(echo "$om/$bm" | bc -l)"
fi
printf 'ratios: window shown %.2fx (goal <= 1.25), memory before Connect %.2fx (goal <= 1.2)\n' \
  "$(echo "$tf/$bf" | bc -l)" "$(echo "$tm/$bm" | bc -l)"

echo "== Connect and Next against curl"
curl_ms() { # the same requests as Tarnwell makes them: one connection, compression offered
  local args=()
  for u in "$@"; do args+=(-o /dev/null "$u"); done
  curl -s --compressed -w '%{time_total}\n' "${args[@]}" | awk '{t += $1 * 1000} END {printf "%.2f", t}'
}
: >"$work/connect"
for i in $(seq "$runs"); do
  out=$(in_home "$(fresh_home)" "$prefix/tarnwell_driver" connect 2>/dev/null)
  c=$(echo "$out" | sed -n 's/^connect_ms=\([0-9.]*\).*/\1/p')
  n=$(echo "$out" | sed -n 's/^next_ms=\([0-9.]*\).*/\1/p')
  read -r -a creq <<<"$(echo "$out" | sed -n 's/^connect_requests=//p')"
  read -r -a nreq <<<"$(echo "$out" | sed -n 's/^next_requests=//p')"
  cc=$(curl_ms "${creq[@]}")
  nc=$( ((${#nreq[@]})) && curl_ms "${nreq[@]}" || echo 0)
  echo "$c $cc ${n:-0} $nc" >>"$work/connect"
done
cm=$(awk '{print $1}' "$work/connect" | median); ccm=$(awk '{print $2}' "$work/connect" | median)
nm=$(awk '{print $3}' "$work/connect" | median); ncm=$(awk '{print $4}' "$work/connect" | median)
printf 'Connect -> first rows painted %.1f ms; curl %.1f ms; budget 1.2 x curl + 16 = %.1f ms\n' \
  "$cm" "$ccm" "$(echo "1.2*$ccm+16" | bc -l)"
printf 'Next -> rows painted          %.1f ms; curl %.1f ms; budget 1.2 x curl + 16 = %.1f ms\n' \
  "$nm" "$ncm" "$(echo "1.2*$ncm+16" | bc -l)"

close_runs() { # label, mode, as user (empty: this one)
  local label=$1 mode=$2 user=$3 out h ms
  : >"$work/close" && : >"$work/views"
  for i in $(seq "$runs"); do
    h=$(fresh_home "$user")
    if [ -n "$user" ]; then
      out=$(in_home "$h" runuser -u "$user" -- env QTWEBENGINE_CHROMIUM_FLAGS= "$probe" close -- \
        "$prefix/tarnwell_driver" "$mode" 2>/dev/null)
    else
      out=$(in_home "$h" "$probe" close -- "$prefix/tarnwell_driver" "$mode" 2>/dev/null)
    fi
    echo "$out" | sed -n 's/^web_views=//p' >>"$work/views"
    ms=$(echo "$out" | awk -F'[= ]' '/^close_ns=/{c=$2} /^end_ns=/{e=$2} END{if (c && e) printf "%.1f", (e-c)/1e6}')
    echo "${ms:-nan}" >>"$work/close"
  done
  printf '%-44s median %6s ms   runs %s  web views made: %s\n' "$label" "$(grep -v nan "$work/close" | median)" \
    "$(tr '\n' ' ' <"$work/close")" "$(tr '\n' ' ' <"$work/views")"
}
echo "== close: main window closed to process end (goals: 200 ms, 500 ms with web views)"
close_runs "bare X, no web view" close ""
close_runs "bare X, web view" close-web ""
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
user=nobody
close_runs "openbox, user $user, no web view" close "$user"
close_runs "openbox, user $user, web view" close-web "$user"
