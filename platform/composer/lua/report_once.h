// Remembers which error texts of a script went out, so that a script that
// fails the same way on every frame is reported once, not sixty times a
// second. A script whose texts keep changing (an error naming the time)
// is cut off after a number of distinct ones, with a note saying so.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

namespace lp::lua {

class ReportOnce {
 public:
  explicit ReportOnce(std::size_t maxDistinct = 32) : max_(maxDistinct) {}

  enum class Verdict {
    Report,  // a new text: report it
    CutOff,  // a new text beyond the limit: report the cut-off instead, once
    Skip,    // reported already, or after the cut-off
  };
  Verdict admit(const std::string& message);

 private:
  std::size_t max_;
  std::unordered_set<std::string> seen_;
  bool cutOff_ = false;
};

}  // namespace lp::lua
