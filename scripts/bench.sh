#!/usr/bin/env bash
# Installs what is missing, builds Brevlo, floods the real client under a private Xvfb from the benchmark's
# own server on 127.0.0.1, prints a table of medians per profile, then runs the microbenchmarks.
#
#   BENCH_RUNS=5            runs per profile (the median is reported)
#   BENCH_PROFILES="..."    profiles as PROFILE:N:M words, default the nine below; the hostile flood that
#                           fills the transcript's budget is privmsg:20000000:1000 (about a minute a run)
#   BENCH_HEXCHAT=0         leave out HexChat (Debian's hexchat, installed when missing), which floods in the
#                           same run through BENCH_HEXCHAT_PROFILES (default the churn, with 10,000 lines
#                           at 50,000 members, and the netsplit),
#                           BENCH_HEXCHAT_RUNS times each (default 1: it takes minutes a run), each run
#                           given BENCH_HEXCHAT_TIMEOUT seconds (default 1500)
#   BENCH_NULL=0            leave out the null client (brevlo_nullclient: it only cuts lines and answers PING),
#                           which floods in the same run through BENCH_NULL_PROFILES (default the plain
#                           1,000,000-line flood), BENCH_RUNS times each; after the table, Brevlo's lines/s
#                           as a share of the null client's
#   BENCH_MICRO=0           leave out the microbenchmarks
#   BENCH_COPY=0            leave out the copy of a huge transcript (brevlo_copybench, about 15 s)
#   BENCH_COPY_CHARACTERS=N the size of that transcript (default 1,280,000,000 characters)
#   BENCH_FIND=0            leave out the find bar's search over the flood's history (brevlo_findbench, ~10 s)
#   BENCH_FIND_LINES=N      the flood lines of that history (default 1,000,000)
#   BENCH_MICRO_ARGS="..."  arguments for brevlo_microbench (e.g. --benchmark_filter=Session)
#   BENCH_CLIENT=PATH       flood another client executable instead of this build's (e.g. an older build)
#   BENCH_TLS=1             the client connects over TLS (ircs://) through the benchmark's TLS relay, its
#                           certificate from a throw-away authority made now with openssl
#   BREVLO_BUILD_DIR        the build folder (default ./build)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${BENCH_RUNS:-5}
churn="churn:100000:2000 churn:100000:20000 churn:100000:50000 netsplit:50001:50000"
profiles=${BENCH_PROFILES:-"privmsg:10000:1000 privmsg:100000:1000 privmsg:1000000:1000 privmsg:10000:10000 mixed:100000:1000 $churn"}
# HexChat takes many minutes over 100,000 lines in a channel of 50,000: it runs 10,000 there.
hexchat_profiles=${BENCH_HEXCHAT_PROFILES:-"churn:100000:2000 churn:100000:20000 churn:10000:50000 netsplit:50001:50000"}
hexchat_runs=${BENCH_HEXCHAT_RUNS:-1}
null_profiles=${BENCH_NULL_PROFILES:-"privmsg:1000000:1000"}
build=${BREVLO_BUILD_DIR:-build}

# --- what the benchmark needs beyond the build ---
hexchat=()
[[ ${BENCH_HEXCHAT:-1} == 0 ]] || hexchat=(hexchat)
scripts/deps.sh build xvfb xauth xdotool libbenchmark-dev openssl "${hexchat[@]}"

# --- build (RelWithDebInfo) ---
scripts/build.sh -DBREVLO_BUILD_BENCHMARKS=ON
flood=$build/bench/brevlo_floodbench
micro=$build/bench/brevlo_microbench
copybench=$build/bench/brevlo_copybench
findbench=$build/bench/brevlo_findbench
client=${BENCH_CLIENT:-$build/src/brevlo}
nullclient=$build/bench/brevlo_nullclient
for f in "$flood" "$client"; do
    [[ -x $f ]] || { echo "bench: $f was not built" >&2; exit 1; }
done

