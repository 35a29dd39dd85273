#!/usr/bin/env bash
# Installs the tarnwell component into a fresh folder (a name with a space, as a user's may
# have) and checks what it gives the desktop: the entry and the metainfo pass their
# validators, the entry starts the installed program and claims no file type, and every icon
# of the hicolor theme is there at its size.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)/Tarnwell install"
trap 'rm -rf "$(dirname "$prefix")"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" --component tarnwell >/dev/null

entry="$prefix/share/applications/org.tarnwell.Tarnwell.desktop"
metainfo="$prefix/share/metainfo/org.tarnwell.Tarnwell.metainfo.xml"
[ -f "$entry" ] || fail "no desktop entry at $entry"
[ -f "$metainfo" ] || fail "no metainfo at $metainfo"

desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refused the metainfo"

key() { grep -m1 "^$1=" "$entry" | cut -d= -f2-; }
[ "$(key Exec)" = "\"$prefix/Tarnwell\"" ] || fail "Exec is $(key Exec), not the installed program"
[ -x "$prefix/Tarnwell" ] || fail "the program the entry starts is missing"
for c in Network FileTransfer P2P Qt; do
  [[ ";$(key Categories)" == *";$c;"* ]] || fail "category $c missing: $(key Categories)"
done
[ -n "$(key Keywords)" ] || fail "no Keywords"
[ "$(key StartupWMClass)" = "Tarnwell" ] || fail "StartupWMClass is $(key StartupWMClass)"
[ "$(key Icon)" = "org.tarnwell.Tarnwell" ] || fail "Icon is $(key Icon)"
# Tarnwell hands .torrent files on; it must not become their handler.
! grep -q '^MimeType=' "$entry" || fail "the entry claims file types"
grep -q '<launchable type="desktop-id">org.tarnwell.Tarnwell.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not name the entry"

icons="$prefix/share/icons/hicolor"
[ -s "$icons/scalable/apps/org.tarnwell.Tarnwell.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  png="$icons/${size}x${size}/apps/org.tarnwell.Tarnwell.png"
  [ -s "$png" ] || fail "no ${size}px icon"
  # Width and height from the PNG header (IHDR), big-endian at bytes 16 and 20.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "${size}px icon is ${w}x${h}"
  # Not an empty square: some pixel data beyond a bare header.
  [ "$(stat -c %s "$png")" -gt 100 ] || fail "${size}px icon is empty"
done
echo "desktop files OK in $prefix"
