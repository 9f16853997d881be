// The allocator of a script's Lua state: plain malloc with a cap on the bytes
// the state holds at once. A request that would pass the cap fails, which
// Lua turns into a memory error (after a full collection to make room), so
// a runaway script is stopped instead of taking the player's memory.
#pragma once

#include <cstddef>

namespace lp::lua {

class MemoryCap {
 public:
  explicit MemoryCap(std::size_t capBytes) : cap_(capBytes) {}

  // A lua_Alloc; ud is the MemoryCap.
  static void* allocate(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize) noexcept;

  std::size_t used() const { return used_; }
  std::size_t cap() const { return cap_; }
  // Set when a request was refused for the cap; the caller clears it.
  bool refused() const { return refused_; }
  void clearRefused() { refused_ = false; }

 private:
  std::size_t cap_;
  std::size_t used_ = 0;
  bool refused_ = false;
};

}  // namespace lp::lua
