#!/usr/bin/env bash
# Builds the library, the tests and the fuzz targets again with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang) into a build folder of their own, runs the whole test
# suite there and gives each fuzz target a short run from its seed corpus. Every sanitizer
# report halts its program, so any finding fails the run. As root, the tests and the
# fuzzers run as the unprivileged "postgres" user, which then owns the build folder.
# Usage: scripts/test-sanitized.sh BUILD_DIR [SECONDS_PER_FUZZ_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
# The one leak suppressed (tests/support/lsan.supp) is matched by function names, which only
# a symbolizer gives: without one, LeakSanitizer reports that libpqxx leak under unnamed frames
# and fails the tests it happens in. The runtimes are given the symbolizer of the compiler's own
# LLVM, so one that is missing stops the run here, saying so, before anything is built.
if ! clang=$(command -v clang++); then
    echo "No clang++: install it as root: bash scripts/install-deps.sh" >&2
    exit 1
fi
symbolizer=$(dirname "$(readlink -f "$clang")")/llvm-symbolizer
if ! "$symbolizer" --version >/dev/null 2>&1; then
    echo "No working llvm-symbolizer beside clang++ ($symbolizer): the sanitizer reports need it." >&2
    echo "Install it as root: bash scripts/install-deps.sh (Debian 12: the package llvm-14)." >&2
    exit 1
fi
# Absolute: the tests run in folders of their own, where the sanitizers look for the
# suppressions file by the path they are given.
mkdir -p "$1"
build_dir=$(cd "$1" && pwd)
fuzz_seconds=${2:-60}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVKCMS_BUILD_FUZZERS=ON -DVKCMS_BUILD_BENCH=OFF -DVKCMS_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
cp tests/support/lsan.supp "$build_dir/lsan.supp"

# The tests take the full unwinder on every allocation: libpqxx has no frame pointers, and
# the one leak suppressed (tests/support/lsan.supp) is named only below its frames. The
# fuzzers never break a connection and keep the fast one.
sanitizer_env=(CI="${CI:-}" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    LSAN_OPTIONS=suppressions="$build_dir/lsan.supp":print_suppressions=0)
asan_options=halt_on_error=1:detect_stack_use_after_return=1:external_symbolizer_path=$symbolizer
as_test_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres: "$build_dir"
    as_test_user=(runuser -u postgres --)
fi
"${as_test_user[@]}" env "${sanitizer_env[@]}" ASAN_OPTIONS="$asan_options:fast_unwind_on_malloc=0" \
    ctest --test-dir "$build_dir" -j"$(nproc)" --output-on-failure --no-tests=error

# New inputs go to a working corpus in the build folder, never into the seeds; a crash or
# a time-out leaves its input in fuzz/findings/<name>/ and fails the run.
# libFuzzer stops a target whose memory passes its limit (2048 MB unless told). The import
# target holds 460 to 540 MB after two thousand inputs, most of it AddressSanitizer's
# quarantine of freed blocks, and then grows by less than 1 MB a thousand inputs (libFuzzer's
# corpus, the allocator's free lists): 1024 MB lets an hour's run through and stops one whose
# memory grows with every input (a cache without bound, say), which the leak checker misses.
rss_limit_mb() { case $1 in vkcmsmetaimport) echo 1024 ;; *) echo 2048 ;; esac; }
pids=()
for fuzzer in "$build_dir"/fuzz/*_fuzz; do
    name=$(basename "$fuzzer" _fuzz)
    work=$build_dir/fuzz/runs/$name
    findings=$build_dir/fuzz/findings/$name
    "${as_test_user[@]}" mkdir -p "$work/corpus" "$work/tmp" "$findings"
    # Private clusters go to the run's folder, so that a crashed run's server is found;
    # beside the working corpus, never inside it, which libFuzzer reads as inputs.
    "${as_test_user[@]}" env "${sanitizer_env[@]}" ASAN_OPTIONS="$asan_options" TMPDIR="$work/tmp" \
        "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=30 -rss_limit_mb="$(rss_limit_mb "$name")" \
        -artifact_prefix="$findings/" \
        "$work/corpus" "$build_dir/fuzz/corpus/$name" >"$build_dir/fuzz/$name.log" 2>&1 &
    pids+=("$!:$name")
done
failed=0
for entry in "${pids[@]}"; do
    name=${entry#*:}
    status=0
    wait "${entry%%:*}" || status=$?
    for pid_file in "$build_dir/fuzz/runs/$name"/tmp/*/*/postmaster.pid; do
        [ -f "$pid_file" ] || continue
        "${as_test_user[@]}" "$(pg_config --bindir)/pg_ctl" stop -m immediate -D "$(dirname "$pid_file")" >/dev/null || true
    done
    if [ "$status" -eq 0 ]; then
        echo "fuzz $name: $(grep -E '^Done [0-9]+ runs' "$build_dir/fuzz/$name.log" || echo 'no summary')"
    else
        echo "fuzz $name FAILED:" >&2
        tail -n 60 "$build_dir/fuzz/$name.log" >&2
        failed=1
    fi
done
exit "$failed"
