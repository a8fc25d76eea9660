#!/bin/bash
# The loopback DNS responder that the servers started by start.sh ask for their clients' host names.
#
#   dnsstub.sh start [BINARY]   start it unless something already answers on 127.0.0.1:53 (udp); it keeps
#                               running after this script. BINARY defaults to $BREVLO_DNSSTUB.
#   dnsstub.sh release          end the responder that "start" started once no server of start.sh runs in
#                               this network namespace any more (any test run's; stop.sh calls it after
#                               each stop)
#   dnsstub.sh stop             end the responder that "start" started (by the PID it recorded), now
#   dnsstub.sh status           say whether 127.0.0.1:53 is served, and by whom
#
# Prints DNSSTUB=started|running|in-use|stopped|absent and, for one that "start" started, DNSSTUB_PID=... .
# The servers are the responder's users, counted by their folders' live PIDs (common.sh live_servers), so
# two test runs in one network namespace share one responder and the last one to finish ends it.
# PID and log: $BREVLO_IRCD_RUNTIME_DIR (default /run/brevlo-ircd)/dnsstub.pid and dnsstub.log, or, in a
# network namespace of its own (unshare -n), dnsstub-netN.pid and dnsstub-netN.log, N the namespace's number.

set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# A network namespace other than the machine's own (that of PID 1) has its own 127.0.0.1:53 and its own
# responder, with files of its own: a run under "unshare -n" neither takes over nor ends the machine's.
netns=$(netns_of $$)
if [[ $netns == "$(netns_of 1 || true)" ]]; then
    PID_FILE=$IRCD_RUNTIME_DIR/dnsstub.pid
    LOG_FILE=$IRCD_RUNTIME_DIR/dnsstub.log
else
    PID_FILE=$IRCD_RUNTIME_DIR/dnsstub-net$netns.pid
    LOG_FILE=$IRCD_RUNTIME_DIR/dnsstub-net$netns.log
fi

recorded_pid() {
    local pid
    pid=$(cat "$PID_FILE" 2>/dev/null) || return 1
    pid_alive "$pid" || return 1
    # Only a process that runs the responder binary, in this network namespace, is ours.
    [[ $(basename "$(readlink "/proc/$pid/exe" 2>/dev/null)") == brevlo_dnsstub* ]] || return 1
    same_netns "$pid" || return 1
    echo "$pid"
}

start_stub() {
    local binary=${1:-${BREVLO_DNSSTUB:-}} pid i
    if listening_on u 53; then
        echo "DNSSTUB=running"
        if pid=$(recorded_pid); then echo "DNSSTUB_PID=$pid"; fi
        return 0
    fi
    [[ -n $binary ]] || die "nothing answers on 127.0.0.1:53 and no responder binary was given (BREVLO_DNSSTUB)"
    [[ -x $binary ]] || die "responder binary $binary is missing"
    [[ $(id -u) -eq 0 ]] || die "port 53 needs root"

    # The responder outlives whoever started it, so it keeps none of their descriptors: above all no lock
    # file's (a lock taken with "flock FILE COMMAND" is held as long as any process inherits its descriptor).
    (close_inherited_fds && exec setsid "$binary" --address 127.0.0.1 --port 53) </dev/null >>"$LOG_FILE" 2>&1 &
    pid=$!
    echo "$pid" >"$PID_FILE"
    for ((i = 0; i < 100; i++)); do
        if listening_on u 53 "$pid"; then
            echo "DNSSTUB=started"
            echo "DNSSTUB_PID=$pid"
            return 0
        fi
        pid_alive "$pid" || break
        sleep 0.05
    done
    end_process "$pid" 10 || true
    rm -f "$PID_FILE"
    tail -n 5 "$LOG_FILE" >&2 || true
    die "the responder did not come up on 127.0.0.1:53"
}

stop_stub() {
    local pid
    if pid=$(recorded_pid); then
        end_process "$pid" 30 || die "responder $pid does not end"
        echo "DNSSTUB=stopped"
    else
        echo "DNSSTUB=absent"
    fi
    rm -f "$PID_FILE"
    # A namespace's own log goes with its responder: the namespace itself is gone with its run.
    if [[ $PID_FILE != "$IRCD_RUNTIME_DIR/dnsstub.pid" ]]; then rm -f "$LOG_FILE"; fi
}

release_stub() {
    local users
    users=$(live_servers | wc -l)
    if ((users > 0)); then
        echo "DNSSTUB=in-use"
        echo "DNSSTUB_USERS=$users"
        return 0
    fi
    stop_stub
}

status_stub() {
    local pid
    if pid=$(recorded_pid); then
        echo "DNSSTUB=running"
        echo "DNSSTUB_PID=$pid"
    elif listening_on u 53; then
        echo "DNSSTUB=running"
    else
        echo "DNSSTUB=absent"
        return 1
    fi
}

mkdir -p "$IRCD_RUNTIME_DIR"
cmd=${1:-}
[[ $# -gt 0 ]] && shift
# One at a time: two starters must not both find port 53 free.
exec 9>"$IRCD_RUNTIME_DIR/dnsstub.lock"
flock 9
case "$cmd" in
start) start_stub "$@" ;;
release) release_stub ;;
stop) stop_stub ;;
status) status_stub ;;
*) die "usage: dnsstub.sh start [BINARY] | release | stop | status" ;;
esac
