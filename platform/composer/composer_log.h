// The framework's one channel for run-time failures: a line in the system
// log through NSLog, prefixed with "composer: ".
#pragma once

namespace lp::composer {
[[gnu::format(printf, 1, 2)]] void logLine(const char* format, ...);
}  // namespace lp::composer
