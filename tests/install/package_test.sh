#!/usr/bin/env bash
# package_test.sh <build dir> <scratch dir> <version>: makes the Debian packages from the
# build (cpack, no rebuild), unpacks each into a folder of its own (dpkg-deb -x) and runs the
# programs from there with no LD_LIBRARY_PATH: the RUNPATHs must find everything.
set -euo pipefail
build=$1 work=$2 version=$3
. "$(dirname "$0")/installed_checks.sh"

rm -rf "$work" && mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || fail "cpack: $(tail -20 "$work/cpack.log")"
unset HOSTFW_PACKAGE_DIR HOSTFW_HELP_DIR HOSTFW_REPORTS_DIR LD_LIBRARY_PATH

server_deb=$work/out/cmpserver_${version}_amd64.deb
[ -f "$server_deb" ] || fail "no $server_deb"
dpkg-deb -f "$server_deb" Depends | grep -q "libsqlite3" || fail "cmpserver depends on no SQLite"
dpkg-deb -e "$server_deb" "$work/server-control"
for script in postinst prerm postrm; do
    [ -x "$work/server-control/$script" ] || fail "cmpserver has no $script"
done
dpkg-deb -x "$server_deb" "$work/server"
grep -q '^User=cmpserver$' "$work/server/usr/lib/systemd/system/cmpserver.service" \
    || fail "the unit does not run as cmpserver"
check_version "$work/server/usr/bin/cmpserver" "$version"
check_server "$work/server/usr/bin" "$work/server-run"

client_deb=$work/out/erphost_${version}_amd64.deb
if [ -f "$client_deb" ]; then
    dpkg-deb -f "$client_deb" Depends | grep -q "libqt6widgets6" || fail "erphost depends on no Qt"
    dpkg-deb -x "$client_deb" "$work/client"
    [ -f "$work/client/usr/share/applications/erphost.desktop" ] || fail "no desktop entry"
    check_version "$work/client/usr/bin/erphost" "$version"
    check_client "$work/client/usr/bin" "$work/client-run"
fi
rm -rf "$work"
echo "package: all checks passed"
