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
# missing; 1 when the server does not come up. Every wait is bounded.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

skip() { echo "SKIPPED: no real print path: $*" >&2; exit 77; }

for tool in /usr/sbin/cupsd lpadmin lpstat pdfinfo pdftoppm; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (scripts/setup.sh installs cups-daemon, cups-client, printer-driver-cups-pdf, poppler-utils)"
done
[ -e /usr/lib/cups/backend/cups-pdf ] || skip "the cups-pdf backend is missing (package printer-driver-cups-pdf)"
# The PDF backend runs only as root, which the server does only when started as root.
[ "$(id -u)" -eq 0 ] || skip "the PDF queue needs the print server to run as root"

work=$(mktemp -d "${TMPDIR:-/tmp}/qz-print.XXXXXX")
# Filters run as user lp and must reach the spool below.
chmod 755 "$work"
mkdir -p "$work/spool" "$work/cache" "$work/run"

cupsd_pid=""
stop() {
    if [ -n "$cupsd_pid" ]; then
        kill "$cupsd_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$cupsd_pid" 2>/dev/null || true
        wait "$cupsd_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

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
printf '# Job cache file for CUPS\nNextJobId %d\n' $(( (RANDOM << 15 | RANDOM) % 1000000000 + 1000 )) \
    > "$work/cache/job.cache"

/usr/sbin/cupsd -f -c "$work/cupsd.conf" -s "$work/cups-files.conf" </dev/null >"$work/cupsd.out" 2>&1 &
cupsd_pid=$!
# Over any client.conf: libcups, and so Qt, talk only to this server.
export CUPS_SERVER="$work/cups.sock"

up=""
for _ in $(seq 100); do
    if lpstat -r >/dev/null 2>&1; then up=1; break; fi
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

export QZ_PRINT_QUEUE="$queue" QZ_PRINT_SPOOL="$work/spool" QZ_PRINT_ERROR_LOG="$work/error_log" QZ_PRINT_OUT="$out"
set +e
timeout 180 "$@" </dev/null
status=$?
set -e
exit $status
