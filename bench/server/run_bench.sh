#!/usr/bin/env bash
# Load benchmark of the demo catalogue server beside nginx serving the same answers as static
# files, in the same run: one kept-open connection, 128 connections, 1,500 slow clients, 10,000
# idle kept-open connections, hostile heads and ranges, request framing, and the server's threads
# and memory after each attack. Prints each figure beside nginx's, its ratio and the goal.
#
#   bench/server/run_bench.sh BUILD_DIR [SECONDS_PER_RUN] [ROUNDS]
#
# Runs in a network namespace of its own when it can (root), so fixed ports cannot collide.
# SERVER_BIN runs another build of the server against the same client (an older one, say).
set -euo pipefail

build=$(cd "${1:?usage: run_bench.sh BUILD_DIR [SECONDS] [ROUNDS]}" && pwd)
seconds=${2:-3}
rounds=${3:-3}
server_bin="${SERVER_BIN:-$build/server/tarnwell-catalog-server}"
load="$build/bench/server/tarnwell_server_load"
[ -x "$server_bin" ] && [ -x "$load" ] || { echo "build tarnwell-catalog-server and tarnwell_server_load first" >&2; exit 2; }

if ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
  echo "Installing nginx-light (the anchor)" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq nginx-light
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

if [ -z "${TARNWELL_BENCH_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  export TARNWELL_BENCH_NETNS=1
  exec unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
# Both servers and the client may hold thousands of connections.
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
chmod 755 "$work"  # nginx workers run as another user
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$server_bin" --port 0 --db "$work/catalog.sqlite" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
pids+=("$server_pid")
for _ in $(seq 100); do [ -s "$work/server.out" ] && break; sleep 0.1; done
port=$(head -1 "$work/server.out")

list="/tarnfold/list.php?id=bench01&client=Tarnwell"
search="/tarnfold/search.php?id=bench01&client=Tarnwell&cat=0&query=electric"
update="/tarnfold/update.php"
# Without an installation id: routed, it is refused with 403; refused for its framing, 400.
upload="/tarnfold/upload.php"
big_id=$(curl -s -X POST "http://127.0.0.1:$port/admin/big-torrent?size=1048576")
download="/modules/Bittorrent/download.php?id=$big_id"

# The anchor: nginx answering the same targets with the same bytes from files.
mkdir -p "$work/www/tarnfold" "$work/www/modules/Bittorrent" "$work/nginx"
curl -s "http://127.0.0.1:$port$list" >"$work/www/tarnfold/list.php"
curl -s "http://127.0.0.1:$port$search" >"$work/www/tarnfold/search.php"
curl -s "http://127.0.0.1:$port$update" >"$work/www/tarnfold/update.php"
curl -s "http://127.0.0.1:$port$download" >"$work/www/modules/Bittorrent/download.php"
anchor_port=$((port == 18642 ? 18643 : 18642))
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
worker_rlimit_nofile 20000;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 12000; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  server {
    listen 127.0.0.1:$anchor_port backlog=4096;
    root $work/www;
    default_type text/plain;
  }
}
CONF
"$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
pids+=("$nginx_pid")
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$anchor_port$list" && break; sleep 0.1; done

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
threads() { awk '/^Threads/ { print $2 }' "/proc/$server_pid/status"; }
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$server_pid/status"; }
nginx_rss_kib() {
  local total=0 p
  for p in "$nginx_pid" $(ps -o pid= --ppid "$nginx_pid"); do
    total=$((total + $(awk '/^VmRSS/ { print $2 }' "/proc/$p/status")))
  done
  echo "$total"
}
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo MISSED; fi; }
# After an attack the server's own connections may take a moment to close.
settle() { sleep 1; }

# A little traffic first, so "before" is the server at work, not the server just started.
"$load" rate --port "$port" --target "$list" --connections 4 --seconds 1 >/dev/null
threads_before=$(threads)
rss_before=$(rss_kib)
attacks=()
after_attack() {
  settle
  attacks+=("$1: threads $(threads), RSS $(mib "$(rss_kib)") MiB")
}

