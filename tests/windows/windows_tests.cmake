# The tests of the Windows build: the window-free areas' own tests, cross-built with
# GoogleTest from Debian's sources, and the programs that drive the real port classes against
# the simulated device on a COM port. They are programs for Windows, not for the build
# machine, so ctest does not run them: scripts/wine-tests.sh does, under Wine.

# GoogleTest from its sources (Debian's googletest package), built with this toolchain; it
# names its targets GTest::gtest and GTest::gtest_main itself.
set(QZ_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QZ_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The pseudo-terminal pair and the port folder are Linux's own.
add_library(qz_test_support INTERFACE)

# qz_add_test as the areas call it: on Windows a test program is built when all it needs is
# built here too (no Qt, no window, no simulated device in the same process).
function(qz_add_test name)
    cmake_parse_arguments(T "QT" "" "SOURCES;LIBS" ${ARGN})
    if(T_QT)
        return()
    endif()
    foreach(lib ${T_LIBS})
        if(NOT TARGET ${lib})
            return()
        endif()
    endforeach()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest_main ${T_LIBS})
endfunction()

# The areas whose tests need no Linux fixture.
foreach(area core protocol driver)
    add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/${area} ${CMAKE_CURRENT_BINARY_DIR}/${area})
endforeach()

# The real port classes on a COM port that Wine maps to the simulated device's pty.
add_executable(com_port_test ${CMAKE_CURRENT_LIST_DIR}/com_port_test.cpp)
target_link_libraries(com_port_test PRIVATE GTest::gtest_main qz_operations qz_serial)
add_executable(qz-com-upgrade ${CMAKE_CURRENT_LIST_DIR}/com_upgrade_main.cpp)
target_link_libraries(qz-com-upgrade PRIVATE qz_driver)

# qz-flash's Windows pieces that need no port: the device manager's ids and cmd.exe quoting.
add_executable(flash_windows_test ${CMAKE_CURRENT_LIST_DIR}/flash_device_ids_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flash_shell_quote_test.cpp)
target_link_libraries(flash_windows_test PRIVATE GTest::gtest_main qz_flash)
# What a command that cmd.exe ran was handed, for the quoting test.
add_executable(flash_echo_args ${CMAKE_CURRENT_LIST_DIR}/echo_args_main.cpp)
target_link_libraries(flash_echo_args PRIVATE qz_utf16 shell32)
add_dependencies(flash_windows_test flash_echo_args)
# qz-flash.exe double-clicked: started in a console of its own, its window read and a key
# pressed in it.
add_executable(flash_double_click ${CMAKE_CURRENT_LIST_DIR}/double_click_main.cpp)
target_link_libraries(flash_double_click PRIVATE qz_utf16 shell32)
