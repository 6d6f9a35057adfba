# The Debian packages (cpack -G DEB, run by scripts/package): one per install component.
#   cmpserver: the application server as a systemd service under its own user
#   erphost:   the client with the framework, the package cmp01100, reports and help
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME erp-cmp01100)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Compras")
set(CPACK_PACKAGE_CONTACT "Compras <compras@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server client)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The programs' own libraries are private (lib/erphost, lib/cmpserver), found by RUNPATH.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/lib ${HOSTFW_BUILD_PACKAGE_DIR})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME cmpserver)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "application server of the purchase calendar
cmpserver serves the purchase calendar methods over HTTP/JSON on SQLite or
PostgreSQL. The package runs it as the systemd service cmpserver, under its own
system user, with its settings in /etc/cmpserver/cmpserver.env.")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/server/deploy/postinst ${CMAKE_SOURCE_DIR}/server/deploy/prerm
  ${CMAKE_SOURCE_DIR}/server/deploy/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME erphost)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "multi-branch purchasing client with the purchase calendar
erphost is the desktop client of the multi-branch purchasing system: the main
window, the purchase calendar module (package cmp01100) with its reports and
help pages. erphost --demo runs on a demo database with the server inside.")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS qt6-translations-l10n)

include(CPack)
