// The shader core reports bad input to its callers with the platform's
// Result and never throws.
#pragma once

#include "platform/runtime/result.h"

namespace lp::shaders {

using lp::Failure;
using lp::Result;

}  // namespace lp::shaders
