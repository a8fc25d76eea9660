#!/usr/bin/env bash
# Runs COMMAND as root in a throw-away copy of this machine, so that what it installs, configures and creates
# (packages, debconf answers, users and groups) is gone when it ends:
#
#   tests/package/throwaway-root.sh DIR COMMAND [ARG...]
#
# In a private mount namespace, an overlay of / whose changes go to a tmpfs is mounted on DIR (an empty
# folder), and COMMAND runs chrooted into it. The machine's /proc, /sys, /dev, /run and /tmp are bound into it
# as they are: the integration lock, the real servers' folders and the DNS responder's pid file are the
# machine's, and the network is the machine's too (the servers listen on its loopback). The overlay holds
# what the root filesystem holds (the system, and here the source tree and the servers); other filesystems
# mounted below / show as empty folders. When the namespace's last process ends, the overlay and its tmpfs go
# with it. Exits with COMMAND's status.
set -euo pipefail

if [[ ${1:-} != --in-namespace ]]; then
    (($# >= 2)) || { echo "usage: $0 DIR COMMAND [ARG...]" >&2; exit 2; }
    ((EUID == 0)) || { echo "$0: needs root (mount namespace, overlay, chroot)" >&2; exit 2; }
    exec unshare --mount --propagation private -- "$0" --in-namespace "$@"
fi
shift
dir=$1
shift

mkdir -p "$dir/root" "$dir/layer"
mount -t tmpfs -o mode=755 brevlo-throwaway "$dir/layer"
mkdir "$dir/layer/upper" "$dir/layer/work"
mount -t overlay brevlo-throwaway -o "lowerdir=/,upperdir=$dir/layer/upper,workdir=$dir/layer/work" "$dir/root"
# dpkg's and debconf's databases are copies, taken while no dpkg or apt runs on the machine: an install that
# another program makes on the machine meanwhile then changes neither what COMMAND sees nor what it does.
take_databases() {
    local i
    for ((i = 0; i < 600; i++)); do
        if ! dpkg_busy; then
            rm -rf "$dir/layer/dpkg" "$dir/layer/debconf"
            cp -a /var/lib/dpkg "$dir/layer/dpkg" && cp -a /var/cache/debconf "$dir/layer/debconf" &&
                ! dpkg_busy && [[ -z $(ls -A "$dir/layer/dpkg/updates") ]] && return 0
        fi
        sleep 0.5
    done
    echo "$0: dpkg or apt stayed busy on this machine for 5 minutes" >&2
    return 1
}
# True while a process holds dpkg's or apt's lock (a lock on the file, in /proc/locks, as MAJOR:MINOR:INODE).
dpkg_busy() {
    local file major minor inode ids=()
    for file in /var/lib/dpkg/lock /var/lib/dpkg/lock-frontend; do
        [[ -e $file ]] || continue
        read -r major minor inode < <(stat -c '%Hd %Ld %i' "$file")
        ids+=("$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")")
    done
    awk -v ids=" ${ids[*]} " '{ for (i = 1; i <= NF; i++) if (index(ids, " " $i " ")) found = 1 }
                              END { exit !found }' /proc/locks
}
take_databases
mount --bind "$dir/layer/dpkg" "$dir/root/var/lib/dpkg"
mount --bind "$dir/layer/debconf" "$dir/root/var/cache/debconf"
for tree in proc sys dev run; do
    mount --rbind "/$tree" "$dir/root/$tree"
done
# Not recursive: the overlay itself sits below /tmp.
mount --bind /tmp "$dir/root/tmp"
exec chroot "$dir/root" "$@"
