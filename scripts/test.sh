#!/usr/bin/env bash
# Builds everything (program, tools, tests, benchmarks) and runs every test.
#   scripts/test.sh             the normal build in build/
#   scripts/test.sh --sanitize  the tests again, built with AddressSanitizer and UBSan in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
export QT_QPA_PLATFORM=offscreen
if [ "${1:-}" = "--sanitize" ]; then
    # Line tables are all a sanitizer's report needs, and they build faster than full debug
    # information.
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
        -DVANTEL_SANITIZE=ON -DVANTEL_BENCHMARKS=OFF >/dev/null
    cmake --build build-asan
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    build="build-asan"
else
    cmake --build build
    build=build
fi

# The PostgreSQL tests run against a private cluster, gone again however the run ends.
pg_dir=$(mktemp -d)
trap 'bash scripts/postgres-test-cluster.sh stop "$pg_dir"' EXIT
bash scripts/postgres-test-cluster.sh start "$pg_dir"
VANTEL_TEST_POSTGRES="$(cat "$pg_dir/connection")"
export VANTEL_TEST_POSTGRES
ctest --test-dir "$build" --output-on-failure -j2
