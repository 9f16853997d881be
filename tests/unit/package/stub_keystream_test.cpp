#include "package/stub_keystream.h"

#include "package/stub_keystream_constants.h"
#include "package/stub_keystream_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t kA = kStubKeystreamMultiplier;
constexpr uint64_t kModulus = (kA << 32) - 1;
constexpr uint64_t kPeriod = (kModulus - 1) / 2;
constexpr uint32_t kMiB = 1u << 20;

uint64_t mulMod(uint64_t x, uint64_t y, uint64_t m) { return static_cast<uint64_t>(static_cast<Wide>(x) * y % m); }

uint64_t powMod(uint64_t base, uint64_t exponent, uint64_t m) {
  uint64_t result = 1 % m;
  base %= m;
  for (; exponent != 0; exponent >>= 1) {
    if (exponent & 1) result = mulMod(result, base, m);
    base = mulMod(base, base, m);
  }
  return result;
}

// Miller-Rabin with the first twelve primes as bases, which decides
// primality for every 64-bit number without error.
bool isPrime(uint64_t n) {
  const uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  if (n < 2) return false;
  for (uint64_t p : bases) {
    if (n % p == 0) return n == p;
  }
  uint64_t d = n - 1;
  int twos = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++twos;
  }
  for (uint64_t base : bases) {
    uint64_t x = powMod(base, d, n);
    if (x == 1 || x == n - 1) continue;
    bool witness = true;
    for (int r = 1; r < twos && witness; ++r) {
      x = mulMod(x, x, n);
      if (x == n - 1) witness = false;
    }
    if (witness) return false;
  }
  return true;
}

const StubKeystreamState kSeed{kStubKeystreamInitialValue, kStubKeystreamInitialCarry};

void step(StubKeystreamState& s) {
  const uint64_t t = kA * s.x + s.c;
  s.x = static_cast<uint32_t>(t);
  s.c = static_cast<uint32_t>(t >> 32);
}

// The keystream word for word as defined; every fast path is held to it.
void oracleKeystream(uint8_t* bytes, uint32_t n) {
  if (n == 0) return;
  StubKeystreamState s = kSeed;
  for (uint32_t i = 0; i < n; ++i) step(s);
  for (uint32_t i = 0; i < n; ++i) {
    bytes[i] ^= static_cast<uint8_t>(s.x);
    step(s);
  }
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

// Index of the first byte where a and b differ, or -1 when they are equal.
long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -2;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return -1;
}

size_t countEqual(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t equal = 0;
  for (size_t i = 0; i < n; ++i) equal += a[i] == b[i];
  return equal;
}

TEST(StubKeystreamConstants, PrimalityTestSeparatesKnownPrimesFromComposites) {
  struct Case {
    uint64_t n;
    bool prime;
  };
  const Case cases[] = {
      {0, false},
      {1, false},
      {2, true},
      {37, true},
      {561, false},                            // Carmichael number
      {3215031751ull, false},                  // strong pseudoprime to bases 2, 3, 5, 7
      {3825123056546413051ull, false},         // strong pseudoprime to bases 2 to 23
      {4294967291ull * 4294967279ull, false},  // two large 32-bit primes
      {2305843009213693951ull, true},          // 2^61 - 1
      {18446744073709551557ull, true},         // 2^64 - 59, the largest 64-bit prime
      {18446744073709551615ull, false},        // 2^64 - 1
  };
  for (const Case& c : cases) EXPECT_EQ(isPrime(c.n), c.prime) << c.n;
}

TEST(StubKeystreamConstants, ModulusAndHalfPeriodArePrime) {
  EXPECT_TRUE(isPrime(kModulus)) << "a * 2^32 - 1 = " << kModulus;
  EXPECT_TRUE(isPrime(kPeriod)) << "(a * 2^32 - 2) / 2 = " << kPeriod;
}

TEST(StubKeystreamConstants, SeedLiesOnTheLongCycle) {
  EXPECT_GT(kStubKeystreamInitialCarry, 0u);
  EXPECT_LT(kStubKeystreamInitialCarry, kStubKeystreamMultiplier);
  const uint64_t seedWord = (uint64_t{kSeed.c} << 32) | kSeed.x;
  EXPECT_NE(seedWord, 0u);
  EXPECT_NE(seedWord, kModulus);  // (x, c) = (2^32 - 1, a - 1) maps to itself
  StubKeystreamState next = kSeed;
  step(next);
  EXPECT_NE(next, kSeed);
  // With (m - 1) / 2 prime, a's order is 1, 2, (m - 1) / 2 or m - 1; this
  // pins it to (m - 1) / 2, the generator's period.
  EXPECT_EQ(powMod(kA, kPeriod, kModulus), 1u);
  EXPECT_NE(powMod(kA, 2, kModulus), 1u);
}

