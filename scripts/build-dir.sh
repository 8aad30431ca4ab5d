#!/usr/bin/env bash
# Prints the build folder to use: build/ (or the name given) in the checkout, unless this
# runs as root in a checkout the unprivileged "postgres" user cannot reach (the server
# programs and the tests run as that user), in which case a fresh folder under /tmp, named
# after the checkout and the name given: every run from the checkout builds in the same
# place, so the example's catalogue keeps seeing the sample library under one path.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$PWD"; then
    key=$(printf '%s' "$PWD/${1:-build}" | sha1sum | cut -c1-16)
    build_dir=/tmp/vkcms-build-$key
    # Whatever a run cut short left there goes (rm removes a link, never follows it); mkdir
    # then fails if anyone made the name again meanwhile.
    rm -rf "$build_dir"
    mkdir -m 755 "$build_dir"
    echo "$build_dir"
else
    echo "$PWD/${1:-build}"
fi
