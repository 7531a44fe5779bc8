# Installs the library as a CMake package (find_package(mp3decoder) gives the
# target mp3decoder::mp3decoder) and a pkg-config module (mp3decoder.pc),
# with the public headers under include/mp3decoder/.
include(CMakePackageConfigHelpers)

set(MP3DECODER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mp3decoder)

install(TARGETS mp3decoder EXPORT mp3decoderTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES decoder/mp3decoder.hpp decoder/mp3decoder_context.hpp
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

configure_file(cmake/mp3decoder.pc.in ${CMAKE_CURRENT_BINARY_DIR}/mp3decoder.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mp3decoder.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
