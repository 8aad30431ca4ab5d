#!/usr/bin/env bash
# Installs what is missing, builds, checks the installed package, and runs the whole test
# suite; then the suite again and a short run of each fuzz target under the sanitizers
# (scripts/test-sanitized.sh, in build-sanitize/). PostgreSQL refuses to run as root, so as
# root the tests run as the unprivileged "postgres" user, which then owns the build folders
# (ctest writes its records there); where that user cannot read the checkout, both folders
# are kept where scripts/build-dir.sh says.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=$(scripts/build-dir.sh)
sanitize_dir=$(scripts/build-dir.sh build-sanitize)
scripts/build.sh "$build_dir"
scripts/check-install.sh "$build_dir"

ctest_args=(--test-dir "$build_dir" -j"$(nproc)" --output-on-failure --no-tests=error)
if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres: "$build_dir"
    runuser -u postgres -- env CI="${CI:-}" ctest "${ctest_args[@]}"
else
    ctest "${ctest_args[@]}"
fi

scripts/test-sanitized.sh "$sanitize_dir"
