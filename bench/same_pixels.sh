#!/usr/bin/env bash
# Whether two builds' windows show the same pixels at the same readings: each build polls a
# still simulated encoder (123.4°, 5 turns, status 0x0300) on an Xvfb of its own, system ports
# hidden, and is shot SHOTS times at random moments, frozen (SIGSTOP) while the shot is taken.
# Every shot of NEW must equal a shot of OLD in every pixel (compare -metric AE: 0); a frame
# OLD never showed in its shots is reported with its nearest one's difference.
#   bench/same_pixels.sh OLD NEW [SCALE] [SHOTS]     (SCALE: QT_SCALE_FACTOR, 1; SHOTS: 30)
# Needs Xvfb, xdotool, ImageMagick and unshare (root or user namespaces); run after a build.
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1")
new=$(realpath "$2")
scale=${3:-1}
shots=${4:-30}
work=$(mktemp -d /tmp/tovra2-pixels-XXXXXX)
trap 'rm -rf "$work"' EXIT

shoot() {  # PROGRAM FOLDER
  local program=$1 folder=$2
  mkdir -p "$folder"
  export XDG_RUNTIME_DIR="$folder/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  exec 5< <(exec Xvfb -displayfd 1 -screen 0 1600x1200x24 -nolisten tcp -noreset 2> /dev/null)
  local x=$!
  local display
  read -r display <&5
  export DISPLAY=:$display QT_QPA_PLATFORM=xcb LC_ALL=C
  if [ "$scale" != 1 ]; then export QT_SCALE_FACTOR=$scale; fi
  build/release/tovra2-sim --rpm 0 --start-degrees 123.4 --turns 5 --status 0x0300 > /dev/null &
  local sim=$!
  sleep 0.5
  unshare -m sh -c 'mount -t tmpfs none /sys/class/tty && exec "$0"' "$program" 2> /dev/null &
  local shell=$!
  sleep 4
  local window pid
  window=$(xdotool search --sync --name 'Tovra-2 Asnychronous' | head -1)
  pid=$(pgrep -f "^$program\$" | head -1)
  for i in $(seq 1 "$shots"); do
    sleep "0.$((RANDOM % 10))3"
    kill -STOP "$pid"
    sleep 0.05
    import -window "$window" "$folder/shot$i.png" 2> /dev/null
    kill -CONT "$pid"
  done
  kill "$pid" "$sim" 2> /dev/null || true
  wait "$shell" "$sim" 2> /dev/null || true
  kill "$x" 2> /dev/null || true
  exec 5<&-
  unset QT_SCALE_FACTOR
}

digest() { convert "$1" rgba:- | md5sum | cut -c1-12; }

shoot "$old" "$work/old"
shoot "$new" "$work/new"
declare -A frames=()
for f in "$work"/old/shot*.png; do frames[$(digest "$f")]=$f; done
same=0 other=0
for f in "$work"/new/shot*.png; do
  d=$(digest "$f")
  if [ -n "${frames[$d]:-}" ] && [ "$(compare -metric AE "$f" "${frames[$d]}" null: 2>&1)" = 0 ]; then
    same=$((same + 1))
  else
    other=$((other + 1))
    best=$(for o in "$work"/old/shot*.png; do compare -metric AE "$f" "$o" null: 2>&1 || true
      echo; done | sort -n | head -1)
    echo "  a frame of NEW that OLD did not show in its shots: nearest differs in $best pixels"
  fi
done
echo "scale $scale: $shots shots each; OLD showed ${#frames[@]} distinct frames; of NEW's shots" \
  "$same equal one of them in every pixel (AE 0), $other do not"
