// Snapshots of values handed to a renderer from another thread: a value
// that no other thread can change afterwards.
#pragma once

#include "platform/runtime/ns_object.h"

namespace lp::composer {

// The value itself when nothing in it can change; otherwise (a mutable
// dictionary or array, at any depth) a copy whose collections are all
// immutable. Collections nested deeper than 512 levels are kept as they
// are below that depth, as no property list nests deeper.
Ref<NSObject> snapshotValue(NSObject* value);

}  // namespace lp::composer
