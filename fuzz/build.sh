#!/usr/bin/env bash
# Builds every libFuzzer target under fuzz/, the demo server's included, with clang in one
# folder ($1, default build-fuzz), after installing what is missing: the project's packages,
# and clang with its fuzzer runtime. Prints the fuzzers it built.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-fuzz}"
bash scripts/deps.sh
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# Assertions stay on (Debug), with enough optimisation for the fuzzer to get somewhere. The
# server is asked for by name: a folder configured before may have it switched off.
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTARNWELL_LIBFUZZER=ON -DTARNWELL_BUILD_GUI=OFF \
      -DTARNWELL_BUILD_SERVER=ON -DTARNWELL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzzers
find "$build/fuzz" -name '*_fuzzer' -type f -perm -u+x | sort
