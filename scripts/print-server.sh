#!/usr/bin/env bash
# Runs a command beside a private print server that has one PDF queue, then stops the server.
#
#   print-server.sh COMMAND [ARGS...]
#
# The server lives in a fresh temporary folder, listens only on a socket there (no network
# port, nothing shared with a system print server) and is the default for the command, which
# sees:
#   CUPS_SERVER        the server's socket (libcups, and so Qt, use only this server)
#   QZ_PRINT_QUEUE     the PDF queue's name
#   QZ_PRINT_SPOOL     the spool folder: d<job>-001 is the document as the program sent it
#   QZ_PRINT_ERROR_LOG the server's error log
#   QZ_PRINT_OUT       the folder where the queue writes the printed PDF files
# Exit status: the command's; 77 (skipped) when the print server packages or root rights are
# missing; 1 when the server does not come up. Every wait is bounded, and the server and the
# command go with this script however it ends (a killed run's folder and printed files are
# removed by the next run).
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

skip() { echo "SKIPPED: no real print path: $*" >&2; exit 77; }

for tool in /usr/sbin/cupsd lpadmin lpstat pdfinfo pdftoppm; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (scripts/setup.sh installs cups-daemon, cups-client, printer-driver-cups-pdf, poppler-utils)"
done
[ -e /usr/lib/cups/backend/cups-pdf ] || skip "the cups-pdf backend is missing (package printer-driver-cups-pdf)"
# The PDF backend runs only as root, which the server does only when started as root.
[ "$(id -u)" -eq 0 ] || skip "the PDF queue needs the print server to run as root"

# Short and reachable by the filters, which run as user lp: a socket path holds at most 107
# characters, and a private TMPDIR may be closed to other users.
base=/tmp

# The printed files of a run's jobs: cups-pdf names them after the job.
remove_printed() {
    local first folder id
    first=$(cat "$1/first-job" 2>/dev/null) || return 0
    folder=$(cat "$1/out" 2>/dev/null) || return 0
    for id in $(seq "$first" $((first + 19))); do rm -f "$folder"/*-job_"$id".pdf; done
}

# Folders of runs that were killed: nothing holds their lock any more. The lock is only opened,
# never created, so that a folder that its run is removing stays removed.
for old in "$base"/qz-print.*/; do
    if ( exec 9<"$old/lock" && flock -n 9 ) 2>/dev/null; then
        remove_printed "$old"
        rm -rf "$old" 2>/dev/null || true
    fi
done

work=$(mktemp -d "$base/qz-print.XXXXXX")
# Filters run as user lp and must reach the spool below.
chmod 755 "$work"
# Held by this script and everything it starts, so that a later run knows the folder is in use.
exec {lock_fd}>"$work/lock.new"
flock "$lock_fd"
mv "$work/lock.new" "$work/lock"
mkdir -p "$work/spool" "$work/cache" "$work/run"

# A server or command whose script was killed ends too.
guard=()
if command -v setpriv >/dev/null 2>&1; then guard=(setpriv --pdeathsig TERM); fi

cupsd_pid=""
command_pid=""
# Asks the process to end and kills it after the given tenths of a second.
stop_process() {
    local pid=$1 tenths=$2 _
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq "$tenths"); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
stop() {
    # timeout passes the signal on and kills the command itself after 10 s.
    stop_process "$command_pid" 150
    stop_process "$cupsd_pid" 50
    remove_printed "$work"
    rm -rf "$work" 2>/dev/null || true
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

cat > "$work/cups-files.conf" <<EOF
ServerRoot $work
RequestRoot $work/spool
CacheDir $work/cache
StateDir $work/run
TempDir $work/spool
ErrorLog $work/error_log
AccessLog $work/access_log
PageLog $work/page_log
Printcap $work/printcap
EOF
# A failing filter ends its job with an error in the log instead of stopping the queue, and
# the job's files are kept so that the test can read what the program sent.
cat > "$work/cupsd.conf" <<EOF
Listen $work/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
ErrorPolicy abort-job
PreserveJobFiles Yes
LogLevel warn
<Policy default>
<Limit All>
Order allow,deny
Allow all
</Limit>
</Policy>
EOF

# Job numbers, part of the printed files' names, start at random so that runs beside each other
# do not write the same file.
first_job=$(( (RANDOM << 15 | RANDOM) % 1000000000 + 1000 ))
printf '# Job cache file for CUPS\nNextJobId %d\n' "$first_job" > "$work/cache/job.cache"

"${guard[@]}" /usr/sbin/cupsd -f -c "$work/cupsd.conf" -s "$work/cups-files.conf" </dev/null >"$work/cupsd.out" 2>&1 &
cupsd_pid=$!
# Over any client.conf: libcups, and so Qt, talk only to this server. Its client settings
# and printer options come from the server's folder, not from the machine's, and no
# destination named in the environment takes the place of its default.
export CUPS_SERVER="$work/cups.sock" CUPS_SERVERROOT="$work"
unset LPDEST PRINTER

# lpstat -r ends with status 0 also when no server answers: its words tell.
server_up() { [ "$(LC_ALL=C timeout 10 lpstat -r 2>/dev/null)" = "scheduler is running" ]; }
up=""
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
    if server_up; then up=1; break; fi
    kill -0 "$cupsd_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$up" ]; then
    echo "print server did not start:" >&2
    cat "$work/cupsd.out" "$work/error_log" 2>/dev/null >&2 || true
    exit 1
fi

queue=PDF
# The driver model is deprecated in this server version; lpadmin says so on stderr.
if ! timeout 30 lpadmin -p "$queue" -v cups-pdf:/ -E -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd 2>"$work/lpadmin.err"; then
    echo "could not add the PDF queue:" >&2
    cat "$work/lpadmin.err" >&2
    exit 1
fi
timeout 30 lpadmin -d "$queue"

# The queue writes into the PDF folder of the job owner's home ("Out ${HOME}/PDF").
out="$(getent passwd "$(id -un)" | cut -d: -f6)/PDF"
mkdir -p "$out"
echo "$out" > "$work/out"
echo "$first_job" > "$work/first-job"

export QZ_PRINT_QUEUE="$queue" QZ_PRINT_SPOOL="$work/spool" QZ_PRINT_ERROR_LOG="$work/error_log" QZ_PRINT_OUT="$out"
# In the background, so that a signal to this script is handled at once.
"${guard[@]}" timeout -k 10 180 "$@" </dev/null &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=""
exit "$status"
