# Runs at install time: the station's unit, naming qz-flash and the config file where this
# install puts them, and the example config. Under the prefix /usr (the Debian package) they
# go to the system's own places, /lib/systemd/system and /etc; under any other prefix, below
# it. A config already there is the line's own and is kept.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
if(prefix STREQUAL "/usr")
    set(sysconfdir /etc)
    set(unitdir /lib/systemd/system)
else()
    set(sysconfdir "${prefix}/etc")
    set(unitdir "${prefix}/lib/systemd/system")
endif()

set(QZ_FLASH "${prefix}/${QZ_BINDIR}/qz-flash")
set(QZ_STATION_CONFIG "${sysconfdir}/qz-firmware-upgrade/station.toml")
configure_file("${QZ_SERVICE_DIR}/qz-flash-station.service.in"
    "${QZ_SERVICE_WORK_DIR}/qz-flash-station.service" @ONLY)
file(INSTALL DESTINATION "${unitdir}" TYPE FILE
    FILES "${QZ_SERVICE_WORK_DIR}/qz-flash-station.service")
if(NOT EXISTS "$ENV{DESTDIR}${QZ_STATION_CONFIG}")
    file(INSTALL DESTINATION "${sysconfdir}/qz-firmware-upgrade" TYPE FILE
        FILES "${QZ_SERVICE_DIR}/station.toml")
endif()
