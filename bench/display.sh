# shellcheck shell=bash
# Sourced by scripts/bench.sh and bench/profile.sh: starts a private Xvfb on a free display number, with no
# window manager (the flood driver gives the client's window the input focus itself), and stops it, by its
# PID, when the calling script exits. Needs $work, a scratch folder that the caller removes.

bench_xvfb_pid=

bench_stop_display() {
    if [[ -n $bench_xvfb_pid ]]; then
        kill "$bench_xvfb_pid" 2>/dev/null || true
        wait "$bench_xvfb_pid" 2>/dev/null || true
        bench_xvfb_pid=
    fi
}

bench_start_display() {
    : "${work:?bench_start_display needs \$work}"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    bench_xvfb_pid=$!
    local _
    for _ in $(seq 1 100); do
        [[ -s $work/display ]] && break
        kill -0 "$bench_xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ ! -s $work/display ]]; then
        echo "bench: Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        return 1
    fi
    DISPLAY=:$(head -n1 "$work/display")
    export DISPLAY
    unset QT_QPA_PLATFORM
    if [[ -z ${XDG_RUNTIME_DIR:-} || ! -d ${XDG_RUNTIME_DIR:-} ]]; then
        export XDG_RUNTIME_DIR=$work/xdg
        mkdir -m 700 "$XDG_RUNTIME_DIR"
    fi
}
