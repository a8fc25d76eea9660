#!/bin/bash
# Installs the IRC servers that the integration tests run on loopback:
#   - InspIRCd and ircd-hybrid from Debian, as packages (their services never start);
#   - ngIRCd from Debian's .deb, unpacked into $NGIRCD_ROOT (the package conflicts with
#     ircd-hybrid, so it cannot be installed as a package next to it), plus the libraries
#     it needs;
#   - oidentd from Debian, the machine's own ident service that tst_identshared runs in the
#     foreground on port 113 (its service never starts: the other ident tests need the port);
#   - Atheme services (atheme-services) and the ZNC bouncer (znc) from Debian, as packages: the logins'
#     tests link Atheme to InspIRCd and put ZNC in front of it (their services never start);
#   - libfaketime, which runs a server with its clock behind (start.sh --clock-offset: lines said "earlier");
#   - the tools the start scripts use (setpriv, unshare, flock, mount, ss).
# Safe to run again: when everything is present it only checks and exits.
#
# Usage: scripts/install-ircds.sh [--check]
#   --check   only report what is missing; exit 1 when something is.

set -euo pipefail

NGIRCD_ROOT=${BREVLO_NGIRCD_ROOT:-/opt/brevlo-ircd/ngircd}
NGIRCD_BIN=$NGIRCD_ROOT/usr/sbin/ngircd

PACKAGES=(inspircd ircd-hybrid atheme-services znc libfaketime oidentd util-linux mount iproute2)
# Tools that must be on PATH afterwards, with the package that brings each.
TOOLS=(setpriv:util-linux unshare:util-linux flock:util-linux mount:mount ss:iproute2)
# Depends of the ngircd .deb that only its maintainer or init scripts use.
NGIRCD_SKIP_DEPENDS=" lsb-base adduser init-system-helpers debconf sysvinit-utils "

check_only=0
case "${1:-}" in
    --check) check_only=1 ;;
    "") ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

log() { echo "install-ircds: $*" >&2; }

if [[ $check_only -eq 0 && $(id -u) -ne 0 ]]; then
    if command -v sudo >/dev/null 2>&1; then
        exec sudo -- "$0" "$@"
    fi
    log "must run as root (sudo is not available)"
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt_updated=0
cleanup_dirs=()
POLICY=/usr/sbin/policy-rc.d
POLICY_MARKER='# brevlo install-ircds: remove when it ends'
policy_ours=0

