#!/usr/bin/env bash
# Installs what is missing, builds, and runs the connector's main job through the
# example host: with no arguments it imports the sample library and searches it; any
# arguments go to the host instead. PostgreSQL refuses to run as root, so as root the
# host runs as the unprivileged "postgres" user, whose data folder then holds the
# private cluster.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=$(scripts/build-dir.sh)
scripts/build.sh "$build_dir"

host=$build_dir/examples/vkcms-example-host
# The host reads only the build folder (the sample library is copied there), never the
# checkout, which the unprivileged user may not be able to read.
[ "$(id -u)" -ne 0 ] || chown -R postgres: "$build_dir"
run_host() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$host" "$@"
    else
        "$host" "$@"
    fi
}

if [ $# -gt 0 ]; then
    run_host "$@"
    exit
fi
# Without arguments: import the sample library, report what the catalogue then holds, and
# search and complete over it.
library=$build_dir/examples/samplelibrary
# The vendor's update of the lanterns comes after the lanterns.
run_host import "$library/metadata/harbour-lanterns.xml" "$library/metadata/cottage-and-fox.xml" \
    "$library/metadata/sundial-poses.xml" "$library/metadata/harbour-lanterns-update.xml" \
    --content "$library/content"
run_host search chair
run_host complete ch