# --- a display of our own: Xvfb on a free display number, no window manager ---
work=$(mktemp -d /tmp/brevlo-bench.XXXXXX)
# shellcheck source=bench/display.sh
source bench/display.sh
trap 'bench_stop_display; rm -rf "$work"' EXIT
bench_start_display
echo "bench: Xvfb on display $DISPLAY; $runs runs per profile; client $client"
tls_args=()
if [[ ${BENCH_TLS:-0} == 1 ]]; then
    tests/support/make-test-certs.sh "$work/tls"
    tls_args=(--tls "$work/tls")
    echo "bench: over TLS"
fi

# --- the flood runs ---
results=$work/results
: >"$results"
failures=0
# flood CLIENT RUNS TIMEOUT PROFILE:N:M...: each profile RUNS times, a result line each.
flood() {
    local who=$1 times=$2 timeout=$3 wanted profile n m run log line
    shift 3
    for wanted in "$@"; do
        IFS=: read -r profile n m <<<"$wanted"
        for run in $(seq 1 "$times"); do
            log=$work/run-$(basename "$who")-$profile-$n-$m-$run.log
            if line=$("$flood" --client "$who" --profile "$profile" --lines "$n" --members "$m" --timeout "$timeout" "${tls_args[@]}" 2>"$log"); then
                echo "$line"
                echo "$line" >>"$results"
            else
                echo "${line:-profile=$profile N=$n M=$m error=\"floodbench failed\"}"
                echo "bench: run $run of $profile N=$n M=$m ($(basename "$who")) failed; its log:" >&2
                tail -n 20 "$log" >&2
                failures=$((failures + 1))
            fi
        done
    done
}
# shellcheck disable=SC2086
flood "$client" "$runs" 300 $profiles
if [[ ${BENCH_NULL:-1} != 0 ]]; then
    # shellcheck disable=SC2086
    flood "$nullclient" "$runs" 300 $null_profiles
