#!/usr/bin/env bash
# Installs what building and testing Vantel needs on Debian 12, then configures the build.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
          libsqlite3-dev libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
          qt6-translations-l10n pkg-config pcscd libpcsclite-dev vsmartcard-vpcd python3
          postgresql libpq-dev)
bash scripts/install-missing.sh "${packages[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
