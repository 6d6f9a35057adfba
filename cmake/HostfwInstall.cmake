# What `cmake --install` puts where (the layout is in HostfwLayout.cmake). Two components,
# one Debian package each: "server" (cmpserver and the libraries it needs, the systemd unit)
# and "client" (erphost, the framework, the package, help pages, reports, desktop entry).
# The server's libraries are installed twice, once per component, so that each package
# stands alone and both install side by side.

# What cmpserver loads (readelf -d: NEEDED, followed down); hostfw_net is the client's side of
# the protocol and would bring cpp-httplib into the server package's dependencies.
set(hostfw_server_libraries hostfw_core hostfw_data hostfw_db cmpserver_rules
  cmpserver_transport)
# Each library finds its neighbours in its own folder.
set_target_properties(${hostfw_server_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(cmpserver PROPERTIES INSTALL_RPATH "${HOSTFW_SERVER_RPATH}")

install(TARGETS cmpserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(TARGETS ${hostfw_server_libraries}
  LIBRARY DESTINATION ${HOSTFW_SERVER_LIBDIR} COMPONENT server)

# The unit and the environment file's template belong to the Debian package (the unit names
# the packaged program's path); README "Installing" says how they are used.
set(HOSTFW_PACKAGED_BINDIR /usr/${CMAKE_INSTALL_BINDIR})
# Two units from one file: cmpserver.service, and the template cmpserver@.service, whose
# instance NAME reads /etc/cmpserver/NAME.env and keeps its data in /var/lib/cmpserver/NAME.
set(HOSTFW_UNIT_NAME cmpserver)
set(HOSTFW_UNIT_ENV cmpserver)
set(HOSTFW_UNIT_STATE cmpserver)
set(HOSTFW_UNIT_ENV_NOTE "Made by the package when\n# missing, with a secret of its own.")
configure_file(${CMAKE_SOURCE_DIR}/server/deploy/cmpserver.service.in
  ${CMAKE_BINARY_DIR}/deploy/cmpserver.service @ONLY)
set(HOSTFW_UNIT_NAME "cmpserver %i")
set(HOSTFW_UNIT_ENV %i)
set(HOSTFW_UNIT_STATE cmpserver/%i)
set(HOSTFW_UNIT_ENV_NOTE "Written by the\n# administrator from /usr/share/cmpserver/instance.env.")
configure_file(${CMAKE_SOURCE_DIR}/server/deploy/cmpserver.service.in
  ${CMAKE_BINARY_DIR}/deploy/cmpserver@.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/deploy/cmpserver.service
  ${CMAKE_BINARY_DIR}/deploy/cmpserver@.service
  DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/server/deploy/cmpserver.env
  ${CMAKE_SOURCE_DIR}/server/deploy/instance.env
  DESTINATION ${CMAKE_INSTALL_DATADIR}/cmpserver COMPONENT server)

if(HOSTFW_BUILD_GUI)
  set(hostfw_client_libraries ${hostfw_server_libraries} hostfw_net hostfw_ui hostfw_report)
  set_target_properties(hostfw_net hostfw_ui hostfw_report PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(erphost PROPERTIES INSTALL_RPATH "${HOSTFW_CLIENT_RPATH}")

  install(TARGETS erphost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
  install(TARGETS ${hostfw_client_libraries} cmp01100
    LIBRARY DESTINATION ${HOSTFW_CLIENT_LIBDIR} COMPONENT client)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/help/ DESTINATION ${HOSTFW_DATADIR}/help
    COMPONENT client FILES_MATCHING PATTERN "*.html" PATTERN "*.css" PATTERN "*.png")
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/reports/ DESTINATION ${HOSTFW_DATADIR}/reports
    COMPONENT client FILES_MATCHING PATTERN "*.json")
  install(FILES ${CMAKE_SOURCE_DIR}/host/erphost.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
  install(FILES ${CMAKE_SOURCE_DIR}/host/erphost.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)
endif()

# The manual pages, made from each program's --help and --version (help2man).
find_program(HELP2MAN help2man REQUIRED)
# A sanitized build runs the programs here too; a leak report at exit is no manual page.
set(hostfw_man_env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8)
# Compressed, as Debian keeps manual pages (man reads them so). The title is the include file's
# [NAME] section: help2man reads that file as UTF-8, while a --name argument would be taken as
# Latin-1 and come out double encoded.
function(hostfw_add_man_page program component include)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env ${hostfw_man_env}
      ${HELP2MAN} --no-info --locale=C.UTF-8 --section=1 --include=${include}
      --output=${page} $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${program} ${include}
    COMMENT "Manual page of ${program}" VERBATIM)
  add_custom_target(${program}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
hostfw_add_man_page(cmpserver server ${CMAKE_SOURCE_DIR}/server/deploy/cmpserver.h2m)
if(HOSTFW_BUILD_GUI)
  hostfw_add_man_page(erphost client ${CMAKE_SOURCE_DIR}/host/erphost.h2m)
endif()

# Installing (and cpack, and the install and package tests) takes the build as it is: the
# tests must not start a build of the tree while other tests run from it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
