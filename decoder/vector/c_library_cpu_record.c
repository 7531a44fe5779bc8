/*
 * Folds glibc's per-feature flags into one bit per extension group, or answers -1 where its header
 * is absent, which sends x86_targets_of_this_cpu to CPUID.
 */
#include "decoder/vector/c_library_cpu_record.h"

#if defined(__x86_64__) || defined(__i386__)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>

int x86_extensions_in_c_library_record(void) {
    const int ssse3 = CPU_FEATURE_ACTIVE(SSE2) && CPU_FEATURE_ACTIVE(SSE3) && CPU_FEATURE_ACTIVE(SSSE3);
    const int sse4 = CPU_FEATURE_ACTIVE(SSE4_1) && CPU_FEATURE_ACTIVE(SSE4_2) && CPU_FEATURE_ACTIVE(POPCNT) &&
                     CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(AES);
    /* ACTIVE, unlike PRESENT, includes the operating system's support, so no XCR0 check is needed
       here. */
    const int avx2 = CPU_FEATURE_ACTIVE(AVX) && CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(FMA) &&
                     CPU_FEATURE_ACTIVE(F16C) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2);
    const int avx3 = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512VL) && CPU_FEATURE_ACTIVE(AVX512DQ) &&
                     CPU_FEATURE_ACTIVE(AVX512BW);
    /* Groups are reported independently: without AES, an AVX2 CPU gives 1 | 4 = 5, and
       x86_targets_of then keeps only HWY_SSSE3. */
    return (ssse3 ? X86_SSSE3_EXTENSIONS : 0) | (sse4 ? X86_SSE4_EXTENSIONS : 0) | (avx2 ? X86_AVX2_EXTENSIONS : 0) |
           (avx3 ? X86_AVX3_EXTENSIONS : 0);
}
#else
/* Not 0, which would pass for a CPU without these extensions and skip the CPUID check. */
int x86_extensions_in_c_library_record(void) { return -1; }
#endif
#endif
