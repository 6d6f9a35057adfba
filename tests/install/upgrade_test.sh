#!/usr/bin/env bash
# upgrade_test.sh <build dir> <scratch dir> <version> <Debian revision>: an administrator's
# upgrade of cmpserver, with dpkg and the package's own maintainer scripts, in a throw-away
# copy of this system (an overlay of / in a mount namespace of its own, chrooted; nothing
# outside it changes). The old package is this build's, labelled with a lower version, or
# HOSTFW_UPGRADE_FROM_DEB (a package of an earlier release). The old release's data is a
# database at schema 1, as the first releases left it, holding a branch.
#
# Checks: the first install makes the user without adduser's warnings and starts nothing;
# the new package upgrades the old one; the enabled, running service is restarted, a stopped
# one is not; the settings (token secret) and the data are kept; the restarted server
# refuses the old schema with exit code 3 until README's `cmpserver init` migrates it; purge
# removes the settings and keeps the data. Needs root and overlay mounts; skipped (77)
# without them.
set -euo pipefail

if [ "${1:-}" = inside ]; then
    # In the chroot: $2 the old package, $3 the new one, $4 its version, $5 the schema version.
    old_deb=$2 new_deb=$3 new_version=$4 schema=$5
    fail() { echo "FAILED: $*" >&2; exit 1; }
    log=/var/log/systemctl.calls
    env_file=/etc/cmpserver/cmpserver.env
    db=/var/lib/cmpserver/cmpserver.db

    # systemd as the scripts see it: /run/systemd/system exists, and systemctl records what
    # it is asked (enable, start and stop keep their state in /run/units).
    mkdir -p /run/systemd/system /run/units
    # A container's policy-rc.d forbids every start; a server has none.
    rm -f /usr/sbin/policy-rc.d
    cat >/usr/bin/systemctl <<'STUB'
#!/bin/sh
echo "$*" >>/var/log/systemctl.calls
case $1 in
    enable) [ "$2" = --now ] && shift && touch "/run/units/$2.service"
            mkdir -p /etc/systemd/system/multi-user.target.wants
            ln -sf "/usr/lib/systemd/system/$2.service" \
                "/etc/systemd/system/multi-user.target.wants/$2.service" ;;
    stop) rm -f "/run/units/$2" ;;
    is-enabled) [ -e "/etc/systemd/system/multi-user.target.wants/$3" ] ;;
    list-units) for u in /run/units/*; do [ -e "$u" ] && echo "${u##*/} loaded active running x"; done ;;
    --version) echo "systemd 252 (252)" ;;
