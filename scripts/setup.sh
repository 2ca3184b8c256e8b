#!/usr/bin/env bash
# Installs what building and testing usorn needs on Debian 12 (run as root).
set -euo pipefail
packages=(
  build-essential cmake pkg-config ccache git procps
  libtinyxml2-dev libcli11-dev zlib1g-dev libminizip-dev libxlsxwriter-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql postgresql
  qt6-base-dev libdw-dev elfutils gdb lsof iproute2
  libsystemd-dev
  goaccess  # the log analysis benchmark compares with it
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
