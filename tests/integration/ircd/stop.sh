#!/bin/bash
# Ends servers that start.sh started, each by the PID it recorded, and removes their folders.
#
#   stop.sh DIR [DIR...]   the servers started into these folders (start.sh's DIR=...)
#   stop.sh --all          every server folder that start.sh left under $BREVLO_IRCD_TMP (default /tmp),
#                          but for servers that run in another network namespace (another run's, unshare -n)
#
# Set BREVLO_IRCD_KEEP=1 to keep the folders (configs and logs) after the servers end.
# The DNS responder that start.sh started ends with the last server in this network namespace (dnsstub.sh
# release).

set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

stop_one() {
    local dir=${1%/} pid
    [[ -f $dir/$IRCD_MARKER ]] || { echo "stop.sh: $dir is not a server folder made by start.sh" >&2; return 1; }
    # Services linked to the server (start.sh --services) end first.
    pid=$(cat "$dir/services.pid" 2>/dev/null || true)
    if [[ -n $pid ]] && pid_runs "$pid" "$dir/"; then
        if ! end_process "$pid" 50; then
            echo "stop.sh: services $pid in $dir do not end" >&2
            return 1
        fi
        echo "STOPPED=$pid"
    fi
    pid=$(cat "$dir/server.pid" 2>/dev/null || true)
    # The PID counts only while it still runs the server started into this folder.
    if [[ -n $pid ]] && pid_runs "$pid" "$dir/"; then
        if ! end_process "$pid" 50; then
            echo "stop.sh: server $pid in $dir does not end" >&2
            return 1
        fi
        echo "STOPPED=$pid"
    fi
    if [[ -z ${BREVLO_IRCD_KEEP:-} ]]; then
        rm -rf "$dir"
    fi
}

[[ $# -ge 1 ]] || { echo "usage: stop.sh DIR [DIR...] | --all" >&2; exit 2; }
status=0
if [[ $1 == --all ]]; then
    shopt -s nullglob
    for dir in "$IRCD_TMP_ROOT"/brevlo-ircd-*/; do
        [[ -f $dir/$IRCD_MARKER ]] || continue
        pid=$(cat "$dir/server.pid" 2>/dev/null || true)
        if [[ -n $pid ]] && pid_runs "$pid" "$dir" && ! same_netns "$pid"; then continue; fi
        stop_one "$dir" || status=1
    done
else
    for dir in "$@"; do
        stop_one "$dir" || status=1
    done
fi
"$BREVLO_IRCD_SCRIPTS/dnsstub.sh" release >/dev/null || status=1
exit $status