TEST(StubKeystreamJump, MatchesStepping) {
  StubKeystreamState s = kSeed;
  for (uint64_t k = 0; k <= 2'000'000; ++k) {
    if (k < 3000 || k % 99'991 == 0) {
      ASSERT_EQ(stubKeystreamStateAfter(k), s) << "after " << k;
    }
    step(s);
  }
}

TEST(StubKeystreamJump, HandlesCountsBeyond32BitsAndWrapsWithThePeriod) {
  for (uint64_t from : {uint64_t{1} << 32, (uint64_t{1} << 33) + 12345, kPeriod - 3}) {
    StubKeystreamState s = stubKeystreamStateAfter(from);
    for (uint64_t k = 1; k <= 10; ++k) {
      step(s);
      EXPECT_EQ(stubKeystreamStateAfter(from + k), s) << from << " + " << k;
    }
  }
  EXPECT_EQ(stubKeystreamStateAfter(kPeriod), kSeed);
  EXPECT_NE(stubKeystreamStateAfter(kPeriod / 2), kSeed);
  const uint64_t wrapped = static_cast<uint64_t>((static_cast<Wide>(1) << 64) % kPeriod);
  StubKeystreamState last = stubKeystreamStateAfter(UINT64_MAX);
  step(last);
  EXPECT_EQ(last, stubKeystreamStateAfter(wrapped));
}

TEST(StubKeystream, EmptyBufferIsUntouched) {
  std::vector<uint8_t> bytes = {0xAB, 0xCD, 0xEF};
  applyStubKeystream(bytes.data(), 0);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xAB, 0xCD, 0xEF}));
  applyStubKeystream(nullptr, 0);
}

TEST(StubKeystream, ShortStubsTakeTheKeysAfterNPlusISteps) {
  // Written out from the definition, apart from the oracle: a one-byte stub
  // uses the value after one step, a two-byte stub those after two and three.
  uint32_t x = kStubKeystreamInitialValue;
  uint32_t c = kStubKeystreamInitialCarry;
  uint8_t key[4];
  for (uint8_t& k : key) {
    const uint64_t t = kA * x + c;
    x = static_cast<uint32_t>(t);
    c = static_cast<uint32_t>(t >> 32);
    k = static_cast<uint8_t>(x);
  }
  for (uint8_t value : {0x00, 0x5A, 0xFF}) {
    uint8_t one[1] = {value};
    applyStubKeystream(one, 1);
    EXPECT_EQ(one[0], value ^ key[0]) << int(value);
    uint8_t two[2] = {value, value};
    applyStubKeystream(two, 2);
    EXPECT_EQ(two[0], value ^ key[1]) << int(value);
    EXPECT_EQ(two[1], value ^ key[2]) << int(value);
  }
}

TEST(StubKeystream, ApplyingTwiceGivesTheBufferBack) {
  for (uint32_t n : {1u, 7u, 128u, 1000u, 65537u, 4 * kMiB + 3}) {
    const std::vector<uint8_t> original = noise(n, n);
    std::vector<uint8_t> bytes = original;
    applyStubKeystream(bytes.data(), n);
    applyStubKeystream(bytes.data(), n);
    EXPECT_EQ(firstDifference(bytes, original), -1) << "n " << n;
  }
}

TEST(StubKeystream, KeystreamDependsOnTheLength) {
  constexpr uint32_t n = 4096;
  // By chance a byte matches one time in 256; a shared keystream would match everywhere.
  constexpr size_t chance = n / 32;

  std::vector<uint8_t> shorter(n, 0), longer(n + 1, 0);
  applyStubKeystream(shorter.data(), n);
  applyStubKeystream(longer.data(), n + 1);
  EXPECT_LT(countEqual(shorter.data(), longer.data(), n), chance);

  const std::vector<uint8_t> original = noise(n, 7);
  std::vector<uint8_t> stored = original;
  applyStubKeystream(stored.data(), n);

  std::vector<uint8_t> cut(stored.begin(), stored.end() - 1);
  applyStubKeystream(cut.data(), n - 1);
  EXPECT_LT(countEqual(cut.data(), original.data(), n - 1), chance);

  std::vector<uint8_t> extended = stored;
  extended.push_back(0);
  applyStubKeystream(extended.data(), n + 1);
  EXPECT_LT(countEqual(extended.data(), original.data(), n), chance);
}

