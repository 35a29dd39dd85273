#!/usr/bin/env bash
# Installs what is missing, builds, installs Tarnwell into an installation folder
# ($TARNWELL_HOME, default ~/Tarnwell) unless an update has made it newer than this build,
# starts the demo catalogue server and then Tarnwell.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
prefix="${TARNWELL_HOME:-$HOME/Tarnwell}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target Tarnwell tarnwell_web engine Vururevirever tarnwell_desktop_icons \
  tarnwell-catalog-server
bash scripts/install.sh build "$prefix"

# The desktop finds the entry and the icon where it looks for the user's own: links into
# ~/.local/share to the files of the installation, which stay where they were installed.
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
while IFS= read -r -d '' f; do
  rel="${f#"$prefix/share/"}"
  mkdir -p "$data_home/$(dirname "$rel")"
  ln -sfn "$f" "$data_home/$rel"
done < <(find "$prefix/share" -type f -print0)
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data_home/applications" || true

server=build/server/tarnwell-catalog-server
if [ -x "$server" ]; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/tarnwell-demo"
  mkdir -p "$data"
  "$server" --port 8642 --db "$data/catalog.sqlite" &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do curl -fs -o /dev/null http://127.0.0.1:8642/download.htm && break; sleep 0.2; done
fi

# Without a desktop session, show the window on a virtual one.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running Tarnwell under xvfb-run (nothing will be visible)."
  xvfb-run -a "$prefix/Tarnwell"
else
  "$prefix/Tarnwell"
fi
