#!/usr/bin/env bash
# Installs what is missing, builds, and runs the connector's main job through the
# example host: with no arguments it imports the sample library and searches it; any
# arguments go to the host instead, their paths read from the folder this was started in
# (scripts/example-arguments.sh). PostgreSQL refuses to run as root, so as root the host
# runs as the unprivileged "postgres" user, whose data folder then holds the private cluster.
set -euo pipefail
from=$PWD
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=$(scripts/build-dir.sh)
scripts/build.sh "$build_dir"

host=$build_dir/examples/vkcms-example-host
library=$build_dir/examples/samplelibrary
# The host reads only the build folder (the sample library is copied there), never the
# checkout, which the unprivileged user may not be able to read; it runs in the build folder
# for the same reason.
[ "$(id -u)" -ne 0 ] || chown -R postgres: "$build_dir"
run_host() {
    if [ "$(id -u)" -eq 0 ]; then
        (cd "$build_dir" && runuser -u postgres -- "$host" "$@")
    else
        (cd "$build_dir" && "$host" "$@")
    fi
}
# The sample library's documents name files it leaves out on purpose.
say_what_is_missing() {
    echo "The sample library leaves out some files its documents name, on purpose, to show what an import"
    echo "does with them: it warns that each \"could not be located\" and goes on without it"
    echo "(examples/samplelibrary/MANIFEST.md lists them)."
}

if [ $# -gt 0 ]; then
    mapfile -d '' arguments < <(scripts/example-arguments.sh "$from" "$PWD" "$build_dir" "$@")
    if printf '%s\n' "${arguments[@]}" | grep -qx import \
        && printf '%s\n' "${arguments[@]}" | grep -qF "$library/metadata"; then
        say_what_is_missing
    fi
    run_host "${arguments[@]}"
    exit
fi
# Without arguments: import the sample library, report what the catalogue then holds, and
# search and complete over it.
say_what_is_missing
run_host import "$library/metadata"
run_host search chair
run_host complete ch
