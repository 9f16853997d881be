// The one kind of failure lwpack reports: a reason in one line, shown as
// "lwpack: <reason>" with a non-zero exit status. Everything that can go
// wrong with the user's input or the file system raises it; a programmer's
// mistake is an assertion instead.
#pragma once

#include <stdexcept>
#include <string>

namespace lp::lwpack {

class PackError : public std::runtime_error {
 public:
  explicit PackError(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace lp::lwpack
