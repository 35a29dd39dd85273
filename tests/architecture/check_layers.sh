#!/bin/sh
# The layers keep their shape (CONTRIBUTING.md, "Layers and folders").
# $1: the src folder; $2, $3: Qt's QtGui and QtWidgets include folders; $4: what the client core
# links, its whole closure, separated by ";".
src=$1
gui=$2
widgets=$3
core_links=$4
status=0
fail() {
  echo "$1"
  status=1
}
[ -d "$gui" ] || fail "no QtGui include folder: '$gui'"
[ -d "$widgets" ] || fail "no QtWidgets include folder: '$widgets'"

# The client core: Qt Core and Network only, in what it links and what it includes.
for lib in Qt6::Gui Qt6::Widgets Qt6::WebEngineWidgets; do
  case ";$core_links;" in
    *";$lib;"*) fail "the client core links $lib" ;;
  esac
done
for header in $(grep -rhoE '#include <Q[A-Za-z]+>' "$src/core" | sed 's/#include <\(.*\)>/\1/' | sort -u); do
  for folder in "$gui" "$widgets"; do
    if [ -e "$folder/$header" ]; then
      fail "src/core includes $header of $(basename "$folder"): $(grep -rln "#include <$header>" "$src/core" | tr '\n' ' ')"
    fi
  done
done

# No window header names the network: no network type, and none of the core's headers that name
# one (the transfers, the client that owns them).
network_headers=$(grep -lE 'QNetwork' "$src"/core/*.h | sed "s|^$src/||" | tr '\n' '|')
network_headers=${network_headers%|}
for file in "$src"/ui/*.h "$src"/browsing/*.h; do
  [ -e "$file" ] || continue
  if grep -qE 'QNetwork|QtNetwork' "$file"; then
    fail "a window header names the network: $file"
  fi
  if [ -n "$network_headers" ] && grep -qE "#include \"($network_headers)\"" "$file"; then
    fail "a window header includes a core header that names the network: $file"
  fi
done

# Programs are on top: nothing outside a program's folder includes it.
for program in app engine maker; do
  found=$(grep -rlE "#include \"$program/" "$src" | grep -v "^$src/$program/")
  [ -z "$found" ] || fail "outside src/$program, these include it: $found"
done
# Words between layers are typed (src/ui/vocabulary.h, src/core/message_kind.h): no window is
# found by a name spelled outside its one definition, no tab by its number, no message has an
# int kind.
names='"(msgx|downtor|comm|abouts|ratinga|updat|prefs)"'
found=$(grep -rlE "$names" "$src" | grep -v "^$src/ui/vocabulary.h$")
[ -z "$found" ] || fail "a secondary window's name outside src/ui/vocabulary.h: $found"
found=$(grep -rnE 'tabs->setCurrentIndex\([0-9]|currentIndex\(\) == [0-9]' "$src")
[ -z "$found" ] || fail "a tab by its number: $found"
found=$(grep -rnE '(message|showMessage)\(.*, [0-9]\);' "$src")
[ -z "$found" ] || fail "a message with an int kind: $found"
exit $status
