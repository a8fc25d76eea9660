#!/usr/bin/env bash
# The README's own commands, as a new user runs them: every path it and the documents in docs/ name exists once
# it is set up, every link between them leads to a file (and to a heading of it), and its run command
# (scripts/run.sh) prints the usage for --help and starts the window on a display (a private Xvfb).
# Prints one "check NAME ok|FAILED" line per check; fails when any check did.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
# shellcheck source=tests/package/report.sh
source tests/package/report.sh
work=$(mktemp -d /tmp/brevlo-readme.XXXXXX)
client_pid=

# shellcheck source=bench/display.sh
source bench/display.sh
cleanup() {
    if [[ -n $client_pid ]]; then
        kill "$client_pid" 2>/dev/null
        wait "$client_pid" 2>/dev/null
    fi
    bench_stop_display
    rm -rf "$work"
}
trap cleanup EXIT


# --- the run command prints the usage and leaves with 0 ---
out=$(scripts/run.sh --help 2>"$work/run-help.err")
status=$?
if ((status == 0)) && grep -q '^Usage: brevlo \[options\]' <<<"$out"; then
    report readme-run-help 0
else
    report readme-run-help 1 "scripts/run.sh --help exited $status: $(tail -n 3 "$work/run-help.err")"
fi

# --- every path the README and the documents beside it name exists (the run command above built the tree) ---
documents=(README.md docs/*.md)
missing=()
while read -r path; do
    path=${path#./}
    [[ -e $root/$path ]] || missing+=("$path")
done < <(grep -ohE '(\./)?(scripts|tests|docs|bench|src|build|debian|data)/[A-Za-z0-9_./-]*[A-Za-z0-9_]' "${documents[@]}" |
    sort -u)
report readme-paths "${#missing[@]}" "the README or docs/ name paths that do not exist: ${missing[*]}"

# --- every link between them leads to a file, and to a heading of it where it names one ---
# A heading's anchor as GitHub makes it: lower case, punctuation dropped, blanks as "-".
anchors() {
    awk '/^```/ { code = !code } !code && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
        sed -E 's/[^A-Za-z0-9 _-]//g; s/ /-/g' | tr '[:upper:]' '[:lower:]'
}
broken=()
for document in "${documents[@]}"; do
    while read -r link; do
        target=${link%%#*}
        anchor=
        [[ $link == *#* ]] && anchor=${link#*#}
        file=$document
        [[ -n $target ]] && file=$(dirname "$document")/$target
        if [[ ! -e $file ]]; then
            broken+=("$document: $link")
        elif [[ -n $anchor && $file == *.md ]] && ! anchors "$file" | grep -qxF -- "$anchor"; then
            broken+=("$document: $link")
        fi
    done < <(grep -oE '\]\([^)[:space:]]+\)' "$document" | sed -E 's/^\]\((.*)\)$/\1/' | grep -vE '^[a-z]+:')
done
report readme-links "${#broken[@]}" "links that lead nowhere: ${broken[*]}"

# --- the run command starts the window ---
if bench_start_display; then
    scripts/run.sh >"$work/run.log" 2>&1 &
    client_pid=$!
    # The window's title is the product's name; the build is already done, so a minute is plenty.
    if timeout 60 xdotool search --sync --onlyvisible --name '^Brevlo$' >/dev/null 2>&1; then
        report readme-run-window 0
    else
        report readme-run-window 1 "no Brevlo window within 60 s; the run's output: $(tail -n 5 "$work/run.log")"
    fi
else
    report readme-run-window 1 "Xvfb did not start"
fi

((failures == 0))
