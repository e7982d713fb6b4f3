#!/usr/bin/env bash
# Builds the Debian package from the normal build in build/ and prints the package's path.
#   bash scripts/package.sh        then: sudo apt install ./build/packages/vantel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
{
    bash scripts/setup-debian.sh
    # dpkg-shlibdeps (dpkg-dev) works out the dependencies; it needs file.
    bash scripts/install-missing.sh dpkg-dev file
    cmake --build build --target vantel vantel-vcard
    rm -f build/packages/vantel_*.deb
    # The packaged folders are 0755 whatever umask the caller has.
    umask 022
    (cd build && cpack -G DEB)
} >&2
package=$(ls build/packages/vantel_*.deb)
echo "$PWD/$package"
