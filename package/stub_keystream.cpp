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
// side by side (sixteen or sixty-four lanes, vectorised where the processor
// can), and share big buffers, chunk by chunk, with a few kept threads.

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t kMultiplier = kStubKeystreamMultiplier;
constexpr uint64_t kModulus = (kMultiplier << 32) - 1;

// Generators running side by side in one pass of a lane loop: sixteen in
// the portable and AVX2 loops, sixty-four in the AVX-512 one, enough
// independent multiply chains to keep every vector unit busy. Each lane
// produces one 64-bit word between two writes.
constexpr size_t kLanes = 16;
constexpr size_t kWideLanes = 64;
constexpr size_t kBlock = 8;

// Buffers from kSharedFrom on are cut into chunks of kChunk bytes, which the
// calling thread and up to kMostHelpers kept helper threads claim one at a
// time. A chunk takes one fast thread about as long as waking a helper
// does, and below kSharedFrom one thread is done before helpers would pay
// for that and for asking the kernel how busy the processors are (a few
// microseconds, a few per cent of a one-thread pass at kSharedFrom).
constexpr size_t kChunk = 1u << 20;
constexpr uint32_t kSharedFrom = 4 * kChunk;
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
// its `lanes` lanes, lane k starting from (x[k], c[k]); len is a multiple of
// kBlock.
struct LaneLoop {
  void (*run)(uint8_t* seg, size_t len, const uint32_t* x, const uint32_t* c);
  size_t lanes;
};

// What a kernel runs over a slice: its widest lane loop first, then a
// narrower one for what is left too short for the first (null when none).
struct LaneLoops {
  LaneLoop wide;
  LaneLoop narrow;
};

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

// GCC 12's AVX-512 intrinsics fill their unused merge operand with a
// deliberately uninitialised value and then warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Eight lanes a vector, eight vectors: the AVX2 loop's scheme, with
// vpshrdq (AVX512-VBMI2) moving each key byte in as one instruction and the
// carry taken from the element's high half when it is added, so that a step
// costs four instructions for eight bytes. The keys of eight blocks are
// turned from one word per lane and block into one cache line per lane, so
// that each lane is XORed a line at a time with whole vectors.
__attribute__((target("avx512f,avx512vbmi2"))) inline void step8(__m512i* t, __m512i* k, __m512i a) {
#pragma GCC unroll 8
  for (size_t j = 0; j < kBlock; ++j) {
#pragma GCC unroll 8
    for (size_t v = 0; v < kWideLanes / 8; ++v) {
      k[v] = _mm512_shrdi_epi64(k[v], t[v], 8);  // (k >> 8) | (x << 56)
      t[v] = _mm512_add_epi64(_mm512_mul_epu32(t[v], a), _mm512_srli_epi64(t[v], 32));
    }
  }
}

