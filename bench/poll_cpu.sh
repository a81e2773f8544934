#!/usr/bin/env bash
# Poll benchmark: what the program costs while it polls 95 controllers.
#
# Starts the simulated line (bench/poll_sim: 95 controllers of both families, paced at 19200
# baud) and the program on it (offscreen, or under Xvfb with --xvfb), waits until the first
# full read is done and the main window shows, then measures for 40 s (--seconds N):
#   - the program's CPU time (utime + stime from /proc) as % of one core,
#   - its poll rate in requests a second, against the dispatcher's limit of 20/s,
#   - its resident memory (VmRSS) at the end.
# With --runs N it repeats the measurement on fresh starts and gives the median of each.
#
#   bash bench/poll_cpu.sh [--runs 3] [--seconds 40] [--xvfb] [--program PATH]...
#
# --program measures another build of the program (for example a copy kept from before a
# change) on the same line. Given more than once, the programs are measured side by side in
# one run: each run measures every program in turn, so that they share the machine's state,
# and the medians are given per program.
# BUILD_DIR names the build folder (default build/); the targets are built when missing
# (build them yourself after a change: cmake --build build --target poll_sim ZRQ-QZ001M_D120).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
runs=1
seconds=40
xvfb=0
programs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --xvfb) xvfb=1; shift ;;
    --program) programs+=("$2"); shift 2 ;;
    *) echo "usage: $0 [--runs N] [--seconds N] [--xvfb] [--program PATH]" >&2; exit 2 ;;
  esac
done

[ ${#programs[@]} -gt 0 ] || programs=("$build/src/mainwin/ZRQ-QZ001M_D120")
sim_cmd="$build/bench/poll_sim"
if [ ! -x "${programs[0]}" ] || [ ! -x "$sim_cmd" ]; then
  [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target poll_sim ZRQ-QZ001M_D120 >/dev/null
fi
hz=$(getconf CLK_TCK)

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display_env=()
if [ "$xvfb" = 1 ]; then
  Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp > "$work/display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  display_env=(DISPLAY=":$(head -1 "$work/display")" QT_QPA_PLATFORM=xcb)
else
  display_env=(QT_QPA_PLATFORM=offscreen)
fi

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
count() { cat "$1" 2>/dev/null || echo 0; }

one_run() {
  local n="$1" program="$2" run="$work/run$1-$3"
  mkdir -p "$run/config" "$run/home"
  # 100 ms reply time-out (the shortest choice), 19200 baud.
  printf '[QZ-510%%20Monitor]\nport=COM1\nspeed=19200\ntime_count=1\n' > "$run/config/VALMOR KORDANE.ini"
  "$sim_cmd" --link "$run/com1" --count-file "$run/count" --baud 19200 --controllers "0-47:QZ,48-94:RMX" &
  local sim=$!
  pids+=("$sim")
  for _ in $(seq 100); do [ -e "$run/com1" ] && break; sleep 0.05; done
  env "${display_env[@]}" XDG_CONFIG_HOME="$run/config" QZ510_HOME="$run/home" QZ510_COM1="$run/com1" \
    QZ510_SCREENSHOT="$run/opened.png" "$program" > "$run/program.log" 2>&1 &
  local prog=$!
  pids+=("$prog")
  # The screenshot line comes a few seconds after the first full read showed the window.
  local waited=0
  until grep -qs "Screenshot of the main window" "$run/program.log"; do
    if ! kill -0 "$prog" 2>/dev/null; then echo "run $n: the program ended" >&2; cat "$run/program.log" >&2; return 1; fi
    sleep 0.2
    waited=$((waited + 1))
    if [ "$waited" -gt 3000 ]; then echo "run $n: no full read within 600 s" >&2; return 1; fi
  done
  local t0 c0 r0 t1 c1 r1 rss
  t0=$(date +%s.%N); c0=$(ticks "$prog"); r0=$(count "$run/count")
  sleep "$seconds"
  t1=$(date +%s.%N); c1=$(ticks "$prog"); r1=$(count "$run/count")
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$prog/status")
  kill "$prog" "$sim" 2>/dev/null || true
  wait "$prog" "$sim" 2>/dev/null || true
  awk -v t0="$t0" -v t1="$t1" -v c0="$c0" -v c1="$c1" -v r0="$r0" -v r1="$r1" -v hz="$hz" -v rss="$rss" -v n="$n" \
    'BEGIN { s = t1 - t0; printf "run %d: cpu %.2f %% of one core, poll %.2f requests/s (limit 20), rss %.1f MB\n",
             n, 100 * (c1 - c0) / hz / s, (r1 - r0) / s, rss / 1024 }'
}

for p in "${!programs[@]}"; do : > "$work/results$p"; done
for n in $(seq "$runs"); do
  for p in "${!programs[@]}"; do
    [ ${#programs[@]} -gt 1 ] && echo "program $((p + 1)): ${programs[$p]}"
    one_run "$n" "${programs[$p]}" "$p" | tee -a "$work/results$p"
  done
done
if [ "$runs" -gt 1 ]; then
  for p in "${!programs[@]}"; do
    for field in 4 10 15; do
      sort -n -k"$field","$field" "$work/results$p" | awk -v f="$field" -v m=$(( (runs + 1) / 2 )) 'NR == m {print $f}'
    done | paste -sd' ' | awk -v runs="$runs" -v prog="${programs[$p]}" \
      '{printf "median of %s runs of %s: cpu %s %% of one core, poll %s requests/s, rss %s MB\n", runs, prog, $1, $2, $3}'
  done
fi
