#!/usr/bin/env bash
# Installs the Debian packages Brevlo needs that are missing, with apt-get (through sudo when not root).
#   scripts/deps.sh build [PACKAGE...]   what building and running the client takes, and the packages named
#   scripts/deps.sh test [PACKAGE...]    that, plus what the tests take (the real IRC servers among them)
set -euo pipefail

what=${1:-build}
shift || true
# Encrypted connections: Qt's OpenSSL backend loads libssl3 at run time (libqt6network6 depends on it), and
# the system's trusted authorities come from ca-certificates. The TLS tests make their certificates with openssl.
# The man page is made from --help by help2man.
# The transcript's history is compressed with zstd (libzstd-dev, found through pkg-config).
packages=(cmake g++ make pkg-config qt6-base-dev libgl-dev libzstd-dev fonts-dejavu-core fonts-liberation2 libssl3 ca-certificates help2man "$@")
if [[ $what == test ]]; then
    # The tree's check formats with Debian's clang-format (14 on Debian 12): scripts/format.sh --check.
    # The notifications' test starts a session bus of its own with dbus-daemon.
    packages+=(util-linux xvfb xauth xdotool openssl clang-format dbus-daemon)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    sudo=()
    ((EUID == 0)) || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ $what == test ]]; then
    "$(dirname "$0")/install-ircds.sh"
fi
