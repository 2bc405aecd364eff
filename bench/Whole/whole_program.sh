#!/usr/bin/env bash
# Whole-program figures of the player in tmux (120 x 30) beside cava's, measured in the same run:
# CPU seconds, frames per second, bytes written per second (wchar growth), private memory
# (Private_Dirty) and resident size. Frames per second: the player's own loop rate from its debug
# line (read after the measured interval, so it costs the figures nothing); for cava, the bursts of
# write calls in a separate 5 s pass under strace (cava writes a frame in several calls).
# Two tracks: "noise" (tones and pink noise, the worst case for the waveform, which jumps across
# the screen every frame) and "music" (bass, chords and drums, closer to what the player plays).
# Usage: bench/Whole/whole_program.sh [BUILD_DIR] [SECONDS_PER_RUN] [TRACK...]
set -euo pipefail
for tool in tmux ffmpeg cava strace; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install $tool)"; exit 1; }
done
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-30}
warmup=3
work=$(mktemp -d /tmp/murmurgraph-whole-XXXXXX)
session="whole-bench-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)

tracks=("${@:3}")
[ ${#tracks[@]} -gt 0 ] || tracks=(noise music)

# 60 s of something with a moving spectrum: two gliding tones and pink noise.
make_noise() {
  ffmpeg -nostdin -v error -y -f lavfi -i "aevalsrc=0.4*sin(2*PI*(220+200*sin(2*PI*t/7))*t)+0.3*sin(2*PI*(1760+900*sin(2*PI*t/3))*t)|0.4*sin(2*PI*(330+150*sin(2*PI*t/5))*t)+0.3*sin(2*PI*880*t):s=44100:d=60" \
    -f lavfi -i "anoisesrc=d=60:c=pink:a=0.08:r=44100" -filter_complex "[0][1]amix=inputs=2:normalize=0" -ac 2 "$1"
}

# 60 s of a pop-like loop: 120 bpm, I-V-vi-IV in C, a bar each; plucked bass eighths, a chord
# struck on every beat, kick on 1 and 3, snare on 2 and 4, hi-hat on every eighth. Raised and
# limited to a mastered pop song's level (RMS about -12 dBFS); unmastered, it sits at -17 dBFS and
# draws a far quieter waveform. aevalsrc keeps only a sequence's last value, so every st() comes first.
make_music() {
  local bar='mod(floor(t/2),4)'
  pick() { echo "if(eq($bar,0),$1,if(eq($bar,1),$2,if(eq($bar,2),$3,$4)))"; }
  local setup="st(0,$(pick 65.41 98.00 110.00 87.31));st(1,mod(t,0.25));st(2,mod(t,0.5));st(3,mod(t,1));st(4,mod(t+0.5,1))"
  setup="$setup;st(5,$(pick 261.63 246.94 261.63 261.63));st(6,$(pick 329.63 293.66 329.63 349.23));st(7,$(pick 392.00 392.00 440.00 440.00))"
  local bass="0.30*exp(-6*ld(1))*(sin(2*PI*ld(0)*t)+0.5*sin(4*PI*ld(0)*t)+0.25*sin(6*PI*ld(0)*t))"
  local chords="0.10*exp(-3*ld(2))*(sin(2*PI*ld(5)*t)+sin(2*PI*ld(6)*t)+sin(2*PI*ld(7)*t))"
  local kick="0.45*exp(-10*ld(3))*sin(2*PI*(50*ld(3)+4*(1-exp(-20*ld(3)))))"
  local snare="0.25*exp(-18*ld(4))*(2*random(8)-1)"
  local hat="0.06*exp(-60*ld(1))*(2*random(9)-1)"
  ffmpeg -nostdin -v error -y -f lavfi -i "aevalsrc='$setup;1.2*($bass+$chords+$kick+$snare+$hat)':s=44100:d=60" \
    -af "volume=8dB,alimiter=limit=0.89:level=0" -ac 2 "$1"
}

pid_of_pane() {  # the process started in the pane, or its child when the pane runs a shell
  tmux display-message -p -t "$session" '#{pane_pid}'
}

# measure PID: prints "cpu_s bytes_per_s private_kib rss_kib"
measure() {
  local pid=$1
  read_stat() { awk '{print $14+$15}' "/proc/$pid/stat"; }
  io() { awk -v k="$1:" '$1==k {print $2}' "/proc/$pid/io"; }
  sleep "$warmup"
  local c0 w0 t0 c1 w1 t1
  c0=$(read_stat); w0=$(io wchar); t0=$(date +%s.%N)
  sleep "$seconds"
  c1=$(read_stat); w1=$(io wchar); t1=$(date +%s.%N)
  local priv rss
  priv=$(awk '/^Private_Dirty:/ {print $2}' "/proc/$pid/smaps_rollup")
  rss=$(awk '/^Rss:/ {print $2}' "/proc/$pid/smaps_rollup")
  awk -v c0="$c0" -v c1="$c1" -v w0="$w0" -v w1="$w1" -v t0="$t0" -v t1="$t1" \
      -v hz="$ticks" -v p="$priv" -v r="$rss" \
      'BEGIN { d=t1-t0; printf "%.2f %.0f %d %d\n", (c1-c0)/hz, (w1-w0)/d, p, r }'
}

# bursts of write calls to standard output, over 5 s of strace
write_bursts_per_second() {
  local pid=$1 log="$work/strace.log"
  timeout 5 strace -p "$pid" -f -tt -e trace=write -o "$log" 2>/dev/null || true
  grep 'write(1,' "$log" | awk '{ split($2, t, ":"); s = t[1]*3600 + t[2]*60 + t[3];
      if (n == 0 || s - last > 0.004) bursts++; last = s; if (n == 0) first = s; n++ }
      END { if (n > 1 && last > first) printf "%.1f\n", (bursts - 1) / (last - first); else print 0 }'
}

row() { printf '%-28s %8s %8s %12s %12s %10s %11s %13s\n' "$@"; }
run_player() {
  local visualizer=$1 sleep_ms=$2
  local dir="$work/player-$sleep_ms"
  mkdir -p "$dir"
  cp "$build/murmurgraph" "$dir/murmurgraph"
  printf 'DJVisualizerID: %s\r\nDJPerLoopSleepMS: %s\r\n' "$visualizer" "$sleep_ms" > "$dir/.murmurgraph"
  # A runtime folder of its own, so that no other running player takes the start as a hand-off.
  mkdir -p -m 700 "$dir/run"
  tmux new-session -d -s "$session" -x 120 -y 30 \
    "env LANG=C.UTF-8 XDG_RUNTIME_DIR='$dir/run' MURMURGRAPH_AUDIO_OUTPUT=null '$dir/murmurgraph' '$track'"
  sleep 0.5
  local pid
  pid=$(pid_of_pane)
  local figures fps
  figures=$(measure "$pid")
  tmux send-keys -t "$session" d
  sleep 3
  fps=$(tmux capture-pane -p -t "$session" | grep -o '[0-9]* per second' | head -n 1 | awk '{print $1}')
  tmux kill-session -t "$session"
  sleep 0.5
  read -r cpu bps priv rss <<<"$figures"
  results+=("murmurgraph $visualizer/$sleep_ms|$cpu ${fps:-?} $bps $priv $rss")
}

run_cava() {
  local fifo="$work/cava.fifo" conf="$work/cava.conf"
  rm -f "$fifo"; mkfifo "$fifo"
  cat > "$conf" <<CONF
[general]
framerate=60
[input]
method=fifo
source=$fifo
sample_rate=44100
sample_bits=16
[output]
method=noncurses
CONF
  exec 3<>"$fifo"
  ffmpeg -nostdin -v error -re -stream_loop -1 -i "$track" -af asetnsamples=n=441,arealtime -flush_packets 1 \
    -f s16le -ar 44100 -ac 2 -y "$fifo" &
  local feeder=$!
  tmux new-session -d -s "$session" -x 120 -y 30 "env LANG=C.UTF-8 cava -p '$conf'"
  sleep 0.5
  local pid figures fps
  pid=$(pid_of_pane)
  figures=$(measure "$pid")
  fps=$(write_bursts_per_second "$pid")
  tmux kill-session -t "$session"
  kill "$feeder" 2>/dev/null || true
  wait "$feeder" 2>/dev/null || true
  exec 3>&-
  read -r cpu bps priv rss <<<"$figures"
  results+=("cava (fifo, 60 fps)|$cpu $fps $bps $priv $rss")
}

# CPU and bytes/s of each row against cava's of the same track
report() {
  local label=$1 cava_cpu cava_bps
  read -r cava_cpu _ cava_bps _ <<<"${results[0]#*|}"
  echo "Track $label, over $seconds s each, after $warmup s of warm-up:"
  row "program" "CPU s" "fps" "bytes/s" "private KiB" "RSS KiB" "CPU x cava" "bytes x cava"
  for r in "${results[@]}"; do
    name=${r%%|*}; read -r cpu fps bps priv rss <<<"${r#*|}"
    row "$name" "$cpu" "$fps" "$bps" "$priv" "$rss" \
      "$(awk -v a="$cpu" -v b="$cava_cpu" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')" \
      "$(awk -v a="$bps" -v b="$cava_bps" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
  done
  echo
}

for name in "${tracks[@]}"; do
  declare -F "make_$name" >/dev/null || { echo "unknown track $name (noise, music)"; exit 1; }
  track="$work/$name.flac"
  "make_$name" "$track"
  results=()
  run_cava
  if [ -x "$build/murmurgraph" ]; then
    for sleep_ms in 16 0; do
      for v in spectrum waveform "waveform lite" particle; do run_player "$v" "$sleep_ms"; done
    done
  fi
  report "$name"
done
