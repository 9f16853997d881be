// Unscrambling the stub runs on every launch, before the first frame, on
// files of tens of MiB. The yardstick is memcpy of the same buffer: reading
// the stub and copying it is the least any launch pays, and the keystream
// should cost no more than that (at least memcpy's speed from 64 KiB on).
// Wall-clock time throughout, since large buffers use helper threads.

#include "bench/processors.h"
#include "package/stub_keystream.h"
#include "package/stub_keystream_kernels.h"
#include "bench/package/keystream_bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kMiB = 1 << 20;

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

// One spinning thread per processor, unpinned, for as long as it lives: a
// machine with every core busy, where the unscrambling threads share cores
// with the load rather than having idle ones to themselves.
class LoadEveryCore {
 public:
  LoadEveryCore() {
    for (unsigned i = 0, n = lp::bench::processorsToUse(); i < n; ++i) {
      spinners_.emplace_back([this] {
        volatile uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  ~LoadEveryCore() {
    stop_.store(true);
    for (std::thread& spinner : spinners_) spinner.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

// memcpy, the player's unscrambling and the same kernel on one thread, side
// by side in each iteration so that all three see the same machine. Small
// buffers repeat each step enough times (half a MiB in all) for the clock to
// resolve it. Counters: "vs_memcpy" is the unscrambling's speed over
// memcpy's (goal: >= 1 from 64 KiB), "vs_one_thread" over one thread's
// (goal: >= 1 everywhere, loaded or not).
// Arguments: buffer size, whether every core is loaded.
void BM_StubKeystreamVsMemcpy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const size_t n = static_cast<size_t>(state.range(0));
  constexpr size_t kTurns = 8;
  const size_t repeats = std::max<size_t>(1, kMiB / 2 / n);
  const std::vector<uint8_t> source = filledBuffer(n);
  std::vector<uint8_t> target = filledBuffer(n);
  std::vector<uint8_t> stub = filledBuffer(n);
  const StubKeystreamKernel kernel = stubKeystreamBestKernel();
  std::optional<LoadEveryCore> load;
  if (state.range(1) != 0) load.emplace();
  Clock::duration copying{};
  Clock::duration unscrambling{};
  Clock::duration oneThread{};
  for (auto _ : state) {
    // The three alternate in short turns, so that a burst of load falls on all of them alike.
    for (size_t turn = 0; turn < kTurns; ++turn) {
      copying += timeCopies(repeats, target, source);
      unscrambling += timeRepeated(repeats, [&] { applyStubKeystream(stub.data(), static_cast<uint32_t>(n)); });
      oneThread +=
          timeRepeated(repeats, [&] { applyStubKeystreamOnThisThread(kernel, stub.data(), static_cast<uint32_t>(n)); });
    }
  }
  load.reset();
  const double bytes = static_cast<double>(state.iterations() * kTurns * repeats) * static_cast<double>(n);
  const double copySeconds = std::chrono::duration<double>(copying).count();
  const double unscrambleSeconds = std::chrono::duration<double>(unscrambling).count();
  const double oneThreadSeconds = std::chrono::duration<double>(oneThread).count();
  state.counters["memcpy_GiB/s"] = bytes / copySeconds / (1024.0 * kMiB);
  state.counters["keystream_GiB/s"] = bytes / unscrambleSeconds / (1024.0 * kMiB);
  state.counters["vs_memcpy"] = copySeconds / unscrambleSeconds;
  state.counters["vs_one_thread"] = oneThreadSeconds / unscrambleSeconds;
}
BENCHMARK(BM_StubKeystreamVsMemcpy)
    ->ArgNames({"bytes", "loaded"})
    ->ArgsProduct({benchmark::CreateRange(1 << 10, 256 * kMiB, 4), {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
