#include "package/stub_keystream.h"

#include "package/stub_keystream_constants.h"
#include "package/stub_keystream_kernels.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define LP_STUB_KEYSTREAM_AVX2 1
#endif

// Stepping the generator byte by byte is one long chain of dependent
// multiplies, far slower than reading the file. We never walk it: the state
// s = c * 2^32 + x moves as s' = a * s mod m (m = a * 2^32 - 1), so the state
// after any number of steps is one modular power away. That lets us start
// many generators at once at evenly spaced points of the buffer, run them
// side by side (sixteen lanes, vectorised where the processor can), and hand
// big buffers to a few threads, each with its own slice.

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t kMultiplier = kStubKeystreamMultiplier;
constexpr uint64_t kModulus = (kMultiplier << 32) - 1;

// Generators running side by side in one slice, and the bytes each one
// produces between two writes (one 64-bit word).
constexpr size_t kLanes = 16;
constexpr size_t kBlock = 8;

// Smaller buffers take under a millisecond on one thread, not worth helpers.
constexpr uint32_t kThreadedFrom = 4u << 20;
constexpr uint32_t kLeastBytesPerThread = 1u << 20;
constexpr unsigned kMostThreads = 8;
static_assert(kThreadedFrom >= kLeastBytesPerThread, "a threaded buffer gives every thread a slice");

uint64_t mulMod(uint64_t x, uint64_t y) {
  return static_cast<uint64_t>(static_cast<Wide>(x) * y % kModulus);
}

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

constexpr uint64_t kSeedWord =
    (uint64_t{kStubKeystreamInitialCarry} << 32) | kStubKeystreamInitialValue;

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
__attribute__((target("avx2"))) void xorLanesAvx2(uint8_t* seg, size_t len, const uint32_t* xIn,
                                                  const uint32_t* cIn) {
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
    for (size_t v = 0; v < kVectors; ++v)
      _mm256_store_si256(reinterpret_cast<__m256i*>(keys + 4 * v), k[v]);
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

unsigned threadCountFor(uint32_t n) {
  if (n < kThreadedFrom) return 1;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min({cores, kMostThreads, static_cast<unsigned>(n / kLeastBytesPerThread)});
}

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
  const unsigned threads = threadCountFor(n);
  if (threads == 1) {
    xorSlice(laneLoop, bytes, n, 0, n);
    return;
  }

  // Slice edges fall on cache-line boundaries, so no two threads write one line.
  const size_t slice = (size_t{n} / threads) & ~size_t{63};
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    const size_t begin = t * slice;
    const size_t end = t + 1 == threads ? n : begin + slice;
    try {
      helpers.emplace_back(xorSlice, laneLoop, bytes, n, begin, end);
    } catch (const std::exception&) {
      // No thread to be had: this slice is done here instead.
      xorSlice(laneLoop, bytes, n, begin, end);
    }
  }
  xorSlice(laneLoop, bytes, n, 0, slice);
  for (std::thread& helper : helpers) helper.join();
}

void applyStubKeystream(uint8_t* bytes, uint32_t n) {
  applyStubKeystreamWith(stubKeystreamBestKernel(), bytes, n);
}

StubKeystreamState stubKeystreamStateAfter(uint64_t steps) {
  const uint64_t s = stateWordAfter(steps);
  return {static_cast<uint32_t>(s), static_cast<uint32_t>(s >> 32)};
}
