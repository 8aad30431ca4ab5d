#!/usr/bin/env bash
# Installs the Debian packages the connector builds, runs and tests with; does
# nothing when they are all there. Installing needs root.
set -euo pipefail

# cmake only recommends its build tool, and the install takes no recommends: make is named.
# clang and its runtimes build the sanitizer suite and the fuzz targets; llvm-14 brings the
# symbolizer their reports need (clang only recommends it), without which the one suppressed
# leak (tests/support/lsan.supp, matched by function name) is reported as a failure.
packages=(qtbase5-dev libpqxx-dev postgresql-15 libgtest-dev libbenchmark-dev cmake make g++ pkg-config
    clang libclang-rt-14-dev llvm-14)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}." >&2
    echo "Install them as root (bash scripts/install-deps.sh, or apt-get install --no-install-recommends" \
        "${missing[*]}), then run this command again as yourself." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
