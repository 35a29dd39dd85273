#!/usr/bin/env bash
# Installs the tarnwell component of a build folder into an installation folder, unless that
# folder holds a newer Tarnwell (an update was applied there since), and says what it did.
# $1: the build folder; $2: the installation folder.
#
# The installed version is what the settings store records for that folder: Tarnwell writes its
# version and its folder (ver, path) at every start, engine the version of a patch it applied.
# When the store records another folder, or no dotted version, the version there is not known.
set -euo pipefail
build="$1"
prefix="$2"

config="$build/generated/tarnwell_config.h"
major=$(sed -n 's/.*VersionMajor = \([0-9][0-9]*\);.*/\1/p' "$config")
minor=$(sed -n 's/.*VersionMinor = \([0-9][0-9]*\);.*/\1/p' "$config")
built="$major.$minor"

# A string value of a key, read as the settings store reads it: key and value names without
# regard to case, %XX escapes, the later of two values, the text cut at a NUL.
settings="${XDG_CONFIG_HOME:-$HOME/.config}/Tarnwell/settings.conf"
setting() {
  [ -f "$settings" ] || return 0
  # Through the environment: awk would take the backslashes of -v for escapes.
  WANT="$1" awk '
    function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
    function unescape(s,   out, i, c, code) {
      out = ""
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "%" && substr(s, i + 1, 2) ~ /^[0-9A-Fa-f][0-9A-Fa-f]$/) {
          code = 16 * (index("0123456789abcdef", tolower(substr(s, i + 1, 1))) - 1) + \
                 index("0123456789abcdef", tolower(substr(s, i + 2, 1))) - 1
          if (code == 0) return out
          out = out sprintf("%c", code)
          i += 2
        } else {
          out = out c
        }
      }
      return out
    }
    NR == 1 && substr($0, 1, 3) == "\357\273\277" { $0 = substr($0, 4) }
    {
      sub(/\r$/, "")
      line = trim($0)
      if (line == "" || line ~ /^[#;]/) next
      if (line ~ /^\[/) {
        inkey = line ~ /\]$/ && tolower(unescape(substr(line, 2, length(line) - 2))) == tolower(ENVIRON["WANT"])
        next
      }
      eq = index(line, "=")
      if (inkey && eq > 0 && tolower(unescape(trim(substr(line, 1, eq - 1)))) == "string")
        value = unescape(trim(substr(line, eq + 1)))
    }
    END { printf "%s", value }
  ' "$settings"
}

# How version $1 stands to $2 when both are dotted numbers ("1.10" is newer than "1.9", "1.0"
# and "1.00" are the same): newer, same, older, or unordered.
compare_versions() {
  awk -v a="$1" -v b="$2" '
    function dotted(v) { return v ~ /^[0-9]+(\.[0-9]+)*$/ }
    function strip(p) { sub(/^0+/, "", p); return p "" }
    BEGIN {
      if (!dotted(a) || !dotted(b)) { print "unordered"; exit }
      na = split(a, pa, "."); nb = split(b, pb, ".")
      for (i = 1; i <= (na > nb ? na : nb); i++) {
        x = strip(i <= na ? pa[i] : "0"); y = strip(i <= nb ? pb[i] : "0")
        if (length(x) != length(y)) { print (length(x) > length(y) ? "newer" : "older"); exit }
        if (x != y) { print (x > y ? "newer" : "older"); exit }
      }
      print "same"
    }'
}

install() {
  cmake --install "$build" --prefix "$prefix" --component tarnwell >/dev/null
}

if [ ! -e "$prefix/Tarnwell" ]; then
  install
  echo "Installed Tarnwell $built into $prefix."
  exit 0
fi

recorded_path=$(setting 'Software\Tarnwell\path')
installed=$(setting 'Software\Tarnwell\ver')
if [ -z "$recorded_path" ] || [ ! "$recorded_path" -ef "$prefix" ]; then
  install
  echo "Installed Tarnwell $built into $prefix; the version it held is not known" \
       "(the settings record ${recorded_path:+the installation at }${recorded_path:-no installation})."
  exit 0
fi
case $(compare_versions "$installed" "$built") in
  newer)
    echo "Left $prefix as it is: it holds Tarnwell $installed, newer than this build ($built)." ;;
  same)
    install
    echo "Installed Tarnwell $built into $prefix, over the same version." ;;
  older)
    install
    echo "Installed Tarnwell $built into $prefix, over $installed." ;;
  *)
    install
    echo "Installed Tarnwell $built into $prefix; the version it held is not known" \
         "(the settings record version \"$installed\")." ;;
esac