fi
if ((${#hexchat[@]})) && [[ ${BENCH_TLS:-0} != 1 ]]; then
    # shellcheck disable=SC2086
    flood "$(command -v hexchat)" "$hexchat_runs" "${BENCH_HEXCHAT_TIMEOUT:-1500}" $hexchat_profiles
fi

# --- the table of medians ---
echo
awk -v runs="$runs" '
function field(line, key,    i, n, parts, kv) {
    n = split(line, parts, " ")
    for (i = 1; i <= n; i++) {
        split(parts[i], kv, "=")
        if (kv[1] == key) return kv[2]
    }
    return ""
}
function median(list,    n, i, j, t, v) {
    n = split(list, v, " ")
    if (n == 0) return "n/a"
    for (i = 1; i <= n; i++) v[i] += 0
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j-1] > v[j]; j--) { t = v[j]; v[j] = v[j-1]; v[j-1] = t }
    return n % 2 ? v[(n+1)/2] : (v[n/2] + v[n/2+1]) / 2
}
function add(key, name, value) {
    if (value == "" || value == "n/a") return
    values[key, name] = values[key, name] (values[key, name] == "" ? "" : " ") value
}
/error=/ { next }
{
    who = field($0, "client")
    if (who == "brevlo_nullclient") who = "null"
    key = field($0, "profile") " " field($0, "N") " " field($0, "M") " " (who == "" ? "brevlo" : who)
    if (!(key in seen)) { seen[key] = 1; order[++count] = key }
    done[key]++
    add(key, "seconds", field($0, "seconds"))
    add(key, "lps", field($0, "lines_per_s"))
    add(key, "names", field($0, "names_ms"))
    add(key, "list", field($0, "list_ms"))
    add(key, "kmax", field($0, "key_ms_max"))
    add(key, "kmed", field($0, "key_ms_median"))
    add(key, "hwm", field($0, "vmhwm_kib"))
    add(key, "dropped", field($0, "dropped"))
    lost[key] += field($0, "keys_lost")
}
function show(x, format) { return x == "n/a" ? "n/a" : sprintf(format, x) }
END {
    printf "%-8s %8s %6s %-7s %8s %9s %9s %9s %9s %9s %9s %8s %9s %5s\n", "profile", "N", "M", "client", "seconds",
           "lines/s", "names ms", "list ms", "key max", "key med", "keys lost", "VmHWM", "dropped", "runs"
    printf "%-8s %8s %6s %-7s %8s %9s %9s %9s %9s %9s %9s %8s %9s %5s\n", "", "", "", "", "", "", "", "", "ms", "ms",
           "all runs", "MiB", "lines", ""
    for (i = 1; i <= count; i++) {
        key = order[i]
        split(key, k, " ")
        hwm = median(values[key, "hwm"])
        printf "%-8s %8d %6d %-7s %8s %9s %9s %9s %9s %9s %9d %8s %9s %5d\n", k[1], k[2], k[3], k[4],
               show(median(values[key, "seconds"]), "%.3f"), show(median(values[key, "lps"]), "%d"),
               show(median(values[key, "names"]), "%.1f"), show(median(values[key, "list"]), "%.1f"),
               show(median(values[key, "kmax"]), "%.1f"),
               show(median(values[key, "kmed"]), "%.1f"), lost[key], show(hwm == "n/a" ? hwm : hwm / 1024, "%.1f"),
               show(median(values[key, "dropped"]), "%d"), done[key]
    }
    # The real client beside the null client, where both flooded the same profile.
    for (i = 1; i <= count; i++) {
        key = order[i]
        split(key, k, " ")
        other = k[1] " " k[2] " " k[3] " null"
        if (k[4] == "null" || !(other in seen)) continue
        mine = median(values[key, "lps"]); theirs = median(values[other, "lps"])
        if (mine != "n/a" && theirs != "n/a" && theirs > 0)
            printf "%s N=%d M=%d: %s at %.2f times the null client'"'"'s lines/s (%d against %d)\n", k[1], k[2], k[3], k[4],
                   mine / theirs, mine, theirs
    }
}' "$results"
if grep -q 'keys_na=' "$results"; then
    echo "key latency n/a in some runs:"
    grep -o 'keys_na="[^"]*"' "$results" | sort | uniq -c
fi
if grep -q 'paint_na=' "$results"; then
    echo "a paint was not seen in some runs (that clock stopped at the PONG instead):"
    grep -o 'paint_na="[^"]*"' "$results" | sort | uniq -c
fi

# --- the copy of a huge transcript, in a window on the same display ---
if [[ ${BENCH_COPY:-1} != 0 ]]; then
    echo
    if [[ -x $copybench ]]; then
        "$copybench" --characters "${BENCH_COPY_CHARACTERS:-1280000000}" 2>"$work/copy.log" || {
            echo "bench: the copy benchmark failed; its log:" >&2
            tail -n 20 "$work/copy.log" >&2
            failures=$((failures + 1))
        }
    else
        echo "bench: $copybench was not built" >&2
        failures=$((failures + 1))
    fi
fi

# --- the find bar's search over the flood's history, in a window on the same display ---
if [[ ${BENCH_FIND:-1} != 0 ]]; then
    echo
    if [[ -x $findbench ]]; then
        "$findbench" --lines "${BENCH_FIND_LINES:-1000000}" 2>"$work/find.log" || {
            echo "bench: the find benchmark failed; its log:" >&2
            tail -n 20 "$work/find.log" >&2
            failures=$((failures + 1))
        }
    else
        echo "bench: $findbench was not built" >&2
        failures=$((failures + 1))
    fi
fi

# --- the microbenchmarks ---
if [[ ${BENCH_MICRO:-1} != 0 ]]; then
    echo
    if [[ -x $micro ]]; then
        # shellcheck disable=SC2086
        "$micro" ${BENCH_MICRO_ARGS:-}
    else
        echo "bench: $micro was not built (Google Benchmark missing?)" >&2
        failures=$((failures + 1))
    fi
fi

((failures == 0))
