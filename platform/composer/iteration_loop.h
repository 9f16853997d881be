// The iteration loop of an iterator patch, shared by the framework's own
// execute:time:arguments: (QCIterator) and the player's replacement of it
// (launch/framework_patches.cpp), which reaches the same fields through the
// offsets the runtime gives for their names.
//
// The loop marks the execution flags, then for i = 0, 1, ...: stores i in
// the current index, stops with YES once i is not below count, runs one
// pass (a pass answering NO ends the loop with NO), and continues from the
// current index as read back plus one, so that a pass may move the index.
#pragma once

#include <cstdint>

#include "platform/runtime/objc_types.h"

namespace lp::composer {

// The bit of the byte at offset 3 of an iterator's _executionFlags that
// marks it as executing this frame; the framework clears it when the next
// frame reaches the iterator and uses no other bit of the field.
inline constexpr std::uint8_t kIteratorExecutingFlagByte3 = 0x20;

template <class RunPass>
BOOL runIterations(std::uint32_t count, std::uint32_t* executionFlags, std::uint32_t* currentIndex, RunPass&& runPass) {
  reinterpret_cast<std::uint8_t*>(executionFlags)[3] |= kIteratorExecutingFlagByte3;
  for (std::uint32_t i = 0;;) {
    *currentIndex = i;
    if (!(i < count)) return YES;
    if (!runPass()) return NO;
    i = *currentIndex + 1;
  }
}

}  // namespace lp::composer
