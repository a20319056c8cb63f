# CLI11, nlohmann-json and toml++ for a cross build: header-only, so the build machine's Debian
# packages serve any target. Their folders are linked into one folder of the build, which is
# the only include path added: /usr/include itself would bring the build machine's C library
# headers in ahead of the target's.
set(QZ_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(folder CLI nlohmann toml++)
    if(NOT EXISTS /usr/include/${folder})
        message(FATAL_ERROR "/usr/include/${folder} is missing: install libcli11-dev, "
                            "nlohmann-json3-dev and libtomlplusplus-dev")
    endif()
    file(MAKE_DIRECTORY ${QZ_HOST_HEADERS})
    file(CREATE_LINK /usr/include/${folder} ${QZ_HOST_HEADERS}/${folder} SYMBOLIC)
endforeach()

foreach(library CLI11::CLI11 nlohmann_json::nlohmann_json)
    if(NOT TARGET ${library})
        string(REPLACE "::" "_" name ${library})
        add_library(qz_host_${name} INTERFACE)
        target_include_directories(qz_host_${name} SYSTEM INTERFACE ${QZ_HOST_HEADERS})
        add_library(${library} ALIAS qz_host_${name})
    endif()
endforeach()

add_library(qz_toml_headers INTERFACE)
target_include_directories(qz_toml_headers SYSTEM INTERFACE ${QZ_HOST_HEADERS})
target_compile_definitions(qz_toml_headers INTERFACE TOML_HEADER_ONLY=1)
