#!/usr/bin/env bash
# The package installed, as a user gets it, and taken away again: run by tests/package/check.sh inside a
# throw-away root (tests/package/throwaway-root.sh), never on the machine itself, since it purges any Brevlo
# installed there, installs the package and creates a user.
#
# A fresh install with apt-get; the installed client's --help and --version; the privilege where it belongs
# (the bind helper's one capability, nothing else); on the real servers, the ident answer of the installed
# client run as an ordinary user created here (and the build tree's client, without the helper, registering
# with "~"); remove and purge take it away.
#
# Prints one "check NAME ok|FAILED" line per check and fails when any check did. The part that binds port
# 113 holds the machine's integration lock.
#   $1  the checks' folder: the package (brevlo_*.deb) and, when built, tst_desktopident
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
user=brevlo-identtest
export DEBIAN_FRONTEND=noninteractive

# --- install it, as a user would, on a machine without Brevlo ---
if ! dpkg --purge brevlo >"$work/purge-before.log" 2>&1; then
    report package-install 1 "the Brevlo installed before could not be purged: $(tail -n 5 "$work/purge-before.log")"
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

# --- the privilege: the helper's one capability; nothing setuid, no capability elsewhere ---
caps=$(getcap "$helper" 2>&1)
[[ $caps == "$helper cap_net_bind_service=ep" ]]
report helper-capability $? "getcap says: \"$caps\""
others=$(dpkg -L brevlo | while read -r f; do
    [[ -f $f && $f != "$helper" ]] && getcap "$f" 2>/dev/null
    [[ -f $f && -u $f || -f $f && -g $f ]] && echo "$f is setuid or setgid"
done)
[[ -z $others ]]
report no-other-privilege $? "$others"

useradd --no-create-home --shell /usr/sbin/nologin --user-group "$user" ||
    report test-users 1 "the user $user could not be made"

# --- ident on the real servers, as an ordinary user ---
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

# --- remove, then purge ---
apt-get remove -y -qq brevlo >"$work/remove.log" 2>&1
status=$?
((status == 0)) && [[ ! -e $helper ]]
report package-remove $? "apt-get remove exited $status; $(tail -n 5 "$work/remove.log")"
dpkg --purge brevlo >"$work/purge.log" 2>&1
status=$?
left=$(dpkg-query -W -f='${Status}' brevlo 2>/dev/null)
((status == 0)) && [[ -z $left || $left == *not-installed ]]
report package-purge $? "dpkg --purge exited $status; dpkg says \"$left\"; $(tail -n 5 "$work/purge.log")"

((failures == 0))
