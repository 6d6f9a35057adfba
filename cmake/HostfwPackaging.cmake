# The Debian packages (cpack -G DEB, run by scripts/package): one per install component.
#   cmpserver: the application server as a systemd service under its own user
#   erphost:   the client with the framework, the package cmp01100, reports and help
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME erp-cmp01100)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${HOSTFW_DEBIAN_REVISION})
# Who builds the packages names himself, as dch does (DEBFULLNAME, DEBEMAIL), or sets
# HOSTFW_MAINTAINER; the default is an address no one receives, but a valid one.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(hostfw_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(hostfw_default_maintainer "Equipe de Compras <compras@example.com>")
endif()
set(HOSTFW_MAINTAINER "${hostfw_default_maintainer}" CACHE STRING
  "Maintainer of the Debian packages, \"Name <email>\"")
set(CPACK_PACKAGE_VENDOR "Compras")
set(CPACK_PACKAGE_CONTACT "${HOSTFW_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server)
if(HOSTFW_BUILD_GUI)
  list(APPEND CPACK_COMPONENTS_ALL client)
endif()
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
# Its own (empty) scripts, or CPack writes ldconfig calls for the private libraries.
set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/erphost/postinst ${CMAKE_SOURCE_DIR}/packaging/erphost/postrm)
set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Each package's /usr/share/doc: the licence in Debian's form and the changelog, whose first
# entry is the package's version.
set(hostfw_package_version ${PROJECT_VERSION}-${HOSTFW_DEBIAN_REVISION})
set(hostfw_component_packages server:cmpserver)
if(HOSTFW_BUILD_GUI)
  list(APPEND hostfw_component_packages client:erphost)
endif()
foreach(component_package IN LISTS hostfw_component_packages)
  string(REPLACE ":" ";" pair ${component_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  set(doc ${CMAKE_BINARY_DIR}/packaging/${package})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${doc}/changelog.Debian @ONLY)
  file(READ ${doc}/changelog.Debian changelog LIMIT 200)
  if(NOT changelog MATCHES "^${package} \\(${hostfw_package_version}\\)")
    message(FATAL_ERROR "packaging/changelog.in: the first entry is not ${hostfw_package_version}:"
      " add the release's entry on top (RELEASING.md)")
  endif()
  add_custom_command(OUTPUT ${doc}/changelog.Debian.gz
    COMMAND gzip -9nkf ${doc}/changelog.Debian
    DEPENDS ${doc}/changelog.Debian VERBATIM)
  add_custom_target(${package}_changelog ALL DEPENDS ${doc}/changelog.Debian.gz)
  install(FILES ${doc}/changelog.Debian.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  # What lintian is told to let pass, each with its reason in the file.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian/${package}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
endforeach()

include(CPack)
