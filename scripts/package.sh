#!/usr/bin/env bash
# Builds the Debian package of Brevlo from this tree: brevlo_VERSION_ARCH.deb in the top folder (or in
# $BREVLO_PACKAGE_OUT). Installs what it needs with apt-get when missing.
#
# The tree is built for /usr into ./build-deb (or $BREVLO_PACKAGE_BUILD_DIR) with Debian's hardening flags,
# installed with `cmake --install` into a staging folder, given the package's documents and control files,
# and packed with dpkg-deb. The dependencies are computed from the binaries by dpkg-shlibdeps.
#
# The ident port is for the members of the system group brevlo-ident only, and only when the administrator
# says so: the package asks through debconf (brevlo/ident-group, default no). When yes, the postinst makes the
# ident bind helper root:brevlo-ident 0750 (a dpkg-statoverride, so that upgrades keep it) and gives it its
# one capability (cap_net_bind_service, with setcap); when no, the helper has no capability and the package's
# own owner and mode, root:root 0755. `dpkg-reconfigure brevlo` changes the answer.
#
# Install it with: sudo apt-get install ./brevlo_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh build dpkg-dev file
build=${BREVLO_PACKAGE_BUILD_DIR:-build-deb}
out=${BREVLO_PACKAGE_OUT:-$root}
[[ $build == /* ]] || build=$root/$build
[[ $out == /* ]] || out=$root/$out
mkdir -p "$out"

# --- build and install into the staging folder ---
# Dated by the last commit, not by the clock: the man page's and the changelog's dates.
when=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH=$when
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DBREVLO_BUILD_BENCHMARKS=OFF -DCMAKE_SKIP_INSTALL_RPATH=ON \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
stage=$build/package-root
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" --strip >/dev/null
[[ -x $stage/usr/bin/brevlo && -x $stage/usr/libexec/brevlo/brevlo-identbind ]] || {
    echo "package.sh: cmake --install did not install the client and the helper" >&2
    exit 1
}

# --- the package's documents ---
maintainer="Brevlo developers <maintainers@brevlo.org>"
docs=$stage/usr/share/doc/brevlo
mkdir -p "$docs"
cat >"$docs/copyright" <<COPYRIGHT
Brevlo, a small, fast desktop IRC chat client.

Copyright $(date -u -d "@$when" +%Y) the Brevlo developers.

No licence has been granted for Brevlo yet: all rights are reserved by its developers.
COPYRIGHT
cat <<CHANGELOG | gzip -9n >"$docs/changelog.gz"
brevlo ($version) unstable; urgency=medium

  * Version $version, built from the source tree by scripts/package.sh.

 -- $maintainer  $(LC_ALL=C date -u -R -d "@$when")
CHANGELOG

# --- control files ---
control=$stage/DEBIAN
mkdir -p "$control"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/debian"
printf 'Source: brevlo\n\nPackage: brevlo\nArchitecture: any\n' >"$scratch/debian/control"
depends=$(cd "$scratch" && dpkg-shlibdeps -O -e"$stage/usr/bin/brevlo" \
    -e"$stage/usr/libexec/brevlo/brevlo-identbind" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[[ -n $depends ]] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat >"$control/control" <<CONTROL
Package: brevlo
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends, libcap2-bin, adduser, debconf (>= 0.5) | debconf-2.0
Section: net
Priority: optional
Description: small, fast desktop IRC chat client
 Brevlo is a small, fast IRC chat client for the desktop, written with Qt.
 Pick one of the built-in servers and a channel, press Connect, and talk.
 .
 It answers the chat server's ident query (RFC 1413) itself, as the user
 who runs it, when the administrator allows it for the members of the
 brevlo-ident group: a tiny helper, the only part of the package with a
 privilege (the capability to bind port 113), opens the ident port and
 hands it to the client, which runs without any privilege.
CONTROL

# Whoever can run the helper can hold port 113 and answer ident for every connection of the machine, other
# users' too: the question says so, and the answer "no" keeps the helper without its capability.
cat >"$control/templates" <<'TEMPLATES'
Template: brevlo/ident-group
Type: boolean
Default: false
Description: Should members of the brevlo-ident group be able to answer ident?
 IRC servers ask the client's machine, on TCP port 113 (ident, RFC 1413),
 which user owns a connection. Brevlo answers that query itself, through a
 small helper, /usr/libexec/brevlo/brevlo-identbind, that holds the
 capability to bind port 113 and nothing else.
 .
 Whoever runs the helper holds port 113 and answers ident for every
 connection of this machine, other users' too. Enabling this gives the
 helper its capability and lets only the members of the system group
 "brevlo-ident" run it. Without it, Brevlo goes on without an ident answer
 and servers show the user name with a "~" in front.
 .
 For security reasons the default is no. To let a user answer ident, add
 the user to the group with "adduser USER brevlo-ident"; the change takes
 effect at the user's next login. "dpkg-reconfigure brevlo" asks again.
TEMPLATES

cat >"$control/config" <<'CONFIG'
#!/bin/sh
set -e
. /usr/share/debconf/confmodule
db_input high brevlo/ident-group || true
db_go || true
exit 0
CONFIG

cat >"$control/postinst" <<'POSTINST'
#!/bin/sh
set -e
. /usr/share/debconf/confmodule
# The ident bind helper may bind privileged ports, nothing more; it binds port 113 only and exits. Only the
# members of brevlo-ident may run it, and it holds its capability only when the administrator said yes.
helper=/usr/libexec/brevlo/brevlo-identbind
group=brevlo-ident
if [ "$1" = configure ]; then
    if ! getent group "$group" >/dev/null; then
        addgroup --quiet --system "$group"
    fi
    if dpkg-statoverride --list "$helper" >/dev/null; then
        dpkg-statoverride --remove "$helper"
    fi
    db_get brevlo/ident-group
    if [ "$RET" = true ]; then
        # chown takes a file's capabilities away: the override first, then the capability.
        dpkg-statoverride --update --add root "$group" 0750 "$helper"
        if ! setcap cap_net_bind_service=ep "$helper"; then
            echo "brevlo: cannot give $helper its capability; the ident answer needs root" >&2
        fi
    else
        setcap -r "$helper" 2>/dev/null || true
        chown root:root "$helper"
        chmod 0755 "$helper"
    fi
fi
exit 0
POSTINST

cat >"$control/postrm" <<'POSTRM'
#!/bin/sh
set -e
helper=/usr/libexec/brevlo/brevlo-identbind
group=brevlo-ident
case "$1" in
remove | purge)
    if dpkg-statoverride --list "$helper" >/dev/null; then
        dpkg-statoverride --remove "$helper"
    fi
    ;;
esac
if [ "$1" = purge ]; then
    # The group goes with the package unless someone is still in it.
    if getent group "$group" >/dev/null && command -v delgroup >/dev/null; then
        delgroup --quiet --system --only-if-empty "$group" ||
            echo "brevlo: the group $group has members and stays; delgroup $group removes it" >&2
    fi
    if [ -e /usr/share/debconf/confmodule ]; then
        . /usr/share/debconf/confmodule
        db_purge
    fi
fi
exit 0
POSTRM
chmod 755 "$control/config" "$control/postinst" "$control/postrm"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$control/md5sums"

# dpkg-deb takes the modes as they are: directories 755, files 644, programs 755.
find "$stage" -type d -exec chmod 755 {} +
find "$stage/usr/share" -type f -exec chmod 644 {} +
chmod 644 "$control/control" "$control/md5sums" "$control/templates"

deb=$out/brevlo_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "package.sh: $deb"
echo "package.sh: Depends: $(sed -n 's/^Depends: //p' "$control/control")"
