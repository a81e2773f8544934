#!/usr/bin/env bash
# Installs what is missing, builds, starts the controller simulator on a pseudo-terminal and
# the program on it. Without a display the program runs under Xvfb, saves a screenshot of the
# main window after the first full read, prints where it is and ends.
# QZ510_LANG=ja (or en) chooses the interface's language over the locale.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
run="${QZ510_RUN_DIR:-$build/run}"

# One run at a time in a run folder: a second would take the first's COM1 link and simulator
# log. Checked before anything else is done. The simulator holds the lock too, so that it is
# kept while the simulator serves the link, even should this script be killed outright.
mkdir -p "$run"
exec 9>>"$run/run.lock"
if ! flock -n 9; then
  echo "run.sh: a run is already going in $run (its simulator and program); stop it first," \
    "or set QZ510_RUN_DIR to a folder of its own" >&2
  exit 1
fi

bash "$root/scripts/setup.sh" 9>&-
bash "$root/scripts/build.sh" 9>&-

# The run keeps its settings and data apart from a real installation's.
export XDG_CONFIG_HOME="${XDG_CONFIG_HOME_RUN:-$run/config}"
export QZ510_HOME="${QZ510_HOME:-$run/home}"
ini="$XDG_CONFIG_HOME/VALMOR KORDANE.ini"
if [ ! -f "$ini" ]; then
  # The shortest reply time-out keeps the scan of the absent addresses short.
  mkdir -p "$XDG_CONFIG_HOME"
  printf '[QZ-510%%20Monitor]\nport=COM1\ntime_count=1\n' > "$ini"
fi

link="$run/com1"
rm -f "$link"
# QZSIM_OPTIONS: more simulator options, e.g. its faults (see the README).
# shellcheck disable=SC2086
"$build/tools/qzsim/qzsim" --controllers "${QZ510_CONTROLLERS:-0-11:QZ,12-19:RMX}" --link "$link" \
  ${QZSIM_OPTIONS:-} > "$run/qzsim.log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
# Until the link is there, or at once when the simulator has stopped (a bad option).
for _ in $(seq 100); do
  [ -e "$link" ] && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.05
done
if [ ! -e "$link" ]; then
  cat "$run/qzsim.log" >&2
  kill -0 "$sim" 2>/dev/null && echo "run.sh: the simulator did not offer its line within 5 s" >&2
  exit 1
fi
export QZ510_COM1="$link"

program="$build/src/mainwin/ZRQ-QZ001M_D120"
echo "Simulated controllers on $(cat "$run/qzsim.log"), as COM1."
echo "The first full read scans all 95 addresses; the main window shows when it is done."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QZ510_SCREENSHOT="$run/main-window.png" QZ510_EXIT_AFTER_SCREENSHOT=1
  xvfb-run -a -s "-screen 0 1280x1024x24" "$program" 9>&-
else
  "$program" 9>&-
fi