std::vector<uint32_t> lengthsToCompare() {
  std::vector<uint32_t> lengths;
  for (uint32_t n = 1; n <= 300; ++n) lengths.push_back(n);
  // Around the lanes' blocks (16 or 64 lanes of 8 bytes), the shared path's
  // threshold and its 1 MiB chunks, and odd sizes well inside each regime.
  for (uint32_t n :
       {383u,         384u,     385u,          511u,          512u,          513u,         639u,
        8191u,        8193u,    1023u,         1024u,         1025u,         4095u,        65535u,
        65536u,       65537u,   99'999u,       kMiB - 1,      kMiB,          kMiB + 129,   3 * kMiB / 2 + 1,
        4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 63, 4 * kMiB + 64, 5 * kMiB + 17, 8 * kMiB + 1, 9 * kMiB + 65})
    lengths.push_back(n);
  return lengths;
}

class StubKeystreamKernelTest : public testing::TestWithParam<StubKeystreamKernel> {};

TEST_P(StubKeystreamKernelTest, MatchesTheDefinitionAtEveryLength) {
  if (!stubKeystreamKernelAvailable(GetParam())) GTEST_SKIP() << "this processor lacks the kernel's instructions";
  for (uint32_t n : lengthsToCompare()) {
    const std::vector<uint8_t> original = noise(n, n ^ 0x5EED);
    std::vector<uint8_t> expected = original;
    oracleKeystream(expected.data(), n);
    std::vector<uint8_t> actual = original;
    applyStubKeystreamWith(GetParam(), actual.data(), n);
    ASSERT_EQ(firstDifference(actual, expected), -1) << "n " << n;
  }
}

TEST_P(StubKeystreamKernelTest, MatchesTheDefinitionAtAnyAlignmentAndTouchesNothingOutside) {
  if (!stubKeystreamKernelAvailable(GetParam())) GTEST_SKIP() << "this processor lacks the kernel's instructions";
  constexpr size_t kGuard = 64;
  for (size_t offset : {1u, 3u, 8u, 13u, 63u}) {
    for (uint32_t n : {777u, 4097u, 65537u, 300'001u}) {
      const std::vector<uint8_t> original = noise(n + 2 * kGuard + offset, n + offset);
      std::vector<uint8_t> expected = original;
      oracleKeystream(expected.data() + kGuard + offset, n);
      std::vector<uint8_t> actual = original;
      applyStubKeystreamWith(GetParam(), actual.data() + kGuard + offset, n);
      ASSERT_EQ(firstDifference(actual, expected), -1) << "n " << n << ", offset " << offset;
    }
  }
}

TEST_P(StubKeystreamKernelTest, SharedPathMatchesTheDefinitionWithAnyNumberOfHelpers) {
  // Forced onto the helpers whatever the machine's load, small buffers
  // included; two callers at once, so that one shares while the other finds
  // the helpers busy and works alone.
  if (!stubKeystreamKernelAvailable(GetParam())) GTEST_SKIP() << "this processor lacks the kernel's instructions";
  for (unsigned helpers : {0u, 1u, 3u, 7u, 50u}) {
    for (uint32_t n : {1u, 4095u, 512u * 1024 + 1, 2 * kMiB + 63, 5 * kMiB + 17}) {
      const std::vector<uint8_t> original = noise(n, n + helpers);
      std::vector<uint8_t> expected = original;
      oracleKeystream(expected.data(), n);
      std::vector<uint8_t> first = original;
      std::vector<uint8_t> second = original;
      std::thread other([&] { applyStubKeystreamWithHelpers(GetParam(), second.data(), n, helpers); });
      applyStubKeystreamWithHelpers(GetParam(), first.data(), n, helpers);
      other.join();
      ASSERT_EQ(firstDifference(first, expected), -1) << "n " << n << ", helpers " << helpers;
      ASSERT_EQ(firstDifference(second, expected), -1) << "n " << n << ", helpers " << helpers;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, StubKeystreamKernelTest,
                         testing::Values(StubKeystreamKernel::Portable, StubKeystreamKernel::Avx2,
                                         StubKeystreamKernel::Avx512),
                         [](const testing::TestParamInfo<StubKeystreamKernel>& info) {
                           switch (info.param) {
                             case StubKeystreamKernel::Avx2:
                               return std::string("Avx2");
                             case StubKeystreamKernel::Avx512:
                               return std::string("Avx512");
                             default:
                               return std::string("Portable");
                           }
                         });

TEST(StubKeystream, EntryPointUsesAnAvailableKernelAndMatchesTheDefinition) {
  EXPECT_TRUE(stubKeystreamKernelAvailable(stubKeystreamBestKernel()));
  for (uint32_t n : {5u, 1000u, 6 * kMiB + 5}) {
    const std::vector<uint8_t> original = noise(n, n);
    std::vector<uint8_t> expected = original;
    oracleKeystream(expected.data(), n);
    std::vector<uint8_t> actual = original;
    applyStubKeystream(actual.data(), n);
    EXPECT_EQ(firstDifference(actual, expected), -1) << "n " << n;
  }
}

}  // namespace
