// Assertions for programmers' mistakes. They stay on in every build: a broken
// invariant in the player should stop it with a message, not corrupt a frame.
#pragma once

namespace lp {
[[noreturn]] void assertionFailed(const char* expr, const char* message, const char* file, int line);
}

#define LP_ASSERT(expr, message) \
  ((expr) ? static_cast<void>(0) : ::lp::assertionFailed(#expr, message, __FILE__, __LINE__))
