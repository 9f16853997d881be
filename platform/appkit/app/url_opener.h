// Handing an address to the desktop: the policy of which addresses the
// workspace passes on, and the xdg-open launcher it falls back on when the
// window system offers no way of its own to open one.
//
// An address comes from a bundle's information property list or from a
// composition, so it is treated as hostile: only the web, mail and file
// schemes are passed on, nothing is ever given to a shell, and the address
// travels as one argument of its own.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/result.h"

namespace lp {

// Whether the workspace hands `address` on. True for http: and https:
// addresses with "//" and something after it, mailto: with a recipient, and
// file: addresses with a path ("file:/..." or "file://..."); the scheme is
// matched without regard to case. Everything else is refused: other
// schemes ("javascript:", "data:", "x-scheme-handler" tricks), relative
// addresses, and any address holding a space, a control character
// (a line break among them) or a byte that is not printable ASCII, which a
// well-formed URL would have escaped. A refusal carries a one-line reason.
Result<void> checkOpenableAddress(std::string_view address);

// Starts `xdg-open <address>` found on PATH with posix_spawnp: an argument
// vector and no shell, stdin and stdout on /dev/null, stderr inherited, the
// signal mask cleared. The child is not waited for; a background thread
// reaps it when it ends, so no zombie is left. Answers whether the program
// started. It does not check the address: callers check it first.
// Any thread.
bool launchXdgOpen(const std::string& address);

}  // namespace lp
