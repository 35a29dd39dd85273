#!/bin/sh
# Runs a test in a network namespace of its own, with only loopback up, when it can make one (as
# root): what the programs it starts send goes nowhere else. Elsewhere it runs as it is.
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null 2>&1 && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
