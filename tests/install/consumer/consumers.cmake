# The consumers every kind of host builds against mp3decoder::mp3decoder,
# however it got the library.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_C_STANDARD 99)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_C_EXTENSIONS OFF)
add_executable(decode_file ${CMAKE_CURRENT_LIST_DIR}/decode_file.cpp)
target_link_libraries(decode_file PRIVATE mp3decoder::mp3decoder)
# The same decoding from C: the public header must compile as C99.
add_executable(decode_file_c ${CMAKE_CURRENT_LIST_DIR}/decode_file.c)
target_compile_options(decode_file_c PRIVATE -Wall -Wextra -pedantic -Werror)
target_link_libraries(decode_file_c PRIVATE mp3decoder::mp3decoder)
# Built on request only, and it must fail: a host sees the public header
# alone, not the decoder's own folders.
add_executable(internal_header EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/internal_header.c)
target_link_libraries(internal_header PRIVATE mp3decoder::mp3decoder)
