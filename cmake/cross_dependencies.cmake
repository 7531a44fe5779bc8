# A cross build takes from the build machine what serves every architecture:
# the headers of Highway and CLI11, and for the tests GoogleTest's sources
# (Debian's googletest), compiled for the target here. Each header folder is
# reached through a folder of links that holds it alone, so that the build
# machine's C library headers never come before the target's.
set(MP3_HOST_INCLUDE_DIR /usr/include CACHE PATH "The build machine's headers, where a cross build finds Highway and CLI11")
set(MP3_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, which a cross build compiles for the target")

set(MP3_HOST_HEADER_LINKS ${CMAKE_BINARY_DIR}/host-headers)
function(mp3_host_header_package target folder)
  if(NOT EXISTS ${MP3_HOST_INCLUDE_DIR}/${folder})
    message(FATAL_ERROR "the cross build needs ${MP3_HOST_INCLUDE_DIR}/${folder} (Debian: libhwy-dev, libcli11-dev)")
  endif()
  file(MAKE_DIRECTORY ${MP3_HOST_HEADER_LINKS}/${target})
  file(CREATE_LINK ${MP3_HOST_INCLUDE_DIR}/${folder} ${MP3_HOST_HEADER_LINKS}/${target}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${MP3_HOST_HEADER_LINKS}/${target})
endfunction()

# CLI11 the converter's part of the build takes the same way, when it is on.
mp3_host_header_package(hwy::hwy hwy)
if(MP3_BUILD_TESTS)
  if(NOT EXISTS ${MP3_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "the cross build's tests need GoogleTest's sources in ${MP3_GOOGLETEST_SOURCE_DIR} (Debian: googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${MP3_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
