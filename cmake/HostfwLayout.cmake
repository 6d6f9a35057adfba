# The installed layout (GNUInstallDirs), and the build tree laid out the same way, so that the
# programs find their files relative to themselves in both (platform/core/install_layout.h):
#   bin/                      erphost, cmpserver
#   <libdir>/erphost/         the framework's libraries and the package cmp01100.so (client)
#   <libdir>/cmpserver/       the libraries the server needs (server; a package of its own)
#   <datadir>/erphost/        help/ and reports/
# The libraries are private to the programs, so they live in folders of their own, found
# through a RUNPATH relative to each binary ($ORIGIN), and the prefix can move.
include(GNUInstallDirs)

set(HOSTFW_CLIENT_LIBDIR ${CMAKE_INSTALL_LIBDIR}/erphost)
set(HOSTFW_SERVER_LIBDIR ${CMAKE_INSTALL_LIBDIR}/cmpserver)
set(HOSTFW_DATADIR ${CMAKE_INSTALL_DATADIR}/erphost)

file(RELATIVE_PATH HOSTFW_PACKAGES_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${HOSTFW_CLIENT_LIBDIR})
file(RELATIVE_PATH HOSTFW_DATA_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${HOSTFW_DATADIR})
file(RELATIVE_PATH hostfw_server_libs_from_bin /${CMAKE_INSTALL_BINDIR} /${HOSTFW_SERVER_LIBDIR})
set(HOSTFW_CLIENT_RPATH "$ORIGIN/${HOSTFW_PACKAGES_FROM_BIN}")
set(HOSTFW_SERVER_RPATH "$ORIGIN/${hostfw_server_libs_from_bin}")

# In the build tree the libraries keep their build RUNPATH; the package goes where the host
# looks for it, and the help pages and reports are links into the source tree (an edit shows
# at once).
set(HOSTFW_BUILD_PACKAGE_DIR ${CMAKE_BINARY_DIR}/${HOSTFW_CLIENT_LIBDIR})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/${HOSTFW_DATADIR})
foreach(folder help reports)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${CMAKE_BINARY_DIR}/${HOSTFW_DATADIR}/${folder}
    SYMBOLIC)
endforeach()