echo "Demo server against nginx (static files of the same bytes): medians of $rounds runs of ${seconds}s"
echo "server at work: $threads_before threads, RSS $(mib "$rss_before") MiB"
echo
printf '%-7s %5s | %9s %8s %8s %8s | %9s %8s %8s %8s | %6s %6s\n' \
  target conns rps p50_ms p99_ms worst_ms nginx_rps p50_ms p99_ms worst_ms rps/ng p99/ng
# The machine may be shared: each figure is the median of $rounds short runs, the server's and
# nginx's taking turns, so a passing burst of other work lands on both.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
of() { local key=$1; shift; for r in "$@"; do field "$key" "$r"; done | median; }
# The worst single request of any round, for the 1 s goal.
worst() { for r in "$@"; do field max_ms "$r"; done | sort -g | tail -1; }
declare -A rps p99 maxms nrps np99
for run in "update 1" "list 1" "search 1" "list 128" "search 128"; do
  read -r name conns <<<"$run"
  case $name in list) target=$list ;; search) target=$search ;; *) target=$update ;; esac
  runs_s=() runs_a=()
  for _ in $(seq "$rounds"); do
    runs_s+=("$("$load" rate --port "$port" --target "$target" --connections "$conns" --seconds "$seconds")")
    runs_a+=("$("$load" rate --port "$anchor_port" --target "$target" --connections "$conns" --seconds "$seconds")")
  done
  key="$name/$conns"
  rps[$key]=$(of rps "${runs_s[@]}"); p99[$key]=$(of p99_ms "${runs_s[@]}"); maxms[$key]=$(worst "${runs_s[@]}")
  nrps[$key]=$(of rps "${runs_a[@]}"); np99[$key]=$(of p99_ms "${runs_a[@]}")
  printf '%-7s %5s | %9s %8s %8s %8s | %9s %8s %8s %8s | %6s %6s\n' "$name" "$conns" \
    "${rps[$key]}" "$(of p50_ms "${runs_s[@]}")" "${p99[$key]}" "${maxms[$key]}" \
    "${nrps[$key]}" "$(of p50_ms "${runs_a[@]}")" "${np99[$key]}" "$(worst "${runs_a[@]}")" \
    "$(ratio "${rps[$key]}" "${nrps[$key]}")" "$(ratio "${p99[$key]}" "${np99[$key]}")"
  for r in "${runs_s[@]}"; do [ "$(field failures "$r")" = 0 ] || echo "  server failures: $r"; done
done
after_attack "after the load"

echo
echo "1,500 slow clients (a header line every 2 s, never ending), then requests on fresh connections"
slow_seconds=10
slow_s=$("$load" slow --port "$port" --target "$list" --slow 1500 --seconds "$slow_seconds")
after_attack "after 1,500 slow clients"
slow_a=$("$load" slow --port "$anchor_port" --target "$list" --slow 1500 --seconds "$slow_seconds")
echo "  server: $slow_s"
echo "  nginx:  $slow_a"

echo
echo "10,000 idle kept-open connections, each after one request"
idle_hold() {  # port; prints the client's result and the RSS while held
  local out="$work/idle.out" err="$work/idle.err" rss_fn=$2
  "$load" idle --port "$1" --target "$update" --connections 10000 --seconds 3 >"$out" 2>"$err" &
  local client=$!
  for _ in $(seq 600); do grep -q held "$err" 2>/dev/null && break; sleep 0.1; done
  sleep 1
  local held_rss
  held_rss=$($rss_fn)
  wait "$client"
  echo "$(cat "$out") rss_held_kib=$held_rss"
}
idle_s=$(idle_hold "$port" rss_kib)
idle_threads=$(threads)
after_attack "after 10,000 idle connections"
idle_a=$(idle_hold "$anchor_port" nginx_rss_kib)
echo "  server: $idle_s threads_held=$idle_threads"
echo "  nginx:  $idle_a"

