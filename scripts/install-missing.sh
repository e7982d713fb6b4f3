#!/usr/bin/env bash
# Installs those of the given Debian packages that are not installed yet (as root or with sudo).
#   scripts/install-missing.sh PACKAGE...
set -euo pipefail
missing=()
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    # A fresh machine may still be running its own daily apt jobs, or have one cut off: wait for
    # the lock rather than fail, and finish what an interrupted dpkg left half configured.
    apt=(apt-get -o DPkg::Lock::Timeout=600)
    $SUDO "${apt[@]}" update -qq
    if [ -n "$(ls -A /var/lib/dpkg/updates 2>/dev/null)" ]; then
        for _ in $(seq 120); do
            DEBIAN_FRONTEND=noninteractive $SUDO dpkg --configure -a && break
            sleep 5
        done
    fi
    DEBIAN_FRONTEND=noninteractive $SUDO "${apt[@]}" install -y -qq "${missing[@]}"
fi
