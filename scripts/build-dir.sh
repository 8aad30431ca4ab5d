#!/usr/bin/env bash
# Prints the build folder to use: build/ (or the name given) in the checkout, unless this
# runs as root in a checkout the unprivileged "postgres" user cannot reach (the server
# programs and the tests run as that user), in which case a fresh folder under /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$PWD"; then
    build_dir=$(mktemp -d /tmp/vkcms-build.XXXXXX)
    chmod 755 "$build_dir"
    echo "$build_dir"
else
    echo "$PWD/${1:-build}"
fi
