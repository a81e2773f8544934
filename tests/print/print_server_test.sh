#!/usr/bin/env bash
# The private print server goes with its script however the script ends: killed outright, or
# stopped by a signal while the command runs. A killed run's folder goes with the next run.
# Exit status 77 (skipped) where the server cannot run here.
set -euo pipefail

script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/print-server.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# Waits up to ten seconds for a condition.
within() {
    local _
    for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
    return 1
}
gone() { ! kill -0 "$1" 2>/dev/null; }
# lpstat -r ends with status 0 either way.
up() { [ "$(CUPS_SERVER="$1" LC_ALL=C timeout 10 lpstat -r 2>/dev/null)" = "scheduler is running" ]; }
server_down() { ! up "$1"; }
missing() { [ ! -e "$1" ]; }
# Nothing of the run holds its folder's lock any more.
released() { flock -n "$1/lock" true; }

# Starts a run whose command notes its server and process, and waits until it runs.
start() {
    rm -f "$tmp/info"
    bash "$script" bash -c "echo \"\$CUPS_SERVER \$\$\" > '$tmp/info.new'; mv '$tmp/info.new' '$tmp/info'; exec sleep 60" \
        >"$tmp/out" 2>&1 &
    run=$!
    local _
    for _ in $(seq 600); do
        [ -s "$tmp/info" ] && break
        if gone "$run"; then
            wait "$run" && status=0 || status=$?
            [ "$status" -eq 77 ] && { cat "$tmp/out"; exit 77; }
            cat "$tmp/out" >&2
            fail "the run ended early with status $status"
        fi
        sleep 0.1
    done
    [ -s "$tmp/info" ] || fail "the command did not start"
    read -r socket command < "$tmp/info"
    folder=$(dirname "$socket")
    up "$socket" || fail "the server does not answer"
}

# Killed outright: the server and the command end with it; the next run removes the folder.
start
kill -9 "$run"
wait "$run" 2>/dev/null || true
within server_down "$socket" || fail "the server of a killed run is still running"
within gone "$command" || fail "the command of a killed run is still running"
within released "$folder" || fail "a process of the killed run is still running"
bash "$script" true || fail "the next run failed"
within missing "$folder" || fail "the next run left the killed run's folder"

# Stopped by a signal: at once, with everything cleaned up.
for signal in TERM HUP; do
    start
    SECONDS=0
    kill -s "$signal" "$run"
    wait "$run" && status=0 || status=$?
    [ "$status" -ne 0 ] || fail "SIG$signal: status 0"
    [ "$SECONDS" -lt 20 ] || fail "SIG$signal: the run took $SECONDS s to end"
    server_down "$socket" || fail "SIG$signal: the server is still running"
    gone "$command" || fail "SIG$signal: the command is still running"
    missing "$folder" || fail "SIG$signal: the folder is left"
done

# Two runs side by side, each with its own server and default queue.
bash "$script" bash -c 'lpstat -d' > "$tmp/a" 2>&1 &
a=$!
bash "$script" bash -c 'lpstat -d' > "$tmp/b" 2>&1 &
b=$!
wait "$a" || fail "the first of two runs failed: $(cat "$tmp/a")"
wait "$b" || fail "the second of two runs failed: $(cat "$tmp/b")"
grep -q "PDF" "$tmp/a" && grep -q "PDF" "$tmp/b" || fail "a run without its queue"
echo "print server runs end cleanly"
