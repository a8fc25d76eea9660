#!/bin/bash
# Starts one real IRC server on 127.0.0.1 for the integration tests, in the background, and exits.
#
#   start.sh KIND [options]        KIND: ngircd | inspircd | hybrid | znc
#     --no-motd                    no MOTD file (the server answers 422 instead of 375/372/376)
#     --motd FILE                  this MOTD instead of the two-line default (motd.txt)
#     --ping-cookie                registration waits for "PONG :<token>" (ngIRCd RequireAuthPing,
#                                  InspIRCd conn_waitpong, hybrid ping_cookie)
#     --notice-before-reg          ngIRCd: NOTICE * lines before registration (the others always send them)
#     --no-ident                   no ident query to 127.0.0.1:113
#     --ipv6                       listen on ::1 too, at the same port
#     --default-flood              the servers keep their own flood limits (penalties, fake lag, receive
#                                  queues, join floods) instead of none
#     --tls                        a second, TLS-only listener on a port of its own, with a certificate for
#                                  127.0.0.1, ::1 and localhost from a throw-away authority made now
#                                  (tests/support/make-test-certs.sh, in DIR/tls)
#     --services                   InspIRCd: the IRCv3 and SASL modules and the channel history (mode +H),
#                                  with Atheme services (NickServ, SaslServ: PLAIN, EXTERNAL) linked on a
#                                  second loopback port; returns once they are linked. With --tls the TLS
#                                  listener asks for a client certificate and hands its fingerprint on.
#     --clock-offset SECONDS       the server (and its services) run with their clock that far behind
#                                  (libfaketime): what they stamp a line with lies that far in the past
#     --upstream PORT              ZNC: the test server on 127.0.0.1:PORT that it connects to (needed); one
#                                  user "tester" with network "test" in channel #Pakistan, logged in with
#                                  the server password "tester/test:PASSWORD" (PASSWORD is printed)
#     --dnsstub BINARY             the loopback DNS responder to start when nothing answers on
#                                  127.0.0.1:53 (default: $BREVLO_DNSSTUB); it runs until the last server
#                                  in this network namespace is stopped (dnsstub.sh release)
#     --no-dnsstub                 do not look at port 53
#     --owner PID                  stop the server too when process PID ends (a test that crashed)
#     --check                      only say (on stderr) why KIND cannot run here; exit 1 if it cannot
#
# The server gets a fresh folder with its config, MOTD, pid and logs, a free port picked now, and runs as
# user irc in a private mount namespace where /etc/resolv.conf names 127.0.0.1 (and, for hybrid,
# /etc/ircd-hybrid is that folder). Once the port listens this prints, one per line:
#   KIND=...  PORT=...  PID=...  DIR=...  SERVER_NAME=...  STARTUP_MS=...
# and, with --tls, TLS_PORT=... and TLS_CA=... (the authority's certificate, PEM); with --services,
# SERVICES_PID=... and LINK_PORT=...; for znc, ZNC_USER=..., ZNC_NETWORK=..., ZNC_PASSWORD=... .
# End it with stop.sh DIR. BREVLO_IRCD_PORT=N asks for port N first (another one is picked if N is taken).

set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    sed -n '2,/^$/{s/^# \{0,1\}//;p}' "$0" >&2
    exit 2
}