// rows[b] holds word b of eight lanes; afterwards rows[l] holds lane l's eight words.
__attribute__((target("avx512f"))) inline void transpose8x8(__m512i* rows) {
  __m512i t[8];
#pragma GCC unroll 4
  for (size_t i = 0; i < 8; i += 2) {
    t[i] = _mm512_unpacklo_epi64(rows[i], rows[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi64(rows[i], rows[i + 1]);
  }
  // t[0]: words 0, 2, 4, 6 of rows 0 and 1 in pairs; t[1]: words 1, 3, 5, 7.
  __m512i u[8];
#pragma GCC unroll 2
  for (size_t i = 0; i < 2; ++i) {
    u[4 * i + 0] = _mm512_shuffle_i64x2(t[i], t[i + 2], 0x88);
    u[4 * i + 1] = _mm512_shuffle_i64x2(t[i], t[i + 2], 0xDD);
    u[4 * i + 2] = _mm512_shuffle_i64x2(t[i + 4], t[i + 6], 0x88);
    u[4 * i + 3] = _mm512_shuffle_i64x2(t[i + 4], t[i + 6], 0xDD);
  }
  // u[0]: words 0 and 4 of rows 0..3, u[2] the same of rows 4..7; u[1], u[3]:
  // words 2 and 6; u[4..7] likewise for the odd words.
#pragma GCC unroll 2
  for (size_t i = 0; i < 2; ++i) {
    rows[i + 0] = _mm512_shuffle_i64x2(u[4 * i + 0], u[4 * i + 2], 0x88);
    rows[i + 4] = _mm512_shuffle_i64x2(u[4 * i + 0], u[4 * i + 2], 0xDD);
    rows[i + 2] = _mm512_shuffle_i64x2(u[4 * i + 1], u[4 * i + 3], 0x88);
    rows[i + 6] = _mm512_shuffle_i64x2(u[4 * i + 1], u[4 * i + 3], 0xDD);
  }
}

__attribute__((target("avx512f,avx512vbmi2"))) void xorLanesAvx512(uint8_t* seg, size_t len, const uint32_t* xIn,
                                                                   const uint32_t* cIn) {
  constexpr size_t kVectors = kWideLanes / 8;
  constexpr size_t kLine = 8 * kBlock;
  // How far ahead of its line each lane asks for the next ones.
  constexpr size_t kPrefetchAhead = 4 * kLine;
  const __m512i a = _mm512_set1_epi64(static_cast<long long>(kMultiplier));
  __m512i t[kVectors];
  __m512i k[kVectors];
#pragma GCC unroll 8
  for (size_t v = 0; v < kVectors; ++v) {
    const __m512i x = _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(xIn + 8 * v)));
    const __m512i c = _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cIn + 8 * v)));
    t[v] = _mm512_or_si512(x, _mm512_slli_epi64(c, 32));
    // Eight steps shift every bit of the start value out before a key is stored.
    k[v] = _mm512_setzero_si512();
  }
  size_t i = 0;
  for (; i + kLine <= len; i += kLine) {
    __m512i keys[kBlock][kVectors];
    for (size_t b = 0; b < kBlock; ++b) {
      step8(t, k, a);
#pragma GCC unroll 8
      for (size_t v = 0; v < kVectors; ++v) keys[b][v] = k[v];
    }
    for (size_t v = 0; v < kVectors; ++v) {
      __m512i rows[8];
#pragma GCC unroll 8
      for (size_t b = 0; b < kBlock; ++b) rows[b] = keys[b][v];
      transpose8x8(rows);
#pragma GCC unroll 8
      for (size_t l = 0; l < 8; ++l) {
        uint8_t* p = seg + (8 * v + l) * len + i;
        if (i + kLine + kPrefetchAhead <= len) __builtin_prefetch(p + kPrefetchAhead, 1);
        _mm512_storeu_si512(p, _mm512_xor_si512(_mm512_loadu_si512(p), rows[l]));
      }
    }
  }
  // Lanes shorter than two lines may end in part of one.
  for (; i < len; i += kBlock) {
    step8(t, k, a);
    alignas(64) uint64_t keys[kWideLanes];
#pragma GCC unroll 8
    for (size_t v = 0; v < kVectors; ++v) _mm512_store_si512(keys + 8 * v, k[v]);
    for (size_t lane = 0; lane < kWideLanes; ++lane) xorWord(seg + lane * len + i, keys[lane]);
  }
}
#pragma GCC diagnostic pop
#endif

LaneLoops laneLoopsFor(StubKeystreamKernel kernel) {
  if (!stubKeystreamKernelAvailable(kernel)) kernel = StubKeystreamKernel::Portable;
  switch (kernel) {
#if LP_STUB_KEYSTREAM_AVX2
    case StubKeystreamKernel::Avx512:
      return {{xorLanesAvx512, kWideLanes}, {xorLanesAvx2, kLanes}};
    case StubKeystreamKernel::Avx2:
      return {{xorLanesAvx2, kLanes}, {}};
#endif
    default:
      return {{xorLanesPortable, kLanes}, {}};
  }
}

// The bytes each lane covers when `left` bytes are to be shared among the
// lanes: a multiple of kBlock, and past one cache line an odd number of
// lines, so that the lanes' write positions fall in different cache sets
// (a power-of-two spacing would put all sixteen in one set of the L1).
size_t laneLengthFor(size_t left, size_t lanes) {
  constexpr size_t kLine = 64;
  const size_t len = left / (lanes * kBlock) * kBlock;
  if (len < 2 * kLine) return len;
  const size_t lines = len / kLine;
  return (lines % 2 == 1 ? lines : lines - 1) * kLine;
}

