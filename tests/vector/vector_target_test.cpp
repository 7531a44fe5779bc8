// Decodes the conformance streams, the fixtures and the bundled sample once
// with every vector target this machine supports, the portable fallback
// included, and requires the same bytes from each: the kernels only ever
// vectorise independent sums, so no target may round differently.
#include <hwy/detect_targets.h>
#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "decoder/vector/vector_target.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/every_vector_target.hpp"
#include "tests/support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;

struct NamedStream {
    std::string name;
    std::vector<unsigned char> bytes;
};

std::vector<NamedStream> streams_to_compare() {
    std::vector<NamedStream> streams;
    streams.push_back({"sounds/music.mp3", read_file_bytes(MP3_SOURCE_DIR "/sounds/music.mp3")});
    for (const FixtureRecord& f : layer3_fixtures()) {
        streams.push_back({f.file, read_file_bytes(fixture_path(f.file))});
    }
    if (fs::is_directory(MP3_CONFORMANCE_DIR)) {
        for (const auto& entry : fs::directory_iterator(MP3_CONFORMANCE_DIR)) {
            if (entry.path().extension() == ".bit") {
                streams.push_back({entry.path().filename().string(), read_file_bytes(entry.path().string())});
            }
        }
    }
    return streams;
}

// Restores the machine's own targets whatever the test's outcome.
class SimdTargets : public ::testing::Test {
protected:
    void TearDown() override { force_vector_target(0); }
};

// Every sample format, for each has output code of its own per target.
TEST_F(SimdTargets, EveryTargetDecodesTheSameBytes) {
    const std::vector<int64_t> targets = runnable_vector_targets();
    ASSERT_FALSE(targets.empty());
    EXPECT_NE(targets.back() & (HWY_SCALAR | HWY_EMU128), 0) << "the last target is the portable fallback";
    if (targets.size() < 2) GTEST_SKIP() << "only the portable target runs here: nothing to compare it with";
    const std::vector<NamedStream> streams = streams_to_compare();
    ASSERT_GT(streams.size(), 10u);
    const int formats[] = {MP3_SAMPLES_S16, MP3_SAMPLES_S24, MP3_SAMPLES_S32, MP3_SAMPLES_FLOAT};

    // The first target's output and clip count of each stream and format.
    std::vector<DecodeRun> first_runs;
    std::set<size_t> chosen_indices;
    on_every_vector_target([&] {
        ::testing::internal::CaptureStderr();
        size_t run_index = 0;
        for (const NamedStream& stream : streams) {
            for (const int format : formats) {
                const DecodeRun run =
                    decode_whole(stream.bytes, [format](DecoderContext* ctx) { formatMP3(ctx, format); });
                if (first_runs.size() == run_index) {
                    EXPECT_FALSE(run.pcm.empty() && stream.name == "sounds/music.mp3");
                    first_runs.push_back(run);
                } else {
                    const DecodeRun& first = first_runs[run_index];
                    EXPECT_TRUE(run.pcm == first.pcm) << stream.name << " in format " << format << " differs from "
                                                      << vector_target_name(targets.front());
                    EXPECT_EQ(run.totals.clipped_samples, first.totals.clipped_samples) << stream.name;
                }
                ++run_index;
            }
        }
        ::testing::internal::GetCapturedStderr();
        // Every target has its own entry in the kernels' tables.
        chosen_indices.insert(current_version_index());
    });
    EXPECT_EQ(chosen_indices.size(), targets.size());
    // l3-sin1k0db clips; without the conformance streams, the output stages'
    // own tests on every target cover clipping.
    if (fs::is_directory(MP3_CONFORMANCE_DIR)) {
        const auto clips = [](const DecodeRun& run) { return run.totals.clipped_samples > 0; };
        EXPECT_TRUE(std::any_of(first_runs.begin(), first_runs.end(), clips)) << "some stream should clip";
    }
}

TEST_F(SimdTargets, TheBestRunnableTargetRunsUnlessAnotherIsForced) {
    const std::vector<int64_t> targets = runnable_vector_targets();
    EXPECT_EQ(current_vector_target(), targets.front());
    ASSERT_TRUE(force_vector_target(targets.back()));
    EXPECT_EQ(current_vector_target(), targets.back());
    ASSERT_TRUE(force_vector_target(0));
    EXPECT_EQ(current_vector_target(), targets.front());
}

