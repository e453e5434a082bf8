#!/usr/bin/env bash
# Figures, not pass/fail: tovra2-scope reading the simulator every 10 ms with all its charts, on
# an X server of its own. Once it has settled, the processor time (user + system, from
# /proc/PID/stat) of the scope and of the X server over SECONDS, as a share of one core, and
# the poll requests a second the simulator heard meanwhile (from its log).
#   bench/scope_cpu.sh [BUILD] [SECONDS] [BAUD]    (build/release, 20, 921600)
set -euo pipefail
build=${1:-build/release}
seconds=${2:-20}
baud=${3:-921600}
settle=5

work=$(mktemp -d /tmp/tovra2-scope-cpu-XXXXXX)
# The simulator registers its port here, where the scope looks for it.
export XDG_RUNTIME_DIR=$work
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

waitFor() {  # FILE PATTERN: up to 10 s for PATTERN in FILE
  for _ in $(seq 100); do
    grep -q "$2" "$1" 2> /dev/null && return 0
    sleep 0.1
  done
  echo "scope_cpu: no \"$2\" in $1" >&2
  return 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" 2> /dev/null &
xserver=$!
pids+=("$xserver")
waitFor "$work/display" '[0-9]'
DISPLAY=:$(head -1 "$work/display")
export DISPLAY

"$build/tovra2-sim" --baud "$baud" --name bench0 --log "$work/sim.log" > "$work/sim.out" &
pids+=($!)
waitFor "$work/sim.out" 'port bench0'

env QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 LC_ALL=C \
  "$build/tovra2-scope" --port bench0 --baud "$baud" --interval 10 2> /dev/null &
scope=$!
pids+=("$scope")
sleep "$settle"

# Clock ticks of user and system time so far: fields 14 and 15, counted after the name.
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
polls() { grep -cE ' rx (31|33|64|73|74|61)$' "$work/sim.log" || true; }
hz=$(getconf CLK_TCK)
loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)
# Each thread of the scope: its name and ticks.
threads() {
  for stat in /proc/"$1"/task/*/stat; do
    sed -E 's/^[0-9]+ \((.*)\) /\1\t/' "$stat" | awk -F'\t' '{split($2, f, " "); print $1 "\t" f[12] + f[13]}'
  done 2> /dev/null
}
threads "$scope" > "$work/threads0"
scope0=$(ticks "$scope")
x0=$(ticks "$xserver")
polls0=$(polls)
start=$(date +%s.%N)
sleep "$seconds"
scope1=$(ticks "$scope")
threads "$scope" > "$work/threads1"
x1=$(ticks "$xserver")
polls1=$(polls)
end=$(date +%s.%N)
loadAfter=$(cut -d' ' -f1-3 /proc/loadavg)

share() { awk -v t="$1" -v hz="$hz" -v s="$2" 'BEGIN {printf "%.2f", 100 * t / hz / s}'; }
wall=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}')
scopeShare=$(share $((scope1 - scope0)) "$wall")
xShare=$(share $((x1 - x0)) "$wall")
both=$(awk -v a="$scopeShare" -v b="$xShare" 'BEGIN {printf "%.2f", a + b}')
met=$(awk -v t="$both" 'BEGIN {print (t <= 5 ? "met" : "MISSED")}')
rate=$(awk -v n=$((polls1 - polls0)) -v s="$wall" 'BEGIN {printf "%.1f (%.1f records a second)", n / s, n / s / 6}')

echo "| figure | goal | measured | |"
echo "|---|---|---|---|"
echo "| tovra2-scope --port bench0 --baud $baud --interval 10, all charts, over ${wall} s after ${settle} s: the scope | | ${scopeShare} % of a core | |"
# The scope's threads by name (threads of one name summed).
awk -F'\t' -v hz="$hz" -v s="$wall" '
  NR == FNR {before[$1] += $2; next}
  {after[$1] += $2}
  END {for (n in after) printf "|   its thread \"%s\" | | %.2f %% of a core | |\n", n, 100 * (after[n] - before[n]) / hz / s}' \
  "$work/threads0" "$work/threads1" | sort
echo "|   the X server (Xvfb) | | ${xShare} % of a core | |"
echo "|   the scope and the X server together | ≤ 5 % | ${both} % of a core | $met |"
echo "| poll requests a second the simulator heard | | $rate | |"
echo "| machine's load average (1, 5, 15 min), before and after | | $loadBefore; $loadAfter | |"
if ! kill -0 "$scope" 2> /dev/null; then echo "scope_cpu: tovra2-scope ended early" >&2; fi
