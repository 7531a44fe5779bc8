#include "decoder/vector/vector_target.hpp"

#include <hwy/highway.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

#include <atomic>

#include "decoder/mp3decoder.h"
#include "decoder/vector/c_library_cpu_record.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The register state the operating system saves on a context switch (XCR0):
// SSE and AVX state for 256-bit vectors, and the AVX-512 mask and upper
// register state for 512-bit ones.
constexpr uint32_t XCR0_AVX_STATE = 0x06;
constexpr uint32_t XCR0_AVX512_STATE = 0xE6;

uint32_t saved_register_state() {
    uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

bool has_all(unsigned bits, unsigned wanted) { return (bits & wanted) == wanted; }

int64_t x86_targets_of(bool ssse3, bool sse4, bool avx2, bool avx3) {
    return (ssse3 ? HWY_SSSE3 : 0) | (sse4 && ssse3 ? HWY_SSE4 : 0) | (avx2 && sse4 && ssse3 ? HWY_AVX2 : 0) |
           (avx3 && avx2 && sse4 && ssse3 ? HWY_AVX3 : 0);
}
#endif

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
int64_t x86_targets_by_cpuid() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
    unsigned leaf7_ebx = 0, leaf7_ecx = 0, leaf7_edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &leaf7_ebx, &leaf7_ecx, &leaf7_edx) == 0) leaf7_ebx = 0;
    const uint32_t saved_state = has_all(ecx, bit_OSXSAVE) ? saved_register_state() : 0;
    return x86_targets_of(
        has_all(edx, bit_SSE2) && has_all(ecx, bit_SSE3 | bit_SSSE3),
        has_all(ecx, bit_SSE4_1 | bit_SSE4_2 | bit_POPCNT | bit_PCLMUL | bit_AES),
        has_all(ecx, bit_AVX | bit_FMA | bit_F16C) && has_all(leaf7_ebx, bit_AVX2 | bit_BMI | bit_BMI2) &&
            has_all(saved_state, XCR0_AVX_STATE),
        has_all(leaf7_ebx, bit_AVX512F | bit_AVX512VL | bit_AVX512DQ | bit_AVX512BW) &&
            has_all(saved_state, XCR0_AVX512_STATE));
}

int64_t x86_targets_of_this_cpu() {
    const int groups = x86_extensions_in_c_library_record();
    if (groups < 0) return x86_targets_by_cpuid();
    return x86_targets_of((groups & X86_SSSE3_EXTENSIONS) != 0, (groups & X86_SSE4_EXTENSIONS) != 0,
                          (groups & X86_AVX2_EXTENSIONS) != 0, (groups & X86_AVX3_EXTENSIONS) != 0);
}
#endif

#if defined(__aarch64__) && defined(__linux__)
// Highway compiles its NEON target for Advanced SIMD with the cryptography
// extension (its target attribute, "+crypto": AES, PMULL, SHA-1, SHA-256),
// which ARMv8-A leaves optional: some Cortex-A72 and A53 parts, the Raspberry
// Pi 4's among them, lack it, and there the portable target runs.
int64_t arm_targets_of_features(unsigned long hwcap) {
    const unsigned long neon = HWCAP_ASIMD | HWCAP_AES | HWCAP_PMULL | HWCAP_SHA1 | HWCAP_SHA2;
    return (hwcap & neon) == neon ? HWY_NEON : 0;
}

int64_t arm_targets_of_this_cpu() { return arm_targets_of_features(getauxval(AT_HWCAP)); }
#endif

namespace {

// The entry of `target`, one of the compiled targets, in every kernel's
// table of versions (MP3_KERNEL_VERSIONS in vector_dispatch.hpp), which has
// Highway's layout of the dynamic targets.
int version_index_of(int64_t target) {
#if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
    (void)target;
    return 0;
#else
    if ((target & (HWY_SCALAR | HWY_EMU128)) != 0) return HWY_MAX_DYNAMIC_TARGETS;
    // Highway's shift moves the best dynamic target's bit to bit 1.
    return int(hwy::Num0BitsBelowLS1Bit_Nonzero64(uint64_t(HWY_CHOSEN_TARGET_SHIFT(target)))) - 1;
#endif
}

// The compiled targets that run here. The portable fallback always does,
// and so does the baseline where the whole library is compiled for it. On
// 64-bit ARM Linux, Highway compiles NEON with extensions of its own beyond
// the baseline (HWY_HAVE_RUNTIME_DISPATCH), so the kernel's report decides.
// Other architectures' targets above their baseline are not checked for, so
// their baseline is what runs there.
int64_t runnable_mask() {
    static const int64_t mask = [] {
        int64_t targets = HWY_SCALAR | HWY_EMU128;
#if defined(__x86_64__) || defined(__i386__)
        targets |= HWY_STATIC_TARGET | x86_targets_of_this_cpu();
#elif defined(__aarch64__) && defined(__linux__) && HWY_HAVE_RUNTIME_DISPATCH
        targets |= arm_targets_of_this_cpu();
#else
        targets |= HWY_STATIC_TARGET;
#endif
        return targets & HWY_TARGETS;
    }();
    return mask;
}

int64_t best_target() { return runnable_mask() & -runnable_mask(); }

int best_version_index() {
    static const int index = version_index_of(best_target());
    return index;
}

// The target a test or the benchmark forced, 0 for none.
std::atomic<int64_t> forced_target{0};

}  // namespace

std::vector<int64_t> runnable_vector_targets() {
    std::vector<int64_t> targets;
    for (int64_t left = runnable_mask(); left != 0; left &= left - 1) targets.push_back(left & -left);
    return targets;
}

const char* vector_target_name(int64_t target) { return hwy::TargetName(target); }

bool force_vector_target(int64_t target) {
    const bool single_runnable_target = target != 0 && (target & (target - 1)) == 0 && (target & runnable_mask()) != 0;
    if (target != 0 && !single_runnable_target) return false;
    forced_target.store(target, std::memory_order_relaxed);
    return true;
}

int64_t current_vector_target() {
    const int64_t forced = forced_target.load(std::memory_order_relaxed);
    return forced != 0 ? forced : best_target();
}

// Every kernel call asks, so the usual case is a load and a test.
int current_version_index() {
    const int64_t forced = forced_target.load(std::memory_order_relaxed);
    return forced != 0 ? version_index_of(forced) : best_version_index();
}

int vectorTargetCountMP3(void) { return int(runnable_vector_targets().size()); }

const char* vectorTargetNameMP3(int index) {
    const std::vector<int64_t> targets = runnable_vector_targets();
    return index >= 0 && size_t(index) < targets.size() ? vector_target_name(targets[size_t(index)]) : nullptr;
}

const char* vectorTargetMP3(void) { return vector_target_name(current_vector_target()); }
