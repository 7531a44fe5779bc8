// The vector target the kernels run on: the best of those they are compiled
// for that this CPU runs, found by the decoder's own check of the CPU's
// features on the first call, so that loading the library runs nothing.
// Targets are Highway's HWY_* bits; a lower bit is a better target.
#pragma once

#include <cstdint>
#include <vector>

// The compiled targets this CPU runs, best first. The last is the portable
// fallback, the baseline the whole library is compiled for, which runs on
// every CPU the library does.
std::vector<int64_t> runnable_vector_targets();

// Highway's name of a target: "AVX3", "AVX2", "SSE4", "SSSE3", "SCALAR", ...
const char* vector_target_name(int64_t target);

// Makes every kernel run on `target` from its next call on, so that the tests
// and the benchmark can compare the targets; 0 returns to the best one.
// False, and nothing changes, when this CPU does not run `target`.
bool force_vector_target(int64_t target);

// The target the kernels run on now.
int64_t current_vector_target();

// The entry of the current target in a kernel's table of versions
// (MP3_KERNEL_VERSIONS in vector_dispatch.hpp).
int current_version_index();

#if defined(__x86_64__) || defined(__i386__)
// The x86 targets whose code may run here: the CPU has every extension that
// Highway compiles the target with (its target attribute), and for AVX the
// operating system saves the wider registers. Read from the C library's
// record of the CPU where it keeps one (glibc), made while the process
// loaded: a virtual machine traps the CPUID instruction, at microseconds a
// time, and every process pays that at its start.
int64_t x86_targets_of_this_cpu();

// The same asked of the CPU itself, CPUID and XCR0: the way where the C
// library keeps no record.
int64_t x86_targets_by_cpuid();
#endif

#if defined(__aarch64__) && defined(__linux__)
// The ARM targets whose code may run on a CPU with the features `hwcap`
// reports (the kernel's AT_HWCAP bits).
int64_t arm_targets_of_features(unsigned long hwcap);

// The same for this CPU, as the kernel reports it (getauxval).
int64_t arm_targets_of_this_cpu();
#endif
