#include "package/stub_keystream.h"

#include "package/stub_keystream_constants.h"
#include "package/stub_keystream_kernels.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#define LP_STUB_KEYSTREAM_AVX2 1
#endif

// Stepping the generator byte by byte is one long chain of dependent
// multiplies, far slower than reading the file. We never walk it: the state
// s = c * 2^32 + x moves as s' = a * s mod m (m = a * 2^32 - 1), so the state
// after any number of steps is one modular power away. That lets us start
// many generators at once at evenly spaced points of the buffer, run them
// side by side (sixteen lanes, vectorised where the processor can), and share
// big buffers, chunk by chunk, with a few kept threads.

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t kMultiplier = kStubKeystreamMultiplier;
constexpr uint64_t kModulus = (kMultiplier << 32) - 1;

// Generators running side by side in one slice, and the bytes each one
// produces between two writes (one 64-bit word).
constexpr size_t kLanes = 16;
constexpr size_t kBlock = 8;

// Buffers from kSharedFrom on are cut into chunks of kChunk bytes, which the
// calling thread and up to kMostHelpers kept helper threads claim one at a
// time. Below it one thread is done before a helper could be woken.
constexpr size_t kChunk = 512u << 10;
constexpr uint32_t kSharedFrom = 2 * kChunk;
constexpr unsigned kMostHelpers = 7;
static_assert(kChunk % 64 == 0, "chunks start on cache lines, so no two threads write one line");

uint64_t mulMod(uint64_t x, uint64_t y) { return static_cast<uint64_t>(static_cast<Wide>(x) * y % kModulus); }

uint64_t powMod(uint64_t base, uint64_t exponent) {
  uint64_t result = 1;
  base %= kModulus;
  while (exponent != 0) {
    if (exponent & 1) result = mulMod(result, base);
    base = mulMod(base, base);
    exponent >>= 1;
  }
  return result;
}

constexpr uint64_t kSeedWord = (uint64_t{kStubKeystreamInitialCarry} << 32) | kStubKeystreamInitialValue;

// The seed lies strictly between 0 and m, and multiplying by a keeps every
// later state there, which is where s' = a * s mod m equals one step.
static_assert(kStubKeystreamInitialCarry > 0 && kStubKeystreamInitialCarry < kStubKeystreamMultiplier);

// The state after `steps` steps, as the word c * 2^32 + x.
uint64_t stateWordAfter(uint64_t steps) { return mulMod(powMod(kMultiplier, steps), kSeedWord); }

inline void step(uint32_t& x, uint32_t& c) {
  const uint64_t t = kMultiplier * x + c;
  x = static_cast<uint32_t>(t);
  c = static_cast<uint32_t>(t >> 32);
}

// XORs eight keystream bytes into p[0, 8); key byte j belongs to p[j].
inline void xorWord(uint8_t* p, uint64_t keys) {
  if constexpr (std::endian::native == std::endian::big) keys = __builtin_bswap64(keys);
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  word ^= keys;
  std::memcpy(p, &word, sizeof word);
}

// A lane loop runs generator k over seg[k * len, (k + 1) * len) for each of
// the kLanes lanes, lane k starting from (x[k], c[k]); len is a multiple of
// kBlock.
using LaneLoop = void (*)(uint8_t* seg, size_t len, const uint32_t* x, const uint32_t* c);

void xorLanesPortable(uint8_t* seg, size_t len, const uint32_t* xIn, const uint32_t* cIn) {
  uint32_t x[kLanes];
  uint32_t c[kLanes];
  std::copy(xIn, xIn + kLanes, x);
  std::copy(cIn, cIn + kLanes, c);
  for (size_t i = 0; i < len; i += kBlock) {
    uint64_t keys[kLanes] = {};
    for (size_t j = 0; j < kBlock; ++j) {
      for (size_t k = 0; k < kLanes; ++k) {
        keys[k] |= uint64_t{x[k] & 0xFFu} << (8 * j);
        step(x[k], c[k]);
      }
    }
    for (size_t k = 0; k < kLanes; ++k) xorWord(seg + k * len + i, keys[k]);
  }
}