// Two targets at once, and a target this build never compiles (the kernels
// do not allow SVE).
TEST_F(SimdTargets, OnlyOneRunnableTargetCanBeForced) {
    const std::vector<int64_t> targets = runnable_vector_targets();
    std::vector<int64_t> refused = {int64_t(HWY_SVE)};
    if (targets.size() >= 2) refused.push_back(targets.front() | targets.back());
    for (int64_t target : refused) {
        EXPECT_FALSE(force_vector_target(target)) << target;
        EXPECT_EQ(current_vector_target(), targets.front()) << target;
    }
}

// A build of the portable target alone runs nothing else, on every CPU.
TEST(VectorTargetChoice, APortableOnlyBuildRunsThePortableTargetAlone) {
#if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
    const std::vector<int64_t> targets = runnable_vector_targets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_NE(targets.front() & (HWY_SCALAR | HWY_EMU128), 0) << vector_target_name(targets.front());
    EXPECT_EQ(current_vector_target(), targets.front());
#else
    GTEST_SKIP() << "this build compiles vector targets too";
#endif
}

std::string names_of(int64_t targets) {
    std::string names;
    for (int64_t left = targets; left != 0; left &= left - 1) names += std::string(vector_target_name(left & -left)) + " ";
    return names;
}

int64_t runnable_targets_mask() {
    int64_t runnable = 0;
    for (int64_t target : runnable_vector_targets()) runnable |= target;
    return runnable;
}

#if defined(__x86_64__) || defined(__i386__)
// The x86 targets whose extensions the compiler's own check (libgcc's) finds:
// every extension each target's code is compiled with.
int64_t x86_targets_the_compiler_finds() {
    __builtin_cpu_init();
    const bool ssse3 = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("sse3") &&
                       __builtin_cpu_supports("ssse3");
    const bool sse4 = ssse3 && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("pclmul") &&
                      __builtin_cpu_supports("aes");
    const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                      __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c") &&
                      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    return (ssse3 ? HWY_SSSE3 : 0) | (sse4 ? HWY_SSE4 : 0) | (avx2 ? HWY_AVX2 : 0) | (avx3 ? HWY_AVX3 : 0);
}

// Both ways of asking, the C library's record and CPUID itself.
TEST(VectorTargetChoice, X86TargetsAreThoseWhoseExtensionsTheCpuHas) {
    const int64_t expected = x86_targets_the_compiler_finds();
    EXPECT_EQ(names_of(x86_targets_of_this_cpu()), names_of(expected));
    EXPECT_EQ(names_of(x86_targets_by_cpuid()), names_of(expected));
}

TEST(VectorTargetChoice, TheCompiledX86TargetsTheCpuHasAreRunnable) {
    const int64_t x86_targets = HWY_SSSE3 | HWY_SSE4 | HWY_AVX2 | HWY_AVX3;
    EXPECT_EQ(names_of(runnable_targets_mask() & x86_targets),
              names_of(x86_targets_the_compiler_finds() & HWY_TARGETS));
}
#endif

#if defined(__aarch64__) && defined(__linux__)
// NEON needs Advanced SIMD and every part of the cryptography extension that
// its code is compiled with; a CPU that lacks one runs the portable target.
TEST(VectorTargetChoice, NeonRunsWhereTheKernelReportsAdvancedSimdAndCryptography) {
    const unsigned long crypto = HWCAP_AES | HWCAP_PMULL | HWCAP_SHA1 | HWCAP_SHA2;
    const struct {
        unsigned long hwcap;
        int64_t targets;
    } cases[] = {
        {HWCAP_FP | HWCAP_ASIMD | crypto, HWY_NEON},
        {HWCAP_ASIMD | crypto | HWCAP_CRC32 | HWCAP_ATOMICS, HWY_NEON},
        {HWCAP_FP | HWCAP_ASIMD, 0},                       // a Cortex-A72 without cryptography
        {HWCAP_FP | HWCAP_ASIMD | HWCAP_AES | HWCAP_PMULL, 0},  // no SHA
        {crypto, 0},                                       // no Advanced SIMD
        {0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(arm_targets_of_features(c.hwcap), c.targets) << std::hex << c.hwcap;
}

TEST(VectorTargetChoice, TheArmTargetsTheKernelReportsAreRunnable) {
    EXPECT_EQ(names_of(arm_targets_of_this_cpu()), names_of(arm_targets_of_features(getauxval(AT_HWCAP))));
#if HWY_HAVE_RUNTIME_DISPATCH
    EXPECT_EQ(names_of(runnable_targets_mask() & HWY_NEON), names_of(arm_targets_of_this_cpu() & HWY_TARGETS));
#endif
    EXPECT_NE(runnable_targets_mask() & (HWY_SCALAR | HWY_EMU128), 0) << "the portable target runs everywhere";
}
#endif

}  // namespace
