#!/usr/bin/env bash
# Installs what is missing, builds, checks the installed package, and runs the whole test
# suite. PostgreSQL refuses to run as root, so as root the tests run as the unprivileged
# "postgres" user, which then owns the build folder (ctest writes its records there).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=$(scripts/build-dir.sh)
# A build folder made under /tmp for this run goes with it, whatever the run's outcome.
[ "$build_dir" = "$PWD/build" ] || trap 'rm -rf "$build_dir"' EXIT
scripts/build.sh "$build_dir"
scripts/check-install.sh "$build_dir"

ctest_args=(--test-dir "$build_dir" -j"$(nproc)" --output-on-failure --no-tests=error)
if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres: "$build_dir"
    runuser -u postgres -- env CI="${CI:-}" ctest "${ctest_args[@]}"
else
    ctest "${ctest_args[@]}"
fi
