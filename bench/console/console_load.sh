#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The console's load with one receiver reporting every second: CPU use and
# resident memory over a measured window (60 s by default).
#
#   bench/console/console_load.sh [build-dir] [seconds]
#
# 1. kt3-console itself, on Qt's offscreen platform, with the shipped settings
#    and a KT3 Delta receiver (no password, so it goes live with nobody at the
#    keyboard).
# 2. The console core (console_core_load) with a KT3 Iota receiver and a login,
#    the same poller and 400 ms tick without the window.
# 3. The console window with "Signal History" open (history_window_load) and a
#    KT3 Delta receiver, then the cost of redrawing a full half hour.
#
# Everything runs in a private network namespace holding only loopback, so the
# console's status listener on the fixed ports meets nothing else.
set -euo pipefail
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-build/bench}
seconds=${2:-60}

if [ -z "${KT3_BENCH_IN_NETNS:-}" ]; then
  if ! unshare -rn sh -c 'ip link set lo up' >/dev/null 2>&1; then
    echo "console_load: needs a private network namespace (unshare -rn)" >&2
    exit 1
  fi
  # Build outside the namespace (it keeps the user's own id for the files).
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKT3_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" --target kt3-sim kt3-console console_core_load history_window_load >/dev/null
  exec unshare -rn env KT3_BENCH_IN_NETNS=1 sh -c 'ip link set lo up && exec "$@"' sh "$script" "$build" "$seconds"
fi

work=$(mktemp -d -t kt3-console-load.XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The status ports of a process's UDP sockets, in hex as /proc/net/udp has them.
socket_ports() {
  local pid=$1 inodes
  inodes=$(for fd in /proc/"$pid"/fd/*; do readlink "$fd" 2>/dev/null; done | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p')
  [ -n "$inodes" ] || return 0
  awk -v list="$inodes" 'BEGIN { n = split(list, a, "\n"); for (i = 1; i <= n; i++) want[a[i]] = 1 }
    NR > 1 && ($10 in want) { split($2, local, ":"); print local[2] }' /proc/net/udp
}

cpu_ticks() { awk '{ print $14 + $15 }' /proc/"$1"/stat; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' /proc/"$1"/status; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' /proc/"$1"/status; }

# ---------------------------------------------------------------- kt3-console
"$build/sim/kt3-sim" \
  --receiver "kind=6,ip=127.0.0.2,mac=02-A7-3C-00-00-06,status-to=127.0.0.1:6516,interval=1000,drift=1" \
  >"$work/sim.log" 2>&1 &
pids+=($!)
sleep 1

mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen "$build/gui/kt3-console" >"$work/console.log" 2>&1 &
console=$!
pids+=("$console")

# Live once the search has let go of every port but the receiver's (6516 = 0x1974).
for ((i = 0; i < 600; i++)); do
  ports=$(socket_ports "$console" | sort -u | tr '\n' ' ')
  [ "$ports" = "1974 " ] && break
  kill -0 "$console" 2>/dev/null || { echo "console_load: kt3-console ended:"; cat "$work/console.log"; exit 1; }
  sleep 0.1
done
if [ "$ports" != "1974 " ]; then
  echo "console_load: kt3-console did not reach the receiver (sockets: $ports)" >&2
  exit 1
fi
sleep 3  # past the opening and the first reports

hz=$(getconf CLK_TCK)
start_ticks=$(cpu_ticks "$console")
start_time=$(date +%s.%N)
rss_max=0
for ((s = 0; s < seconds; s += 5)); do
  sleep 5
  rss=$(rss_kb "$console")
  [ "$rss" -gt "$rss_max" ] && rss_max=$rss
done
end_ticks=$(cpu_ticks "$console")
end_time=$(date +%s.%N)
hwm=$(hwm_kb "$console")
awk -v t0="$start_ticks" -v t1="$end_ticks" -v hz="$hz" -v w0="$start_time" -v w1="$end_time" \
  -v rss="$rss_max" -v hwm="$hwm" 'BEGIN {
    cpu = (t1 - t0) / hz; wall = w1 - w0;
    printf "kt3-console (offscreen), kind 6, %.1f s: CPU %.2f s = %.3f %% of one core; RSS max %.1f MB (peak %.1f MB)\n",
      wall, cpu, 100 * cpu / wall, rss / 1024, hwm / 1024 }'
kill "$console"
wait "$console" 2>/dev/null || true
kill "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
pids=()

# ---------------------------------------------------------------- console core, with login
password_file="$work/password"
(umask 077 && printf 'load%04d\n' $((RANDOM % 10000)) >"$password_file")
"$build/sim/kt3-sim" \
  --receiver "kind=12,ip=127.0.0.2,mac=02-A7-3C-00-00-12,password-file=$password_file,status-to=127.0.0.1:6516,interval=1000,drift=1" \
  >"$work/sim2.log" 2>&1 &
pids+=($!)
sleep 1
KT3_BENCH_PASSWORD_FILE="$password_file" "$build/bench/console/console_core_load" "$seconds"
kill "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
pids=()

# ---------------------------------------------------------------- window with the signal history
"$build/sim/kt3-sim" \
  --receiver "kind=6,ip=127.0.0.2,mac=02-A7-3C-00-00-06,status-to=127.0.0.1:6516,interval=1000,drift=1" \
  >"$work/sim3.log" 2>&1 &
pids+=($!)
sleep 1
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen "$build/bench/gui/history_window_load" "$seconds" 2>/dev/null