// Runs `loop` over p[0, left) from state s for as long as a lane gets at
// least a block; what the rounding of the lane length leaves over goes
// through the lanes again, with shorter lanes. Returns the state where the
// bytes left over begin.
uint64_t xorLanes(const LaneLoop& loop, uint64_t s, uint8_t*& p, size_t& left) {
  uint32_t x[kWideLanes];
  uint32_t c[kWideLanes];
  for (size_t laneLen = laneLengthFor(left, loop.lanes); laneLen > 0; laneLen = laneLengthFor(left, loop.lanes)) {
    const uint64_t hop = powMod(kMultiplier, laneLen);
    for (size_t k = 0; k < loop.lanes; ++k) {
      x[k] = static_cast<uint32_t>(s);
      c[k] = static_cast<uint32_t>(s >> 32);
      s = mulMod(s, hop);
    }
    // s is now the state where the last lane stops: where the rest begins.
    loop.run(p, laneLen, x, c);
    p += loop.lanes * laneLen;
    left -= loop.lanes * laneLen;
  }
  return s;
}

// Applies the keystream of an n-byte buffer to bytes[begin, end).
void xorSlice(const LaneLoops& loops, uint8_t* bytes, uint32_t n, size_t begin, size_t end) {
  uint64_t s = stateWordAfter(uint64_t{n} + begin);
  uint8_t* p = bytes + begin;
  size_t left = end - begin;
  s = xorLanes(loops.wide, s, p, left);
  if (loops.narrow.run != nullptr) s = xorLanes(loops.narrow, s, p, left);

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
  void share(const LaneLoops& loops, uint8_t* bytes, uint32_t n, unsigned helpers) {
    std::unique_lock<std::mutex> calling(calling_, std::try_to_lock);
    if (!calling) {
      // Another thread is sharing its buffer: this one is done here.
      xorSlice(loops, bytes, n, 0, n);
      return;
    }
    const Job job{loops, bytes, n, static_cast<uint32_t>((size_t{n} + kChunk - 1) / kChunk)};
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
    LaneLoops loops{};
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
      xorSlice(job.loops, job.bytes, job.n, begin, std::min<size_t>(job.n, begin + kChunk));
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
    case StubKeystreamKernel::Avx512:
#if LP_STUB_KEYSTREAM_AVX2
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512vbmi2");
#else
      return false;
#endif
  }
  return false;
}

StubKeystreamKernel stubKeystreamBestKernel() {
  static const StubKeystreamKernel best = [] {
    for (StubKeystreamKernel kernel : {StubKeystreamKernel::Avx512, StubKeystreamKernel::Avx2})
      if (stubKeystreamKernelAvailable(kernel)) return kernel;
    return StubKeystreamKernel::Portable;
  }();
  return best;
}

void applyStubKeystreamWith(StubKeystreamKernel kernel, uint8_t* bytes, uint32_t n) {
  if (n == 0) return;
  const LaneLoops loops = laneLoopsFor(kernel);
  const unsigned helpers =
      n < kSharedFrom ? 0 : std::min({idleProcessors(), kMostHelpers, static_cast<unsigned>((n - 1) / kChunk)});
  if (helpers == 0) {
    xorSlice(loops, bytes, n, 0, n);
    return;
  }
  Helpers::shared().share(loops, bytes, n, helpers);
}

void applyStubKeystreamOnThisThread(StubKeystreamKernel kernel, uint8_t* bytes, uint32_t n) {
  if (n != 0) xorSlice(laneLoopsFor(kernel), bytes, n, 0, n);
}

void applyStubKeystreamWithHelpers(StubKeystreamKernel kernel, uint8_t* bytes, uint32_t n, unsigned helpers) {
  if (n == 0) return;
  Helpers::shared().share(laneLoopsFor(kernel), bytes, n, std::min(helpers, kMostHelpers));
}

void applyStubKeystream(uint8_t* bytes, uint32_t n) { applyStubKeystreamWith(stubKeystreamBestKernel(), bytes, n); }

StubKeystreamState stubKeystreamStateAfter(uint64_t steps) {
  const uint64_t s = stateWordAfter(steps);
  return {static_cast<uint32_t>(s), static_cast<uint32_t>(s >> 32)};
}
