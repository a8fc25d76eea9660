#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with ASan and UBSan; the library instrumented too) and runs them.
#
#   scripts/fuzz.sh [--short] [TARGET...]   about a minute per target, all at once; what CI runs
#   scripts/fuzz.sh --long [TARGET...]      the campaign: at least BREVLO_FUZZ_RUNS (10,000,000) executions per
#                                           target, spread over BREVLO_FUZZ_JOBS jobs (the cores less one)
#
# Targets: framing session names ident split format history search (all when none is named). Each starts from its
# seeds (tests/fuzz/corpus/TARGET) and its regression inputs (tests/fuzz/regressions/TARGET). The short run works on
# a scratch copy; the long one keeps what it finds in BUILD/corpus/TARGET for the next campaign. An input that
# fails is kept as BUILD/artifacts/TARGET/crash-*; copy it into tests/fuzz/regressions/TARGET once understood.
# At the end one line per target gives the executions and libFuzzer's coverage (cov: edges, ft: features).
#
# Every run stops an input after BREVLO_FUZZ_TIMEOUT seconds (10) and a process past BREVLO_FUZZ_RSS_MB MiB
# (2048): a hang or a runaway allocation is a failure with its input kept, never a stalled run. A fuzz.sh that
# is interrupted or killed (INT, TERM, HUP) stops the fuzzers it started, each by its process group.
#
# Environment: BREVLO_FUZZ_BUILD_DIR (build-fuzz), BREVLO_FUZZ_SECONDS (60, short), BREVLO_FUZZ_RUNS and
# BREVLO_FUZZ_JOBS (long), BREVLO_FUZZ_TIMEOUT, BREVLO_FUZZ_RSS_MB, BREVLO_FUZZ_FLAGS (more libFuzzer flags,
# -max_len=1200 say).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=short
targets=()
for arg in "$@"; do
    case $arg in
    --short) mode=short ;;
    --long) mode=long ;;
    -h | --help)
        sed -n '2,/^set /p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'
        exit 0
        ;;
    -*)
        echo "fuzz.sh: unknown option $arg" >&2
        exit 2
        ;;
    *) targets+=("$arg") ;;
    esac
done
((${#targets[@]})) || targets=(framing session names ident split format history search)

# clang and its sanitizer runtimes (libFuzzer among them), from Debian.
scripts/deps.sh build clang-14 libclang-rt-14-dev

build=${BREVLO_FUZZ_BUILD_DIR:-build-fuzz}
[[ $build == /* ]] || build=$root/$build
cxx=$(command -v clang++-14 || command -v clang++)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" -DBREVLO_FUZZ=ON \
    -DBUILD_TESTING=OFF -DBREVLO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
seconds=${BREVLO_FUZZ_SECONDS:-60}
runs=${BREVLO_FUZZ_RUNS:-10000000}
cores=$(nproc 2>/dev/null || echo 2)
jobs=${BREVLO_FUZZ_JOBS:-$((cores > 1 ? cores - 1 : 1))}
read -r -a flags <<<"${BREVLO_FUZZ_FLAGS:-}"
flags=(-timeout="${BREVLO_FUZZ_TIMEOUT:-10}" -rss_limit_mb="${BREVLO_FUZZ_RSS_MB:-2048}" ${flags[@]+"${flags[@]}"})
scratch=$(mktemp -d)

# Each target runs as a background job in a process group of its own (job control on), so that one kill
# reaches the fuzzer and every worker it forked.
set -m
pids=()
stop_jobs() {
    local pid
    for pid in ${pids[@]+"${pids[@]}"}; do
        kill -TERM -- "-$pid" 2>/dev/null || true
    done
    for pid in ${pids[@]+"${pids[@]}"}; do
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
trap 'stop_jobs; rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# One target's run, in the background for the short mode. Leaves LOGDIR/TARGET/*.log.
run_target() {
    local target=$1 bin="$build/tests/fuzz/fuzz_$1" logs="$scratch/logs/$1" work
    local seeds=("tests/fuzz/corpus/$target")
    [[ -d tests/fuzz/regressions/$target ]] && seeds+=("tests/fuzz/regressions/$target")
    mkdir -p "$logs" "$build/artifacts/$target"
    if [[ $mode == short ]]; then
        work="$scratch/corpus/$target"
        mkdir -p "$work"
        "$bin" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
            ${flags[@]+"${flags[@]}"} "$work" "${seeds[@]}" >"$logs/fuzz-0.log" 2>&1
    else
        work="$build/corpus/$target"
        mkdir -p "$work"
        (cd "$logs" && "$bin" -jobs="$jobs" -workers="$jobs" -runs=$(((runs + jobs - 1) / jobs)) \
            -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" ${flags[@]+"${flags[@]}"} \
            "$work" "${seeds[@]/#/$root/}" \
            >/dev/null 2>&1)
        # The coverage of everything the jobs found together.
        "$bin" -runs=0 "$work" >"$logs/merged.log" 2>&1
    fi
}

summary() {
    local target=$1 logs="$scratch/logs/$1" executions=0 n status=ok line cov ft
    for log in "$logs"/fuzz-*.log; do
        [[ -f $log ]] || continue
        n=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -1)
        executions=$((executions + ${n:-0}))
        if grep -qE '^==[0-9]+== ?ERROR|^SUMMARY: |check failed|deadly signal' "$log"; then
            status=FAILED
            echo "---- $target: $log" >&2
            grep -E 'check failed|ERROR|SUMMARY|artifact|Test unit written' "$log" | head -20 >&2
        fi
    done
    if [[ $mode == long ]]; then
        line=$(grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$logs/merged.log" | tail -1)
    else
        line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$logs/fuzz-0.log" | tail -1)
    fi
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")
    [[ -n $cov ]] || status=FAILED
    printf 'fuzz %-8s %-6s executions: %12d  cov: %6s  ft: %7s\n' "$target" "$status" "$executions" "${cov:--}" "${ft:--}"
    [[ $status == ok ]]
}

# The script waits in "wait", where a signal reaches its traps at once.
if [[ $mode == short ]]; then
    for target in "${targets[@]}"; do
        run_target "$target" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || true; done
else
    for target in "${targets[@]}"; do
        echo "fuzz.sh: $target, $runs executions over $jobs jobs"
        run_target "$target" &
        pids=($!)
        wait "${pids[0]}" || true
    done
fi
pids=()

failed=0
for target in "${targets[@]}"; do
    summary "$target" || failed=1
done
if ((failed)); then
    echo "fuzz.sh: a target failed; its inputs are in $build/artifacts/" >&2
    exit 1
fi
