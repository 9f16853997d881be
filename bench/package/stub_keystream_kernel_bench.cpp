// Each keystream kernel on the calling thread alone, beside memcpy of the
// same size: how far one thread's kernel is from the copy it is held to,
// before any helper joins in. Counter "vs_memcpy" is the kernel's speed over
// memcpy's, measured in alternating turns so that both see the same machine.

#include "package/stub_keystream_kernels.h"
#include "bench/package/keystream_bench_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

constexpr int64_t kKiB = 1 << 10;
constexpr int64_t kMiB = 1 << 20;

// Arguments: kernel (0 portable, 1 AVX2, 2 AVX-512), buffer size.
void BM_KernelOnOneThreadVsMemcpy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto kernel = static_cast<StubKeystreamKernel>(state.range(0));
  if (!stubKeystreamKernelAvailable(kernel)) {
    state.SkipWithError("this processor lacks the kernel's instructions");
    return;
  }
  const size_t n = static_cast<size_t>(state.range(1));
  const size_t repeats = std::max<size_t>(1, 4 * kMiB / n);
  const std::vector<uint8_t> source = filledBuffer(n);
  std::vector<uint8_t> target = filledBuffer(n);
  std::vector<uint8_t> stub = filledBuffer(n);
  Clock::duration copying{};
  Clock::duration unscrambling{};
  for (auto _ : state) {
    copying += timeCopies(repeats, target, source);
    unscrambling +=
        timeRepeated(repeats, [&] { applyStubKeystreamOnThisThread(kernel, stub.data(), static_cast<uint32_t>(n)); });
  }
  const double bytes = static_cast<double>(state.iterations() * repeats) * static_cast<double>(n);
  const double copySeconds = std::chrono::duration<double>(copying).count();
  const double unscrambleSeconds = std::chrono::duration<double>(unscrambling).count();
  state.counters["memcpy_GiB/s"] = bytes / copySeconds / (1024.0 * kMiB);
  state.counters["kernel_GiB/s"] = bytes / unscrambleSeconds / (1024.0 * kMiB);
  state.counters["vs_memcpy"] = copySeconds / unscrambleSeconds;
}
BENCHMARK(BM_KernelOnOneThreadVsMemcpy)
    ->ArgNames({"kernel", "bytes"})
    ->ArgsProduct({{0, 1, 2}, {64 * kKiB, 1 * kMiB, 16 * kMiB, 128 * kMiB}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
