#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The console's device list with 256 simulated receivers reporting once a
# second: CPU use and resident memory of the console over a measured window
# (60 s by default). kt3-sim runs as a process of its own, so its work is not
# counted; both run in a private network namespace holding only loopback.
#
#   bench/console/device_list_load.sh [build-dir] [seconds] [receivers]
set -euo pipefail
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-build/bench}
seconds=${2:-60}
count=${3:-256}

if [ -z "${KT3_BENCH_IN_NETNS:-}" ]; then
  if ! unshare -rn sh -c 'ip link set lo up' >/dev/null 2>&1; then
    echo "device_list_load: needs a private network namespace (unshare -rn)" >&2
    exit 1
  fi
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKT3_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" --target kt3-sim device_list_load >/dev/null
  exec unshare -rn env KT3_BENCH_IN_NETNS=1 sh -c 'ip link set lo up && exec "$@"' sh "$script" "$build" "$seconds" "$count"
fi

work=$(mktemp -d -t kt3-device-list-load.XXXXXX)
chmod 700 "$work"
sim=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Four kinds, spread over the ten status ports, on 127.0.1.x and 127.0.2.x.
ports=(6516 8309 8565 8821 9077 9333 13429 17525 17781 18037)
kinds=(12 15 14 7)
args=()
for ((i = 0; i < count; i++)); do
  ip="127.0.$((1 + i / 200)).$((2 + i % 200))"
  mac=$(printf '02-A7-3C-01-%02X-%02X' $((i / 256)) $((i % 256)))
  args+=(--receiver "kind=${kinds[i % 4]},ip=$ip,mac=$mac,password-env=KT3_SIM_PW,status-to=127.0.0.1:${ports[i % 10]},interval=1000,drift=1")
done
KT3_SIM_PW=load "$build/sim/kt3-sim" "${args[@]}" >"$work/sim.log" 2>&1 &
sim=$!
sleep 1
kill -0 "$sim" 2>/dev/null || { echo "device_list_load: kt3-sim ended:"; cat "$work/sim.log"; exit 1; }
mkdir -p "$work/runtime" "$work/config"
chmod 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
  "$build/bench/gui/device_list_load" "$seconds" "$count" 2>/dev/null
