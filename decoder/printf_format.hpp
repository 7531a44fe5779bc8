// The archetype that the compiler checks the decoder's printf-style
// functions' calls against. A MinGW-w64 build formats with MinGW's own
// printf (the build defines __USE_MINGW_ANSI_STDIO), whose archetype its
// headers name: the system's would not know %zu or %lld.
#pragma once

#include <cstdio>

#ifdef __MINGW_PRINTF_FORMAT
#define MP3_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define MP3_PRINTF_FORMAT printf
#endif
