# SPDX-License-Identifier: Apache-2.0
# Debian packages of the products, one per install component:
#   kt3-console     the Qt console, its desktop entry, icon, man page and firewall rules
#   kt3ctl          the command-line tool, its man page and bash, zsh and fish completion
#   kt3-sim         the receiver simulator, its man page and bash completion
#   kt3-exporter    the Prometheus exporter, its man page, systemd unit, firewall rules,
#                   alerting rules and dashboard
#   libkt3comm-dev  the communication library, its headers and CMake package
# `cmake --build <dir> --target package` (or cpack -G DEB in the build tree)
# writes them; only the products this build has are packaged.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(KT3_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KT3_PACKAGING_SUMMARY "KT3 satellite data receivers")

# Man pages from --help, so that they never drift from the programs. A build
# without help2man goes on without them.
find_program(KT3_HELP2MAN help2man)
find_program(KT3_GZIP gzip)
if(NOT KT3_HELP2MAN OR NOT KT3_GZIP)
  message(STATUS "help2man or gzip not found: the man pages of kt3ctl and kt3-sim are not generated")
endif()

# kt3_man_page(target component "name line" [COMMANDS]): COMMANDS adds the
# --help of each of the program's commands; packaging/<target>.h2m holds the
# sections --help does not.
function(kt3_man_page target component name_line)
  if(NOT KT3_HELP2MAN OR NOT KT3_GZIP OR NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(M "COMMANDS" "" "" ${ARGN})
  set(page ${PROJECT_BINARY_DIR}/packaging/man/${target}.1.gz)
  set(extra "")
  if(M_COMMANDS)
    list(APPEND extra -DCOMMANDS_SCRIPT=${KT3_PACKAGING_DIR}/man-commands.sh)
  endif()
  # ENVIRONMENT, EXIT STATUS, EXAMPLES and SEE ALSO, which --help does not hold.
  set(sections ${KT3_PACKAGING_DIR}/${target}.h2m)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${KT3_HELP2MAN} -DGZIP=${KT3_GZIP} -DPROGRAM=$<TARGET_FILE:${target}>
            -DVERSION=${PROJECT_VERSION} "-DNAME_LINE=${name_line}" -DOUTPUT=${page}
            -DSECTIONS=${sections} ${extra} -P ${KT3_PACKAGING_DIR}/man-page.cmake
    DEPENDS ${target} ${KT3_PACKAGING_DIR}/man-page.cmake ${KT3_PACKAGING_DIR}/man-commands.sh ${sections}
    COMMENT "Man page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

set(KT3_PACKAGED_COMPONENTS "")
set(KT3_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

if(TARGET kt3comm)
  list(APPEND KT3_PACKAGED_COMPONENTS libkt3comm-dev)
endif()

if(TARGET kt3ctl)
  list(APPEND KT3_PACKAGED_COMPONENTS kt3ctl)
  kt3_man_page(kt3ctl kt3ctl "manage KT3 satellite data receivers from a shell" COMMANDS)
  install(FILES ${KT3_PACKAGING_DIR}/completions/kt3ctl DESTINATION ${KT3_COMPLETIONS_DIR} COMPONENT kt3ctl)
  install(FILES ${KT3_PACKAGING_DIR}/completions/_kt3ctl DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
          COMPONENT kt3ctl)
  install(FILES ${KT3_PACKAGING_DIR}/completions/kt3ctl.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT kt3ctl)
endif()

if(TARGET kt3-sim)
  list(APPEND KT3_PACKAGED_COMPONENTS kt3-sim)
  kt3_man_page(kt3-sim kt3-sim "simulated KT3 satellite data receivers on loopback addresses")
  install(FILES ${KT3_PACKAGING_DIR}/completions/kt3-sim DESTINATION ${KT3_COMPLETIONS_DIR} COMPONENT kt3-sim)
endif()

if(TARGET kt3-console)
  list(APPEND KT3_PACKAGED_COMPONENTS kt3-console)
  install(FILES ${KT3_PACKAGING_DIR}/kt3-console.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT kt3-console)
  # The console has no --help to take its man page from: this one is written.
  if(KT3_GZIP)
    set(page ${PROJECT_BINARY_DIR}/packaging/man/kt3-console.1)
    configure_file(${KT3_PACKAGING_DIR}/kt3-console.1.in ${page} @ONLY)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${KT3_GZIP} -9 -n -c ${page} > ${page}.gz
      DEPENDS ${page}
      COMMENT "Man page of kt3-console")
    add_custom_target(kt3-console_man_page ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kt3-console)
  endif()
  # The guide is built into the console (Help > Contents); a copy to read without it.
  install(FILES ${PROJECT_SOURCE_DIR}/gui/help/guide.html DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kt3-console
          RENAME user-guide.html COMPONENT kt3-console)
  install(FILES ${PROJECT_SOURCE_DIR}/gui/pictures/logo.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME kt3-console.svg
          COMPONENT kt3-console)
  # ufw and firewalld read their rules from these fixed places only, whatever
  # the prefix; a plain install into a prefix leaves them out, the package
  # (which installs this component alone) carries them.
  install(FILES ${KT3_PACKAGING_DIR}/firewall/kt3-console.ufw DESTINATION /etc/ufw/applications.d
          RENAME kt3-console COMPONENT kt3-console EXCLUDE_FROM_ALL)
  install(FILES ${KT3_PACKAGING_DIR}/firewall/kt3-console.xml DESTINATION /usr/lib/firewalld/services
          COMPONENT kt3-console EXCLUDE_FROM_ALL)
endif()

if(TARGET kt3-exporter)
  list(APPEND KT3_PACKAGED_COMPONENTS kt3-exporter)
  kt3_man_page(kt3-exporter kt3-exporter "serve the status of KT3 receivers to Prometheus")
  install(FILES ${KT3_PACKAGING_DIR}/completions/kt3-exporter DESTINATION ${KT3_COMPLETIONS_DIR}
          COMPONENT kt3-exporter)
  install(FILES ${PROJECT_SOURCE_DIR}/exporter/rules/kt3-alerts.yml
                ${PROJECT_SOURCE_DIR}/exporter/rules/kt3-alerts-test.yml
                ${PROJECT_SOURCE_DIR}/exporter/dashboards/kt3-receivers.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/kt3-exporter COMPONENT kt3-exporter)
  # Fixed places like the console's firewall rules: in the package only.
  install(FILES ${KT3_PACKAGING_DIR}/systemd/kt3-exporter.service DESTINATION /lib/systemd/system
          COMPONENT kt3-exporter EXCLUDE_FROM_ALL)
  install(FILES ${KT3_PACKAGING_DIR}/default/kt3-exporter DESTINATION /etc/default
          COMPONENT kt3-exporter EXCLUDE_FROM_ALL)
  install(FILES ${KT3_PACKAGING_DIR}/firewall/kt3-exporter.ufw DESTINATION /etc/ufw/applications.d
          RENAME kt3-exporter COMPONENT kt3-exporter EXCLUDE_FROM_ALL)
  install(FILES ${KT3_PACKAGING_DIR}/firewall/kt3-exporter.xml DESTINATION /usr/lib/firewalld/services
          COMPONENT kt3-exporter EXCLUDE_FROM_ALL)
endif()

# Every package carries the licence and a changelog in its doc folder, as
# Debian's policy asks. A component is packaged under its own name, so a new
# package gets both by joining KT3_PACKAGED_COMPONENTS above.
set(KT3_DEB_RELEASE 1)
foreach(component IN LISTS KT3_PACKAGED_COMPONENTS)
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${component})
  install(FILES ${KT3_PACKAGING_DIR}/debian/copyright DESTINATION ${doc} COMPONENT ${component})
  if(KT3_GZIP)
    set(KT3_DEB_PACKAGE ${component})
    set(changelog ${PROJECT_BINARY_DIR}/packaging/debian/${component}/changelog.Debian)
    configure_file(${KT3_PACKAGING_DIR}/debian/changelog.in ${changelog} @ONLY)
    add_custom_command(OUTPUT ${changelog}.gz
      COMMAND ${KT3_GZIP} -9 -n -c ${changelog} > ${changelog}.gz
      DEPENDS ${changelog}
      COMMENT "Debian changelog of ${component}")
    add_custom_target(${component}_changelog ALL DEPENDS ${changelog}.gz)
    install(FILES ${changelog}.gz DESTINATION ${doc} COMPONENT ${component})
  endif()
