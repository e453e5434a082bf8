#!/usr/bin/env bash
# Figures, not pass/fail: tovra2-scope reading the simulator every 10 ms, on an X server of its
# own, for each build given, one after the other in one run, printed side by side. For each
# window size (960x720, its first; 1920x1080) one scope: following on the Time tab, then on the
# Ring tab, then paused on the Time tab (Space), at once and once the view paused has no more
# room for the records that come (PAUSE_ROOM s after, 20). In each, once settled, the processor
# time (user + system, from /proc/PID/stat) of the scope and of the X server over SECONDS, as a
# share of one core, their sum beside its goal, the poll requests a second the simulator heard
# meanwhile (from its log) and the machine's load average (1 min) at the end; the seconds in
# which a compiler ran beside are said.
#   bench/scope_cpu.sh [SECONDS] [NAME=BUILD ...]   (20, now=build/release)
#   e.g. bench/scope_cpu.sh 20 before=/work/base/build/release after=build/release
#   SHOTS=FOLDER keeps a screenshot of each cell there; PERF=FOLDER a profile of the scope and
#   the X server in each (perf record; its figures then count perf's cost too); BAUD=RATE
#   (921600); STATION=N a station of N simulated encoders read by --all (goal 10 % following).
set -euo pipefail
seconds=${1:-20}
shift || true
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(now=build/release)
baud=${BAUD:-921600}
station=${STATION:-}
settle=5  # after the window shows
change=3  # after a tab or the toggle changed
pauseRoom=${PAUSE_ROOM:-20}  # a paused view's room for later records is past by then (s)
sizes=(960x720 1920x1080)

for build in "${builds[@]}"; do
  dir=${build#*=}
  for program in tovra2-scope tovra2-sim; do
    [ -x "$dir/$program" ] || { echo "scope_cpu: no $dir/$program" >&2; exit 2; }
  done
done

top=$(mktemp -d /tmp/tovra2-scope-cpu-XXXXXX)
results=$top/results
: > "$results"
pids=()
stopAll() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  pids=()
}
finish() {
  stopAll
  rm -rf "$top"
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

# Clock ticks of user and system time so far: fields 14 and 15, counted after the name.
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
hz=$(getconf CLK_TCK)

# One cell: NAME SIZE WHAT. The scope's (and of it, its main thread's: the window's) and the X
# server's time over $seconds; the seconds in which a compiler ran beside.
measure() {
  local scope0 main0 x0 polls0 start scope1 main1 x1 polls1 end busy=0
  scope0=$(ticks "$scope")
  main0=$(ticks "$scope/task/$scope")
  x0=$(ticks "$xserver")
  polls0=$(polls)
  start=$(date +%s.%N)
  local perf=
  if [ -n "${PERF:-}" ]; then
    mkdir -p "$PERF"
    perf record -q -F 499 -g -p "$scope,$xserver" -o "$PERF/$1-$2-$3.data" 2> /dev/null &
    perf=$!
  fi
  for _ in $(seq "$seconds"); do
    sleep 1
    if pgrep -x cc1plus > /dev/null; then busy=$((busy + 1)); fi
  done
  scope1=$(ticks "$scope")
  main1=$(ticks "$scope/task/$scope")
  x1=$(ticks "$xserver")
  polls1=$(polls)
  end=$(date +%s.%N)
  if [ -n "$perf" ]; then
    kill -INT "$perf"
    wait "$perf" || true
  fi
  if [ -n "${SHOTS:-}" ]; then
    mkdir -p "$SHOTS"
    import -window root "$SHOTS/$1-$2-$3.png" 2> /dev/null || true
  fi
  awk -v n="$1" -v size="$2" -v what="$3" -v s=$((scope1 - scope0)) -v m=$((main1 - main0)) \
    -v x=$((x1 - x0)) -v busy="$busy" \
    -v p=$((polls1 - polls0)) -v a="$start" -v b="$end" -v hz="$hz" \
    -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
      wall = b - a
      printf "%s\t%s\t%s\t%.2f\t%.2f\t%.1f\t%s\t%.2f\t%d\n", n, size, what, 100 * s / hz / wall,
             100 * x / hz / wall, p / wall, load, 100 * m / hz / wall, busy
    }' >> "$results"
}
polls() { cat "$work"/sim*.log | grep -cE ' rx (31|33|64|73|74|61)$' || true; }