#if LP_STUB_KEYSTREAM_AVX2
// Four lanes a vector, one generator in each 64-bit element: the element
// holds t = a * x + c whole, since vpmuludq reads only its low half (x) and
// the carry is its high half.
__attribute__((target("avx2"))) void xorLanesAvx2(uint8_t* seg, size_t len, const uint32_t* xIn, const uint32_t* cIn) {
  constexpr size_t kVectors = kLanes / 4;
  const __m256i a = _mm256_set1_epi64x(static_cast<long long>(kMultiplier));
  __m256i x[kVectors];
  __m256i c[kVectors];
  // Every loop over the vectors is unrolled, so that x, c and k live in
  // registers rather than in arrays on the stack.
#pragma GCC unroll 4
  for (size_t v = 0; v < kVectors; ++v) {
    x[v] = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xIn + 4 * v)));
    c[v] = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cIn + 4 * v)));
  }
  alignas(32) uint64_t keys[kLanes];
  for (size_t i = 0; i < len; i += kBlock) {
    __m256i k[kVectors];
#pragma GCC unroll 4
    for (size_t v = 0; v < kVectors; ++v) k[v] = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (size_t j = 0; j < kBlock; ++j) {
#pragma GCC unroll 4
      for (size_t v = 0; v < kVectors; ++v) {
        // Each new key byte enters at the top and the older ones move down,
        // so after eight steps the first key is the word's lowest byte.
        k[v] = _mm256_or_si256(_mm256_srli_epi64(k[v], 8), _mm256_slli_epi64(x[v], 56));
        const __m256i t = _mm256_add_epi64(_mm256_mul_epu32(x[v], a), c[v]);
        x[v] = t;
        c[v] = _mm256_srli_epi64(t, 32);
      }
    }
#pragma GCC unroll 4
    for (size_t v = 0; v < kVectors; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(keys + 4 * v), k[v]);
    for (size_t lane = 0; lane < kLanes; ++lane) xorWord(seg + lane * len + i, keys[lane]);
  }
}
#endif

LaneLoop laneLoopFor(StubKeystreamKernel kernel) {
#if LP_STUB_KEYSTREAM_AVX2
  if (kernel == StubKeystreamKernel::Avx2 && stubKeystreamKernelAvailable(kernel)) return xorLanesAvx2;
#endif
  (void)kernel;
  return xorLanesPortable;
}

// The bytes each lane covers when `left` bytes are to be shared among the
// lanes: a multiple of kBlock, and past one cache line an odd number of
// lines, so that the lanes' write positions fall in different cache sets
// (a power-of-two spacing would put all sixteen in one set of the L1).
size_t laneLengthFor(size_t left) {
  constexpr size_t kLine = 64;
  const size_t len = left / (kLanes * kBlock) * kBlock;
  if (len < 2 * kLine) return len;
  const size_t lines = len / kLine;
  return (lines % 2 == 1 ? lines : lines - 1) * kLine;
}

// Applies the keystream of an n-byte buffer to bytes[begin, end).
void xorSlice(LaneLoop laneLoop, uint8_t* bytes, uint32_t n, size_t begin, size_t end) {
  uint64_t s = stateWordAfter(uint64_t{n} + begin);
  uint8_t* p = bytes + begin;
  size_t left = end - begin;

  // What the rounding of the lane length leaves over goes through the
  // lanes again, with shorter lanes, until less than one block a lane is left.
  for (size_t laneLen = laneLengthFor(left); laneLen > 0; laneLen = laneLengthFor(left)) {
    uint32_t x[kLanes];
    uint32_t c[kLanes];
    const uint64_t hop = powMod(kMultiplier, laneLen);
    for (size_t k = 0; k < kLanes; ++k) {
      x[k] = static_cast<uint32_t>(s);
      c[k] = static_cast<uint32_t>(s >> 32);
      s = mulMod(s, hop);
    }
    // s is now the state where the last lane stops: where the rest begins.
    laneLoop(p, laneLen, x, c);
    p += kLanes * laneLen;
    left -= kLanes * laneLen;
  }

  uint32_t x = static_cast<uint32_t>(s);
  uint32_t c = static_cast<uint32_t>(s >> 32);
  for (; left > 0; --left, ++p) {
    *p ^= static_cast<uint8_t>(x);
    step(x, c);
  }
}

// Processors this process may run on that nothing else wants right now: the
// allowed ones less the threads the kernel has runnable, this one included
// (the fourth field of /proc/loadavg, "running/total"). A helper woken on a
// busy machine would only queue behind the others for a time slice.
unsigned idleProcessors() {
  cpu_set_t allowed;
  const unsigned processors =
      ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? static_cast<unsigned>(CPU_COUNT(&allowed)) : 1;
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return processors - 1;
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return processors - 1;
  text[got] = '\0';
  unsigned running = 0;
  unsigned total = 0;
  if (std::sscanf(text, "%*s %*s %*s %u/%u", &running, &total) != 2 || running == 0) return processors - 1;
  return running < processors ? processors - running : 0;
}

// The kept helpers. They sleep until a buffer is shared, claim its chunks
// alongside the caller and go back to sleep; the caller never waits for a
// helper to wake, only for a chunk a helper has already begun, so a shared
// buffer takes at most about one chunk's time longer than on one thread.
class Helpers {
 public:
  static Helpers& shared() {
    // Never destroyed: the helpers sleep on its members until the process ends.
    static Helpers* helpers = new Helpers;
    return *helpers;
  }

