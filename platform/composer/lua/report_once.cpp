#include "platform/composer/lua/report_once.h"

namespace lp::lua {

ReportOnce::Verdict ReportOnce::admit(const std::string& message) {
  if (seen_.count(message)) return Verdict::Skip;
  if (seen_.size() >= max_) {
    if (cutOff_) return Verdict::Skip;
    cutOff_ = true;
    return Verdict::CutOff;
  }
  seen_.insert(message);
  return Verdict::Report;
}

}  // namespace lp::lua
