#!/usr/bin/env bash
# Installs the Debian packages Brevlo needs that are missing, with apt-get (through sudo when not root).
#   scripts/deps.sh build [PACKAGE...]   what building and running the client takes, and the packages named
#   scripts/deps.sh test [PACKAGE...]    that, plus what the tests take (the real IRC servers among them)
set -euo pipefail

what=${1:-build}
shift || true
packages=(cmake g++ make qt6-base-dev libgl-dev fonts-dejavu-core fonts-liberation2 "$@")
if [[ $what == test ]]; then
    packages+=(util-linux xvfb xauth xdotool)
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
