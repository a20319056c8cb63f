# Runs at install time: writes the menu entry with the program's path under the prefix being
# installed to, and installs it (file(INSTALL) adds DESTDIR, as for every other file).
# The entry is read from anywhere, so a relative prefix (--prefix local) is made absolute
# from the folder the install runs in.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

function(qz_under_prefix out dir)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "${prefix}/${dir}" PARENT_SCOPE)
    endif()
endfunction()

qz_under_prefix(bindir "${QZ_BINDIR}")
qz_under_prefix(applications_dir "${QZ_APPLICATIONS_DIR}")
set(QZ_INSTALLED_PROGRAM "${bindir}/qz-firmware-upgrade")
# A path with a space is one argument only when quoted.
if(QZ_INSTALLED_PROGRAM MATCHES " ")
    set(QZ_INSTALLED_PROGRAM "\"${QZ_INSTALLED_PROGRAM}\"")
endif()
configure_file("${QZ_DESKTOP_TEMPLATE}" "${QZ_DESKTOP_WORK_DIR}/qz-firmware-upgrade.desktop"
    @ONLY)
file(INSTALL DESTINATION "${applications_dir}" TYPE FILE
    FILES "${QZ_DESKTOP_WORK_DIR}/qz-firmware-upgrade.desktop")