[[ $# -ge 1 ]] || usage
kind=$1
shift
motd_file=$BREVLO_IRCD_SCRIPTS/motd.txt
ping_cookie=0
notice_before_reg=0
ident=1
ipv6=0
default_flood=0
tls=0
check_only=0
use_stub=1
services=0
clock_offset=0
upstream=
stub_binary=${BREVLO_DNSSTUB:-}
owner=
while [[ $# -gt 0 ]]; do
    case "$1" in
    --no-motd) motd_file= ;;
    --motd) [[ $# -ge 2 ]] || usage; motd_file=$2; shift ;;
    --ping-cookie) ping_cookie=1 ;;
    --notice-before-reg) notice_before_reg=1 ;;
    --no-ident) ident=0 ;;
    --ipv6) ipv6=1 ;;
    --default-flood) default_flood=1 ;;
    --tls) tls=1 ;;
    --services) services=1 ;;
    --clock-offset) [[ $# -ge 2 && $2 =~ ^[0-9]+$ ]] || usage; clock_offset=$2; shift ;;
    --upstream) [[ $# -ge 2 && $2 =~ ^[0-9]+$ ]] || usage; upstream=$2; shift ;;
    --dnsstub) [[ $# -ge 2 ]] || usage; stub_binary=$2; shift ;;
    --no-dnsstub) use_stub=0 ;;
    --owner) [[ $# -ge 2 && $2 =~ ^[0-9]+$ ]] || usage; owner=$2; shift ;;
    --check) check_only=1 ;;
    -h | --help) usage ;;
    *) echo "start.sh: unknown option $1" >&2; usage ;;
    esac
    shift
done

if ! reason=$(check_can_run "$kind"); then
    echo "$reason" >&2
    exit 1
fi
if [[ $services -eq 1 ]]; then
    [[ $kind == inspircd ]] || { echo "--services is for inspircd only" >&2; exit 1; }
    if ! reason=$(check_can_run atheme); then
        echo "Atheme services: $reason" >&2
        exit 1
    fi
fi
if [[ $kind == znc && -z $upstream && $check_only -eq 0 ]]; then
    echo "znc needs --upstream PORT (the test server it connects to)" >&2
    exit 1
fi
if [[ $clock_offset -ne 0 && ! -r $FAKETIME_LIBRARY ]]; then
    echo "$FAKETIME_LIBRARY is missing (--clock-offset): run scripts/install-ircds.sh" >&2
    exit 1
fi
if [[ $use_stub -eq 1 ]] && ! listening_on u 53; then
    [[ -n $stub_binary ]] || { echo "nothing answers on 127.0.0.1:53 and no DNS responder binary was given" >&2; exit 1; }
    [[ -x $stub_binary ]] || { echo "DNS responder $stub_binary is missing (build brevlo_dnsstub)" >&2; exit 1; }
fi
if [[ $tls -eq 1 ]] && ! command -v openssl >/dev/null; then
    echo "openssl is missing: run scripts/deps.sh test" >&2
    exit 1
fi
[[ $check_only -eq 1 ]] && exit 0
[[ -z $motd_file || -r $motd_file ]] || die "cannot read MOTD file $motd_file"


yesno() { if [[ $1 -eq 1 ]]; then echo yes; else echo no; fi; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# A port that nothing uses now, below the range the kernel hands out to outgoing connections.
pick_port() {
    local port i
    for ((i = 0; i < 200; i++)); do
        port=$((20000 + RANDOM % 12000))
        if [[ -z $(ss -Htan "sport = :$port" 2>/dev/null) ]]; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

# Fills in template $1 into $2.
fill() {
    local value key script=()
    for key in "${!subst[@]}"; do
        value=${subst[$key]}
        value=${value//\\/\\\\}
        value=${value//|/\\|}
        value=${value//&/\\&}
        value=${value//$'\n'/\\$'\n'}
        script+=(-e "s|@${key}@|${value}|g")
    done
    sed "${script[@]}" "$1" >"$2"
}

dir=$(mktemp -d "$IRCD_TMP_ROOT/brevlo-ircd-$kind.XXXXXX")
touch "$dir/$IRCD_MARKER"
# Until the server runs, this script stands for it among the DNS responder's users (live_servers).
echo $$ >"$dir/start.pid"
started=0
cleanup() {
    if [[ $started -eq 0 ]]; then
        if [[ -n ${services_pid:-} ]]; then end_process "$services_pid" 20 || true; fi
        if [[ -n ${pid:-} ]]; then end_process "$pid" 20 || true; fi
        if [[ -z ${BREVLO_IRCD_KEEP:-} ]]; then rm -rf "$dir"; else rm -f "$dir/start.pid"; fi
        if [[ $use_stub -eq 1 ]]; then "$BREVLO_IRCD_SCRIPTS/dnsstub.sh" release >/dev/null || true; fi
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

if [[ $use_stub -eq 1 ]]; then
    "$BREVLO_IRCD_SCRIPTS/dnsstub.sh" start "$stub_binary"
fi

tls_dir=$dir/tls
if [[ $tls -eq 1 ]]; then
    "$BREVLO_TEST_SUPPORT/make-test-certs.sh" "$tls_dir"
fi

# What the server's resolver reads inside its namespace.
printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:1\n' >"$dir/resolv.conf"

declare -A subst=(
    [DIR]=$dir
    [PING_COOKIE]=$(yesno $ping_cookie)
    [NOTICE_BEFORE_REG]=$(yesno $notice_before_reg)
    [IDENT]=$(yesno $ident)
    [DISABLE_AUTH]=$(yesno $((1 - ident)))
)
# The limits that the tests lift, unless --default-flood leaves the servers' own in place.
if [[ $default_flood -eq 1 ]]; then
    subst[NGIRCD_FLOOD]='# MaxPenaltyTime: the server'"'"'s own'
    subst[INSPIRCD_FLOOD]='# flood limits: the server'"'"'s own (threshold, commandrate, fakelag, recvq)'
    subst[HYBRID_AUTH_FLAGS]='exceed_limit'
    subst[HYBRID_RECVQ]='/* recvq: the server'"'"'s own (2560 bytes) */'
    subst[HYBRID_FLOOD]='/* flood counts and join floods: the server'"'"'s own */'
else
    subst[NGIRCD_FLOOD]='MaxPenaltyTime = 0'
    subst[INSPIRCD_FLOOD]='recvq="65536" threshold="10000" commandrate="1000000" fakelag="no"'
    subst[HYBRID_AUTH_FLAGS]='exceed_limit, can_flood'
    subst[HYBRID_RECVQ]='recvq = 8 kbytes;'
    subst[HYBRID_FLOOD]='default_floodcount = 0;
	default_floodtime = 0;'
    subst[HYBRID_JOIN_FLOOD]='default_join_flood_count = 0;
	default_join_flood_time = 0 seconds;'
fi
subst[HYBRID_JOIN_FLOOD]=${subst[HYBRID_JOIN_FLOOD]:-}
hybrid_etc=
case "$kind" in
ngircd)
    subst[MOTD_FILE]=$dir/motd.txt
    [[ -n $motd_file ]] && cp "$motd_file" "$dir/motd.txt"
    config=$dir/ngircd.conf
    command=("$(server_binary ngircd)" --nodaemon --config "$config")
    ;;
inspircd)
    if [[ -n $motd_file ]]; then
        cp "$motd_file" "$dir/motd.txt"
        subst[MOTD_FILES]="<files motd=\"$dir/motd.txt\">"
    else
        subst[MOTD_FILES]="# no MOTD: the server answers 422"
    fi
    if [[ $ping_cookie -eq 1 ]]; then
        subst[WAITPONG]='<module name="conn_waitpong">
<waitpong sendsnotice="yes" killonbadreply="yes">'
    else
        subst[WAITPONG]=
    fi
    config=$dir/inspircd.conf
    command=("$(server_binary inspircd)" --nofork --config "$config")
    ;;
znc)
    # ZNC's password hash: SHA-256 of the password and the salt, in hex.
    znc_password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    subst[ZNC_SALT]=$(od -An -N10 -tx1 /dev/urandom | tr -d ' \n')
    subst[ZNC_HASH]=$(printf '%s%s' "$znc_password" "${subst[ZNC_SALT]}" | sha256sum | cut -d' ' -f1)
    subst[ZNC_USER]=tester
    subst[ZNC_NETWORK]='test'
    subst[ZNC_CHANNEL]='#Pakistan'
    subst[UPSTREAM_PORT]=$upstream
    mkdir -p "$dir/znc/configs"
    config=$dir/znc/configs/znc.conf
    command=("$(server_binary znc)" --foreground --no-color --datadir "$dir/znc")
    ;;
hybrid)
    hybrid_etc=$dir/etc
    mkdir "$hybrid_etc"
    [[ -n $motd_file ]] && cp "$motd_file" "$hybrid_etc/ircd.motd"
    config=$hybrid_etc/ircd.conf
    command=("$(server_binary hybrid)" -foreground -configfile "$config" -pidfile "$dir/ircd.pid"
        -logfile "$dir/ircd.log" -klinefile "$dir/kline.db" -dlinefile "$dir/dline.db"
        -xlinefile "$dir/xline.db" -resvfile "$dir/resv.db")
    ;;
esac

# The config lines of a TLS listener on port $2 for kind $1 (none without one).
tls_config() {
    local kind=$1 port=$2
    subst[NGIRCD_TLS]=
    subst[NGIRCD_PONG_TIMEOUT]=10
    subst[INSPIRCD_TLS]=
    subst[HYBRID_TLS_FILES]=
    subst[HYBRID_TLS_LISTEN]=
    [[ -n $port ]] || return 0
    case "$kind" in
    ngircd)
        # ngIRCd 26 handles a TLS client's first lines only at its next 10 s check when no ident answer
        # came (the plain listener handles them at once), and the same check closes an unregistered client
        # 10 s after its last data: give such a client the check's time to register in.
        subst[NGIRCD_PONG_TIMEOUT]=20
        subst[NGIRCD_TLS]="[SSL]
	CertFile = $tls_dir/server.pem
	KeyFile = $tls_dir/server.key
	Ports = $port"
        ;;
    inspircd)
        local client_certs=no
        # Services see a client's certificate by its fingerprint (SASL EXTERNAL, NickServ CERT).
        if [[ $services -eq 1 ]]; then client_certs=yes; fi
        subst[INSPIRCD_TLS]="<module name=\"ssl_gnutls\">
<sslprofile name=\"Clients\" provider=\"gnutls\" certfile=\"$tls_dir/server.pem\" keyfile=\"$tls_dir/server.key\"
            requestclientcert=\"$client_certs\" hash=\"sha256\">
<bind address=\"127.0.0.1\" port=\"$port\" type=\"clients\" sslprofile=\"Clients\">"
        if [[ $services -eq 1 ]]; then subst[INSPIRCD_TLS]+=$'\n<module name="sslinfo">'; fi
        ;;
    hybrid)
        subst[HYBRID_TLS_FILES]="rsa_private_key_file = \"$tls_dir/server.key\";
	tls_certificate_file = \"$tls_dir/server.pem\";"
        subst[HYBRID_TLS_LISTEN]="flags = tls;
	port = $port;"
        ;;
    esac
}

# Runs the server (or, with "services", Atheme) in the background: own session, own mount namespace, user
# irc, a clean environment; with --clock-offset, its clock behind by that much. Sets pid (services_pid).
launch() {
    local what=${1:-server} out=$dir/server.out clock=() run=("${command[@]}")
    if [[ $what == services ]]; then
        out=$dir/services.out
        run=("${services_command[@]}")
    fi
    if [[ $clock_offset -ne 0 ]]; then
        clock=("LD_PRELOAD=$FAKETIME_LIBRARY" "FAKETIME=-$clock_offset" FAKETIME_DONT_FAKE_MONOTONIC=1)
    fi
    (close_inherited_fds && exec setsid unshare --mount --propagation private -- /bin/sh -c '
        set -e
        resolv=$1 etc=$2 home=$3
        shift 3
        if [ -e /etc/resolv.conf ]; then mount --bind "$resolv" /etc/resolv.conf; fi
        if [ -n "$etc" ]; then mount --bind "$etc" /etc/ircd-hybrid; fi
        exec setpriv --reuid irc --regid irc --clear-groups -- \
            env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" LANG=C.UTF-8 "$@"' \
        brevlo-ircd "$dir/resolv.conf" "$hybrid_etc" "$dir" "${clock[@]}" "${run[@]}") \
        </dev/null >>"$out" 2>&1 &
    if [[ $what == services ]]; then services_pid=$!; else pid=$!; fi
}

begin=$(now_ms)
for attempt in 1 2 3; do
    if [[ $attempt -eq 1 && -n ${BREVLO_IRCD_PORT:-} ]]; then
        port=$BREVLO_IRCD_PORT
    else
        port=$(pick_port) || die "no free port"
    fi
    subst[PORT]=$port
    if [[ $ipv6 -eq 1 ]]; then
        subst[NGIRCD_LISTEN]='127.0.0.1,::1'
        subst[INSPIRCD_BIND_V6]="<bind address=\"::1\" port=\"$port\" type=\"clients\">"
        subst[HYBRID_LISTEN_V6]="listen { host = \"::1\"; port = $port; };"
    else
        subst[NGIRCD_LISTEN]='127.0.0.1'
        subst[INSPIRCD_BIND_V6]=
        subst[HYBRID_LISTEN_V6]=
    fi
    tls_port=
    if [[ $tls -eq 1 ]]; then
        tls_port=$(pick_port) || die "no free port"
        [[ $tls_port != "$port" ]] || tls_port=$(pick_port) || die "no free port"
    fi
    tls_config "$kind" "$tls_port"
    link_port=
    subst[INSPIRCD_SERVICES]=
    if [[ $services -eq 1 ]]; then
        link_port=$(pick_port) || die "no free port"
        [[ $link_port != "$port" && $link_port != "$tls_port" ]] || link_port=$(pick_port) || die "no free port"
        subst[LINK_PORT]=$link_port
        subst[LINK_PASSWORD]=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
        fill "$BREVLO_IRCD_SCRIPTS/inspircd-services.conf.in" "$dir/services-part.conf"
        subst[INSPIRCD_SERVICES]=$(cat "$dir/services-part.conf")
        rm -f "$dir/services-part.conf"
        fill "$BREVLO_IRCD_SCRIPTS/atheme.conf.in" "$dir/atheme.conf"
    fi
    case "$kind" in
    ngircd) fill "$BREVLO_IRCD_SCRIPTS/ngircd.conf.in" "$config" ;;
    inspircd) fill "$BREVLO_IRCD_SCRIPTS/inspircd.conf.in" "$config" ;;
    hybrid) fill "$BREVLO_IRCD_SCRIPTS/hybrid.conf.in" "$config" ;;
    znc) fill "$BREVLO_IRCD_SCRIPTS/znc.conf.in" "$config" ;;
    esac
    if [[ -n $link_port ]]; then
        chmod 600 "$dir/atheme.conf" # the link password
    fi
    chown -R irc:irc "$dir"
    chmod 755 "$dir"
    echo "=== start $(date '+%F %T') port $port: ${command[*]}" >>"$dir/server.out"
    launch
    ready=0
    for ((i = 0; i < 600; i++)); do
        if listening_on t "$port" "$pid" && { [[ -z $tls_port ]] || listening_on t "$tls_port" "$pid"; } &&
            { [[ -z $link_port ]] || listening_on t "$link_port" "$pid"; }; then
            ready=1
            break
        fi
        pid_alive "$pid" || break
        # InspIRCd and hybrid go on running without their listener.
        grep -qs 'Address already in use' "$dir/server.out" "$dir"/*.log && break
        sleep 0.05
    done
    if [[ $ready -eq 1 ]] && pid_alive "$pid"; then
        break
    fi
    end_process "$pid" 20 || true
    pid=
    # Another process may have taken the port first; anything else will fail again.
    if ! grep -qs 'Address already in use' "$dir/server.out" "$dir"/*.log; then
        break
    fi
    # The next attempt starts from clean logs.
    rm -f "$dir"/*.log "$dir"/*.pid
    mv "$dir/server.out" "$dir/server.out.$attempt"
done
if [[ -z ${pid:-} ]]; then
    echo "start.sh: $kind did not come up; its output:" >&2
    cat "$dir/server.out" "$dir"/*.log 2>/dev/null | tail -n 30 >&2
    exit 1
fi
echo "$pid" >"$dir/server.pid"

# Atheme, once the server listens for it; ready when the server has taken its burst (its log says so).
if [[ $services -eq 1 ]]; then
    services_command=("$(server_binary atheme)" -n -c "$dir/atheme.conf" -l "$dir/atheme.log"
        -p "$dir/atheme.pid" -D "$dir")
    echo "=== start $(date '+%F %T'): ${services_command[*]}" >>"$dir/services.out"
    launch services
    linked=0
    for ((i = 0; i < 600; i++)); do
        if grep -qs 'Server services.test.*burst' "$dir/ircd.log" ||
            grep -qs 'finished synching with uplink' "$dir/atheme.log"; then
            linked=1
            break
        fi
        pid_alive "$services_pid" || break
        sleep 0.05
    done
    if [[ $linked -eq 0 ]]; then
        echo "start.sh: Atheme did not link to $kind; its output and logs:" >&2
        cat "$dir/services.out" "$dir/atheme.log" 2>/dev/null | tail -n 20 >&2
        tail -n 10 "$dir/ircd.log" >&2 2>/dev/null || true
        exit 1
    fi
    echo "$services_pid" >"$dir/services.pid"
fi
rm -f "$dir/start.pid"
started=1

if [[ -n $owner ]]; then
    (close_inherited_fds && exec setsid bash -c '
        source "$1/common.sh"
        while pid_alive "$2" && pid_alive "$3"; do sleep 1; done
        if pid_alive "$3"; then "$1/stop.sh" "$4"; fi' \
        brevlo-ircd-watch "$BREVLO_IRCD_SCRIPTS" "$owner" "$pid" "$dir") </dev/null >/dev/null 2>&1 &
    echo "WATCHDOG_PID=$!"
fi

echo "KIND=$kind"
echo "PORT=$port"
echo "PID=$pid"
echo "DIR=$dir"
if [[ $kind == znc ]]; then echo "SERVER_NAME=irc.znc.in"; else echo "SERVER_NAME=$kind.test"; fi
if [[ -n $tls_port ]]; then
    echo "TLS_PORT=$tls_port"
    echo "TLS_CA=$tls_dir/ca.pem"
fi
if [[ $services -eq 1 ]]; then
    echo "SERVICES_PID=$services_pid"
    echo "LINK_PORT=$link_port"
fi
if [[ $kind == znc ]]; then
    echo "ZNC_USER=${subst[ZNC_USER]}"
    echo "ZNC_NETWORK=${subst[ZNC_NETWORK]}"
    echo "ZNC_PASSWORD=$znc_password"
fi
echo "STARTUP_MS=$(($(now_ms) - begin))"
