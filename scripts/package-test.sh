#!/usr/bin/env bash
# Builds the Debian package, checks it (lintian, desktop entry, AppStream), installs it, runs the
# installed program as an ordinary user, removes the package and checks the user's files stay.
# Runs as root on a throw-away machine (CI runs it after scripts/test.sh, reusing build/).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package-test.sh: run it as root, it installs the package" >&2; exit 1; }

user=vanteltest
vantel_pid=""
runuser_pid=""
work=$(mktemp -d)
runtime=$(mktemp -d)

fail() { echo "package-test.sh: FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

cleanup() {
    local status=$?
    set +e
    stop_program
    dpkg -s vantel >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq vantel >/dev/null
    id "$user" >/dev/null 2>&1 && userdel -r "$user" 2>/dev/null
    rm -rf "$work" "$runtime"
    [ $status -eq 0 ] && echo "package-test.sh: passed" || echo "package-test.sh: failed" >&2
}
trap cleanup EXIT

# The program is started through runuser; its own pid comes back on fd 3 so it can be ended alone.
stop_program() {
    if [ -n "$vantel_pid" ]; then
        kill "$vantel_pid" 2>/dev/null || true
        wait "$runuser_pid" 2>/dev/null || true
        vantel_pid=""
        runuser_pid=""
    fi
}

# Runs a command as the test user in a clean environment: XDG_CONFIG_HOME and XDG_DATA_HOME
# unset, so their defaults count; a runtime folder of its own, so Qt leaves nothing in /tmp.
as_user() {
    local home
    home=$(getent passwd "$user" | cut -d: -f6)
    (cd "$home" && runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" \
        PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR="$runtime" "$@")
}

mode_owner() { stat -c '%a %U' "$1"; }

bash scripts/install-missing.sh lintian desktop-file-utils appstream python3

step "building the package"
deb=$(bash scripts/package.sh)
[ -f "$deb" ] || fail "scripts/package.sh printed no package"
version=$(dpkg-deb -f "$deb" Version)
echo "$deb ($version)"

step "what the package holds"
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
if grep -E 'Vantel3\.db3|VirtualReader|PcscReaders|backups|/bin/Vantel3\.ini' "$work/contents"; then
    fail "the package holds a user's file"
fi
for f in ./usr/bin/vantel ./usr/bin/vantel-vcard ./usr/share/vantel/Vantel3.ini \
    ./usr/share/doc/vantel/copyright ./usr/share/doc/vantel/changelog.gz; do
    grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done

step "lintian"
lintian --display-info --fail-on error,warning "$deb" || fail "lintian finds errors or warnings"

step "installing"
if dpkg -s vantel >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq vantel >/dev/null
fi
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" >/dev/null
[ "$(dpkg-query -W -f='${Version}' vantel)" = "$version" ] || fail "vantel $version is not installed"

step "installed files"
desktop-file-validate /usr/share/applications/org.vantel.Vantel.desktop ||
    fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/org.vantel.Vantel.metainfo.xml ||
    fail "appstreamcli validate"
template=/usr/share/vantel/Vantel3.ini
[ "$(mode_owner "$template")" = "644 root" ] || fail "$template is $(mode_owner "$template")"
grep -qx 'KeyDataScrambleKey=' "$template" || fail "$template carries a scramble key"
grep -qx 'DefaultProfilePassword=' "$template" || fail "$template carries a password"

step "command line"
if id "$user" >/dev/null 2>&1; then
    userdel -r "$user" 2>/dev/null || true
fi
useradd -m -s /bin/sh "$user"
chown "$user:" "$runtime"
home=$(getent passwd "$user" | cut -d: -f6)
config=$home/.config/vantel
data=$home/.local/share/vantel

out=$(as_user timeout 20 /usr/bin/vantel --version) || fail "vantel --version exits $?"
[ "$out" = "vantel $version" ] || fail "vantel --version prints '$out'"
out=$(as_user timeout 20 /usr/bin/vantel --help) || fail "vantel --help exits $?"
grep -q -- '--version' <<<"$out" || fail "vantel --help does not name --version: $out"
status=0
as_user env QT_QPA_PLATFORM=offscreen timeout 20 /usr/bin/vantel --no-such-option \
    >"$work/out" 2>"$work/err" || status=$?
[ $status -ne 0 ] || fail "vantel --no-such-option exits 0"
[ $status -ne 124 ] || fail "vantel --no-such-option did not end (it started the program?)"
[ -s "$work/err" ] || fail "vantel --no-such-option says nothing on stderr"

step "first start as $user"
exec 3>"$work/pid"
as_user env QT_QPA_PLATFORM=offscreen sh -c 'echo $$ >&3; exec /usr/bin/vantel 3>&-' \
    >"$work/vantel.log" 2>&1 &
runuser_pid=$!
exec 3>&-
for _ in $(seq 50); do
    vantel_pid=$(cat "$work/pid")
    [ -n "$vantel_pid" ] && break
    sleep 0.1
done
[ -n "$vantel_pid" ] || fail "the program did not start"

profiles_in() {
    as_user python3 -c 'import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
print(db.execute("select count(*) from Profiles").fetchone()[0])' "$1" 2>/dev/null
}
ready=""
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ]; do
    kill -0 "$vantel_pid" 2>/dev/null || { cat "$work/vantel.log" >&2; fail "the program ended at its first start"; }
    if grep -Eq '^KeyDataScrambleKey=.+' "$config/Vantel3.ini" 2>/dev/null &&
        [ "$(profiles_in "$data/Vantel3.db3")" = 2 ]; then
        ready=yes
        break
    fi
    sleep 0.5
done
[ -n "$ready" ] || { cat "$work/vantel.log" >&2; fail "no settings with a key and a database with 2 profiles after 60 s"; }
stop_program

for d in "$config" "$data"; do
    [ "$(mode_owner "$d")" = "700 $user" ] || fail "$d is $(mode_owner "$d")"
done
for f in "$config/Vantel3.ini" "$data/Vantel3.db3"; do
    [ "$(mode_owner "$f")" = "600 $user" ] || fail "$f is $(mode_owner "$f")"
done

step "virtual cards as $user"
as_user sh -c 'vantel-vcard new c1 && vantel-vcard put c1 && vantel-vcard list' >"$work/vcard.log" 2>&1 ||
    { cat "$work/vcard.log" >&2; fail "vantel-vcard"; }
grep -q c1 "$work/vcard.log" || fail "vantel-vcard list does not show c1"
[ "$(mode_owner "$data/VirtualReader")" = "700 $user" ] ||
    fail "$data/VirtualReader is $(mode_owner "$data/VirtualReader" 2>&1)"
[ -f "$data/VirtualReader/cards/c1.mfd" ] || fail "c1 is not in $data/VirtualReader"

step "removing the package"
find "$home/.config" "$home/.local" | sort >"$work/files-before"
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -qq vantel >/dev/null
# Without conffiles the removal leaves nothing for apt to purge; dpkg still runs the purge.
dpkg --purge vantel
for f in /usr/bin/vantel /usr/share/vantel; do
    [ ! -e "$f" ] || fail "the package left $f behind"
done
find "$home/.config" "$home/.local" | sort >"$work/files-after"
diff "$work/files-before" "$work/files-after" >&2 || fail "removing the package touched the user's files"
for f in "$config/Vantel3.ini" "$data/Vantel3.db3" "$data/VirtualReader/cards/c1.mfd"; do
    [ -s "$f" ] || fail "$f is gone after the package"
done
