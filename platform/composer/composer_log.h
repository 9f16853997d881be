// The framework's one channel for run-time failures: a line in the system
// log through NSLog, prefixed with "composer: ".
#pragma once

#include <functional>
#include <string>

namespace lp::composer {

[[gnu::format(printf, 1, 2)]] void logLine(const char* format, ...);

// A patch that failed: a shader that does not compile, a script that
// raised. Each patch reports its first failure once.
struct PatchFailure {
  std::string patchClass;  // "ISF", "Shadertoy", "Lua"...
  std::string identifier;  // the patch's identifier in its macro
  std::string message;     // the reason; a compiler's log on the lines after the first

  // "patch '<identifier>' (<class>): <message>", as the log writes it.
  std::string line() const { return "patch '" + identifier + "' (" + patchClass + "): " + message; }
};

// Hears every patch failure, on the thread that renders, after it was
// logged (or instead, when `log` is false). One listener for the process;
// an empty function removes it. Set it while no renderer renders.
void setPatchFailureListener(std::function<void(const PatchFailure&)> listener, bool log = true);

// Logs failure.line() and tells the listener.
void reportPatchFailure(const PatchFailure& failure);

}  // namespace lp::composer
