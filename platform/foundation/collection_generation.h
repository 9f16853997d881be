// Generations of mutable collections: a number a mutable dictionary or array
// takes when it is made and again at every change of its contents, drawn
// from one counter for the whole process. No two states of any two
// collections share a generation, so a reader that remembers one can tell
// later, without copying or comparing contents, whether the collection is
// still as it was. Reading a collection's generation needs the same
// synchronisation as reading its contents.
#pragma once

#include <cstdint>

namespace lp {

// A generation no collection has had before; never 0.
std::uint64_t nextCollectionGeneration();

}  // namespace lp
