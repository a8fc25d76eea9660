# Shared by start.sh, stop.sh and dnsstub.sh (sourced, not run).

BREVLO_IRCD_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The tests' shared scripts (the throw-away certificates).
BREVLO_TEST_SUPPORT=$(cd "$BREVLO_IRCD_SCRIPTS/../../support" && pwd)
NGIRCD_ROOT=${BREVLO_NGIRCD_ROOT:-/opt/brevlo-ircd/ngircd}
# The DNS responder's pid file, log and lock live here.
IRCD_RUNTIME_DIR=${BREVLO_IRCD_RUNTIME_DIR:-/run/brevlo-ircd}
# Each server gets a fresh folder under here; the irc user must be able to reach it.
IRCD_TMP_ROOT=${BREVLO_IRCD_TMP:-/tmp}
# A server folder made by start.sh holds this file.
IRCD_MARKER=.brevlo-ircd
IRCD_KINDS="ngircd inspircd hybrid znc"
export PATH="/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:$PATH"

die() {
    echo "$(basename "$0"): $*" >&2
    exit 1
}

server_binary() {
    case "$1" in
    ngircd) echo "$NGIRCD_ROOT/usr/sbin/ngircd" ;;
    inspircd) echo /usr/sbin/inspircd ;;
    hybrid) echo /usr/sbin/ircd-hybrid ;;
    znc) echo /usr/bin/znc ;;
    atheme) echo /usr/bin/atheme-services ;;
    *) return 1 ;;
    esac
}

# True while $1 names a live process (a zombie counts as gone).
pid_alive() {
    local state
    [[ $1 =~ ^[0-9]+$ ]] || return 1
    state=$(awk '{ sub(/^.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null) || return 1
    [[ -n $state && $state != Z && $state != X ]]
}

# True when something listens on 127.0.0.1:$2 (or on every address) for protocol $1 (t or u); with $3, only
# when process $3 holds that socket.
listening_on() {
    local proto=$1 port=$2 pid=${3:-}
    ss -Hln"$proto"p "sport = :$port" 2>/dev/null |
        awk -v pid="$pid" '$4 ~ /^(127\.0\.0\.1|0\.0\.0\.0|\*|\[::\]|\[::ffff:127\.0\.0\.1\]):[0-9]+$/ &&
                           (pid == "" || index($0, "pid=" pid ",") > 0) { found = 1 } END { exit !found }'
}

# Sends TERM to $1, waits up to $2 tenths of a second, then KILL.
end_process() {
    local pid=$1 tenths=${2:-50} i
    pid_alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < tenths; i++)); do
        pid_alive "$pid" || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    for ((i = 0; i < 20; i++)); do
        pid_alive "$pid" || return 0
        sleep 0.1
    done
    return 1
}

# Why servers of kind $1 cannot run here; prints nothing and succeeds when they can.
check_can_run() {
    local kind=$1 bin tool
    [[ $(id -u) -eq 0 ]] || { echo "real IRC servers need root (mount namespace, setpriv, port 53)"; return 1; }
    for tool in setpriv unshare mount ss flock awk; do
        command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: run scripts/install-ircds.sh"; return 1; }
    done
    getent passwd irc >/dev/null || { echo "there is no user irc"; return 1; }
    if [[ -n $kind ]]; then
        [[ " $IRCD_KINDS atheme " == *" $kind "* ]] || { echo "unknown server kind '$kind' (one of: $IRCD_KINDS)"; return 1; }
        bin=$(server_binary "$kind")
        [[ -x $bin ]] || { echo "$bin is missing: run scripts/install-ircds.sh"; return 1; }
    fi
    return 0
}

# The library that shifts a server's clock (start.sh --clock-offset).
FAKETIME_LIBRARY=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1

# True while process $1 runs something whose command line holds $2.
pid_runs() {
    pid_alive "$1" && tr '\0' '\n' <"/proc/$1/cmdline" 2>/dev/null | grep -qF -- "$2"
}

# The network namespace that process $1 runs in, by the kernel's number for it ("net:[4026531840]" gives
# 4026531840); fails when the process is gone.
netns_of() {
    local link
    link=$(readlink "/proc/$1/ns/net" 2>/dev/null) || return 1
    echo "${link//[^0-9]/}"
}

# True while process $1 shares this script's network namespace: its 127.0.0.1 is ours. A test run may run in
# a namespace of its own (unshare -n), with its own loopback, servers and DNS responder beside the machine's.
same_netns() {
    local theirs
    theirs=$(netns_of "$1") || return 1
    [[ $theirs == "$(netns_of "$BASHPID")" ]]
}

# Prints the folders of servers that start.sh is starting or has started and that still run in this network
# namespace, for any test run: the users of the DNS responder on this namespace's 127.0.0.1:53.
live_servers() {
    local dir pid
    shopt -s nullglob
    for dir in "$IRCD_TMP_ROOT"/brevlo-ircd-*/; do
        [[ -f $dir/$IRCD_MARKER ]] || continue
        pid=$(cat "$dir/server.pid" 2>/dev/null || true)
        if [[ -n $pid ]] && pid_runs "$pid" "$dir" && same_netns "$pid"; then
            echo "$dir"
            continue
        fi
        pid=$(cat "$dir/start.pid" 2>/dev/null || true)
        if [[ -n $pid ]] && pid_runs "$pid" start.sh && same_netns "$pid"; then
            echo "$dir"
        fi
    done
    shopt -u nullglob
}

# Closes every descriptor above stderr in this (sub)shell, before it execs a process that outlives the caller:
# a lock the caller holds (flock(1) hands its descriptor to the command it runs) must not live on in a server
# or in the DNS responder.
close_inherited_fds() {
    local fd
    for fd in /proc/$BASHPID/fd/*; do
        fd=${fd##*/}
        if ((fd > 2)); then eval "exec $fd>&-" 2>/dev/null || true; fi
    done
}
