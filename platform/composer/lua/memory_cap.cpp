#include "platform/composer/lua/memory_cap.h"

#include <cstdlib>

namespace lp::lua {

void* MemoryCap::allocate(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize) noexcept {
  auto* self = static_cast<MemoryCap*>(ud);
  // For a new block Lua passes the kind of object in oldSize, not a size.
  const std::size_t held = ptr ? oldSize : 0;
  if (newSize == 0) {
    std::free(ptr);
    self->used_ -= held;
    return nullptr;
  }
  if (newSize > held && newSize - held > self->cap_ - self->used_) {
    self->refused_ = true;
    return nullptr;
  }
  void* block = std::realloc(ptr, newSize);
  if (!block) {
    // Lua relies on shrinking never failing; the old block still serves.
    return newSize <= held ? ptr : nullptr;
  }
  self->used_ = self->used_ - held + newSize;
  return block;
}

}  // namespace lp::lua
