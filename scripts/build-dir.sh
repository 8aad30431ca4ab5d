#!/usr/bin/env bash
# Prints the build folder to use: build/ (or the name given) in the checkout, unless this
# runs as root in a checkout the unprivileged "postgres" user cannot reach (the server
# programs, the tests and the example host run as that user). Then the build goes to a folder
# of this checkout under /var/cache/vkcms-build/ and stays there: the next command of the
# checkout builds there again, and the example's catalogue keeps finding the sample library
# copied into it.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:-build}
if [ "$(id -u)" -ne 0 ] || runuser -u postgres -- test -x "$PWD"; then
    echo "$PWD/$name"
    exit
fi

# A folder only root may make names in, all the way up: nobody else can put a folder or a
# link of their own where a build goes. (Within the build folder the postgres user, which
# runs the tests there, owns what it writes, as it does in build/ of a readable checkout.)
held_by_root_alone() {
    local folder=$1
    while :; do
        if [ -L "$folder" ] || [ ! -d "$folder" ] || [ "$(stat -c %u "$folder")" -ne 0 ] \
            || (( 8#$(stat -c %a "$folder") & 8#022 )); then
            echo "$folder must be a folder of root's that no one else may write to; it is not:" >&2
            ls -ld "$folder" >&2
            return 1
        fi
        [ "$folder" = / ] && return 0
        folder=$(dirname "$folder")
    done
}
key=$(printf '%s' "$PWD" | sha1sum | cut -c1-16)
checkout_builds=/var/cache/vkcms-build/$key
mkdir -p -m 755 /var/cache/vkcms-build
mkdir -p -m 755 "$checkout_builds"
held_by_root_alone "$checkout_builds"
# Open to the postgres user, whatever root's umask made of them.
chmod 755 /var/cache/vkcms-build "$checkout_builds"
# Which checkout the folder serves, for whoever finds it.
[ -f "$checkout_builds/checkout" ] || printf '%s\n' "$PWD" >"$checkout_builds/checkout"
echo "The postgres user cannot read $PWD, so $name is built in $checkout_builds/$name." >&2
echo "$checkout_builds/$name"
