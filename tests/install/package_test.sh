#!/usr/bin/env bash
# package_test.sh <build dir> <scratch dir> <version> <Debian revision>: makes the Debian
# packages from the build (cpack, no rebuild), unpacks each into a folder of its own
# (dpkg-deb -x) and runs the programs from there with no LD_LIBRARY_PATH: the RUNPATHs must
# find everything. With lintian installed, it must have nothing to say of either package.
set -euo pipefail
build=$1 work=$2 version=$3 revision=$4
. "$(dirname "$0")/installed_checks.sh"

rm -rf "$work" && mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || fail "cpack: $(tail -20 "$work/cpack.log")"
unset HOSTFW_PACKAGE_DIR HOSTFW_HELP_DIR HOSTFW_REPORTS_DIR LD_LIBRARY_PATH

# changelog.Debian.gz: its first entry is the package's version.
check_changelog() {
    local first
    first=$(gzip -dc "$2/usr/share/doc/$1/changelog.Debian.gz" | head -1)
    case $first in "$1 ($version-$revision) "*) ;; *) fail "$1's changelog begins '$first'" ;; esac
    [ -f "$2/usr/share/doc/$1/copyright" ] || fail "$1 has no copyright file"
}

server_deb=$work/out/cmpserver_${version}-${revision}_amd64.deb
[ -f "$server_deb" ] || fail "no $server_deb"
[ "$(dpkg-deb -f "$server_deb" Version)" = "$version-$revision" ] || fail "cmpserver's version"
dpkg-deb -f "$server_deb" Depends | grep -q "libsqlite3" || fail "cmpserver depends on no SQLite"
# The server loads no HTTP client library (that is erphost's side of the protocol).
case $(dpkg-deb -f "$server_deb" Depends) in *httplib*) fail "cmpserver depends on cpp-httplib" ;; esac
dpkg-deb -e "$server_deb" "$work/server-control"
for script in postinst prerm postrm; do
    [ -x "$work/server-control/$script" ] || fail "cmpserver has no $script"
done
dpkg-deb -x "$server_deb" "$work/server"
for unit in cmpserver.service cmpserver@.service; do
    grep -q '^User=cmpserver$' "$work/server/usr/lib/systemd/system/$unit" \
        || fail "$unit does not run as cmpserver"
    grep -q '^RestartPreventExitStatus=2 3$' "$work/server/usr/lib/systemd/system/$unit" \
        || fail "$unit restarts on a configuration or schema error"
done
grep -q '^EnvironmentFile=/etc/cmpserver/%i.env$' \
    "$work/server/usr/lib/systemd/system/cmpserver@.service" || fail "cmpserver@ has no %i.env"
[ -z "$(find "$work/server" -name 'libhostfw_net*')" ] || fail "cmpserver ships libhostfw_net"
check_changelog cmpserver "$work/server"
zcat "$work/server/usr/share/man/man1/cmpserver.1.gz" | grep -qx \
    'cmpserver \\- servidor de aplicação do Calendário de Compras' || fail "the manual's title"
check_version "$work/server/usr/bin/cmpserver" "$version"
check_server "$work/server/usr/bin" "$work/server-run"

client_deb=$work/out/erphost_${version}-${revision}_amd64.deb
if [ -f "$client_deb" ]; then
    dpkg-deb -f "$client_deb" Depends | grep -q "libqt6widgets6" || fail "erphost depends on no Qt"
    dpkg-deb -x "$client_deb" "$work/client"
    [ -f "$work/client/usr/share/applications/erphost.desktop" ] || fail "no desktop entry"
    check_changelog erphost "$work/client"
    check_version "$work/client/usr/bin/erphost" "$version"
    check_client "$work/client/usr/bin" "$work/client-run"
fi
if command -v lintian >/dev/null; then
    # Every tag, informational ones aside; the overrides in the packages hold their reasons.
    said=$(lintian --fail-on none "$work"/out/*.deb 2>&1 | grep -v '^I: \|^N: \|root privileges') \
        || true
    [ -z "$said" ] || fail "lintian: $said"
    echo "ok: lintian has nothing to say"
else
    echo "lintian is not installed: not checked"
fi
rm -rf "$work"
echo "package: all checks passed"