# One scope of the build NAME=DIR at SIZE, through the three cells.
run() {
  local name=${1%%=*} dir=${1#*=} size=$2
  work=$top/$name-$size
  mkdir -p "$work/config" "$work/runtime"
  # The simulator registers its port here, where the scope looks for it; the scope's settings
  # are its own.
  export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
  Xvfb -displayfd 3 -screen 0 2048x1200x24 -nolisten tcp -noreset 3> "$work/display" \
    2> /dev/null &
  xserver=$!
  pids+=("$xserver")
  waitFor "$work/display" '[0-9]'
  DISPLAY=:$(head -1 "$work/display")
  export DISPLAY

  "$dir/tovra2-sim" --baud "$baud" --name bench0 ${station:+--count "$station"} \
    --log "$work/sim.log" > "$work/sim.out" &
  pids+=($!)
  waitFor "$work/sim.out" 'port bench0'

  env QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 LC_ALL=C \
    "$dir/tovra2-scope" $([ -n "$station" ] && echo --all || echo --port bench0) --baud "$baud" \
    --interval 10 2> /dev/null &
  scope=$!
  pids+=("$scope")
  local window=
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Tovra-2 Scope$' 2> /dev/null | head -1) &&
      [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "scope_cpu: no window of $dir/tovra2-scope" >&2; exit 1; }
  # No window manager: the window is placed and sized here, and given the keyboard.
  xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" "${size%x*}" "${size#*x}"
  xdotool windowfocus --sync "$window"
  local shown
  shown=$(xwininfo -id "$window" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
  [ "$shown" = "$size" ] || echo "scope_cpu: the window is $shown, not $size" >&2
  sleep "$settle"
  measure "$name" "$size" time
  # The Ring tab, as the keyboard turns it (Ctrl+Tab: the next tab).
  xdotool key --clearmodifiers ctrl+Tab
  sleep "$change"
  measure "$name" "$size" ring
  xdotool key --clearmodifiers ctrl+Tab
  xdotool key --clearmodifiers space
  local pausedAt=$SECONDS
  sleep "$change"
  measure "$name" "$size" paused
  # Paused, the view may still have room for the records that come (a page followed ends after
  # the latest time): once past it, the view stays still.
  local left=$((pauseRoom - (SECONDS - pausedAt)))
  [ "$left" -le 0 ] || sleep "$left"
  measure "$name" "$size" still
  kill -0 "$scope" 2> /dev/null || echo "scope_cpu: $dir/tovra2-scope ended early" >&2
  stopAll
}

echo "== $(nproc) cores; $seconds s a cell after ${settle} s (${change} s after a change);" \
  "load average before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for size in "${sizes[@]}"; do
  for build in "${builds[@]}"; do run "$build" "$size"; done
done

# The table: a row a cell, the builds side by side.
names=$(for build in "${builds[@]}"; do printf '%s ' "${build%%=*}"; done)
awk -F'\t' -v names="$names" -v seconds="$seconds" -v pauseRoom="$pauseRoom" -v station="$station" \
  -v baud="$baud" '
  function goal(size, what) {
    if (what == "paused" || what == "still") return 1
    if (station != "") return 10
    return size == "960x720" ? 3 : 5
  }
  {
    key = $2 "\t" $3
    if (!(key in seen)) { seen[key] = 1; order[++cells] = key }
    cell[$1, key] = sprintf("%s (%s) + %s = %.2f %s | %s | %s%s", $4, $8, $5, $4 + $5,
                            ($4 + $5 <= goal($2, $3) ? "met" : "MISSED"), $6, $7,
                            ($9 > 0 ? ", a compiler ran " $9 " s" : ""))
  }
  END {
    n = split(names, name, " ")
    head = "| cell (window, tab) | goal: scope + X server |"
    rule = "|---|---|"
    for (i = 1; i <= n; i++) {
      head = head " " name[i] ": scope (its main thread) + X = sum, % of a core | polls/s |" \
        " load (1 min) |"
      rule = rule "---|---|---|"
    }
    print head
    print rule
    what["time"] = "Time, following"
    what["ring"] = "Ring, following"
    what["paused"] = "Time, paused (its first " seconds " s)"
    what["still"] = "Time, paused, " pauseRoom " s on"
    for (c = 1; c <= cells; c++) {
      split(order[c], k, "\t")
      line = "| " k[1] ", " what[k[2]] " | ≤ " goal(k[1], k[2]) " % |"
      for (i = 1; i <= n; i++)
        line = line " " ((name[i], order[c]) in cell ? cell[name[i], order[c]] : "- | - | -") " |"
      print line
    }
    printf "(each cell %s s of tovra2-scope %s --baud %s --interval 10)\n", seconds,
           (station != "" ? "--all, " station " simulated encoders," : "--port bench0"), baud
  }' "$results"
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
