# Installs the library as a CMake package (find_package(mp3decoder) gives the
# target mp3decoder::mp3decoder) and a pkg-config module (mp3decoder.pc),
# with the public header under include/mp3decoder/, the converter, and the
# documentation under share/doc/mp3towav.
include(CMakePackageConfigHelpers)

set(MP3DECODER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mp3decoder)

install(TARGETS mp3decoder EXPORT mp3decoderTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES decoder/mp3decoder.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mp3decoder)
install(EXPORT mp3decoderTargets NAMESPACE mp3decoder:: DESTINATION ${MP3DECODER_CMAKE_DIR})

configure_package_config_file(cmake/mp3decoderConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/mp3decoderConfig.cmake
  INSTALL_DESTINATION ${MP3DECODER_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/mp3decoderConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/mp3decoderConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/mp3decoderConfigVersion.cmake
  DESTINATION ${MP3DECODER_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so that an install with
# `cmake --install --prefix DIR` (a home folder, a staging area) points at
# DIR. A static library brings its dependencies into the host's link: the
# decoder's code needs the C++ runtime and the maths library. Highway is
# none of them: the decoder uses its headers only, and nothing of Highway's
# reaches the host's compile or link.
file(RELATIVE_PATH MP3DECODER_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
if(BUILD_SHARED_LIBS)
  set(MP3DECODER_PC_STATIC_LIBS "")
else()
  set(MP3DECODER_PC_STATIC_LIBS " -lstdc++ -lm")
endif()
# The resampler's and the loudness meter's libraries are loaded at run
# time, not linked: a static host links only the C library's dynamic
# loading calls.
set(MP3DECODER_PC_REQUIRES "")
if((MP3_RESAMPLE OR MP3_LOUDNESS) AND NOT BUILD_SHARED_LIBS AND CMAKE_DL_LIBS)
  string(APPEND MP3DECODER_PC_STATIC_LIBS " -l${CMAKE_DL_LIBS}")
endif()
configure_file(cmake/mp3decoder.pc.in ${CMAKE_CURRENT_BINARY_DIR}/mp3decoder.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mp3decoder.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The documentation is the converter's and the library's alike, so it goes
# under the converter's name, whichever parts a build installs. The licence
# goes with every copy of the library. docs/ holds the guides the README
# points to.
set(MP3_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/mp3towav)
install(FILES README.md DESTINATION ${MP3_INSTALL_DOCDIR})
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
  install(FILES LICENSE DESTINATION ${MP3_INSTALL_DOCDIR})
endif()
if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/docs)
  install(DIRECTORY docs/ DESTINATION ${MP3_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
endif()

if(MP3_BUILD_CONVERTER)
  install(TARGETS mp3towav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES app/mp3towav.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
