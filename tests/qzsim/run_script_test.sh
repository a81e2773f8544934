#!/usr/bin/env bash
# The run command (scripts/run.sh) with the real simulator, in a copy of the project whose
# set-up and build do nothing and whose program waits until stopped:
# - a second run while one runs is refused before it touches anything, with a non-zero status;
# - a bad simulator option is told as soon as the simulator has stopped.
# Usage: run_script_test.sh QZSIM
set -euo pipefail

qzsim="$1"
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/run.sh"
tmp=$(mktemp -d)
program_pid=""
cleanup() {
    [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# Waits up to ten seconds for a condition.
within() {
    local _
    for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
    return 1
}
running() { kill -0 "$1" 2>/dev/null; }
missing() { [ ! -e "$1" ]; }

root="$tmp/root" build="$tmp/build"
mkdir -p "$root/scripts" "$build/tools/qzsim" "$build/src/mainwin"
cp "$script" "$root/scripts/run.sh"
# The set-up notes that it ran; the build notes when it ended.
printf '#!/usr/bin/env bash\necho set-up >> "%s"\n' "$tmp/setup-ran" > "$root/scripts/setup.sh"
printf '#!/usr/bin/env bash\ndate +%%s%%N > "%s"\n' "$tmp/built" > "$root/scripts/build.sh"
ln -s "$qzsim" "$build/tools/qzsim/qzsim"
# The program refuses a second start and ends with status 0, as the real one does.
printf '#!/usr/bin/env bash\n[ -e "%s" ] && exit 0\necho $$ > "%s"\nexec sleep 300\n' "$tmp/program.pid" "$tmp/program.pid" \
    > "$build/src/mainwin/ZRQ-QZ001M_D120"
chmod +x "$build/src/mainwin/ZRQ-QZ001M_D120"

# A display of its own, so that the program starts without Xvfb.
export BUILD_DIR="$build" DISPLAY=:99
unset WAYLAND_DISPLAY QZ510_RUN_DIR QZ510_HOME XDG_CONFIG_HOME_RUN QZSIM_OPTIONS
run="$build/run"
link="$run/com1"

# The first run reaches its program.
bash "$root/scripts/run.sh" > "$tmp/first.out" 2>&1 &
first=$!
started() { [ -s "$tmp/program.pid" ]; }
for _ in $(seq 300); do
    started && break
    running "$first" || { cat "$tmp/first.out" >&2; fail "the first run ended early"; }
    sleep 0.1
done
started || fail "the first run did not reach its program"
program_pid=$(cat "$tmp/program.pid")
line=$(readlink "$link") || fail "the first run has no COM1 link"
log_before=$(cat "$run/qzsim.log"; stat -c %y "$run/qzsim.log")

# The second is refused at once, and the first runs on as it was.
rm -f "$tmp/setup-ran"
timeout 60 bash "$root/scripts/run.sh" > "$tmp/second.out" 2> "$tmp/second.err" && status=0 || status=$?
[ "$status" -ne 0 ] || fail "the second run ended with status 0"
grep -q "a run is already going in $run" "$tmp/second.err" || fail "the second run did not say why: $(cat "$tmp/second.err")"
missing "$tmp/setup-ran" || fail "the second run went on to the set-up"
[ "$(readlink "$link")" = "$line" ] || fail "the first run's COM1 link was changed"
[ -e "$line" ] || fail "the first run's line is gone"
[ "$(cat "$run/qzsim.log"; stat -c %y "$run/qzsim.log")" = "$log_before" ] || fail "the first run's simulator log was changed"
{ running "$first" && running "$program_pid"; } || fail "the first run stopped"

# The first ends with its program, and its simulator with it.
kill "$program_pid"
wait "$first" || true
program_pid=""
within missing "$link" || fail "the first run's link is left"
flock -w 10 "$run/run.lock" true || fail "the ended run still holds its folder"

# A bad simulator option: the simulator's message as soon as it has stopped.
rm -f "$tmp/built"
QZSIM_OPTIONS="--fault loud:3" bash "$root/scripts/run.sh" > "$tmp/bad.out" 2> "$tmp/bad.err" && status=0 || status=$?
ended=$(date +%s%N)
[ "$status" -ne 0 ] || fail "a bad option ended with status 0"
grep -q "^qzsim: unknown fault \"loud\"" "$tmp/bad.err" || fail "the simulator's message is missing: $(cat "$tmp/bad.err")"
waited=$(( (ended - $(cat "$tmp/built")) / 1000000 ))
[ "$waited" -lt 1000 ] || fail "the simulator's message came $waited ms after the build"
echo "run command: a second run refused, a bad option told at once"
