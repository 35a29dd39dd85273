#!/usr/bin/env bash
# Load benchmark of the demo catalogue server, with nginx serving the same answers as static
# files in the same run as the anchor. Figures are printed side by side with their ratios.
#
#   bench/server/run_bench.sh BUILD_DIR [SECONDS_PER_RUN]
#
# Runs in a network namespace of its own when it can (root), so fixed ports cannot collide.
set -euo pipefail

build=$(cd "${1:?usage: run_bench.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-5}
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
big_id=$(curl -s -X POST "http://127.0.0.1:$port/admin/big-torrent?size=1048576")
download="/modules/Bittorrent/download.php?id=$big_id"

# The anchor: nginx answering the same targets with the same bytes from files.
mkdir -p "$work/www/tarnfold" "$work/www/modules/Bittorrent" "$work/nginx"
curl -s "http://127.0.0.1:$port$list" >"$work/www/tarnfold/list.php"
curl -s "http://127.0.0.1:$port$search" >"$work/www/tarnfold/search.php"
curl -s "http://127.0.0.1:$port$download" >"$work/www/modules/Bittorrent/download.php"
anchor_port=$((port == 18642 ? 18643 : 18642))
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/body;
  server {
    listen 127.0.0.1:$anchor_port;
    root $work/www;
    default_type text/plain;
  }
}
CONF
"$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=("$!")
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$anchor_port$list" && break; sleep 0.1; done

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$server_pid/status"; }

echo "Demo server against nginx (static files of the same bytes), ${seconds}s a run"
printf '%-8s %5s | %9s %9s %9s %9s | %9s %9s %9s | %7s %7s\n' \
  target conns server_rps p50_ms p99_ms max_ms nginx_rps p50_ms p99_ms rps/ng p99/ng
for name in list search; do
  target=$list
  [ "$name" = search ] && target=$search
  for conns in 1 16 128; do
    s=$("$load" rate --port "$port" --target "$target" --connections "$conns" --seconds "$seconds")
    a=$("$load" rate --port "$anchor_port" --target "$target" --connections "$conns" --seconds "$seconds")
    printf '%-8s %5s | %9s %9s %9s %9s | %9s %9s %9s | %7s %7s\n' "$name" "$conns" \
      "$(field rps "$s")" "$(field p50_ms "$s")" "$(field p99_ms "$s")" "$(field max_ms "$s")" \
      "$(field rps "$a")" "$(field p50_ms "$a")" "$(field p99_ms "$a")" \
      "$(ratio "$(field rps "$s")" "$(field rps "$a")")" "$(ratio "$(field p99_ms "$s")" "$(field p99_ms "$a")")"
    [ "$(field failures "$s")" = 0 ] || echo "  server failures: $s"
  done
done

echo
echo "64 slow clients (a header line or body byte every 2 s) while one client asks for the list"
slow_seconds=$((seconds < 15 ? 15 : seconds))
s=$("$load" slow --port "$port" --target "$list" --slow 64 --seconds "$slow_seconds")
a=$("$load" slow --port "$anchor_port" --target "$list" --slow 64 --seconds "$slow_seconds")
echo "  server: $s"
echo "  nginx:  $a"
echo "  p99 ratio server/nginx: $(ratio "$(field p99_ms "$s")" "$(field p99_ms "$a")")"

echo
echo "10,000 header lines on each of 8 connections"
before=$(rss_kib)
s=$("$load" headers --port "$port" --target "$list" --lines 10000 --connections 8)
sleep 1
after=$(rss_kib)
a=$("$load" headers --port "$anchor_port" --target "$list" --lines 10000 --connections 8)
echo "  server: $s rss_before_kib=$before rss_after_kib=$after"
echo "  nginx:  $a"

echo
echo "200 ranges of a 1 MiB torrent file"
before=$(rss_kib)
s=$("$load" ranges --port "$port" --target "$download" --ranges 200)
sleep 1
after=$(rss_kib)
a=$("$load" ranges --port "$anchor_port" --target "$download" --ranges 200)
echo "  server: $s rss_before_kib=$before rss_after_kib=$after"
echo "  nginx:  $a"
echo "  server still answers: $(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port$list")"
