#!/usr/bin/env bash
# The package installed, as a user gets it, and taken away again: run by tests/package/check.sh inside a
# throw-away root (tests/package/throwaway-root.sh), never on the machine itself, since it purges any Brevlo
# installed there, installs the package, answers its question both ways and creates users.
#
# A fresh install with apt-get; the installed client's --help and --version; the privilege where it belongs:
# with the default answer the bind helper has no capability, with the answer yes (preseeded, then
# `dpkg-reconfigure brevlo`) it is root:brevlo-ident 0750 with its one capability and nothing else of the
# package holds one; run by another program than Brevlo, it refuses a user outside brevlo-ident and hands
# port 113 to a member; on the real servers, the installed client run by that member answers ident (and the
# build tree's client, without the helper, registers with "~"); with the answer no the capability is gone;
# remove and purge take the override, the group and the answers away.
#
# Prints one "check NAME ok|FAILED" line per check and fails when any check did. The parts that bind port
# 113 hold the machine's integration lock.
#   $1  the checks' folder: the package (brevlo_*.deb), bindcaller.py and, when built, tst_desktopident
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/package/report.sh
source "$here/report.sh"
# shellcheck source=tests/package/lock.sh
source "$here/lock.sh"
work=$1
if [[ $(stat -f -c %T /) != overlayfs ]]; then
    report throwaway-root 1 "/ is not the throw-away overlay: tests/package/check.sh runs this script"
    exit 1
fi
deb=$(ls "$work"/brevlo_*.deb)
version=$(dpkg-deb -f "$deb" Version)
helper=/usr/libexec/brevlo/brevlo-identbind
group=brevlo-ident
user=brevlo-identtest
outsider=brevlo-identother
export DEBIAN_FRONTEND=noninteractive

# The helper's owner, group and mode, its capabilities and dpkg's override, in one line.
helper_state() {
    printf '%s; caps "%s"; override "%s"' "$(stat -c '%U:%G %a' "$helper" 2>&1)" \
        "$(getcap "$helper" 2>&1 | sed "s|^$helper ||")" "$(dpkg-statoverride --list "$helper" 2>&1)"
}

# The answer to the package's question, as an administrator gives it: preseeded, then dpkg-reconfigure.
answer() {
    echo "brevlo brevlo/ident-group boolean $1" | debconf-set-selections &&
        dpkg-reconfigure brevlo >"$work/reconfigure.log" 2>&1
}

# bindcaller.py as user $1, with that user's groups and no capability; under the integration lock (port 113).
call_helper_as() {
    integration_locked flock /tmp/brevlo-ident-port.lock setpriv --reuid="$1" --regid="$1" --init-groups \
        --inh-caps=-all -- env -i PATH=/usr/bin:/bin /usr/bin/python3 "$work/bindcaller.py" "$helper" 2>&1
}

# --- install it, as a user would, on a machine without Brevlo ---
# The root starts as a copy of the machine, so whatever an earlier Brevlo, a preseed or an earlier run left
# there shows here too: the package installed or only removed, answers in debconf's database that no package
# of dpkg's owns any more (debconf-set-selections, a purge that did not reach db_purge), the group with
# members, the test users. All of it goes, here in the root only, before the install.
if ! dpkg --purge brevlo >"$work/purge-before.log" 2>&1; then
    report package-install 1 "the Brevlo installed before could not be purged: $(tail -n 5 "$work/purge-before.log")"
    exit 1
fi
echo PURGE | debconf-communicate brevlo >"$work/debconf-purge.log" 2>&1
left=$(debconf-show brevlo 2>&1)
for name in "$user" "$outsider"; do
    if getent passwd "$name" >/dev/null; then userdel "$name" >>"$work/purge-before.log" 2>&1; fi
    if getent group "$name" >/dev/null; then groupdel "$name" >>"$work/purge-before.log" 2>&1; fi
done
if getent group "$group" >/dev/null; then groupdel --force "$group" >>"$work/purge-before.log" 2>&1; fi
left+=$(getent group "$group" "$user" "$outsider"; getent passwd "$user" "$outsider")
if [[ -n $left ]]; then
    report package-install 1 "the root does not start without Brevlo: left $left; $(tail -n 5 "$work/purge-before.log")"
    exit 1
fi
if ! apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
    report package-install 1 "apt-get install failed: $(tail -n 20 "$work/apt.log")"
    exit 1
