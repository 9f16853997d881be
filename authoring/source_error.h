// The one kind of failure in reading an author's source and making a
// composition of it: a reason in one line, which lwpack shows as
// "lwpack: <reason>" and the player as "lumenplay: <reason>". Everything
// that can go wrong with the user's input or the file system raises it; a
// programmer's mistake is an assertion instead.
#pragma once

#include <stdexcept>
#include <string>

namespace lp::authoring {

class SourceError : public std::runtime_error {
 public:
  explicit SourceError(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace lp::authoring

namespace lp::authoring {

// A command line that cannot mean anything: an unknown option or key, a
// value of the wrong kind, a missing or malformed value. The tools end
// with exit status 2 for it (1 for every other failure), as command-line
// programs do for a usage mistake.
class UsageError : public SourceError {
 public:
  explicit UsageError(const std::string& reason) : SourceError(reason) {}
};

}  // namespace lp::authoring
