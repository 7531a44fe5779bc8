# Installs the library as a CMake package (find_package(mp3decoder) gives the
# target mp3decoder::mp3decoder) and a pkg-config module (mp3decoder.pc),
# with the public header under include/mp3decoder/, and the converter.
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
configure_file(cmake/mp3decoder.pc.in ${CMAKE_CURRENT_BINARY_DIR}/mp3decoder.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mp3decoder.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(MP3_BUILD_CONVERTER)
  install(TARGETS mp3towav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES app/mp3towav.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
