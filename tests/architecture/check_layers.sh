#!/bin/sh
# $1: the src folder; $2: Qt's QtWidgets include folder.
src=$1
widgets=$2
status=0
[ -d "$widgets" ] || { echo "no QtWidgets include folder: '$widgets'"; exit 1; }
for header in $(grep -rhoE '#include <Q[A-Za-z]+>' "$src/core" | sed 's/#include <\(.*\)>/\1/' | sort -u); do
  if [ -e "$widgets/$header" ]; then
    echo "src/core includes the widget header $header:"
    grep -rln "#include <$header>" "$src/core"
    status=1
  fi
done
for file in "$src"/ui/*.h "$src"/browsing/*.h; do
  if grep -qE '#include <(QNetworkAccessManager|QtNetwork)' "$file"; then
    echo "window header includes QNetworkAccessManager: $file"
    status=1
  fi
done
exit $status
