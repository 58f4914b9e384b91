# The Debian package. scripts/package runs `cpack -G DEB` in a release build;
# the package holds everything `cmake --install` installs, so a new program
# goes in with its own install() line and a new man page with one
# penspool_install_man_page() line.
include(GNUInstallDirs)

set(PENSPOOL_MAINTAINER "PENSPOOL developers <penspool@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

# Debian keeps man pages and changelogs compressed, at the highest level and
# without a time stamp (-n), so the same sources give the same package.
function(penspool_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  get_filename_component(name ${output} NAME)
  add_custom_target(gzip_${name} ALL DEPENDS ${output})
endfunction()

# Installs the man page `source` (its section is its extension) compressed.
function(penspool_install_man_page source)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${name})
  penspool_gzip(${CMAKE_SOURCE_DIR}/${source} ${CMAKE_BINARY_DIR}/man/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

# systemd's units directory (/lib/systemd/system on Debian 12). A unit is
# installed as a file only: the package has no maintainer script that
# enables it, so it stays disabled until the user enables it.
pkg_get_variable(PENSPOOL_SYSTEMD_UNIT_DIR_DEFAULT systemd systemdsystemunitdir)
if(NOT PENSPOOL_SYSTEMD_UNIT_DIR_DEFAULT)
  set(PENSPOOL_SYSTEMD_UNIT_DIR_DEFAULT /lib/systemd/system)
endif()
set(PENSPOOL_SYSTEMD_UNIT_DIR ${PENSPOOL_SYSTEMD_UNIT_DIR_DEFAULT}
    CACHE PATH "Where systemd units are installed")

# Installs the systemd unit `source`.
function(penspool_install_systemd_unit source)
  install(FILES ${CMAKE_SOURCE_DIR}/${source} DESTINATION ${PENSPOOL_SYSTEMD_UNIT_DIR})
endfunction()

# CUPS runs the backends of its ServerBin/backend directory, whatever the
# install prefix: `cups-config --serverbin` names it (/usr/lib/cups on
# Debian). A backend owned by root with no group or other write or execute
# bit is run as root, which opening a serial device of the group dialout
# needs; `cmake --install` as root makes it root's.
find_program(PENSPOOL_CUPS_CONFIG cups-config)
set(PENSPOOL_CUPS_SERVERBIN_DEFAULT /usr/lib/cups)
if(PENSPOOL_CUPS_CONFIG)
  execute_process(COMMAND ${PENSPOOL_CUPS_CONFIG} --serverbin
                  OUTPUT_VARIABLE PENSPOOL_CUPS_SERVERBIN_DEFAULT OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(PENSPOOL_CUPS_BACKEND_DIR ${PENSPOOL_CUPS_SERVERBIN_DEFAULT}/backend
    CACHE PATH "Where the CUPS backend is installed (cups-config --serverbin, then /backend)")

# Installs the backend program `target` into PENSPOOL_CUPS_BACKEND_DIR,
# mode 0700.
function(penspool_install_cups_backend target)
  install(TARGETS ${target} RUNTIME DESTINATION ${PENSPOOL_CUPS_BACKEND_DIR}
          PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

string(TIMESTAMP PENSPOOL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
penspool_gzip(${CMAKE_BINARY_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES README.md packaging/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Why the backend's mode is not the usual 0755.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME penspool)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME penspool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT ${PENSPOOL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send plot files to a pen plotter on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "PENSPOOL sends plot files (HP-GL, HP-GL/2, PostScript or a plotter maker's
own language) byte for byte to a pen plotter or page printer on a serial port,
with the line settings, pacing, flow control and handshake the plotter needs,
and shows a full-screen status display while it sends. Its CUPS backend
(device URIs penspool:/dev/ttyUSB0...) shares a plotter as a print queue.
The virtual plotter vplotter, an HP-GL pen plotter on a pseudo-terminal with
a buffer, XON/XOFF and the device-control queries, lets it be tried without
a plotter.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# vplotter --preview draws with hp2xx.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS hp2xx)
set(CPACK_STRIP_FILES ON)
include(CPack)