endforeach()

if(NOT KT3_PACKAGED_COMPONENTS)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kt3)
set(CPACK_PACKAGE_VENDOR "KT3 console team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KT3 console team <kt3-console@example.org>")
# Installed through DESTDIR so that the absolute destinations (the firewall
# rules) land in the package root like everything else.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${KT3_PACKAGED_COMPONENTS})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KT3_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_KT3-CONSOLE_PACKAGE_NAME kt3-console)
set(CPACK_DEBIAN_KT3-CONSOLE_PACKAGE_SECTION net)
# Qt loads its platform plugins at run time, out of sight of dpkg-shlibdeps
# (the SVG icon plugins come with libqt6svg6, which the console links).
set(CPACK_DEBIAN_KT3-CONSOLE_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_KT3-CONSOLE_PACKAGE_SUGGESTS "ufw | firewalld")
set(CPACK_DEBIAN_KT3-CONSOLE_PACKAGE_CONTROL_EXTRA ${KT3_PACKAGING_DIR}/debian/kt3-console/conffiles)
set(CPACK_DEBIAN_KT3-CONSOLE_DESCRIPTION
    "Desktop console for ${KT3_PACKAGING_SUMMARY}
The KT3 console finds the receivers on the local network by their status
reports, logs in to one of them, shows its live status and edits its whole
configuration: network settings, satellite tuning, PID filter, IP data,
fixed keys, IP remapping, PAT, CAM programs and password. It saves and loads
configuration files and downloads new firmware.
Firewall rules for ufw and firewalld open the UDP ports the console listens on.")

set(CPACK_DEBIAN_KT3CTL_PACKAGE_NAME kt3ctl)
set(CPACK_DEBIAN_KT3CTL_PACKAGE_SECTION net)
set(CPACK_DEBIAN_KT3CTL_DESCRIPTION
    "Command-line tool for ${KT3_PACKAGING_SUMMARY}
kt3ctl reaches every function of the KT3 communication library from a shell:
discovery, status, every configuration table, configuration files, firmware
download and reboot, with JSON input and output for scripts and monitoring.")

set(CPACK_DEBIAN_KT3-SIM_PACKAGE_NAME kt3-sim)
set(CPACK_DEBIAN_KT3-SIM_PACKAGE_SECTION net)
set(CPACK_DEBIAN_KT3-SIM_DESCRIPTION
    "Simulator of ${KT3_PACKAGING_SUMMARY}
kt3-sim runs any number of simulated KT3 receivers of any kind on loopback
addresses: status reports, every command, the bootloader and fault injection.
It serves tests, demonstrations and training without hardware.")

set(CPACK_DEBIAN_KT3-EXPORTER_PACKAGE_NAME kt3-exporter)
set(CPACK_DEBIAN_KT3-EXPORTER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_KT3-EXPORTER_PACKAGE_SUGGESTS "prometheus, ufw | firewalld")
# The maintainer scripts look after the systemd unit (reload, restart on
# upgrade, stop on removal, the enable links gone on purge).
set(CPACK_DEBIAN_KT3-EXPORTER_PACKAGE_CONTROL_EXTRA
    ${KT3_PACKAGING_DIR}/debian/kt3-exporter/conffiles ${KT3_PACKAGING_DIR}/debian/kt3-exporter/postinst
    ${KT3_PACKAGING_DIR}/debian/kt3-exporter/prerm ${KT3_PACKAGING_DIR}/debian/kt3-exporter/postrm)
set(CPACK_DEBIAN_KT3-EXPORTER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_KT3-EXPORTER_DESCRIPTION
    "Prometheus exporter for ${KT3_PACKAGING_SUMMARY}
kt3-exporter listens for the status reports of every KT3 receiver on the
network and serves their lock state, signal strength, error figures and
packet counters to Prometheus over HTTP (port 9641).
The package carries a systemd unit (not enabled on installation), alerting
rules for Prometheus, a Grafana dashboard, and firewall rules for ufw and
firewalld.")

set(CPACK_DEBIAN_LIBKT3COMM-DEV_PACKAGE_NAME libkt3comm-dev)
set(CPACK_DEBIAN_LIBKT3COMM-DEV_PACKAGE_SECTION libdevel)
# The static library needs libcrypto when a program links it.
set(CPACK_DEBIAN_LIBKT3COMM-DEV_PACKAGE_DEPENDS "libssl-dev")
set(CPACK_DEBIAN_LIBKT3COMM-DEV_DESCRIPTION
    "Communication library for ${KT3_PACKAGING_SUMMARY} (development files)
The KT3 communication library speaks the receivers' UDP protocol: status
reports, discovery and opening, command authentication and every command
area, behind one flat C++ interface.
This package holds the static library, its headers and its CMake package:
find_package(kt3comm) and link kt3::comm.")

include(CPack)
