/* The x86 extensions the C library recorded while the process loaded, for
 * the decoder's choice of vector target (vector_target.cpp): asking it costs
 * no CPUID instruction, which a virtual machine traps at microseconds a
 * time. In C, because glibc's header for it is C. */
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#ifdef __cplusplus
extern "C" {
#endif

/* The groups of extensions that Highway compiles each x86 target with (its
 * target attribute). */
enum {
    X86_SSSE3_EXTENSIONS = 1,  /* SSE2, SSE3, SSSE3 */
    X86_SSE4_EXTENSIONS = 2,   /* SSE4.1, SSE4.2, POPCNT, PCLMULQDQ, AES */
    X86_AVX2_EXTENSIONS = 4,   /* AVX, AVX2, FMA, F16C, BMI1, BMI2 */
    X86_AVX3_EXTENSIONS = 8    /* AVX-512 F, VL, DQ and BW */
};

/* The groups whose every extension is active, one X86_..._EXTENSIONS bit
 * each: the CPU has it and the operating system saves the registers it
 * uses. -1 where the C library keeps no such record. */
int x86_extensions_in_c_library_record(void);

#ifdef __cplusplus
}
#endif
#endif
