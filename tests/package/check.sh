#!/usr/bin/env bash
# The Debian package, as a user gets it: built from the tree by scripts/package.sh, its desktop entry and
# metainfo validated, lintian without errors, installed into this machine with apt-get, the installed client's
# --help and --version, the privilege where it belongs (the bind helper's one capability, nothing else), and,
# on the real servers, the ident answer of the installed client run as an ordinary user created for the test
# (and the build tree's client, without the helper, registering with "~").
#
# Needs root (it installs the package and creates the user). Prints one "check NAME ok|FAILED" line per check
# and fails when any check did. The real servers' part takes the machine's integration lock (port 113).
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
user=brevlo-identtest
made_user=0

cleanup() {
    ((made_user)) && userdel "$user" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT


if ((EUID != 0)); then
    report package-root 1 "the package checks install a package and create a user: run them as root"
    exit 1
fi
scripts/deps.sh build desktop-file-utils appstream lintian libcap2-bin >/dev/null || {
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
version=$(dpkg-deb -f "$deb" Version)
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

# --- install it, as a user would ---
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
    report package-install 1 "apt-get install failed: $(tail -n 20 "$work/apt.log")"
    exit 1
fi
[[ $(dpkg-query -W -f='${Version}' brevlo) == "$version" ]]
report package-install $? "dpkg does not list brevlo $version as installed"

out=$(/usr/bin/brevlo --help 2>&1)
status=$?
((status == 0)) && grep -q '^Usage: brevlo \[options\]' <<<"$out"
report installed-help $? "brevlo --help exited $status: $out"
out=$(brevlo --version 2>&1)
[[ $out == "brevlo $version" ]]
report installed-version $? "brevlo --version printed \"$out\", not \"brevlo $version\""

# --- the privilege: the helper's one capability; nothing setuid, no capability elsewhere ---
helper=/usr/libexec/brevlo/brevlo-identbind
caps=$(getcap "$helper" 2>&1)
[[ $caps == "$helper cap_net_bind_service=ep" ]]
report helper-capability $? "getcap says: \"$caps\""
others=$(dpkg -L brevlo | while read -r f; do
    [[ -f $f && $f != "$helper" ]] && getcap "$f" 2>/dev/null
    [[ -f $f && -u $f || -f $f && -g $f ]] && echo "$f is setuid or setgid"
done)
[[ -z $others ]]
report no-other-privilege $? "$others"

# --- ident on the real servers, as an ordinary user ---
if ! id "$user" >/dev/null 2>&1; then
    useradd --no-create-home --shell /usr/sbin/nologin --user-group "$user" && made_user=1
fi
tester=$build/tests/integration/tst_desktopident
if [[ ! -x $tester ]]; then
    report ident-ordinary-user 1 "$tester was not built (build the tree first)"
else
    # The ordinary user runs a copy of the test program: the tree may sit where that user cannot reach.
    cp "$tester" "$work/tst_desktopident"
    chmod 755 "$work/tst_desktopident"
    BREVLO_TEST_USER=$user BREVLO_INSTALLED_CLIENT=/usr/bin/brevlo QT_QPA_PLATFORM=offscreen \
        flock /tmp/brevlo-helpers-integration.lock "$work/tst_desktopident" >"$work/ident.txt" 2>&1
    status=$?
    sed 's/^/tst_desktopident: /' "$work/ident.txt" | grep -E 'PASS|FAIL|SKIP|Totals|Loc:|tst_desktopident: +' | head -60
    grep -q '^Totals: [0-9]* passed, 0 failed, 0 skipped' "$work/ident.txt" || status=1
    report ident-ordinary-user "$status" "see tst_desktopident's output above"
fi

((failures == 0))
