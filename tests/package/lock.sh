# shellcheck shell=bash
# Sourced by the package checks: integration_locked COMMAND... runs COMMAND holding the machine's integration
# lock (the real servers, port 113), as every run of the integration tests does. When a caller already holds
# it (`flock /tmp/brevlo-helpers-integration.lock scripts/test.sh`), COMMAND runs at once: a second flock on
# the same file would wait for that caller, which waits for this one.
integration_lock=/tmp/brevlo-helpers-integration.lock

# True when the lock on $integration_lock is held by this shell or one of its ancestors.
integration_lock_held() {
    local id pid holders
    [[ -e $integration_lock ]] || return 1
    # /proc/locks names a file as MAJOR:MINOR:INODE, the device numbers in hex.
    read -r major minor inode < <(stat -c '%Hd %Ld %i' "$integration_lock") || return 1
    id=$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")
    holders=" $(awk -v id="$id" '$2 == "FLOCK" && $6 == id { printf "%s ", $5 }' /proc/locks) "
    pid=$$
    while [[ -n $pid && $pid != 0 ]]; do
        [[ $holders == *" $pid "* ]] && return 0
        pid=$(awk '{ sub(/^.*\) /, ""); print $2 }' "/proc/$pid/stat" 2>/dev/null)
    done
    return 1
}

integration_locked() {
    if integration_lock_held; then
        "$@"
    else
        flock "$integration_lock" "$@"
    fi
}
