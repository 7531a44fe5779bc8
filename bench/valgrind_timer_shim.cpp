// Valgrind 3.19 does not know the RDTSCP instruction, which Debian's libhwy
// executes in its load-time initialiser (a timer calibration that the decoder
// never uses), so every program linked with libhwy dies under valgrind.
// bench/compare_instructions.sh preloads this library under callgrind; its
// calibration function takes the place of libhwy's, which libhwy's
// initialiser calls through the dynamic linker.
#include <cstdint>

namespace hwy {
namespace platform {

__attribute__((visibility("default"))) uint64_t TimerResolution() { return 1; }

}  // namespace platform
}  // namespace hwy
