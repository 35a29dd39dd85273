#!/usr/bin/env bash
# The install step of scripts/run.sh run again over an installation that an update made newer:
# it must not put the older build back, and it says what it did in each case. $1: the source
# folder; $2: the build folder; $3: tst_settings, whose "--write" writes through the store.
set -euo pipefail
source_dir="$1"
build="$2"
store="$3"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" HOME="$scratch/home" QT_QPA_PLATFORM=offscreen
settings="$XDG_CONFIG_HOME/Tarnwell/settings.conf"
# A space and a "%", which the settings file writes escaped.
prefix="$scratch/Tarnwell 100%"
built=$(sed -n 's/.*VersionMajor = \([0-9]*\);.*/\1/p' "$build/generated/tarnwell_config.h").$(
  sed -n 's/.*VersionMinor = \([0-9]*\);.*/\1/p' "$build/generated/tarnwell_config.h")
failures=0

# What the store holds after a start of Tarnwell in `path` and, when given, a patch to `ver`.
record() {
  rm -f "$settings"
  "$store" --write "$settings" 'Software\Tarnwell\path' "$1" 1
  "$store" --write "$settings" 'Software\Tarnwell\ver' "$2" 1
}

# check NAME EXPECTED-LINE REPLACED(yes/no): runs the install step and compares.
check() {
  local name="$1" expected="$2" replaced="$3" said
  echo "updated program" > "$prefix/Tarnwell" # as an update left it
  said=$(bash "$source_dir/scripts/install.sh" "$build" "$prefix")
  if [ "$said" != "$expected" ]; then
    echo "FAIL $name: said \"$said\", not \"$expected\""
    failures=$((failures + 1))
  fi
  if [ "$replaced" = yes ] && ! cmp -s "$prefix/Tarnwell" "$build/src/app/Tarnwell"; then
    echo "FAIL $name: the installation was not replaced"
    failures=$((failures + 1))
  elif [ "$replaced" = no ] && [ "$(cat "$prefix/Tarnwell")" != "updated program" ]; then
    echo "FAIL $name: the newer installation was replaced by the older build"
    failures=$((failures + 1))
  fi
  echo "$name: $said"
}

said=$(bash "$source_dir/scripts/install.sh" "$build" "$prefix")
[ "$said" = "Installed Tarnwell $built into $prefix." ] || { echo "FAIL first install: $said"; failures=$((failures + 1)); }
[ -x "$prefix/tools/engine" ] || { echo "FAIL first install: no tools/engine"; failures=$((failures + 1)); }

record "$prefix" 1.1
check "patched to 1.1" "Left $prefix as it is: it holds Tarnwell 1.1, newer than this build ($built)." no
record "$prefix" 1.10
check "patched to 1.10" "Left $prefix as it is: it holds Tarnwell 1.10, newer than this build ($built)." no
# Edited by hand: names in another case, blanks around the "=", the later value wins.
record "$prefix" 0.1
printf '\r\n[software\\TARNWELL\\Ver]\r\nSTRING = 2.0\r\n' >> "$settings"
check "edited by hand" "Left $prefix as it is: it holds Tarnwell 2.0, newer than this build ($built)." no
record "$prefix/." "$built.0"
check "same version" "Installed Tarnwell $built into $prefix, over the same version." yes
record "$prefix" 0.9
check "older version" "Installed Tarnwell $built into $prefix, over 0.9." yes
record "$scratch/elsewhere" 9.9
check "another installation recorded" \
  "Installed Tarnwell $built into $prefix; the version it held is not known (the settings record the installation at $scratch/elsewhere)." yes
rm -f "$settings"
check "no settings" \
  "Installed Tarnwell $built into $prefix; the version it held is not known (the settings record no installation)." yes
record "$prefix" "1.1 beta"
check "no dotted version" \
  "Installed Tarnwell $built into $prefix; the version it held is not known (the settings record version \"1.1 beta\")." yes

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all cases passed"
