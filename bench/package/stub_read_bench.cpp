// Reading a large stub before the first frame: the file is read once into
// its buffer and unscrambled there, and the two property-list reads follow.
// The yardstick, in the same run, is the way it was read before: a buffer
// zero-filled before the read, then copied once more to unscramble. Besides
// the time, "page_faults" counts the minor faults of one read (each first
// touch of a fresh page), which shows the passes over memory whatever the
// machine's load. The stub holds bytes that are no property list, so that
// both parses give up at once and what is timed is the reading.

#include "package/stub_keystream.h"
#include "package/stub_reader.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_string.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kStubBytes = 48u << 20;

const std::string& stubFile() {
  static const std::string path = [] {
    char folder[] = "/tmp/lp-stub-read-XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    const std::string file = std::string(folder) + "/.stub.qtz";
    std::vector<std::uint8_t> bytes(kStubBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    if (!NSData::dataWithVector(std::move(bytes))->writeToFile(file, NO)) std::abort();
    return file;
  }();
  return path;
}

long minorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BM_ReadStub(benchmark::State& state) {
  Ref<NSString> path = NSString::stringWithUTF8String(stubFile().c_str());
  long faults = 0;
  for (auto _ : state) {
    const long before = minorFaults();
    lp::stub::StubContents contents = lp::stub::readStub(path.get(), nullptr, nullptr);
    faults += minorFaults() - before;
    benchmark::DoNotOptimize(contents.options.get());
  }
  state.counters["page_faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kStubBytes));
}
BENCHMARK(BM_ReadStub)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same steps as before: read into a zero-filled vector, copy it,
// unscramble the copy, parse it.
void BM_ReadStubZeroFilledAndCopied(benchmark::State& state) {
  long faults = 0;
  for (auto _ : state) {
    const long before = minorFaults();
    Ref<NSData> stored;
    {
      const int fd = ::open(stubFile().c_str(), O_RDONLY | O_CLOEXEC);
      std::vector<std::uint8_t> bytes(kStubBytes);
      std::size_t got = 0;
      for (ssize_t n = 1; got < bytes.size() && n > 0; got += static_cast<std::size_t>(n > 0 ? n : 0)) {
        n = ::read(fd, bytes.data() + got, bytes.size() - got);
      }
      ::close(fd);
      stored = NSData::dataWithVector(std::move(bytes));
    }
    std::vector<std::uint8_t> scratch = stored->vector();
    stored = nullptr;
    lp::stub::StubContents contents = lp::stub::unscrambleStub(std::move(scratch), nullptr, nullptr);
    faults += minorFaults() - before;
    benchmark::DoNotOptimize(contents.options.get());
  }
  state.counters["page_faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kStubBytes));
}
BENCHMARK(BM_ReadStubZeroFilledAndCopied)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string& file = stubFile();
  std::remove(file.c_str());
  std::remove(file.substr(0, file.rfind('/')).c_str());
  return 0;
}
