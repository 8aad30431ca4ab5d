#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. PostgreSQL refuses
# to run as root, so as root the tests run as the unprivileged "postgres" user, which
# then owns the build folder (ctest writes its records there).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=$(scripts/build-dir.sh)
scripts/build.sh "$build_dir"

ctest_args=(--test-dir "$build_dir" -j"$(nproc)" --output-on-failure --no-tests=error)
status=0
if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres: "$build_dir"
    runuser -u postgres -- env CI="${CI:-}" ctest "${ctest_args[@]}" || status=$?
else
    ctest "${ctest_args[@]}" || status=$?
fi
# A build folder made under /tmp for this run goes with it.
[ "$build_dir" = "$PWD/build" ] || rm -rf "$build_dir"
exit "$status"
