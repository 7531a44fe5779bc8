/* Must not compile: the library's targets give a host <mp3decoder/mp3decoder.h>
 * and nothing of the source tree, whose folders are the decoder's own. */
#include <decoder/mp3decoder.h>

int main(void) { return 0; }
