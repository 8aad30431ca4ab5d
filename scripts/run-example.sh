#!/usr/bin/env bash
# Installs what is missing, builds, and runs the connector's main job through the
# example host when it is there; otherwise reports where the library landed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build

host=build/examples/vkcms-example-host
if [ ! -x "$host" ]; then
    library=$(find build -maxdepth 1 -name 'libvkcmsconnector.so*' -type f | head -n 1)
    echo "Built the connector library: $(cd "$(dirname "$library")" && pwd)/$(basename "$library")"
    exit 0
fi
exec "$host" "$@"
