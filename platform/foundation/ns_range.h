// NSRange: a run of indices, from location for length.
#pragma once

#include "platform/runtime/ns_object.h"

struct NSRange {
  NSUInteger location = 0;
  NSUInteger length = 0;
};

inline NSRange NSMakeRange(NSUInteger location, NSUInteger length) { return {location, length}; }
