#include "platform/foundation/collection_generation.h"

#include <atomic>

namespace lp {

namespace {
// Only uniqueness matters: a collection's generation is published with its
// contents by whatever synchronisation publishes them.
std::atomic<std::uint64_t> lastGeneration{0};
}  // namespace

std::uint64_t nextCollectionGeneration() { return lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace lp