esac
exit 0
STUB
    chmod +x /usr/bin/systemctl

    out=$(dpkg -i "$old_deb" 2>&1) || fail "dpkg -i of the old package: $out"
    case $out in *arning*|*"can't be accessed"*) fail "the first install warned: $out" ;; esac
    getent passwd cmpserver >/dev/null || fail "no user cmpserver"
    [ "$(stat -c '%U:%G %a' /var/lib/cmpserver)" = "cmpserver:cmpserver 750" ] \
        || fail "/var/lib/cmpserver is $(stat -c '%U:%G %a' /var/lib/cmpserver)"
    secret=$(grep '^CMPSERVER_TOKEN_SECRET=' "$env_file")
    [[ $secret =~ ^CMPSERVER_TOKEN_SECRET=[0-9a-f]{64}$ ]] || fail "no secret of its own"
    ! grep -q 'restart\|start' "$log" || fail "the first install started something: $(cat "$log")"
    echo "ok: $(dpkg-query -W -f='${Package} ${Version}' cmpserver) installed, user, folder, secret"

    # The data an old release left, then the service enabled and started as README says.
    runuser -u cmpserver -- sqlite3 "$db" <"$(dirname "$0")/../../platform/db/migration_001.sqlite.sql"
    runuser -u cmpserver -- sqlite3 "$db" \
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROC) VALUES ('0042', 'Filial antiga', '2026-03-02')"
    systemctl enable --now cmpserver
    : >"$log"

    out=$(dpkg -i "$new_deb" 2>&1) || fail "dpkg -i of the new package: $out"
    case $out in *"Unpacking cmpserver ($new_version) over ("*) ;; *) fail "not an upgrade: $out" ;; esac
    [ "$(dpkg-query -W -f='${Version}' cmpserver)" = "$new_version" ] || fail "dpkg shows no $new_version"
    grep -qx 'try-restart cmpserver.service' "$log" || fail "the running service was not restarted: $(cat "$log")"
    [ "$(grep '^CMPSERVER_TOKEN_SECRET=' "$env_file")" = "$secret" ] || fail "the upgrade changed the secret"
    [ -e /etc/systemd/system/multi-user.target.wants/cmpserver.service ] || fail "no longer enabled"
    echo "ok: upgraded to $new_version, the running service restarted, settings kept"

    # The restarted server finds the old schema: it ends with 3 (no restart loop) and says
    # what to do; init, as README says, migrates; the data is still there.
    set +e
    out=$(runuser -u cmpserver -- sh -c "set -a; . $env_file; cmpserver serve --port 0 \
        --data-dir /var/lib/cmpserver" 2>&1)
    code=$?
    set -e
    [ $code = 3 ] || fail "serve on the old schema exited $code: $out"
    case $out in *"rode cmpserver init"*) ;; *) fail "serve did not say to run init: $out" ;; esac
    out=$(runuser -u cmpserver -- sh -c "set -a; . $env_file; cmpserver init" 2>&1) \
        || fail "cmpserver init: $out"
    case $out in "Banco pronto: "*) ;; *) fail "init said: $out" ;; esac
    [ "$(sqlite3 "$db" 'SELECT MAX(NRVERSAO) FROM SCHEMA_VERSION')" = "$schema" ] \
        || fail "the schema is not at $schema after init"
    [ "$(sqlite3 "$db" "SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '0042'")" = "Filial antiga" ] \
        || fail "the old data is gone"
    echo "ok: serve refused schema 1 with exit code 3; init migrated to $schema; the data kept"

    # A stopped service stays stopped through a reinstall.
    systemctl stop cmpserver.service
    : >"$log"
    dpkg -i "$new_deb" >/dev/null 2>&1 || fail "reinstall"
    ! grep -q 'restart' "$log" || fail "a stopped service was restarted: $(cat "$log")"
    echo "ok: a stopped service is not restarted"

    dpkg --purge cmpserver >/dev/null 2>&1 || fail "purge"
    [ ! -e "$env_file" ] || fail "purge left the settings"
    [ -f "$db" ] || fail "purge removed the database"
    [ ! -e /etc/systemd/system/multi-user.target.wants/cmpserver.service ] || fail "purge left the link"
    echo "ok: purge removed the settings and kept the database"
    exit 0
fi

build=$1 work=$2 version=$3 revision=$4
fail() { echo "FAILED: $*" >&2; exit 1; }
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null || ! command -v sqlite3 >/dev/null; then
    echo "needs root, unshare and sqlite3: skipped"; exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work/upper" "$work/overlay-work" "$work/root"
cpack --config "$build/CPackConfig.cmake" -B "$work/new" -D CPACK_COMPONENTS_ALL=server \
    >"$work/cpack.log" 2>&1 || fail "cpack: $(tail -20 "$work/cpack.log")"
new_deb=$work/new/cmpserver_${version}-${revision}_amd64.deb
[ -f "$new_deb" ] || fail "no $new_deb"
if [ -n "${HOSTFW_UPGRADE_FROM_DEB:-}" ]; then
    old_deb=$HOSTFW_UPGRADE_FROM_DEB
else
    IFS=. read -r major minor _ <<<"$version"
    if [ "$minor" -gt 0 ]; then old_version=$major.$((minor - 1)).0; else old_version=$((major - 1)).99.0; fi
    cpack --config "$build/CPackConfig.cmake" -B "$work/old" -D CPACK_COMPONENTS_ALL=server \
        -D CPACK_PACKAGE_VERSION="$old_version" >>"$work/cpack.log" 2>&1 \
        || fail "cpack of the old package: $(tail -20 "$work/cpack.log")"
    old_deb=$work/old/cmpserver_${old_version}-${revision}_amd64.deb
fi
[ -f "$old_deb" ] || fail "no $old_deb"
dpkg --compare-versions "$(dpkg-deb -f "$old_deb" Version)" lt "$version-$revision" \
    || fail "$old_deb is not older than $version-$revision"
schema=$(sed -n 's/.*{\([0-9]*\), ".*/\1/p' "$here/../../platform/db/schema.cpp" | sort -n | tail -1)
[ -n "$schema" ] || fail "no schema version found in platform/db/schema.cpp"

# The copy of / lives in the overlay's upper folder and goes with the mount namespace.
unshare -m --propagation private bash -c '
    set -e
    root=$1 work=$2; shift 2
    mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/overlay-work" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    exec chroot "$root" bash "$@"' _ "$work/root" "$work" "$here/upgrade_test.sh" inside \
    "$old_deb" "$new_deb" "$version-$revision" "$schema" || fail "the upgrade (above)"
rm -rf "$work"
echo "upgrade: all checks passed"
