// Unscrambling the stub runs on every launch, before the first frame, on
// files of tens of MiB. The yardstick is memcpy of the same buffer: reading
// the stub and copying it is the least any launch pays, and the keystream
// should cost no more than about as much again (at least half memcpy's
// speed). Wall-clock time throughout, since large buffers use worker threads.

#include "package/stub_keystream.h"
#include "package/stub_keystream_kernels.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t kMiB = 1 << 20;

// Touched up front, so that page faults stay out of the timed loops.
std::vector<uint8_t> filledBuffer(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  return bytes;
}

void BM_Memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> source = filledBuffer(n);
  std::vector<uint8_t> target = filledBuffer(n);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), n);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_Memcpy)->Arg(2 * kMiB)->Arg(64 * kMiB)->UseRealTime()->Unit(benchmark::kMillisecond);

// Arguments: kernel (0 portable, 1 AVX2), buffer size.
void BM_StubKeystream(benchmark::State& state) {
  const auto kernel = state.range(0) == 1 ? StubKeystreamKernel::Avx2 : StubKeystreamKernel::Portable;
  if (!stubKeystreamKernelAvailable(kernel)) {
    state.SkipWithError("this processor lacks the kernel's instructions");
    return;
  }
  const size_t n = static_cast<size_t>(state.range(1));
  std::vector<uint8_t> bytes = filledBuffer(n);
  for (auto _ : state) {
    applyStubKeystreamWith(kernel, bytes.data(), static_cast<uint32_t>(n));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_StubKeystream)
    ->ArgNames({"avx2", "bytes"})
    ->ArgsProduct({{0, 1}, {2 * kMiB, 64 * kMiB}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The two side by side in each iteration, so that both see the same machine
// load; "vs_memcpy" is the keystream's speed over memcpy's (goal: >= 0.5).
void BM_StubKeystreamVsMemcpy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> source = filledBuffer(n);
  std::vector<uint8_t> target = filledBuffer(n);
  std::vector<uint8_t> stub = filledBuffer(n);
  Clock::duration copying{};
  Clock::duration unscrambling{};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    std::memcpy(target.data(), source.data(), n);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
    const Clock::time_point t1 = Clock::now();
    applyStubKeystream(stub.data(), static_cast<uint32_t>(n));
    benchmark::ClobberMemory();
    const Clock::time_point t2 = Clock::now();
    copying += t1 - t0;
    unscrambling += t2 - t1;
  }
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(n);
  const double copySeconds = std::chrono::duration<double>(copying).count();
  const double unscrambleSeconds = std::chrono::duration<double>(unscrambling).count();
  state.counters["memcpy_GiB/s"] = bytes / copySeconds / (1024.0 * kMiB);
  state.counters["keystream_GiB/s"] = bytes / unscrambleSeconds / (1024.0 * kMiB);
  state.counters["vs_memcpy"] = copySeconds / unscrambleSeconds;
}
BENCHMARK(BM_StubKeystreamVsMemcpy)->Arg(64 * kMiB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
