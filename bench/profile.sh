#!/usr/bin/env bash
# Where the client's time and memory go on one flood: a perf profile of the flood alone (perf attaches to
# the client just before the first flood line and stops at its PONG), and a heaptrack run of the whole
# session for the peak memory. Expects a build (scripts/bench.sh or scripts/build.sh made one).
#
#   bench/profile.sh [PROFILE [N [M]]]      default: privmsg 100000 1000
#   BENCH_CLIENT=PATH     profile another client executable
#   BENCH_OUT=DIR         keep perf.data and the heaptrack file there (default: a temporary folder)
#   BENCH_TOP=15          how many symbols to list
#   BREVLO_BUILD_DIR      the build folder (default ./build)
set -euo pipefail
cd "$(dirname "$0")/.."

profile=${1:-privmsg}
n=${2:-100000}
m=${3:-1000}
top=${BENCH_TOP:-15}
build=${BREVLO_BUILD_DIR:-build}
flood=$build/bench/brevlo_floodbench
client=$(realpath "${BENCH_CLIENT:-$build/src/brevlo}")
for f in "$flood" "$client"; do
    [[ -x $f ]] || { echo "profile: $f is missing; run scripts/bench.sh or scripts/build.sh first" >&2; exit 1; }
done

scripts/deps.sh build linux-perf heaptrack xvfb xdotool

work=$(mktemp -d /tmp/brevlo-profile.XXXXXX)
out=${BENCH_OUT:-$work}
mkdir -p "$out"
# shellcheck source=bench/display.sh
source bench/display.sh
trap 'bench_stop_display; rm -rf "$work"' EXIT
bench_start_display

echo "== perf: $profile N=$n M=$m, the flood only =="
"$flood" --client "$client" --profile "$profile" --lines "$n" --members "$m" \
    --attach "perf record -q -F 10000 --call-graph dwarf,16384 -p {pid} -o $out/perf.data" 2>"$work/perf-run.log" ||
    { tail -n 20 "$work/perf-run.log" >&2; exit 1; }
report() { perf report -i "$out/perf.data" --stdio -g none "$@" 2>/dev/null | grep -E '^ +[0-9]' || true; }
echo
echo "-- top $top symbols by self time --"
report --no-children -F overhead,sym | awk -v n="$top" 'NR <= n'
echo
echo "-- self time by library --"
report --no-children -F overhead,dso | awk 'NR <= 10'
echo
echo "-- top $((top * 2)) by time including callees (children, self, symbol) --"
report --children --sort symbol | awk -v n="$((top * 2))" 'NR <= n { sub(/ +- +- *$/, ""); print }'
echo
echo "== heaptrack: $profile N=$n M=$m, the whole session =="
"$flood" --client "$client" --profile "$profile" --lines "$n" --members "$m" --no-keys \
    --wrapper "heaptrack -o $out/heaptrack.brevlo" 2>"$work/heaptrack-run.log" ||
    { tail -n 20 "$work/heaptrack-run.log" >&2; exit 1; }
file=$(ls -t "$out"/heaptrack.brevlo* | awk 'NR == 1')
heaptrack_print -f "$file" --print-peaks 1 --print-allocators 0 --print-temporary 0 --print-leaks 0 \
    --peak-limit "$top" --sub-peak-limit 3 >"$work/heaptrack.txt" 2>/dev/null || true
# Each peak allocator with its largest call paths, a path shown by its first frames in the client's source.
awk '
    /^PEAK MEMORY CONSUMERS/ { on = 1; print; next }
    /^total runtime/ { on = 0; summary = 1 }
    summary { print; next }
    !on { next }
    /^[0-9.]+[KMGT]? peak memory consumed/ { print ""; print; getline; print "  " $0; next }
    /^[0-9.]+[KMGT]? consumed over/ { print "  " $0; shown = 0; next }
    /^    [^ ]/ { fn = $0; sub(/^ +/, "", fn); next }
    /^      at / && !/ at \/usr\// && match($0, /\/src\/[^ ]*$/) && shown < 3 {
        print "      " fn "  (" substr($0, RSTART + 1) ")"; shown++
    }
' "$work/heaptrack.txt"
if [[ -n ${BENCH_OUT:-} ]]; then
    echo
    echo "kept: $out/perf.data $file"
fi
