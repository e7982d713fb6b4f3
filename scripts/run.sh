#!/usr/bin/env bash
# Builds Vantel and starts it (with the simulated reader unless Vantel3.ini says otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake --build build --target vantel vantel-vcard
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: starting under a virtual X server (xvfb-run)." >&2
    exec xvfb-run -a build/bin/vantel
fi
exec build/bin/vantel