  // Applies the keystream of bytes[0, n) with up to `helpers` helpers.
  void share(LaneLoop laneLoop, uint8_t* bytes, uint32_t n, unsigned helpers) {
    std::unique_lock<std::mutex> calling(calling_, std::try_to_lock);
    if (!calling) {
      // Another thread is sharing its buffer: this one is done here.
      xorSlice(laneLoop, bytes, n, 0, n);
      return;
    }
    const Job job{laneLoop, bytes, n, static_cast<uint32_t>((size_t{n} + kChunk - 1) / kChunk)};
    uint32_t generation = 0;
    unsigned woken = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      generation = ++generation_;
      job_ = job;
      done_.store(0, std::memory_order_relaxed);
      cursor_.store(uint64_t{generation} << 32, std::memory_order_release);
      while (started_ < helpers) {
        try {
          std::thread(&Helpers::serve, this).detach();
          ++started_;
        } catch (const std::exception&) {
          break;  // no thread to be had: fewer helpers
        }
      }
      woken = std::min(helpers, started_);
      wanted_ = woken;
    }
    for (unsigned i = 0; i < woken; ++i) wake_.notify_one();

    work(generation, job);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_.load(std::memory_order_acquire) == job.chunks; });
    wanted_ = 0;  // helpers not yet awake stay asleep
  }

 private:
  struct Job {
    LaneLoop laneLoop = nullptr;
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    uint32_t chunks = 0;
  };

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint32_t seen = 0;
    for (;;) {
      wake_.wait(lock, [&] { return wanted_ > 0 && generation_ != seen; });
      seen = generation_;
      --wanted_;
      const Job job = job_;
      lock.unlock();
      work(seen, job);
      lock.lock();
    }
  }

  // Claims and applies chunks of the job of `generation` until none is left.
  // A helper that wakes after its job is over finds the generation changed
  // and touches nothing.
  void work(uint32_t generation, const Job& job) {
    uint64_t cursor = cursor_.load(std::memory_order_acquire);
    for (;;) {
      const uint32_t index = static_cast<uint32_t>(cursor);
      if ((cursor >> 32) != generation || index >= job.chunks) return;
      if (!cursor_.compare_exchange_weak(cursor, cursor + 1, std::memory_order_acq_rel)) continue;
      const size_t begin = index * kChunk;
      xorSlice(job.laneLoop, job.bytes, job.n, begin, std::min<size_t>(job.n, begin + kChunk));
      if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == job.chunks) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.notify_one();
      }
      cursor = cursor_.load(std::memory_order_acquire);
    }
  }

  std::mutex calling_;  // held by the one caller whose buffer is shared

  std::mutex mutex_;
  std::condition_variable wake_;      // helpers wait for a job
  std::condition_variable finished_;  // the caller waits for the last chunk
  Job job_;                           // mutex_
  uint32_t generation_ = 0;           // mutex_: the job's number, 0 before the first
  unsigned wanted_ = 0;               // mutex_: helpers still to join the job
  unsigned started_ = 0;              // mutex_: helper threads running

  // The job's generation in the high half, its next unclaimed chunk in the
  // low half: claiming checks both in one step.
  std::atomic<uint64_t> cursor_{0};
  std::atomic<uint32_t> done_{0};  // chunks of the job finished
};

}  // namespace

bool stubKeystreamKernelAvailable(StubKeystreamKernel kernel) {
  switch (kernel) {
    case StubKeystreamKernel::Portable:
      return true;
    case StubKeystreamKernel::Avx2:
#if LP_STUB_KEYSTREAM_AVX2
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

StubKeystreamKernel stubKeystreamBestKernel() {
  static const StubKeystreamKernel best = stubKeystreamKernelAvailable(StubKeystreamKernel::Avx2)
                                              ? StubKeystreamKernel::Avx2
                                              : StubKeystreamKernel::Portable;
  return best;
}

void applyStubKeystreamWith(StubKeystreamKernel kernel, uint8_t* bytes, uint32_t n) {
  if (n == 0) return;
  const LaneLoop laneLoop = laneLoopFor(kernel);
  const unsigned helpers =
      n < kSharedFrom ? 0 : std::min({idleProcessors(), kMostHelpers, static_cast<unsigned>((n - 1) / kChunk)});
  if (helpers == 0) {
    xorSlice(laneLoop, bytes, n, 0, n);
    return;
  }
  Helpers::shared().share(laneLoop, bytes, n, helpers);
}

void applyStubKeystreamOnThisThread(StubKeystreamKernel kernel, uint8_t* bytes, uint32_t n) {
  if (n != 0) xorSlice(laneLoopFor(kernel), bytes, n, 0, n);
}

void applyStubKeystreamWithHelpers(StubKeystreamKernel kernel, uint8_t* bytes, uint32_t n, unsigned helpers) {
  if (n == 0) return;
  Helpers::shared().share(laneLoopFor(kernel), bytes, n, std::min(helpers, kMostHelpers));
}

void applyStubKeystream(uint8_t* bytes, uint32_t n) { applyStubKeystreamWith(stubKeystreamBestKernel(), bytes, n); }

StubKeystreamState stubKeystreamStateAfter(uint64_t steps) {
  const uint64_t s = stateWordAfter(steps);
  return {static_cast<uint32_t>(s), static_cast<uint32_t>(s >> 32)};
}
