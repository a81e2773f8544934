#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent: asks apt only for what is
# missing, so a machine that has everything is done at once.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev libgl-dev libxcb1-dev
  libcups2-dev  # printing: the print server's answer whether it made the job
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils fonts-dejavu-core
  openbox icewm xfwm4 fluxbox dbus-daemon xdotool  # windows tried beside real window managers, clicked and typed into
  fonts-ipafont-gothic qt6-translations-l10n  # the Japanese interface: its font, Qt's own texts
)
# The real print path of the tests: a private print server with a PDF queue. Without them that
# test is skipped, so a failure to install them does not stop the set-up.
print_packages=(cups-daemon cups-client printer-driver-cups-pdf poppler-utils)

missing_of() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_print < <(missing_of "${print_packages[@]}")

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_print[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get update -qq; then
  [ ${#missing[@]} -eq 0 ] || exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_print[@]} -gt 0 ]; then
  echo "Installing: ${missing_print[*]}"
  $sudo apt-get install -y -qq --no-install-recommends "${missing_print[@]}" ||
    echo "warning: the print server packages could not be installed; the real print test will be skipped" >&2
fi
