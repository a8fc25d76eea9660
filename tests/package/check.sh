#!/usr/bin/env bash
# The Debian package, as a user gets it: built from the tree by scripts/package.sh, its desktop entry and
# metainfo validated, lintian without errors; then installed, used and taken away again in a throw-away root
# (tests/package/throwaway-root.sh runs tests/package/installed.sh there): the installed client's --help and
# --version, the privilege where it belongs (the bind helper's one capability, for the members of
# brevlo-ident only, when the administrator says so), the helper started by another program than Brevlo,
# and, on the real servers, the ident answer of the installed client run as an ordinary user created for the
# test (and the build tree's client, without the helper, registering with "~"). Last, that the machine's own
# packages, the helper, the group and the test users are as they were before.
#
# Needs root (the mount namespace and the chroot). Prints one "check NAME ok|FAILED" line per check and
# fails when any check did. The parts that bind port 113 take the machine's integration lock, unless the
# caller already holds it (tests/package/lock.sh).
#   BREVLO_BUILD_DIR   the normal build, for the build tree's client and the test program (build)
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
# shellcheck source=tests/package/report.sh
source tests/package/report.sh
build=${BREVLO_BUILD_DIR:-build}
[[ $build == /* ]] || build=$root/$build
work=$(mktemp -d /tmp/brevlo-package.XXXXXX)
chmod 755 "$work"

cleanup() {
    rm -rf "$work"
}
trap cleanup EXIT


if ((EUID != 0)); then
    report package-root 1 "the package checks install a package in a throw-away root: run them as root"
    exit 1
fi
# The throw-away root needs unshare, mount and chroot; python3 starts the bind helper as another program than
# Brevlo would (tests/package/bindcaller.py).
scripts/deps.sh build desktop-file-utils appstream lintian libcap2-bin util-linux mount coreutils python3 >/dev/null || {
    report package-tools 1 "the checking tools could not be installed"
    exit 1
}

# --- build the package ---
if ! BREVLO_PACKAGE_OUT=$work scripts/package.sh >"$work/package.log" 2>&1; then
    report package-build 1 "scripts/package.sh failed: $(tail -n 20 "$work/package.log")"
    exit 1
fi
deb=$(ls "$work"/brevlo_*.deb)
report package-build 0
dpkg-deb -x "$deb" "$work/contents"

# --- the files a desktop reads ---
desktop=$work/contents/usr/share/applications/org.brevlo.Brevlo.desktop
out=$(desktop-file-validate "$desktop" 2>&1)
report desktop-file-validate $? "$out"
[[ -z $out ]] || report desktop-file-validate-quiet 1 "$out"

out=$(appstreamcli validate --no-net "$work/contents/usr/share/metainfo/org.brevlo.Brevlo.metainfo.xml" 2>&1)
report appstream-validate $? "$out"

bad=()
for size in 16 22 24 32 48 64 128 256 512; do
    icon=$work/contents/usr/share/icons/hicolor/${size}x${size}/apps/org.brevlo.Brevlo.png
    file -b "$icon" 2>/dev/null | grep -q "PNG image data, $size x $size," || bad+=("${size}x${size}")
done
report hicolor-icons "${#bad[@]}" "icons missing or of the wrong size: ${bad[*]}"

# roff writes every "-" of an option as "\-".
zcat "$work/contents/usr/share/man/man1/brevlo.1.gz" 2>/dev/null | grep -qF -- '\-\-ident\-port'
report man-page $? "the man page is missing or lacks the options"

# lintian fails on errors; warnings are shown, not failed.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
status=$?
cat "$work/lintian.txt" | grep -v 'running with root privileges' | sed 's/^/lintian: /'
report lintian "$status" "$(grep '^E:' "$work/lintian.txt")"

# --- what of the machine the checks could change: its packages, the helper's override and mode, the group,
# the users ---
helper=/usr/libexec/brevlo/brevlo-identbind
machine_state() {
    dpkg-query -W -f='${Package} ${Version} ${Status}\n' >"$1-packages.txt" 2>&1
    {
        getent group brevlo-ident || echo "no group brevlo-ident"
        for name in brevlo-identtest brevlo-identother; do
            getent passwd "$name" || echo "no user $name"
        done
        dpkg-statoverride --list | sort
        if [[ -e $helper ]]; then stat -c '%n %U:%G %a' "$helper" && getcap "$helper"; fi
    } >"$1-rest.txt" 2>&1
}
machine_state "$work/before"
dpkg_log_start=$(stat -c %s /var/log/dpkg.log 2>/dev/null || echo 0)

# --- installed, used and taken away in a throw-away root ---
cp tests/package/bindcaller.py "$work/"
# The ordinary users run copies of the test programs: the tree may sit where they cannot reach.
tester=$build/tests/integration/tst_desktopident
if [[ -x $tester ]]; then
    cp "$tester" "$work/tst_desktopident"
fi
chmod -R a+rX "$work"
tests/package/throwaway-root.sh "$work/throwaway" "$root/tests/package/installed.sh" "$work" 2>&1 |
    tee "$work/installed.txt"
status=${PIPESTATUS[0]}
inner_failures=$(grep -c '^check [a-z0-9-]* FAILED' "$work/installed.txt")
failures=$((failures + inner_failures))
if ((status != 0 && inner_failures == 0)); then
    report throwaway-root 1 "the checks in the throw-away root exited $status: $(tail -n 5 "$work/installed.txt")"
fi

# --- the machine is as it was ---
# Another program may install on the machine meanwhile (the machine's own dpkg.log tells: the throw-away
# root's dpkg logs into the throw-away root): those packages' changes are shown, not failed. Brevlo's own
# line, and everything else, must be as it was.
machine_state "$work/after"
changed=$(diff "$work/before-rest.txt" "$work/after-rest.txt")
packages=$(diff "$work/before-packages.txt" "$work/after-packages.txt" | grep '^[<>]')
if [[ -n $packages ]]; then
    log_size=$(stat -c %s /var/log/dpkg.log 2>/dev/null || echo 0)
    ((log_size >= dpkg_log_start)) || dpkg_log_start=0
    others=" $(tail -c +$((dpkg_log_start + 1)) /var/log/dpkg.log 2>/dev/null | awk '
        $3 == "status" { sub(/:.*/, "", $5); print $5 }
        $3 ~ /^(install|upgrade|remove|purge|configure|trigproc)$/ { sub(/:.*/, "", $4); print $4 }' |
        sort -u | tr '\n' ' ') "
    while read -r side name rest; do
        if [[ $name != brevlo && $others == *" $name "* ]]; then
            echo "machine: changed by another program meanwhile (its dpkg.log): $side $name $rest"
        else
            changed+=$'\n'"$side $name $rest"
        fi
    done <<<"$packages"
fi
[[ -z $changed ]]
report machine-unchanged $? "the checks changed the machine:$changed"

((failures == 0))
