// Snapshots of values handed to a renderer from another thread: a value
// that no other thread can change afterwards.
#pragma once

#include <cstdint>

#include "platform/runtime/ns_object.h"

namespace lp::composer {

// The value itself when nothing in it can change; otherwise (a mutable
// dictionary or array, at any depth) a copy whose collections are all
// immutable. Collections nested deeper than 512 levels are kept as they
// are below that depth, as no property list nests deeper.
Ref<NSObject> snapshotValue(NSObject* value);

// The snapshots of one input that is handed the same collections frame
// after frame: a collection unchanged since its last snapshot keeps that
// snapshot, so that an unchanged input costs a walk and no copy.
//
// take() reads the value as snapshotValue does, and needs what copying it
// needs: the caller holds whatever lock keeps the value's writers out while
// it reads, and calls on one InputSnapshot are serialised.
class InputSnapshot {
 public:
  // snapshotValue(value), except that when value is the collection the
  // previous snapshot was taken of and neither it nor any collection
  // inside it has changed since, the answer is that same snapshot.
  Ref<NSObject> take(NSObject* value);

 private:
  // Held so that no other collection can take its address while the
  // snapshot is kept.
  Ref<NSObject> source_;
  // The newest generation of the mutable collections in source_ when it
  // was copied.
  std::uint64_t generation_ = 0;
  Ref<NSObject> snapshot_;
};

}  // namespace lp::composer
