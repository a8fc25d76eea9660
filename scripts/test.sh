#!/usr/bin/env bash
# Installs what is missing and checks the source tree first (no #include climbs with "../", and every C and
# C++ file is laid out as .clang-format says: scripts/check-tree.sh, scripts/format.sh --check). Then builds
# Brevlo and runs every test through CTest, the real IRC servers' integration tests included (they start and
# stop their own servers on 127.0.0.1). Then the same tests again in a second build with AddressSanitizer and
# UndefinedBehaviorSanitizer (./build-asan), where any report fails the test, and a short run of each fuzz
# target (scripts/fuzz.sh, ./build-fuzz). Last, the desktop checks (tests/package/): the README's run command,
# and the Debian package built and validated, then installed, used and removed in a throw-away root.
#
# Arguments go to both CTest runs (-R tst_chatsession, say). Every part runs even when an earlier one failed;
# the script fails when any part did.
#   BREVLO_BUILD_DIR       the normal build (build)
#   BREVLO_ASAN_BUILD_DIR  the sanitizer build (build-asan)
#   BREVLO_TEST_PARTS      which parts to run: any of "tree normal sanitizer fuzz package" (all five)
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test || exit 1

jobs=$(nproc 2>/dev/null || echo 2)
parts=${BREVLO_TEST_PARTS:-tree normal sanitizer fuzz package}
log=$(mktemp -d)
# At the end, also when interrupted: the DNS responder that the servers' start left ends unless another
# run's servers still use it (each server is stopped by its test, or by its watchdog when the test dies).
finish() {
    if ((EUID == 0)); then tests/integration/ircd/dnsstub.sh release >/dev/null 2>&1 || true; fi
    rm -rf "$log"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
failed=()
summaries=()
passed_total=0
failed_total=0
skipped_total=0

# CTest's own closing line, "100% tests passed, 0 tests failed out of 21", and its counts. CTest counts a
# skipped test (exit code 77, see tests/support/testneeds.h) among the passed ones and lists it under "The
# following tests did not run"; here it counts apart.
tally() {
    local name=$1 file=$2 line total bad skipped
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$file" | tail -1)
    if [[ -z $line ]]; then
        summaries+=("$name: no CTest summary")
        return
    fi
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \((Skipped|Disabled)\)$' "$file")
    summaries+=("$name: $line, $skipped skipped")
    passed_total=$((passed_total + total - bad - skipped))
    failed_total=$((failed_total + bad))
    skipped_total=$((skipped_total + skipped))
}

run_ctest() {
    local name=$1 build=$2
    shift 2
    echo "==== $name: ctest in $build"
    ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log/$name.txt"
    local status=${PIPESTATUS[0]}
    tally "$name" "$log/$name.txt"
    return "$status"
}

# First, as it takes seconds: the tree's checks, each a "check NAME ok|FAILED" line.
if [[ " $parts " == *" tree "* ]]; then
    echo "==== tree checks: includes, formatting"
    : >"$log/tree.txt"
    tree_check() {
        "$@" 2>&1 | tee -a "$log/tree.txt"
        ((PIPESTATUS[0] == 0)) || failed+=("$*")
    }
    tree_check scripts/check-tree.sh
    tree_check scripts/format.sh --check
    checks_ok=$(grep -cE '^check [a-z0-9-]+ ok$' "$log/tree.txt")
    checks_bad=$(grep -cE '^check [a-z0-9-]+ FAILED' "$log/tree.txt")
    summaries+=("tree: $checks_ok checks passed, $checks_bad failed")
    passed_total=$((passed_total + checks_ok))
    failed_total=$((failed_total + checks_bad))
fi

if [[ " $parts " == *" normal "* ]]; then
    echo "==== normal build"
    if scripts/build.sh; then
        run_ctest normal "${BREVLO_BUILD_DIR:-build}" "$@" || failed+=(normal)
    else
        failed+=("normal build")
    fi
fi

if [[ " $parts " == *" sanitizer "* ]]; then
    echo "==== sanitizer build (ASan, UBSan)"
    asan=${BREVLO_ASAN_BUILD_DIR:-build-asan}
    if BREVLO_BUILD_DIR=$asan scripts/build.sh -DBREVLO_SANITIZE=ON -DBREVLO_BUILD_BENCHMARKS=OFF; then
        run_ctest sanitizer "$asan" "$@" || failed+=(sanitizer)
    else
        failed+=("sanitizer build")
    fi
fi

if [[ " $parts " == *" fuzz "* ]]; then
    echo "==== short fuzz runs"
    scripts/fuzz.sh --short 2>&1 | tee "$log/fuzz.txt"
    ((PIPESTATUS[0] == 0)) || failed+=(fuzz)
    fuzz_ok=$(grep -cE '^fuzz [a-z]+ +ok ' "$log/fuzz.txt")
    fuzz_bad=$(grep -cE '^fuzz [a-z]+ +FAILED ' "$log/fuzz.txt")
    grep -E '^fuzz [a-z]+ ' "$log/fuzz.txt" >"$log/fuzzlines.txt"
    passed_total=$((passed_total + fuzz_ok))
    failed_total=$((failed_total + fuzz_bad))
fi

if [[ " $parts " == *" package "* ]]; then
    echo "==== desktop checks: the README's run command, the package"
    : >"$log/package.txt"
    for check in tests/package/readme.sh tests/package/check.sh; do
        "$check" 2>&1 | tee -a "$log/package.txt"
        ((PIPESTATUS[0] == 0)) || failed+=("$check")
    done
    checks_ok=$(grep -cE '^check [a-z0-9-]+ ok$' "$log/package.txt")
    checks_bad=$(grep -cE '^check [a-z0-9-]+ FAILED' "$log/package.txt")
    summaries+=("package: $checks_ok checks passed, $checks_bad failed")
    passed_total=$((passed_total + checks_ok))
    failed_total=$((failed_total + checks_bad))
fi

echo
echo "==== summary"
for line in "${summaries[@]}"; do echo "$line"; done
if [[ -s $log/fuzzlines.txt ]]; then cat "$log/fuzzlines.txt"; fi
if ((${#failed[@]})); then
    echo "failed: ${failed[*]}"
fi
echo "tests: $passed_total passed, $failed_total failed, $skipped_total skipped"
((${#failed[@]} == 0))
