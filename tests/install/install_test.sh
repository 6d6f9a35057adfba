#!/usr/bin/env bash
# install_test.sh <build dir> <scratch dir> <version>: installs the build into a prefix, moves
# the prefix elsewhere and runs both programs from the moved tree: every path they use at
# run time is relative to the program (RUNPATH $ORIGIN/..., share/erphost).
set -euo pipefail
build=$1 work=$2 version=$3
. "$(dirname "$0")/installed_checks.sh"

rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/first" >"$work/install.log" || fail "cmake --install"
mv "$work/first" "$work/moved"
bin=$work/moved/bin
unset HOSTFW_PACKAGE_DIR HOSTFW_HELP_DIR HOSTFW_REPORTS_DIR LD_LIBRARY_PATH

# Nothing of the build tree may be named in what was installed.
for f in "$bin"/* "$work"/moved/lib/*/*.so; do
    if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
        fail "$f keeps a RUNPATH into the build tree"
    fi
done
[ -s "$work/moved/share/man/man1/cmpserver.1.gz" ] || fail "no manual page of cmpserver"

check_version "$bin/cmpserver" "$version"
check_server "$bin" "$work/server"
if [ -x "$bin/erphost" ]; then
    check_version "$bin/erphost" "$version"
    [ -f "$work/moved/share/erphost/help/10401100.html" ] || fail "help pages not installed"
    [ -f "$work/moved/share/icons/hicolor/scalable/apps/erphost.svg" ] || fail "no icon"
    check_client "$bin" "$work/client"
fi
rm -rf "$work"
echo "install: all checks passed"