fi
[[ $(dpkg-query -W -f='${Version} ${Status}' brevlo) == "$version install ok installed" ]]
report package-install $? "dpkg does not list brevlo $version as installed"

out=$(/usr/bin/brevlo --help 2>&1)
status=$?
((status == 0)) && grep -q '^Usage: brevlo \[options\]' <<<"$out"
report installed-help $? "brevlo --help exited $status: $out"
out=$(brevlo --version 2>&1)
[[ $out == "brevlo $version" ]]
report installed-version $? "brevlo --version printed \"$out\", not \"brevlo $version\""

# --- the privilege: none by default; with yes, the helper's one capability, for the group only ---
state=$(helper_state)
getent group "$group" >/dev/null && [[ $state == 'root:root 755; caps ""; override ""' ]]
report helper-default-off $? "after the default answer: group $(getent group "$group" || echo missing); helper $state"

answer true
state=$(helper_state)
[[ $state == "root:$group 750; caps \"cap_net_bind_service=ep\"; override \"root $group 750 $helper\"" ]]
report helper-capability $? "after the answer yes: helper $state; $(cat "$work/reconfigure.log")"
others=$(dpkg -L brevlo | while read -r f; do
    [[ -f $f && $f != "$helper" ]] && getcap "$f" 2>/dev/null
    [[ -f $f && -u $f || -f $f && -g $f ]] && echo "$f is setuid or setgid"
done)
[[ -z $others ]]
report no-other-privilege $? "$others"

# --- the helper run by another program than Brevlo: a member gets port 113, anyone else nothing ---
if ! useradd --no-create-home --shell /usr/sbin/nologin --user-group "$user" ||
    ! useradd --no-create-home --shell /usr/sbin/nologin --user-group "$outsider" ||
    ! adduser --quiet "$user" "$group"; then
    report test-users 1 "the users $user and $outsider could not be made"
fi

out=$(call_helper_as "$outsider")
status=$?
((status == 3))
report identbind-outside-group $? "run by $outsider (not in $group), bindcaller.py exited $status: $out"
out=$(call_helper_as "$user")
status=$?
((status == 0))
report identbind-in-group $? "run by $user (in $group), bindcaller.py exited $status: $out"

# --- ident on the real servers, as an ordinary user of the group ---
if [[ ! -x $work/tst_desktopident ]]; then
    report ident-ordinary-user 1 "tst_desktopident was not built (build the tree first)"
else
    BREVLO_TEST_USER=$user BREVLO_INSTALLED_CLIENT=/usr/bin/brevlo QT_QPA_PLATFORM=offscreen \
        integration_locked "$work/tst_desktopident" >"$work/ident.txt" 2>&1
    status=$?
    sed 's/^/tst_desktopident: /' "$work/ident.txt" | grep -E 'PASS|FAIL|SKIP|Totals|Loc:|tst_desktopident: +' | head -60
    grep -q '^Totals: [0-9]* passed, 0 failed, 0 skipped' "$work/ident.txt" || status=1
    report ident-ordinary-user "$status" "see tst_desktopident's output above"
fi

# --- the answer no takes the capability away again ---
answer false
state=$(helper_state)
out=$(call_helper_as "$user")
status=$?
[[ $state == 'root:root 755; caps ""; override ""' ]] && ((status == 1))
report helper-capability-off $? "after the answer no: helper $state; run by $user: $out"

# --- remove, then purge ---
apt-get remove -y -qq brevlo >"$work/remove.log" 2>&1
status=$?
override=$(dpkg-statoverride --list "$helper")
((status == 0)) && [[ -z $override && ! -e $helper ]] && getent group "$group" >/dev/null
report package-remove $? "apt-get remove exited $status; override \"$override\"; $(tail -n 5 "$work/remove.log")"
# The group goes with the package once nobody is in it.
deluser --quiet "$user" "$group"
dpkg --purge brevlo >"$work/purge.log" 2>&1
status=$?
left=$(dpkg-query -W -f='${Status}\n' brevlo 2>/dev/null | grep -v not-installed; getent group "$group"
    debconf-show brevlo 2>&1)
((status == 0)) && [[ -z $left ]]
report package-purge $? "dpkg --purge exited $status; left: $left; $(tail -n 5 "$work/purge.log")"

((failures == 0))