# Removes what this run made for itself: scratch folders, and the policy-rc.d it put in place, also when the
# run is interrupted. A policy-rc.d that was there before (a container's own) stays.
cleanup() {
    if [[ $policy_ours -eq 1 ]] && grep -qxF "$POLICY_MARKER" "$POLICY" 2>/dev/null; then
        rm -f "$POLICY"
    fi
    if [[ ${#cleanup_dirs[@]} -gt 0 ]]; then rm -rf "${cleanup_dirs[@]}"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# One install at a time on this machine: two would fight over apt and over the policy-rc.d.
if [[ $check_only -eq 0 ]]; then
    exec 8>/run/brevlo-install-ircds.lock
    flock 8
    # One left by an install that was killed before it could remove it.
    if grep -qxF "$POLICY_MARKER" "$POLICY" 2>/dev/null; then
        policy_ours=1
    fi
fi

is_installed() {
    [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]]
}

apt_update_once() {
    if [[ $apt_updated -eq 0 ]]; then
        log "apt-get update"
        apt-get update -qq
        apt_updated=1
    fi
}

# Keep every package's service from starting while it is installed. The policy-rc.d goes again when this
# script ends (cleanup), so later service starts on the machine are not blocked.
block_services() {
    if [[ -f $POLICY ]] && grep -qx 'exit 101' "$POLICY"; then
        return 0
    fi
    if [[ -f $POLICY ]]; then
        log "$POLICY lets services start; replacing it while this runs"
        mv "$POLICY" "$POLICY.brevlo-saved"
        # shellcheck disable=SC2064
        trap "cleanup; mv -f '$POLICY.brevlo-saved' '$POLICY'" EXIT
    fi
    policy_ours=1
    printf '#!/bin/sh\n%s\nexit 101\n' "$POLICY_MARKER" >"$POLICY"
    chmod 755 "$POLICY"
}

apt_install() {
    [[ $# -gt 0 ]] || return 0
    block_services
    apt_update_once
    log "apt-get install $*"
    apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

ngircd_missing_libs() {
    [[ -x $NGIRCD_BIN ]] || return 0
    ldd "$NGIRCD_BIN" 2>/dev/null | grep -q 'not found'
}

ngircd_ok() {
    [[ -x $NGIRCD_BIN ]] && ! ngircd_missing_libs
}

report_missing() {
    local missing=0 pkg tool
    for pkg in "${PACKAGES[@]}"; do
        is_installed "$pkg" || { echo "missing package: $pkg"; missing=1; }
    done
    for tool in "${TOOLS[@]}"; do
        command -v "${tool%%:*}" >/dev/null 2>&1 || { echo "missing tool: ${tool%%:*}"; missing=1; }
    done
    if [[ ! -x $NGIRCD_BIN ]]; then
        echo "missing: $NGIRCD_BIN"; missing=1
    elif ngircd_missing_libs; then
        echo "missing libraries for $NGIRCD_BIN"; missing=1
    fi
    getent passwd irc >/dev/null || { echo "missing user: irc"; missing=1; }
    return $missing
}

if [[ $check_only -eq 1 ]]; then
    report_missing
    exit $?
fi

# 1. Packages.
wanted=()
for pkg in "${PACKAGES[@]}"; do
    is_installed "$pkg" || wanted+=("$pkg")
done
apt_install "${wanted[@]}"
# Where systemd runs, oidentd's service would hold port 113 from the next boot on.
if [[ -d /run/systemd/system ]] && command -v systemctl >/dev/null 2>&1; then
    systemctl disable --now oidentd.socket oidentd.service >/dev/null 2>&1 || true
    # Atheme's would link to a server of the machine's own; the tests start their own Atheme.
    systemctl disable --now atheme-services.service >/dev/null 2>&1 || true
fi

# 2. ngIRCd, unpacked from its .deb.
install_ngircd() {
    local work deb depends dep name
    work=$(mktemp -d /tmp/brevlo-ngircd-deb.XXXXXX)
    cleanup_dirs+=("$work")
    # apt fetches as _apt when it can; let that user write the folder.
    if getent passwd _apt >/dev/null; then chown _apt "$work"; fi
    if ! (cd "$work" && apt-get download -qq ngircd >/dev/null 2>&1); then
        apt_update_once
        (cd "$work" && apt-get download -qq ngircd >/dev/null)
    fi
    deb=$(ls "$work"/ngircd_*.deb)

    depends=$(dpkg-deb -f "$deb" Depends)
    local needed=()
    IFS=',' read -ra deps <<<"$depends"
    for dep in "${deps[@]}"; do
        name=${dep%%|*}            # first alternative
        name=${name%%(*}           # no version
        name=${name//[[:space:]]/}
        name=${name%%:*}           # no architecture qualifier
        [[ -n $name ]] || continue
        [[ $NGIRCD_SKIP_DEPENDS == *" $name "* ]] && continue
        is_installed "$name" || needed+=("$name")
    done
    apt_install "${needed[@]}"

    log "unpacking $(basename "$deb") into $NGIRCD_ROOT"
    local stage=$work/root
    dpkg -x "$deb" "$stage"
    mkdir -p "$(dirname "$NGIRCD_ROOT")"
    rm -rf "$NGIRCD_ROOT"
    mv "$stage" "$NGIRCD_ROOT"
    chmod 755 "$NGIRCD_ROOT"
    dpkg-deb -f "$deb" Version >"$NGIRCD_ROOT/.brevlo-version"
}

if ! ngircd_ok; then
    install_ngircd
fi

# 3. Tools that no package above brought (a trimmed system can lack them).
wanted=()
for tool in "${TOOLS[@]}"; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || wanted+=("${tool#*:}")
done
if [[ ${#wanted[@]} -gt 0 ]]; then
    mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | sort -u)
    apt-get install -y -qq --reinstall --no-install-recommends "${wanted[@]}" >/dev/null
fi

if ! report_missing >&2; then
    log "still missing something (see above)"
    exit 1
fi

# The servers run as user irc; make sure each one answers.
as_irc() { setpriv --reuid irc --regid irc --clear-groups -- "$@"; }
versions=$(
    printf 'ngircd: %s\n' "$(as_irc "$NGIRCD_BIN" --version 2>&1 | head -n1)"
    printf 'inspircd: %s\n' "$(as_irc /usr/sbin/inspircd --version 2>&1 | head -n1)"
    printf 'ircd-hybrid: %s\n' "$(as_irc /usr/sbin/ircd-hybrid -version 2>&1 | head -n1)"
    printf 'atheme-services: %s\n' "$(dpkg-query -W -f='${Version}' atheme-services)"
    printf 'znc: %s\n' "$(as_irc /usr/bin/znc --version 2>&1 | head -n1)"
)
log "ready"
echo "$versions" | sed 's/^/install-ircds:   /' >&2