echo
echo "10,000 header lines on each of 8 connections"
s=$("$load" headers --port "$port" --target "$list" --lines 10000 --connections 8)
after_attack "after 8 heads of 10,000 lines"
a=$("$load" headers --port "$anchor_port" --target "$list" --lines 10000 --connections 8)
echo "  server: $s"
echo "  nginx:  $a"

echo
echo "200 ranges of a 1 MiB torrent file"
s=$("$load" ranges --port "$port" --target "$download" --ranges 200)
after_attack "after 200 ranges"
a=$("$load" ranges --port "$anchor_port" --target "$download" --ranges 200)
echo "  server: $s"
echo "  nginx:  $a"

echo
echo "Request framing: differing, invalid, Content-Length with Transfer-Encoding; a 50 MB upload's head"
probe_s=$("$load" probe --port "$port" --target "$upload")
probe_a=$("$load" probe --port "$anchor_port" --target "$upload")
echo "  server: $probe_s"
echo "  nginx:  $probe_a"
echo "  server still answers: $(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port$list")"

echo
echo "Threads and memory of the server (at work before: $threads_before threads, RSS $(mib "$rss_before") MiB)"
worst_rss=0
for line in "${attacks[@]}"; do
  echo "  $line"
done
threads_ok=met
for line in "${attacks[@]}"; do
  t=$(sed -n 's/.*threads \([0-9]*\),.*/\1/p' <<<"$line")
  r=$(sed -n 's/.*RSS \([0-9.]*\) MiB.*/\1/p' <<<"$line")
  [ "$t" -le "$threads_before" ] || threads_ok=MISSED
  worst_rss=$(awk -v a="$worst_rss" -v b="$r" 'BEGIN { print (b > a ? b : a) }')
done

echo
echo "Goals"
p=${p99[list/128]}; n=${np99[list/128]}; p2=${p99[search/128]}; n2=${np99[search/128]}
printf '  %-62s %s\n' \
  "one kept-open connection (update.php) >= 0.5x nginx: $(ratio "${rps[update/1]}" "${nrps[update/1]}")x" \
  "$(verdict "${rps[update/1]} >= 0.5 * ${nrps[update/1]}")" \
  "128 connections, list p99 $p ms <= 2 x $n + 10 ms" "$(verdict "$p <= 2 * $n + 10")" \
  "128 connections, search p99 $p2 ms <= 2 x $n2 + 10 ms" "$(verdict "$p2 <= 2 * $n2 + 10")" \
  "128 connections, no request over 1 s (max ${maxms[list/128]}, ${maxms[search/128]} ms)" \
  "$(verdict "${maxms[list/128]} < 1000 && ${maxms[search/128]} < 1000")" \
  "1,500 slow clients open: requests p99 $(field p99_ms "$slow_s") ms < 100 ms" \
  "$(verdict "$(field p99_ms "$slow_s") < 100 && $(field requests "$slow_s") > 0")" \
  "10,000 idle connections held ($(field still_open "$idle_s")), RSS $(mib "$(field rss_held_kib "$idle_s")") MiB < 200 MiB" \
  "$(verdict "$(field still_open "$idle_s") == 10000 && $(field rss_held_kib "$idle_s") < 200 * 1024")" \
  "after every attack: threads back to $threads_before" "$threads_ok" \
  "after every attack: RSS within 2x $(mib "$rss_before") MiB (worst $worst_rss MiB)" \
  "$(verdict "$worst_rss * 1024 <= 2 * $rss_before")" \
  "differing Content-Length: $(field differing_length "$probe_s")" \
  "$(verdict "$(field differing_length "$probe_s") == 400")" \
  "Content-Length and Transfer-Encoding: $(field length_and_chunked "$probe_s")" \
  "$(verdict "$(field length_and_chunked "$probe_s") == 400")" \
  "50 MB upload: $(field upload_50mb "$probe_s") before the body" \
  "$(verdict "$(field upload_50mb "$probe_s") == 413 && $(field answered_before_body "$probe_s") == 1")"
